#include "BuildPaths.h"
#include "Presentation/Scopes/ScopesPacing.h"
#include "Presentation/Scopes/ScopesWorker.h"
#include "TestHome.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = ScopesPacing::Clock;
using std::chrono::duration;
using std::chrono::duration_cast;
using std::chrono::microseconds;

struct PacedUpdate {
    double start; // seconds
    std::uint64_t frame;
    bool statistics = false; // the update made the statistics
};

// Playback at `fps` for `seconds`, frames shown every 1/fps (jittered by +-jitter s, alternating), a worker that
// measures the newest frame waiting, for `measure` seconds an update, as ScopesWorker does with the pacing. A
// waiting worker gets a core 0, wake/2 or wake seconds after it may start (in turns), as a low-priority thread
// beside a busy decoder does.
std::vector<PacedUpdate> simulatePlayback(double fps, double seconds, double measure, double jitter = 0.0,
    double wake = 0.0)
{
    ScopesPacing pacing;
    pacing.setPaced(true);
    const Clock::time_point origin{};
    const auto at = [&](double s) { return origin + duration_cast<Clock::duration>(duration<double>(s)); };
    const auto secondsOf = [&](Clock::time_point t) { return duration<double>(t - origin).count(); };
    const auto frames = static_cast<std::uint64_t>(std::floor(seconds * fps));
    std::vector<double> shown;
    for (std::uint64_t k = 0; k < frames; ++k)
        shown.push_back(static_cast<double>(k) / fps + ((k % 2) != 0 ? jitter : -jitter) + jitter);
    std::vector<PacedUpdate> updates;
    double free = 0.0; // the worker is busy until then
    std::size_t next = 0; // the first frame not yet offered
    std::optional<std::uint64_t> pending;
    while (next < shown.size() || pending) {
        // The worker looks at the newest frame once it is free and a frame waits.
        const double late = wake * static_cast<double>(updates.size() % 3) / 2.0;
        if (!pending) {
            pending = next;
            if (shown[next] > free)
                free = shown[next] + late;
            ++next;
        }
        while (next < shown.size() && shown[next] <= free)
            pending = next++;
        const double due = secondsOf(pacing.due(at(free)));
        if (due > free) {
            // Waits; frames shown meanwhile take the waiting one's place.
            free = due + late;
            continue;
        }
        const bool statistics = pacing.started(at(free));
        updates.push_back(PacedUpdate{free, *pending, statistics});
        pending.reset();
        free += measure;
    }
    return updates;
}

} // namespace

