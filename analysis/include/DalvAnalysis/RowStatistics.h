#pragma once

#include "DalvAnalysis/Image.h"
#include "DalvAnalysis/LumaWeights.h"
#include "DalvAnalysis/Measurement.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace DalvAnalysis {

// What one band of rows gathered: per channel the lowest and highest code, the sum of the codes and the top and
// bottom counts, and which rows of the picture it took (one run of rows; a band that took rows out of order is
// marked broken).
struct StatisticsPartial {
    std::array<std::uint32_t, kChannels> min{};
    std::array<std::uint32_t, kChannels> max{};
    std::array<std::uint64_t, kChannels> sum{};
    std::array<std::uint64_t, kChannels> top{};
    std::array<std::uint64_t, kChannels> bottom{};
    std::uint32_t firstRow = 0;
    std::uint32_t endRow = 0; // one past the last row taken; firstRow == endRow: none yet
    bool broken = false;

    StatisticsPartial() { min.fill(std::numeric_limits<std::uint32_t>::max()); }
};

// The statistics of every pixel of an area, gathered by a pass that writes a picture band by band while the rows
// it wrote are still in the cache (each of its threads with a partial of its own), then merged: the same figures
// FrameCounter::statistics gives of the whole picture. Rows outside the area are passed over.
class RowStatistics {
public:
    // A picture of width x height pixels in layout; the area clamped to it (the whole picture without one).
    RowStatistics(std::uint32_t width, std::uint32_t height, PixelLayout layout, const std::optional<Area>& area,
        const LumaWeights& weights, Counting counting = Counting::Fastest);

    // The clamped area; empty when there is nothing to measure.
    const Area& area() const { return mArea; }

    // rows: rows firstRow .. firstRow + rows.height - 1 of the picture (its width and layout), as just written.
    // A view that does not fit the picture, or rows that do not follow the partial's last ones, break the partial.
    void addRows(const ImageView& rows, std::uint32_t firstRow, StatisticsPartial& partial) const;

    // The statistics of the area, or nothing unless the partials together took every row of the area once, none
    // of them broken.
    std::optional<Statistics> merge(std::span<const StatisticsPartial> partials) const;

private:
    std::uint32_t mWidth;
    std::uint32_t mHeight;
    PixelLayout mLayout;
    Area mArea;
    LumaWeights mWeights;
    bool mVector;
};

} // namespace DalvAnalysis
