#include "DalvAnalysis/Waveform.h"

#include "PixelRows.h"
#include "TraceCounting.h"
#include "VectorCounting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace DalvAnalysis {

namespace {

// round(v * 1023 / 65535) of a 16-bit sample, without the table (whose 128 KB would share the core's cache with
// the cells): x / 65535 with x = v * 1023 + 32767 < 2^26 is (x + (x >> 16) + 1) >> 16 there.
inline std::uint32_t codeOfSample(std::uint32_t v)
{
    const std::uint32_t x = v * kTopCode + 32767;
    return (x + (x >> 16) + 1) >> 16;
}

// The grids of the used channels of 16-bit RGBA rows counted column by column in 16-bit cells (column * levels + level), every cell
// holding at most 65535 samples: a parade's three grids then take about a megabyte and stay in the core's
// cache, where 32-bit cells laid level by level miss it on nearly every sample. The cells are then written into
// the grids, 16 columns at a time so that each grid line is written whole. vector: eight pixels at a time with
// AVX2 (column step 1 only).
void countByColumns(const ImageView& image, const Area& area, const std::array<std::uint32_t*, kChannels>& target,
    std::uint32_t columns, std::uint32_t levels, const std::uint32_t* columnOf, const std::uint32_t* rowOf,
    std::uint32_t columnStep, std::uint32_t rowStep, float kr, float kg, float kb, std::size_t used, bool vector)
{
    const std::size_t grid = std::size_t(columns) * levels;
    // Kept with the thread for its next frame.
    thread_local std::vector<std::uint16_t> cells;
    cells.assign(used * grid, 0);
    std::array<std::uint16_t*, kChannels> at{};
    for (std::size_t c = 0, next = 0; c < kChannels; ++c) {
        if (target[c])
            at[c] = cells.data() + grid * next++;
    }
    const ColumnCellsRow vectorRow{at.data(), columnOf, levels, kr, kg, kb};
    for (std::uint32_t row = area.y; row < area.y + area.height; row += rowStep) {
        const std::uint16_t* p = u16Row(image, row) + std::size_t(area.x) * 4;
        std::uint32_t i = vector ? columnCellsRowU16Avx2(p, area.width, vectorRow) : 0;
        for (; i < area.width; i += columnStep) {
            const std::uint16_t* q = p + std::size_t(i) * 4;
            const std::size_t base = std::size_t(columnOf[i]) * levels;
            if (at[0])
                ++at[0][base + rowOf[codeOfSample(q[0])]];
            if (at[1])
                ++at[1][base + rowOf[codeOfSample(q[1])]];
            if (at[2])
                ++at[2][base + rowOf[codeOfSample(q[2])]];
            if (at[3]) {
                const float luma = std::clamp(kr * q[0] + kg * q[1] + kb * q[2] + 0.5f, 0.0f, float(kTopCode));
                ++at[3][base + rowOf[static_cast<std::uint32_t>(luma)]];
            }
        }
    }
    constexpr std::uint32_t kColumnsAtOnce = 16;
    for (std::size_t c = 0; c < kChannels; ++c) {
        if (!at[c])
            continue;
        for (std::uint32_t first = 0; first < columns; first += kColumnsAtOnce) {
            const std::uint32_t n = std::min(kColumnsAtOnce, columns - first);
            for (std::uint32_t level = 0; level < levels; ++level) {
                std::uint32_t* out = target[c] + std::size_t(level) * columns + first;
                const std::uint16_t* in = at[c] + std::size_t(first) * levels + level;
                for (std::uint32_t j = 0; j < n; ++j)
                    out[j] = in[std::size_t(j) * levels];
            }
        }
    }
}

// The most 16-bit cells counted column by column (4 MB): larger grids do not stay in a core's cache either way.
constexpr std::uint64_t kColumnCells = std::uint64_t(1) << 21;

// A channel asked for twice gets the same figures in both grids.
void copyRepeatedChannels(std::span<const Channel> channels, const std::array<std::uint32_t*, kChannels>& target,
    std::vector<DensityGrid>& grids)
{
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const std::size_t c = static_cast<std::size_t>(channels[k]);
        if (c < kChannels && target[c] != grids[k].counts.data()) {
            for (std::size_t j = 0; j < k; ++j) {
                if (channels[j] == channels[k]) {
                    grids[k].counts = grids[j].counts;
                    break;
                }
            }
        }
    }
}

} // namespace

