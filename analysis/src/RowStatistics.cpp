/*
 * Measures one area of a picture that arrives as runs of rows. The constructor cuts the area to
 * the picture; addRows keeps totals in a partial the caller owns and leaves the object itself
 * unchanged, so runs can be spread over several partials. Within a partial the runs must follow on
 * from each other downwards, and a run that does not fit marks it broken for good. merge then
 * joins the partials, in whatever order they are given, into a result or into nothing.
 */
#include "DalvAnalysis/RowStatistics.h"

#include "RowSums.h"
#include "VectorCounting.h"

#include <algorithm>
#include <vector>

namespace DalvAnalysis {

RowStatistics::RowStatistics(std::uint32_t width, std::uint32_t height, PixelLayout layout,
    const std::optional<Area>& area, const LumaWeights& weights, Counting counting)
    : mWidth(width)
    , mHeight(height)
    , mLayout(layout)
    , mWeights(weights)
    , mVector(counting == Counting::Fastest && avx2Present())
{
    ImageView shape;
    shape.width = width;
    shape.height = height;
    shape.layout = layout;
    mArea = clampArea(shape, area);
}

void RowStatistics::addRows(const ImageView& rows, std::uint32_t firstRow, StatisticsPartial& partial) const
{
    if (partial.broken || rows.height == 0)
        return;
    // The height is checked by subtraction, which cannot wrap once firstRow is known to be below
    // mHeight: with 100 rows and firstRow 90, at most 10 fit.
    if (mArea.empty() || rows.width != mWidth || rows.layout != mLayout || firstRow >= mHeight
        || rows.height > mHeight - firstRow || !checkImage(rows).empty()) {
        partial.broken = true;
        return;
    }
    const std::uint32_t endRow = firstRow + rows.height;
    // Equal ends mean that no rows were taken yet, so the first run may start at any row.
    if (partial.firstRow == partial.endRow) {
        partial.firstRow = firstRow;
    } else if (firstRow != partial.endRow) {
        partial.broken = true;
        return;
    }
    // Moves on even when the run misses the area, or the next run would seem not to follow.
    partial.endRow = endRow;
    const std::uint32_t from = std::max(firstRow, mArea.y);
    const std::uint32_t to = std::min(endRow, mArea.y + mArea.height);
    if (from >= to)
        return;
    CodeSums sums;
    // Rows count from the top of the view here: area rows 10 to 19 and a run of rows 8 to 15 give
    // row 2 and a height of 6.
    sumRowsOf(rows, Area{mArea.x, from - firstRow, mArea.width, to - from}, mWeights, mVector, sums);
    for (std::size_t c = 0; c < kChannels; ++c) {
        partial.min[c] = std::min(partial.min[c], sums.min[c]);
        partial.max[c] = std::max(partial.max[c], sums.max[c]);
        partial.sum[c] += sums.sum[c];
        partial.top[c] += sums.top[c];
        partial.bottom[c] += sums.bottom[c];
    }
}

std::optional<Statistics> RowStatistics::merge(std::span<const StatisticsPartial> partials) const
{
    if (mArea.empty())
        return std::nullopt;
    // The runs of rows the partials took, in order: together they must hold every row of the area, none twice.
    std::vector<const StatisticsPartial*> taken;
    taken.reserve(partials.size());
    for (const StatisticsPartial& p : partials) {
        if (p.broken)
            return std::nullopt;
        const bool meets = p.firstRow < p.endRow && p.firstRow < mArea.y + mArea.height && p.endRow > mArea.y;
        if (meets)
            taken.push_back(&p);
    }
    std::sort(taken.begin(), taken.end(),
        [](const StatisticsPartial* a, const StatisticsPartial* b) { return a->firstRow < b->firstRow; });
    std::uint32_t next = mArea.y;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        // The first run may begin above the area, as addRows left those rows out; a later one must
        // begin exactly where the last ended. For area rows 10 to 19, runs 0-12 and 12-20 (ends
        // excluded) pass, while a second start of 11 overlaps and 13 leaves a gap.
        const bool follows = i == 0 ? taken[i]->firstRow <= next : taken[i]->firstRow == next;
        if (!follows)
            return std::nullopt;
        next = taken[i]->endRow;
    }
    if (next < mArea.y + mArea.height)
        return std::nullopt;
    Statistics statistics;
    const std::uint64_t pixels = std::uint64_t(mArea.width) * mArea.height;
    const double n = static_cast<double>(pixels);
    statistics.pixels = pixels;
    for (std::size_t c = 0; c < kChannels; ++c) {
        std::uint32_t lo = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t hi = 0;
        std::uint64_t sum = 0;
        std::uint64_t top = 0;
        std::uint64_t bottom = 0;
        for (const StatisticsPartial* p : taken) {
            lo = std::min(lo, p->min[c]);
            hi = std::max(hi, p->max[c]);
            sum += p->sum[c];
            top += p->top[c];
            bottom += p->bottom[c];
        }
        ChannelStatistics& out = statistics.channels[c];
        out.min = static_cast<int>(lo);
        out.max = static_cast<int>(hi);
        out.mean = static_cast<double>(sum) / n;
        // Counts become shares of the area: 50 of 2000 pixels give 2.5.
        out.clippedPercent = 100.0 * static_cast<double>(top) / n;
        out.crushedPercent = 100.0 * static_cast<double>(bottom) / n;
    }
    return statistics;
}

} // namespace DalvAnalysis
