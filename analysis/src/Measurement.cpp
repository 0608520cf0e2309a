/*
 * Counts the codes of a picture's red, green, blue and luma, as histograms or as running sums, and
 * can take a thinned 16-bit copy in the same pass. A pass checks the picture and clamps the area,
 * cuts it into bands of rows, lets each band count into its own storage and merges the bands at
 * the end. Within a row the vector routines go first and report how many pixels they did; scalar
 * loops finish the rest. Band storage stays in the counter between pictures, so each pass clears
 * it before starting.
 */
#include "DalvAnalysis/Measurement.h"

#include "PixelRows.h"
#include "RowSums.h"
#include "VectorCounting.h"
#include "VectorStatistics.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace DalvAnalysis {

// Rounds a value in 0..1 to the nearest code. The negated comparison sends not-a-number to 0 along
// with zero and negative values, before the cast to int, which would be undefined for it.
int codeOf(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 1.0)
        return kTopCode;
    return static_cast<int>(value * kTopCode + 0.5);
}

namespace {

// Counts of one band (ChannelBins: two copies taken by pixels in turn). 32 bits each; flushed into the 64-bit
// histogram before they could overflow.
struct BandCounts {
    ChannelBins copies{};
    std::uint64_t pending = 0;

    // A pixel adds at most one to any counter, so with fewer than 2^31 pixels pending no 32-bit
    // counter can wrap.
    static constexpr std::uint64_t kFlushAt = std::uint64_t(1) << 31;

    // Adds to the histogram instead of replacing it, so it can run many times in a pass. Counts
    // stay invisible in the histogram until it has run, hence the last call after the bands are
    // done.
    void flushInto(Histogram& h)
    {
        for (std::size_t copy = 0; copy < 2; ++copy) {
            for (std::size_t c = 0; c < kChannels; ++c) {
                const std::uint32_t* counts = copies.data() + copy * kCopyStride + c * kChannelStride;
                for (std::size_t code = 0; code < kCodes; ++code)
                    h.bins[c][code] += counts[code];
            }
        }
        copies = {};
        pending = 0;
    }
};

// At most this many pixels of a row between flush checks.
constexpr std::uint32_t kSegment = 1u << 20;

// The luma of 16-bit samples in fixed point with kShift fraction bits, exact where it is not within kGuard of a
// code's edge; pixels within it take the double arithmetic. The fixed weights differ from the double ones by at
// most half a unit each, so the sum differs by at most 3 x 65535 / 2 units, far inside the guard.
constexpr int kShift = 32;
constexpr std::int64_t kOne = std::int64_t(1) << kShift;
// 2^20 units, or 1/4096 of a code.
constexpr std::int64_t kGuard = std::int64_t(1) << (kShift - 12);
// Keeps each product within about 64 x kTopCode x 2^32, so the sum of three stays well inside a
// signed 64-bit integer.
constexpr double kMaxFixedWeight = 64.0;

// Turns three 16-bit samples into a luma code. The integer path must give the same code as the
// double arithmetic in exact(), which is why it steps aside near a code's edge.
struct LumaU16 {
    double wr, wg, wb;    // per 16-bit unit, in codes
    std::int64_t fr, fg, fb; // the same in fixed point
    bool fixed;           // the fixed-point path applies (finite weights within kMaxFixedWeight)

    explicit LumaU16(const LumaWeights& w)
        : wr(w.r * kTopCode / 65535.0)
        , wg(w.g * kTopCode / 65535.0)
        , wb(w.b * kTopCode / 65535.0)
    {
        // Settled before the conversions below, because llround has no defined result for infinite
        // or far too large values.
        fixed = std::isfinite(w.r) && std::isfinite(w.g) && std::isfinite(w.b) && std::fabs(w.r) <= kMaxFixedWeight
            && std::fabs(w.g) <= kMaxFixedWeight && std::fabs(w.b) <= kMaxFixedWeight;
        fr = fixed ? std::llround(std::ldexp(wr, kShift)) : 0;
        fg = fixed ? std::llround(std::ldexp(wg, kShift)) : 0;
        fb = fixed ? std::llround(std::ldexp(wb, kShift)) : 0;
    }

