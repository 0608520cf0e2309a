#pragma once

#include <QPointF>

#include <array>

// The colour wheel's mapping between a handle offset with a Master level and three channel values,
// and its inverse. Pure; any thread.
namespace DalvQt::ColorPanel {

struct WheelScale {
    double lowest = 0.0;
    double highest = 1.0;
    // 1 turns the wheel's direction round; any other value is the normal direction.
    int mode = 0;
};

struct WheelValues {
    // Red, green, blue.
    std::array<double, 3> rgb{};
    // A channel was held at lowest or highest.
    bool clamped = false;
};

struct WheelSetting {
    // x to the right, y downwards, never longer than 1.
    QPointF offset;
    double master = 0.0;
};

// offset is the handle's offset from the wheel's centre (x right, y down, length up to 1); at the
// rim a channel moves 10/9 of half the range from the Master level. Blue lies at 0 degrees, red at
// 120, green at 240, counter-clockwise with y up.
WheelValues wheelToValues(const WheelScale& scale, QPointF offset, double master);
// The offset and Master level that give rgb; a colour balance beyond the wheel comes back on its rim.
WheelSetting valuesToWheel(const WheelScale& scale, const std::array<double, 3>& rgb);

} // namespace DalvQt::ColorPanel
