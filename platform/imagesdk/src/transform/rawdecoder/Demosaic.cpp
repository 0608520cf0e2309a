#include "transform/rawdecoder/Demosaic.h"

#include <cstddef>

namespace UlvoImageSdk::Transform::detail {

namespace {

struct PhaseRow {
    const char* text;
    CfaPhase phase;
};

constexpr PhaseRow kPhases[] = {
    {"rggb", {{{0, 1}, {1, 2}}}},
    {"grbg", {{{1, 0}, {2, 1}}}},
    {"gbrg", {{{1, 2}, {0, 1}}}},
    {"bggr", {{{2, 1}, {1, 0}}}},
};

// The row's non-green colour and whether its even columns are green.
struct RowKind {
    unsigned own;   // colour of the non-green sites of this row
    unsigned other; // colour of the non-green sites of the rows above and below
    std::uint32_t firstGreen;
    std::uint32_t firstOwn;
};

RowKind rowKind(const std::uint8_t* colours)
{
    const bool evenGreen = colours[0] == 1;
    const unsigned own = evenGreen ? colours[1] : colours[0];
    return {own, 2u - own, evenGreen ? 0u : 1u, evenGreen ? 1u : 0u};
}

} // namespace

CfaPhase CfaPhase::shifted(std::uint32_t x, std::uint32_t y) const
{
    CfaPhase p{};
    for (std::uint32_t j = 0; j < 2; ++j) {
        for (std::uint32_t i = 0; i < 2; ++i) {
            p.colour[j][i] = colour[(j + y) & 1][(i + x) & 1];
        }
    }
    return p;
}

std::optional<CfaPhase> cfaPhaseOf(const std::string& layout)
{
    for (const PhaseRow& row : kPhases) {
        if (layout == row.text) {
            return row.phase;
        }
    }
    return std::nullopt;
}

void demosaicBilinearRow(const float* const* rows, std::uint32_t width, const std::uint8_t* rowColours, float* rgb)
{
    const float* __restrict u = rows[1];
    const float* __restrict c = rows[2];
    const float* __restrict d = rows[3];
    const RowKind k = rowKind(rowColours);
    for (std::ptrdiff_t x = k.firstGreen; x < std::ptrdiff_t(width); x += 2) {
        float* o = rgb + 3 * x;
        o[1] = c[x];
        o[k.own] = 0.5f * (c[x - 1] + c[x + 1]);
        o[k.other] = 0.5f * (u[x] + d[x]);
    }
    for (std::ptrdiff_t x = k.firstOwn; x < std::ptrdiff_t(width); x += 2) {
        float* o = rgb + 3 * x;
        o[k.own] = c[x];
        o[1] = 0.25f * (c[x - 1] + c[x + 1] + u[x] + d[x]);
        o[k.other] = 0.25f * (u[x - 1] + u[x + 1] + d[x - 1] + d[x + 1]);
    }
}

void demosaicMhcRow(const float* const* rows, std::uint32_t width, const std::uint8_t* rowColours,
                    const MhcGains& g, float* rgb)
{
    const float* __restrict uu = rows[0];
    const float* __restrict u = rows[1];
    const float* __restrict c = rows[2];
    const float* __restrict d = rows[3];
    const float* __restrict dd = rows[4];
    const RowKind k = rowKind(rowColours);
    for (std::ptrdiff_t x = k.firstGreen; x < std::ptrdiff_t(width); x += 2) {
        float* o = rgb + 3 * x;
        const float g0 = c[x];
        const float diagonal = u[x - 1] + u[x + 1] + d[x - 1] + d[x + 1];
        const float horizontal2 = c[x - 2] + c[x + 2];
        const float vertical2 = uu[x] + dd[x];
        // Green's curvature seen along the row (for this row's colour) and across it.
        const float alongRow = g0 - 0.2f * (horizontal2 + diagonal - 0.5f * vertical2);
        const float acrossRow = g0 - 0.2f * (vertical2 + diagonal - 0.5f * horizontal2);
        o[1] = g0;
        o[k.own] = 0.5f * (c[x - 1] + c[x + 1]) + g.beta * alongRow;
        o[k.other] = 0.5f * (u[x] + d[x]) + g.beta * acrossRow;
    }
    for (std::ptrdiff_t x = k.firstOwn; x < std::ptrdiff_t(width); x += 2) {
        float* o = rgb + 3 * x;
        const float x0 = c[x];
        const float curvature = x0 - 0.25f * (c[x - 2] + c[x + 2] + uu[x] + dd[x]);
        o[k.own] = x0;
        o[1] = 0.25f * (c[x - 1] + c[x + 1] + u[x] + d[x]) + g.alpha * curvature;
        o[k.other] = 0.25f * (u[x - 1] + u[x + 1] + d[x - 1] + d[x + 1]) + g.gamma * curvature;
    }
}

} // namespace UlvoImageSdk::Transform::detail