TEST(ScopesPacing, PlayingUpdatesAboutTwelveTimesASecondAndNeverBelowTenAtOrBelowTheClipsRate)
{
    struct Case {
        double fps;
        double measure; // seconds an update takes
        double jitter;
        double minPerSecond;
        double maxPerSecond;
        double wake = 0.0; // the worker's longest wait for a core
    };
    // At 12 frames a second or more, 10-12.5 updates a second (at 24 and 25 every second frame), also where a
    // clip plays below its rate (15-20 shown a second); below that, every frame; an update slower than the
    // interval is never held back.
    const Case cases[] = {
        {24.0, 0.015, 0.0, 11.9, 12.1},
        {24.0, 0.015, 0.004, 11.4, 12.1},
        {23.976, 0.015, 0.0, 11.8, 12.1},
        {25.0, 0.015, 0.0, 11.9, 12.6},
        {30.0, 0.015, 0.0, 11.9, 12.1},
        {20.0, 0.015, 0.0, 11.9, 12.1},
        {20.0, 0.015, 0.004, 11.4, 12.1},
        {18.0, 0.030, 0.0, 11.5, 12.1},
        {15.0, 0.015, 0.0, 9.9, 12.1},
        {13.0, 0.015, 0.004, 9.9, 12.1},
        {24.0, 0.015, 0.0, 11.4, 12.1, 0.040},
        {20.0, 0.021, 0.004, 11.0, 12.1, 0.040},
        {25.0, 0.015, 0.0, 11.4, 12.6, 0.060},
        {50.0, 0.015, 0.0, 11.9, 12.6},
        {60.0, 0.030, 0.0, 11.9, 12.1},
        {120.0, 0.002, 0.0, 11.9, 12.1},
        {12.0, 0.015, 0.0, 11.9, 12.1},
        {10.0, 0.015, 0.0, 9.9, 10.1},
        {24.0, 0.120, 0.0, 7.9, 8.4},
        {24.0, 0.083, 0.0, 10.0, 12.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, " << c.measure * 1000 << " ms an update, jitter " << c.jitter
                                        << ", waits for a core up to " << c.wake);
        const double seconds = 10.0;
        const std::vector<PacedUpdate> updates = simulatePlayback(c.fps, seconds, c.measure, c.jitter, c.wake);
        ASSERT_GE(updates.size(), 2u);
        const double span = updates.back().start - updates.front().start;
        const double perSecond = static_cast<double>(updates.size() - 1) / span;
        EXPECT_GE(perSecond, c.minPerSecond);
        EXPECT_LE(perSecond, c.maxPerSecond);
        // While the updates keep up, no gap over a tenth of a second at 20 frames a second or more (nor over an
        // interval and a frame below it), none under half the interval, and never an older frame after a newer
        // one.
        const double longest = (c.fps >= 20.0 ? 0.1 : 1.0 / 12.0 + 1.0 / c.fps) + c.wake;
        for (std::size_t i = 1; i < updates.size(); ++i) {
            const double gap = updates[i].start - updates[i - 1].start;
            EXPECT_GE(gap, std::min(c.measure, 0.5 / 12.0) - 1e-6) << "update " << i;
            if (c.measure < 1.0 / 12.0 && c.fps >= 12.0) {
                EXPECT_LE(gap, longest + 1e-6) << "update " << i;
            }
            EXPECT_GT(updates[i].frame, updates[i - 1].frame);
        }
        // The last frame shown is measured.
        EXPECT_EQ(updates.back().frame, static_cast<std::uint64_t>(std::floor(seconds * c.fps)) - 1);
    }
}