    std::uint32_t exact(std::uint32_t r, std::uint32_t g, std::uint32_t b) const
    {
        // Luma of samples within 0..65535 with weights adding up to 1 stays within the codes: no clamp needed
        // but for weights that do not add up exactly.
        const double luma = wr * r + wg * g + wb * b + 0.5;
        // The argument order matters: std::max(0.0, luma) returns 0.0 when luma is not a number,
        // while the swapped order would pass it on to the cast. The half added above makes the
        // truncation round to nearest.
        return static_cast<std::uint32_t>(std::min(double(kTopCode), std::max(0.0, luma)));
    }

    std::uint32_t operator()(std::uint32_t r, std::uint32_t g, std::uint32_t b) const
    {
        if (!fixed)
            return exact(r, g, b);
        // Half a code is added for rounding. A luma of 99.7 codes becomes 100.2; its fraction of
        // 0.2 is clear of both edges, and the shift gives 100.
        const std::int64_t sum = fr * r + fg * g + fb * b + kOne / 2;
        // The mask also works for negative sums: it gives the distance above the next lower whole
        // code.
        const std::int64_t fraction = sum & (kOne - 1);
        // Close to a whole code the rounding of the fixed weights could tip the result to the
        // neighbouring code.
        if (fraction < kGuard || fraction > kOne - kGuard)
            return exact(r, g, b);
        if (sum < 0)
            return 0;
        return static_cast<std::uint32_t>(std::min<std::int64_t>(kTopCode, sum >> kShift));
    }
};

// Counts the given rows into counts, spilling into h when the 32-bit counters come near their
// limit. What is left in counts at the end is for the caller to flush.
void countRgbaU16(
    const ImageView& image, const Area& rows, const LumaU16& luma, bool vector, BandCounts& counts, Histogram& h)
{
    const double unitWeights[3] = {luma.wr, luma.wg, luma.wb};
    const std::array<std::uint16_t, 65536>& code16 = sixteenBitCodes();
    // Flushing zeroes the copies in place, so both pointers stay valid across it.
    std::uint32_t* const a = counts.copies.data();
    std::uint32_t* const b = a + kCopyStride;
    constexpr std::size_t g = kChannelStride;
    constexpr std::size_t bl = 2 * kChannelStride;
    constexpr std::size_t y = 3 * kChannelStride;
    for (std::uint32_t row = rows.y; row < rows.y + rows.height; ++row) {
        const std::uint16_t* line = u16Row(image, row) + std::size_t(rows.x) * 4;
        for (std::uint32_t from = 0; from < rows.width; from += kSegment) {
            const std::uint32_t count = std::min(kSegment, rows.width - from);
            // Tested before the segment is counted, and pending takes the whole segment up front,
            // so the limit holds inside the loops without a test for each pixel.
            if (counts.pending + count >= BandCounts::kFlushAt)
                counts.flushInto(h);
            counts.pending += count;
            const std::uint16_t* p = line + std::size_t(from) * 4;
            // The number of pixels already counted from the left; the scalar loops carry on from
            // there.
            std::uint32_t i = vector ? countRowU16Avx2(p, count, unitWeights, counts.copies) : 0;
            p += std::size_t(i) * 4;
            // Neighbouring pixels go to different copies, so a run of equal pixels does not keep
            // incrementing the same counter back to back.
            for (; i + 2 <= count; i += 2, p += 8) {
                ++a[code16[p[0]]];
                ++a[g + code16[p[1]]];
                ++a[bl + code16[p[2]]];
                ++a[y + luma(p[0], p[1], p[2])];
                ++b[code16[p[4]]];
                ++b[g + code16[p[5]]];
                ++b[bl + code16[p[6]]];
                ++b[y + luma(p[4], p[5], p[6])];
            }
            // An odd count leaves one pixel over, which goes to the first copy.
            if (i < count) {
                ++a[code16[p[0]]];
                ++a[g + code16[p[1]]];
                ++a[bl + code16[p[2]]];
                ++a[y + luma(p[0], p[1], p[2])];
            }
        }
    }
}

// codeOf without branches: not-a-number and values up to 0 give 0, values from 1 the top code.
inline std::uint32_t codeOfFloat(double value)
{
    double v = value > 0.0 ? value : 0.0;
    v = v < 1.0 ? v : 1.0;
    return static_cast<std::uint32_t>(v * kTopCode + 0.5);
}

// The float counterpart of countRgbaU16, with the same rules for segments, flushing and leftovers.
void countFloat(
    const ImageView& image, const Area& rows, const LumaWeights& w, bool vector, BandCounts& counts, Histogram& h)
{
    // Step is the distance between pixels in floats; gOff and bOff lead from a pixel's first
    // sample to its green and blue.
    const auto [step, gOff, bOff] = floatSamplesOf(image);
    for (std::uint32_t row = rows.y; row < rows.y + rows.height; ++row) {
        const float* line = f32Row(image, row) + std::size_t(rows.x) * step;
        for (std::uint32_t from = 0; from < rows.width; from += kSegment) {
            const std::uint32_t count = std::min(kSegment, rows.width - from);
            if (counts.pending + count >= BandCounts::kFlushAt)
                counts.flushInto(h);
            counts.pending += count;
            const float* p = line + std::size_t(from) * step;
            const std::uint32_t counted = vector ? countRowF32Avx2(p, count, step, gOff, bOff, w, counts.copies) : 0;
            p += std::size_t(counted) * step;
            for (std::uint32_t i = counted; i < count; ++i, p += step) {
                // Even pixels go to the first copy, odd ones to the second. Both are added
                // together on flushing, so the choice does not affect the result.
                std::uint32_t* const bins = counts.copies.data() + ((i & 1) == 0 ? 0 : kCopyStride);
                const double rv = p[0];
                const double gv = p[gOff];
                const double bv = p[bOff];
                ++bins[codeOfFloat(rv)];
                ++bins[kChannelStride + codeOfFloat(gv)];
                ++bins[2 * kChannelStride + codeOfFloat(bv)];
                // Luma uses the samples before they are clamped, so a red of 1.2 weighs in fully
                // and only the sum is limited. One not-a-number sample makes the luma code 0.
                ++bins[3 * kChannelStride + codeOfFloat(w.r * rv + w.g * gv + w.b * bv)];
            }
        }
    }
}

// The codes of rows into sums, as countRgbaU16 and countFloat count them; wide: float rows sixteen pixels a
// step first (only where vector and avx512Present()).
void sumRows(const ImageView& image, const Area& rows, const LumaWeights& w, const LumaU16& luma, bool vector,
    bool wide, CodeSums& sums)
{
    const double unitWeights[3] = {luma.wr, luma.wg, luma.wb};
    const std::array<std::uint16_t, 65536>& code16 = sixteenBitCodes();
    // Used by the float branch alone.
    const auto [step, gOff, bOff] = floatSamplesOf(image);
    for (std::uint32_t row = rows.y; row < rows.y + rows.height; ++row) {
        for (std::uint32_t from = 0; from < rows.width; from += kSegment) {
            const std::uint32_t count = std::min(kSegment, rows.width - from);
            if (image.layout == PixelLayout::RgbaU16) {
                const std::uint16_t* p = u16Row(image, row) + (std::size_t(rows.x) + from) * 4;
                const std::uint32_t summed = vector ? sumRowU16Avx2(p, count, unitWeights, sums) : 0;
                p += std::size_t(summed) * 4;
                for (std::uint32_t i = summed; i < count; ++i, p += 4) {
                    sums.add(0, code16[p[0]]);
                    sums.add(1, code16[p[1]]);
                    sums.add(2, code16[p[2]]);
                    sums.add(3, luma(p[0], p[1], p[2]));
                }
            } else {
                const float* p = f32Row(image, row) + (std::size_t(rows.x) + from) * step;
                // The three loops take turns on one segment: sixteen-pixel steps, then the
                // narrower vector routine, then single pixels. Each starts at the pixel where the
                // one before stopped, so p and summed must advance together.
                std::uint32_t summed = wide ? sumRowF32Avx512(p, count, step, gOff, bOff, w, sums) : 0;
                p += std::size_t(summed) * step;
                if (vector) {
                    const std::uint32_t more = sumRowF32Avx2(p, count - summed, step, gOff, bOff, w, sums);
                    p += std::size_t(more) * step;
                    summed += more;
                }
                for (std::uint32_t i = summed; i < count; ++i, p += step) {
                    const double rv = p[0];
                    const double gv = p[gOff];
                    const double bv = p[bOff];
                    sums.add(0, codeOfFloat(rv));
                    sums.add(1, codeOfFloat(gv));
                    sums.add(2, codeOfFloat(bv));
                    sums.add(3, codeOfFloat(w.r * rv + w.g * gv + w.b * bv));
                }
            }
        }
    }
}

// Rows per band below which one thread does the whole area.
constexpr std::uint64_t kPixelsPerBand = 256 * 1024;

// Bands a thread of the pool: a thread that gets no core for a while (the scopes' threads yield to playback's)
// holds back a small band while the others take the rest, where one band a thread held the whole pass back.
constexpr std::size_t kBandsPerThread = 4;

// The sampled pixels of rows of the area into the copy, 16-bit RGBA.
void copyRows(const ImageView& image, const Area& area, const Area& rows, bool vector, SampledCopy& copy)
{
    const std::uint32_t step = copy.step;
    // The first row of the band on the copy's grid.
    const std::uint32_t offset = (rows.y - area.y) % step;
    // The grid starts at the area's top, not the band's. With the area at row 10, a step of 4 and
    // a band starting at row 13, the offset is 3 and the first row is 14.
    const std::uint32_t first = rows.y + (offset == 0 ? 0 : step - offset);
    const auto [floatStep, gOff, bOff] = floatSamplesOf(image);
    const auto sixteen = [](float v) {
        // Not-a-number and values up to 0 give 0.
        const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        // The half rounds to nearest: 0.5 becomes 32768.
        return static_cast<std::uint16_t>(c * 65535.0f + 0.5f);
    };
    for (std::uint32_t row = first; row < rows.y + rows.height; row += step) {
        // The output row follows from the distance to the area's top, so bands write separate rows
        // and need no lock.
        std::uint16_t* out = copy.samples.data() + std::size_t((row - area.y) / step) * copy.width * 4;
        if (image.layout == PixelLayout::RgbaU16) {
            const std::uint16_t* p = u16Row(image, row) + std::size_t(area.x) * 4;
            for (std::uint32_t i = 0; i < area.width; i += step, out += 4) {
                const std::uint16_t* q = p + std::size_t(i) * 4;
                out[0] = q[0];
                out[1] = q[1];
                out[2] = q[2];
                // The copy is opaque whatever the source's fourth sample holds.
                out[3] = 65535;
            }
        } else {
            const float* p = f32Row(image, row) + std::size_t(area.x) * floatStep;
            // Rounds up, as the first column is always taken: a width of 10 at step 4 gives
            // columns 0, 4 and 8.
            const std::uint32_t samples = area.width / step + (area.width % step != 0 ? 1 : 0);
            // Very wide strides skip the vector routine. Its last argument is the number of floats
            // from the area's left edge to the end of the picture's row, which may reach beyond
            // the area.
            const std::uint32_t copied = vector && std::uint64_t(step) * floatStep < (std::uint64_t(1) << 27)
                ? copyRowF32Avx2(p, samples, step, floatStep, gOff, bOff, out,
                      std::uint64_t(image.width - area.x) * floatStep)
                : 0;
            out += std::size_t(copied) * 4;
            for (std::uint32_t i = copied * step; i < area.width; i += step, out += 4) {
                const float* q = p + std::size_t(i) * floatStep;
                out[0] = sixteen(q[0]);
                out[1] = sixteen(q[gOff]);
                out[2] = sixteen(q[bOff]);
                out[3] = 65535;
            }
        }
    }
}

} // namespace

