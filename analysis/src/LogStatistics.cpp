/*
 * Measures a log-encoded float picture in code values and, after decoding, in linear light and
 * stops from middle grey. One pass over the clamped area gathers extremes, sums and counts; the
 * means follow from the sums afterwards.
 */
#include "DalvAnalysis/LogStatistics.h"

#include "DalvAnalysis/FalseColour.h"
#include "PixelRows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace DalvAnalysis {

namespace {

double stopsOf(double luma)
{
    // Twice middle grey gives 1, half of it -1. Zero, negative and not-a-number luma give minus
    // infinity.
    return luma > 0.0 ? std::log2(luma / kMiddleGrey) : -std::numeric_limits<double>::infinity();
}

} // namespace

LogStatistics logStatistics(const ImageView& image, const Area& area, const LogCurve& curve, const LumaWeights& weights)
{
    LogStatistics s;
    // Sixteen-bit pictures and those failing the check return the untouched result, with no pass
    // made.
    if (image.layout == PixelLayout::RgbaU16 || !checkImage(image).empty())
        return s;
    const Area inside = clampArea(image, area);
    if (inside.empty())
        return s;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    std::array<double, 3> codeSum{};
    std::array<double, 3> linearSum{};
    for (std::size_t c = 0; c < 3; ++c) {
        // Starting from the infinities lets the first pixel set both extremes.
        s.code[c] = {kInf, 0, -kInf};
        s.linear[c] = {kInf, 0, -kInf};
    }
    double lowLuma = kInf;
    double highLuma = -kInf;
    visitSampled(image, inside, 1, 1, [&](std::uint32_t, float r, float g, float b) {
        const double code[3] = {r, g, b};
        double linear[3];
        bool clipped = false;
        for (std::size_t c = 0; c < 3; ++c) {
            linear[c] = curve.decode(code[c]);
            codeSum[c] += code[c];
            linearSum[c] += linear[c];
            s.code[c].min = std::min(s.code[c].min, code[c]);
            s.code[c].max = std::max(s.code[c].max, code[c]);
            s.linear[c].min = std::min(s.linear[c].min, linear[c]);
            s.linear[c].max = std::max(s.linear[c].max, linear[c]);
            // One channel at the clip code is enough, and the pixel still counts once.
            clipped = clipped || code[c] >= kClipCode;
        }
        const double luma = weights.r * linear[0] + weights.g * linear[1] + weights.b * linear[2];
        lowLuma = std::min(lowLuma, luma);
        highLuma = std::max(highLuma, luma);
        s.clippedPixels += clipped ? 1 : 0;
        // Written this way round, a not-a-number luma counts as crushed too.
        s.crushedPixels += luma > 0.0 ? 0 : 1;
    });
    s.pixels = std::uint64_t(inside.width) * inside.height;
    const double n = static_cast<double>(s.pixels);
    for (std::size_t c = 0; c < 3; ++c) {
        s.code[c].mean = codeSum[c] / n;
        s.linear[c].mean = linearSum[c] / n;
    }
    // Luma is a weighted sum, so weighting the channel means equals averaging the luma of each
    // pixel.
    const double meanLuma
        = weights.r * s.linear[0].mean + weights.g * s.linear[1].mean + weights.b * s.linear[2].mean;
    s.stops = {stopsOf(lowLuma), stopsOf(meanLuma), stopsOf(highLuma)};
    return s;
}

} // namespace DalvAnalysis