// The statistics while playing: about 4 a second at every rate the updates come at, spaced evenly enough to be
// read (0.2-0.3 s apart where the updates keep to their schedule), each on an update of its own.
TEST(ScopesPacing, PlayingMakesTheStatisticsAboutFourTimesASecondOnUpdatesOfTheirOwn)
{
    struct Case {
        double fps;
        double measure;
        double jitter;
        double minPerSecond;
        double maxPerSecond;
        double longest; // the longest gap between statistics, s
        double wake = 0.0;
    };
    const Case cases[] = {
        {24.0, 0.015, 0.0, 3.9, 4.1, 0.26},
        {24.0, 0.015, 0.004, 3.9, 4.1, 0.30},
        {23.976, 0.015, 0.0, 3.9, 4.1, 0.30},
        {25.0, 0.015, 0.0, 3.9, 4.1, 0.30},
        {30.0, 0.015, 0.0, 3.9, 4.1, 0.26},
        {20.0, 0.015, 0.004, 3.8, 4.1, 0.30},
        {15.0, 0.015, 0.0, 3.9, 4.1, 0.30},
        {13.0, 0.015, 0.004, 3.9, 4.1, 0.30},
        {24.0, 0.015, 0.0, 3.9, 4.1, 0.30, 0.040},
        {25.0, 0.015, 0.0, 3.9, 4.1, 0.30, 0.060},
        {60.0, 0.030, 0.0, 3.9, 4.1, 0.26},
        {24.0, 0.120, 0.0, 3.9, 4.2, 0.37},
        {24.0, 0.083, 0.0, 3.9, 4.1, 0.34},
        {10.0, 0.015, 0.0, 3.9, 4.1, 0.31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, " << c.measure * 1000 << " ms an update, jitter " << c.jitter
                                        << ", waits for a core up to " << c.wake);
        const double seconds = 10.0;
        const std::vector<PacedUpdate> updates = simulatePlayback(c.fps, seconds, c.measure, c.jitter, c.wake);
        std::vector<double> made;
        for (const PacedUpdate& u : updates) {
            if (u.statistics)
                made.push_back(u.start);
        }
        ASSERT_GE(made.size(), 2u);
        // The first update of the run makes them.
        EXPECT_TRUE(updates.front().statistics);
        const double perSecond = static_cast<double>(made.size() - 1) / (made.back() - made.front());
        EXPECT_GE(perSecond, c.minPerSecond);
        EXPECT_LE(perSecond, c.maxPerSecond);
        // Fewer than every update where the updates come more often.
        if (updates.size() > made.size() * 3 / 2) {
            EXPECT_LE(static_cast<double>(made.size()) / static_cast<double>(updates.size()), 0.55);
        }
        for (std::size_t i = 1; i < made.size(); ++i) {
            EXPECT_LE(made[i] - made[i - 1], c.longest + 1e-6) << "statistics " << i;
            EXPECT_GE(made[i] - made[i - 1], 0.125 - 1e-6) << "statistics " << i;
        }
    }
    // Standing still every update makes them, also right after one that did; a clip change or a setting while
    // playing makes them at once, and so does the first update after playback starts.
    ScopesPacing pacing;
    Clock::time_point t = Clock::time_point{} + std::chrono::seconds(5);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(pacing.started(t)) << "a step";
        t += microseconds(10'000);
    }
    pacing.setPaced(true);
    EXPECT_TRUE(pacing.started(t)) << "the first update playing";
    t += ScopesPacing::kInterval;
    EXPECT_FALSE(pacing.started(t));
    t += microseconds(10'000);
    pacing.measureNextAtOnce();
    EXPECT_TRUE(pacing.started(t)) << "a clip change or a setting";
    t += ScopesPacing::kInterval;
    EXPECT_FALSE(pacing.started(t));
    pacing.setPaced(false);
    t += microseconds(10'000);
    EXPECT_TRUE(pacing.started(t)) << "stopped";
}

TEST(ScopesPacing, StandingStillAClipChangeOrASettingMeasuresAtOnce)
{
    ScopesPacing pacing;
    const Clock::time_point t0 = Clock::time_point{} + std::chrono::seconds(5);
    const Clock::time_point soon = t0 + microseconds(10'000);
    pacing.started(t0);
    // Standing still: every step at once.
    EXPECT_EQ(pacing.due(soon), soon);
    pacing.setPaced(true);
    EXPECT_EQ(pacing.due(soon), t0 + ScopesPacing::kInterval);
    EXPECT_EQ(pacing.due(t0 + std::chrono::seconds(1)), t0 + std::chrono::seconds(1));
    pacing.measureNextAtOnce();
    EXPECT_EQ(pacing.due(soon), soon);
    pacing.started(soon);
    EXPECT_EQ(pacing.due(soon + microseconds(1)), soon + ScopesPacing::kInterval);
    // The first update of all, playing or not.
    ScopesPacing fresh;
    fresh.setPaced(true);
    EXPECT_EQ(fresh.due(soon), soon);
}

namespace {

std::shared_ptr<ScopeFrame> pacedGreyFrame(std::uint64_t number)
{
    constexpr std::uint32_t kWidth = 64;
    constexpr std::uint32_t kHeight = 36;
    auto samples = std::make_shared<std::vector<std::uint16_t>>(std::size_t(kWidth) * kHeight * 4, 30000);
    auto frame = std::make_shared<ScopeFrame>();
    frame->image = DalvAnalysis::ImageView{reinterpret_cast<const std::uint8_t*>(samples->data()), samples->size() * 2,
        kWidth, kHeight, std::uint64_t(kWidth) * 8, DalvAnalysis::PixelLayout::RgbaU16};
    frame->memory = samples;
    frame->frameNumber = number;
    frame->colourSpace = QStringLiteral("Rec.709");
    frame->lumaName = QStringLiteral("Rec.709");
    return frame;
}

// The frame numbers of the results a worker hands over, waited for.
class PacedResults {
public:
    void add(const ScopesResult& result)
    {
        {
            std::lock_guard lock(mMutex);
            mFrames.push_back(result.frameNumber);
        }
        mChanged.notify_all();
    }
    // Waits (at most a minute) until a result of `frame` came; the frames measured so far.
    std::vector<std::uint64_t> waitFor(std::uint64_t frame)
    {
        std::unique_lock lock(mMutex);
        mChanged.wait_for(lock, std::chrono::seconds(60),
            [&] { return std::find(mFrames.begin(), mFrames.end(), frame) != mFrames.end(); });
        return mFrames;
    }
    // The same until a result of `frame` or a later one came.
    std::vector<std::uint64_t> waitForAtLeast(std::uint64_t frame)
    {
        std::unique_lock lock(mMutex);
        mChanged.wait_for(lock, std::chrono::seconds(60),
            [&] { return std::any_of(mFrames.begin(), mFrames.end(), [frame](std::uint64_t f) { return f >= frame; }); });
        return mFrames;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::uint64_t> mFrames;
};

class ScopesWorkerPacingTest : public testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    // Every pane a waveform; returns the settings given.
    static ScopesSettings measureWaveforms(ScopesWorker& worker)
    {
        ScopesSettings settings;
        settings.panes.fill(ScopeKind::Waveform);
        worker.setSettings(settings);
        return settings;
    }
};

} // namespace

// With an interval no test outlasts, a worker that paced nothing would measure the frames offered in between.
TEST_F(ScopesWorkerPacingTest, WhilePlayingOnlyTheNewestFrameWaitsAndStoppingOrAClipChangeMeasuresItAtOnce)
{
    PacedResults results;
    ScopesWorker worker([&](ScopesResult r) { results.add(r); }, std::chrono::hours(1));
    ScopesSettings settings = measureWaveforms(worker);
    // Standing still: every frame, each waited for.
    for (std::uint64_t k = 1; k <= 3; ++k) {
        worker.offer(pacedGreyFrame(k));
        ASSERT_EQ(results.waitFor(k).back(), k);
    }
    // Playing: frame 10 would wait for the interval after frame 3's update; a clip change lets it through.
    worker.setPlaying(true);
    worker.offer(pacedGreyFrame(10));
    worker.measureNextAtOnce();
    ASSERT_EQ(results.waitFor(10).back(), 10u);
    for (std::uint64_t k = 11; k <= 30; ++k)
        worker.offer(pacedGreyFrame(k));
    // Playback stops: the newest frame is measured at once, none of those between.
    worker.setPlaying(false);
    std::vector<std::uint64_t> measured = results.waitFor(30);
    EXPECT_EQ(measured, (std::vector<std::uint64_t>{1, 2, 3, 10, 30}));
    worker.setPlaying(true);
    for (std::uint64_t k = 31; k <= 40; ++k)
        worker.offer(pacedGreyFrame(k));
    // A clip change lets the newest through.
    worker.measureNextAtOnce();
    measured = results.waitFor(40);
    EXPECT_EQ(measured, (std::vector<std::uint64_t>{1, 2, 3, 10, 30, 40}));
    // A change of settings measures the waiting frame at once too.
    for (std::uint64_t k = 41; k <= 45; ++k)
        worker.offer(pacedGreyFrame(k));
    settings.panes.fill(ScopeKind::Parade);
    worker.setSettings(settings);
    measured = results.waitFor(45);
    EXPECT_EQ(measured, (std::vector<std::uint64_t>{1, 2, 3, 10, 30, 40, 45}));
}

// A source whose frames come only when asked for, as the Log source's: each asked frame comes out of the chain
// only after two more asks, as a frame asked for takes several frames' time to come through it. A worker that
// asked only as each update starts would wait forever for the second frame.
TEST_F(ScopesWorkerPacingTest, WhilePlayingAnAskedSourceIsAskedOnScheduleAndNotOncePerTrip)
{
    PacedResults results;
    ScopesWorker worker([&](ScopesResult r) { results.add(r); }, std::chrono::milliseconds(20));
    measureWaveforms(worker);
    std::atomic<std::uint64_t> asks{0};
    worker.setAsk([&] {
        const std::uint64_t k = ++asks;
        if (k >= 3)
            worker.offer(pacedGreyFrame(100 + k - 2));
    });
    worker.setPlaying(true);
    worker.offer(pacedGreyFrame(1));
    // Frames offered while the worker measures wait, only the newest: any of the asked ones from 106 on will do.
    const std::vector<std::uint64_t> measured = results.waitForAtLeast(106);
    ASSERT_FALSE(measured.empty());
    EXPECT_EQ(measured.front(), 1u);
    EXPECT_GE(measured.back(), 106u) << "asks made: " << asks.load();
    EXPECT_TRUE(std::is_sorted(measured.begin(), measured.end()));
    worker.setAsk({});
}

// An update that takes longer than the interval (a loaded machine at 4K) does not hold the asks back: they keep
// coming once an interval while it runs, so the frame for the next update is on its way. A worker that asked only
// between updates made one ask per update, the next frame a whole trip behind.
TEST_F(ScopesWorkerPacingTest, AnAskedSourceIsAskedOnScheduleWhileAnUpdateRuns)
{
    constexpr auto kInterval = std::chrono::milliseconds(20);
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t asks = 0;
    std::optional<std::uint64_t> asksAtUpdate;
    std::optional<bool> released; // the first update let go by the asks, not by the bound
    // The first update holds the worker until three more asks came, at most a minute.
    ScopesWorker worker(
        [&](const ScopesResult&) {
            std::unique_lock lock(mutex);
            if (asksAtUpdate)
                return;
            asksAtUpdate = asks;
            released = changed.wait_for(lock, std::chrono::seconds(60), [&] { return asks >= *asksAtUpdate + 3; });
            changed.notify_all();
        },
        kInterval);
    measureWaveforms(worker);
    worker.setAsk([&] {
        {
            std::lock_guard lock(mutex);
            ++asks;
        }
        changed.notify_all();
    });
    worker.setPlaying(true);
    worker.offer(pacedGreyFrame(1));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return released.has_value(); }));
        EXPECT_TRUE(*released) << "asks made: " << asks << ", " << *asksAtUpdate << " before the update";
    }
    worker.setAsk({});
}

