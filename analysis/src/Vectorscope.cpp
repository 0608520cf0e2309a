/*
 * Counts an image's pixels into a square grid by chroma, cb across and cr down, and places six
 * primary and secondary colours on the same plane. vectorscopeInto zeroes the grid, folds the
 * options into float factors once, then counts with AVX2 plus a scalar tail or through
 * visitSampled. cellOf maps one chroma to its cell in double precision.
 */
#include "DalvAnalysis/Vectorscope.h"

#include "PixelRows.h"
#include "TraceCounting.h"
#include "VectorCounting.h"

#include <algorithm>
#include <cmath>

namespace DalvAnalysis {

// The divisors scale each difference to half a unit: pure blue has y = w.b, so cb = (1 - w.b) / (2
// (1 - w.b)) = 0.5. Neither w.r nor w.b may be 1.
Chroma chromaOf(const LumaWeights& w, double r, double g, double b)
{
    const double y = w.r * r + w.g * g + w.b * b;
    return Chroma{(b - y) / (2.0 * (1.0 - w.b)), (r - y) / (2.0 * (1.0 - w.r))};
}

bool cellOf(const Chroma& chroma, const VectorscopeOptions& options, std::uint32_t& column, std::uint32_t& row)
{
    const double zoom = options.zoom > 0 ? options.zoom : 1.0;
    const double x = (chroma.cb * zoom + 0.5) * options.size;
    const double y = (chroma.cr * zoom + 0.5) * options.size;
    // Written as a negation so that a NaN also counts as outside. The upper edge is open: at zoom
    // 1, cb = 0.5 gives x = size and no cell; column and row then stay unwritten.
    if (!(x >= 0 && x < options.size && y >= 0 && y < options.size))
        return false;
    column = static_cast<std::uint32_t>(x);
    row = static_cast<std::uint32_t>(y);
    return true;
}

DensityGrid vectorscopeOf(
    const ImageView& image, const std::optional<Area>& requested, const LumaWeights& w, const VectorscopeOptions& asked)
{
    DensityGrid grid;
    vectorscopeInto(image, requested, w, asked, grid);
    return grid;
}

void vectorscopeInto(const ImageView& image, const std::optional<Area>& requested, const LumaWeights& w,
    const VectorscopeOptions& asked, DensityGrid& grid)
{
    VectorscopeOptions options = asked;
    options.size = std::clamp<std::uint32_t>(options.size, 1, 4096);
    grid.width = options.size;
    grid.height = options.size;
    // Clears a reused grid too, so an unreadable image or empty area leaves zeros, not the
    // previous picture.
    grid.counts.assign(std::size_t(options.size) * options.size, 0);
    const Area area = checkImage(image).empty() ? clampArea(image, requested) : Area{};
    if (area.empty())
        return;
    const double zoom = options.zoom > 0 ? options.zoom : 1.0;
    // cb and cr scaled straight to cells.
    const float size = static_cast<float>(options.size);
    // Folds chromaOf's divisor, zoom and size into one factor, so (b - y) * kb + half is cellOf's
    // x.
    const float kb = static_cast<float>(zoom * size / (2.0 * (1.0 - w.b)));
    const float kr = static_cast<float>(zoom * size / (2.0 * (1.0 - w.r)));
    const float half = size * 0.5f;
    const float wr = static_cast<float>(w.r);
    const float wg = static_cast<float>(w.g);
    const float wb = static_cast<float>(w.b);
    std::uint32_t* counts = grid.counts.data();
    // The row function takes neighbouring pixels, hence only a step of 1.
    if (image.layout == PixelLayout::RgbaU16 && options.step <= 1 && options.counting != Counting::Scalar
        && avx2Present()) {
        const VectorscopeRow vectorRow{counts, options.size, wr, wg, wb, kb, kr, half};
        constexpr float scale = 1.0f / 65535.0f;
        for (std::uint32_t row = area.y; row < area.y + area.height; ++row) {
            const std::uint16_t* p = u16Row(image, row) + std::size_t(area.x) * 4;
            // Starts at the first pixel the vector code did not take, so each is counted once.
            for (std::uint32_t i = vectorscopeRowU16Avx2(p, area.width, vectorRow); i < area.width; ++i) {
                const std::uint16_t* q = p + std::size_t(i) * 4;
                const float r = q[0] * scale;
                const float g = q[1] * scale;
                const float b = q[2] * scale;
                const float y = wr * r + wg * g + wb * b;
                const float x = (b - y) * kb + half;
                const float v = (r - y) * kr + half;
                if (x >= 0 && x < size && v >= 0 && v < size)
                    ++counts[std::size_t(v) * options.size + std::size_t(x)];
            }
        }
        return;
    }
    visitSampled(image, area, options.step, options.step, [&](std::uint32_t, float r, float g, float b) {
        const float y = wr * r + wg * g + wb * b;
        const float x = (b - y) * kb + half;
        const float v = (r - y) * kr + half;
        // Tested before the conversion: a NaN or negative float must not become an index.
        if (x >= 0 && x < size && v >= 0 && v < size)
            ++counts[std::size_t(v) * options.size + std::size_t(x)];
    });
}

std::array<VectorscopeTarget, 6> vectorscopeTargets(const LumaWeights& w, double level)
{
    const auto at = [&](std::string_view name, double r, double g, double b) {
        return VectorscopeTarget{name, chromaOf(w, r * level, g * level, b * level)};
    };
    // Complements sit three places apart (R and Cy, Mg and G, B and Yl); with weights adding up to
    // 1 their chromas are opposite.
    return {at("R", 1, 0, 0), at("Mg", 1, 0, 1), at("B", 0, 0, 1), at("Cy", 0, 1, 1), at("G", 0, 1, 0),
        at("Yl", 1, 1, 0)};
}

} // namespace DalvAnalysis
