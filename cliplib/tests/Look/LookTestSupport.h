#pragma once

#include "DalvLib/Sdk/LookDescriptor.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace LookTest {

using Rgb = std::array<float, 3>;

// An rgb/float picture through the image SDK's look transform, as the render chain applies a look;
// the input is in the look's source colour space. Empty when the transform refuses (the test fails).
std::vector<Rgb> renderLook(const DalvLib::Sdk::LookDescriptor& look, const std::vector<Rgb>& pixels,
    std::uint32_t width, std::uint32_t height);

// Whether OpenColorIO's command-line checker is installed.
bool haveOciochecklut();
// The colour `ociochecklut <file> r g b` prints; NaN when it prints none (the test fails).
Rgb ociochecklut(const std::string& lutPath, const Rgb& in);
// The colours of the codes through the LUT file as OpenColorIO's library applies it, the file read once
// (as ociochecklut does it: its best interpolation); the first code is asked of ociochecklut too, which
// must give the same. NaN where the library refuses the file (the test fails).
std::vector<Rgb> ocioLut(const std::string& lutPath, const std::vector<Rgb>& in);

} // namespace LookTest
