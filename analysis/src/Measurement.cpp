#include "DalvAnalysis/Measurement.h"

#include "PixelRows.h"

#include <cmath>

namespace DalvAnalysis {

int codeOf(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 1.0)
        return kTopCode;
    return static_cast<int>(value * kTopCode + 0.5);
}

namespace {

void countRgbaU16(const ImageView& image, const Area& area, const LumaWeights& w, Histogram& h)
{
    const std::array<std::uint16_t, 65536>& codes = sixteenBitCodes();
    auto& r = h.bins[0];
    auto& g = h.bins[1];
    auto& b = h.bins[2];
    auto& y = h.bins[3];
    const double scale = 1.0 / 65535.0;
    for (std::uint32_t row = area.y; row < area.y + area.height; ++row) {
        const std::uint16_t* p = u16Row(image, row) + std::size_t(area.x) * 4;
        for (std::uint32_t i = 0; i < area.width; ++i, p += 4) {
            ++r[codes[p[0]]];
            ++g[codes[p[1]]];
            ++b[codes[p[2]]];
            ++y[codeOf((w.r * p[0] + w.g * p[1] + w.b * p[2]) * scale)];
        }
    }
}

void countFloat(const ImageView& image, const Area& area, const LumaWeights& w, Histogram& h)
{
    const std::uint32_t step = image.layout == PixelLayout::RgbF32 ? 3 : 1;
    const std::uint32_t gOff = step == 3 ? 1 : 0;
    const std::uint32_t bOff = step == 3 ? 2 : 0;
    for (std::uint32_t row = area.y; row < area.y + area.height; ++row) {
        const float* p = f32Row(image, row) + std::size_t(area.x) * step;
        for (std::uint32_t i = 0; i < area.width; ++i, p += step) {
            const double rv = p[0];
            const double gv = p[gOff];
            const double bv = p[bOff];
            ++h.bins[0][codeOf(rv)];
            ++h.bins[1][codeOf(gv)];
            ++h.bins[2][codeOf(bv)];
            ++h.bins[3][codeOf(w.r * rv + w.g * gv + w.b * bv)];
        }
    }
}

} // namespace

Histogram histogramOf(const ImageView& image, const std::optional<Area>& requested, const LumaWeights& weights)
{
    Histogram h;
    if (!checkImage(image).empty())
        return h;
    const Area area = clampArea(image, requested);
    if (area.empty())
        return h;
    if (image.layout == PixelLayout::RgbaU16)
        countRgbaU16(image, area, weights, h);
    else
        countFloat(image, area, weights, h);
    h.pixels = std::uint64_t(area.width) * area.height;
    return h;
}

Statistics statisticsOf(const Histogram& histogram)
{
    Statistics s;
    s.pixels = histogram.pixels;
    if (histogram.pixels == 0)
        return s;
    const double n = static_cast<double>(histogram.pixels);
    for (std::size_t c = 0; c < kChannels; ++c) {
        const auto& bins = histogram.bins[c];
        ChannelStatistics& out = s.channels[c];
        int lo = -1;
        int hi = -1;
        double sum = 0;
        for (std::size_t code = 0; code < kCodes; ++code) {
            if (bins[code] == 0)
                continue;
            if (lo < 0)
                lo = static_cast<int>(code);
            hi = static_cast<int>(code);
            sum += static_cast<double>(bins[code]) * static_cast<double>(code);
        }
        out.min = lo < 0 ? 0 : lo;
        out.max = hi < 0 ? 0 : hi;
        out.mean = sum / n;
        out.clippedPercent = 100.0 * static_cast<double>(bins[kTopCode]) / n;
        out.crushedPercent = 100.0 * static_cast<double>(bins[0]) / n;
    }
    return s;
}

double percentOfCode(double code)
{
    return code * 100.0 / kTopCode;
}

} // namespace DalvAnalysis
