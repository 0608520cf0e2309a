#pragma once

#include "colour/Cdl.h"
#include "colour/ColourSpace.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace UlvoImageSdk::Transform::detail {

// A 3D LUT read from a look: N³ rgb values (u16 / scaling factor), red fastest; none when read
// with LutValues::Skip.
struct Lut3dSpec {
    std::uint32_t meshPoints = 0;
    std::vector<float> rgb;
    float intensity = 1.0f;
    // The colour space the LUT's values are codes of, when the look names it; otherwise the compiler's
    // rule decides (the running space when a transform follows, else the look's target).
    std::optional<Colour::ColourSpace> target;
};

// Interleaved rgb entries over [0, 1], at least two.
struct Lut1dSpec {
    std::vector<float> rgb;
};

// The SDR and HDR members of a custom display rendering, each a LUT to its display space.
struct DrtPairSpec {
    Lut3dSpec sdr;
    Colour::ColourSpace sdrTarget;
    Lut3dSpec hdr;
    Colour::ColourSpace hdrTarget;
};

using LookOperator =
    std::variant<Colour::Cdl, Colour::Matrix3, Lut1dSpec, Lut3dSpec, Colour::ColourSpace, DrtPairSpec>;

// A look element, checked: every size and value the renderer relies on holds.
struct LookPlan {
    Colour::ColourSpace source;
    Colour::ColourSpace target;
    std::vector<LookOperator> operators;
    std::optional<std::string> videoRenderingVersion;
};

} // namespace UlvoImageSdk::Transform::detail
