#include "DalvAudio/SyncedStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <cctype>
#include <iostream>
#include <string>
#include <vector>

namespace {

using DalvAudio::SyncedStream;

// A picture loop and a sound device simulated on one clock. Frame f's sound is handed over one frame
// period before it is due on screen; it is shown at its due time, some frames late. The device plays
// samples at its own rate (the clip's times 1 + drift) from a buffer the stream refills every 5 ms. Every
// source sample carries its source index (left channel), which the resampler interpolates, so the index
// the device plays at a moment is the sound heard then.
struct Scenario {
    const char* name;
    double fps;
    double sampleRate;
    double drift;          // device rate error
    double bufferSeconds;  // what the device holds once filled
    int lateEvery;         // every n-th frame shown late (0: none)
    double lateSeconds;
    bool slips = false;    // a late frame delays every later one too (the pacing never catches up)
    // A frame's sound is handed over when the frame before it has been shown, as the viewer does (its
    // output thread hands a frame over, waits for its time, draws it, then takes the next): a late frame
    // delays the next frame's sound too. Otherwise one period ahead of its due time whatever came before.
    bool handOverAfterPresent = false;
    // Frames whose sound is offered as soon as the render chain has them: up to this many past the frame on
    // screen (0: none offered, each handed over only as above).
    int offeredAhead = 0;
};

struct Outcome {
    double worstError = 0.0;  // seconds, |heard - due| at every frame's present after the first
    double meanErrorFirst = 0.0;
    double meanErrorLast = 0.0;
    std::uint64_t resyncs = 0;
    // What the device played from the first sound to the last frame's start: samples of silence (the
    // device ran dry, or silence put in) and the steps between samples heard one after the other beyond
    // what resampling makes (1 +- kMaxCorrection) and the floats' rounding of the indices: a jump or a
    // repeat of a sample or more.
    std::size_t gapSamples = 0;
    std::size_t jumps = 0;
    double worstStep = 0.0;
};

Outcome run(const Scenario& s, double seconds)
{
    SyncedStream stream(s.sampleRate);
    const auto frames = static_cast<std::uint64_t>(seconds * s.fps);
    const double period = 1.0 / s.fps;
    const double tick = 0.005;
    const double deviceRate = s.sampleRate * (1.0 + s.drift);
    // Frame f holds the samples from floor(f * rate / fps) on, as MXF's sequences of 1602 and 1601 do.
    auto frameStart = [&](std::uint64_t f) { return static_cast<std::int64_t>(std::floor(static_cast<double>(f) * s.sampleRate / s.fps + 1e-9)); };

    std::vector<float> played;  // the device's output, left channel
    double deviceStart = -1.0;
    std::uint64_t written = 0;
    std::uint64_t nextFrame = 0;
    std::uint64_t nextOffer = 0;
    std::uint64_t nextPresent = 0;
    Outcome out;
    std::vector<double> errors;
    std::vector<float> chunk;
    std::vector<float> stereo;
    played.reserve(static_cast<std::size_t>((seconds + 1.0) * deviceRate));
    const double t0 = 100.0;
    double slip = 0.0;
    bool slipped = false;
    for (long step = 0; nextPresent < frames; ++step) {
        const double t = t0 - period + static_cast<double>(step) * 0.0005;
        const auto frameSound = [&](std::uint64_t f) {
            const std::int64_t a = frameStart(f);
            const std::int64_t b = frameStart(f + 1);
            stereo.assign(2 * static_cast<std::size_t>(b - a), 0.0f);
            for (std::int64_t i = a; i < b; ++i)
                stereo[2 * static_cast<std::size_t>(i - a)] = static_cast<float>(i);
        };
        while (s.offeredAhead > 0 && nextOffer < frames && nextOffer <= nextPresent + static_cast<std::uint64_t>(s.offeredAhead)) {
            frameSound(nextOffer);
            stream.offer(nextOffer, stereo);
            ++nextOffer;
        }
        // Hand-over one period ahead of the due time (or once the frame before it was shown).
        while (nextFrame < frames && t >= t0 + slip + (static_cast<double>(nextFrame) - 1) * period
            && (!s.handOverAfterPresent || nextFrame <= nextPresent)) {
            frameSound(nextFrame);
            if (!stream.holdsAhead(nextFrame))
                stream.append(nextFrame, stereo);
            ++nextFrame;
        }
        const bool late = s.lateEvery > 0 && nextPresent % static_cast<std::uint64_t>(s.lateEvery) == 3 % static_cast<std::uint64_t>(s.lateEvery);
        if (late && s.slips && !slipped) {
            slip += s.lateSeconds;
            slipped = true;
        }
        const double due = t0 + static_cast<double>(nextPresent) * period + slip;
        if (nextPresent < nextFrame && t >= due + (late && !s.slips ? s.lateSeconds : 0.0)) {
            slipped = false;
            stream.present(nextPresent, t);
            if (deviceStart < 0)
                deviceStart = t;
            // What is heard at the moment the frame is due on screen (late or not).
            if (nextPresent > 0 && !played.empty()) {
                const double consumed = (due - deviceStart) * deviceRate;
                if (consumed >= 0 && consumed < static_cast<double>(played.size())) {
                    const double heard = played[static_cast<std::size_t>(consumed)];
                    errors.push_back((heard - static_cast<double>(frameStart(nextPresent))) / s.sampleRate);
                }
            }
            ++nextPresent;
        }
        // The device's refill, every tick.
        if (deviceStart >= 0 && step % static_cast<long>(tick / 0.0005 + 0.5) == 0) {
            const double consumed = std::max(0.0, (t - deviceStart) * deviceRate);
            // An empty device plays silence meanwhile.
            if (static_cast<double>(written) < consumed) {
                const auto gap = static_cast<std::size_t>(consumed) - written;
                played.insert(played.end(), gap, -1.0f);
                written += gap;
            }
            const double held = static_cast<double>(written) - consumed;
            const double room = s.bufferSeconds * s.sampleRate - std::max(0.0, held);
            if (room >= 1) {
                chunk.assign(2 * static_cast<std::size_t>(room), 0.0f);
                const std::size_t n = stream.render(chunk, t, std::max(0.0, held));
                const std::size_t at = played.size();
                played.resize(at + n);
                for (std::size_t i = 0; i < n; ++i)
                    played[at + i] = chunk[2 * i];
                written += n;
            }
        }
    }
    const auto lastStart = static_cast<float>(frameStart(frames - 1));
    bool heardAny = false;
    float previous = 0.0f;
    for (const float v : played) {
        if (!heardAny) {
            heardAny = v > 0.5f;
            previous = v;
            continue;
        }
        if (previous >= lastStart)
            break;
        if (v < 0.0f) {
            ++out.gapSamples;
            continue;
        }
        const double step = static_cast<double>(v) - static_cast<double>(previous);
        const double rounding = 2.0 * (static_cast<double>(std::nextafter(v, 1e30f)) - static_cast<double>(v));
        if (std::fabs(step - 1.0) > SyncedStream::kMaxCorrection + rounding + 1e-3)
            ++out.jumps;
        out.worstStep = std::max(out.worstStep, std::fabs(step - 1.0));
        previous = v;
    }
    if (errors.empty())
        return out;
    const std::size_t third = std::max<std::size_t>(1, errors.size() / 3);
    for (std::size_t i = 0; i < errors.size(); ++i) {
        out.worstError = std::max(out.worstError, std::fabs(errors[i]));
        if (i < third)
            out.meanErrorFirst += errors[i] / static_cast<double>(third);
        if (i >= errors.size() - third)
            out.meanErrorLast += errors[i] / static_cast<double>(third);
    }
    out.resyncs = stream.resyncs();
    return out;
}

TEST(SyncedStream, SoundStaysWithinTwentyMillisecondsOfItsFrameWithoutDrift)
{
    const std::vector<Scenario> scenarios = {
        {"24 fps, exact device", 24.0, 48000, 0.0, 0.040, 0, 0.0},
        {"25 fps, device 0.1 % fast", 25.0, 48000, 0.001, 0.040, 0, 0.0},
        {"29.97 fps, device 0.2 % slow", 30000.0 / 1001, 48000, -0.002, 0.040, 0, 0.0},
        {"23.976 fps at 96 kHz, device 0.05 % fast", 24000.0 / 1001, 96000, 0.0005, 0.030, 0, 0.0},
        {"25 fps, every 10th frame 35 ms late", 25.0, 48000, 0.0003, 0.040, 10, 0.035},
        {"24 fps, every 7th frame 30 ms late, deep buffer", 24.0, 48000, -0.001, 0.080, 7, 0.030},
        {"25 fps, the picture slips 8 ms every second", 25.0, 48000, 0.0, 0.030, 25, 0.008, true},
        {"29.97 fps, the picture slips 12 ms every 20 frames", 30000.0 / 1001, 48000, 0.0005, 0.030, 20, 0.012, true},
        // A loaded machine: every frame a little late, the pacing never catching up (2 % and 2.5 % slow).
        {"25 fps, the picture slips 0.8 ms every frame", 25.0, 48000, 0.0, 0.030, 1, 0.0008, true},
        {"24 fps, the picture slips 1 ms every frame, device 0.1 % fast", 24.0, 48000, 0.001, 0.030, 1, 0.00104, true},
        {"29.97 fps, the picture slips 0.5 ms every frame", 30000.0 / 1001, 48000, -0.0005, 0.030, 1, 0.0005, true},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        const Outcome o = run(s, 60.0);
        std::cout << s.name << ": worst " << o.worstError * 1000.0 << " ms\n";
        EXPECT_LT(o.worstError, 0.020);
        if (!s.slips) {
            EXPECT_LT(std::fabs(o.meanErrorLast - o.meanErrorFirst), 0.005) << "drifts";
        }
        EXPECT_EQ(o.resyncs, 0u) << "a late frame made the sound jump";
    }
}

// Late pictures as the viewer has them: a frame shown late (a slow draw) also delays the next frame's
// sound, since it is handed over after that present; and a picture that slips and stays late. The sound
// heard goes on sample after sample: never a gap, a jump or a repeat, and the error stays within bounds.
// Device clocks off the system's by up to 0.5 % are followed the same way. (A frame later than a period
// less the device's refill interval leaves the device without the next frame's sound in time.)
TEST(SyncedStream, ALatePictureNeverMakesTheSoundJumpOrStutterAndTheDeviceClockIsFollowed)
{
    const std::vector<Scenario> scenarios = {
        {"25 fps, every 10th frame 30 ms late", 25.0, 48000, 0.0, 0.040, 10, 0.030, false, true},
        {"25 fps, every 5th frame 20 ms late, device 0.2 % slow", 25.0, 48000, -0.002, 0.040, 5, 0.020, false, true},
        {"24 fps, every 7th frame 33 ms late, deep buffer", 24.0, 48000, 0.001, 0.080, 7, 0.033, false, true},
        {"29.97 fps, every 12th frame 25 ms late", 30000.0 / 1001, 48000, 0.0005, 0.040, 12, 0.025, false, true},
        {"23.976 fps at 96 kHz, every 9th frame 30 ms late", 24000.0 / 1001, 96000, -0.0005, 0.030, 9, 0.030, false, true},
        {"25 fps, the picture slips 15 ms every 2 s", 25.0, 48000, 0.0, 0.040, 50, 0.015, true, true},
        {"24 fps, the picture slips 1 ms every frame", 24.0, 48000, 0.0, 0.040, 1, 0.001, true, true},
        {"25 fps, device 0.5 % fast", 25.0, 48000, 0.005, 0.040, 0, 0.0, false, true},
        {"29.97 fps, device 0.5 % slow", 30000.0 / 1001, 48000, -0.005, 0.040, 0, 0.0, false, true},
        {"24 fps, device 0.3 % slow, every 8th frame 30 ms late", 24.0, 48000, -0.003, 0.040, 8, 0.030, false, true},
        // Later than the device's buffer leaves time for: the next frames' sound, offered as the render chain
        // makes them, keeps the device fed.
        {"29.97 fps, every 6th frame 45 ms late, sound offered 2 frames ahead", 30000.0 / 1001, 48000, 0.0, 0.040, 6,
            0.045, false, true, 2},
        {"25 fps, every 4th frame 60 ms late, sound offered 2 frames ahead", 25.0, 48000, 0.001, 0.040, 4, 0.060, false,
            true, 2},
        {"24 fps, the picture slips 15 ms every 2 s, sound offered 3 frames ahead", 24.0, 48000, 0.0, 0.040, 48,
            0.015, true, true, 3},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        const Outcome o = run(s, 60.0);
        std::cout << s.name << ": worst " << o.worstError * 1000.0 << " ms, step " << o.worstStep << ", gaps "
                  << o.gapSamples << ", drift " << (o.meanErrorLast - o.meanErrorFirst) * 1000.0 << " ms\n";
        EXPECT_LT(o.worstError, 0.020);
        EXPECT_EQ(o.resyncs, 0u) << "the sound jumped";
        EXPECT_EQ(o.gapSamples, 0u) << "the sound stuttered";
        EXPECT_GT(o.worstStep, 0.0) << "nothing was heard";
        EXPECT_EQ(o.jumps, 0u) << "the sound jumped or repeated itself";
        if (!s.slips) {
            EXPECT_LT(std::fabs(o.meanErrorLast - o.meanErrorFirst), 0.005) << "drifts";
        }
    }
}

TEST(SyncedStream, NothingIsWrittenBeforeTheFirstPresentAndAGapRestarts)
{
    SyncedStream stream(48000);
    std::vector<float> frame(2 * 1920, 0.5f);
    stream.append(10, frame);
    std::vector<float> out(2 * 256, 9.0f);
    EXPECT_EQ(stream.render(out, 1.0, 0.0), 0u);
    EXPECT_EQ(out[0], 9.0f);
    stream.present(11, 1.0); // never appended
    EXPECT_FALSE(stream.started());
    stream.present(10, 1.0);
    EXPECT_TRUE(stream.started());
    EXPECT_EQ(stream.render(out, 1.0, 0.0), 256u);
    EXPECT_EQ(out[0], 0.5f);
    stream.append(20, frame); // not the next frame: the stream starts again at it
    EXPECT_FALSE(stream.started());
}

TEST(SyncedStream, AJogPlaysItsSamplesOnceExactly)
{
    SyncedStream stream(48000);
    std::vector<float> frame;
    for (int i = 0; i < 2000; ++i) {
        frame.push_back(static_cast<float>(i) / 4096.0f);
        frame.push_back(-static_cast<float>(i) / 4096.0f);
    }
    stream.append(3, frame);
    stream.playOnce(frame);
    std::vector<float> got;
    std::vector<float> out(2 * 300);
    for (std::size_t n; (n = stream.render(out, 5.0, 123.0)) > 0;)
        got.insert(got.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(2 * n));
    EXPECT_EQ(got, frame);
    EXPECT_EQ(stream.render(out, 6.0, 0.0), 0u);
}

// A run's start: the device already holds silence (it keeps running between runs), the run's first frame
// is handed over and the picture waits until the time startAt was given. The frame's first sample must be
// heard at that moment, not cut by the silence ahead of it, and the present that follows a few
// milliseconds later must not make the sound jump.
TEST(SyncedStream, ARunStartedAheadOfItsFirstPresentIsHeardWholeAtThatMoment)
{
    struct Case {
        const char* name;
        double held;      // seconds of silence in the device at the hand-over
        double margin;    // startAt's lead beyond the silence
        double drawLate;  // the present's lateness after the start time
    };
    for (const Case c : {Case{"full 40 ms device", 0.040, 0.005, 0.003}, Case{"empty device", 0.0, 0.005, 0.0},
             Case{"20 ms held, slow draw", 0.020, 0.010, 0.008}}) {
        SCOPED_TRACE(c.name);
        const double rate = 48000;
        SyncedStream stream(rate);
        const double t0 = 50.0;
        const double tick = 0.005;
        // Device: its queue's end is heard at deviceEnd; it plays samples at the rate.
        double deviceEnd = t0 + c.held;
        double firstHeard = -1;
        std::vector<float> frame;
        for (int i = 0; i < 1920; ++i) {
            frame.push_back(0.5f + static_cast<float>(i) / 8192.0f);
            frame.push_back(0.0f);
        }
        stream.append(0, frame);
        const double start = t0 + c.held + c.margin;
        stream.startAt(0, start);
        // The frames that follow, handed over as the run goes on.
        std::vector<float> later(frame.size(), 0.25f);
        for (std::uint64_t f = 1; f < 8; ++f)
            stream.append(f, later);
        std::vector<float> out;
        for (double t = t0 + 0.001; t < t0 + 0.2; t += tick) {
            if (t >= start + c.drawLate && t < start + c.drawLate + tick)
                stream.present(0, start + c.drawLate);
            deviceEnd = std::max(deviceEnd, t);
            const double held = (deviceEnd - t) * rate;
            const auto room = static_cast<std::size_t>(std::max(0.0, 0.040 * rate - held));
            out.assign(2 * room, 0.0f);
            const std::size_t n = stream.render(out, t, held);
            for (std::size_t i = 0; i < n; ++i) {
                if (firstHeard < 0 && out[2 * i] >= 0.5f) {
                    firstHeard = deviceEnd + static_cast<double>(i) / rate;
                    EXPECT_NEAR(out[2 * i], 0.5f, 1e-6) << "the frame's first sample was cut";
                }
            }
            deviceEnd += static_cast<double>(n) / rate;
        }
        ASSERT_GT(firstHeard, 0) << "the frame was never heard";
        EXPECT_NEAR(firstHeard, start, 0.0005);
        EXPECT_EQ(stream.resyncs(), 0u);
    }
}

} // namespace

