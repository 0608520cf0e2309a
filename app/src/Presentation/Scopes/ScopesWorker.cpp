/*
 * Turns picture frames into scope panes and statistics on a worker thread, while a second thread
 * asks for frames on a schedule during playback. The public setters only change shared state under
 * one mutex and wake whoever waits. The worker's loop takes a message or a frame with a copy of
 * the settings, releases the mutex, measures and hands the result to the handler. Measuring makes
 * a sampled copy of the area in one pass over the picture, then draws the panes from it as
 * parallel tasks. Buffers and the last statistics live on between rounds and belong to the worker
 * thread alone, so no lock covers them.
 */
#include "Presentation/Scopes/ScopesWorker.h"

#include "DalvAnalysis/AreaMapping.h"

#include "Presentation/Scopes/ScopePainter.h"

#include <DalvAnalysis/Vectorscope.h>
#include <DalvAnalysis/Waveform.h>

#include <DalvCpus/WorkerPriority.h>

#include <QDebug>

#include <exception>
#include <optional>
#include <utility>

namespace {

// Samples for the traces: every second pixel of every second row of a 1080p picture, every fourth of a 4K one
// (the statistics and the histogram take every pixel).
constexpr std::uint64_t kTraceSamples = 600'000;

// Threads besides the worker's own that share a frame's bands and panes: a 4K frame's figures in well under
// 100 ms on a loaded machine, without taking the cores playback needs.
constexpr std::size_t kHelperThreads = 2;

} // namespace

// Both threads start while the object is still being built, so they are declared after the state
// their loops use. With no frame or ask yet, both go straight to waiting.
ScopesWorker::ScopesWorker(ResultHandler handler, ScopesPacing::Clock::duration interval,
    ScopesPacing::Clock::duration statisticsInterval)
    : mHandler(std::move(handler))
    , mPacing(interval, statisticsInterval)
    , mBands(kHelperThreads, DalvCpus::lowerToMeasuringPriority)
    , mThread([this] { run(); })
    , mAskThread([this] { askOnSchedule(); })
{
}

