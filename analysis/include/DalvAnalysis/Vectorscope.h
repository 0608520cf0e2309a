#pragma once

#include "DalvAnalysis/DensityGrid.h"
#include "DalvAnalysis/Image.h"
#include "DalvAnalysis/LumaWeights.h"
#include "DalvAnalysis/Measurement.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace DalvAnalysis {

// Colour difference of a pixel: Cb = (B - Y) / (2 (1 - wb)), Cr = (R - Y) / (2 (1 - wr)), each -0.5..0.5 for
// signal values in 0..1.
struct Chroma {
    double cb = 0;
    double cr = 0;
};

Chroma chromaOf(const LumaWeights& weights, double r, double g, double b);

// size x size cells over Cb and Cr from -0.5 / zoom to 0.5 / zoom; every step-th pixel of every step-th row.
// counting: the vector code where the processor has it (16-bit pictures at step 1), or scalar code alone; the
// grid is the same either way.
struct VectorscopeOptions {
    std::uint32_t size = 512;
    double zoom = 1.0;
    std::uint32_t step = 1;
    Counting counting = Counting::Fastest;
};

// The cell of a chroma, column by Cb and row by Cr (row 0 the most negative Cr); false outside the grid.
bool cellOf(const Chroma& chroma, const VectorscopeOptions& options, std::uint32_t& column, std::uint32_t& row);

// An image that fails checkImage, or an area outside it, gives an empty grid of the size asked.
DensityGrid vectorscopeOf(
    const ImageView& image, const std::optional<Area>& area, const LumaWeights& weights, const VectorscopeOptions& options);

// The same into grid, whose storage is kept where it is large enough.
void vectorscopeInto(const ImageView& image, const std::optional<Area>& area, const LumaWeights& weights,
    const VectorscopeOptions& options, DensityGrid& grid);

// The primaries and secondaries at a level (0.75 or 1.0 of the top code): "R", "Mg", "B", "Cy", "G", "Yl".
struct VectorscopeTarget {
    std::string_view name;
    Chroma chroma;
};
std::array<VectorscopeTarget, 6> vectorscopeTargets(const LumaWeights& weights, double level);

// The skin-tone line: from the centre at this angle, counter-clockwise from the +Cb axis.
constexpr double kSkinToneDegrees = 123.0;

} // namespace DalvAnalysis
