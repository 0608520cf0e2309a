/*
 * Derives the share of red, green and blue in luma from the chromaticities of a colour space. The
 * named form looks up primaries and white in the tables and hands their coordinates to the numeric
 * form, which solves a 3 x 3 system.
 */
#include "DalvAnalysis/LumaWeights.h"

#include <array>
#include <cmath>

namespace DalvAnalysis {

namespace {

struct NamedXy {
    std::string_view name;
    double x, y;
};

// Primaries as red, green, blue xy; whites as xy.
struct NamedPrimaries {
    std::string_view name;
    double rx, ry, gx, gy, bx, by;
};

constexpr std::array kPrimaries{
    NamedPrimaries{"Rec.709", 0.640, 0.330, 0.300, 0.600, 0.150, 0.060},
    NamedPrimaries{"Rec.2020", 0.708, 0.292, 0.170, 0.797, 0.131, 0.046},
    NamedPrimaries{"P3", 0.680, 0.320, 0.265, 0.690, 0.150, 0.060},
};

constexpr std::array kWhites{
    NamedXy{"D65", 0.3127, 0.3290},
    NamedXy{"DCI", 0.314, 0.351},
    NamedXy{"D60", 0.32168, 0.33767},
};

double det3(const std::array<double, 9>& m)
{
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

} // namespace

LumaWeights lumaWeightsOf(const Chromaticities& p)
{
    // Each y is a divisor below, so zero or negative ones end here with default weights.
    if (p.ry <= 0 || p.gy <= 0 || p.by <= 0 || p.wy <= 0)
        return {};
    // Columns: XYZ of each primary at Y = 1; the scales s solve M s = white (Y = 1), and the weights are s.
    const auto column = [](double x, double y) { return std::array<double, 3>{x / y, 1.0, (1.0 - x - y) / y}; };
    const auto r = column(p.rx, p.ry);
    const auto g = column(p.gx, p.gy);
    const auto b = column(p.bx, p.by);
    const auto w = column(p.wx, p.wy);
    // Row by row, X, Y and Z. The middle row is all ones, as is the white's Y, so the weights add
    // up to 1. Rec.709 with D65 gives about 0.213, 0.715 and 0.072.
    const std::array<double, 9> m{r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
    const double d = det3(m);
    // Primaries lying on one line span no triangle and bring the determinant to about zero.
    if (!std::isfinite(d) || std::fabs(d) < 1e-12)
        return {};
    // Cramer's rule.
    const auto solve = [&](int col) {
        // The white replaces one column; the ratio of determinants is that primary's weight.
        std::array<double, 9> c = m;
        for (int row = 0; row < 3; ++row)
            c[row * 3 + col] = w[row];
        return det3(c) / d;
    };
    return LumaWeights{solve(0), solve(1), solve(2)};
}

LumaWeights lumaWeightsOf(std::string_view primaries, std::string_view white)
{
    const NamedPrimaries* found = nullptr;
    for (const NamedPrimaries& row : kPrimaries) {
        if (row.name == primaries)
            found = &row;
    }
    if (!found)
        return {};
    // An unknown white falls back to the first row, D65, whereas unknown primaries return default
    // weights.
    NamedXy w = kWhites[0];
    for (const NamedXy& row : kWhites) {
        if (row.name == white)
            w = row;
    }
    return lumaWeightsOf(Chromaticities{found->rx, found->ry, found->gx, found->gy, found->bx, found->by, w.x, w.y});
}

} // namespace DalvAnalysis
