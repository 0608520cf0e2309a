#include "transform/rawdecoder/RawDecoderInstance.h"

#include "UlvoImageSdk/Names.h"

#include <cmath>
#include <new>

namespace UlvoImageSdk::Transform::detail {

namespace S = Metadata::Structural;

RawDecoderInstance::RawDecoderInstance(RawDecodeSetup setup, const Types::UUID& inputPlatform,
                                       const Types::UUID& processingPlatform, const Types::UUID& outputPlatform,
                                       SharedPtr<const Metadata::IMetaElement> streamInput)
    : TransformInstanceBase("UlvoRawDecoder", inputPlatform, processingPlatform, outputPlatform, streamInput),
      mStream(std::move(streamInput)), mDecoder(std::move(setup))
{
}

std::uint64_t RawDecoderInstance::outputBufferSize() const
{
    const RawDecodeSetup& s = mDecoder.setup();
    return std::uint64_t(s.outputWidth) * s.outputHeight * mDecoder.channels() * sizeof(float);
}

TransformInstanceBase::CaptureOverrides RawDecoderInstance::captureOverrides() const
{
    const RawDecodeSetup& s = mDecoder.setup();
    CaptureOverrides o;
    if (s.exposureIndex) {
        o.exposureIndex = static_cast<std::uint32_t>(*s.exposureIndex);
    }
    if (s.kelvin) {
        o.colorTemperature = static_cast<std::uint32_t>(*s.kelvin);
    }
    if (s.tint) {
        o.tint = static_cast<float>(*s.tint);
    }
    return o;
}

Result RawDecoderInstance::process(const Frame& frame, Image& output, FrameWork& work)
{
    const RawDecodeSetup& s = mDecoder.setup();
    std::uint64_t pitch = 0;
    if (s.packing == RawPacking::Words16) {
        if (Result r = inputPitch(frame, std::uint64_t(s.storedWidth) * 2, s.storedHeight, pitch); !r) {
            return Result(ErrorCode::InvalidFormat, r.msg());
        }
    } else {
        if (frame.size < s.frameBytes) {
            return Result(ErrorCode::InvalidFormat,
                          name() + ": the input block of " + std::to_string(frame.size) + " bytes is smaller than the " +
                              std::to_string(s.frameBytes) + " bytes of a " + std::to_string(s.storedWidth) + "x" +
                              std::to_string(s.storedHeight) + " " + s.coding + " frame");
        }
        pitch = *packedRowBytes(s.packing, s.storedWidth);
    }
    const double kelvin = s.kelvin ? *s.kelvin
                                   : frameValue(frame.metadata, mStream.get(), S::Properties::colorTemperature())
                                         .value_or(s.defaultKelvin);
    const double tint = s.tint ? *s.tint : frameValue(frame.metadata, mStream.get(), S::Properties::tint()).value_or(0.0);
    double ei = s.exposureIndex ? *s.exposureIndex
                                : frameValue(frame.metadata, mStream.get(), S::Properties::exposureIndex()).value_or(800.0);
    if (!(ei > 0.0)) {
        ei = 800.0;
    }
    if (!(kelvin >= 1000.0 && kelvin <= 25000.0) || !(std::fabs(tint) <= 100.0)) {
        return Result(ErrorCode::InvalidArgument, name() + ": colour temperature " + std::to_string(kelvin) +
                                                      " K / tint " + std::to_string(tint) + " cannot be balanced");
    }
    const std::uint64_t rowBytes = std::uint64_t(s.outputWidth) * mDecoder.channels() * sizeof(float);
    if (Result r = allocateImage(frame.allocator, rowBytes, s.outputHeight, output); !r) {
        return r;
    }
    if (reinterpret_cast<std::uintptr_t>(output.row0) % sizeof(float) != 0 || output.pitch % sizeof(float) != 0) {
        return Result(ErrorCode::Generic, name() + ": the output allocator's rows are not aligned to 4 bytes");
    }
    work = [this, in = frame.bytes, pitch, kelvin, tint, ei, out = output.row0, outPitch = output.pitch,
            executor = &frame.executor] {
        const RawDecodeSetup& setup = mDecoder.setup();
        try {
            if (kelvin != mKelvin || tint != mTint || ei != mExposureIndex) {
                mColour = rawFrameColour(setup, kelvin, tint, ei);
                mKelvin = kelvin;
                mTint = tint;
                mExposureIndex = ei;
            }
            if (!mDecoder.decode(in, pitch, mColour, *executor, out, outPitch)) {
                return Result(ErrorCode::Generic, name() + ": a band of rows failed");
            }
        } catch (const std::bad_alloc&) {
            return Result(ErrorCode::OutOfMemory, name() + ": out of memory for the working rows");
        }
        return Result::success();
    };
    return Result::success();
}

} // namespace UlvoImageSdk::Transform::detail
