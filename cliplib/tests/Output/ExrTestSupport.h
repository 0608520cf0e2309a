#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/PixelFormat.h"
#include "DalvLib/StaticMetadata.h"

#include <cstdint>

namespace DalvLib::Testing {

// A scene-linear Gamvo4 clip at 24 frames per second whose display rectangle is its stored size.
StaticMetadata exrClipMetadata(PixelFormat format, std::int64_t width, std::int64_t height);
// A frame shot at 1/48 s with the sensor at 24 frames per second.
DynamicMetadata exrFrameMetadata(std::uint64_t frameNo = 0);

} // namespace DalvLib::Testing
