#pragma once

#include "Presentation/Playback/FrameRateController.h"
#include "Presentation/Playback/PlayerEnums.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <mutex>

class IClipInfo;
class PlaybackControlModel;
class TimeMeasure;

// Turns the playback state into render requests (GUI thread) and paces and records every rendered
// frame (render output thread). Signals emitted on the output thread must reach their receivers
// queued: updateAfterFrame emits while it holds the controller's mutex.
class PlaybackController : public QObject {
    Q_OBJECT

public:
    // The model is not owned. The clock feeds the pacing and the frame-rate meter: the steady clock, whose
    // pacing sleeps, or a given one, which the pacing only reads.
    PlaybackController(PlaybackControlModel* model, QObject* parent);
    PlaybackController(PlaybackControlModel* model, FrameRateController::Clock clock, QObject* parent);

    // GUI thread. Restarts the meter on every call; a new clip forgets the displayed frame. Requests
    // nothing.
    void setActiveClipInfo(const IClipInfo* clip);

    // GUI thread: emits at most one renderFrames of its own (state changes may add nested ones).
    void requestFrames();

    // Render output thread, before a frame is drawn: while playing, waits out the pacing period.
    void paceFrame();
    // The same for the frame about to be drawn, which may then be due by the frame clock (the sound heard).
    // False: the frame came too late to be shown and is given up. Only a forward run's frames are, never
    // the clip's last one nor more than kMaxDropsInRow in a row, so the picture always moves on, and only
    // while successorReady says a newer frame is ready to take its place (empty: as if one were).
    bool paceFrame(std::uint64_t frameNumber, const FrameRateController::SuccessorReady& successorReady = {});
    static constexpr int kMaxDropsInRow = 5;
    // Render output thread, before paceFrame: the run's frames the render chain left out undecoded since the
    // last frame paced (too late to be shown); they count as given up in a row.
    void noteFramesLeftOut(std::uint64_t count);
    // Frames given up by paceFrame since the controller was made. Any thread.
    std::uint64_t framesDropped() const { return mFramesDropped.load(); }
    // Render output thread, once a frame is on screen: its bookkeeping. Only frames displayed while
    // playing feed the frame-rate meter and emit actualFrameRate.
    void onFrameDisplayed(std::uint64_t frameNumber);
    // Render output thread, for a frame whose draw failed: the displayed frame stays the one on screen, and
    // a run whose last frame this was ends, turns or loops as if it had been shown.
    void onFrameNotShown(std::uint64_t frameNumber);
    // GUI thread: while a newly chosen clip opens, the clip shown is on its way out: no frame of it is
    // requested (a step asked for meanwhile becomes STOP) and none of its frames ends a run.
    void setClipOpening(bool opening);

    void emitActiveFrameRate();

    FrameRateController* frameRateController() const { return mFrameRateController; }

signals:
    void renderFrames(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t stepSize);
    void activeFrameRate(PlayerEnums::FrameRate activeFrameRate);
    void actualFrameRate(double actualFrameRate, double activeFrameRate);

public slots:
    void onPlayerStateChangedRequest(PlayerEnums::PlayerState state);
    void onSelectedFrameRateChanged(PlayerEnums::FrameRate selectedFrameRate);

private:
    // Takes the pacing (parentless) as its child.
    PlaybackController(PlaybackControlModel* model, FrameRateController* pacing, FrameRateController::Clock meterClock,
        QObject* parent);
    bool hasActiveClip();
    void updateAfterFrame(std::uint64_t frameNumber);
    // The repeat mode at the clip's ends, after frame f was shown or failed.
    void endRunAt(std::uint64_t f);
    void queueRequestFrames();

    PlaybackControlModel* mModel;
    FrameRateController* mFrameRateController;
    TimeMeasure* mMeter;
    std::mutex mMutex; // guards mActiveClip; the model's mutex is only ever taken inside it
    const IClipInfo* mActiveClip = nullptr;
    bool mPlaying = false; // GUI thread: the last state the slot saw was PLAY or PLAYREVERSE
    std::atomic<bool> mClipOpening{false}; // written on the GUI thread, read on the output thread
    int mDropsInRow = 0; // output thread
    std::atomic<std::uint64_t> mFramesDropped{0};
};
