#pragma once

#include "colour/Matrix3.h"

// ASC CDL v1.2 with clamping: out = clamp01(in x slope + offset)^power, then saturation
// around Rec.709 luma, clamped to [0, 1] again. Components are red, green, blue.
namespace UlvoImageSdk::Colour {

struct Cdl {
    Vec3 slope{1, 1, 1};
    Vec3 offset{0, 0, 0};
    Vec3 power{1, 1, 1};
    double saturation = 1;
};

constexpr Vec3 kRec709Luma{0.2126, 0.7152, 0.0722};

Vec3 applyCdl(const Cdl& cdl, const Vec3& rgb);

} // namespace UlvoImageSdk::Colour
