/*
 * Joins the sound playback to the viewer: it puts the sound controls into the playback strip,
 * makes the playback the sink's audio listener and lets the sound time the picture. Clip, player
 * state and frame rate arrive through separate callbacks, are stored, and lead through
 * updateMode() to modeFor(), which picks the playback mode. init() creates the parts once; until
 * then a clip change is only stored.
 */
#include "Managers/AudioManager.h"

#include "BoundaryLayer/Audio/AudioPlayback.h"
#include "BoundaryLayer/ViewerSink.h"
#include "Core/Clip/IClipInfo.h"
#include "Managers/ViewerManager.h"
#include "Presentation/Audio/AudioControlView.h"
#include "Presentation/Audio/AudioMeterView.h"
#include "Presentation/Audio/AudioPresenter.h"
#include "Presentation/Playback/FrameRateController.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Presentation/Playback/PlaybackControlPresenter.h"
#include "Presentation/Playback/PlaybackControlView.h"
#include "Presentation/Playback/PlaybackController.h"

#include <QHBoxLayout>

#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

// Shared by the manager and the frame clock function, which may outlive it. Once the manager is
// gone, playback is null and the clock gives no time.
struct AudioManager::ClockSource {
    std::mutex mutex;
    DalvQt::AudioPlayback* playback = nullptr; // guarded by mutex
};

AudioManager::AudioManager(DalvQt::ViewerSink* sink, ViewerManager* viewerManager, QObject* parent)
    : QObject(parent), mSink(sink), mViewerManager(viewerManager)
{
}

AudioManager::~AudioManager()
{
    if (mClockSource) {
        // Taking the mutex waits for a clock call in progress, so the playback is not destroyed
        // while that call uses it.
        std::lock_guard lock(mClockSource->mutex);
        mClockSource->playback = nullptr;
    }
    // Done here because the playback is a child of this object and is deleted only after this
    // body, when the sink must no longer point to it.
    if (mSink != nullptr)
        mSink->setAudioListener(nullptr);
}

void AudioManager::init()
{
    if (mPlayback != nullptr)
        return;
    mPlayback = new DalvQt::AudioPlayback(this);
    PlaybackControlView* strip = mViewerManager != nullptr ? mViewerManager->playbackView() : nullptr;
    auto* box = new QWidget(strip);
    box->setObjectName(QStringLiteral("SoundBox"));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(4, 0, 0, 0);
    mControls = new AudioControlView(box);
    mMeters = new AudioMeterView(box);
    layout->addWidget(mControls, 0, Qt::AlignTop);
    layout->addWidget(mMeters);
    if (strip != nullptr) {
        strip->addToBottomRow(box);
        // The mute key acts wherever the transport keys do.
        strip->addAction(mControls->muteAction());
    }
    mPresenter = new AudioPresenter(mPlayback, mControls, mMeters, this);
    if (mViewerManager != nullptr) {
        if (PlaybackControlModel* model = mViewerManager->playbackModel())
            connect(model, &PlaybackControlModel::playerStateChanged, this, &AudioManager::onPlayerStateChanged);
        if (PlaybackControlPresenter* presenter = mViewerManager->playbackPresenter())
            connect(presenter, &PlaybackControlPresenter::selectedFrameRateChanged, this,
                &AudioManager::onSelectedFrameRateChanged);
    }
    // The chain may hand over a run's first frame before this manager hears of the run (the controller asks
    // for the frames first): the sound reads the player's state itself as each frame comes.
    if (PlaybackControlModel* model = mViewerManager != nullptr ? mViewerManager->playbackModel() : nullptr)
        mPlayback->setModeProbe([this, model] { return static_cast<DalvQt::AudioPlayback::Mode>(modeFor(model->playerState())); });
    // Set after the mode probe, so the first frame handed over can already ask for the player's
    // state.
    if (mSink != nullptr)
        mSink->setAudioListener(mPlayback);
    // While a run plays its sound, the picture follows the sound heard.
    if (PlaybackController* controller = mViewerManager != nullptr ? mViewerManager->playbackController() : nullptr) {
        // The clock function captures the shared pointer by value, which keeps the mutex valid for
        // as long as the function exists.
        mClockSource = std::make_shared<ClockSource>();
        mClockSource->playback = mPlayback;
        controller->frameRateController()->setFrameClock(
            [source = mClockSource](std::uint64_t frame) -> std::optional<FrameRateController::TimePoint> {
                // Held through pictureDueAt(), since the destructor clears the pointer under the
                // same mutex.
                std::lock_guard lock(source->mutex);
                double at = 0.0;
                if (source->playback == nullptr || !source->playback->pictureDueAt(frame, at))
                    return std::nullopt;
                // now() counts the steady clock's seconds.
                return FrameRateController::TimePoint(std::chrono::duration_cast<FrameRateController::TimePoint::duration>(
                    std::chrono::duration<double>(at)));
            });
    }
}

