/*
 * Takes a frame's work from Pending through Running to Done or Failed, so that it executes at most
 * once whichever thread asks. While it is pending, start and follow collect the work, the row
 * functions and the blocks; run then executes them without holding the lock, and handOn passes
 * each written band to the followers. The state protects the parts: once it is Running, follow and
 * cancel leave them alone.
 */
#include "transform/DeferredRun.h"

#include "platform/BlockBytes.h"

namespace UlvoImageSdk::Transform::detail {

void DeferredRun::start(FrameWork work, SharedPtr<IAsyncSample> input, SharedPtr<Platform::IMemoryBlock> output,
                        std::uint32_t rows)
{
    const std::lock_guard lock(mMutex);
    mRows = rows;
    mParts.work = std::move(work);
    mParts.inputs.push_back(std::move(input));
    mParts.outputs.push_back(std::move(output));
}

bool DeferredRun::follow(RowWork rows, SharedPtr<Platform::IMemoryBlock> output)
{
    const std::lock_guard lock(mMutex);
    if (mState != State::Pending) {
        return false;
    }
    mParts.followers.push_back(std::move(rows));
    mParts.outputs.push_back(std::move(output));
    return true;
}

bool DeferredRun::pending() const
{
    const std::lock_guard lock(mMutex);
    return mState == State::Pending;
}

void DeferredRun::handOn(const void* self, std::uint32_t y0, std::uint32_t y1)
{
    // Order matters: each follower reads the rows the one before it has just written. For rows 0
    // to 16, the first follower finishes all sixteen before the second starts on them.
    for (const RowWork& rows : static_cast<const DeferredRun*>(self)->mParts.followers) {
        rows(y0, y1);
    }
}

DeferredRun::Parts DeferredRun::takeParts()
{
    Parts taken = std::move(mParts);
    // A moved-from vector has no promised content, so a fresh Parts makes the run certainly empty.
    // The caller holds the mutex.
    mParts = Parts{};
    return taken;
}

Result DeferredRun::run()
{
    {
        std::unique_lock lock(mMutex);
        if (mState != State::Pending) {
            mEnded.wait(lock, [this] { return mState != State::Running; });
            return mOutcome;
        }
        mState = State::Running;
    }
    Result outcome = mParts.work ? mParts.work() : Result(ErrorCode::Generic, "a frame's work was dropped");
    if (outcome) {
        // Done before the state changes, so a thread that sees Done finds every block already
        // reported as written. A failed run reports none.
        for (const SharedPtr<Platform::IMemoryBlock>& block : mParts.outputs) {
            if (block) {
                Platform::detail::blockWritten(*block);
            }
        }
    }
    // Declared outside the locked scope so that the work and its blocks are destroyed after the
    // mutex is released.
    Parts done;
    {
        const std::lock_guard lock(mMutex);
        mOutcome = outcome;
        mState = outcome ? State::Done : State::Failed;
        done = takeParts();
        mEnded.notify_all();
    }
    return outcome;
}

void DeferredRun::cancel()
{
    Parts dropped;
    std::unique_lock lock(mMutex);
    if (mState == State::Pending) {
        mOutcome = Result(ErrorCode::Generic, "the frame's transforms went away before it was made");
        mState = State::Failed;
        dropped = takeParts();
        mEnded.notify_all();
        lock.unlock();
        return;
    }
    // Reached when the run is Running, Done or Failed; for the last two the condition already
    // holds, so the call returns at once and the outcome stays.
    mEnded.wait(lock, [this] { return mState != State::Running; });
}

std::uint32_t DeferredRun::status() const
{
    const std::lock_guard lock(mMutex);
    switch (mState) {
    case State::Pending: return 0;
    case State::Running: return 1;
    case State::Done: return 2;
    case State::Failed: return 4;
    }
    return 4;
}

Result DeferredRun::result() const
{
    const std::lock_guard lock(mMutex);
    return mOutcome;
}

} // namespace UlvoImageSdk::Transform::detail