// Adds rows to sums without the sixteen-pixel path. Nothing is checked or clamped here: the
// picture must have passed checkImage and the rows must lie inside it.
void sumRowsOf(const ImageView& image, const Area& rows, const LumaWeights& weights, bool vector, CodeSums& sums)
{
    sumRows(image, rows, weights, LumaU16(weights), vector, false, sums);
}

bool vectorCountingAvailable()
{
    return avx2Present();
}

// Presents the copy as a picture without owning it, so the view ends when the samples are resized
// or destroyed. The storage may be larger than the picture; the size reported is what width and
// height need, at two bytes a sample. An unfilled copy gives an empty view.
ImageView SampledCopy::view() const
{
    const std::uint64_t needed = std::uint64_t(width) * height * 4;
    if (width == 0 || height == 0 || samples.size() < needed)
        return ImageView{};
    return ImageView{reinterpret_cast<const std::uint8_t*>(samples.data()), needed * 2, width, height,
        std::uint64_t(width) * 8, PixelLayout::RgbaU16};
}

// The working storage of one band. Counting uses counts and partial, the statistics use sums. One
// task works on one band, so nothing in it needs a lock.
struct FrameCounter::Band {
    BandCounts counts;
    Histogram partial;
    CodeSums sums;
};

// Defined here because destroying the bands needs the complete Band type.
FrameCounter::FrameCounter() = default;
FrameCounter::~FrameCounter() = default;