void AudioManager::onActiveClipInfoChanged(const IClipInfo* clip)
{
    // Stored first, so that updateMode() and the frame callbacks below judge by the new clip. Null
    // means no clip and empties the channel names.
    mClip.store(clip);
    if (mPresenter != nullptr)
        mPresenter->setChannelNames(clip != nullptr ? clip->soundChannelNames() : QStringList());
    if (mPlayback != nullptr)
        mPlayback->setClip(clip, true);
    updateMode();
}

void AudioManager::onPlayerStateChanged(PlayerEnums::PlayerState state)
{
    mState = state;
    updateMode();
}

void AudioManager::onSelectedFrameRateChanged(PlayerEnums::FrameRate rate)
{
    mRate = rate;
    updateMode();
}

void AudioManager::updateMode()
{
    if (mPlayback == nullptr)
        return;
    mPlayback->setMode(static_cast<DalvQt::AudioPlayback::Mode>(modeFor(mState)));
}

// The state is a parameter because the mode probe passes the model's current one, which may be
// newer than mState.
int AudioManager::modeFor(PlayerEnums::PlayerState state) const
{
    using Mode = DalvQt::AudioPlayback::Mode;
    const IClipInfo* clip = mClip.load();
    const PlayerEnums::FrameRate rate = mRate.load();
    bool clipRate = rate == PlayerEnums::FPS_AUTO;
    // FPS_MAX never counts as the clip's rate, and a fixed rate can only be compared when the clip
    // has a positive one.
    if (!clipRate && rate != PlayerEnums::FPS_MAX && clip != nullptr && clip->frameRate() > 0) {
        const PlaybackController* controller = mViewerManager != nullptr ? mViewerManager->playbackController() : nullptr;
        const double fps = controller != nullptr ? controller->frameRateController()->framesPerSecond() : 0.0;
        // For a clip at 24, a rate of 24.01 differs by about 0.0004 and counts as the clip's own;
        // 25 differs by about 0.04 and does not. Without a controller fps is 0, the difference is
        // 1 and the test fails.
        clipRate = std::fabs(fps / clip->frameRate() - 1.0) < 1e-3;
    }
    // Jog stays for each state other than the two kinds of play. Forward play sounds only at the
    // clip's rate, and reverse play is silent.
    Mode mode = Mode::Jog;
    if (state == PlayerEnums::PLAY)
        mode = clipRate ? Mode::Continuous : Mode::Silent;
    else if (state == PlayerEnums::PLAYREVERSE)
        mode = Mode::Silent;
    return static_cast<int>(mode);
}

void AudioManager::onFrameDisplayed(std::uint64_t frameNumber, DalvLib::StaticMetadata sm)
{
    const IClipInfo* clip = mClip.load();
    // A frame of another clip, such as one still on its way after a clip change, must not move the
    // sound of the active clip.
    if (mPlayback != nullptr && clip != nullptr && clip->isSameClip(sm))
        mPlayback->onFramePresented(frameNumber);
}

void AudioManager::onAboutToDrawFrame(std::uint64_t frameNumber, DalvLib::StaticMetadata sm)
{
    const IClipInfo* clip = mClip.load();
    // The same test as for a displayed frame, made before the frame is drawn.
    if (mPlayback != nullptr && clip != nullptr && clip->isSameClip(sm))
        mPlayback->onAboutToDraw(frameNumber);
}
