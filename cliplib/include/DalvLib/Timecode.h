#pragma once

#include <cstdint>

namespace DalvLib {

// hours << 24 | minutes << 16 | seconds << 8 | frames, each a plain binary byte (not BCD).
// Drop-frame counting follows from the frame rate it is used with.
struct Timecode {
    std::uint32_t value = 0;

    static constexpr Timecode fromFields(std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds,
                                         std::uint32_t frames) noexcept
    {
        return Timecode{(hours & 0xFFu) << 24 | (minutes & 0xFFu) << 16 | (seconds & 0xFFu) << 8 | (frames & 0xFFu)};
    }
    constexpr std::uint32_t hours() const noexcept { return value >> 24 & 0xFFu; }
    constexpr std::uint32_t minutes() const noexcept { return value >> 16 & 0xFFu; }
    constexpr std::uint32_t seconds() const noexcept { return value >> 8 & 0xFFu; }
    constexpr std::uint32_t frames() const noexcept { return value & 0xFFu; }

    friend constexpr bool operator==(const Timecode&, const Timecode&) = default;
};

} // namespace DalvLib
