/*
 * Models the camera's raw colour for each sensor generation and derives the white balance from it.
 * A data-set name selects a generation, the generation selects a set of primaries, and these give
 * the matrix to XYZ. Its inverse turns the illuminant into camera RGB, from which both the gains
 * and the matrix to the output gamut follow.
 */
#include "colour/CameraModel.h"

#include "colour/Planckian.h"

namespace UlvoImageSdk::Colour {

namespace {

constexpr Chromaticity kEqualEnergy{1.0 / 3.0, 1.0 / 3.0};

struct GenerationRow {
    const char* prefix;
    SensorGeneration generation;
};

// Data-set names by prefix; QVND variants share their base set.
constexpr GenerationRow kGenerations[] = {
    {"K2", SensorGeneration::K2}, {"K3", SensorGeneration::K3}, {"K4", SensorGeneration::K4},
    {"cameraSpecific", SensorGeneration::K4}};

} // namespace

std::optional<SensorGeneration> sensorGenerationOf(const std::string& set)
{
    static const char* const known[] = {"K2X",    "K2X-QVND",    "K3RevB",    "K3RevB-QVND", "K3RevC",
                                        "K3RevC-QVND", "K3X", "K4RevA", "K4RevA-QVND", "cameraSpecific"};
    bool listed = false;
    for (const char* k : known) {
        listed = listed || set == k;
    }
    // The full name must be listed before its prefix counts: "K3RevB-QVND" gives K3, while an
    // unlisted "K3Z" gives nothing.
    if (!listed) {
        return std::nullopt;
    }
    for (const GenerationRow& row : kGenerations) {
        // rfind from position 0 can match only at the start, so this is a starts-with test.
        if (set.rfind(row.prefix, 0) == 0) {
            return row.generation;
        }
    }
    return std::nullopt;
}

Matrix3 cameraToXyz(SensorGeneration generation)
{
    switch (generation) {
    case SensorGeneration::K2:
        return rgbToXyz(PrimaryChromaticities{{0.66, 0.33}, {0.29, 0.60}, {0.15, 0.07}}, kEqualEnergy);
    case SensorGeneration::K3:
        return rgbToXyz(PrimaryChromaticities{{0.67, 0.32}, {0.27, 0.62}, {0.14, 0.06}}, kEqualEnergy);
    case SensorGeneration::K4:
        break;
    }
    return rgbToXyz(PrimaryChromaticities{{0.68, 0.31}, {0.25, 0.64}, {0.14, 0.05}}, kEqualEnergy);
}

Vec3 illuminantCameraRgb(SensorGeneration generation, double kelvin, double tint)
{
    return cameraToXyz(generation).inverse() * illuminantXyz(kelvin, tint);
}

WhiteBalance whiteBalance(SensorGeneration generation, double kelvin, double tint, Primaries gamut)
{
    const Vec3 camWhite = illuminantCameraRgb(generation, kelvin, tint);
    const Chromaticity illuminant = chromaticityOf(illuminantUv(kelvin, tint));
    // Read from right to left: undo the gains, go to XYZ, adapt the illuminant to D65, enter the
    // gamut.
    Matrix3 m = rgbToXyz(gamut, WhitePoint::D65).inverse() * bradford(illuminant, chromaticity(WhitePoint::D65)) *
                cameraToXyz(generation) * Matrix3::diagonal(camWhite);
    // Rows are divided by their sums, so rounding cannot tint white.
    const Vec3 one = m * Vec3{1.0, 1.0, 1.0};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            m.m[3 * row + column] /= one[row];
        }
    }
    // A camera white of (0.5, 1, 0.8) gives gains 2, 1 and 1.25.
    return {{camWhite[1] / camWhite[0], 1.0, camWhite[1] / camWhite[2]}, m};
}

} // namespace UlvoImageSdk::Colour