// The common start of the passes: checks the picture, clamps the area and sizes the copy. No value
// means there is nothing to read.
std::optional<Area> FrameCounter::prepare(const ImageView& image, const std::optional<Area>& requested,
    SampledCopy* copy, std::uint32_t copyStep)
{
    if (copy != nullptr) {
        // A step of 0 becomes 1, since the step is a divisor later on.
        copy->step = std::max<std::uint32_t>(copyStep, 1);
        // Zeroed before the checks, so a rejected picture leaves an empty copy and not the
        // previous frame under a new step.
        copy->width = 0;
        copy->height = 0;
    }
    if (!checkImage(image).empty())
        return std::nullopt;
    const Area area = clampArea(image, requested);
    if (area.empty())
        return std::nullopt;
    if (copy != nullptr) {
        const std::uint32_t step = copy->step;
        copy->width = area.width / step + (area.width % step != 0 ? 1 : 0);
        copy->height = area.height / step + (area.height % step != 0 ? 1 : 0);
        // Grows only: the storage of a frame as large stays.
        copy->samples.resize(std::max(copy->samples.size(), std::size_t(copy->width) * copy->height * 4));
    }
    return area;
}

// Splits the area into bands of rows, runs passRows on them and returns how many bands hold
// results. With a copy, passRows is called several times for one band, so it has to add to the
// band's storage and not overwrite it.
std::size_t FrameCounter::runBands(const ImageView& image, const Area& area, BandPool* pool, SampledCopy* copy,
    bool vector, const std::function<void(Band&, const Area&)>& passRows)
{
    const std::uint64_t pixels = std::uint64_t(area.width) * area.height;
    std::size_t bands = pool != nullptr && pool->threads() > 1 ? pool->threads() * kBandsPerThread : 1;
    // Limited so that a band has at least one row and about kPixelsPerBand pixels. Eight threads
    // ask for 32 bands, but 1920 x 1080 holds 2073600 pixels, which allows 7.
    bands = static_cast<std::size_t>(std::min<std::uint64_t>({bands, area.height, std::max<std::uint64_t>(1, pixels / kPixelsPerBand)}));
    // Grown before any task starts, because the tasks index this vector at the same time.
    while (mBands.size() < bands)
        mBands.push_back(std::make_unique<Band>());
    const auto band = [&](std::size_t i) {
        // A band ends where the next begins, so no row is missed or counted twice: 1080 rows in 7
        // bands start at 0, 154, 308 and so on. The products need 64 bits.
        const std::uint32_t first = static_cast<std::uint32_t>(std::uint64_t(area.height) * i / bands);
        const std::uint32_t last = static_cast<std::uint32_t>(std::uint64_t(area.height) * (i + 1) / bands);
        const Area rows{area.x, area.y + first, area.width, last - first};
        Band& b = *mBands[i];
        if (copy == nullptr || rows.height == 0) {
            passRows(b, rows);
            return;
        }
        // Each sampled row copied right after it was read, while it is still in the cache.
        const std::uint32_t step = copy->step;
        const std::uint32_t offset = (rows.y - area.y) % step;
        std::uint32_t row = rows.y + (offset == 0 ? 0 : step - offset);
        // Rows ahead of the band's first grid row. If the band holds no grid row, this covers all
        // of it and the loop below does not run.
        if (row > rows.y)
            passRows(b, Area{rows.x, rows.y, rows.width, std::min(row, rows.y + rows.height) - rows.y});
        for (; row < rows.y + rows.height; row += step) {
            // Added in 64 bits, as a large step could wrap a 32-bit row number.
            const std::uint32_t next = std::min<std::uint64_t>(std::uint64_t(row) + step, rows.y + rows.height);
            passRows(b, Area{rows.x, row, rows.width, 1});
            copyRows(image, area, Area{rows.x, row, rows.width, 1}, vector, *copy);
            if (next > row + 1)
                passRows(b, Area{rows.x, row + 1, rows.width, next - row - 1});
        }
    };
    // The run has to finish every band before returning: the tasks refer to locals of this
    // function, and the callers merge the bands straight afterwards.
    if (bands > 1)
        pool->run(bands, band);
    else
        band(0);
    return bands;
}

