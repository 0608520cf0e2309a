#include "Presentation/Playback/PlaybackController.h"

#include "Core/Clip/IClipInfo.h"
#include "Presentation/Playback/PlaybackControlModel.h"
#include "Utils/TimeMeasure.h"

#include <algorithm>
#include <QMetaObject>

#include <optional>
#include <utility>

namespace {
constexpr quint64 kMeterWarmUp = 2;
}

// The steady clock's pacing sleeps through its wait; with only a clock of the same readings it would spin.
PlaybackController::PlaybackController(PlaybackControlModel* model, QObject* parent)
    : PlaybackController(
        model, new FrameRateController(nullptr), [] { return std::chrono::steady_clock::now(); }, parent)
{
}

PlaybackController::PlaybackController(PlaybackControlModel* model, FrameRateController::Clock clock, QObject* parent)
    : PlaybackController(model, new FrameRateController(clock, nullptr), clock, parent)
{
}

PlaybackController::PlaybackController(
    PlaybackControlModel* model, FrameRateController* pacing, FrameRateController::Clock meterClock, QObject* parent)
    : QObject(parent)
    , mModel(model)
    , mFrameRateController(pacing)
    , mMeter(new TimeMeasure(kMeterWarmUp, std::move(meterClock), this))
{
    mFrameRateController->setParent(this);
    connect(mFrameRateController, &FrameRateController::activeFrameRate, this, &PlaybackController::activeFrameRate);
    connect(mModel, &PlaybackControlModel::playerStateChanged, this, &PlaybackController::onPlayerStateChangedRequest,
        Qt::AutoConnection);
}

void PlaybackController::onPlayerStateChangedRequest(PlayerEnums::PlayerState state)
{
    // A new run measures its own frames only: stamps of an earlier run, of steps or of a pause would
    // pull the rate down for many frames.
    if (PlayerEnums::isPlaying(state) && !mPlaying) {
        mMeter->restart();
    }
    mPlaying = PlayerEnums::isPlaying(state);
    requestFrames();
}

void PlaybackController::onSelectedFrameRateChanged(PlayerEnums::FrameRate selectedFrameRate)
{
    mFrameRateController->setFrameRate(selectedFrameRate);
}

void PlaybackController::setActiveClipInfo(const IClipInfo* clip)
{
    mMeter->restart();
    const std::lock_guard lock(mMutex);
    if (clip == mActiveClip) {
        return;
    }
    mActiveClip = clip;
    mFrameRateController->setActiveClipInfo(clip);
    mModel->resetDisplayedFrame();
}

void PlaybackController::emitActiveFrameRate()
{
    mFrameRateController->emitActiveFrameRate();
}

void PlaybackController::setClipOpening(bool opening)
{
    mClipOpening.store(opening);
}

void PlaybackController::requestFrames()
{
    if (mClipOpening.load()) {
        // A run waits for the clip being opened; a step or jump has no frame to go to.
        const PlayerEnums::PlayerState state = mModel->playerState();
        if (!PlayerEnums::isPlaying(state) && state != PlayerEnums::STOP)
            mModel->setPlayerState(PlayerEnums::STOP);
        return;
    }
    std::optional<std::uint64_t> d;
    std::uint64_t n = 0;
    {
        const std::lock_guard lock(mMutex);
        if (mActiveClip == nullptr) {
            return;
        }
        d = mModel->displayedFrame();
        n = mActiveClip->frameCount();
    }
    // A clip without frames has nothing to render.
    if (n == 0) {
        return;
    }
    // A displayed frame left from another clip must not ask for a frame beyond this one.
    if (d && *d >= n) {
        d = n - 1;
    }
    if (n == 1) {
        mModel->setPlayerState(PlayerEnums::STOP);
    }

    using RepeatMode = PlayerEnums::RepeatMode;
    switch (mModel->playerState()) {
    case PlayerEnums::STOP:
        emit renderFrames(d.value_or(0), 1, +1);
        break;
    case PlayerEnums::PLAY: {
        std::uint64_t s = d.value_or(0);
        if (s == n - 1) {
            switch (mModel->repeatMode()) {
            case RepeatMode::ONCE:
                mModel->setPlayerState(PlayerEnums::STOP);
                return;
            case RepeatMode::REPEAT:
                s = 0;
                break;
            case RepeatMode::PINGPONG:
                mModel->setPlayerState(PlayerEnums::PLAYREVERSE);
                return;
            }
        }
        const std::uint64_t start = s == 0 ? 0 : s + 1;
        emit renderFrames(start, n - start, +1);
        break;
    }
    case PlayerEnums::STEPFORWARD: {
        mModel->setPlayerState(PlayerEnums::STOP);
        const std::uint64_t start = d ? *d + 1 : 0;
        if (start != n) {
            emit renderFrames(start, 1, +1);
        }
        break;
    }
    case PlayerEnums::PLAYREVERSE: {
        std::uint64_t e = d.value_or(n);
        if (e == 0) {
            switch (mModel->repeatMode()) {
            case RepeatMode::ONCE:
                mModel->setPlayerState(PlayerEnums::STOP);
                return;
            case RepeatMode::REPEAT:
                e = n;
                break;
            case RepeatMode::PINGPONG:
                mModel->setPlayerState(PlayerEnums::PLAY);
                return;
            }
        }
        emit renderFrames(e - 1, e, -1);
        break;
    }
    case PlayerEnums::STEPBACK: {
        mModel->setPlayerState(PlayerEnums::STOP);
        const std::uint64_t e = d.value_or(n);
        if (e != 0) {
            emit renderFrames(e - 1, 1, -1);
        }
        break;
    }
    case PlayerEnums::CLIPNEXT:
        mModel->setPlayerState(PlayerEnums::STOP);
        emit renderFrames(n - 1, 1, +1);
        break;
    case PlayerEnums::CLIPBACK:
        mModel->setPlayerState(PlayerEnums::STOP);
        emit renderFrames(0, 1, +1);
        break;
    case PlayerEnums::PINGPONG:
    case PlayerEnums::LOOP:
        break;
    }
}