std::vector<DensityGrid> waveformOf(const ImageView& image, const std::optional<Area>& requested, const LumaWeights& w,
    const std::vector<Channel>& channels, const WaveformOptions& options)
{
    std::vector<DensityGrid> grids;
    waveformInto(image, requested, w, channels, options, grids);
    return grids;
}

void waveformInto(const ImageView& image, const std::optional<Area>& requested, const LumaWeights& w,
    std::span<const Channel> channels, const WaveformOptions& options, std::vector<DensityGrid>& grids)
{
    grids.resize(channels.size());
    const Area area = checkImage(image).empty() ? clampArea(image, requested) : Area{};
    const std::uint32_t levels = std::clamp<std::uint32_t>(options.levels, 1, kCodes);
    const std::uint32_t columns = std::clamp<std::uint32_t>(options.columns, 1, std::max<std::uint32_t>(area.width, 1));
    for (DensityGrid& grid : grids) {
        grid.width = columns;
        grid.height = levels;
        grid.counts.assign(std::size_t(columns) * levels, 0);
    }
    if (area.empty())
        return;

    // Column of each area column, and grid row of each code, looked up rather than divided per sample. The
    // table stays with the thread for its next frame.
    thread_local std::vector<std::uint32_t> columnOf;
    columnOf.resize(area.width);
    for (std::uint32_t i = 0; i < area.width; ++i)
        columnOf[i] = static_cast<std::uint32_t>(std::uint64_t(i) * columns / area.width);
    std::array<std::uint32_t, kCodes> rowOf{};
    for (std::size_t code = 0; code < kCodes; ++code)
        rowOf[code] = static_cast<std::uint32_t>(code * levels / kCodes);

    std::array<std::uint32_t*, kChannels> target{};
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const std::size_t c = static_cast<std::size_t>(channels[k]);
        if (c < kChannels && !target[c])
            target[c] = grids[k].counts.data();
    }
    if (image.layout == PixelLayout::RgbaU16) {
        // 16-bit samples: codes looked up, luma straight in codes.
        const std::array<std::uint16_t, 65536>& codes = sixteenBitCodes();
        const float kr = static_cast<float>(w.r * kTopCode / 65535.0);
        const float kg = static_cast<float>(w.g * kTopCode / 65535.0);
        const float kb = static_cast<float>(w.b * kTopCode / 65535.0);
        const std::uint32_t columnStep = std::max<std::uint32_t>(options.columnStep, 1);
        const std::uint32_t rowStep = std::max<std::uint32_t>(options.rowStep, 1);
        // At most this many samples of a row share a column, so no cell passes columnSamples x rows counted.
        // Columns of four samples or more (a parade's) are counted column by column; wide ones hit the 32-bit
        // grid's lines in the order they lie.
        const std::uint64_t columnSamples = (std::uint64_t(area.width) + columns - 1) / columns;
        const std::uint64_t rowsCounted = (std::uint64_t(area.height) + rowStep - 1) / rowStep;
        std::size_t channelsCounted = 0;
        for (std::uint32_t* t : target)
            channelsCounted += t ? 1 : 0;
        if (options.counting != Counting::Scalar && area.width >= 4 * std::uint64_t(columns)
            && columnSamples * rowsCounted <= 0xFFFF
            && channelsCounted * columns * levels <= kColumnCells) {
            countByColumns(image, area, target, columns, levels, columnOf.data(), rowOf.data(), columnStep, rowStep,
                kr, kg, kb, channelsCounted, columnStep == 1 && avx2Present());
            copyRepeatedChannels(channels, target, grids);
            return;
        }
        const bool vector = options.counting != Counting::Scalar && columnStep == 1 && avx2Present();
        // The vector code's second grid of each channel where several samples share each column (neighbours then
        // often share a cell: a parade's narrow columns); kept with the thread for its next frame. Its cells lie
        // half a page from the grid's own: addresses a whole number of pages apart would make the processor take
        // the two increments of a cell for one another's.
        thread_local std::array<std::vector<std::uint32_t>, kChannels> spareCounts;
        std::array<std::uint32_t*, kChannels> spare{};
        if (vector && area.width >= 4 * std::uint64_t(columns)) {
            constexpr std::size_t kPage = 4096;
            for (std::size_t c = 0; c < kChannels; ++c) {
                if (target[c]) {
                    const std::size_t cells = std::size_t(columns) * levels;
                    spareCounts[c].assign(cells + kPage / sizeof(std::uint32_t), 0);
                    const auto base = reinterpret_cast<std::uintptr_t>(spareCounts[c].data());
                    const auto wanted = reinterpret_cast<std::uintptr_t>(target[c]) + kPage / 2;
                    spare[c] = spareCounts[c].data() + ((wanted - base) % kPage) / sizeof(std::uint32_t);
                }
            }
        }
        const WaveformRow vectorRow{target.data(), spare.data(), columnOf.data(), columns, levels, kr, kg, kb};
        for (std::uint32_t row = area.y; row < area.y + area.height; row += rowStep) {
            const std::uint16_t* p = u16Row(image, row) + std::size_t(area.x) * 4;
            std::uint32_t i = vector ? waveformRowU16Avx2(p, 0, area.width, vectorRow) : 0;
            for (; i < area.width; i += columnStep) {
                const std::uint16_t* q = p + std::size_t(i) * 4;
                const std::size_t column = columnOf[i];
                if (target[0])
                    ++target[0][std::size_t(rowOf[codes[q[0]]]) * columns + column];
                if (target[1])
                    ++target[1][std::size_t(rowOf[codes[q[1]]]) * columns + column];
                if (target[2])
                    ++target[2][std::size_t(rowOf[codes[q[2]]]) * columns + column];
                if (target[3]) {
                    const float luma = std::clamp(kr * q[0] + kg * q[1] + kb * q[2] + 0.5f, 0.0f, float(kTopCode));
                    ++target[3][std::size_t(rowOf[static_cast<std::uint32_t>(luma)]) * columns + column];
                }
            }
        }
        for (std::size_t c = 0; c < kChannels; ++c) {
            if (spare[c]) {
                std::uint32_t* t = target[c];
                const std::uint32_t* s = spare[c];
                for (std::size_t j = 0, n = std::size_t(columns) * levels; j < n; ++j)
                    t[j] += s[j];
            }
        }
    } else {
        const float wr = static_cast<float>(w.r);
        const float wg = static_cast<float>(w.g);
        const float wb = static_cast<float>(w.b);
        visitSampled(image, area, options.columnStep, options.rowStep, [&](std::uint32_t i, float r, float g, float b) {
            const std::size_t column = columnOf[i];
            if (target[0])
                ++target[0][std::size_t(rowOf[codeOf(r)]) * columns + column];
            if (target[1])
                ++target[1][std::size_t(rowOf[codeOf(g)]) * columns + column];
            if (target[2])
                ++target[2][std::size_t(rowOf[codeOf(b)]) * columns + column];
            if (target[3])
                ++target[3][std::size_t(rowOf[codeOf(wr * r + wg * g + wb * b)]) * columns + column];
        });
    }
    copyRepeatedChannels(channels, target, grids);
}

bool binsOfTrace(const DensityGrid& grid, std::array<std::uint64_t, kCodes>& bins)
{
    if (grid.height != kCodes || grid.width == 0 || grid.counts.size() != std::size_t(grid.width) * grid.height)
        return false;
    for (std::size_t code = 0; code < kCodes; ++code) {
        const std::uint32_t* row = grid.counts.data() + code * grid.width;
        std::uint64_t sum = 0;
        for (std::uint32_t column = 0; column < grid.width; ++column)
            sum += row[column];
        bins[code] = sum;
    }
    return true;
}

std::uint32_t samplingStep(const Area& area, std::uint64_t maxSamples)
{
    const std::uint64_t pixels = std::uint64_t(area.width) * area.height;
    if (maxSamples == 0 || pixels <= maxSamples)
        return 1;
    return static_cast<std::uint32_t>(
        std::ceil(std::sqrt(static_cast<double>(pixels) / static_cast<double>(maxSamples))));
}

} // namespace DalvAnalysis