void FrameCounter::count(const ImageView& image, const std::optional<Area>& requested, const LumaWeights& weights,
    BandPool* pool, Histogram& h, SampledCopy* copy, std::uint32_t copyStep, Counting counting)
{
    // Emptied before the checks, so a rejected picture or an empty area yields zero counts and not
    // the last frame's.
    h.pixels = 0;
    for (auto& bins : h.bins)
        bins.fill(0);
    const std::optional<Area> area = prepare(image, requested, copy, copyStep);
    if (!area)
        return;
    const LumaU16 luma(weights);
    const bool vector = counting != Counting::Scalar && vectorCountingAvailable();
    // Clears every band kept from earlier pictures, even if this one will use fewer.
    for (auto& b : mBands) {
        for (auto& bins : b->partial.bins)
            bins.fill(0);
        b->counts.copies = {};
        b->counts.pending = 0;
    }
    // The check in prepare has refused unknown layouts, so whatever is not 16-bit here is float.
    const std::size_t bands = runBands(image, *area, pool, copy, vector, [&](Band& b, const Area& part) {
        if (image.layout == PixelLayout::RgbaU16)
            countRgbaU16(image, part, luma, vector, b.counts, b.partial);
        else
            countFloat(image, part, weights, vector, b.counts, b.partial);
    });
    for (std::size_t i = 0; i < bands; ++i) {
        Band& b = *mBands[i];
        // Brings in the counts still below the flush limit; without it they would be lost.
        b.counts.flushInto(b.partial);
        for (std::size_t c = 0; c < kChannels; ++c) {
            for (std::size_t code = 0; code < kCodes; ++code)
                h.bins[c][code] += b.partial.bins[c][code];
        }
    }
    h.pixels = std::uint64_t(area->width) * area->height;
}