// The dock closed or its source changed while playing: the ask is taken away while the worker waits for its
// time to ask again. The worker asks no more and goes on measuring the frames offered (a worker that still
// called the ask it had checked before its wait stopped the program).
TEST_F(ScopesWorkerPacingTest, AnAskTakenAwayWhileTheWorkerWaitsToAskIsNotCalled)
{
    constexpr auto kInterval = std::chrono::milliseconds(20);
    PacedResults results;
    ScopesWorker worker([&](ScopesResult r) { results.add(r); }, kInterval);
    measureWaveforms(worker);
    worker.setPlaying(true);
    std::mutex mutex;
    std::condition_variable asked;
    std::uint64_t asks = 0;
    std::optional<ScopesPacing::Clock::time_point> lastAsk;
    for (std::uint64_t round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        const std::uint64_t before = [&] {
            std::lock_guard lock(mutex);
            return asks;
        }();
        worker.setAsk([&] {
            {
                std::lock_guard lock(mutex);
                ++asks;
                lastAsk = ScopesPacing::Clock::now();
            }
            asked.notify_all();
        });
        worker.offer(pacedGreyFrame(round * 10));
        ASSERT_EQ(results.waitFor(round * 10).back(), round * 10);
        // The update asked, and the worker asked once more on its schedule: it waits for its next time now.
        ScopesPacing::Clock::time_point taken;
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(asked.wait_for(lock, std::chrono::seconds(60), [&] { return asks >= before + 2; }));
        }
        worker.setAsk({});
        {
            std::lock_guard lock(mutex);
            taken = *lastAsk;
        }
        // Past the time the worker would have asked again: still measuring, and not asking.
        while (ScopesPacing::Clock::now() < taken + 3 * kInterval)
            std::this_thread::sleep_until(taken + 3 * kInterval);
        const std::uint64_t after = [&] {
            std::lock_guard lock(mutex);
            return asks;
        }();
        worker.offer(pacedGreyFrame(round * 10 + 1));
        ASSERT_EQ(results.waitFor(round * 10 + 1).back(), round * 10 + 1);
        std::lock_guard lock(mutex);
        EXPECT_EQ(asks, after);
    }
}

