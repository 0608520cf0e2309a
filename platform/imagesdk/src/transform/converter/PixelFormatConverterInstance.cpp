/*
 * Converts one frame from the setup's source format to its target format. process() makes its
 * checks and allocates the output straight away, but leaves the pixel work in a closure that
 * splits the rows into bands over the frame's executor and calls the row converter picked in the
 * constructor. There are two such closures: one reads the frame's bytes, the other lets a pending
 * look make its rows piece by piece from the look's own input. takesPendingInput() and process()
 * both recognise such a look through lookRowsOf(), so they apply the same format and size rules.
 */
#include "transform/converter/PixelFormatConverterInstance.h"

#include <algorithm>
#include <cstdint>

namespace UlvoImageSdk::Transform::detail {

namespace {

// Pixels of a look's row made and converted at a time: their floats stay in the first-level
// cache between the two.
constexpr std::uint32_t kLookPiece = 512;

// The size of one sample of the format's components (rows must be aligned to it).
std::uint32_t componentBytes(PixelFormat f)
{
    // The formats not named here have 16-bit samples, so a new float format must be added to this
    // test. The pixel size does not matter: rgba/float has 16-byte pixels but needs only 4-byte
    // alignment.
    return f == PixelFormat::MonoFloat || f == PixelFormat::RgbaFloat || f == PixelFormat::RgbFloat ? 4 : 2;
}

} // namespace

// The converter is null when either side is a Bayer format; process() reports that as Unsupported.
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

// Counts tightly packed rows, widened to 64 bits before multiplying: 1920 x 1080 in rgba/ushort
// gives 16588800 bytes. The allocated image may have a larger pitch, which process() takes from
// the image itself.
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
    // The kernels read rows through float or 16-bit pointers, so both the start and the pitch must
    // be multiples of the sample size. With 4-byte samples a pitch of 1922 would put row 1 off
    // alignment even if row 0 is aligned.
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
    if (frame.pendingInput) {
        const PendingLookRows* look = lookRowsOf(*frame.pendingInput);
        if (!look) {
            return Result(ErrorCode::Generic, name() + ": the pending input is not a look's rows");
        }
        const std::uint32_t outPixel = pixelFormatInfo(mSetup.to)->bytesPerPixel;
        // The closure keeps plain pointers to this instance, the look and the executor, so all
        // three must outlive its run, as must the output's memory.
        work = [this, look, outPixel, out = output.row0, outPitch = output.pitch, executor = &frame.executor] {
            // On a Metal queue the look's input may still be in the making.
            if (Result input = look->awaitInput(); !input) {
                return Result(input.code(), name() + ": the input sample failed: " + input.msg());
            }
            // The input address is used only after the wait above; lookRowsOf() looks at no more
            // than the size, the channel count and the row function.
            const PendingLookRows::Rows& r = look->rows();
            const LookProgram& program = look->program();
            const bool ok = runBands(*executor, mSetup.height, [&](std::uint32_t, std::uint32_t y0, std::uint32_t y1) {
                // Each band has its own 6144-byte piece on the stack, so bands share no scratch
                // memory. Three floats a pixel is the widest case lookRowsOf() admits; a mono look
                // fills only the first third.
                alignas(64) float piece[kLookPiece * 3];
                for (std::uint32_t y = y0; y < y1; ++y) {
                    const auto* in = reinterpret_cast<const float*>(r.in + y * r.inPitch);
                    std::uint8_t* row = out + y * outPitch;
                    for (std::uint32_t x = 0; x < mSetup.width; x += kLookPiece) {
                        // The last piece takes what is left: a width of 1920 gives 512, 512, 512
                        // and 384.
                        const std::uint32_t n = std::min(kLookPiece, mSetup.width - x);
                        r.run(program, in + std::size_t(x) * r.channels, piece, n, r.channels);
                        mConvert(reinterpret_cast<const std::uint8_t*>(piece), row + std::size_t(x) * outPixel, n,
                                 mSetup.matrix);
                    }
                }
            });
            return ok ? Result::success() : Result(ErrorCode::Generic, name() + ": a band of rows failed");
        };
        return Result::success();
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

bool PixelFormatConverterInstance::takesPendingInput(const Platform::ITaskFuture& future) const
{
    // The status is tested only here; in process() a failed look input comes out through
    // awaitInput() when the work runs.
    return lookRowsOf(future) != nullptr && future.status() == 0;
}

const PendingLookRows* PixelFormatConverterInstance::lookRowsOf(const Platform::ITaskFuture& future) const
{
    const auto* look = dynamic_cast<const PendingLookRows*>(&future);
    if (!look || !mConvert) {
        return nullptr;
    }
    const PendingLookRows::Rows& r = look->rows();
    // The look's output must have exactly the layout the converter reads, since the piece is
    // handed to it as a source row. A source of rgba/float is therefore refused.
    const bool floats = (mSetup.from == PixelFormat::RgbFloat && r.channels == 3) ||
                        (mSetup.from == PixelFormat::MonoFloat && r.channels == 1);
    // The sizes must match because the work loops over the setup's width and height, not the
    // look's.
    return floats && r.width == mSetup.width && r.height == mSetup.height && r.run ? look : nullptr;
}

} // namespace UlvoImageSdk::Transform::detail
