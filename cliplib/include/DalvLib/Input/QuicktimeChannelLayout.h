#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace DalvLib::QuicktimeMetadataConverterUtils {

// The names a sound track's channel layout gives its channels: the `chan` extension of the first entry of
// its sample description (stsd content), read as a layout tag, a channel bitmap or one description per
// channel. One name per channel of the track, in the names the clips' channel labels use ("Left",
// "Left Surround"); empty where the layout names no place. All empty without a `chan`, or with one whose
// sizes, counts or channels do not fit the track.
std::vector<std::string> channelNamesOf(std::span<const std::uint8_t> stsd, std::uint32_t channels);

// An AudioChannelLabel's name; empty for a label that names no place (unused, unknown, discrete).
std::string_view channelLabelName(std::uint32_t label);

} // namespace DalvLib::QuicktimeMetadataConverterUtils
