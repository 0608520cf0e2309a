/*
 * Runs a transform's push: it checks the input sample, has the subclass's process() make the
 * output image and the work that fills it, adds the output metadata and gets the work done.
 * Without a host lane the work runs inside push; with one it travels as a QueuedWork and the
 * returned sample carries the lane's future. A third way hands out a pending future that process()
 * made. Work run by push or by a lane shares one ticket sequence per instance, which keeps it in
 * push order and tells release() when the instance may be deleted.
 */
#include "transform/TransformInstanceBase.h"

#include "UlvoImageSdk/ClipPlane.h"
#include "UlvoImageSdk/Names.h"
#include "metadata/ValueCast.h"
#include "platform/BlockBytes.h"
#include "platform/CpuCommandQueue.h"
#include "platform/MetalCommandQueue.h"
#include "transform/EmptyReferencedSamplesIterator.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace UlvoImageSdk::Transform::detail {

namespace S = Metadata::Structural;
using Metadata::detail::numberProperty;

namespace {

constexpr std::uint32_t kDefaultExposureIndex = 800;

// False for a null value as well as for a refused one, so callers can pass makePropertyValue()
// straight in and test once.
bool setProperty(Metadata::IMetaElement& e, const char* name, SharedPtr<Metadata::IPropertyValue> value)
{
    return value && static_cast<bool>(e.setProperty(name, std::strlen(name), std::move(value)));
}

// The host lane of one of the library's Metal queues; null for any other queue.
Threading::detail::TaskExecutor* hostLaneOf(Platform::ICommandQueue* queue)
{
    if (!queue || queue->interfaceId() != Platform::Metal::queueProviderInterfaceId()) {
        return nullptr;
    }
    // The interface id does not prove the class, so the cast decides; a queue that answers the id
    // but is another type is treated as having no lane.
    auto* metal = dynamic_cast<Platform::detail::MetalCommandQueue*>(queue);
    return metal ? metal->hostLane() : nullptr;
}

// The executor a push runs on, held: the process executor, or a library CPU queue's own.
SharedPtr<Threading::detail::TaskExecutor> heldExecutorOf(Platform::ICommandQueue* queue,
                                                          const Platform::detail::QueueExecutor& executor)
{
    if (executor.hold) {
        return executor.hold;
    }
    // The CPU queue's executor is handed out only if it is the very one this push runs on.
    // Otherwise the result is null and push leaves both held members of the frame empty.
    auto* cpu = dynamic_cast<Platform::detail::CpuCommandQueue*>(queue);
    return cpu && cpu->executor().get() == executor.executor ? cpu->executor() : nullptr;
}

} // namespace

TransformInstanceBase::TransformInstanceBase(std::string name, const Types::UUID& inputPlatform,
                                             const Types::UUID& processingPlatform, const Types::UUID& outputPlatform,
                                             SharedPtr<const Metadata::IMetaElement> streamInput)
    : mName(std::move(name)), mInputPlatform(inputPlatform), mProcessingPlatform(processingPlatform),
      mOutputPlatform(outputPlatform), mStreamInput(std::move(streamInput))
{
}

// The work of one push queued on a host lane. Its ticket ends when it has run, or when it is
// dropped without running (a lane stopped before its turn), so later work is never held up.
class TransformInstanceBase::QueuedWork final : public UlvoImageSdk::detail::Object<Threading::IHostAsyncTask> {
public:
    // inputTaken: the work took the input pending and waits for what it is made of itself.
    QueuedWork(TransformInstanceBase& owner, std::uint64_t ticket, SharedPtr<IAsyncSample> input, bool inputTaken,
               FrameWork work, SharedPtr<Platform::IMemoryBlock> output, Platform::detail::QueueExecutor executor)
        : mOwner(owner), mTicket(ticket), mInput(std::move(input)), mInputTaken(inputTaken), mWork(std::move(work)),
          mOutput(std::move(output)), mExecutor(std::move(executor))
    {
    }
    ~QueuedWork() override
    {
        // Covers work destroyed without a completed run(). Without it the ticket would stay open,
        // later work would wait forever and so would release().
        if (!mEnded) {
            mOwner.endTurn(mTicket);
        }
    }

