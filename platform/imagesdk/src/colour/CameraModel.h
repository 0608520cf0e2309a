#pragma once

#include "colour/Gamut.h"

#include <optional>
#include <string>

// The camera model of the raw decoder (ours): three sensor generations, each an RGB space with
// an equal-energy white, and the white balance and colour matrix that take balanced camera RGB
// to a camera gamut under D65.
namespace UlvoImageSdk::Colour {

enum class SensorGeneration : std::uint8_t { K2, K3, K4 };

// From a colorimetricDataSet text ("K2X", "K3RevB-QVND", "cameraSpecific"); empty if unknown.
std::optional<SensorGeneration> sensorGenerationOf(const std::string& colorimetricDataSet);

// Camera RGB to CIE XYZ: (1, 1, 1) goes to the equal-energy white with Y = 1.
Matrix3 cameraToXyz(SensorGeneration generation);

struct WhiteBalance {
    // Per-channel gains on the mosaic; green is 1.
    Vec3 gains;
    // Balanced camera RGB to the linear gamut; (1, 1, 1) goes to (1, 1, 1).
    Matrix3 toGamut;
};

// For a scene lit at kelvin/tint, rendered into the given gamut (D65).
WhiteBalance whiteBalance(SensorGeneration generation, double kelvin, double tint, Primaries gamut);

// Camera RGB of the illuminant with Y = 1.
Vec3 illuminantCameraRgb(SensorGeneration generation, double kelvin, double tint);

// A raw value of 1.0 after white balance is this much scene-linear light at EI 800 (six stops
// above 18 % grey).
constexpr double kRawSceneScale = 11.52;
constexpr double kReferenceExposureIndex = 800.0;

} // namespace UlvoImageSdk::Colour
