#pragma once

#include "DalvLib/Input/IClipSource.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace DalvLib {

// The CRC-32C of size bytes continuing from crc (0 to begin): the CRC of a concatenation is the CRC of
// its second piece computed from the CRC of the first. Any thread.
std::uint32_t computeCrc32c(const void* data, std::size_t size, std::uint32_t crc);

} // namespace DalvLib

// Frame-by-frame comparison of two clip sources, and a raw clip's check against its own checksums.
// Differences are messages filed under a frame (key -1: the clips as a whole); source and JSON errors
// pass through. Two clips are comparable when the shorter one's frames lie within the longer one, by the
// clip start frame number and duration of their static metadata.
namespace DalvLib::Input {

using FrameDifferences = std::map<std::int64_t, std::vector<std::string>>;
// Called after each frame with the frames done and the frames to do; it may throw to stop the work (the
// exception passes through).
using FrameProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Static and per-frame metadata; per-frame on the task pool, calls into each source serialised.
bool compareMetadata(IMetadataSource& source1, IMetadataSource& source2, std::vector<std::string>& staticDifferences,
                     FrameDifferences& frameDifferences);
bool compareVideoFrameChecksums(IClipSource& source1, IClipSource& source2, FrameDifferences& frameDifferences);
bool compareAudioFrameChecksums(IClipSource& source1, IClipSource& source2, FrameDifferences& frameDifferences);
// (identical, comparable). When a report is given and the clips differ, it becomes the JSON report.
std::pair<bool, bool> compareClips(IClipSource& source1, IClipSource& source2,
                                   std::vector<std::string>& staticDifferences, FrameDifferences& frameDifferences,
                                   std::string* report, bool skipMetadata, bool skipVideo, bool skipAudio,
                                   const FrameProgress& progress = {});
// (passed, supported): raw uncompressed and raw Vrx clips against the checksums in their frame metadata.
std::pair<bool, bool> verifyVideoFrameChecksums(IClipSource& clip, FrameDifferences& frameDifferences,
                                                std::string* report, const FrameProgress& progress = {});

} // namespace DalvLib::Input
