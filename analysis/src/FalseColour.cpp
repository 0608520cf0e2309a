#include "DalvAnalysis/FalseColour.h"

#include "PixelRows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace DalvAnalysis {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Whole-stop bands are cut at half stops, so a patch exposed at a whole stop sits inside its band.
constexpr FalseColourBand kStopBands[] = {
    {"clipped", {255, 0, 0}, 0, 0},
    {"+5 stops and over", {255, 128, 0}, 4.5, kInf},
    {"+2 to +5", {255, 230, 0}, 1.5, 4.5},
    {"+1 (skin highlights)", {255, 140, 200}, 0.5, 1.5},
    {"middle grey \u00B11/3 stop", {0, 200, 80}, -1.0 / 3.0, 1.0 / 3.0 + 1e-12},
    {"-2 to -5", {0, 110, 255}, -4.5, -1.5},
    {"-5 and under", {100, 0, 170}, -kInf, -4.5},
    {"crushed", {40, 0, 70}, 0, 0},
};

// IRE-style bands of display code, in percent of the top code.
constexpr FalseColourBand kIreBands[] = {
    {"clipped (100 IRE)", {255, 0, 0}, 0, 0},
    {"93 to 99 IRE (highlights)", {255, 230, 0}, 93, 99.5},
    {"52 to 58 IRE (skin)", {255, 140, 200}, 52, 58},
    {"41 to 48 IRE (middle grey)", {0, 200, 80}, 41, 48},
    {"2 to 10 IRE (shadows)", {0, 110, 255}, 2, 10},
    {"crushed (under 2 IRE)", {40, 0, 70}, 0, 0},
};

constexpr double kCrushedIre = 2.0;

double luma(const LumaWeights& w, double r, double g, double b)
{
    return w.r * r + w.g * g + w.b * b;
}

} // namespace

std::span<const FalseColourBand> falseColourBands(FalseColourScale scale)
{
    if (scale == FalseColourScale::DisplayIre)
        return kIreBands;
    return kStopBands;
}

LogReading readLog(const LogCurve& curve, const LumaWeights& weights, double r, double g, double b)
{
    LogReading reading;
    reading.code = {r, g, b};
    for (std::size_t c = 0; c < 3; ++c) {
        reading.linear[c] = curve.decode(reading.code[c]);
        reading.clipped = reading.clipped || reading.code[c] >= kClipCode;
    }
    const double y = luma(weights, reading.linear[0], reading.linear[1], reading.linear[2]);
    reading.crushed = !(y > 0.0);
    reading.stops = reading.crushed ? -kInf : std::log2(y / kMiddleGrey);
    return reading;
}

std::optional<std::size_t> bandOf(FalseColourScale scale, double measure, bool clipped, bool crushed)
{
    const std::span<const FalseColourBand> bands = falseColourBands(scale);
    if (clipped)
        return 0;
    if (crushed)
        return bands.size() - 1;
    for (std::size_t i = 1; i + 1 < bands.size(); ++i) {
        if (measure >= bands[i].low && measure < bands[i].high)
            return i;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> falseColourPicture(const ImageView& image, FalseColourScale scale, const LogCurve& curve,
    const LumaWeights& weights, std::span<const std::uint8_t> clipMask)
{
    if (!checkImage(image).empty())
        return {};
    const bool masked = !clipMask.empty();
    if (masked && clipMask.size() != std::size_t(image.width) * image.height)
        return {};
    const std::span<const FalseColourBand> bands = falseColourBands(scale);
    std::vector<std::uint8_t> out(std::size_t(image.width) * image.height * 4);
    for (std::uint32_t row = 0; row < image.height; ++row) {
        visitSampled(image, Area{0, row, image.width, 1}, 1, 1, [&](std::uint32_t column, float r, float g, float b) {
            std::optional<std::size_t> band;
            const double grey = luma(weights, r, g, b);
            if (scale == FalseColourScale::LogStops) {
                const LogReading reading = readLog(curve, weights, r, g, b);
                // Raw: a sample at the sensor's white, or the log encoding at its top; else the top code only.
                const bool clipped
                    = reading.clipped || (masked && clipMask[std::size_t(row) * image.width + column] != 0);
                band = bandOf(scale, reading.stops, clipped, reading.crushed);
            } else {
                const bool clipped = (masked && clipMask[std::size_t(row) * image.width + column] != 0)
                    || r >= kClipCode || g >= kClipCode || b >= kClipCode;
                const double ire = grey * 100.0;
                band = bandOf(scale, ire, clipped, ire < kCrushedIre);
            }
            std::uint8_t* p = &out[(std::size_t(row) * image.width + column) * 4];
            if (band) {
                p[0] = bands[*band].colour[0];
                p[1] = bands[*band].colour[1];
                p[2] = bands[*band].colour[2];
            } else {
                const auto v = static_cast<std::uint8_t>(std::lround(std::clamp(grey, 0.0, 1.0) * 255.0));
                p[0] = p[1] = p[2] = v;
            }
            p[3] = 255;
        });
    }
    return out;
}

std::optional<LogReading> readLogArea(
    const ImageView& image, const Area& area, const LogCurve& curve, const LumaWeights& weights)
{
    if (!checkImage(image).empty())
        return std::nullopt;
    const Area inside = clampArea(image, area);
    if (inside.empty())
        return std::nullopt;
    std::array<double, 3> sum{};
    std::uint64_t count = 0;
    visitSampled(image, inside, 1, 1, [&](std::uint32_t, float r, float g, float b) {
        sum[0] += r;
        sum[1] += g;
        sum[2] += b;
        ++count;
    });
    if (count == 0)
        return std::nullopt;
    return readLog(curve, weights, sum[0] / double(count), sum[1] / double(count), sum[2] / double(count));
}

} // namespace DalvAnalysis
