#pragma once

#include "Presentation/Scopes/ScopeFrame.h"
#include "Presentation/Scopes/ScopePainter.h"
#include "Presentation/Scopes/ScopesPacing.h"
#include "Presentation/Scopes/ScopesResult.h"
#include "Presentation/Scopes/ScopesSettings.h"

#include <DalvAnalysis/BandPool.h>
#include <DalvAnalysis/DensityGrid.h>
#include <DalvAnalysis/Measurement.h>

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// The scopes' own thread: measures the newest frame offered and draws the panes, dropping frames offered while
// it was busy (only the latest waits); a frame's bands and panes are shared with a few helper threads of its own.
// A change of settings measures the last frame again. While playing, updates start at most about 12 times a
// second (ScopesPacing) and the histogram counts the traces' sampled copy; about 4 of them a second make the
// statistics of every pixel, the others carry the last ones over with their frame's number. Standing still, every
// frame offered is measured at once and exactly, and a frame last measured while playing is measured again
// exactly when playback stops. The result handler runs on the worker thread. Started and joined by its owner (the destructor stops and joins it).
class ScopesWorker {
public:
    using ResultHandler = std::function<void(ScopesResult)>;

    explicit ScopesWorker(ResultHandler handler, ScopesPacing::Clock::duration interval = ScopesPacing::kInterval,
        ScopesPacing::Clock::duration statisticsInterval = ScopesPacing::kStatisticsInterval);
    ~ScopesWorker();
    ScopesWorker(const ScopesWorker&) = delete;
    ScopesWorker& operator=(const ScopesWorker&) = delete;

    // Any thread; returns at once.
    void offer(std::shared_ptr<const ScopeFrame> frame);
    void setSettings(const ScopesSettings& settings);
    // Playing (updates paced) or standing still (every frame at once).
    void setPlaying(bool playing);
    // The next frame offered is measured at once (a clip change).
    void measureNextAtOnce();
    // A pane message instead of a picture ("No clip is shown."): drops the frames held.
    void showMessage(const QString& message);
    // Lets the frames go (the dock closed); the next update makes the statistics.
    void clear();
    // For a source whose frames come only when asked for: called while playing at once and then once an
    // interval, on a thread of its own that keeps to that schedule while an update takes longer, so that asked
    // frames come on the updates' schedule however long their trip through the chain. Not called once setAsk
    // has returned with another (a call already running may end after it).
    void setAsk(std::function<void()> ask);

    // What a frame's measuring keeps for the next frame: the bands' counts, the sampled copy the traces are
    // drawn from, the traces' grids, and each pane's background with the look it was drawn for.
    struct Scratch {
        DalvAnalysis::FrameCounter counter;
        DalvAnalysis::SampledCopy copy;
        std::array<std::vector<DalvAnalysis::DensityGrid>, ScopesSettings::kPanes> grids;
        std::array<std::optional<std::pair<ScopePainter::Look, QImage>>, ScopesSettings::kPanes> backgrounds;
    };

    // Exact: the histogram of every pixel. Sampled: the histogram of the sampled copy, the statistics still of
    // every pixel (about half the work of a 4K frame). Traces: the sampled copy and its histogram alone, no
    // statistics (those of an area the copy takes whole are made all the same).
    enum class Pass : std::uint8_t { Exact, Sampled, Traces };

    // The figures of one frame, on any thread (the worker's own loop calls it, with its pool and scratch).
    static ScopesResult measure(const ScopeFrame& frame, const ScopesSettings& settings,
        DalvAnalysis::BandPool* pool = nullptr, Scratch* scratch = nullptr, Pass pass = Pass::Exact);

private:
    void run();
    void askOnSchedule();

    ResultHandler mHandler;
    // Guards everything below; the worker waits on mWake.
    std::mutex mMutex;
    std::condition_variable mWake;
    std::shared_ptr<const ScopeFrame> mPending;
    std::shared_ptr<const ScopeFrame> mLast;
    std::optional<QString> mMessage;
    ScopesSettings mSettings;
    bool mSettingsChanged = false;
    bool mLastSampled = false; // mLast's last result came from a sampled pass
    bool mDropStatistics = false; // the statistics carried over are let go
    bool mStop = false;
    std::function<void()> mAsk;
    std::condition_variable mAskWake; // the asking thread waits on it
    std::optional<ScopesPacing::Clock::time_point> mNextAsk; // while playing with an ask: when to ask again
    ScopesPacing mPacing;
    // The helpers that measure beside the worker; used by the worker thread only.
    DalvAnalysis::BandPool mBands;
    Scratch mScratch; // the worker thread's
    // The last statistics made while playing and their frame: the worker thread's.
    struct Carried {
        DalvAnalysis::Statistics statistics;
        std::uint64_t frameNumber = 0;
    };
    std::optional<Carried> mCarried;
    std::thread mThread; // last: started once the members above exist
    std::thread mAskThread;
};
