#pragma once

#include "UlvoImageSdk/Transform.h"
#include "core/Object.h"
#include "transform/FrameWork.h"
#include "transform/RowsDone.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace UlvoImageSdk::Transform::detail {

// Rows [y0, y1) of a row-wise transform's output made from the same rows of its input.
using RowWork = std::function<void(std::uint32_t y0, std::uint32_t y1)>;

// The work of a frame through transforms one after the other, made in one pass: the first
// transform's work fills its rows band by band, and as each band is written the transforms
// after it make the same rows of their outputs, while the rows are still in cache. Every
// output is written whole. It runs once, when the last transform's push asks for it or when
// anyone waits for one of its samples.
class DeferredRun {
public:
    DeferredRun() = default;
    DeferredRun(const DeferredRun&) = delete;
    DeferredRun& operator=(const DeferredRun&) = delete;

    // For the first transform's work: reports its rows to the transforms after it.
    RowsDone rowsDone() const { return RowsDone{&DeferredRun::handOn, this}; }
    std::uint32_t rows() const { return mRows; }

    // Before anything runs: the first transform's work, with what it reads and writes.
    void start(FrameWork work, SharedPtr<IAsyncSample> input, SharedPtr<Platform::IMemoryBlock> output,
               std::uint32_t rows);
    // One more transform after the last (its input is the last one's output); false once the run
    // has begun (or ended).
    bool follow(RowWork rows, SharedPtr<Platform::IMemoryBlock> output);
    bool pending() const;

    // Runs the work once; later and concurrent calls wait for it and give its outcome.
    Result run();
    // Drops work that has not begun (a transform of it goes away); waits for work running.
    void cancel();
    // As a task future's: 0 not begun, 1 running, 2 done, 4 failed or dropped.
    std::uint32_t status() const;
    Result result() const;

private:
    enum class State : std::uint8_t { Pending, Running, Done, Failed };
    struct Parts {
        FrameWork work;
        std::vector<RowWork> followers;
        std::vector<SharedPtr<IAsyncSample>> inputs;
        std::vector<SharedPtr<Platform::IMemoryBlock>> outputs;
    };
    static void handOn(const void* self, std::uint32_t y0, std::uint32_t y1);
    // Moves the work and what it holds out, to be let go of outside the lock.
    Parts takeParts();

    std::uint32_t mRows = 0; // set by start, before the run is shared
    mutable std::mutex mMutex;
    std::condition_variable mEnded;
    State mState = State::Pending;
    Result mOutcome = Result::success();
    // Written only while pending (under the mutex), read by the run. The input is the first
    // transform's only: a later one's is the block before it in outputs.
    Parts mParts;
};

// The future of a sample whose rows a run makes: waiting runs it.
class DeferredFuture final : public UlvoImageSdk::detail::Object<Platform::ITaskFuture> {
public:
    explicit DeferredFuture(std::shared_ptr<DeferredRun> run) : mRun(std::move(run)) {}
    std::uint32_t status() const override { return mRun->status(); }
    Result result() const override { return mRun->result(); }
    std::uint32_t wait() override
    {
        (void)mRun->run();
        return mRun->status();
    }
    const std::shared_ptr<DeferredRun>& deferredRun() const { return mRun; }

private:
    std::shared_ptr<DeferredRun> mRun;
};

} // namespace UlvoImageSdk::Transform::detail
