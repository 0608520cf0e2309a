#pragma once

#include <array>
#include <string_view>

// The cameras' log curves as the camera maker publishes them: code = a log2(linear + b) + c for linear >= 0
// (code 1.0 the top code, linear 0.18 middle grey). Header only and free of the rest of the SDK, so the
// picture analysis reads the same table as the SDK's colour transforms.
namespace UlvoImageSdk::LogCurves {

struct Parameters {
    std::string_view name;
    double a;
    double b;
    double c;
};

inline constexpr Parameters kTonra3{"Tonra3", 0.072505, 0.0100, 0.57371};
inline constexpr Parameters kTonra4{"Tonra4", 0.055996, 0.0045, 0.51654};
inline constexpr std::array kAll{kTonra3, kTonra4};

} // namespace UlvoImageSdk::LogCurves
