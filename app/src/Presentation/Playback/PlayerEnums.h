#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// The enumerations of playback, registered with the meta-object system.
namespace PlayerEnums {
Q_NAMESPACE

enum PlayerState {
    STOP = 0,
    PLAY = 1,
    PLAYREVERSE = 2,
    STEPFORWARD = 3,
    STEPBACK = 4,
    CLIPNEXT = 5,
    CLIPBACK = 6,
    PINGPONG = 7,
    LOOP = 8
};
Q_ENUM_NS(PlayerState)

enum PlaybackDirection { FORWARD = 0, BACKWARD = 1 };
Q_ENUM_NS(PlaybackDirection)

// Scoped: its PINGPONG would clash with the player state's.
enum class RepeatMode { ONCE = 0, REPEAT = 1, PINGPONG = 2 };
Q_ENUM_NS(RepeatMode)

enum FrameRate {
    FPS_1 = 0,
    FPS_2 = 1,
    FPS_5 = 2,
    FPS_10 = 3,
    FPS_23_976 = 4,
    FPS_24 = 5,
    FPS_25 = 6,
    FPS_29_97 = 7,
    FPS_30 = 8,
    FPS_48 = 9,
    FPS_50 = 10,
    FPS_59_94 = 11,
    FPS_60 = 12,
    FPS_90 = 13,
    FPS_96 = 14,
    FPS_120 = 15,
    FPS_AUTO = 16,
    FPS_MAX = 17
};
Q_ENUM_NS(FrameRate)

// The key of a player state ("STOP", "PLAY", ...); "UNKNOWN" for any other value.
QString toString(PlayerState state);

// PLAY and PLAYREVERSE: the states that run frames one after another at the selected rate.
constexpr bool isPlaying(PlayerState state)
{
    return state == PLAY || state == PLAYREVERSE;
}

} // namespace PlayerEnums
