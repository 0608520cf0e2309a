/*
 * Compares figures gathered from a picture in bands of rows with a slow pixel-by-pixel reference
 * and with FrameCounter's pass over the whole picture. A RowStatistics object holds the settings,
 * and addRows puts what it counts into a StatisticsPartial owned by the caller, one for each band.
 * Rows must reach a partial in ascending order without gaps, while the bands themselves may be
 * filled in any order. merge then joins the partials, and gives no figures unless they cover each
 * row of the area exactly once.
 */
#include "DalvAnalysis/RowStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace DalvAnalysis;

namespace {

// Codes as a reader of the picture converts them, pixel by pixel.
int code16(double sixteenBit)
{
    // Maps 0 .. 65535 to 0 .. 1023, halves going up: 32768 gives 511.508 and so code 512. The
    // bounds are long because lround returns long and std::clamp needs one type for its three
    // arguments.
    return static_cast<int>(std::clamp(std::lround(sixteenBit / 65535.0 * 1023.0), 0L, 1023L));
}

int codeFloat(double v)
{
    // NaN needs its own test: it fails both comparisons with 0 and 1, and converting it to int
    // below would be undefined. It counts as code 0, and so as crushed.
    if (std::isnan(v) || v <= 0)
        return 0;
    if (v >= 1)
        return 1023;
    return static_cast<int>(std::floor(v * 1023 + 0.5));
}

// Running figures for red, green, blue and luma, in that order. The minimum starts above the
// highest code and the maximum below the lowest, so the first pixel replaces both.
struct Reference {
    std::array<int, 4> min{1024, 1024, 1024, 1024};
    std::array<int, 4> max{-1, -1, -1, -1};
    std::array<double, 4> sum{}, top{}, bottom{};
    double pixels = 0;

    void add(const std::array<int, 4>& codes)
    {
        for (int c = 0; c < 4; ++c) {
            min[c] = std::min(min[c], codes[c]);
            max[c] = std::max(max[c], codes[c]);
            sum[c] += codes[c];
            // Clipped and crushed are judged on the rounded 10-bit code, so a sample slightly
            // below full scale that rounds to 1023 counts as clipped.
            top[c] += codes[c] == 1023 ? 1 : 0;
            bottom[c] += codes[c] == 0 ? 1 : 0;
        }
        pixels += 1;
    }
};

// A picture, and the view of some of its rows as a pass that writes it band by band would hand them over.
struct Picture {
    std::uint32_t width, height, channels;
    PixelLayout layout;
    std::vector<std::uint16_t> u16;
    std::vector<float> f32;

