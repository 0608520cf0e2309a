#include "DalvLib/Output/UlvorawWriter.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Input/Compare.h"
#include "DalvLib/Metadata/StaticSdkConverter.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/Sdk/MetaElementConversion.h"
#include "DalvLib/ToString.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderCpu.h"

#include <UlvoImageSdk/Names.h>
#include <UlvoImageSdk/Platform.h>
#include <UlvoImageSdk/Transform.h>

#include <vector>

namespace DalvLib::Sdk::VrxDecoder {

UlvorawPictureEssenceCoding toUncompressedCoding(UlvorawPictureEssenceCoding coding)
{
    using C = UlvorawPictureEssenceCoding;
    switch (coding) {
    case C::PictureCoding12bit:
    case C::PictureCoding12bitVrx: return C::PictureCoding12bit;
    case C::PictureCoding12bitReverse:
    case C::PictureCoding12bitReverseVrx: return C::PictureCoding12bitReverse;
    case C::PictureCoding13bit:
    case C::PictureCoding13bitVrx: return C::PictureCoding13bit;
    default:
        DALV_THROW(INVALID_VALUE,
                   "VrxDecoder::toUncompressedCoding: unsupported coding: " << static_cast<unsigned>(coding));
    }
}

} // namespace DalvLib::Sdk::VrxDecoder

