#pragma once

#include "UlvoImageSdk/Transform.h"
#include "core/Object.h"
#include "threading/TaskExecutor.h"
#include "transform/FrameWork.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace UlvoImageSdk::Transform::detail {

// Waits for a sample's future; a failure is named as the input of the transform called name.
Result awaitSample(IAsyncSample& input, const std::string& name);

// What every instance of the library does: output from the output allocator's
// allocPitchedWithOffset, the frame capture set as the output metadata, rows in bands on the
// library executor. On a CPU queue push is synchronous and its sample has no future. On the
// library's Metal queues push checks the frame and allocates its output, then queues the work
// on the queue's host lane and returns a sample whose future ends with it: frames pushed on
// different queues are worked on at the same time, each instance's work still in push order.
// On either, an output in the caller's render memory may be left to a pending future instead
// (the next transform may make those rows beside its own, or waiting makes them).
class TransformInstanceBase : public UlvoImageSdk::detail::Object<ITransformInstance> {
public:
    // Waits for the work still queued for this instance, then deletes it.
    void release() final;
    Types::UUID interfaceId() const final { return transformInstanceInterfaceId(); }
    Types::UUID inputPlatform() const final { return mInputPlatform; }
    Types::UUID processingPlatform() const final { return mProcessingPlatform; }
    Types::UUID outputPlatform() const final { return mOutputPlatform; }
    std::uint32_t latencyFrames() const final { return 0; }
    bool acceptsHostInput() const final { return true; }
    bool acceptsRateChanges() const final { return true; }
    bool acceptsRandomAccess() const final { return true; }
    Result flush() final { return Result::success(); }
    bool isDeterministic() const final { return true; }
    std::uint64_t workingMemoryBytes() const final { return 0; }
    bool hasPrechargeFutures() const override { return false; }
    Result push(SharedPtr<IAsyncSample> input, Platform::ICommandQueue* queue,
                Platform::IMemoryAllocator* outputAllocator, Platform::IMemoryAllocator* renderAllocator,
                SharedPtr<IAsyncSample>& output) final;
    std::uint32_t pendingOutputs() const final { return 0; }
    std::uint32_t droppedInputs() const final { return 0; }
    Result referencedSamples(std::uint64_t frameNumber, std::uint32_t count,
                             SharedPtr<IReferencedSamplesIterator>& iterator) override;
    Result takePrechargeFutures(SharedPtr<Platform::ITaskFuture>& futures) override;
    std::uint32_t allocatorUse() const final { return 1; }

protected:
    TransformInstanceBase(std::string name, const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                          const Types::UUID& outputPlatform, SharedPtr<const Metadata::IMetaElement> streamInput);

    struct Frame {
        const Metadata::IMetaElement* metadata; // the input sample's, may be null
        const std::uint8_t* bytes;              // the input image: its contents only for the work
        std::uint64_t size;                     // bytes readable from bytes
        Platform::IMemoryAllocator& allocator;  // for the output image
        Threading::detail::TaskExecutor& executor;
        std::uint64_t frameNumber;
        // When the output goes to the caller's render allocator (a picture only the next
        // transform reads): the input sample and the executor, held for output rows left to a
        // pending future. Empty otherwise. On a Metal queue the input may not be made yet: the
        // pending future waits for it first.
        SharedPtr<IAsyncSample> heldInput = {};
        SharedPtr<Threading::detail::TaskExecutor> heldExecutor = {};
        // The input's future, not waited for, when takesPendingInput() took it: the work then
        // waits for what the pending rows are made of (on a Metal queue it may not be made yet).
        const Platform::ITaskFuture* pendingInput = nullptr;
    };
    struct Image {
        SharedPtr<Platform::IMemoryBlock> block;
        std::uint8_t* row0 = nullptr; // block bytes + offset
        std::uint64_t pitch = 0;
        // A plane beside the image in the same block (bytes from its start, 32 bits), named in the output metadata.
        std::optional<std::uint64_t> clipPlaneOffset;
        std::uint32_t clipPlaneStep = 1; // the step it was made at
        // Set instead of the work: the future that makes the image's rows when waited for.
        SharedPtr<Platform::ITaskFuture> pending;
    };
    // Checks one frame and makes its output image (an image without a block means no output
    // for this input: a frame that only primes a temporal decoder), reading neither the input
    // bytes nor what work changes; sets work to what reads the input and fills the image. work
    // may run later on another thread: it captures what it needs by value (the frame's
    // metadata, bytes and executor stay valid while it runs), and runs after the work of the
    // frames pushed before, so only it touches the instance's per-frame state.
    virtual Result process(const Frame& frame, Image& output, FrameWork& work) = 0;
    // True when process reads the input's rows through its pending future without waiting for
    // it (the input's bytes are then not written).
    virtual bool takesPendingInput(const Platform::ITaskFuture&) const { return false; }