namespace {

// A picture whose every-second-pixel subsample has another histogram: a horizontal ramp over the top half, a
// one-pixel checkerboard of two colours over the bottom half (every sampled pixel of it the first colour).
constexpr std::uint32_t kCheckerWidth = 1280;
constexpr std::uint32_t kCheckerHeight = 720;

std::array<std::uint16_t, 3> checkerPixel(std::uint32_t x, std::uint32_t y)
{
    if (y < kCheckerHeight / 2)
        return {static_cast<std::uint16_t>(x * 51), static_cast<std::uint16_t>((kCheckerWidth - 1 - x) * 51), 20000};
    if ((x + y) % 2 == 0)
        return {8000, 40000, 60000};
    return {50000, 12000, 3000};
}

// Every result a worker hands over, waited for.
class AllResults {
public:
    void add(ScopesResult result)
    {
        {
            std::lock_guard lock(mMutex);
            mResults.push_back(std::move(result));
        }
        mChanged.notify_all();
    }
    // Waits (at most a minute) for the count-th result; false when it did not come.
    bool waitFor(std::size_t count, ScopesResult& result)
    {
        std::unique_lock lock(mMutex);
        if (!mChanged.wait_for(lock, std::chrono::seconds(60), [&] { return mResults.size() >= count; }))
            return false;
        result = mResults[count - 1];
        return true;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<ScopesResult> mResults;
};

} // namespace

// While playing the histogram is drawn from the traces' subsample, the statistics of every pixel (ffmpeg's
// signalstats and numpy of the same picture); once playback stops the same frame is measured again, its
// histogram then numpy's of every pixel bin by bin within 0.1 % of the pixels.
TEST_F(ScopesWorkerPacingTest, AFrameMeasuredFromTheSubsampleWhilePlayingIsMeasuredExactlyOnceStopped)
{
    // A Python that has numpy: the one on the path, else the system's.
    QString python;
    for (const QString& candidate : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
        if (python.isEmpty() && QProcess::execute(candidate, {QStringLiteral("-c"), QStringLiteral("import numpy")}) == 0)
            python = candidate;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() || python.isEmpty())
        GTEST_SKIP() << "ffmpeg and python3-numpy are needed (scripts/install-deps.sh installs them)";
    TestHome home;
    auto samples = std::make_shared<std::vector<std::uint16_t>>(std::size_t(kCheckerWidth) * kCheckerHeight * 4);
    // The same picture as a 16-bit PPM for the oracle (big-endian samples).
    QByteArray ppm = QByteArrayLiteral("P6\n1280 720\n65535\n");
    for (std::uint32_t y = 0; y < kCheckerHeight; ++y) {
        for (std::uint32_t x = 0; x < kCheckerWidth; ++x) {
            const auto rgb = checkerPixel(x, y);
            std::uint16_t* p = samples->data() + (std::size_t(y) * kCheckerWidth + x) * 4;
            for (int c = 0; c < 3; ++c) {
                p[c] = rgb[static_cast<std::size_t>(c)];
                ppm.append(static_cast<char>(rgb[static_cast<std::size_t>(c)] >> 8));
                ppm.append(static_cast<char>(rgb[static_cast<std::size_t>(c)] & 0xFF));
            }
            p[3] = 65535;
        }
    }
    const QString picture = home.root() + QStringLiteral("/checker.ppm");
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(ppm), ppm.size());
    }
    QProcess oracle;
    oracle.start(python, {QString::fromUtf8(BuildPaths::snapshotFigures()), picture});
    ASSERT_TRUE(oracle.waitForFinished(120000) && oracle.exitCode() == 0) << oracle.readAllStandardError().toStdString();
    const QJsonObject figures = QJsonDocument::fromJson(oracle.readAllStandardOutput()).object();
    const QJsonArray channels = figures.value(QStringLiteral("channels")).toArray();
    ASSERT_EQ(channels.size(), 4);
    const std::uint64_t pixels = std::uint64_t(kCheckerWidth) * kCheckerHeight;
    ASSERT_EQ(static_cast<std::uint64_t>(figures.value(QStringLiteral("pixels")).toDouble()), pixels);

    auto frame = std::make_shared<ScopeFrame>();
    frame->image = DalvAnalysis::ImageView{reinterpret_cast<const std::uint8_t*>(samples->data()), samples->size() * 2,
        kCheckerWidth, kCheckerHeight, std::uint64_t(kCheckerWidth) * 8, DalvAnalysis::PixelLayout::RgbaU16};
    frame->memory = samples;
    frame->frameNumber = 7;
    frame->colourSpace = QStringLiteral("Rec.709");
    frame->lumaName = QStringLiteral("Rec.709");
    frame->weights = DalvAnalysis::LumaWeights{0.2126, 0.7152, 0.0722};

    AllResults results;
    ScopesWorker worker([&](ScopesResult r) { results.add(std::move(r)); }, std::chrono::hours(1));
    ScopesSettings settings;
    settings.panes = {ScopeKind::Waveform, ScopeKind::Parade, ScopeKind::Histogram, ScopeKind::Vectorscope};
    worker.setSettings(settings);
    worker.setPlaying(true);
    worker.offer(frame);
    ScopesResult playing;
    ASSERT_TRUE(results.waitFor(1, playing)) << "no result while playing";
    ASSERT_EQ(playing.frameNumber, 7u);
    EXPECT_FALSE(playing.exact);
    const double tolerance = 0.001 * static_cast<double>(pixels);
    const char* names[] = {"R", "G", "B", "Luma"};
    // Bin by bin against numpy's histogram of every pixel: the largest difference, in pixels.
    const auto largestBinError = [&](const ScopesResult& r, int c) {
        const QJsonArray bins = channels[c].toObject().value(QStringLiteral("histogram")).toArray();
        double worst = 0;
        for (int code = 0; code < 1024; ++code) {
            // The subsample's counts stand for step x step pixels each.
            const double scale = static_cast<double>(pixels) / static_cast<double>(std::max<std::uint64_t>(1, r.histogram.pixels));
            worst = std::max(worst,
                std::abs(static_cast<double>(r.histogram.bins[static_cast<std::size_t>(c)][static_cast<std::size_t>(code)]) * scale
                    - bins[code].toDouble()));
        }
        return worst;
    };
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(names[c]);
        const QJsonObject expected = channels[c].toObject();
        const DalvAnalysis::ChannelStatistics& s = playing.statistics.channels[static_cast<std::size_t>(c)];
        EXPECT_EQ(playing.statistics.pixels, pixels);
        EXPECT_NEAR(s.min, expected.value(QStringLiteral("min")).toDouble(), 1.0);
        EXPECT_NEAR(s.mean, expected.value(QStringLiteral("mean")).toDouble(), 1.0);
        EXPECT_NEAR(s.max, expected.value(QStringLiteral("max")).toDouble(), 1.0);
        EXPECT_NEAR(s.clippedPercent, expected.value(QStringLiteral("clipped")).toDouble(), 0.05);
        EXPECT_NEAR(s.crushedPercent, expected.value(QStringLiteral("crushed")).toDouble(), 0.05);
        // The picture is one a subsample misses: the histogram drawn while playing is not every pixel's.
        EXPECT_GT(largestBinError(playing, c), tolerance);
    }
    EXPECT_FALSE(playing.panes[2].isNull());

    // Stopped: the same frame again, its histogram every pixel's.
    worker.setPlaying(false);
    ScopesResult stopped;
    ASSERT_TRUE(results.waitFor(2, stopped)) << "the frame was not measured again when playback stopped";
    EXPECT_EQ(stopped.frameNumber, 7u);
    EXPECT_TRUE(stopped.exact);
    ASSERT_EQ(stopped.histogram.pixels, pixels);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(names[c]);
        EXPECT_LE(largestBinError(stopped, c), tolerance);
    }
    EXPECT_FALSE(stopped.panes[2].isNull());
}