    std::uint32_t schedulingHint() const override { return 0; }
    Result run() override
    {
        // The wait for the input comes before the wait for the turn. If the input failed, the turn
        // is not awaited at all: the ticket ends below, possibly early, and endTurn() remembers
        // it.
        Result outcome = mInputTaken ? Result::success() : mOwner.awaitInput(*mInput);
        if (outcome) {
            mOwner.waitTurn(mTicket);
            if (mWork) {
                outcome = mWork();
            }
            if (outcome && mOutput) {
                Platform::detail::blockWritten(*mOutput);
            }
        }
        // Whatever the work captured is destroyed while the ticket is still open, and so while the
        // owner still exists.
        mWork.reset();
        // The owner may go as soon as its last ticket has ended.
        mEnded = true;
        // Nothing after this call may touch mOwner. mEnded is set before it so that the destructor
        // does not end the ticket a second time.
        mOwner.endTurn(mTicket);
        return outcome;
    }

private:
    // A plain reference: the open ticket is what keeps the owner alive, since release() waits for
    // it.
    TransformInstanceBase& mOwner;
    const std::uint64_t mTicket;
    SharedPtr<IAsyncSample> mInput; // keeps the input bytes and metadata the work reads
    const bool mInputTaken;
    FrameWork mWork;
    // Null when process() made no image, in which case there is nothing to report as written.
    SharedPtr<Platform::IMemoryBlock> mOutput;
    Platform::detail::QueueExecutor mExecutor; // keeps the executor the work runs on
    bool mEnded = false;
};

void TransformInstanceBase::release()
{
    {
        // All tickets have ended once the turn has caught up with the next ticket to hand out. The
        // inner scope unlocks the mutex before the delete destroys it.
        std::unique_lock lock(mTurnMutex);
        mTurn.wait(lock, [this] { return mTurnTicket == mNextTicket; });
    }
    delete this;
}

// Push order becomes work order here, because push is called by one thread at a time. Each ticket
// taken must be ended exactly once, whether its work ran, failed or was dropped.
std::uint64_t TransformInstanceBase::takeTicket()
{
    std::lock_guard lock(mTurnMutex);
    return mNextTicket++;
}

void TransformInstanceBase::waitTurn(std::uint64_t ticket)
{
    std::unique_lock lock(mTurnMutex);
    mTurn.wait(lock, [&] { return mTurnTicket == ticket; });
}

// Ends a ticket in or out of order. With the turn at 3, ending 5 only stores it; ending 3 moves
// the turn to 4; ending 4 moves it to 5, finds 5 stored, erases it and stops at 6. A stored ticket
// therefore never blocks the ones behind it.
void TransformInstanceBase::endTurn(std::uint64_t ticket)
{
    std::lock_guard lock(mTurnMutex);
    if (ticket != mTurnTicket) {
        mEndedEarly.insert(ticket);
    } else {
        ++mTurnTicket;
        while (!mEndedEarly.empty() && *mEndedEarly.begin() == mTurnTicket) {
            mEndedEarly.erase(mEndedEarly.begin());
            ++mTurnTicket;
        }
    }
    // Under the lock: a release waiting for the last ticket deletes the instance once it has it.
    mTurn.notify_all();
}

// A sample without a future counts as ready. On failure the future's own error code is kept; if
// its result nevertheless reads as success, the error becomes Generic and the message gives the
// status instead.
Result awaitSample(IAsyncSample& input, const std::string& name)
{
    SharedPtr<Platform::ITaskFuture> future = input.future();
    if (future && future->wait() != 2) {
        const Result why = future->result();
        return Result(why ? ErrorCode::Generic : why.code(),
                      name + ": the input sample failed: " + (why ? "status " + std::to_string(future->status()) : why.msg()));
    }
    return Result::success();
}

