#include "transform/converter/PixelFormatConverterInstance.h"

#include <cstdint>

namespace UlvoImageSdk::Transform::detail {

namespace {

// The size of one sample of the format's components (rows must be aligned to it).
std::uint32_t componentBytes(PixelFormat f)
{
    return f == PixelFormat::MonoFloat || f == PixelFormat::RgbaFloat || f == PixelFormat::RgbFloat ? 4 : 2;
}

} // namespace

PixelFormatConverterInstance::PixelFormatConverterInstance(const ConversionSetup& setup,
                                                           const Types::UUID& inputPlatform,
                                                           const Types::UUID& processingPlatform,
                                                           const Types::UUID& outputPlatform,
                                                           SharedPtr<const Metadata::IMetaElement> streamInput)
    : TransformInstanceBase("PixelFormatConverter", inputPlatform, processingPlatform, outputPlatform,
                            std::move(streamInput)),
      mSetup(setup), mConvert(rowConverter(setup.from, setup.to))
{
}

std::uint64_t PixelFormatConverterInstance::outputBufferSize() const
{
    return std::uint64_t(mSetup.width) * mSetup.height * pixelFormatInfo(mSetup.to)->bytesPerPixel;
}

Result PixelFormatConverterInstance::process(const Frame& frame, Image& output, FrameWork& work)
{
    if (!mConvert) {
        return Result(ErrorCode::Unsupported, name() + ": no conversion between these formats");
    }
    const std::uint64_t inRow = std::uint64_t(mSetup.width) * pixelFormatInfo(mSetup.from)->bytesPerPixel;
    const std::uint64_t outRow = std::uint64_t(mSetup.width) * pixelFormatInfo(mSetup.to)->bytesPerPixel;
    std::uint64_t inPitch = 0;
    if (Result r = inputPitch(frame, inRow, mSetup.height, inPitch); !r) {
        return r;
    }
    const std::uint32_t inAlign = componentBytes(mSetup.from);
    if (reinterpret_cast<std::uintptr_t>(frame.bytes) % inAlign != 0 || inPitch % inAlign != 0) {
        return Result(ErrorCode::InvalidArgument, name() + ": input rows are not aligned to " +
                                                      std::to_string(inAlign) + " bytes");
    }
    if (Result r = allocateImage(frame.allocator, outRow, mSetup.height, output); !r) {
        return r;
    }
    const std::uint32_t outAlign = componentBytes(mSetup.to);
    if (reinterpret_cast<std::uintptr_t>(output.row0) % outAlign != 0 || output.pitch % outAlign != 0) {
        return Result(ErrorCode::Generic, name() + ": the output allocator's rows are not aligned to " +
                                              std::to_string(outAlign) + " bytes");
    }
    work = [this, in = frame.bytes, inPitch, out = output.row0, outPitch = output.pitch, executor = &frame.executor] {
        const bool ok = runBands(*executor, mSetup.height, [&](std::uint32_t, std::uint32_t y0, std::uint32_t y1) {
            for (std::uint32_t y = y0; y < y1; ++y) {
                mConvert(in + y * inPitch, out + y * outPitch, mSetup.width, mSetup.matrix);
            }
        });
        return ok ? Result::success() : Result(ErrorCode::Generic, name() + ": a band of rows failed");
    };
    return Result::success();
}

} // namespace UlvoImageSdk::Transform::detail