// Offered frames join the stream once the frame before them is in it, whichever way it came; offers that can
// no longer follow are dropped, and a reset drops them all.
TEST(SyncedStream, OfferedFramesFollowTheFrameBeforeThemAndStaleOnesAreDropped)
{
    struct Step {
        char what;  // 'o' offer, 'a' append, 'p' append unless held ahead (as the viewer's push), 's' shown, 'r' reset
        std::uint64_t frame;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::uint64_t> in;
        std::vector<std::uint64_t> out;
    };
    const std::vector<Case> cases = {
        {"offered before the run's first frame", {{'o', 1}, {'o', 2}, {'a', 0}}, {0, 1, 2}, {3}},
        {"offered past a frame not yet there", {{'a', 0}, {'o', 2}, {'o', 3}}, {0}, {2, 3}},
        {"the missing frame pushed", {{'a', 0}, {'o', 2}, {'o', 3}, {'a', 1}}, {0, 1, 2, 3}, {}},
        {"a push of a frame already offered", {{'a', 0}, {'o', 1}, {'o', 2}, {'p', 1}, {'p', 2}, {'p', 3}}, {0, 1, 2, 3}, {}},
        {"offers that start over elsewhere (a seek)", {{'a', 0}, {'o', 5}, {'o', 6}, {'o', 40}, {'o', 41}, {'a', 40}},
            {40, 41}, {5, 6}},
        {"a gap's restart keeps the offers that follow it", {{'a', 3}, {'o', 21}, {'a', 20}}, {20, 21}, {3}},
        {"a reset drops the offers", {{'o', 1}, {'r', 0}, {'a', 0}}, {0}, {1}},
        // A short clip looping: its first frame comes round again, offered then pushed, and starts the stream
        // over rather than being taken for the frame heard a pass ago (the offers that cannot follow are
        // dropped; the pushes hand those frames over).
        {"a short loop's first frame again", {{'p', 0}, {'s', 0}, {'p', 1}, {'s', 1}, {'p', 2}, {'s', 2}, {'o', 0},
            {'o', 1}, {'p', 0}, {'p', 1}}, {0, 1}, {2}},
    };
    std::vector<float> frame(2 * 1920, 0.25f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncedStream stream(48000);
        for (const Step& s : c.steps) {
            if (s.what == 'o')
                stream.offer(s.frame, frame);
            else if (s.what == 'a' || (s.what == 'p' && !stream.holdsAhead(s.frame)))
                stream.append(s.frame, frame);
            else if (s.what == 'p')
                continue;
            else if (s.what == 's')
                stream.present(s.frame, 1.0);
            else
                stream.reset();
        }
        for (const std::uint64_t f : c.in)
            EXPECT_TRUE(stream.contains(f)) << "frame " << f;
        for (const std::uint64_t f : c.out)
            EXPECT_FALSE(stream.contains(f)) << "frame " << f;
    }
}

