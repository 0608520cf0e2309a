#pragma once

#include "DalvLib/StaticMetadata.h"
#include "Presentation/Playback/PlayerEnums.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>

class AudioControlView;
class AudioMeterView;
class AudioPresenter;
class IClipInfo;
class ViewerManager;

namespace DalvQt {
class AudioPlayback;
class ViewerSink;
} // namespace DalvQt

// The sound feature: builds the playback, the meters and the controls (in the transport strip), hears the
// viewer sink's frames and presents, and turns the player state into what is heard: forward runs at the
// clip's rate play in step, reverse runs and the Maximum rate are silent, a step or a scrub plays the frame
// shown once. GUI thread but onFrameDisplayed (the render chain's output thread).
class AudioManager : public QObject {
    Q_OBJECT

public:
    AudioManager(DalvQt::ViewerSink* sink, ViewerManager* viewerManager, QObject* parent = nullptr);
    ~AudioManager() override;

    // After the viewer manager's init.
    void init();

    DalvQt::AudioPlayback* playback() const { return mPlayback; }
    AudioMeterView* meterView() const { return mMeters; }
    AudioControlView* controlView() const { return mControls; }

public slots:
    void onActiveClipInfoChanged(const IClipInfo* clip);
    void onPlayerStateChanged(PlayerEnums::PlayerState state);
    void onSelectedFrameRateChanged(PlayerEnums::FrameRate rate);
    // Render output thread, once the frame is on screen.
    void onFrameDisplayed(std::uint64_t frameNumber, DalvLib::StaticMetadata sm);
    // The render chain's output thread, after the viewer's pacing.
    void onAboutToDrawFrame(std::uint64_t frameNumber, DalvLib::StaticMetadata sm);

private:
    void updateMode();
    // The sound's mode for a player state, at the rate selected. Any thread.
    int modeFor(PlayerEnums::PlayerState state) const;

    DalvQt::ViewerSink* mSink;
    ViewerManager* mViewerManager;
    DalvQt::AudioPlayback* mPlayback = nullptr;
    AudioMeterView* mMeters = nullptr;
    AudioControlView* mControls = nullptr;
    AudioPresenter* mPresenter = nullptr;
    std::atomic<const IClipInfo*> mClip{nullptr};
    PlayerEnums::PlayerState mState = PlayerEnums::STOP;
    std::atomic<PlayerEnums::FrameRate> mRate{PlayerEnums::FPS_AUTO};
    // The playback as the picture's pacing reaches it (its frame clock); cleared as this manager goes.
    struct ClockSource;
    std::shared_ptr<ClockSource> mClockSource;
};