bool PlaybackController::hasActiveClip()
{
    const std::lock_guard lock(mMutex);
    return mActiveClip != nullptr;
}

void PlaybackController::paceFrame()
{
    if (hasActiveClip() && PlayerEnums::isPlaying(mModel->playerState())) {
        mFrameRateController->waitForNextFrame();
    }
}

bool PlaybackController::paceFrame(std::uint64_t frameNumber, const FrameRateController::SuccessorReady& successorReady)
{
    std::uint64_t frameCount = 0;
    {
        const std::lock_guard lock(mMutex);
        if (mActiveClip == nullptr) {
            return true;
        }
        frameCount = mActiveClip->frameCount();
    }
    const PlayerEnums::PlayerState state = mModel->playerState();
    if (!PlayerEnums::isPlaying(state)) {
        mDropsInRow = 0;
        return true;
    }
    const bool mayDrop = state == PlayerEnums::PLAY && frameNumber + 1 < frameCount && mDropsInRow < kMaxDropsInRow;
    if (mFrameRateController->waitForFrame(frameNumber, mayDrop, successorReady)) {
        mDropsInRow = 0;
        return true;
    }
    ++mDropsInRow;
    ++mFramesDropped;
    return false;
}

void PlaybackController::noteFramesLeftOut(std::uint64_t count)
{
    const std::uint64_t inRow = static_cast<std::uint64_t>(mDropsInRow) + count;
    mDropsInRow = static_cast<int>(std::min<std::uint64_t>(kMaxDropsInRow, inRow));
}

void PlaybackController::onFrameDisplayed(std::uint64_t frameNumber)
{
    if (!hasActiveClip()) {
        return;
    }
    // Only frames of a run are measured: a stopped frame (a step, a new look) says nothing of the rate.
    // The stamp is the frame's arrival on screen.
    if (PlayerEnums::isPlaying(mModel->playerState())) {
        mMeter->addTimestamp();
        const double fps = mFrameRateController->framesPerSecond();
        if (fps != -1.0) {
            emit actualFrameRate(mMeter->fps(), fps);
        }
    }
    updateAfterFrame(frameNumber);
}

void PlaybackController::onFrameNotShown(std::uint64_t frameNumber)
{
    if (!hasActiveClip()) {
        return;
    }
    endRunAt(frameNumber);
}

void PlaybackController::queueRequestFrames()
{
    QMetaObject::invokeMethod(this, &PlaybackController::requestFrames, Qt::QueuedConnection);
}

void PlaybackController::updateAfterFrame(std::uint64_t f)
{
    mModel->setDisplayedFrame(f);
    endRunAt(f);
}

void PlaybackController::endRunAt(std::uint64_t f)
{
    // The run was stopped when another clip was chosen; a run started since is for that clip.
    if (mClipOpening.load()) {
        return;
    }
    std::uint64_t frameCount = 0;
    {
        const std::lock_guard lock(mMutex);
        if (mActiveClip == nullptr) {
            mModel->setPlayerState(PlayerEnums::STOP);
            return;
        }
        frameCount = mActiveClip->frameCount();
    }
    if (frameCount == 0) {
        return;
    }
    const std::uint64_t last = frameCount - 1;
    const PlayerEnums::PlayerState state = mModel->playerState();
    using RepeatMode = PlayerEnums::RepeatMode;
    if (f == last && state == PlayerEnums::PLAY) {
        if (mModel->repeatMode() == RepeatMode::ONCE) {
            mModel->setPlayerState(PlayerEnums::STOP);
        } else if (mModel->repeatMode() == RepeatMode::REPEAT) {
            mModel->resetDisplayedFrame();
            queueRequestFrames();
        } else if (mModel->repeatMode() == RepeatMode::PINGPONG) {
            mModel->setPlayerState(PlayerEnums::PLAYREVERSE);
            queueRequestFrames();
        }
    } else if (f == 0 && state == PlayerEnums::PLAYREVERSE) {
        if (mModel->repeatMode() == RepeatMode::ONCE) {
            mModel->setPlayerState(PlayerEnums::STOP);
        } else if (mModel->repeatMode() == RepeatMode::REPEAT) {
            mModel->setDisplayedFrame(last);
            queueRequestFrames();
        } else if (mModel->repeatMode() == RepeatMode::PINGPONG) {
            mModel->setPlayerState(PlayerEnums::PLAY);
            queueRequestFrames();
        }
    }
}
