#pragma once

#include "DalvAnalysis/DensityGrid.h"
#include "DalvAnalysis/Image.h"
#include "DalvAnalysis/LumaWeights.h"
#include "DalvAnalysis/Measurement.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace DalvAnalysis {

// columns: grid columns across the area (at most the area's width); levels: grid rows over the 10-bit codes
// (1024: one per code); a sample of code k lands in row k * levels / 1024. Every columnStep-th pixel of every
// rowStep-th row is counted. counting: the quickest code for the picture and grid (16-bit pictures: narrow columns
// counted column by column, others with the vector code where the processor has it at column step 1), or the
// scalar code alone; the grids are the same either way.
struct WaveformOptions {
    std::uint32_t columns = 512;
    std::uint32_t levels = kCodes;
    std::uint32_t columnStep = 1;
    std::uint32_t rowStep = 1;
    Counting counting = Counting::Fastest;
};

// One grid per channel asked for (luma: the waveform; red, green, blue: the parade), in the order asked. An image
// that fails checkImage, or an area outside it, gives empty grids.
std::vector<DensityGrid> waveformOf(const ImageView& image, const std::optional<Area>& area,
    const LumaWeights& weights, const std::vector<Channel>& channels, const WaveformOptions& options);

// The same into grids, whose storage is kept where it is large enough (a frame then allocates nothing).
void waveformInto(const ImageView& image, const std::optional<Area>& area, const LumaWeights& weights,
    std::span<const Channel> channels, const WaveformOptions& options, std::vector<DensityGrid>& grids);

// A channel's histogram bins from its waveform grid drawn with one level per code (levels 1024) over every
// sample of a picture (steps 1): each code's count is its level's row summed across the columns. False, with
// the bins untouched, for a grid of other levels or of the wrong size.
bool binsOfTrace(const DensityGrid& grid, std::array<std::uint64_t, kCodes>& bins);

// The step in both directions that keeps the samples of an area to about maxSamples.
std::uint32_t samplingStep(const Area& area, std::uint64_t maxSamples);

} // namespace DalvAnalysis