Result TransformInstanceBase::push(SharedPtr<IAsyncSample> input, Platform::ICommandQueue* queue,
                                   Platform::IMemoryAllocator* outputAllocator, Platform::IMemoryAllocator* renderAllocator,
                                   SharedPtr<IAsyncSample>& output)
{
    if (!input) {
        return Result(ErrorCode::InvalidArgument, mName + ": push without an input sample");
    }
    if (!outputAllocator) {
        return Result(ErrorCode::InvalidArgument, mName + ": push without an output allocator");
    }
    Threading::detail::TaskExecutor* lane = hostLaneOf(queue);
    const Platform::ITaskFuture* pendingInput = nullptr;
    {
        // The input holds its future for the whole push (and the queued work holds the input).
        const SharedPtr<Platform::ITaskFuture> future = input->future();
        // Three cases: the subclass takes the pending input and nobody waits here; without a lane
        // push waits now; with a lane the wait is left to QueuedWork::run(), so push does not
        // block on it.
        if (future && takesPendingInput(*future)) {
            pendingInput = future.get();
        } else if (!lane) {
            if (Result r = awaitInput(*input); !r) {
                return r;
            }
        }
    }
    SharedPtr<Platform::IMemoryBlock> memory = input->memory();
    if (!memory) {
        return Result(ErrorCode::MissingData, mName + ": the input sample has no memory");
    }
    // Only the address is obtained here. On a lane the contents may not be written yet, which is
    // why process() must leave reading them to the work.
    const std::uint8_t* bytes = Platform::detail::blockBytes(*memory);
    if (!bytes) {
        return Result(ErrorCode::InvalidArgument, mName + ": the input memory has no bytes the host can read");
    }
    Platform::detail::QueueExecutor executor = Platform::detail::executorFor(queue);
    if (!executor.executor) {
        return Result(ErrorCode::MissingData, mName + ": no task executor (is UlvoImageSdk initialized?)");
    }
    SharedPtr<const Metadata::IMetaElement> metadata = input->metadata();
    Frame frame{metadata.get(), bytes, memory->size(), *outputAllocator, *executor.executor, input->frameNumber()};
    frame.pendingInput = pendingInput;
    // The same allocator for both roles marks an image that only the next transform reads. Input
    // and executor are held together or not at all, so a subclass can test either one before
    // leaving rows to a pending future.
    if (outputAllocator == renderAllocator) {
        frame.heldExecutor = heldExecutorOf(queue, executor);
        if (frame.heldExecutor) {
            frame.heldInput = input;
        }
    }
    Image image;
    FrameWork work;
    if (Result r = process(frame, image, work); !r) {
        return r;
    }
    SharedPtr<const Metadata::IMetaElement> capture;
    if (image.block) {
        if (Result r = captureSet(metadata, image.pitch, capture); !r) {
            return r;
        }
        if (image.clipPlaneOffset) {
            // The capture set may be the cached one that other frames share, so the plane's values
            // go into a clone. Written into the shared set, one frame's offset would show up in
            // the metadata of others.
            SharedPtr<Metadata::IMetaElement> withPlane = capture->clone();
            if (!withPlane || !setProperty(*withPlane, Transform::UlvoRawDecoder::ClipPlane::kOffset,
                                           Metadata::makePropertyValue(static_cast<std::uint32_t>(*image.clipPlaneOffset))) ||
                !setProperty(*withPlane, Transform::UlvoRawDecoder::ClipPlane::kStep,
                             Metadata::makePropertyValue(image.clipPlaneStep))) {
                return Result(ErrorCode::OutOfMemory, mName + ": out of memory");
            }
            capture = std::move(withPlane);
        }
    }
    // A pending image takes no ticket and its work is not run: the future makes the rows, so it
    // stands outside the turn order.
    if (image.pending) {
        return makeAsyncSample(input->frameNumber(), input->rate(), std::move(capture), std::move(image.block),
                               std::move(image.pending), output);
    }
    // Taken only after the checks, process() and the metadata have succeeded, so the error returns
    // above leave no ticket open.
    const std::uint64_t ticket = takeTicket();

    if (!lane) {
        // Still needed on the synchronous path: an earlier push of this instance may have gone to
        // a Metal queue's lane and not be finished.
        waitTurn(ticket);
        const Result done = work ? work() : Result::success();
        work.reset();
        // Ended before the outcome is looked at, so that a failed frame does not hold up later
        // ones.
        endTurn(ticket);
        if (!done) {
            return done;
        }
        if (!image.block) {
            output.reset();
            return Result::success();
        }
        Platform::detail::blockWritten(*image.block);
        return makeSample(input->frameNumber(), input->rate(), std::move(capture), std::move(image.block), output);
    }

    // Read now because the input is moved into the task below.
    const std::uint64_t frameNumber = input->frameNumber();
    const Types::Rational rate = input->rate();
    SharedPtr<Threading::IHostAsyncTask> task(new (std::nothrow) QueuedWork(
        *this, ticket, std::move(input), pendingInput != nullptr, std::move(work), image.block, std::move(executor)));
    if (!task) {
        // No QueuedWork exists to end the ticket in its destructor, so it is ended by hand.
        endTurn(ticket);
        return Result(ErrorCode::OutOfMemory, mName + ": out of memory");
    }
    SharedPtr<Platform::ITaskFuture> future;
    // No endTurn() on failure: the ticket now belongs to the QueuedWork, which ends it when it is
    // destroyed.
    if (Result r = lane->enqueue(std::move(task), 0, future); !r) {
        return Result(r.code(), mName + ": " + r.msg());
    }
    if (!image.block) {
        output.reset(); // the work primes the instance; its future goes (waiting if it has begun)
        return Result::success();
    }
    // Block and future go out together while the rows may still be unwritten; the task holds its
    // own reference to the block.
    return makeAsyncSample(frameNumber, rate, std::move(capture), std::move(image.block), std::move(future), output);
}

