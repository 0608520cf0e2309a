#pragma once

#include "DalvAnalysis/Image.h"

#include <cstdint>

namespace DalvAnalysis {

// An area of a picture of from-size carried onto a picture of the same scene at to-size: scaled in proportion
// and rounded outward, at least one pixel, cut to the target picture. Empty for an empty area, a zero size, or
// an area that lies outside its own picture.
Area scaleArea(const Area& area, std::uint32_t fromWidth, std::uint32_t fromHeight, std::uint32_t toWidth,
    std::uint32_t toHeight);

} // namespace DalvAnalysis
