#pragma once

#include <cstdint>
#include <vector>

namespace DalvAnalysis {

// Counts of samples per cell of a width x height grid; row 0 is the bottom (the lowest code, or the most negative
// Cr). counts[row * width + column].
struct DensityGrid {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> counts;

    std::uint32_t at(std::uint32_t column, std::uint32_t row) const { return counts[std::size_t(row) * width + column]; }
};

} // namespace DalvAnalysis