    // channels is worked out from the parameter l, because the member layout is declared after it
    // and is not yet set at that point. The fixed seed gives the same samples on each run.
    Picture(std::uint32_t w, std::uint32_t h, PixelLayout l, unsigned seed)
        : width(w), height(h), channels(l == PixelLayout::RgbaU16 ? 4 : l == PixelLayout::RgbF32 ? 3 : 1), layout(l)
    {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> sample(0, 65535);
        std::uniform_int_distribution<int> pick(0, 99);
        const std::size_t n = std::size_t(w) * h * channels;
        if (l == PixelLayout::RgbaU16) {
            u16.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                // Some clipped and crushed samples beside the noise.
                const int p = pick(random);
                u16[i] = static_cast<std::uint16_t>(p < 5 ? 65535 : p < 10 ? 0 : sample(random));
            }
        } else {
            f32.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                const int p = pick(random);
                // About 5 % lie above 1, 5 % below 0 and 2 % are NaN, so the limits of the float
                // conversion are exercised too.
                f32[i] = p < 5 ? 1.5f : p < 10 ? -0.25f : p < 12 ? std::nanf("") : float(sample(random)) / 65535.0f;
            }
        }
    }

    // Bytes from one row to the next, without padding: 97 RGBA pixels of 16 bits take 97 * 4 * 2 =
    // 776.
    std::uint64_t pitch() const { return std::uint64_t(width) * channels * (layout == PixelLayout::RgbaU16 ? 2 : 4); }

    // The view points into this picture's own samples, so the picture must outlive it. Its row 0
    // is row first of the picture, which is why addRows has to be told the position separately.
    ImageView rows(std::uint32_t first, std::uint32_t count) const
    {
        const auto* base = layout == PixelLayout::RgbaU16 ? reinterpret_cast<const std::uint8_t*>(u16.data())
                                                          : reinterpret_cast<const std::uint8_t*>(f32.data());
        return ImageView{base + first * pitch(), std::uint64_t(count) * pitch(), width, count, pitch(), layout};
    }

    // The area must lie inside the picture, since nothing is clamped here. Callers pass the area
    // that RowStatistics has already cut to size.
    Reference reference(const Area& a, const LumaWeights& w) const
    {
        Reference r;
        for (std::uint32_t y = a.y; y < a.y + a.height; ++y) {
            for (std::uint32_t x = a.x; x < a.x + a.width; ++x) {
                const std::size_t at = (std::size_t(y) * width + x) * channels;
                if (layout == PixelLayout::RgbaU16) {
                    const std::uint16_t* p = &u16[at];
                    // Luma is weighted from the full-precision samples and rounded once. Weighting
                    // the three codes instead could end one code away.
                    r.add({code16(p[0]), code16(p[1]), code16(p[2]), code16(w.r * p[0] + w.g * p[1] + w.b * p[2])});
                } else {
                    const float* q = &f32[at];
                    // A monochrome picture has one sample per pixel, which stands for red, green
                    // and blue alike.
                    const double rv = q[0], gv = q[channels == 3 ? 1 : 0], bv = q[channels == 3 ? 2 : 0];
                    r.add({codeFloat(rv), codeFloat(gv), codeFloat(bv), codeFloat(w.r * rv + w.g * gv + w.b * bv)});
                }
            }
        }
        return r;
    }
};

// Bands of rows: the row each band starts at, in the order they are handed over.
std::vector<std::uint32_t> bandStarts(std::uint32_t height, std::uint32_t bands)
{
    // 61 rows in 7 bands start at 0, 8, 17, 26, 34, 43 and 52. With more bands than rows some
    // starts repeat, as 0, 0, 1, 1 for 2 rows in 4 bands; they are in ascending order, so
    // std::unique finds the repeats and no empty band remains.
    std::vector<std::uint32_t> starts;
    for (std::uint32_t i = 0; i < bands; ++i)
        starts.push_back(static_cast<std::uint32_t>(std::uint64_t(height) * i / bands));
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

} // namespace

