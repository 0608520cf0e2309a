#include "transform/rawdecoder/Demosaic.h"

#include "core/PixelLoopClones.h"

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

// The pointers of one row's demosaic. Green sites are the columns of parity g, the row's own
// colour sits at the other parity x; the rows above and below hold the other colour at the
// green sites' columns and green at x. Neighbours left and right of a site are the two entries
// of the other parity at i + left and i + left + 1, with left chosen by the phase.
struct RowPlan {
    const float* cg[5]; // rows y - 2 .. y + 2 at green-site columns
    const float* cx[5]; // ... at own-site columns
    int greenLeft;      // for green site i: own-parity index of its left neighbour, less i
    int ownLeft;        // for own site i: green-parity index of its left neighbour, less i
    float* green[3];    // outputs at green sites by colour: green, own, other
    float* own[3];      // outputs at own sites: own, green, other
};

RowPlan planRow(const SplitRow* rows, const std::uint8_t* colours, const PlanarRow& out)
{
    const bool evenGreen = colours[0] == 1;
    const unsigned own = evenGreen ? colours[1] : colours[0];
    const unsigned other = 2u - own;
    const unsigned g = evenGreen ? 0u : 1u;
    RowPlan p{};
    for (int k = 0; k < 5; ++k) {
        p.cg[k] = g ? rows[k].odd : rows[k].even;
        p.cx[k] = g ? rows[k].even : rows[k].odd;
    }
    p.greenLeft = evenGreen ? -1 : 0;
    p.ownLeft = -1 - p.greenLeft;
    p.green[0] = out.plane[1][g];
    p.green[1] = out.plane[own][g];
    p.green[2] = out.plane[other][g];
    p.own[0] = out.plane[own][1 - g];
    p.own[1] = out.plane[1][1 - g];
    p.own[2] = out.plane[other][1 - g];
    return p;
}

ULVO_PIXEL_LOOP_CLONES
void bilinearGreenSites(const float* __restrict c, const float* __restrict cl, const float* __restrict cr,
                        const float* __restrict u, const float* __restrict d, std::uint32_t n, float* __restrict g,
                        float* __restrict own, float* __restrict other)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        g[i] = c[i];
        own[i] = 0.5f * (cl[i] + cr[i]);
        other[i] = 0.5f * (u[i] + d[i]);
    }
}

ULVO_PIXEL_LOOP_CLONES
void bilinearOwnSites(const float* __restrict c, const float* __restrict gl, const float* __restrict gr,
                      const float* __restrict u, const float* __restrict d, const float* __restrict ul,
                      const float* __restrict ur, const float* __restrict dl, const float* __restrict dr, std::uint32_t n,
                      float* __restrict own, float* __restrict g, float* __restrict other)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        own[i] = c[i];
        g[i] = 0.25f * (gl[i] + gr[i] + u[i] + d[i]);
        other[i] = 0.25f * (ul[i] + ur[i] + dl[i] + dr[i]);
    }
}

// uu, dd: rows y -+ 2 at the same columns; cl, cr: the row's own colour left and right;
// ul .. dr: green of the rows above and below, left and right.
ULVO_PIXEL_LOOP_CLONES
void mhcGreenSites(const float* __restrict c, const float* __restrict cl, const float* __restrict cr,
                   const float* __restrict u, const float* __restrict d, const float* __restrict ul,
                   const float* __restrict ur, const float* __restrict dl, const float* __restrict dr,
                   const float* __restrict uu, const float* __restrict dd, float beta, std::uint32_t n,
                   float* __restrict g, float* __restrict own, float* __restrict other)
{
    const float* __restrict before = c - 1;
    const float* __restrict after = c + 1;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float g0 = c[i];
        const float diagonal = ul[i] + ur[i] + dl[i] + dr[i];
        const float horizontal2 = before[i] + after[i];
        const float vertical2 = uu[i] + dd[i];
        // Green's curvature seen along the row (for this row's colour) and across it.
        const float alongRow = g0 - 0.2f * (horizontal2 + diagonal - 0.5f * vertical2);
        const float acrossRow = g0 - 0.2f * (vertical2 + diagonal - 0.5f * horizontal2);
        g[i] = g0;
        own[i] = 0.5f * (cl[i] + cr[i]) + beta * alongRow;
        other[i] = 0.5f * (u[i] + d[i]) + beta * acrossRow;
    }
}

ULVO_PIXEL_LOOP_CLONES
void mhcOwnSites(const float* __restrict c, const float* __restrict gl, const float* __restrict gr,
                 const float* __restrict u, const float* __restrict d, const float* __restrict ul,
                 const float* __restrict ur, const float* __restrict dl, const float* __restrict dr,
                 const float* __restrict uu, const float* __restrict dd, float alpha, float gamma, std::uint32_t n,
                 float* __restrict own, float* __restrict g, float* __restrict other)
{
    const float* __restrict before = c - 1;
    const float* __restrict after = c + 1;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float x0 = c[i];
        const float curvature = x0 - 0.25f * (before[i] + after[i] + uu[i] + dd[i]);
        own[i] = x0;
        g[i] = 0.25f * (gl[i] + gr[i] + u[i] + d[i]) + alpha * curvature;
        other[i] = 0.25f * (ul[i] + ur[i] + dl[i] + dr[i]) + gamma * curvature;
    }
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

void splitColumns(const float* __restrict row, std::uint32_t width, float* __restrict even, float* __restrict odd)
{
    for (std::uint32_t i = 0; i < width / 2; ++i) {
        even[i] = row[2 * i];
        odd[i] = row[2 * i + 1];
    }
}

void demosaicBilinearRow(const SplitRow* rows, std::uint32_t pairs, const std::uint8_t* rowColours, const PlanarRow& out)
{
    const RowPlan p = planRow(rows, rowColours, out);
    const int gl = p.greenLeft, ol = p.ownLeft;
    bilinearGreenSites(p.cg[2], p.cx[2] + gl, p.cx[2] + gl + 1, p.cg[1], p.cg[3], pairs, p.green[0], p.green[1],
                       p.green[2]);
    bilinearOwnSites(p.cx[2], p.cg[2] + ol, p.cg[2] + ol + 1, p.cx[1], p.cx[3], p.cg[1] + ol, p.cg[1] + ol + 1,
                     p.cg[3] + ol, p.cg[3] + ol + 1, pairs, p.own[0], p.own[1], p.own[2]);
}

void demosaicMhcRow(const SplitRow* rows, std::uint32_t pairs, const std::uint8_t* rowColours, const MhcGains& gains,
                    const PlanarRow& out)
{
    const RowPlan p = planRow(rows, rowColours, out);
    const int gl = p.greenLeft, ol = p.ownLeft;
    mhcGreenSites(p.cg[2], p.cx[2] + gl, p.cx[2] + gl + 1, p.cg[1], p.cg[3], p.cx[1] + gl, p.cx[1] + gl + 1,
                  p.cx[3] + gl, p.cx[3] + gl + 1, p.cg[0], p.cg[4], gains.beta, pairs, p.green[0], p.green[1],
                  p.green[2]);
    mhcOwnSites(p.cx[2], p.cg[2] + ol, p.cg[2] + ol + 1, p.cx[1], p.cx[3], p.cg[1] + ol, p.cg[1] + ol + 1,
                p.cg[3] + ol, p.cg[3] + ol + 1, p.cx[0], p.cx[4], gains.alpha, gains.gamma, pairs, p.own[0], p.own[1],
                p.own[2]);
}

} // namespace UlvoImageSdk::Transform::detail
