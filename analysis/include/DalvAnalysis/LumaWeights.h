#pragma once

#include <string_view>

namespace DalvAnalysis {

// The share of R, G and B in luma (they add up to 1).
struct LumaWeights {
    double r = 0.2126;
    double g = 0.7152;
    double b = 0.0722;
};

// CIE 1931 xy chromaticities of a set of primaries and its white.
struct Chromaticities {
    double rx, ry, gx, gy, bx, by, wx, wy;
};

// The luma weights of a set of primaries: the Y row of its RGB to XYZ matrix. Rec.709 gives 0.2126, 0.7152,
// 0.0722; Rec.2020 0.2627, 0.6780, 0.0593. Degenerate chromaticities give the Rec.709 weights.
LumaWeights lumaWeightsOf(const Chromaticities& primaries);

// By the primaries' name as the colour pipeline spells it ("Rec.709", "Rec.2020", "P3", with the white
// "D65", "DCI" or "D60"); Rec.709 for any other name.
LumaWeights lumaWeightsOf(std::string_view primaries, std::string_view white);

} // namespace DalvAnalysis