// Joining waits for a measurement, handler or ask already running, so neither callback may wait
// for the thread that destroys the worker. A frame still pending is not measured.
ScopesWorker::~ScopesWorker()
{
    {
        std::lock_guard lock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    mAskWake.notify_all();
    mThread.join();
    mAskThread.join();
}

void ScopesWorker::offer(std::shared_ptr<const ScopeFrame> frame)
{
    {
        std::lock_guard lock(mMutex);
        // Overwriting the slot is what drops older frames. A message the worker has not taken yet
        // goes too, as the picture supersedes it.
        mPending = std::move(frame);
        mMessage.reset();
    }
    mWake.notify_all();
}

void ScopesWorker::setSettings(const ScopesSettings& settings)
{
    {
        std::lock_guard lock(mMutex);
        if (settings == mSettings)
            return;
        mSettings = settings;
        // Stays set until the worker takes the settings. With no frame held it wakes nobody, and
        // the next frame offered is measured with the new settings anyway.
        mSettingsChanged = true;
        mPacing.measureNextAtOnce();
    }
    mWake.notify_all();
}

void ScopesWorker::setPlaying(bool playing)
{
    {
        std::lock_guard lock(mMutex);
        if (playing == mPacing.paced())
            return;
        mPacing.setPaced(playing);
    }
    // Standing still makes a frame last sampled ready for its exact pass and ends a paced wait;
    // the asking thread starts or pauses its schedule.
    mWake.notify_all();
    mAskWake.notify_all();
}

void ScopesWorker::measureNextAtOnce()
{
    {
        std::lock_guard lock(mMutex);
        mPacing.measureNextAtOnce();
    }
    mWake.notify_all();
}

void ScopesWorker::showMessage(const QString& message)
{
    {
        std::lock_guard lock(mMutex);
        mPending.reset();
        mLast.reset();
        mMessage = message;
    }
    mWake.notify_all();
}

// Nobody is woken, as there is nothing to measure: a worker waiting for a frame's turn finds none
// pending and waits on. The carried statistics belong to the worker thread, so only a flag is set
// for it here.
void ScopesWorker::clear()
{
    std::lock_guard lock(mMutex);
    mPending.reset();
    mLast.reset();
    mDropStatistics = true;
}

void ScopesWorker::setAsk(std::function<void()> ask)
{
    {
        std::lock_guard lock(mMutex);
        mAsk = std::move(ask);
    }
    mAskWake.notify_all();
}

void ScopesWorker::askOnSchedule()
{
    std::unique_lock lock(mMutex);
    for (;;) {
        if (mStop)
            return;
        if (!mAsk || !mPacing.paced()) {
            // Forgetting the schedule makes the first ask after a pause come at once.
            mNextAsk.reset();
            mAskWake.wait(lock);
            continue;
        }
        const ScopesPacing::Clock::time_point now = ScopesPacing::Clock::now();
        if (!mNextAsk)
            mNextAsk = now;
        // The wait can end early, through a change of state or for no reason, so everything is
        // checked again from the top.
        if (now < *mNextAsk) {
            mAskWake.wait_until(lock, *mNextAsk);
            continue;
        }
        // Late by less than an interval: the schedule holds; later, it starts anew.
        mNextAsk = ScopesPacing::following(mNextAsk, now, mPacing.interval(), ScopesPacing::Clock::duration::zero(),
            ScopesPacing::Clock::duration::zero());
        // Called from a copy and without the mutex: the ask may then call this object's own
        // methods, and setAsk may replace the function during the call. The next time is set
        // beforehand, so a slow ask does not shift the schedule.
        const std::function<void()> ask = mAsk;
        lock.unlock();
        ask();
        lock.lock();
    }
}

void ScopesWorker::run()
{
    DalvCpus::lowerToMeasuringPriority();
    for (;;) {
        std::shared_ptr<const ScopeFrame> frame;
        ScopesSettings settings;
        std::optional<QString> message;
        Pass pass = Pass::Exact;
        {
            std::unique_lock lock(mMutex);
            // Four reasons to work besides stopping: a new frame, a message, new settings for the
            // last frame, or playback stopped after a sampled result. The last two need a frame
            // still held.
            const auto ready = [this] {
                return mStop || mPending || mMessage || (mSettingsChanged && mLast)
                    || (mLastSampled && mLast && !mPacing.paced());
            };
            for (;;) {
                mWake.wait(lock, ready);
                if (mStop)
                    return;
                // Only a pending frame is paced; a message or another measurement of the last
                // frame goes ahead at once.
                if (mMessage || !mPending)
                    break;
                // A frame while playing waits for its turn; a newer one offered meanwhile takes its place.
                const ScopesPacing::Clock::time_point due = mPacing.due(ScopesPacing::Clock::now());
                if (due <= ScopesPacing::Clock::now())
                    break;
                // A newer frame alone does not end this wait, it just replaces the pending one. An
                // earlier due time does, as after a settings change or a stop.
                mWake.wait_until(lock, due, [this, due] {
                    return mStop || mMessage || !mPending || mPacing.due(ScopesPacing::Clock::now()) < due;
                });
            }
            bool statistics = true;
            if (!mMessage)
                statistics = mPacing.started(ScopesPacing::Clock::now());
            // The exchange stands first so that the flag is cleared even when a message is
            // waiting; the other way round it would stay set and drop later statistics.
            if (std::exchange(mDropStatistics, false) || mMessage)
                mCarried.reset();
            settings = mSettings;
            mSettingsChanged = false;
            if (mPacing.paced())
                pass = statistics || !mCarried ? Pass::Sampled : Pass::Traces;
            if (mMessage) {
                message = std::move(mMessage);
                // Moving from an optional leaves it engaged, so without the reset the same message
                // would be ready again at once.
                mMessage.reset();
            } else {
                if (mPending)
                    mLast = std::move(mPending);
                // Not null here: either a frame was pending, or the wait ended because of the last
                // one. The shared pointer keeps the frame alive if clear drops it during
                // measuring.
                frame = mLast;
            }
        }
        try {
            ScopesResult result;
            if (message) {
                const ScopeFrame none;
                ScopePainter painter(settings, none);
                for (QImage& pane : result.panes)
                    pane = painter.message(*message);
                result.message = *message;
            } else {
                result = measure(*frame, settings, &mBands, &mScratch, pass);
                if (result.message.isEmpty()) {
                    // A small area sampled at step 1 gets its own statistics even in a traces
                    // pass, and those are then the ones to carry.
                    if (pass == Pass::Traces && !result.exact && mCarried) {
                        result.statistics = mCarried->statistics;
                        result.statisticsFrameNumber = mCarried->frameNumber;
                    } else {
                        mCarried = Carried{result.statistics, result.statisticsFrameNumber};
                    }
                }
            }
            {
                // Stopped meanwhile: the frame is measured again, exactly.
                std::lock_guard lock(mMutex);
                // A frame let go during measuring no longer equals the last one, so it is not
                // marked for an exact pass. A message has no frame and clears the mark.
                mLastSampled = frame && frame == mLast && !result.exact;
            }
            // The mutex is not held here, so the handler may call the worker's setters.
            mHandler(std::move(result));
        } catch (const std::exception& error) {
            // An exception leaving the thread would end the program; the loop goes on instead, and
            // the handler gets no result for this round.
            qWarning() << "Scopes: a frame could not be measured:" << error.what();
        }
    }
}

// Without a scratch, buffers are made for this call alone and nothing is kept for the next.
ScopesResult ScopesWorker::measure(const ScopeFrame& frame, const ScopesSettings& settings,
    DalvAnalysis::BandPool* pool, Scratch* scratch, Pass pass)
{
    std::unique_ptr<Scratch> own;
    if (scratch == nullptr) {
        own = std::make_unique<Scratch>();
        scratch = own.get();
    }
    ScopesResult result;
    result.frameNumber = frame.frameNumber;
    result.scale = settings.scale;
    result.source = frame.source == ScopeSource::Log ? QStringLiteral("Log") : QStringLiteral("Display");
    result.colourSpace = frame.colourSpace;
    ScopePainter painter(settings, frame);
    const std::string problem = DalvAnalysis::checkImage(frame.image);
    std::optional<DalvAnalysis::Area> wanted = settings.area;
    if (frame.source == ScopeSource::Log && settings.clipArea && settings.clipWidth > 0 && settings.clipHeight > 0)
        wanted = DalvAnalysis::scaleArea(
            *settings.clipArea, settings.clipWidth, settings.clipHeight, frame.image.width, frame.image.height);
    const DalvAnalysis::Area area = problem.empty() ? DalvAnalysis::clampArea(frame.image, wanted)
                                                    : DalvAnalysis::Area{};
    if (!problem.empty() || area.empty()) {
        result.message = !problem.empty() ? QStringLiteral("The frame cannot be measured: %1.").arg(QString::fromStdString(problem))
                                          : QStringLiteral("The area lies outside the picture.");
        for (QImage& pane : result.panes)
            pane = painter.message(result.message);
        return result;
    }
    // One pass over every pixel: the statistics, the histogram when exact, and the sampled copy the traces are
    // drawn from (the log signal's floats converted once for all panes). The traces alone read the copy's rows.
    const std::uint32_t step = DalvAnalysis::samplingStep(area, kTraceSamples);
    result.histogram = DalvAnalysis::Histogram{};
    // A whole 1920 by 1080 picture has 2,073,600 pixels; step 2 keeps a quarter, 518,400, within
    // the 600,000 wanted. At step 1 the copy holds every pixel, so counting exactly costs no
    // second pass.
    result.exact = pass == Pass::Exact || step == 1;
    if (result.exact) {
        scratch->counter.count(frame.image, area, frame.weights, pool, result.histogram, &scratch->copy, step);
        result.statistics = DalvAnalysis::statisticsOf(result.histogram);
        result.statisticsFrameNumber = frame.frameNumber;
    } else {
        if (pass == Pass::Traces) {
            // The statistics stay at their defaults here; the worker's loop fills in the carried
            // ones.
            scratch->counter.copy(frame.image, area, pool, scratch->copy, step);
        } else {
            scratch->counter.statistics(frame.image, area, frame.weights, pool, result.statistics, &scratch->copy, step);
            result.statisticsFrameNumber = frame.frameNumber;
        }
    }
    // A reference, so the painting at the end sees the bins the tasks fill in later.
    const DalvAnalysis::Histogram& histogram = result.histogram;
    // The copy holds just the area, which is why the counts below pass no area of their own.
    const DalvAnalysis::ImageView samples = scratch->copy.view();
    const QRect plot = painter.plotRect();
    // Not exact, the histogram of the copy is counted beside the traces. A parade counts the same codes of the
    // same samples, one level a code, so its grids give the R, G and B bins and only the luma is counted.
    const bool histogramBeside = !result.exact;
    std::optional<std::size_t> parade;
    for (std::size_t i = 0; i < ScopesSettings::kPanes && !parade; ++i) {
        if (settings.panes[i] == ScopeKind::Parade)
            parade = i;
    }
    // The traces' grids of the panes at once (on the pool's threads), each pane painted by the task that counted
    // its grid; the histogram, whose bins may come from the parade's grids, once all are done.
    constexpr std::size_t kPanes = ScopesSettings::kPanes;
    auto& grids = scratch->grids;
    static constexpr DalvAnalysis::Channel kLuma[] = {DalvAnalysis::Channel::Luma};
    static constexpr DalvAnalysis::Channel kRgb[]
        = {DalvAnalysis::Channel::Red, DalvAnalysis::Channel::Green, DalvAnalysis::Channel::Blue};
    // A pane's background drawn again only when its look changed; each task touches its own pane's.
    const auto backgroundOf = [&](std::size_t i) -> const QImage& {
        // Each pane has its own slot, so tasks running side by side need no lock.
        auto& kept = scratch->backgrounds[i];
        ScopePainter::Look look = painter.look(settings.panes[i]);
        if (!kept || !(kept->first == look))
            kept.emplace(std::move(look), painter.background(settings.panes[i]));
        return kept->second;
    };
    const auto trace = [&](std::size_t i) {
        // The index after the last pane stands for the histogram. Its full count gets no pool,
        // since this task may itself be running on one.
        if (i == kPanes) {
            if (parade)
                DalvAnalysis::countLuma(samples, std::nullopt, frame.weights, result.histogram);
            else
                scratch->counter.count(samples, std::nullopt, frame.weights, nullptr, result.histogram);
            return;
        }
        switch (settings.panes[i]) {
        case ScopeKind::Waveform:
            DalvAnalysis::waveformInto(samples, std::nullopt, frame.weights, kLuma,
                DalvAnalysis::WaveformOptions{static_cast<std::uint32_t>(std::max(1, plot.width())),
                    DalvAnalysis::kCodes, 1, 1},
                grids[i]);
            result.panes[i] = painter.waveform(grids[i], false, backgroundOf(i));
            break;
        case ScopeKind::Parade:
            DalvAnalysis::waveformInto(samples, std::nullopt, frame.weights, kRgb,
                DalvAnalysis::WaveformOptions{static_cast<std::uint32_t>(std::max(1, plot.width() / 3)),
                    DalvAnalysis::kCodes, 1, 1},
                grids[i]);
            result.panes[i] = painter.waveform(grids[i], true, backgroundOf(i));
            break;
        case ScopeKind::Vectorscope:
            // The slot may still hold a parade's three grids from an earlier frame; a vectorscope
            // needs exactly one. Its side is the plot's shorter one: 300 by 200 gives 200.
            grids[i].resize(1);
            DalvAnalysis::vectorscopeInto(samples, std::nullopt, frame.weights,
                DalvAnalysis::VectorscopeOptions{
                    static_cast<std::uint32_t>(std::max(1, std::min(plot.width(), plot.height()))),
                    static_cast<double>(std::max(1, settings.vectorscopeZoom)), 1},
                grids[i].front());
            result.panes[i] = painter.vectorscope(grids[i].front(), backgroundOf(i));
            break;
        case ScopeKind::Histogram:
        case ScopeKind::None:
            break;
        }
    };
    // With four panes, an exact pass runs tasks 0 to 3; otherwise task 4 counts the histogram.
    const std::size_t tasks = kPanes + (histogramBeside ? 1 : 0);
    if (pool != nullptr)
        pool->run(tasks, trace);
    else
        for (std::size_t i = 0; i < tasks; ++i)
            trace(i);
    if (histogramBeside && parade) {
        for (std::size_t c = 0; c < 3; ++c) {
            // If the grids cannot give the bins of one channel, the copy is counted in full, which
            // covers all channels, so the loop ends.
            if (grids[*parade].size() != 3 || !DalvAnalysis::binsOfTrace(grids[*parade][c], result.histogram.bins[c])) {
                scratch->counter.count(samples, std::nullopt, frame.weights, pool, result.histogram);
                break;
            }
        }
    }
    for (std::size_t i = 0; i < kPanes; ++i) {
        if (settings.panes[i] == ScopeKind::Histogram)
            result.panes[i] = painter.histogram(histogram, backgroundOf(i));
    }
    return result;
}