// Gets the figures from running sums, with no histogram in between. The sequence is that of count:
// prepare, clear the bands, run them, merge those used.
void FrameCounter::statistics(const ImageView& image, const std::optional<Area>& requested,
    const LumaWeights& weights, BandPool* pool, Statistics& statistics, SampledCopy* copy, std::uint32_t copyStep,
    Counting counting)
{
    statistics = Statistics{};
    const std::optional<Area> area = prepare(image, requested, copy, copyStep);
    if (!area)
        return;
    const LumaU16 luma(weights);
    const bool vector = counting != Counting::Scalar && vectorCountingAvailable();
    // The widest path needs both the request for the fastest counting and a processor that has it.
    const bool wide = vector && counting == Counting::Fastest && avx512Present();
    for (auto& b : mBands)
        b->sums = CodeSums{};
    const std::size_t bands = runBands(image, *area, pool, copy, vector,
        [&](Band& b, const Area& part) { sumRows(image, part, weights, luma, vector, wide, b.sums); });
    CodeSums all;
    for (std::size_t i = 0; i < bands; ++i)
        all.merge(mBands[i]->sums);
    const std::uint64_t pixels = std::uint64_t(area->width) * area->height;
    // Not zero, because prepare refuses empty areas.
    const double n = static_cast<double>(pixels);
    statistics.pixels = pixels;
    for (std::size_t c = 0; c < kChannels; ++c) {
        ChannelStatistics& out = statistics.channels[c];
        out.min = static_cast<int>(all.min[c]);
        out.max = static_cast<int>(all.max[c]);
        out.mean = static_cast<double>(all.sum[c]) / n;
        out.clippedPercent = 100.0 * static_cast<double>(all.top[c]) / n;
        out.crushedPercent = 100.0 * static_cast<double>(all.bottom[c]) / n;
    }
}

