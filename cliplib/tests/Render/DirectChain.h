#pragma once

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Metadata/StaticSdkConverter.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/Sdk/MetaElementConversion.h"
#include "DalvLib/Transform/ImageSdkConfig.h"
#include "DalvLib/Transform/ImageSdkTransformChain.h"

#include <UlvoImageSdk/Transform.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace DalvLib::Testing {

// The transforms of a clip's chain run by hand, frame by frame, without the render pipeline: the
// oracle the pipeline's output is compared with, and the bare case of the benchmark.
class DirectChain {
public:
    // parameters (may be null) go to the clip's decoder. look null keeps the clip's own look; pointing at
    // an empty optional, the chain has no look.
    DirectChain(Input::IClipSource& source, PixelFormat format, std::uint8_t platform = 1,
                const Sdk::DecoderParameters* parameters = nullptr,
                const std::optional<Sdk::LookDescriptor>* look = nullptr)
        : mSource(source), mClip(source.getStaticMetadata())
    {
        mConfig.configure(mClip);
        if (parameters) {
            mConfig.setDecoderParameters(*parameters);
        }
        if (look && *look) {
            mConfig.setLookDescriptor(**look);
        } else if (look) {
            mConfig.clearLookDescriptor();
        }
        mConfig.setOutputPixelFormat(Sdk::PixelFormatConverterParameters{format});
        auto output = std::make_shared<StaticMetadata>(mClip);
        mConfig.writeOutputMetadata(*output);
        mChain.setProcessingDevice(platform, 0, nullptr);
        mChain.setOutputAllocator(nullptr, 1);
        mChain.configure(mConfig.createSdkAbstracts(), output, false);
        const Rational rate = MetadataUtils::rationalFromString(mClip.projectRate.timebase);
        mRate = {rate.numerator(), rate.denominator()};
    }

    // The rendered sample of a frame, finished.
    Sdk::ImageSdkTransformChain::SamplePtr renderSample(std::uint64_t frame)
    {
        const std::uint64_t size = mSource.getImageSize(frame);
        UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> block;
        if (!mChain.inputAllocator()->alloc(size, block)) {
            DALV_THROW(MEMORY_ACCESS_ERROR, "DirectChain: no input block");
        }
        DynamicMetadata metadata;
        mSource.readFrame(frame, span<std::uint8_t>(static_cast<std::uint8_t*>(block->data()), size), {}, metadata);
        Sdk::ImageSdkTransformChain::SamplePtr sample;
        if (!UlvoImageSdk::Transform::makeSample(frame, mRate, element(metadata), block, sample)) {
            DALV_THROW(UNKNOWN_ERROR, "DirectChain: makeSample failed");
        }
        Sdk::ImageSdkTransformChain::SamplePtr out;
        Sdk::ImageSdkTransformChain::OutputMetadataPtr outMetadata;
        mChain.makeWorkPackage(frame)(std::move(sample), out, outMetadata);
        if (!out) {
            DALV_THROW(UNKNOWN_ERROR, "DirectChain: no output for frame " << frame);
        }
        if (auto future = out->future()) {
            if (future->wait() != 2) {
                DALV_THROW(UNKNOWN_ERROR, "DirectChain: frame " << frame << " failed");
            }
        }
        return out;
    }

    std::vector<std::uint8_t> render(std::uint64_t frame)
    {
        const auto out = renderSample(frame);
        const auto& memory = *out->memory();
        const auto* bytes = static_cast<const std::uint8_t*>(memory.data());
        return {bytes, bytes + memory.size()};
    }

private:
    Sdk::MetaElementPtr element(const DynamicMetadata& metadata)
    {
        switch (mSource.getCodecFamily()) {
        case CodecFamily::UlvorawUncompressed:
        case CodecFamily::UlvorawVrx: {
            Sdk::UlvoRawFrameCaptureSet set;
            StaticSdkConverter::toUlvoRawFrameCaptureSet(metadata, set);
            return Sdk::toMetaElement(set);
        }
        case CodecFamily::UlvocoreCbe:
        case CodecFamily::UlvocoreVbe: {
            Sdk::UlvoCoreFrameCaptureSet set;
            StaticSdkConverter::toUlvoCoreFrameCaptureSet(metadata, set);
            return Sdk::toMetaElement(set);
        }
        case CodecFamily::ProRes: {
            Sdk::VideoFrameCaptureSet set;
            StaticSdkConverter::toVideoFrameCaptureSet(metadata, set);
            return Sdk::toMetaElement(set);
        }
        default: {
            Sdk::UncompressedFrameCaptureSet set;
            StaticSdkConverter::toUncompressedFrameCaptureSet(metadata, set);
            return Sdk::toMetaElement(set);
        }
        }
    }

    Input::IClipSource& mSource;
    StaticMetadata mClip;
    Sdk::ImageSdkConfig mConfig;
    Sdk::ImageSdkTransformChain mChain;
    UlvoImageSdk::Types::Rational mRate{1, 1};
};

} // namespace DalvLib::Testing