namespace DalvLib::Output {

namespace {

namespace P = UlvoImageSdk::Platform;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;

// A non-owning SDK view of host bytes; releasing it deletes only the view.
class SdkMemBlockWrapper final : public P::IMemoryBlock {
public:
    SdkMemBlockWrapper(std::uint8_t* data, std::uint64_t size) : mData(data), mSize(size) {}
    void release() override { delete this; }
    UlvoImageSdk::Types::UUID interfaceId() const override { return {}; }
    UlvoImageSdk::Types::UUID platformId() const override { return P::Cpu::platformId(); }
    std::uint64_t size() const override { return mSize; }
    void* data() override { return mData; }
    const void* data() const override { return mData; }
    void* nativeHandle(const UlvoImageSdk::Types::UUID&) const override { return nullptr; }

private:
    ~SdkMemBlockWrapper() override = default;
    std::uint8_t* mData;
    std::uint64_t mSize;
};

// Hands out the writer's one output buffer, and only at its exact size.
class SdkAllocatorWrapper final : public P::IMemoryAllocator {
public:
    SdkAllocatorWrapper(std::uint8_t* data, std::uint64_t size) : mData(data), mSize(size) {}
    // Lives on the writer's stack: the SDK never owns it.
    void release() override {}
    UlvoImageSdk::Types::UUID interfaceId() const override { return {}; }
    UlvoImageSdk::Types::UUID platformId() const override { return P::Cpu::platformId(); }
    Result alloc(std::uint64_t size, SharedPtr<P::IMemoryBlock>& block) override
    {
        if (size != mSize)
            DALV_THROW(UNKNOWN_ERROR, "Unexpected size");
        block = SharedPtr<P::IMemoryBlock>(new SdkMemBlockWrapper(mData, mSize));
        return Result::success();
    }
    Result allocAligned(std::uint64_t size, std::uint64_t, SharedPtr<P::IMemoryBlock>& block) override
    {
        return alloc(size, block);
    }
    Result allocPitched(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                        SharedPtr<P::IMemoryBlock>& block) override
    {
        pitch = widthBytes;
        if (rows != 0 && widthBytes > UINT64_MAX / rows)
            DALV_THROW(UNKNOWN_ERROR, "Unexpected size");
        return alloc(widthBytes * rows, block);
    }
    Result allocPitchedWithOffset(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                  std::uint64_t& offset, SharedPtr<P::IMemoryBlock>& block) override
    {
        offset = 0;
        return allocPitched(widthBytes, rows, pitch, block);
    }
    Result free(SharedPtr<P::IMemoryBlock>) override { return Result::success(); }
    Result releaseCache() override { return Result::success(); }

private:
    std::uint8_t* mData;
    std::uint64_t mSize;
};

} // namespace

struct UlvorawWriter::Impl {
    std::unique_ptr<IClipFileWriter> writer;
    SharedPtr<Sdk::VrxDecoder::VrxDecoderCpu> decoder;
    SharedPtr<P::ICommandQueue> queue;
    SharedPtr<const UlvoImageSdk::Metadata::IMetaElement> frameCaptureSet;
    std::vector<std::uint8_t> output;
    StaticMetadata outputMetadata;
};

UlvorawWriter::UlvorawWriter(std::unique_ptr<IClipFileWriter> fileWriter) : mImpl(std::make_unique<Impl>())
{
    if (!fileWriter)
        DALV_THROW(INVALID_ARGUMENT, "UlvorawWriter: underlying file writer must not be null");
    mImpl->writer = std::move(fileWriter);
}

UlvorawWriter::~UlvorawWriter() = default;

void UlvorawWriter::open(const StaticMetadata& sm)
{
    const CodecFamily family = MetadataUtils::codecOf(sm.clipInfo.videoCodec);
    if (family != CodecFamily::UlvorawUncompressed && family != CodecFamily::UlvorawVrx)
        DALV_THROW(INVALID_ARGUMENT, "UlvorawWriter: source clip must be ULVORAW or ULVORAW_VRX, got "
                                         << ToString(sm.clipInfo.videoCodec));
    if (!sm.clipInfo.ulvoRawPictureEssenceCoding)
        DALV_THROW(INVALID_VALUE, "UlvorawWriter: source clip missing ulvoRawPictureEssenceCoding");
    if (family == CodecFamily::UlvorawUncompressed) {
        mImpl->decoder = nullptr;
        mImpl->outputMetadata = sm;
    } else {
        // The codec decodes into packed samples only at widths that are multiples of 8.
        const std::int64_t width = sm.imageSize.storedSize.width;
        if (width <= 0 || width % 8 != 0)
            DALV_THROW(INVALID_VALUE, "UlvorawWriter: a stored width of " << width
                                                                          << " cannot be decoded into packed samples");
        Sdk::UlvoRawPictureTrackDescriptor descriptor;
        StaticSdkConverter::toUlvoRawPictureTrackDescriptor(sm, descriptor);
        const Sdk::MetaElementPtr element = Sdk::toMetaElement(descriptor);
        mImpl->decoder = SharedPtr<Sdk::VrxDecoder::VrxDecoderCpu>(new Sdk::VrxDecoder::VrxDecoderCpu(*element, true));
        SharedPtr<P::IDevice> device;
        const Result made = UlvoImageSdk::deviceManager().createDevice(P::Cpu::platformId(), 0, device);
        if (!made)
            DALV_THROW(UNKNOWN_ERROR, "UlvorawWriter: couldn't create CPU device: " << made.msg());
        const Result queued = device->createCommandQueue(mImpl->queue);
        if (!queued)
            DALV_THROW(UNKNOWN_ERROR, "UlvorawWriter: couldn't create CPU command queue: " << queued.msg());
        mImpl->frameCaptureSet = UlvoImageSdk::Metadata::makeMetaElement(
            UlvoImageSdk::Metadata::Structural::Elements::ulvoRawFrameCaptureSet());
        mImpl->output.assign(mImpl->decoder->outputBufferSize(), 0);
        mImpl->outputMetadata = sm;
        mImpl->outputMetadata.clipInfo.videoCodec = Metadata::VideoCodec::UlvorawUncompressed;
        mImpl->outputMetadata.clipInfo.ulvoRawPictureEssenceCoding =
            Sdk::VrxDecoder::toUncompressedCoding(*sm.clipInfo.ulvoRawPictureEssenceCoding);
        if (auto& slate = mImpl->outputMetadata.descriptiveMetadataSets.slateInfo)
            slate->clipName = MetadataUtils::adaptClipNameToCodec(slate->clipName, CodecFamily::UlvorawUncompressed);
    }
    mImpl->writer->open(mImpl->outputMetadata);
}

bool UlvorawWriter::isOpen() const { return mImpl->writer->isOpen(); }

void UlvorawWriter::push(std::uint64_t frameNumber, std::shared_ptr<IMemBlock> image,
                         span<const span<const std::uint8_t>> audio, DynamicMetadata& dm, const StaticMetadata& sm)
{
    if (!image)
        DALV_THROW(INVALID_ARGUMENT, "UlvorawWriter: imageData must not be null");
    if (!mImpl->decoder) {
        mImpl->writer->push(frameNumber, std::move(image), audio, dm, mImpl->outputMetadata);
        return;
    }
    const ByteView<std::uint8_t> bytes = image->data();
    SharedPtr<P::IMemoryBlock> input(new SdkMemBlockWrapper(bytes.ptr, bytes.size));
    SharedPtr<UlvoImageSdk::Transform::IAsyncSample> sample;
    const Result made = UlvoImageSdk::Transform::makeSample(0, UlvoImageSdk::Types::Rational(0, 1),
                                                            mImpl->frameCaptureSet, input, sample);
    if (!made)
        DALV_THROW(UNKNOWN_ERROR, "UlvorawWriter: couldn't make sample: " << made.msg());
    SdkAllocatorWrapper allocator(mImpl->output.data(), mImpl->output.size());
    SharedPtr<UlvoImageSdk::Transform::IAsyncSample> decoded;
    const Result pushed = mImpl->decoder->push(sample, mImpl->queue.get(), &allocator, &allocator, decoded);
    if (!pushed)
        DALV_THROW(UNKNOWN_ERROR, "UlvorawWriter: couldn't push: " << pushed.msg());
    auto block = std::make_shared<HostMemBlock>(mImpl->output.data(), mImpl->output.size());
    // A checksum the frame brings describes its Vrx bytes, not the decoded picture.
    if (sm.checksumStatic.checksumType == Metadata::ImageChecksumType::CRC32C) {
        Metadata::ChecksumDynamic checksum;
        checksum.checksumValue = computeCrc32c(mImpl->output.data(), mImpl->output.size(), 0);
        dm.checksumDynamic = checksum;
    } else {
        dm.checksumDynamic.reset();
    }
    mImpl->writer->push(frameNumber, std::move(block), audio, dm, mImpl->outputMetadata);
}

std::vector<PixelFormat> UlvorawWriter::supportedPixelFormats() const { return {}; }

Platform UlvorawWriter::platform() const { return Platform::CPU; }

bool UlvorawWriter::isUnboxedOutput() const { return false; }

void UlvorawWriter::close() { mImpl->writer->close(); }

void UlvorawWriter::setPath(std::string_view path) { mImpl->writer->setPath(path); }

std::string_view UlvorawWriter::path() const { return mImpl->writer->path(); }

} // namespace DalvLib::Output