    // Values the transform applied instead of the frame's; they go into the capture set.
    struct CaptureOverrides {
        std::optional<std::uint32_t> exposureIndex;
        std::optional<std::uint32_t> colorTemperature;
        std::optional<float> tint;
    };
    virtual CaptureOverrides captureOverrides() const { return {}; }

    const std::string& name() const { return mName; }

    // Allocates rows of widthBytes with allocPitchedWithOffset and checks what the allocator
    // answered (pitch, offset and the block's size).
    Result allocateImage(Platform::IMemoryAllocator& allocator, std::uint64_t widthBytes, std::uint32_t rows,
                         Image& image) const;
    // The pitch of the input rows: the sample's pitch property (absent or 0: tight), checked
    // against the bytes there are.
    Result inputPitch(const Frame& frame, std::uint64_t widthBytes, std::uint32_t rows, std::uint64_t& pitch) const;

    // Bands of about kBandRows rows, at least two per executor thread, never more than the rows:
    // small bands let the other threads take over the rows of a thread the system holds up.
    static constexpr std::uint32_t kBandRows = 16;
    static std::uint32_t bandCount(const Threading::detail::TaskExecutor& executor, std::uint32_t rows)
    {
        const std::uint32_t perThreads = 2 * std::max<std::uint32_t>(1, executor.threadCount());
        return std::max<std::uint32_t>(1, std::min<std::uint32_t>(rows, std::max(perThreads, rows / kBandRows)));
    }
    // Calls rowsOf(band, firstRow, endRow) for each band, in parallel; false when one threw.
    template <typename F>
    static bool runBands(Threading::detail::TaskExecutor& executor, std::uint32_t rows, F&& rowsOf)
    {
        const std::uint32_t bands = bandCount(executor, rows);
        return executor.parallelFor(bands, [&](std::uint32_t band) {
            const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t(rows) * band / bands);
            const std::uint32_t y1 = static_cast<std::uint32_t>(std::uint64_t(rows) * (band + 1) / bands);
            rowsOf(band, y0, y1);
        });
    }

    // Waits for the input sample's future: its failure is this push's.
    Result awaitInput(IAsyncSample& input) const { return awaitSample(input, mName); }

private:
    class QueuedWork;
    // Work runs in ticket order: a ticket is taken at push and its turn comes once every
    // earlier ticket has ended (run or dropped).
    std::uint64_t takeTicket();
    void waitTurn(std::uint64_t ticket);
    void endTurn(std::uint64_t ticket);

    // The capture set of the output: exposure index and pitch, with the optional per-frame
    // values of the input sample. Reused while the input metadata and pitch stay the same.
    Result captureSet(const SharedPtr<const Metadata::IMetaElement>& sampleMetadata, std::uint64_t pitch,
                      SharedPtr<const Metadata::IMetaElement>& out);

    std::string mName;
    Types::UUID mInputPlatform;
    Types::UUID mProcessingPlatform;
    Types::UUID mOutputPlatform;
    SharedPtr<const Metadata::IMetaElement> mStreamInput;
    // Cache of captureSet(); push is called by one thread at a time.
    SharedPtr<const Metadata::IMetaElement> mCachedFor;
    std::uint64_t mCachedPitch = 0;
    SharedPtr<const Metadata::IMetaElement> mCachedCaptureSet;

    std::mutex mTurnMutex; // guards the tickets below
    std::condition_variable mTurn;
    std::uint64_t mNextTicket = 0;
    std::uint64_t mTurnTicket = 0;      // the ticket whose work may run
    std::set<std::uint64_t> mEndedEarly; // tickets dropped before their turn
};

} // namespace UlvoImageSdk::Transform::detail
