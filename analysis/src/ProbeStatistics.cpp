/*
 * Measures the lowest, highest and mean value of three channels over a rectangle of a 16-bit
 * picture, and turns a value of 0 to 1 into an 8-bit code. Input that cannot be measured gives
 * back the result as it was constructed. An area that overhangs the picture is cut to it, and sums
 * and extremes stay whole numbers until they are scaled at the end.
 */
#include "DalvAnalysis/ProbeStatistics.h"

#include <algorithm>
#include <cmath>

namespace DalvAnalysis {

ProbeStatistics probeStatistics(const U16Pixels& pixels, const Area& area)
{
    ProbeStatistics result;
    if (pixels.data == nullptr || (pixels.channels != 1 && pixels.channels != 4) || pixels.width == 0
        || pixels.height == 0) {
        return result;
    }
    const std::uint64_t needed = std::uint64_t{pixels.width} * pixels.height * pixels.channels;
    if (pixels.samples < needed || area.x >= pixels.width || area.y >= pixels.height || area.empty()) {
        return result;
    }
    // Added in 64 bits, so a large width cannot wrap round: x 90 and width 20 in a picture 100
    // wide end at 100.
    const std::uint32_t right = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{area.x} + area.width, pixels.width));
    const std::uint32_t bottom = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{area.y} + area.height, pixels.height));
    std::array<std::uint64_t, 3> sum{};
    std::array<std::uint16_t, 3> low{65535, 65535, 65535};
    std::array<std::uint16_t, 3> high{};
    for (std::uint32_t y = area.y; y < bottom; ++y) {
        const std::uint16_t* row = pixels.data + std::uint64_t{y} * pixels.width * pixels.channels;
        for (std::uint32_t x = area.x; x < right; ++x) {
            const std::uint16_t* p = row + std::uint64_t{x} * pixels.channels;
            for (std::size_t c = 0; c < 3; ++c) {
                // A one-channel picture's sample counts for all three channels.
                const std::uint16_t v = pixels.channels == 4 ? p[c] : p[0];
                sum[c] += v;
                low[c] = std::min(low[c], v);
                high[c] = std::max(high[c], v);
            }
        }
    }
    result.pixels = std::uint64_t{right - area.x} * (bottom - area.y);
    for (std::size_t c = 0; c < 3; ++c) {
        result.min[c] = low[c] / 65535.0;
        result.max[c] = high[c] / 65535.0;
        result.mean[c] = static_cast<double>(sum[c]) / static_cast<double>(result.pixels) / 65535.0;
    }
    return result;
}

int eightBitCode(double value)
{
    // Only not-a-number differs from itself, and std::lround has no defined result for it.
    if (!(value == value)) {
        return 0;
    }
    return static_cast<int>(std::clamp(std::lround(value * 255.0), 0L, 255L));
}

} // namespace DalvAnalysis