// The frame number and count are ignored, as no frame depends on others here. The iterator is
// replaced only on success.
Result TransformInstanceBase::referencedSamples(std::uint64_t, std::uint32_t,
                                                SharedPtr<IReferencedSamplesIterator>& iterator)
{
    SharedPtr<IReferencedSamplesIterator> made(new (std::nothrow) EmptyReferencedSamplesIterator);
    if (!made) {
        return Result(ErrorCode::OutOfMemory, mName + ": out of memory");
    }
    iterator = std::move(made);
    return Result::success();
}

// Agrees with hasPrechargeFutures() returning false; a subclass that overrides one needs to
// override both.
Result TransformInstanceBase::takePrechargeFutures(SharedPtr<Platform::ITaskFuture>& futures)
{
    futures.reset();
    return Result(ErrorCode::NoData, "intra transform doesn't hold any precharge futures");
}

Result TransformInstanceBase::allocateImage(Platform::IMemoryAllocator& allocator, std::uint64_t widthBytes,
                                            std::uint32_t rows, Image& image) const
{
    std::uint64_t pitch = 0;
    std::uint64_t offset = 0;
    SharedPtr<Platform::IMemoryBlock> block;
    if (Result r = allocator.allocPitchedWithOffset(widthBytes, rows, pitch, offset, block); !r) {
        return r;
    }
    if (!block) {
        return Result(ErrorCode::Generic, mName + ": the output allocator gave no block");
    }
    // The last row must end inside the block: offset + (rows - 1) * pitch + widthBytes.
    const std::uint64_t size = block->size();
    // The order of the tests keeps the unsigned subtractions from wrapping. With 3 rows of 100
    // bytes, pitch 128, offset 64 and size 420, 356 bytes remain: 2 <= 356 / 128 holds, and 100 <=
    // 356 - 256 just fits. One byte less would fail. The divisor 1 stands in for a pitch of 0,
    // which passes the second test if widthBytes is 0.
    const bool fits = rows > 0 && pitch >= widthBytes && offset <= size &&
                      (rows - 1) <= (size - offset) / (pitch ? pitch : 1) &&
                      widthBytes <= size - offset - std::uint64_t(rows - 1) * pitch;
    if (!fits) {
        return Result(ErrorCode::Generic, mName + ": the output allocator's block of " + std::to_string(size) +
                                              " bytes (pitch " + std::to_string(pitch) + ", offset " +
                                              std::to_string(offset) + ") does not hold " + std::to_string(rows) +
                                              " rows of " + std::to_string(widthBytes) + " bytes");
    }
    std::uint8_t* bytes = Platform::detail::blockBytes(*block);
    if (!bytes) {
        return Result(ErrorCode::Generic, mName + ": the output block has no bytes the host can write");
    }
    // The image is filled in only after all checks, so a failed call leaves it as it was.
    image.block = std::move(block);
    image.row0 = bytes + offset;
    image.pitch = pitch;
    return Result::success();
}

Result TransformInstanceBase::inputPitch(const Frame& frame, std::uint64_t widthBytes, std::uint32_t rows,
                                         std::uint64_t& pitch) const
{
    pitch = widthBytes;
    if (frame.metadata) {
        if (const std::optional<double> p = numberProperty(*frame.metadata, S::Properties::pitch()); p && *p != 0) {
            // The negated comparison also rejects NaN. The upper limit lies below 2^53, where a
            // double still holds whole numbers exactly, so the cast below loses nothing.
            if (!(*p >= double(widthBytes)) || *p > 9.0e15 || std::floor(*p) != *p) {
                return Result(ErrorCode::InvalidArgument, mName + ": input pitch " + std::to_string(*p) +
                                                              " is below the row size " + std::to_string(widthBytes));
            }
            pitch = static_cast<std::uint64_t>(*p);
        }
    }
    // The first comparison ensures that (rows - 1) * pitch does not exceed the size, so the
    // subtraction in the second cannot wrap. The last row needs only widthBytes, not a full pitch.
    const bool fits = rows > 0 && (rows - 1) <= frame.size / pitch &&
                      widthBytes <= frame.size - std::uint64_t(rows - 1) * pitch;
    if (!fits) {
        return Result(ErrorCode::InvalidArgument, mName + ": the input block of " + std::to_string(frame.size) +
                                                      " bytes does not hold " + std::to_string(rows) + " rows of " +
                                                      std::to_string(widthBytes) + " bytes at pitch " +
                                                      std::to_string(pitch));
    }
    return Result::success();
}