namespace {

// Leading: the picture follows the sound. A device playing at its own rate (off the system clock by the
// case's drift), reporting what it holds in steps of the case's size, refilled every 5 ms; the run started
// ahead of its first frame; presents that come late, as a loaded machine has them. The sound plays on
// sample after sample (ratio 1, no resync); heardAt tells each frame's first sample's moment as the device
// plays it, and a frame asked about before its turn is told the same moment as later on, also before its sound
// is in the stream (heardAtFollowing).
struct LeadCase {
    const char* name;
    double fps;
    double drift;
    double stepFrames; // the device's report of what it holds, rounded down to these
    double lateSeconds; // every 4th present that late
    double underrunAt;  // the device runs dry for 50 ms at this second of the run (0: never)
};

class Leading : public ::testing::TestWithParam<LeadCase> { };

TEST_P(Leading, TheSoundPlaysOnAsItIsAndTellsWhenEachFrameIsHeard)
{
    const LeadCase& c = GetParam();
    const double rate = 48000;
    SyncedStream stream(rate);
    stream.setLeading(true);
    const double deviceRate = rate * (1.0 + c.drift);
    const auto frameStart = [&](std::uint64_t f) { return std::floor(static_cast<double>(f) * rate / c.fps + 1e-9); };
    const double t0 = 30.0;
    const auto frames = static_cast<std::uint64_t>(20.0 * c.fps);
    std::vector<float> stereo;
    const auto append = [&](std::uint64_t f) {
        const auto a = static_cast<std::int64_t>(frameStart(f));
        const auto b = static_cast<std::int64_t>(frameStart(f + 1));
        stereo.assign(2 * static_cast<std::size_t>(b - a), 0.0f);
        for (std::int64_t i = a; i < b; ++i)
            stereo[2 * static_cast<std::size_t>(i - a)] = static_cast<float>(i + 1); // 0 stays for silence
        stream.append(f, stereo);
    };
    append(0);
    const double start = t0 + 0.030;
    stream.startAt(0, start);
    std::uint64_t appended = 1;
    // The device: every sample written is heard at deviceAt(index).
    std::vector<float> played;
    double deviceFree = t0; // when what the device holds has been heard
    std::vector<double> heardTimes; // per written sample
    std::vector<float> out;
    std::vector<double> toldEarly(frames, -1.0); // heardAt asked a frame ahead of its turn
    std::vector<double> toldAt(frames, -1.0);    // asked at its due time, as the pacing does
    std::vector<double> toldBefore(frames, -1.0); // asked two frames before its sound is appended
    bool ranDry = false;
    std::uint64_t nextPicture = 0;
    double stalled = 0.0;
    for (long step = 0; nextPicture < frames; ++step) {
        const double t = t0 + stalled + static_cast<double>(step) * 0.0005;
        // The render chain hands over up to two frames ahead of the picture.
        while (appended < frames && appended <= nextPicture + 2) {
            double at = 0;
            const std::uint64_t ahead = appended + 2;
            if (ahead < frames && toldBefore[ahead] < 0 && stream.heardAtFollowing(ahead, c.fps, at))
                toldBefore[ahead] = at;
            append(appended++);
        }
        if (appended > nextPicture + 1 && toldEarly[nextPicture + 1] < 0 && nextPicture + 1 < frames) {
            double at = 0;
            if (stream.heardAt(nextPicture + 1, at))
                toldEarly[nextPicture + 1] = at;
        }
        double due = 0;
        ASSERT_TRUE(stream.heardAt(nextPicture, due)) << "frame " << nextPicture;
        if (t >= due) {
            toldAt[nextPicture] = due;
            const bool late = nextPicture % 4 == 3;
            stream.present(nextPicture, t + (late ? c.lateSeconds : 0.0));
            ++nextPicture;
        }
        if (step % 10 == 0) {
            if (c.underrunAt > 0 && !ranDry && t > t0 + c.underrunAt) {
                // The device thread stalls: nothing is written for 50 ms, the device plays out and waits.
                ranDry = true;
                stalled += 0.050;
                continue;
            }
            deviceFree = std::max(deviceFree, t);
            const double held = (deviceFree - t) * deviceRate;
            const double reported = std::floor(held / c.stepFrames) * c.stepFrames;
            const auto room = static_cast<std::size_t>(std::max(0.0, 0.040 * deviceRate - held));
            out.assign(2 * room, 0.0f);
            const std::size_t n = stream.render(out, t, reported);
            for (std::size_t i = 0; i < n; ++i) {
                played.push_back(out[2 * i]);
                heardTimes.push_back(deviceFree + static_cast<double>(i) / deviceRate);
            }
            deviceFree += static_cast<double>(n) / deviceRate;
        }
    }
    // Sample after sample: each written sample one after the one before, once the sound began.
    std::size_t first = 0;
    while (first < played.size() && played[first] < 0.5f)
        ++first;
    ASSERT_LT(first, played.size()) << "nothing was heard";
    for (std::size_t i = first + 1; i < played.size(); ++i)
        ASSERT_NEAR(played[i] - played[i - 1], 1.0f, 1e-3f) << "the sound jumped at sample " << i;
    EXPECT_EQ(stream.resyncs(), 0u);
    EXPECT_EQ(stream.ratio(), 1.0);
    EXPECT_NEAR(heardTimes[first], start, 0.0015) << "the run's first sample";
    // Each frame's first sample, as played, against what heardAt told at its due time and a frame earlier.
    double worst = 0;
    double worstEarly = 0;
    double worstBefore = 0;
    std::uint64_t toldBeforeCount = 0;
    for (std::uint64_t f = 1; f < frames; ++f) {
        const double value = frameStart(f) + 1;
        const auto at = static_cast<std::size_t>(value - played[first]) + first;
        if (at >= played.size())
            break;
        ASSERT_NEAR(played[at], value, 1e-3f);
        worst = std::max(worst, std::fabs(toldAt[f] - heardTimes[at]));
        if (toldEarly[f] > 0)
            worstEarly = std::max(worstEarly, std::fabs(toldEarly[f] - heardTimes[at]));
        if (toldBefore[f] > 0) {
            worstBefore = std::max(worstBefore, std::fabs(toldBefore[f] - heardTimes[at]));
            ++toldBeforeCount;
        }
    }
    std::cout << c.name << ": worst " << worst * 1000.0 << " ms, a frame ahead " << worstEarly * 1000.0 << " ms\n";
    // Within a step of the device's reports and the refill's 5 ms; a frame after the stall from its next report.
    const double bound = c.stepFrames / rate + (c.underrunAt > 0 ? 0.060 : 0.003);
    EXPECT_LT(worst, bound);
    EXPECT_LT(worstEarly, bound + 0.002);
    EXPECT_GT(toldBeforeCount, frames / 2);
    EXPECT_LT(worstBefore, bound + 0.002) << "a frame two before its sound was in";
}

// Leading, a run's start whose device is topped up only after the moment the start was given (its thread
// came late to a loaded core): the picture has not shown the run's first frame yet and waits for its sound,
// so none of that sound is dropped, and heardAt tells the moment its first sample is really heard.
TEST(SyncedStream, LeadingARunsStartWhoseDeviceComesLateDropsNothingAndTellsWhenItIsHeard)
{
    struct Case {
        const char* name;
        double held;        // seconds the device holds at its first top-up after the start
        double renderAfter; // that top-up's time after the start's moment (negative: before it)
    };
    for (const Case c : {Case{"in time, 40 ms held", 0.040, -0.045}, Case{"20 ms late, empty device", 0.0, 0.020},
             Case{"60 ms late, 30 ms held", 0.030, 0.060}, Case{"5 ms late, 10 ms held", 0.010, 0.005}}) {
        SCOPED_TRACE(c.name);
        const double rate = 48000;
        SyncedStream stream(rate);
        stream.setLeading(true);
        std::vector<float> frame;
        for (int i = 0; i < 1920; ++i) {
            frame.push_back(0.5f + static_cast<float>(i) / 8192.0f);
            frame.push_back(0.0f);
        }
        stream.append(0, frame);
        const double start = 80.0;
        stream.startAt(0, start);
        double deviceFree = start + c.renderAfter + c.held;
        double firstHeard = -1;
        float firstValue = 0.0f;
        double told = -1;
        std::vector<float> out;
        for (double t = start + c.renderAfter; t < start + c.renderAfter + 0.1; t += 0.005) {
            deviceFree = std::max(deviceFree, t);
            const double held = (deviceFree - t) * rate;
            out.assign(2 * static_cast<std::size_t>(std::max(0.0, 0.040 * rate - held)), 0.0f);
            const std::size_t n = stream.render(out, t, held);
            for (std::size_t i = 0; i < n && firstHeard < 0; ++i)
                if (out[2 * i] >= 0.5f) {
                    firstHeard = deviceFree + static_cast<double>(i) / rate;
                    firstValue = out[2 * i];
                }
            deviceFree += static_cast<double>(n) / rate;
            if (told < 0) {
                ASSERT_TRUE(stream.heardKnown());
                ASSERT_TRUE(stream.heardAt(0, told));
            }
        }
        ASSERT_GT(firstHeard, 0) << "the frame was never heard";
        EXPECT_NEAR(firstValue, 0.5f, 1e-6) << "the frame's first samples were dropped";
        EXPECT_NEAR(told, firstHeard, 0.0005) << "heardAt after the first top-up";
        // Never before the moment given: the picture may be shown from then on.
        EXPECT_GE(firstHeard, start - 0.0005);
        EXPECT_EQ(stream.resyncs(), 0u);
    }
}

// Leading: the device is fed ahead of the picture. Where it was given sound of a frame after the last one
// shown, the stream tells the moment that frame's first sample is heard (where a run stopped on the last frame
// shown must end); where it holds nothing beyond that frame (the clip's last frame shown), it tells nothing.
TEST(SyncedStream, LeadingTellsWhereTheSoundGoesBeyondTheLastFrameShown)
{
    struct Case {
        const char* name;
        std::uint64_t frames;  // appended
        std::uint64_t shown;   // the last frame presented
        bool beyond;
    };
    for (const Case c : {Case{"fed a frame ahead", 6, 3, true}, Case{"the last frame shown", 4, 3, false}}) {
        SCOPED_TRACE(c.name);
        const double rate = 48000;
        const std::size_t perFrame = 1920; // 40 ms
        SyncedStream stream(rate);
        stream.setLeading(true);
        std::vector<float> frame(2 * perFrame, 0.25f);
        for (std::uint64_t f = 0; f < c.frames; ++f)
            stream.append(f, frame);
        const double start = 10.0;
        stream.startAt(0, start);
        // Top-ups every 5 ms of a device that plays what it holds, 40 ms at most; the presents as heardAt says.
        double deviceFree = start - 0.010;
        std::vector<float> out;
        std::uint64_t next = 0;
        double stopAt = 1e9; // the stop comes 20 ms after the last frame shown
        for (double t = start - 0.010; t < stopAt; t += 0.001) {
            if (std::fmod(t - start + 0.010 + 1e-9, 0.005) < 0.001) {
                deviceFree = std::max(deviceFree, t);
                const double held = (deviceFree - t) * rate;
                out.assign(2 * static_cast<std::size_t>(std::max(0.0, 0.040 * rate - held)), 0.0f);
                deviceFree += static_cast<double>(stream.render(out, t, held)) / rate;
            }
            double due = 0;
            if (next <= c.shown && stream.heardAt(next, due) && stream.heardKnown() && t >= due) {
                stream.present(next++, t);
                if (next > c.shown)
                    stopAt = t + 0.020;
            }
        }
        double at = 0;
        const bool beyond = stream.heardBeyondShown(at);
        double nextHeard = 0;
        if (c.beyond) {
            ASSERT_TRUE(beyond);
            ASSERT_TRUE(stream.heardAt(c.shown + 1, nextHeard));
            EXPECT_DOUBLE_EQ(at, nextHeard);
            EXPECT_NEAR(at, start + static_cast<double>((c.shown + 1) * perFrame) / rate, 0.001);
        } else {
            EXPECT_FALSE(beyond);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, Leading,
    ::testing::Values(LeadCase{"25 fps, exact device", 25.0, 0.0, 1.0, 0.030, 0.0},
        LeadCase{"24 fps, device 0.5 % fast, 2 ms steps", 24.0, 0.005, 96.0, 0.045, 0.0},
        LeadCase{"29.97 fps, device 0.5 % slow, 5 ms steps", 30000.0 / 1001, -0.005, 240.0, 0.020, 0.0},
        LeadCase{"25 fps, the device runs dry once", 25.0, 0.0, 1.0, 0.0, 5.0}),
    [](const ::testing::TestParamInfo<LeadCase>& info) {
        std::string n;
        for (const char ch : std::string(info.param.name))
            if (std::isalnum(static_cast<unsigned char>(ch)))
                n += ch;
        return n;
    });

} // namespace
