#pragma once

#include "UlvoImageSdk/Transform.h"
#include "core/Object.h"
#include "threading/TaskExecutor.h"
#include "transform/look/LookProgram.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace UlvoImageSdk::Transform::detail {

// The rows of a look's output picture not made yet: the future of a look sample whose picture
// only the next transform of a chain reads. A transform after it that works row by row makes
// the look's rows itself, a piece at a time beside its own, and never reads the picture; anyone
// who waits for the future has the whole picture made first. Holds what the rows are made of
// (the look's input sample, its program, the executor) and the picture's block, so it outlives
// the look instance. The input may still be in the making (its sample's future pending on a
// Metal queue): the rows are made only once it has ended.
class PendingLookRows final : public UlvoImageSdk::detail::Object<Platform::ITaskFuture> {
public:
    struct Rows {
        const std::uint8_t* in = nullptr; // the look's input rows
        std::uint64_t inPitch = 0;
        std::uint8_t* out = nullptr; // the look's output rows
        std::uint64_t outPitch = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t channels = 3;
        LookRowRunner run = nullptr;
    };

    // From a small pool or new; null when out of memory.
    static SharedPtr<Platform::ITaskFuture> make(const Rows& rows, std::shared_ptr<const LookProgram> program,
                                                 SharedPtr<IAsyncSample> input,
                                                 SharedPtr<Threading::detail::TaskExecutor> executor,
                                                 SharedPtr<Platform::IMemoryBlock> output);
    // Drops what it holds and goes back to the pool.
    void release() override;

    std::uint32_t status() const override;
    Result result() const override;
    // Makes the whole output picture once (in bands on the executor), after the input has
    // ended; later calls give its end.
    std::uint32_t wait() override;
    // Waits for the input's future: a failure is the look's, named as its input's.
    Result awaitInput() const;

    const Rows& rows() const { return mRows; }
    const LookProgram& program() const { return *mProgram; }

private:
    PendingLookRows() = default;

    // Set by make, before the future is shared.
    Rows mRows;
    std::shared_ptr<const LookProgram> mProgram;
    SharedPtr<IAsyncSample> mInput; // keeps the input bytes
    SharedPtr<Threading::detail::TaskExecutor> mExecutor;
    SharedPtr<Platform::IMemoryBlock> mOutput; // the block of out
    std::mutex mRunMutex; // held while the picture is made
    // 0 not made, 1 being made, 2 made, 4 failed; mOutcome is written before 4 is stored.
    std::atomic<std::uint32_t> mStatus{0};
    Result mOutcome = Result::success();
};

} // namespace UlvoImageSdk::Transform::detail
