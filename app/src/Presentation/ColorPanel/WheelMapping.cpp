/*
 * Maps a wheel offset and a Master level to three channel values and back. Both directions work on
 * a -1 to 1 scale, where Master is the mean of the channels and the offset their distance from it.
 */
#include "Presentation/ColorPanel/WheelMapping.h"

#include <algorithm>
#include <cmath>

namespace DalvQt::ColorPanel {

namespace {

// At the rim a channel reaches 10/9 of half the range.
constexpr double kRimGain = 1.1111111111111112;
constexpr double kInverseGain = 0.9;
constexpr double kSin60 = 0.8660254037844386;
constexpr double kSqrt3 = 1.7320508075688772;

double sign(const WheelScale& scale)
{
    return scale.mode == 1 ? -1.0 : 1.0;
}

// From lowest..highest to -1..1.
double normalised(const WheelScale& scale, double value)
{
    // highest must differ from lowest, or this divides by zero.
    return (value - scale.lowest) / (scale.highest - scale.lowest) * 2.0 - 1.0;
}

} // namespace

WheelValues wheelToValues(const WheelScale& scale, QPointF offset, double master)
{
    const double range = scale.highest - scale.lowest;
    const double m = normalised(scale, master);
    const double x = offset.x() * kRimGain;
    const double y = -offset.y() * kRimGain;
    const double s = sign(scale);
    // The three directions add up to zero, so Master stays the mean until a channel is clamped.
    // For 0 to 2, Master 1, offset (1, 0) and mode 0, blue reaches 1.056, is held at 1 and gives
    // 2; red and green give 0.444.
    const std::array<double, 3> positions = {
        (m + s * (-0.5 * x + kSin60 * y) + 1.0) / 2.0,
        (m + s * (-0.5 * x - kSin60 * y) + 1.0) / 2.0,
        (m + s * x + 1.0) / 2.0,
    };
    WheelValues result;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const double clamped = std::clamp(positions[i], 0.0, 1.0);
        result.clamped = result.clamped || clamped != positions[i];
        result.rgb[i] = clamped * range + scale.lowest;
    }
    return result;
}

WheelSetting valuesToWheel(const WheelScale& scale, const std::array<double, 3>& rgb)
{
    const double range = scale.highest - scale.lowest;
    const double nr = normalised(scale, rgb[0]);
    const double ng = normalised(scale, rgb[1]);
    const double nb = normalised(scale, rgb[2]);
    const double h = (nr + ng + nb) / 3.0;
    const double s = sign(scale);
    const double a = (nr - h) * s;
    const double b = (ng - h) * s;
    double x = (a + b) * -kInverseGain;
    double y = (a - b) / -kSqrt3 * kInverseGain;
    const double length = std::hypot(x, y);
    // Scaling both parts keeps the direction and shortens the offset to the rim.
    if (length > 1.0) {
        x /= length;
        y /= length;
    }
    return {QPointF(x, y), (h + 1.0) * 0.5 * range + scale.lowest};
}

} // namespace DalvQt::ColorPanel
