/*
 * Applies a look to one frame by running a row function, picked once at construction, over the
 * picture's rows. process checks the input layout and allocates the output but makes no pixels
 * itself. It leaves the rows either to a future attached to the output, or to a closure in work
 * that runs them in bands.
 */
#include "transform/look/LookTransformInstance.h"

#include "platform/BlockBytes.h"
#include "platform/RenderMemory.h"
#include "transform/look/PendingLookRows.h"

namespace UlvoImageSdk::Transform::detail {

LookTransformInstance::LookTransformInstance(LookSetup setup, const Types::UUID& inputPlatform,
                                             const Types::UUID& processingPlatform, const Types::UUID& outputPlatform,
                                             SharedPtr<const Metadata::IMetaElement> streamInput)
    : TransformInstanceBase("LookTransform", inputPlatform, processingPlatform, outputPlatform, std::move(streamInput)),
      mSetup(std::move(setup)), mRun(lookRowRunner())
{
}

std::uint64_t LookTransformInstance::outputBufferSize() const
{
    // Widening the first factor makes the whole product 64-bit. A 1920 x 1080 picture with 3
    // channels gives 24,883,200 bytes, with no padding between rows.
    return std::uint64_t(mSetup.width) * mSetup.height * mSetup.channels * sizeof(float);
}

Result LookTransformInstance::process(const Frame& frame, Image& output, FrameWork& work)
{
    const std::uint64_t rowBytes = std::uint64_t(mSetup.width) * mSetup.channels * sizeof(float);
    std::uint64_t inPitch = 0;
    if (Result r = inputPitch(frame, rowBytes, mSetup.height, inPitch); !r) {
        return r;
    }
    // Rows are read as floats, so both the start and the pitch must be multiples of 4; with a
    // pitch of 10 the second row would already be misaligned.
    if (reinterpret_cast<std::uintptr_t>(frame.bytes) % sizeof(float) != 0 || inPitch % sizeof(float) != 0) {
        return Result(ErrorCode::InvalidArgument, name() + ": input rows are not aligned to 4 bytes");
    }
    if (Result r = allocateImage(frame.allocator, rowBytes, mSetup.height, output); !r) {
        return r;
    }
    if (reinterpret_cast<std::uintptr_t>(output.row0) % sizeof(float) != 0 || output.pitch % sizeof(float) != 0) {
        return Result(ErrorCode::Generic, name() + ": the output allocator's rows are not aligned to 4 bytes");
    }
    // The future can run after this call, so it gets shares of the program, input, executor and
    // output block rather than bare pointers alone.
    if (frame.heldExecutor && Platform::detail::isRenderBlock(Platform::detail::blockBytes(*output.block))) {
        const PendingLookRows::Rows rows{frame.bytes, inPitch,       output.row0,     output.pitch,
                                         mSetup.width, mSetup.height, mSetup.channels, mRun};
        output.pending = PendingLookRows::make(rows, mSetup.program, frame.heldInput, frame.heldExecutor, output.block);
        if (!output.pending) {
            return Result(ErrorCode::OutOfMemory, name() + ": out of memory");
        }
        return Result::success();
    }
    // The closure holds this, the executor's address and raw row pointers without owning them, so
    // all of them must stay alive until it has run.
    work = [this, in = frame.bytes, inPitch, out = output.row0, outPitch = output.pitch, executor = &frame.executor] {
        const LookProgram& program = *mSetup.program;
        const bool ok = runBands(*executor, mSetup.height, [&](std::uint32_t, std::uint32_t y0, std::uint32_t y1) {
            for (std::uint32_t y = y0; y < y1; ++y) {
                mRun(program, reinterpret_cast<const float*>(in + y * inPitch),
                     reinterpret_cast<float*>(out + y * outPitch), mSetup.width, mSetup.channels);
            }
        });
        return ok ? Result::success() : Result(ErrorCode::Generic, name() + ": a band of rows failed");
    };
    return Result::success();
}

} // namespace UlvoImageSdk::Transform::detail
