#include "DalvAnalysis/Waveform.h"

#include "PixelRows.h"

#include <algorithm>
#include <cmath>

namespace DalvAnalysis {

std::vector<DensityGrid> waveformOf(const ImageView& image, const std::optional<Area>& requested,
    const LumaWeights& w, const std::vector<Channel>& channels, const WaveformOptions& options)
{
    std::vector<DensityGrid> grids(channels.size());
    const Area area = checkImage(image).empty() ? clampArea(image, requested) : Area{};
    const std::uint32_t levels = std::clamp<std::uint32_t>(options.levels, 1, kCodes);
    const std::uint32_t columns = std::clamp<std::uint32_t>(options.columns, 1, std::max<std::uint32_t>(area.width, 1));
    for (DensityGrid& grid : grids) {
        grid.width = columns;
        grid.height = levels;
        grid.counts.assign(std::size_t(columns) * levels, 0);
    }
    if (area.empty())
        return grids;

    // Column of each area column, and grid row of each code, looked up rather than divided per sample.
    std::vector<std::uint32_t> columnOf(area.width);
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
    // A channel asked for twice gets the same figures in both grids.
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
    return grids;
}

std::uint32_t samplingStep(const Area& area, std::uint64_t maxSamples)
{
    const std::uint64_t pixels = std::uint64_t(area.width) * area.height;
    if (maxSamples == 0 || pixels <= maxSamples)
        return 1;
    return static_cast<std::uint32_t>(std::ceil(std::sqrt(static_cast<double>(pixels) / static_cast<double>(maxSamples))));
}

} // namespace DalvAnalysis
