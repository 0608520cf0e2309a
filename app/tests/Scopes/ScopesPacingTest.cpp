#include "Presentation/Scopes/ScopesPacing.h"
#include "Presentation/Scopes/ScopesWorker.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using Clock = ScopesPacing::Clock;
using std::chrono::duration;
using std::chrono::duration_cast;
using std::chrono::microseconds;

struct PacedUpdate {
    double start; // seconds
    std::uint64_t frame;
};

// Playback at `fps` for `seconds`, frames shown every 1/fps (jittered by +-jitter s, alternating), a worker that
// measures the newest frame waiting, for `measure` seconds an update, as ScopesWorker does with the pacing.
std::vector<PacedUpdate> simulatePlayback(double fps, double seconds, double measure, double jitter = 0.0)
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
        if (!pending) {
            pending = next;
            free = std::max(free, shown[next]);
            ++next;
        }
        while (next < shown.size() && shown[next] <= free)
            pending = next++;
        const double due = secondsOf(pacing.due(at(free)));
        if (due > free) {
            // Waits; frames shown meanwhile take the waiting one's place.
            free = due;
            continue;
        }
        pacing.started(at(free));
        updates.push_back(PacedUpdate{free, *pending});
        pending.reset();
        free += measure;
    }
    return updates;
}

} // namespace

TEST(ScopesPacing, PlayingUpdatesAboutTwelveTimesASecondAndNeverBelowTenAtTheClipsRate)
{
    struct Case {
        double fps;
        double measure; // seconds an update takes
        double jitter;
        double minPerSecond;
        double maxPerSecond;
    };
    // At 12 frames a second or more, 10-12.5 updates a second (at 24 and 25 every second frame); below that,
    // every frame; an update slower than the interval is never held back.
    const Case cases[] = {
        {24.0, 0.015, 0.0, 11.9, 12.1},
        {24.0, 0.015, 0.004, 11.4, 12.1},
        {23.976, 0.015, 0.0, 11.8, 12.1},
        {25.0, 0.015, 0.0, 11.9, 12.6},
        {30.0, 0.015, 0.0, 10.0, 12.1},
        {50.0, 0.015, 0.0, 11.9, 12.6},
        {60.0, 0.030, 0.0, 11.9, 12.1},
        {120.0, 0.002, 0.0, 11.9, 12.1},
        {12.0, 0.015, 0.0, 11.9, 12.1},
        {10.0, 0.015, 0.0, 9.9, 10.1},
        {24.0, 0.120, 0.0, 7.9, 8.4},
        {24.0, 0.083, 0.0, 10.0, 12.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, " << c.measure * 1000 << " ms an update, jitter " << c.jitter);
        const double seconds = 10.0;
        const std::vector<PacedUpdate> updates = simulatePlayback(c.fps, seconds, c.measure, c.jitter);
        ASSERT_GE(updates.size(), 2u);
        const double span = updates.back().start - updates.front().start;
        const double perSecond = static_cast<double>(updates.size() - 1) / span;
        EXPECT_GE(perSecond, c.minPerSecond);
        EXPECT_LE(perSecond, c.maxPerSecond);
        // No gap over a tenth of a second while the updates keep up, none under the interval, and never
        // an older frame after a newer one.
        for (std::size_t i = 1; i < updates.size(); ++i) {
            const double gap = updates[i].start - updates[i - 1].start;
            EXPECT_GE(gap, std::min(c.measure, 1.0 / 12.0) - 1e-6) << "update " << i;
            if (c.measure < 1.0 / 12.0 && c.fps >= 12.0) {
                EXPECT_LE(gap, 0.1 + 1e-6) << "update " << i;
            }
            EXPECT_GT(updates[i].frame, updates[i - 1].frame);
        }
        // The last frame shown is measured.
        EXPECT_EQ(updates.back().frame, static_cast<std::uint64_t>(std::floor(seconds * c.fps)) - 1);
    }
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

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::uint64_t> mFrames;
};

class ScopesWorkerPacingTest : public testing::Test {
protected:
    void SetUp() override { ensureApplication(); }
};

} // namespace

// With an interval no test outlasts, a worker that paced nothing would measure the frames offered in between.
TEST_F(ScopesWorkerPacingTest, WhilePlayingOnlyTheNewestFrameWaitsAndStoppingOrAClipChangeMeasuresItAtOnce)
{
    PacedResults results;
    ScopesWorker worker([&](ScopesResult r) { results.add(r); }, std::chrono::hours(1));
    ScopesSettings settings;
    settings.panes.fill(ScopeKind::Waveform);
    worker.setSettings(settings);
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