Result TransformInstanceBase::captureSet(const SharedPtr<const Metadata::IMetaElement>& sampleMetadata,
                                         std::uint64_t pitch, SharedPtr<const Metadata::IMetaElement>& out)
{
    // Holding mCachedFor keeps that element alive, so a new element cannot reuse its address and
    // be mistaken for it. Overrides are not part of the key: captureOverrides() is asked only on a
    // miss, so its values need to stay the same for the instance.
    if (mCachedCaptureSet && mCachedFor == sampleMetadata && mCachedPitch == pitch) {
        out = mCachedCaptureSet;
        return Result::success();
    }
    // The pitch is stored as a 32-bit property, so a larger one is refused instead of being cut
    // off.
    if (pitch > std::numeric_limits<std::uint32_t>::max()) {
        return Result(ErrorCode::Unsupported, mName + ": output pitch " + std::to_string(pitch) + " exceeds 32 bits");
    }
    SharedPtr<Metadata::IMetaElement> set = Metadata::makeMetaElement(S::Elements::uncompressedFrameCaptureSet());
    if (!set) {
        return Result(ErrorCode::OutOfMemory, mName + ": out of memory");
    }
    std::uint32_t exposureIndex = kDefaultExposureIndex;
    const auto readU32 = [](const Metadata::IMetaElement* e, const char* n) {
        return e ? Metadata::detail::u32Property(*e, n) : std::nullopt;
    };
    // The first source that has an exposure index wins: override, sample, stream, then the
    // default. With no override and none in the sample, a stream value of 400 gives 400; without
    // that, 800.
    const CaptureOverrides overrides = captureOverrides();
    if (overrides.exposureIndex) {
        exposureIndex = *overrides.exposureIndex;
    } else if (auto ei = readU32(sampleMetadata.get(), S::Properties::exposureIndex())) {
        exposureIndex = *ei;
    } else if (auto streamEi = readU32(mStreamInput.get(), S::Properties::exposureIndex())) {
        exposureIndex = *streamEi;
    }
    bool ok = setProperty(*set, S::Properties::exposureIndex(), Metadata::makePropertyValue(exposureIndex)) &&
              setProperty(*set, S::Properties::pitch(), Metadata::makePropertyValue(static_cast<std::uint32_t>(pitch)));
    if (overrides.colorTemperature) {
        ok = ok && setProperty(*set, S::Properties::colorTemperature(), Metadata::makePropertyValue(*overrides.colorTemperature));
    }
    if (overrides.tint) {
        ok = ok && setProperty(*set, S::Properties::tint(), Metadata::makePropertyValue(*overrides.tint));
    }
    if (sampleMetadata) {
        // Only whole numbers that fit 16 bits are copied. A value such as 2.5 or -1 is left out,
        // not rounded, and the push still succeeds.
        if (auto nd = numberProperty(*sampleMetadata, S::Properties::ndFilterIndex());
            nd && *nd >= 0 && *nd <= 65535 && std::floor(*nd) == *nd) {
            ok = ok && setProperty(*set, S::Properties::ndFilterIndex(),
                                   Metadata::makePropertyValue(static_cast<std::uint16_t>(*nd)));
        }
        // An override was already stored above and must not be replaced by the sample's own value;
        // the same holds for tint.
        if (auto cct = readU32(sampleMetadata.get(), S::Properties::colorTemperature()); cct && !overrides.colorTemperature) {
            ok = ok && setProperty(*set, S::Properties::colorTemperature(), Metadata::makePropertyValue(*cct));
        }
        if (auto tint = numberProperty(*sampleMetadata, S::Properties::tint());
            tint && std::isfinite(*tint) && !overrides.tint) {
            ok = ok && setProperty(*set, S::Properties::tint(), Metadata::makePropertyValue(static_cast<float>(*tint)));
        }
    }
    if (!ok) {
        return Result(ErrorCode::OutOfMemory, mName + ": out of memory");
    }
    // The cache changes only once the set is complete, so a failure leaves the previous entry
    // usable.
    mCachedFor = sampleMetadata;
    mCachedPitch = pitch;
    mCachedCaptureSet = set;
    out = std::move(set);
    return Result::success();
}

} // namespace UlvoImageSdk::Transform::detail
