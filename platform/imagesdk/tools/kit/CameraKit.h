#pragma once

#include "Scene.h"

#include <cstdint>
#include <string>
#include <vector>

// The inverse of the raw decoder's camera model: what a sensor of a colorimetric set records
// of a scene lit at a colour temperature, and its mosaic in any CFA phase and packing.
namespace SdkKit {

// Camera RGB relative to the sensor's white (1.0 = clip) of a scene seen under the
// illuminant at the exposure index. Throws std::invalid_argument for an unknown set.
Image cameraImage(const Image& scene, const std::string& colorimetricDataSet, double kelvin, double tint,
                  double exposureIndex);

// The mosaic of a camera image in a CFA phase ("rggb", "grbg", "gbrg", "bggr"; "none": the
// green channel) at codes 0..white; ditherSeed 0 rounds, otherwise adds triangular noise of
// one code so that patch means stay exact.
std::vector<std::uint16_t> mosaic(const Image& camera, const std::string& cfa, std::uint32_t white,
                                  std::uint64_t ditherSeed);

// A mosaic in the stored layout of a coding ("ulvoraw_uncompressed_12bit", "..._12bit_reverse",
// "..._13bit"), or as 16-bit little-endian words when words16.
std::vector<std::uint8_t> packMosaic(const std::vector<std::uint16_t>& mosaic, std::uint32_t width,
                                     std::uint32_t height, const std::string& coding, bool words16);

} // namespace SdkKit
