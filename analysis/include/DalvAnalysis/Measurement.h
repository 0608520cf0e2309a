#pragma once

#include "DalvAnalysis/BandPool.h"
#include "DalvAnalysis/Image.h"
#include "DalvAnalysis/LumaWeights.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace DalvAnalysis {

// The measured channels, in this order everywhere.
enum class Channel : std::uint8_t { Red = 0, Green = 1, Blue = 2, Luma = 3 };
constexpr std::size_t kChannels = 4;

// 10-bit code values: 0 the bottom code, 1023 the top.
constexpr int kTopCode = 1023;
constexpr std::size_t kCodes = 1024;

// A signal value (1.0 the top code) as a 10-bit code: rounded to the nearest code and clamped to 0..1023.
// A 16-bit sample v gives round(v * 1023 / 65535). Not-a-number gives 0.
int codeOf(double value);

// Per channel, how many pixels of the area have each 10-bit code. Luma is the weighted sum of the pixel's R, G
// and B signal values, then coded. A monochrome picture has the same value in every channel.
struct Histogram {
    std::array<std::array<std::uint64_t, kCodes>, kChannels> bins{};
    std::uint64_t pixels = 0;
};

// Figures of one channel, in 10-bit codes: the lowest, mean and highest code of its pixels, and the percent of
// pixels at the top code or above ("clipped") and at the bottom code or below ("crushed").
struct ChannelStatistics {
    int min = 0;
    double mean = 0;
    int max = 0;
    double clippedPercent = 0;
    double crushedPercent = 0;
};

struct Statistics {
    std::array<ChannelStatistics, kChannels> channels{};
    std::uint64_t pixels = 0;
};

// How the counting runs: with the widest vector instructions the processor has (AVX2 where present, AVX-512
// for the statistics pass over float pixels where that is present too), with AVX2 at most (to compare the two),
// or scalar code alone. The counts are the same either way.
enum class Counting : std::uint8_t { Fastest, Scalar, Avx2 };

// True when this processor runs the vector counting.
bool vectorCountingAvailable();

// Every step-th pixel of every step-th row of an area, as 16-bit RGBA (float signals clamped to 0..1 and
// rounded to 16 bits; alpha 65535): what the traces are drawn from. Its storage is kept from frame to frame.
struct SampledCopy {
    std::uint32_t step = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t> samples;

    ImageView view() const;
};

// Counts frames: its bands' counts are kept from one frame to the next, so a frame allocates nothing once the
// first has been counted. One thread at a time.
class FrameCounter {
public:
    FrameCounter();
    ~FrameCounter();
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;

    // The histogram of every pixel of the area (clamped to the picture; the whole picture without one) into
    // histogram, and with copy, in the same pass, the sampled copy of the area at copyStep (0 taken as 1). An
    // image that fails checkImage, or an area outside it, gives an empty histogram and an empty copy. With a
    // pool, bands of rows are counted on its threads too.
    void count(const ImageView& image, const std::optional<Area>& area, const LumaWeights& weights, BandPool* pool,
        Histogram& histogram, SampledCopy* copy = nullptr, std::uint32_t copyStep = 1,
        Counting counting = Counting::Fastest);

    // The statistics of every pixel of the area, the same figures statisticsOf gives of count's histogram, and
    // with copy the sampled copy as count makes it, in one pass that keeps no histogram (what a frame while
    // playing needs: its traces drawn from the copy). A bad image or area gives empty statistics and copy.
    void statistics(const ImageView& image, const std::optional<Area>& area, const LumaWeights& weights,
        BandPool* pool, Statistics& statistics, SampledCopy* copy = nullptr, std::uint32_t copyStep = 1,
        Counting counting = Counting::Fastest);

    // The sampled copy alone, as count makes it, reading only the sampled rows (what a frame while playing needs
    // when its statistics are not made). A bad image or area gives an empty copy.
    void copy(const ImageView& image, const std::optional<Area>& area, BandPool* pool, SampledCopy& copy,
        std::uint32_t copyStep, Counting counting = Counting::Fastest);

private:
    struct Band;
    // The area to measure (the copy sized for it), or none when the image or the area cannot be measured.
    std::optional<Area> prepare(const ImageView& image, const std::optional<Area>& area, SampledCopy* copy,
        std::uint32_t copyStep);
    // passRows over every row of the area in bands (on the pool's threads), copying the sampled rows; returns
    // how many bands ran.
    std::size_t runBands(const ImageView& image, const Area& area, BandPool* pool, SampledCopy* copy, bool vector,
        const std::function<void(Band&, const Area&)>& passRows);
    std::vector<std::unique_ptr<Band>> mBands;
};

// Every pixel of the area (clamped to the picture; the whole picture without one). An image that fails
// checkImage gives an empty histogram. With a pool, bands of rows are counted on its threads too; the counts are
// the same either way.
Histogram histogramOf(const ImageView& image, const std::optional<Area>& area, const LumaWeights& weights,
    BandPool* pool = nullptr, Counting counting = Counting::Fastest);

// The luma bins of histogramOf's histogram alone, on the calling thread: histogram.bins[Luma] and pixels are set,
// the other channels left as they are (for a histogram whose R, G and B bins come from elsewhere, binsOfTrace).
// An image that fails checkImage, or an area outside it, gives empty luma bins and no pixels.
void countLuma(const ImageView& image, const std::optional<Area>& area, const LumaWeights& weights,
    Histogram& histogram, Counting counting = Counting::Fastest);

// All zero for an empty histogram.
Statistics statisticsOf(const Histogram& histogram);

// A 10-bit code, or a mean of them, as percent of the top code.
double percentOfCode(double code);

} // namespace DalvAnalysis
