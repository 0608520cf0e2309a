#include "Presentation/Playback/PlaybackControlModel.h"

#include <QDebug>

PlaybackControlModel::PlaybackControlModel(QObject* parent)
    : QObject(parent)
{
}

PlayerEnums::PlayerState PlaybackControlModel::playerState() const
{
    const std::lock_guard lock(mMutex);
    return mPlayerState;
}

void PlaybackControlModel::setPlayerState(PlayerEnums::PlayerState state)
{
    qDebug().noquote() << "Player state: " + PlayerEnums::toString(state);
    {
        const std::lock_guard lock(mMutex);
        if (mPlayerState == state) {
            return;
        }
        mPlayerState = state;
    }
    emit playerStateChanged(state);
}

PlayerEnums::RepeatMode PlaybackControlModel::repeatMode() const
{
    const std::lock_guard lock(mMutex);
    return mRepeatMode;
}

void PlaybackControlModel::setRepeatMode(PlayerEnums::RepeatMode mode)
{
    const std::lock_guard lock(mMutex);
    mRepeatMode = mode;
}

std::optional<std::uint64_t> PlaybackControlModel::displayedFrame() const
{
    const std::lock_guard lock(mMutex);
    return mDisplayedFrame;
}

void PlaybackControlModel::setDisplayedFrame(std::uint64_t n)
{
    {
        const std::lock_guard lock(mMutex);
        if (mDisplayedFrame == n) {
            return;
        }
        mDisplayedFrame = n;
    }
    emit frameDisplayed(n);
}

void PlaybackControlModel::resetDisplayedFrame()
{
    const std::lock_guard lock(mMutex);
    mDisplayedFrame.reset();
}
