#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace DalvAudio {

// Which of a clip's channels go to the left and right outputs. A channel number the clip does not have
// wraps around its channel count, so a routing kept for another clip still plays something of this one
// (a mono clip plays its one channel on both sides).
struct ChannelRouting {
    enum class Mode { Pair, Downmix, Solo };
    Mode mode = Mode::Pair;
    int left = 0;  // Pair: channel index (from 0) to the left output
    int right = 1; // Pair: channel index to the right output
    int solo = 0;  // Solo: the one channel, on both outputs

    // The text kept in the settings ("pair 0 1", "downmix", "solo 3") and back; an unreadable text gives
    // the default routing.
    std::string toText() const;
    static ChannelRouting fromText(const std::string& text);
    bool operator==(const ChannelRouting&) const = default;
};

// Mixes frames of planar channels into interleaved stereo (out holds 2 x frames), times gain, clamped to
// [-1, 1]. Downmix is the mean of all channels. No channels give silence.
void mixToStereo(std::span<const float* const> channels, std::size_t frames, const ChannelRouting& routing,
    float gain, std::span<float> out);

} // namespace DalvAudio