// While playing, the updates between two that make the statistics carry the last ones over, bit for bit, named
// with the frame they are of; a clip change, an area change and a stop make them of the frame shown at once.
// Each frame is one grey, whose code is known from its sample alone: round(v x 1023 / 65535).
TEST_F(ScopesWorkerPacingTest, WhilePlayingTheStatisticsNameTheirFrameAndAStopMeasuresTheFrameShownAtOnce)
{
    // Large enough for the traces to sample every second pixel.
    constexpr std::uint32_t kWidth = 1280;
    constexpr std::uint32_t kHeight = 720;
    const auto greyOf = [](std::uint64_t k) { return static_cast<std::uint32_t>(1000 * k + 300); };
    const auto codeOf = [&](std::uint64_t k) { return static_cast<int>((greyOf(k) * 2046 + 65535) / 131070); };
    const auto frameOf = [&](std::uint64_t k) {
        auto samples = std::make_shared<std::vector<std::uint16_t>>(std::size_t(kWidth) * kHeight * 4);
        for (std::size_t i = 0; i < samples->size(); ++i)
            (*samples)[i] = i % 4 == 3 ? 65535 : static_cast<std::uint16_t>(greyOf(k));
        auto frame = std::make_shared<ScopeFrame>();
        frame->image = DalvAnalysis::ImageView{reinterpret_cast<const std::uint8_t*>(samples->data()),
            samples->size() * 2, kWidth, kHeight, std::uint64_t(kWidth) * 8, DalvAnalysis::PixelLayout::RgbaU16};
        frame->memory = samples;
        frame->frameNumber = k;
        frame->colourSpace = QStringLiteral("Rec.709");
        frame->lumaName = QStringLiteral("Rec.709");
        frame->weights = DalvAnalysis::LumaWeights{0.2126, 0.7152, 0.0722};
        return frame;
    };
    AllResults results;
    // Updates at once; statistics, once made while playing, not due again within the test.
    ScopesWorker worker([&](ScopesResult r) { results.add(std::move(r)); }, std::chrono::milliseconds(1),
        std::chrono::hours(1));
    std::size_t count = 0;
    ScopesResult made;
    // The next result: of `frame`, its statistics those of `statisticsOf`'s grey over `pixels`.
    const auto expectNext = [&](std::uint64_t frame, std::uint64_t statisticsOf, std::uint64_t pixels) {
        SCOPED_TRACE(testing::Message() << "result " << count + 1 << ", frame " << frame);
        ScopesResult r;
        ASSERT_TRUE(results.waitFor(++count, r)) << "no result";
        EXPECT_EQ(r.frameNumber, frame);
        EXPECT_EQ(r.statisticsFrameNumber, statisticsOf);
        ASSERT_EQ(r.statistics.pixels, pixels);
        for (const DalvAnalysis::ChannelStatistics& s : r.statistics.channels) {
            EXPECT_EQ(s.min, codeOf(statisticsOf));
            EXPECT_EQ(s.mean, codeOf(statisticsOf));
            EXPECT_EQ(s.max, codeOf(statisticsOf));
            EXPECT_EQ(s.clippedPercent, 0.0);
            EXPECT_EQ(s.crushedPercent, 0.0);
        }
        if (statisticsOf == frame) {
            made = r;
            return;
        }
        // Carried over: the same figures as the update that made them.
        EXPECT_FALSE(r.exact);
        EXPECT_EQ(r.statistics.pixels, made.statistics.pixels);
        for (std::size_t c = 0; c < r.statistics.channels.size(); ++c) {
            const DalvAnalysis::ChannelStatistics& got = r.statistics.channels[c];
            const DalvAnalysis::ChannelStatistics& want = made.statistics.channels[c];
            EXPECT_TRUE(got.min == want.min && got.mean == want.mean && got.max == want.max
                && got.clippedPercent == want.clippedPercent && got.crushedPercent == want.crushedPercent)
                << "channel " << c;
        }
    };
    const std::uint64_t whole = std::uint64_t(kWidth) * kHeight;
    // Standing still: a step.
    worker.offer(frameOf(1));
    expectNext(1, 1, whole);
    // Playing: the first update makes them, the next ones carry them.
    worker.setPlaying(true);
    worker.offer(frameOf(2));
    expectNext(2, 2, whole);
    for (std::uint64_t k = 3; k <= 5; ++k) {
        worker.offer(frameOf(k));
        expectNext(k, 2, whole);
    }
    // A clip change.
    worker.measureNextAtOnce();
    worker.offer(frameOf(6));
    expectNext(6, 6, whole);
    worker.offer(frameOf(7));
    expectNext(7, 6, whole);
    // An area (still sampled for the traces): the frame shown measured again over it.
    ScopesSettings settings;
    settings.area = DalvAnalysis::Area{0, 2, kWidth, kHeight - 2};
    worker.setSettings(settings);
    const std::uint64_t area = std::uint64_t(kWidth) * (kHeight - 2);
    expectNext(7, 7, area);
    worker.offer(frameOf(8));
    expectNext(8, 7, area);
    // Stopped: the frame shown, its own statistics, exactly.
    worker.setPlaying(false);
    expectNext(8, 8, area);
    EXPECT_TRUE(made.exact);
    // A step.
    worker.offer(frameOf(9));
    expectNext(9, 9, area);
}