TEST(RowStatistics, BandsWrittenInPiecesGiveThePicturesFiguresPixelByPixel)
{
    struct Case {
        const char* name;
        std::uint32_t width, height;
        PixelLayout layout;
        std::optional<Area> area;
        std::uint32_t bands;
        std::uint32_t rowsAtATime; // rows a pass writes before handing them over
    };
    // The sizes are chosen for their edges. In the case of 40 bands each band is one row, and 37
    // of them miss the three rows of the area, so partials that counted nothing must merge without
    // harm. The area from (150, 100) is cut to 61 x 30 pixels.
    const Case cases[] = {
        {"whole picture, one band", 97, 61, PixelLayout::RgbaU16, std::nullopt, 1, 61},
        {"whole picture, bands of odd sizes a row at a time", 97, 61, PixelLayout::RgbaU16, std::nullopt, 7, 1},
        {"a rectangle inside, bands in chunks", 211, 130, PixelLayout::RgbaU16, Area{13, 29, 101, 57}, 5, 16},
        {"a rectangle reaching past the picture", 211, 130, PixelLayout::RgbaU16, Area{150, 100, 500, 500}, 3, 9},
        {"a rectangle of one row inside one band", 211, 130, PixelLayout::RgbaU16, Area{0, 64, 211, 1}, 4, 3},
        {"a rectangle of one column", 211, 130, PixelLayout::RgbaU16, Area{210, 0, 1, 130}, 6, 5},
        {"more bands than rows of the area", 64, 40, PixelLayout::RgbaU16, Area{5, 10, 30, 3}, 40, 1},
        {"float log signal, a rectangle", 123, 77, PixelLayout::RgbF32, Area{7, 11, 90, 50}, 3, 8},
        {"float monochrome", 45, 33, PixelLayout::MonoF32, std::nullopt, 4, 2},
        {"rows longer than a block of the vector sums", 70001, 4, PixelLayout::RgbaU16, Area{3, 1, 69990, 3}, 2, 1},
    };
    const LumaWeights w{0.2627, 0.6780, 0.0593};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture(c.width, c.height, c.layout, 5);
        for (const Counting counting : {Counting::Fastest, Counting::Scalar}) {
            SCOPED_TRACE(counting == Counting::Scalar ? "scalar" : "fastest");
            // One object serves all the bands of a case: addRows changes the partial it is given,
            // not the object.
            const RowStatistics gather(c.width, c.height, c.layout, c.area, w, counting);
            const Area area = gather.area();
            ASSERT_FALSE(area.empty());
            const std::vector<std::uint32_t> starts = bandStarts(c.height, c.bands);
            std::vector<StatisticsPartial> partials(starts.size());
            // Bands handed over in reverse order, as threads may finish.
            for (std::size_t b = starts.size(); b-- > 0;) {
                const std::uint32_t end = b + 1 < starts.size() ? starts[b + 1] : c.height;
                for (std::uint32_t y = starts[b]; y < end; y += c.rowsAtATime) {
                    // The last piece of a band may be shorter: 26 rows taken 16 at a time come as
                    // 16 and then 10.
                    const std::uint32_t n = std::min(c.rowsAtATime, end - y);
                    gather.addRows(picture.rows(y, n), y, partials[b]);
                }
            }
            const std::optional<Statistics> s = gather.merge(partials);
            ASSERT_TRUE(s.has_value());
            const Reference ref = picture.reference(area, w);
            ASSERT_EQ(s->pixels, std::uint64_t(ref.pixels));
            for (int ch = 0; ch < 4; ++ch) {
                SCOPED_TRACE(ch);
                EXPECT_EQ(s->channels[ch].min, ref.min[ch]);
                EXPECT_EQ(s->channels[ch].max, ref.max[ch]);
                // The reference adds up doubles in its own way, so the averages are compared with
                // a small tolerance, while minimum and maximum are whole codes and must match
                // exactly.
                EXPECT_NEAR(s->channels[ch].mean, ref.sum[ch] / ref.pixels, 1e-9);
                EXPECT_NEAR(s->channels[ch].clippedPercent, 100.0 * ref.top[ch] / ref.pixels, 1e-9);
                EXPECT_NEAR(s->channels[ch].crushedPercent, 100.0 * ref.bottom[ch] / ref.pixels, 1e-9);
            }
            // The same figures as the scopes' own pass over the whole picture.
            FrameCounter counter;
            Statistics whole;
            // This pass gets the area as the case states it, before clamping, so both ways must
            // cut it alike. The means are then compared for equality, not nearness: banding must
            // not alter even the last bit.
            counter.statistics(picture.rows(0, c.height), c.area, w, nullptr, whole, nullptr, 1, counting);
            for (int ch = 0; ch < 4; ++ch) {
                EXPECT_EQ(s->channels[ch].min, whole.channels[ch].min);
                EXPECT_EQ(s->channels[ch].max, whole.channels[ch].max);
                EXPECT_EQ(s->channels[ch].mean, whole.channels[ch].mean);
                EXPECT_EQ(s->channels[ch].clippedPercent, whole.channels[ch].clippedPercent);
            }
        }
    }
}