// Takes the copy alone: the bands run with a pass that does nothing, so the rows are read just for
// sampling.
void FrameCounter::copy(const ImageView& image, const std::optional<Area>& requested, BandPool* pool,
    SampledCopy& copy, std::uint32_t copyStep, Counting counting)
{
    const std::optional<Area> area = prepare(image, requested, &copy, copyStep);
    if (!area)
        return;
    const bool vector = counting != Counting::Scalar && vectorCountingAvailable();
    (void)runBands(image, *area, pool, &copy, vector, [](Band&, const Area&) {});
}

Histogram histogramOf(const ImageView& image, const std::optional<Area>& requested, const LumaWeights& weights,
    BandPool* pool, Counting counting)
{
    Histogram h;
    // A fresh counter for each call, so band storage is allocated anew. Repeated counting is
    // cheaper with one FrameCounter kept alive.
    FrameCounter counter;
    counter.count(image, requested, weights, pool, h, nullptr, 1, counting);
    return h;
}

// Counts luma alone, on the calling thread. The other channels' bins are left as they were, while
// the pixel total is replaced.
void countLuma(const ImageView& image, const std::optional<Area>& requested, const LumaWeights& weights,
    Histogram& histogram, Counting counting)
{
    auto& out = histogram.bins[static_cast<std::size_t>(Channel::Luma)];
    out.fill(0);
    histogram.pixels = 0;
    const Area area = checkImage(image).empty() ? clampArea(image, requested) : Area{};
    if (area.empty())
        return;
    const LumaU16 luma(weights);
    const double unitWeights[3] = {luma.wr, luma.wg, luma.wb};
    const bool vector = counting != Counting::Scalar && vectorCountingAvailable();
    // Four copies taken by pixels in turn, 32 bits each, flushed before they could overflow.
    std::array<std::uint32_t, 4 * kChannelStride> copies{};
    std::uint64_t pending = 0;
    const auto flush = [&] {
        for (std::size_t copy = 0; copy < 4; ++copy) {
            const std::uint32_t* counts = copies.data() + copy * kChannelStride;
            for (std::size_t code = 0; code < kCodes; ++code)
                out[code] += counts[code];
        }
        copies.fill(0);
        pending = 0;
    };
    const auto [floatStep, gOff, bOff] = floatSamplesOf(image);
    for (std::uint32_t row = area.y; row < area.y + area.height; ++row) {
        for (std::uint32_t from = 0; from < area.width; from += kSegment) {
            const std::uint32_t count = std::min(kSegment, area.width - from);
            if (pending + count >= BandCounts::kFlushAt)
                flush();
            pending += count;
            if (image.layout == PixelLayout::RgbaU16) {
                const std::uint16_t* p = u16Row(image, row) + (std::size_t(area.x) + from) * 4;
                // Neighbouring copies lie kChannelStride counters apart. The leftover pixels all
                // go to the first copy, which the flush adds in like the others.
                std::uint32_t i = vector ? countLumaRowU16Avx2(p, count, unitWeights, copies.data(), kChannelStride) : 0;
                for (p += std::size_t(i) * 4; i < count; ++i, p += 4)
                    ++copies[luma(p[0], p[1], p[2])];
            } else {
                const float* p = f32Row(image, row) + (std::size_t(area.x) + from) * floatStep;
                // Float rows are counted pixel by pixel here, whatever counting was asked for.
                for (std::uint32_t i = 0; i < count; ++i, p += floatStep) {
                    const double rv = p[0];
                    const double gv = p[gOff];
                    const double bv = p[bOff];
                    ++copies[codeOfFloat(weights.r * rv + weights.g * gv + weights.b * bv)];
                }
            }
        }
    }
    // The loop flushes near the limit alone, so the remaining counts are added here.
    flush();
    histogram.pixels = std::uint64_t(area.width) * area.height;
}

