/*
 * Maps a pixel rectangle between two sizes of one picture by scaling each axis on its own as a
 * half-open range, then joining both ranges into a rectangle.
 */
#include "DalvAnalysis/AreaMapping.h"

#include <algorithm>
#include <cmath>

namespace DalvAnalysis {

namespace {

// [first, last) of one side; first < last within 0..to when the area meets its picture.
void scaleSide(std::uint32_t at, std::uint32_t length, std::uint32_t from, std::uint32_t to, std::uint32_t& first,
    std::uint32_t& last)
{
    const double scale = static_cast<double>(to) / from;
    // Summed in 64 bits, as at + length can pass the 32-bit range; the part beyond the source side
    // is cut.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{at} + length, from);
    const double low = std::floor(at * scale);
    // From 10 to 4 pixels, at 3 with length 1 gives 1.2 and 1.6, so low is 1 and high 2.
    const double high = std::max(low + 1.0, std::ceil(static_cast<double>(end) * scale));
    first = static_cast<std::uint32_t>(std::min(low, static_cast<double>(to)));
    last = static_cast<std::uint32_t>(std::min(high, static_cast<double>(to)));
}

} // namespace

Area scaleArea(const Area& area, std::uint32_t fromWidth, std::uint32_t fromHeight, std::uint32_t toWidth,
    std::uint32_t toHeight)
{
    if (area.empty() || fromWidth == 0 || fromHeight == 0 || toWidth == 0 || toHeight == 0 || area.x >= fromWidth
        || area.y >= fromHeight)
        return Area{};
    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
    scaleSide(area.x, area.width, fromWidth, toWidth, left, right);
    scaleSide(area.y, area.height, fromHeight, toHeight, top, bottom);
    if (right <= left || bottom <= top)
        return Area{};
    return Area{left, top, right - left, bottom - top};
}

} // namespace DalvAnalysis