TEST(RowStatistics, RowsMissedTakenTwiceOrOutOfOrderGiveNoFigures)
{
    const Picture picture(64, 48, PixelLayout::RgbaU16, 9);
    const LumaWeights w;
    const Area area{4, 8, 50, 30}; // rows 8 .. 37
    const RowStatistics gather(64, 48, PixelLayout::RgbaU16, area, w);
    // Bands of 16 rows: 0-15, 16-31, 32-47.
    const auto band = [&](std::uint32_t first, std::uint32_t end) {
        StatisticsPartial p;
        for (std::uint32_t y = first; y < end; ++y)
            gather.addRows(picture.rows(y, 1), y, p);
        return p;
    };
    struct Case {
        const char* name;
        std::vector<StatisticsPartial> partials;
        bool complete;
    };
    StatisticsPartial skipped = band(0, 10);
    gather.addRows(picture.rows(11, 5), 11, skipped); // row 10 left out
    // Rows 16 to 30 are sound; row 31 then comes as a view 63 pixels wide, though the picture has
    // 64.
    StatisticsPartial wrongWidth = band(16, 31);
    ImageView narrow = picture.rows(31, 1);
    narrow.width = 63;
    gather.addRows(narrow, 31, wrongWidth);
    // Nine rows from row 40 would end at row 48, one past the last row, 47. The byte size grows by
    // one pitch as well, so that the view is consistent in itself and its position is what is
    // wrong.
    StatisticsPartial pastTheEnd;
    ImageView tall = picture.rows(40, 8);
    tall.height = 9;
    tall.byteSize += tall.pitch;
    gather.addRows(tall, 40, pastTheEnd);
    // Rows 32 to 39 already hold the rest of the area, up to row 37. The refused rows lie below it
    // and still spoil the whole partial.
    StatisticsPartial shortBytes = band(32, 40);
    ImageView cut = picture.rows(40, 8);
    cut.byteSize -= 1;
    gather.addRows(cut, 40, shortBytes);
    // The second case is complete although its bands are out of order and rows 38 to 47 come
    // twice, since those rows lie below the area. The band ending before row 37 fails for a single
    // missing row.
    const Case cases[] = {
        {"every band", {band(0, 16), band(16, 32), band(32, 48)}, true},
        {"only the bands that meet the area", {band(32, 48), band(0, 16), band(16, 32), band(38, 48)}, true},
        {"the middle band missing", {band(0, 16), band(32, 48)}, false},
        {"the last band missing", {band(0, 16), band(16, 32)}, false},
        {"the first band missing", {band(16, 32), band(32, 48)}, false},
        {"the last row of the area missing", {band(0, 16), band(16, 32), band(32, 37)}, false},
        {"a band taken twice", {band(0, 16), band(16, 32), band(16, 32), band(32, 48)}, false},
        {"overlapping bands", {band(0, 20), band(16, 32), band(32, 48)}, false},
        {"a row skipped inside a band", {skipped, band(16, 32), band(32, 48)}, false},
        {"rows of another width", {band(0, 16), wrongWidth, band(32, 48)}, false},
        {"rows past the picture", {band(0, 16), band(16, 32), pastTheEnd}, false},
        {"rows whose bytes fall short", {band(0, 16), band(16, 32), shortBytes}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gather.merge(c.partials).has_value(), c.complete);
    }
    // Rows not following a band's last ones break it.
    StatisticsPartial backwards = band(16, 32);
    // Row 10 comes after row 31 here, which marks the partial as broken at once, before any merge.
    gather.addRows(picture.rows(10, 1), 10, backwards);
    EXPECT_TRUE(backwards.broken);
    // Nothing to measure: an area outside the picture.
    const RowStatistics outside(64, 48, PixelLayout::RgbaU16, Area{100, 100, 5, 5}, w);
    EXPECT_TRUE(outside.area().empty());
    StatisticsPartial none;
    // Rows may still be handed over when the area is empty; the missing figures show in merge.
    outside.addRows(picture.rows(0, 48), 0, none);
    EXPECT_FALSE(outside.merge(std::vector<StatisticsPartial>{none}).has_value());
}
