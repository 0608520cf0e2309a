#pragma once

#include "Presentation/Playback/PlayerEnums.h"

#include <QObject>

#include <cstdint>
#include <mutex>
#include <optional>

// The playback state: player state, repeat mode and the displayed frame. Written from the GUI thread
// and from the render output thread; one mutex guards all three and is never held while a signal is
// emitted, so receivers on other threads get the signals queued.
class PlaybackControlModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(PlayerEnums::PlayerState playerState READ playerState WRITE setPlayerState NOTIFY playerStateChanged)

public:
    explicit PlaybackControlModel(QObject* parent = nullptr);

    PlayerEnums::PlayerState playerState() const;
    // Logs the state on every call; emits playerStateChanged only when it changes.
    void setPlayerState(PlayerEnums::PlayerState state);

    PlayerEnums::RepeatMode repeatMode() const;
    void setRepeatMode(PlayerEnums::RepeatMode mode);

    std::optional<std::uint64_t> displayedFrame() const;
    // Emits frameDisplayed unless n is already the displayed frame.
    void setDisplayedFrame(std::uint64_t n);
    void resetDisplayedFrame();

signals:
    void playerStateChanged(PlayerEnums::PlayerState newVal);
    void frameDisplayed(std::uint64_t displayedFrameNumber);

private:
    mutable std::mutex mMutex; // guards every member below
    PlayerEnums::PlayerState mPlayerState = PlayerEnums::STOP;
    PlayerEnums::RepeatMode mRepeatMode = PlayerEnums::RepeatMode::ONCE;
    std::optional<std::uint64_t> mDisplayedFrame;
};
