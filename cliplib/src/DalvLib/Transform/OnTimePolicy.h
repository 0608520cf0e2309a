#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace DalvLib::Sdk {

// Whether a forward run's frame is worth decoding: its picture reaches the pacing the measured latency
// after its read (the upper quartile of the latest kWindow reads to their pushes), and is given up there when
// that is more than a period after its due time. A frame that cannot be on time is read for its sound only.
// Times are seconds on the steady clock. Thread-safe.
class OnTimePolicy {
public:
    static constexpr std::size_t kWindow = 9;
    // The most frames in a row left undecoded, so the picture always moves on.
    static constexpr int kMaxSkipsInRow = 5;

    // Frame index of a request of count frames at step: only the inner frames of a forward run of a clip
    // with sound and without a temporal decoder may be left undecoded (the first frame after a start, a
    // seek or a loop, and the run's last are always shown).
    static bool mayLeaveOut(std::uint64_t index, std::uint64_t count, std::int64_t step, bool temporal, bool sound);
    // While the frame at index waits to be admitted for decoding, the sound of the frames from it on goes ahead
    // of their pictures once due within soundAheadSeconds: inner and last frames of a forward run with sound,
    // without a temporal decoder (the first frame's sound starts the run with its picture).
    static bool maySendSoundAhead(std::uint64_t index, std::int64_t step, bool temporal, bool sound);
    // A run whose pictures keep up (behind false) hands each sound on with its picture's read, a few periods
    // before it is heard: its sounds go ahead only at two periods (at most 0.2 s), for a picture late by a period
    // or more. Behind, with the pictures taking longer than the frames in flight allow, they go 0.25 s ahead: the
    // device's thread tops up its 40 ms buffer, and a reader kept off its core by a loaded machine still hands
    // each sound on before the device needs it.
    static double soundAheadSeconds(double period, bool behind);

    // False: the frame due at due (period seconds a frame) cannot be on time when read at now. Counts the
    // frames left out in a row; a frame decoded starts the count again.
    bool decode(double now, double due, double period);
    // Whether the frame's picture read at now can still be on time (nothing measured: it can); counts nothing.
    bool canBeOnTime(double now, double due, double period) const;
    // A decoded frame reached the pacing seconds after its read.
    void recordLatency(double seconds);
    std::optional<double> latency() const;
    // Forgets what was measured (another clip).
    void reset();

private:
    std::optional<double> latencyLocked() const;

    mutable std::mutex mMutex; // guards the members below (reader and output threads)
    std::array<double, kWindow> mLatencies{};
    std::size_t mCount = 0;
    int mSkipsInRow = 0;
};

} // namespace DalvLib::Sdk