// Derives the same figures as FrameCounter::statistics, but from a finished histogram. An empty
// one returns early, which also avoids dividing by zero.
Statistics statisticsOf(const Histogram& histogram)
{
    Statistics s;
    s.pixels = histogram.pixels;
    if (histogram.pixels == 0)
        return s;
    const double n = static_cast<double>(histogram.pixels);
    for (std::size_t c = 0; c < kChannels; ++c) {
        const auto& bins = histogram.bins[c];
        ChannelStatistics& out = s.channels[c];
        int lo = -1;
        int hi = -1;
        double sum = 0;
        for (std::size_t code = 0; code < kCodes; ++code) {
            if (bins[code] == 0)
                continue;
            // Codes are visited in rising order, so the first filled bin is the minimum and the
            // last one seen the maximum.
            if (lo < 0)
                lo = static_cast<int>(code);
            hi = static_cast<int>(code);
            sum += static_cast<double>(bins[code]) * static_cast<double>(code);
        }
        // A channel can have no counts although pixels is not zero, as after countLuma on a fresh
        // histogram; it then reports 0.
        out.min = lo < 0 ? 0 : lo;
        out.max = hi < 0 ? 0 : hi;
        out.mean = sum / n;
        // 50 of 2000 pixels at the top code give 2.5.
        out.clippedPercent = 100.0 * static_cast<double>(bins[kTopCode]) / n;
        out.crushedPercent = 100.0 * static_cast<double>(bins[0]) / n;
    }
    return s;
}

// Takes a double so that fractional codes such as a mean can be converted; kTopCode gives 100.
double percentOfCode(double code)
{
    return code * 100.0 / kTopCode;
}

} // namespace DalvAnalysis
