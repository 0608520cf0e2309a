/*
 * Checks pixel measurement by comparing its results with slow reference counts written out here
 * pixel by pixel. A picture is built in a vector and wrapped in an ImageView that points into it,
 * so the vector must outlive the view and keep its storage. The view then goes to histogramOf or a
 * FrameCounter, with an optional area, luma weights, a BandPool and a choice of counting. Every
 * path must agree on one rule: a signal v from 0 to 1 becomes the code floor(v * 1023 + 0.5),
 * limited to 0..1023, with not-a-number as 0. Channels 0 to 2 are red, green and blue, channel 3
 * is luma. Figures such as the mean and the clipped share are taken from those rounded codes, not
 * from the samples.
 */
#include "DalvAnalysis/Measurement.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <atomic>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <mutex>
#include <thread>

using namespace DalvAnalysis;

namespace {

// The 10-bit code of a 16-bit sample, as a reader of the snapshot would convert it.
int referenceCode(double sixteenBit)
{
    // No 16-bit sample lies exactly halfway between two codes: v * 1023 / 65535 is v * 341 /
    // 21845, and with an odd divisor that cannot end in one half. The way ties round therefore
    // cannot matter for a single channel.
    const long v = std::lround(sixteenBit / 65535.0 * 1023.0);
    // A single sample is in range already; the limits are for luma, whose weights may be negative
    // or sum to more than one. Grey 65535 under weights 1, 1, 1 gives 3069 and has to end at 1023.
    return static_cast<int>(std::clamp(v, 0L, 1023L));
}

// Weights the full 16-bit samples and rounds once at the end. Adding up three rounded codes
// instead could land on a neighbouring code. The fourth sample of the pixel is not read, so alpha
// has no influence.
int referenceLuma(const std::uint16_t* p, const LumaWeights& w)
{
    return referenceCode(w.r * p[0] + w.g * p[1] + w.b * p[2]);
}

const char* countingName(Counting counting)
{
    // There is no default label, so a compiler that checks switches over enums can report an
    // enumerator that is not handled here. The return after the switch serves values outside the
    // enumerators.
    switch (counting) {
    case Counting::Fastest:
        return "fastest";
    case Counting::Avx2:
        return "AVX2 at most";
    case Counting::Scalar:
        return "scalar";
    }
    return "?";
}

} // namespace

TEST(Histogram, EveryBinOfANoisyPictureMatchesAReferenceCount)
{
    // The fixed seed makes a failing picture come back on the next run of the same build.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(0, 65535);
    // The values inside the braces are evaluated from left to right, so the order of the random
    // draws, and with it the picture, is well defined.
    const U16Picture picture(97, 61, [&](std::uint32_t, std::uint32_t) {
        return std::array<std::uint16_t, 3>{std::uint16_t(sample(random)), std::uint16_t(sample(random)),
            std::uint16_t(sample(random))};
    });
    const LumaWeights w;
    std::array<std::array<std::uint64_t, 1024>, 4> expected{};
    // Samples are interleaved four to a pixel, hence the step of 4; the fourth is skipped by both
    // the channel loop and the luma.
    for (std::size_t i = 0; i < picture.samples.size(); i += 4) {
        const std::uint16_t* p = &picture.samples[i];
        for (int c = 0; c < 3; ++c)
            ++expected[c][referenceCode(p[c])];
        // Luma has its own row of bins beside the three colours, so each pixel adds one to four
        // bins and every channel's bins sum to h.pixels.
        ++expected[3][referenceLuma(p, w)];
    }
    const Histogram h = histogramOf(picture.view(), std::nullopt, w);
    EXPECT_EQ(h.pixels, 97u * 61u);
    for (int c = 0; c < 4; ++c) {
        // ASSERT ends the test at the first wrong bin. One misplaced pixel shifts at least two
        // bins, and a systematic error could otherwise print thousands of failures.
        for (int code = 0; code < 1024; ++code)
            ASSERT_EQ(h.bins[c][code], expected[c][code]) << "channel " << c << " code " << code;
    }
}

TEST(Statistics, FlatPatchesGiveTheirCodesAndShares)
{
    // One flat picture per row. The values sit on both sides of a code's edge at the bottom,
    // middle and top of the range, because an error in rounding shows there first. Crushed is the
    // share of pixels at code 0, clipped the share at code 1023.
    struct Row {
        std::uint16_t value;
        int code;
        double clipped;
        double crushed;
    };
    const std::vector<Row> rows{
        {0, 0, 0, 100},
        {32, 0, 0, 100},     // 0.4996 of a code: still the bottom
        {33, 1, 0, 0},       // 0.5151 of a code
        {32767, 511, 0, 0},  // 511.49
        {32800, 512, 0, 0},
        {65502, 1022, 0, 0}, // 1022.485
        {65503, 1023, 100, 0}, // 1022.5005
        {65504, 1023, 100, 0},
        {65535, 1023, 100, 0},
    };
    for (const Row& row : rows) {
        const U16Picture picture(5, 3, [&](std::uint32_t, std::uint32_t) {
            return std::array<std::uint16_t, 3>{row.value, row.value, row.value};
        });
        // With all 15 pixels equal, minimum, maximum and mean must coincide. That holds for luma
        // too, because the default weights sum to one and leave a grey at its own code.
        const Statistics s = statisticsOf(histogramOf(picture.view(), std::nullopt, LumaWeights{}));
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(testing::Message() << "value " << row.value << " channel " << c);
            EXPECT_EQ(s.channels[c].min, row.code);
            EXPECT_EQ(s.channels[c].max, row.code);
            EXPECT_DOUBLE_EQ(s.channels[c].mean, row.code);
            EXPECT_DOUBLE_EQ(s.channels[c].clippedPercent, row.clipped);
            EXPECT_DOUBLE_EQ(s.channels[c].crushedPercent, row.crushed);
        }
    }
}

TEST(Statistics, MixedPictureSharesAndMeanPerChannel)
{
    // Left quarter black, right quarter white, middle half red at 16-bit 40000 (code 624).
    const U16Picture picture(8, 4, [](std::uint32_t x, std::uint32_t) {
        // In a picture of 8 by 4 this makes 2 columns or 8 pixels black, 8 white and 16 red, which
        // are the factors in the means below.
        if (x < 2)
            return std::array<std::uint16_t, 3>{0, 0, 0};
        if (x >= 6)
            return std::array<std::uint16_t, 3>{65535, 65535, 65535};
        return std::array<std::uint16_t, 3>{40000, 0, 0};
    });
    const Statistics s = statisticsOf(histogramOf(picture.view(), std::nullopt, LumaWeights{}));
    EXPECT_EQ(s.channels[0].min, 0);
    EXPECT_EQ(s.channels[0].max, 1023);
    // The mean is formed from codes: (624 * 16 + 1023 * 8) / 32 = 567.75. Averaging the 16-bit
    // samples first would keep the fraction that rounding 624.4 to 624 drops.
    EXPECT_DOUBLE_EQ(s.channels[0].mean, (0 * 8 + 624 * 16 + 1023 * 8) / 32.0);
    EXPECT_DOUBLE_EQ(s.channels[0].clippedPercent, 25.0);
    EXPECT_DOUBLE_EQ(s.channels[0].crushedPercent, 25.0);
    // Green is zero in the black and in the red part, so 24 of 32 pixels are crushed although half
    // of the picture is not black.
    EXPECT_DOUBLE_EQ(s.channels[1].crushedPercent, 75.0);
    EXPECT_DOUBLE_EQ(s.channels[2].clippedPercent, 25.0);
    // Luma of the red: 0.2126 * 40000 / 65535 * 1023 = 132.7.
    EXPECT_EQ(s.channels[3].max, 1023);
    // The red part counts as 133 because each pixel's luma is rounded before it is averaged: (133
    // * 16 + 1023 * 8) / 32 = 322.25.
    EXPECT_DOUBLE_EQ(s.channels[3].mean, (0 * 8 + 133 * 16 + 1023 * 8) / 32.0);
}

TEST(Histogram, AnAreaCountsOnlyItsPixelsAndIsClampedToThePicture)
{
    // White inside x 10..19, y 4..7; black elsewhere.
    const U16Picture picture(30, 12, [](std::uint32_t x, std::uint32_t y) {
        const std::uint16_t v = (x >= 10 && x < 20 && y >= 4 && y < 8) ? 65535 : 0;
        return std::array<std::uint16_t, 3>{v, v, v};
    });
    // Expected totals for an area: how many pixels remain after clamping, and how many of those
    // are white.
    struct Row {
        std::optional<Area> area;
        std::uint64_t pixels;
        std::uint64_t white;
    };
    // The third row starts at 15, 6 in a picture of 30 by 12, so 15 columns and 6 rows remain. Of
    // the white block it keeps columns 15 to 19 and rows 6 and 7, which makes 10 pixels. The last
    // row is the bottom right pixel, which must still count.
    const std::vector<Row> rows{
        {std::nullopt, 360, 40},
        {Area{10, 4, 10, 4}, 40, 40},
        {Area{15, 6, 100, 100}, 15 * 6, 5 * 2}, // runs past the right and bottom edges
        {Area{30, 0, 5, 5}, 0, 0},                // right of the picture
        {Area{0, 0, 0, 5}, 0, 0},
        {Area{29, 11, 1, 1}, 1, 0},
    };
    for (const Row& row : rows) {
        const Histogram h = histogramOf(picture.view(), row.area, LumaWeights{});
        EXPECT_EQ(h.pixels, row.pixels);
        EXPECT_EQ(h.bins[1][1023], row.white);
        // The picture has just black and white, so bins 0 and 1023 together must account for every
        // pixel of the area. A pixel read from outside it would disturb one of the two.
        EXPECT_EQ(h.bins[1][0], row.pixels - row.white);
    }
}

TEST(Histogram, FloatSignalsOutsideTheCodesCountAsClippedOrCrushed)
{
    // Three interleaved pixels: (-0.25, 0.5, 1.5), (not-a-number, 0, 1) and (0.25, 0.75, 0.999).
    // Each of the bins checked below can be traced to a column of these triples.
    const std::vector<float> rgb{-0.25f, 0.5f, 1.5f, std::nanf(""), 0.0f, 1.0f, 0.25f, 0.75f, 0.999f};
    // The view takes the data pointer, the block's size in bytes, width, height, the row pitch in
    // bytes and the layout. Three pixels of three 4-byte floats make the pitch of 36.
    const ImageView view{reinterpret_cast<const std::uint8_t*>(rgb.data()), rgb.size() * 4, 3, 1, 36,
        PixelLayout::RgbF32};
    const Histogram h = histogramOf(view, std::nullopt, LumaWeights{});
    ASSERT_EQ(h.pixels, 3u);
    EXPECT_EQ(h.bins[0][0], 2u);    // -0.25 and NaN
    EXPECT_EQ(h.bins[0][256], 1u);  // 0.25 * 1023 = 255.75
    EXPECT_EQ(h.bins[1][512], 1u);  // 511.5 rounds up
    EXPECT_EQ(h.bins[1][0], 1u);
    EXPECT_EQ(h.bins[1][767], 1u);  // 767.25
    EXPECT_EQ(h.bins[2][1023], 2u); // 1.5 and 1.0
    EXPECT_EQ(h.bins[2][1022], 1u); // 0.999 * 1023 = 1021.98
}

TEST(Histogram, BandsOnThreadsAndTheFastLumaCountExactlyAsAPlainDoubleLoop)
{
    // Every 16-bit value as red alone and as grey in the first rows, noise below; large enough for several bands.
    constexpr std::uint32_t kWidth = 1100;
    constexpr std::uint32_t kHeight = 520;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> sample(0, 65535);
    const U16Picture picture(kWidth, kHeight, [&](std::uint32_t x, std::uint32_t y) {
        // The running pixel index selects the content: 0 to 65535 is red alone, the next 65536 are
        // grey, and the rest is noise. The two ramps end in row 119 of 520, so they test each
        // sample value exactly once per ramp.
        const std::uint32_t i = y * kWidth + x;
        const auto v = static_cast<std::uint16_t>(i % 65536);
        if (i < 65536)
            return std::array<std::uint16_t, 3>{v, 0, 0};
        if (i < 2 * 65536)
            return std::array<std::uint16_t, 3>{v, v, v};
        return std::array<std::uint16_t, 3>{std::uint16_t(sample(random)), std::uint16_t(sample(random)),
            std::uint16_t(sample(random))};
    });
    // This object owns the float samples that floatView points to, so it has to live until the
    // last comparison. It holds three samples a pixel, without alpha.
    const FloatPicture floats(picture);
    const ImageView floatView = floats.view();

    // The rule written out: per pixel, in double, the luma of the weights scaled to codes.
    const auto reference = [&](const ImageView& view, const Area& area, const LumaWeights& w) {
        std::array<std::array<std::uint64_t, 1024>, 4> bins{};
        // Floor and limits come before the conversion, because turning a negative or too large
        // double into an unsigned integer is undefined. Negative weights do produce such lumas
        // here.
        const auto clampCode = [](double v) { return static_cast<std::size_t>(std::min(1023.0, std::max(0.0, std::floor(v)))); };
        for (std::uint32_t y = area.y; y < area.y + area.height; ++y) {
            for (std::uint32_t x = area.x; x < area.x + area.width; ++x) {
                const std::size_t i = std::size_t(y) * kWidth + x;
                if (view.layout == PixelLayout::RgbaU16) {
                    const std::uint16_t* p = &picture.samples[i * 4];
                    for (int c = 0; c < 3; ++c)
                        ++bins[c][referenceCode(p[c])];
                    // Each weight is scaled to codes before it is multiplied, and the half for
                    // rounding is added last. Doubles round at each operation, so another order
                    // could put a luma that is close to an edge into the next bin.
                    const double luma = w.r * 1023 / 65535.0 * p[0] + w.g * 1023 / 65535.0 * p[1]
                        + w.b * 1023 / 65535.0 * p[2] + 0.5;
                    ++bins[3][clampCode(luma)];
                } else {
                    const float* p = &floats.samples[i * 3];
                    const auto code = [&](double v) { return std::isnan(v) ? 0 : clampCode(v * 1023 + 0.5); };
                    for (int c = 0; c < 3; ++c)
                        ++bins[c][code(std::clamp<double>(p[c], 0.0, 1.0))];
                    // The sum is limited, not the samples going into it. Limiting the samples
                    // first would change lumas in which a value above one is balanced by a
                    // negative weight.
                    ++bins[3][code(std::clamp(w.r * p[0] + w.g * p[1] + w.b * p[2], 0.0, 1.0))];
                }
            }
        }
        return bins;
    };
    struct Weights {
        const char* name;
        LumaWeights w;
    };
    // The weights differ in what they demand of the luma arithmetic. Negative ones push red-only
    // pixels below zero, where they must count as code 0. With 100 and -99 a grey keeps its own
    // code, since the sum is one, while a red-only pixel is multiplied by 100 and reaches 1023
    // from sample 656 on.
    const std::vector<Weights> weights{
        {"Rec.709", LumaWeights{}},
        {"Rec.2020", LumaWeights{0.2627, 0.6780, 0.0593}},
        {"red alone", LumaWeights{1.0, 0.0, 0.0}},
        {"halves", LumaWeights{0.5, 0.5, 0.0}},
        {"negative", LumaWeights{-0.1, 1.2, -0.1}},
        {"beyond the fixed point", LumaWeights{100.0, -99.0, 0.0}},
    };
    // The area starts at an odd column and has an odd width, so its rows neither begin nor end on
    // a whole vector step.
    const std::vector<std::optional<Area>> areas{std::nullopt, Area{3, 100, 977, 301}};
    for (const ImageView& view : {picture.view(), floatView}) {
        for (const Weights& row : weights) {
            for (const std::optional<Area>& area : areas) {
                // The expected bins depend on view, weights and area alone. They are worked out
                // once here and reused for the five runs below, because the reference visits every
                // pixel in double arithmetic.
                const auto expected = reference(view, area.value_or(Area{0, 0, kWidth, kHeight}), row.w);
                // Helpers are threads in addition to the calling one, so 0 means that one thread
                // does everything. Adding up bands and counting with vectors are tested apart and
                // together, and all five runs must give the same integers.
                for (const auto& [helpers, counting] : {std::pair{0u, Counting::Fastest}, std::pair{1u, Counting::Fastest},
                         std::pair{3u, Counting::Fastest}, std::pair{0u, Counting::Scalar}, std::pair{3u, Counting::Scalar}}) {
                    SCOPED_TRACE(std::string(row.name) + (view.layout == PixelLayout::RgbaU16 ? " 16-bit" : " float")
                        + (area ? " area" : " whole") + ", " + std::to_string(helpers) + " helpers"
                        + (counting == Counting::Scalar ? ", scalar" : ", fastest"));
                    BandPool pool(helpers);
                    const Histogram h = histogramOf(view, area, row.w, &pool, counting);
                    // Checked before the bins: a wrong total points to a lost or doubled band,
                    // wrong bins under a right total point to the arithmetic.
                    ASSERT_EQ(h.pixels, area ? 977u * 301u : std::uint64_t(kWidth) * kHeight);
                    for (int c = 0; c < 4; ++c) {
                        for (int code = 0; code < 1024; ++code)
                            ASSERT_EQ(h.bins[c][code], expected[c][code]) << "channel " << c << " code " << code;
                    }
                }
            }
        }
    }
}

TEST(BandPool, RunsEveryBandOnceAndPassesOnAnException)
{
    for (std::size_t helpers : {0u, 1u, 3u}) {
        BandPool pool(helpers);
        // The count is one above the helpers because the calling thread takes part. That is what
        // lets a pool without helpers run bands at all.
        EXPECT_EQ(pool.threads(), helpers + 1);
        // The band counts cover no work at all, a single band, fewer bands than threads, and many
        // more than threads, where each thread has to come back for another.
        for (std::size_t bands : {0u, 1u, 2u, 7u, 64u}) {
            // Atomics can be neither copied nor moved, so the vector gets its final size here.
            // They are needed because a band that was handed out twice could be counted by two
            // threads at the same moment.
            std::vector<std::atomic<int>> calls(bands);
            // The counts are read right after this call, so run may return only when every band
            // has finished.
            pool.run(bands, [&](std::size_t i) { ++calls[i]; });
            for (std::size_t i = 0; i < bands; ++i)
                EXPECT_EQ(calls[i].load(), 1) << bands << " bands, band " << i;
        }
        // The exception may start on a helper thread, where leaving the thread's function would
        // end the process. It has to be caught there and thrown again from run on the calling
        // thread.
        EXPECT_THROW(pool.run(5, [](std::size_t i) {
            if (i == 3)
                throw std::runtime_error("band 3");
        }), std::runtime_error);
        // Still usable afterwards.
        std::atomic<int> after{0};
        // A band that failed must leave no trace in the pool: the next run does all 4 bands and
        // does not report the earlier error again.
        pool.run(4, [&](std::size_t) { ++after; });
        EXPECT_EQ(after.load(), 4);
    }
}

TEST(BandPool, TheStartHookRunsOnceOnEachHelperThread)
{
    for (std::size_t helpers : {0u, 2u}) {
        // Helpers can start at the same time, and each of them appends to the same vector, so the
        // hook has to lock.
        std::mutex mutex;
        std::vector<std::thread::id> started;
        {
            // The inner scope ends the pool before the ids are read. A helper may start late, even
            // after run has returned, so the vector is complete and can be read without the lock
            // only once the pool is gone.
            BandPool pool(helpers, [&] {
                std::lock_guard lock(mutex);
                started.push_back(std::this_thread::get_id());
            });
            pool.run(8, [](std::size_t) {});
        }
        // Without helpers the hook must not run at all, not even on the calling thread, although
        // that thread then does all 8 bands.
        ASSERT_EQ(started.size(), helpers);
        for (const std::thread::id& id : started)
            EXPECT_NE(id, std::this_thread::get_id());
        if (helpers == 2) {
            EXPECT_NE(started[0], started[1]);
        }
    }
}

TEST(Histogram, CodeOfRoundsAndClamps)
{
    EXPECT_EQ(codeOf(0.999), 1022);
    // Huge values test that the limits apply before the conversion to an integer; converting 1e30
    // to an int is undefined.
    EXPECT_EQ(codeOf(-1e30), 0);
    EXPECT_EQ(codeOf(1e30), 1023);
    EXPECT_EQ(codeOf(std::nan("")), 0);
    // 511.5 / 1023 is exactly 0.5 in a double, so this is a true tie, and it must round up to 512.
    EXPECT_EQ(codeOf(511.5 / 1023.0), 512);
}

TEST(Image, MalformedViewsAreRefusedAndMeasureNothing)
{
    // The alignment makes block itself suitable for every sample type, so block + 1 is certain to
    // be misaligned. Static storage keeps it valid for all rows.
    alignas(8) static std::uint8_t block[256] = {};
    struct Row {
        const char* name;
        ImageView view;
        const char* reason;
    };
    // Each row breaks one rule and keeps the others, so the reason shows which check refused it.
    // Four pixels of 8 bytes make a row of 32 bytes, and four such rows need 128, which 127 misses
    // by one. In the float row, pitch 26 does cover the 24 bytes of two pixels but is no multiple
    // of 4.
    const std::vector<Row> rows{
        {"no data", {nullptr, 256, 4, 4, 32, PixelLayout::RgbaU16}, "no pixels"},
        {"no width", {block, 256, 0, 4, 32, PixelLayout::RgbaU16}, "the picture has no pixels"},
        {"pitch below the row", {block, 256, 4, 4, 24, PixelLayout::RgbaU16}, "row pitch 24 is below the row's 32 bytes"},
        {"block too short", {block, 127, 4, 4, 32, PixelLayout::RgbaU16},
            "the block of 127 bytes does not hold 4 rows at pitch 32"},
        {"unaligned data", {block + 1, 200, 4, 4, 32, PixelLayout::RgbaU16}, "the rows are not aligned to their 2-byte samples"},
        {"odd float pitch", {block, 256, 2, 2, 26, PixelLayout::RgbF32}, "the rows are not aligned to their 4-byte samples"},
        {"size past 64 bits", {block, 256, 4, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFF8ull, PixelLayout::RgbaU16},
            "the picture's size does not fit 64 bits"},
        {"unknown layout", {block, 256, 4, 4, 32, static_cast<PixelLayout>(9)}, "unknown pixel layout"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(checkImage(row.view), row.reason);
        // The measurement has to make the same check itself. Reading pixels through the null
        // pointer or the short block of these rows would go outside valid memory.
        EXPECT_EQ(histogramOf(row.view, std::nullopt, LumaWeights{}).pixels, 0u);
    }
    // The smallest block that still fits, 4 rows of 32 bytes, is accepted, so the limit is exact
    // on both sides.
    EXPECT_EQ(checkImage(ImageView{block, 128, 4, 4, 32, PixelLayout::RgbaU16}), "");
}

TEST(LumaWeights, PublishedWeightsFollowFromThePrimaries)
{
    // Names of primaries and white point, with the weights expected from them. The last row shows
    // that a name which is not recognised gives the Rec.709 weights instead of an error.
    struct Row {
        const char* primaries;
        const char* white;
        double r, g, b;
    };
    // Rec. ITU-R BT.709 and BT.2020 state these; SMPTE RP 431-2 / EG 432-1 the P3 ones.
    const std::vector<Row> rows{
        {"Rec.709", "D65", 0.2126, 0.7152, 0.0722},
        {"Rec.2020", "D65", 0.2627, 0.6780, 0.0593},
        {"P3", "D65", 0.2290, 0.6917, 0.0793},
        {"unknown", "D65", 0.2126, 0.7152, 0.0722},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.primaries);
        const LumaWeights w = lumaWeightsOf(row.primaries, row.white);
        // The published weights have four decimals, so a derived weight can agree with them only
        // to about 1e-4.
        EXPECT_NEAR(w.r, row.r, 1e-4);
        EXPECT_NEAR(w.g, row.g, 1e-4);
        EXPECT_NEAR(w.b, row.b, 1e-4);
        // The sum is held far tighter than the single weights: it decides whether white keeps luma
        // 1, and an error here would move all greys.
        EXPECT_NEAR(w.r + w.g + w.b, 1.0, 1e-9);
    }
}

TEST(Histogram, TheVectorCountingRunsWhereTheProcessorHasAvx2)
{
    // The file exists on Linux. Elsewhere there is nothing independent to compare with, so the
    // test is skipped rather than passed.
    std::ifstream cpuinfo("/proc/cpuinfo");
    if (!cpuinfo)
        GTEST_SKIP() << "no /proc/cpuinfo to say what the processor has";
    std::string line;
    bool avx2 = false;
    while (std::getline(cpuinfo, line)) {
        // rfind with position 0 asks whether the line starts with the word. The first such line is
        // enough, since the file repeats it for each logical processor. If no line starts so, as
        // on ARM, the expectation stays false.
        if (line.rfind("flags", 0) == 0) {
            // The name is looked for with a space on either side so that a longer flag containing
            // it does not match. The space appended to the line lets it match as the last flag
            // too.
            avx2 = (line + " ").find(" avx2 ") != std::string::npos;
            break;
        }
    }
    EXPECT_EQ(vectorCountingAvailable(), avx2);
}

TEST(Histogram, FloatSpecialValuesCountTheSameOnEveryPathAndAlignment)
{
    // Values around the codes' edges and outside them, in runs long enough for the vector counting, shifted so
    // each value meets every lane.
    const float inf = std::numeric_limits<float>::infinity();
    // Beside the special values stand pairs close to an edge: 0.4999 / 1023 stays at code 0 while
    // 0.5 / 1023 is at the step to 1, and 0.99951 gives 1022.4987, just short of the step to 1023.
    // 1e-40 is a subnormal float and counts as 0 like its neighbours.
    const std::vector<float> values{std::nanf(""), -inf, inf, -0.0f, 0.0f, 1e-40f, 0.4999f / 1023, 0.5f / 1023,
        511.5f / 1023, 1022.5f / 1023, 0.99951f, 1.0f, 1.0000001f, -1e30f, 1e30f, 0.25f, 0.75f};
    const auto reference = [](double v) -> std::size_t {
        // Values outside the open range from 0 to 1 are settled before any arithmetic, so
        // infinities and not-a-number do not reach the conversion to an integer.
        if (std::isnan(v) || v <= 0)
            return 0;
        if (v >= 1)
            return 1023;
        return static_cast<std::size_t>(std::floor(v * 1023 + 0.5));
    };
    for (std::uint32_t shift = 0; shift < 4; ++shift) {
        for (const std::uint32_t channels : {3u, 1u}) {
            const std::uint32_t width = 23;
            const std::uint32_t height = 9;
            std::vector<float> samples(std::size_t(width) * height * channels);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = values[(i * 7 + shift) % values.size()];
            const ImageView view{reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 4, width,
                height, std::uint64_t(width) * channels * 4, channels == 3 ? PixelLayout::RgbF32 : PixelLayout::MonoF32};
            const LumaWeights w{0.2627, 0.6780, 0.0593};
            std::array<std::array<std::uint64_t, 1024>, 4> expected{};
            for (std::size_t p = 0; p < std::size_t(width) * height; ++p) {
                const float* q = &samples[p * channels];
                // A monochrome pixel has one sample, which stands for red, green and blue alike.
                // Reading q[1] or q[2] there would take the neighbouring pixels, or run past the
                // end at the last one.
                const double r = q[0], g = q[channels == 3 ? 1 : 0], b = q[channels == 3 ? 2 : 0];
                ++expected[0][reference(r)];
                ++expected[1][reference(g)];
                ++expected[2][reference(b)];
                // Infinite samples of opposite sign in one pixel add up to not-a-number, so such a
                // luma counts in bin 0, even though one of its channels is at 1023.
                ++expected[3][reference(w.r * r + w.g * g + w.b * b)];
            }
            for (const Counting counting : {Counting::Fastest, Counting::Scalar}) {
                SCOPED_TRACE(testing::Message() << "shift " << shift << ", " << channels << " channels, "
                                                << (counting == Counting::Scalar ? "scalar" : "fastest"));
                // The area loses as many columns at the left as the shift and still ends at the
                // right and bottom edges. Its rows are thus 23, 22, 21 or 20 pixels long and start
                // at different alignments, and reading past the last pixel would leave the block.
                const Histogram h = histogramOf(view, Area{shift, 1, width - shift, height - 1}, w, nullptr, counting);
                std::array<std::array<std::uint64_t, 1024>, 4> inArea{};
                for (std::uint32_t y = 1; y < height; ++y) {
                    for (std::uint32_t x = shift; x < width; ++x) {
                        const float* q = &samples[(std::size_t(y) * width + x) * channels];
                        const double r = q[0], g = q[channels == 3 ? 1 : 0], b = q[channels == 3 ? 2 : 0];
                        ++inArea[0][reference(r)];
                        ++inArea[1][reference(g)];
                        ++inArea[2][reference(b)];
                        ++inArea[3][reference(w.r * r + w.g * g + w.b * b)];
                    }
                }
                for (int c = 0; c < 4; ++c) {
                    for (int code = 0; code < 1024; ++code)
                        ASSERT_EQ(h.bins[c][code], inArea[c][code]) << "channel " << c << " code " << code;
                }
                // The whole picture follows with the same counting, which brings row 0 and the
                // skipped columns into the comparison.
                const Histogram whole = histogramOf(view, std::nullopt, w, nullptr, counting);
                for (int c = 0; c < 4; ++c) {
                    for (int code = 0; code < 1024; ++code)
                        ASSERT_EQ(whole.bins[c][code], expected[c][code]) << "whole, channel " << c << " code " << code;
                }
            }
        }
    }
}

TEST(FrameCounter, TheSampledCopyHoldsEveryStepthPixelAndItsStorageStays)
{
    // Each pixel's samples say where it is, so a copy of the wrong pixel shows.
    const U16Picture picture(37, 29, [](std::uint32_t x, std::uint32_t y) {
        // Red gives the column and green the row once the column is known. The largest value is
        // 36007, so nothing wraps and no two positions look alike.
        return std::array<std::uint16_t, 3>{std::uint16_t(x * 1000 + 7), std::uint16_t(y * 1000 + 11 + x),
            std::uint16_t(x * 31 + y * 17)};
    });
    std::vector<float> floats(std::size_t(37) * 29 * 3);
    for (std::size_t i = 0; i < std::size_t(37) * 29; ++i) {
        for (int c = 0; c < 3; ++c)
            floats[i * 3 + c] = picture.samples[i * 4 + c] / 65535.0f;
    }
    // Pixels 5, 10 and 15 lie in row 0 at multiples of 5, so the whole picture at step 1 and
    // others of the cases really copy some of them. Pixel 5 is changed in red, 10 in green and 15
    // in blue.
    floats[5 * 3] = -0.5f;         // pixel 5 of row 0 below the codes
    floats[10 * 3 + 1] = 2.0f;     // pixel 10 of row 0 above them
    floats[15 * 3 + 2] = std::nanf("");
    const ImageView floatView{reinterpret_cast<const std::uint8_t*>(floats.data()), floats.size() * 4, 37, 29,
        37 * 12, PixelLayout::RgbF32};
    struct Row {
        std::optional<Area> area;
        std::uint32_t step;
        // Size of the copy, which is the area's size divided by the step and rounded up, because
        // the area's first pixel is always taken. An area of 30 by 20 at step 3 gives 10 by 7.
        std::uint32_t width, height;
    };
    const std::vector<Row> rows{
        {std::nullopt, 1, 37, 29},
        {std::nullopt, 4, 10, 8},
        {Area{3, 2, 30, 20}, 3, 10, 7},
        {Area{5, 0, 11, 29}, 5, 3, 6},
        {Area{8, 0, 29, 29}, 4, 8, 8}, // eight samples a row, the last at the row's end (and the block's)
        {Area{0, 1, 36, 28}, 5, 8, 6},  // eight samples, the last one pixel before the row's end
        {Area{30, 25, 100, 100}, 2, 4, 2}, // clamped to 7 x 4
        {Area{40, 0, 5, 5}, 2, 0, 0},       // outside
    };
    // Counter, copy and pool are shared by all cases and passes. What an earlier frame left in
    // them, such as a bigger copy, must not show in a later result.
    FrameCounter counter;
    SampledCopy copy;
    BandPool pool(2);
    const std::uint16_t* storage = nullptr;
    // Passes 0 and 1 count the frame, pass 2 makes the copy alone.
    for (int pass = 0; pass < 3; ++pass) {
        for (const Row& row : rows) {
            for (const ImageView& view : {picture.view(), floatView}) {
                const bool isFloat = view.layout == PixelLayout::RgbF32;
                SCOPED_TRACE(testing::Message() << "step " << row.step << (row.area ? " area" : " whole")
                                                << (isFloat ? " float" : " 16-bit") << ", pass " << pass);
                if (pass == 2) {
                    counter.copy(view, row.area, &pool, copy, row.step);
                } else {
                    Histogram h;
                    counter.count(view, row.area, LumaWeights{}, &pool, h, &copy, row.step);
                    // The step thins out the copy alone; the histogram still counts every pixel of
                    // the area.
                    EXPECT_EQ(h.pixels, statisticsOf(histogramOf(view, row.area, LumaWeights{})).pixels);
                }
                ASSERT_EQ(copy.width, row.width);
                ASSERT_EQ(copy.height, row.height);
                EXPECT_EQ(copy.step, row.step);
                // An area outside the picture leaves a copy without pixels, whose view has no data
                // pointer even though the vector keeps its storage for later frames.
                if (row.width == 0) {
                    EXPECT_EQ(copy.view().data, nullptr);
                    continue;
                }
                EXPECT_TRUE(checkImage(copy.view()).empty());
                const Area a = clampArea(picture.view(), row.area);
                for (std::uint32_t cy = 0; cy < copy.height; ++cy) {
                    for (std::uint32_t cx = 0; cx < copy.width; ++cx) {
                        // Sampling starts at the clamped area's corner, not at the picture's. With
                        // x 8 and step 4 the copied columns are 8, 12 and so on to 36, the last
                        // one of 37.
                        const std::uint32_t x = a.x + cx * row.step;
                        const std::uint32_t y = a.y + cy * row.step;
                        const std::uint16_t* got = &copy.samples[(std::size_t(cy) * copy.width + cx) * 4];
                        for (int c = 0; c < 3; ++c) {
                            std::uint16_t want = picture.samples[(std::size_t(y) * 37 + x) * 4 + c];
                            if (isFloat) {
                                const double v = floats[(std::size_t(y) * 37 + x) * 3 + c];
                                // Float signals are limited and rounded to 16 bits, with
                                // not-a-number as 0. The three altered samples therefore become 0,
                                // 65535 and 0.
                                want = std::isnan(v) || v <= 0 ? 0 : v >= 1 ? 65535 : std::uint16_t(std::lround(v * 65535));
                            }
                            ASSERT_EQ(got[c], want) << "copy pixel " << cx << ", " << cy << " channel " << c;
                        }
                        // The copy's fourth sample is set to full, whatever the source held there,
                        // since float sources have none.
                        ASSERT_EQ(got[3], 65535);
                    }
                }
            }
            // The whole picture at step 1 came first: no later frame needs more storage.
            if (storage == nullptr)
                storage = copy.samples.data();
            // Equal pointers prove that the vector was not reallocated. It can therefore be larger
            // than the current copy, so its size says nothing about the picture; width and height
            // do.
            EXPECT_EQ(copy.samples.data(), storage);
        }
    }
}

TEST(FrameCounter, BandsOnThreadsMakeTheSameCopyAndCountsAsOneThread)
{
    // Large enough for three bands; the area's top and the step put band edges between sampled rows.
    constexpr std::uint32_t kWidth = 1201;
    constexpr std::uint32_t kHeight = 1333;
    std::mt19937 random(5);
    std::uniform_int_distribution<int> sample(0, 65535);
    const U16Picture picture(kWidth, kHeight, [&](std::uint32_t, std::uint32_t) {
        return std::array<std::uint16_t, 3>{std::uint16_t(sample(random)), std::uint16_t(sample(random)),
            std::uint16_t(sample(random))};
    });
    for (const std::uint32_t step : {1u, 3u, 7u}) {
        for (const std::optional<Area>& area : {std::optional<Area>{}, std::optional<Area>{Area{5, 7, 1100, 1300}}}) {
            SCOPED_TRACE(testing::Message() << "step " << step << (area ? " area" : " whole"));
            const Area a = clampArea(picture.view(), area);
            BandPool pool(2);
            FrameCounter threaded;
            SampledCopy copy;
            Histogram h;
            threaded.count(picture.view(), area, LumaWeights{}, &pool, h, &copy, step);
            // One thread and scalar counting serve as the reference here, since other tests
            // already compare that path with counts written out by hand.
            const Histogram single = histogramOf(picture.view(), area, LumaWeights{}, nullptr, Counting::Scalar);
            EXPECT_EQ(h.pixels, single.pixels);
            EXPECT_TRUE(h.bins == single.bins);
            // Adding step - 1 makes the division round up: 1201 columns at step 7 give 1207 / 7 =
            // 172, of which the last is column 1197. A band that restarted the sampling at its own
            // first row would give other rows or another height.
            ASSERT_EQ(copy.width, (a.width + step - 1) / step);
            ASSERT_EQ(copy.height, (a.height + step - 1) / step);
            // Mismatches are added up and checked once, because at step 1 the copy has about 1.6
            // million pixels and an assertion for each would be slow.
            std::size_t wrong = 0;
            for (std::uint32_t cy = 0; cy < copy.height; ++cy) {
                for (std::uint32_t cx = 0; cx < copy.width; ++cx) {
                    const std::uint16_t* got = &copy.samples[(std::size_t(cy) * copy.width + cx) * 4];
                    const std::uint16_t* want
                        = &picture.samples[(std::size_t(a.y + cy * step) * kWidth + a.x + cx * step) * 4];
                    wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2] || got[3] != 65535;
                }
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

TEST(Histogram, RunsOfEqualPixelsCountOncePerPixelWhateverTheirAlpha)
{
    // Runs of 1 to 9 equal pixels (alpha differing within a run, -0 and 0, not-a-number) over rows whose width
    // leaves pixels past the last group of four; every path against a plain count.
    constexpr std::uint32_t kWidth = 61;
    constexpr std::uint32_t kHeight = 23;
    std::mt19937 random(29);
    std::uniform_int_distribution<int> sample(0, 65535);
    std::uniform_int_distribution<int> run(1, 9);
    std::vector<std::uint16_t> u16(std::size_t(kWidth) * kHeight * 4);
    std::vector<float> f32(std::size_t(kWidth) * kHeight * 3);
    const float specials[] = {std::nanf(""), -0.0f, 0.0f, 1.0f, 2.5f, -1.0f};
    // The index moves in the inner loop alone, which writes one run of equal pixels and stops at
    // the end of the picture. Runs continue across row ends, and every run has at least one pixel,
    // so the outer loop ends.
    for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight;) {
        const std::array<int, 3> v{sample(random), sample(random), sample(random)};
        const bool special = sample(random) % 4 == 0;
        for (int k = run(random); k > 0 && i < std::size_t(kWidth) * kHeight; --k, ++i) {
            for (int c = 0; c < 3; ++c) {
                u16[i * 4 + c] = static_cast<std::uint16_t>(v[c]);
                // In a special run red switches between two neighbouring entries from pixel to
                // pixel, for example -0 and 0, which compare equal but differ in their bits. A
                // shortcut for equal pixels must not be misled by either kind of equality.
                f32[i * 3 + c] = special ? specials[(v[c] + (c == 0 && k % 2 == 0 ? 1 : 0)) % 6] : v[c] / 65535.0f;
            }
            // Alpha is drawn anew for each pixel of the run. Code that compares whole pixels would
            // see a change where the colours are equal, and neither view of the case may alter the
            // counts.
            u16[i * 4 + 3] = static_cast<std::uint16_t>(sample(random));
        }
    }
    const ImageView u16View{reinterpret_cast<const std::uint8_t*>(u16.data()), u16.size() * 2, kWidth, kHeight,
        std::uint64_t(kWidth) * 8, PixelLayout::RgbaU16};
    const ImageView f32View{reinterpret_cast<const std::uint8_t*>(f32.data()), f32.size() * 4, kWidth, kHeight,
        std::uint64_t(kWidth) * 12, PixelLayout::RgbF32};
    const LumaWeights w;
    const auto code = [](double v) -> std::size_t {
        if (std::isnan(v) || v <= 0)
            return 0;
        return v >= 1 ? 1023 : static_cast<std::size_t>(std::floor(v * 1023 + 0.5));
    };
    std::array<std::array<std::uint64_t, 1024>, 4> u16Expected{};
    std::array<std::array<std::uint64_t, 1024>, 4> f32Expected{};
    for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i) {
        const std::uint16_t* p = &u16[i * 4];
        for (int c = 0; c < 3; ++c)
            ++u16Expected[c][referenceCode(p[c])];
        // An upper limit is enough here: the default weights are not negative, so the luma cannot
        // fall below zero.
        ++u16Expected[3][static_cast<std::size_t>(std::min(1023.0, std::floor(w.r * 1023 / 65535.0 * p[0]
            + w.g * 1023 / 65535.0 * p[1] + w.b * 1023 / 65535.0 * p[2] + 0.5)))];
        const float* q = &f32[i * 3];
        for (int c = 0; c < 3; ++c)
            ++f32Expected[c][code(q[c])];
        // Each sample is widened before the multiplication, so the reference luma carries no float
        // rounding beyond that of the stored samples.
        ++f32Expected[3][code(w.r * double(q[0]) + w.g * double(q[1]) + w.b * double(q[2]))];
    }
    for (const Counting counting : {Counting::Fastest, Counting::Scalar}) {
        for (const bool isFloat : {false, true}) {
            SCOPED_TRACE(testing::Message() << (isFloat ? "float" : "16-bit")
                                            << (counting == Counting::Scalar ? ", scalar" : ", fastest"));
            const Histogram h = histogramOf(isFloat ? f32View : u16View, std::nullopt, w, nullptr, counting);
            const auto& expected = isFloat ? f32Expected : u16Expected;
            for (int c = 0; c < 4; ++c) {
                for (int k = 0; k < 1024; ++k)
                    ASSERT_EQ(h.bins[c][k], expected[c][k]) << "channel " << c << " code " << k;
            }
        }
    }
}

namespace {

// A picture for the statistics pass and its reference: every pixel's four codes worked out here.
struct StatisticsCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    PixelLayout layout;
    // Without a value the whole picture is measured. An area may run past the edges and is clamped
    // before the reference uses it.
    std::optional<Area> area;
    // Says whether the case runs with the shared pool; if not, a null pool is passed and one
    // thread does the work.
    bool pool;
};

// The reference figures of codes given pixel by pixel.
struct ReferenceSums {
    // Minimum and maximum start just outside the codes, so the first pixel replaces both. These
    // starting values would remain if nothing were added, so the figures mean something only after
    // one pixel at least.
    std::array<int, 4> min{1024, 1024, 1024, 1024};
    std::array<int, 4> max{-1, -1, -1, -1};
    // Doubles hold these whole-number totals exactly. The largest case has 721700 pixels, whose
    // codes sum to less than 1e9, far below 2^53. Rounding therefore enters only in the final
    // division.
    std::array<double, 4> sum{};
    std::array<double, 4> top{};
    std::array<double, 4> bottom{};
    double pixels = 0;

    // Takes the codes of one pixel in the order red, green, blue, luma, and updates every total
    // together, so that all four channels share the one pixel count.
    void add(const std::array<int, 4>& codes)
    {
        for (int c = 0; c < 4; ++c) {
            min[c] = std::min(min[c], codes[c]);
            max[c] = std::max(max[c], codes[c]);
            sum[c] += codes[c];
            top[c] += codes[c] == 1023 ? 1 : 0;
            bottom[c] += codes[c] == 0 ? 1 : 0;
        }
        pixels += 1;
    }
};

int referenceFloatCode(double v)
{
    // Not-a-number must be asked for by name: it fails both comparisons and would otherwise reach
    // the conversion to int, which is undefined for it.
    if (std::isnan(v) || v <= 0)
        return 0;
    if (v >= 1)
        return 1023;
    return static_cast<int>(std::floor(v * 1023 + 0.5));
}

} // namespace

// The statistics of every pixel without a histogram, on every path (vector and scalar, bands on threads or
// one), are the figures of every pixel's codes worked out one by one, and those of the histogram's pass; the
// sampled copy made with them is the counting's.
TEST(FrameCounter, TheStatisticsPassGivesEveryPixelsFiguresOnEveryPath)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> specials{std::nanf(""), -inf, inf, -0.0f, 0.0f, 0.4999f / 1023, 0.5f / 1023, 0.99951f,
        1.0f, 1.0000001f, -1e30f, 1e30f, 0.25f, 0.75f};
    const StatisticsCase cases[] = {
        {"noisy, odd width", 97, 61, PixelLayout::RgbaU16, std::nullopt, false},
        {"noisy, an area clamped to the picture", 97, 61, PixelLayout::RgbaU16, Area{3, 5, 200, 40}, false},
        {"noisy, bands on threads", 1031, 700, PixelLayout::RgbaU16, std::nullopt, true},
        {"one pixel", 1, 1, PixelLayout::RgbaU16, std::nullopt, false},
        {"rows longer than a block of the vector sums", 70001, 3, PixelLayout::RgbaU16, std::nullopt, false},
        {"float rows longer than a block", 70001, 2, PixelLayout::RgbF32, std::nullopt, false},
        {"clipped and crushed patches", 64, 16, PixelLayout::RgbaU16, std::nullopt, false},
        {"float RGB with special values", 23, 9, PixelLayout::RgbF32, Area{1, 1, 22, 8}, false},
        {"float RGB, bands on threads", 1031, 700, PixelLayout::RgbF32, std::nullopt, true},
        {"float monochrome", 29, 7, PixelLayout::MonoF32, std::nullopt, false},
    };
    const LumaWeights w{0.2627, 0.6780, 0.0593};
    BandPool pool(2);
    for (const StatisticsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded anew for every case, so a case's picture stays the same when others are added,
        // removed or reordered.
        std::mt19937 random(11);
        std::uniform_int_distribution<int> sample(0, 65535);
        std::uniform_int_distribution<int> pick(0, 99);
        // The case's name selects the content: a name containing the word patches gets the extreme
        // values, the others get noise. Renaming a case can therefore change what it tests.
        const bool patches = std::string(c.name).find("patches") != std::string::npos;
        const std::uint32_t channels = c.layout == PixelLayout::RgbaU16 ? 4 : c.layout == PixelLayout::RgbF32 ? 3 : 1;
        std::vector<std::uint16_t> u16(std::size_t(c.width) * c.height * 4);
        std::vector<float> f32(std::size_t(c.width) * c.height * channels);
        for (std::size_t i = 0; i < u16.size(); ++i) {
            const std::uint16_t extremes[] = {0, 32, 33, 65535, 65503, 65502};
            // Every 8 pixels the patch changes, and the channels of one pixel are offset against
            // each other. Pixels 8 to 15 take 32, 33 and 65535, so their codes are 0, 1 and 1023
            // in one pixel.
            u16[i] = patches ? extremes[(i / 4 / 8 + i % 4) % 6] : static_cast<std::uint16_t>(sample(random));
        }
        for (std::size_t i = 0; i < f32.size(); ++i)
            f32[i] = pick(random) < 20 ? specials[std::size_t(pick(random)) % specials.size()]
                                       : static_cast<float>(sample(random)) / 60000.0f - 0.01f;
        const ImageView view = c.layout == PixelLayout::RgbaU16
            ? ImageView{reinterpret_cast<const std::uint8_t*>(u16.data()), u16.size() * 2, c.width, c.height,
                std::uint64_t(c.width) * 8, c.layout}
            : ImageView{reinterpret_cast<const std::uint8_t*>(f32.data()), f32.size() * 4, c.width, c.height,
                std::uint64_t(c.width) * channels * 4, c.layout};
        // The reference walks the clamped area while the measurement below is given the raw one.
        // An area of 200 by 40 at column 3 in 97 columns shrinks to 94 by 40, and both have to
        // arrive at that.
        const Area area = clampArea(view, c.area);
        ReferenceSums reference;
        for (std::uint32_t y = area.y; y < area.y + area.height; ++y) {
            for (std::uint32_t x = area.x; x < area.x + area.width; ++x) {
                const std::size_t at = std::size_t(y) * c.width + x;
                if (c.layout == PixelLayout::RgbaU16) {
                    const std::uint16_t* p = &u16[at * 4];
                    reference.add({referenceCode(p[0]), referenceCode(p[1]), referenceCode(p[2]), referenceLuma(p, w)});
                } else {
                    const float* q = &f32[at * channels];
                    const double r = q[0], g = q[channels == 3 ? 1 : 0], b = q[channels == 3 ? 2 : 0];
                    reference.add({referenceFloatCode(r), referenceFloatCode(g), referenceFloatCode(b),
                        referenceFloatCode(w.r * r + w.g * g + w.b * b)});
                }
            }
        }
        // Fastest: sixteen float pixels a step where the processor has AVX-512, eight with AVX2 at most.
        for (const Counting counting : {Counting::Fastest, Counting::Avx2, Counting::Scalar}) {
            SCOPED_TRACE(countingName(counting));
            FrameCounter counter;
            Statistics s;
            SampledCopy copy;
            counter.statistics(view, c.area, w, c.pool ? &pool : nullptr, s, &copy, 3, counting);
            ASSERT_EQ(s.pixels, std::uint64_t(area.width) * area.height);
            for (int ch = 0; ch < 4; ++ch) {
                SCOPED_TRACE(ch);
                EXPECT_EQ(s.channels[ch].min, reference.min[ch]);
                EXPECT_EQ(s.channels[ch].max, reference.max[ch]);
                // The reference divides its own sums, so a difference in the last bits is
                // tolerated here. Minimum and maximum are whole codes and must match exactly.
                EXPECT_NEAR(s.channels[ch].mean, reference.sum[ch] / reference.pixels, 1e-9);
                EXPECT_NEAR(s.channels[ch].clippedPercent, 100.0 * reference.top[ch] / reference.pixels, 1e-9);
                EXPECT_NEAR(s.channels[ch].crushedPercent, 100.0 * reference.bottom[ch] / reference.pixels, 1e-9);
            }
            // The histogram's pass: the same figures and the same copy.
            Histogram h;
            SampledCopy counted;
            FrameCounter other;
            other.count(view, c.area, w, c.pool ? &pool : nullptr, h, &counted, 3, counting);
            const Statistics fromHistogram = statisticsOf(h);
            for (int ch = 0; ch < 4; ++ch) {
                EXPECT_EQ(s.channels[ch].min, fromHistogram.channels[ch].min);
                EXPECT_EQ(s.channels[ch].max, fromHistogram.channels[ch].max);
                // Between the two passes equality is exact, down to the last bit of the doubles,
                // so a caller may change from one to the other without any figure moving.
                EXPECT_EQ(s.channels[ch].mean, fromHistogram.channels[ch].mean);
                EXPECT_EQ(s.channels[ch].clippedPercent, fromHistogram.channels[ch].clippedPercent);
                EXPECT_EQ(s.channels[ch].crushedPercent, fromHistogram.channels[ch].crushedPercent);
            }
            ASSERT_EQ(copy.width, counted.width);
            ASSERT_EQ(copy.height, counted.height);
            // Only this many leading samples belong to the copy; the vector may hold more, so the
            // comparison must not run over its whole size.
            const std::size_t used = std::size_t(copy.width) * copy.height * 4;
            EXPECT_TRUE(std::equal(copy.samples.begin(), copy.samples.begin() + used, counted.samples.begin()));
            // Counted again by the same counter (kept bands): the same figures.
            Statistics again;
            // This time there is no copy and the step is 1, neither of which may influence the
            // figures. Totals left in the counter from the first call would show as a different
            // mean or minimum.
            counter.statistics(view, c.area, w, c.pool ? &pool : nullptr, again, nullptr, 1, counting);
            EXPECT_EQ(again.channels[3].mean, s.channels[3].mean);
            EXPECT_EQ(again.channels[0].min, s.channels[0].min);
        }
    }
    // Nothing to measure: empty figures and copy.
    FrameCounter counter;
    Statistics s;
    SampledCopy copy;
    const U16Picture small(4, 4, [](std::uint32_t, std::uint32_t) { return std::array<std::uint16_t, 3>{1, 2, 3}; });
    // The area begins at column 10 of a picture 4 wide, so clamping leaves nothing, and the copy
    // asked for must come back with width 0.
    counter.statistics(small.view(), Area{10, 10, 2, 2}, w, nullptr, s, &copy, 2);
    EXPECT_EQ(s.pixels, 0u);
    EXPECT_EQ(copy.width, 0u);
    ImageView cut = small.view();
    // One byte less than the rows need makes the view malformed, and it is then treated like an
    // empty area: no pixels are counted.
    cut.byteSize -= 1;
    counter.statistics(cut, std::nullopt, w, nullptr, s, &copy, 2);
    EXPECT_EQ(s.pixels, 0u);
    // Without pixels the maximum is 0, not an internal starting value such as the -1 used by the
    // reference above.
    EXPECT_EQ(s.channels[0].max, 0);
}

TEST(FrameCounter, TheStatisticsOfEverySixteenBitSampleAndGreyAreItsCodesWhateverTheWeights)
{
    // Sixteen equal pixels (two steps of the vector sums) of each sample: grey, and the sample in one channel
    // beside others, so that every code and every luma near a code's edge (grey lumas fall within 1e-5 of one)
    // goes through the vector path.
    const LumaWeights weightSets[] = {
        {0.2126, 0.7152, 0.0722}, {0.2627, 0.6780, 0.0593}, {1.0, 1.0, 1.0}, {0.0, 0.0, 0.0},
        {2.0, -1.5, 0.8}, // beyond the float luma's weights: the double arithmetic
    };
    for (const LumaWeights& w : weightSets) {
        SCOPED_TRACE(testing::Message() << w.r << " " << w.g << " " << w.b);
        FrameCounter counter;
        int wrong = 0;
        // One picture, its sixteen pixels written anew for each sample.
        U16Picture picture(16, 1, [](std::uint32_t, std::uint32_t) { return std::array<std::uint16_t, 3>{}; });
        // The limit on wrong keeps a systematic error from printing tens of thousands of messages.
        // It is tested between samples, so one sample can still report a few more than five.
        for (std::uint32_t v = 0; v < 65536 && wrong < 5; ++v) {
            const std::uint16_t s = static_cast<std::uint16_t>(v);
            // 7919 is odd, so multiplying by it modulo 65536 maps the 16-bit values one to one.
            // The companion sample thus takes each value once as well, in a scattered order.
            const std::uint16_t other = static_cast<std::uint16_t>((v * 7919u) & 0xffffu);
            const std::array<std::uint16_t, 3> pixels[] = {{s, s, s}, {s, other, 0}, {other, 65535, s}};
            for (const auto& px : pixels) {
                std::uint16_t* q = picture.samples.data();
                for (int i = 0; i < 16; ++i, q += 4) {
                    q[0] = px[0];
                    q[1] = px[1];
                    q[2] = px[2];
                    q[3] = 65535;
                }
                // A new result for each pixel colour, while the counter is kept, so over 196608
                // measurements any total carried over from the one before would show.
                Statistics st;
                counter.statistics(picture.view(), std::nullopt, w, nullptr, st);
                const int expected[4] = {referenceCode(px[0]), referenceCode(px[1]), referenceCode(px[2]),
                    referenceLuma(picture.samples.data(), w)};
                for (int ch = 0; ch < 4; ++ch) {
                    // The mean can be compared exactly: sixteen times a code divided by sixteen is
                    // that code again, with no rounding.
                    if (st.channels[ch].min != expected[ch] || st.channels[ch].max != expected[ch]
                        || st.channels[ch].mean != expected[ch]) {
                        ADD_FAILURE() << "sample " << v << " pixel " << px[0] << " " << px[1] << " " << px[2]
                                      << " channel " << ch << ": " << st.channels[ch].min << " "
                                      << st.channels[ch].mean << " " << st.channels[ch].max << ", wanted "
                                      << expected[ch];
                        ++wrong;
                    }
                }
            }
        }
    }
}

// Float samples on both sides of every code's edge, and pixels whose luma lies on both sides of one, in rows
// measured one by one (areas of odd widths at odd places, so that rows end in part of a vector step): every row's
// figures are those of its codes worked out one by one in double, whatever the weights.
TEST(FrameCounter, FloatSamplesAndLumasAtEveryCodesEdgeGiveTheirCodesOnEveryPath)
{
    const LumaWeights weightSets[] = {
        {0.2126, 0.7152, 0.0722}, {0.2627, 0.6780, 0.0593}, {1.0, 1.0, 1.0}, {0.0, 0.0, 0.0},
        {2.0, -1.5, 0.8}, // beyond the float luma's weights
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const LumaWeights& w : weightSets) {
        SCOPED_TRACE(testing::Message() << w.r << " " << w.g << " " << w.b);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> any(0.0f, 1.0f);
        std::vector<std::array<float, 3>> pixels;
        // Runs one past either end: code 0 gives an edge below zero and code 1024 one above 1, so
        // the limits are tested along with the steps between codes.
        for (int code = 0; code <= 1024; ++code) {
            const float edge = static_cast<float>((code - 0.5) / 1023.0);
            float below = edge;
            float above = edge;
            // Three steps to each side give seven neighbouring floats around the edge, the edge's
            // own float in the middle. That is the finest spacing a float sample can have.
            for (int step = 0; step < 3; ++step) {
                below = std::nextafter(below, -inf);
                above = std::nextafter(above, inf);
            }
            for (float v = below; v <= above; v = std::nextafter(v, inf)) {
                pixels.push_back({v, v, v});
                pixels.push_back({v, any(random), 0.0f});
                pixels.push_back({any(random), 1.0f, v});
                // A luma on the edge: green solved for it beside random red and blue.
                if (w.g != 0.0) {
                    const float r = any(random);
                    const float b = any(random);
                    // Solved in double and then rounded to float, green misses the wanted luma by
                    // a tiny amount in an unknown direction. The two neighbours added below make
                    // it likely that both sides of the edge are met.
                    const float g = static_cast<float>((double(v) - w.r * r - w.b * b) / w.g);
                    pixels.push_back({r, g, b});
                    pixels.push_back({r, std::nextafter(g, inf), b});
                    pixels.push_back({r, std::nextafter(g, -inf), b});
                }
            }
        }
        // A few beyond the float luma's range among them.
        for (std::size_t i = 0; i < pixels.size(); i += 97)
            pixels[i][i % 3] = i % 2 == 0 ? 2.5f : -inf;
        constexpr std::uint32_t kWidth = 45;
        // The division drops the last incomplete row. With six pixels for each of 7 * 1025 values
        // there are 43050 pixels, which fill 956 rows and leave 30 unused.
        const std::uint32_t height = static_cast<std::uint32_t>(pixels.size() / kWidth);
        std::vector<float> samples(std::size_t(kWidth) * height * 3);
        for (std::size_t i = 0; i < samples.size() / 3; ++i)
            std::copy(pixels[i].begin(), pixels[i].end(), samples.begin() + i * 3);
        const ImageView view{reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 4, kWidth, height,
            std::uint64_t(kWidth) * 12, PixelLayout::RgbF32};
        FrameCounter counter;
        int wrong = 0;
        for (std::uint32_t y = 0; y < height && wrong < 5; ++y) {
            // The start moves with y % 7 and the end with y % 5, so the widths range from 35 to 45
            // and no row is empty. Row 34 starts at column 6 and measures 45 - 6 - 4 = 35 pixels.
            const Area area{y % 7, y, kWidth - y % 7 - y % 5, 1};
            ReferenceSums reference;
            for (std::uint32_t x = area.x; x < area.x + area.width; ++x) {
                const float* q = &samples[(std::size_t(y) * kWidth + x) * 3];
                const double r = q[0], g = q[1], b = q[2];
                reference.add({referenceFloatCode(r), referenceFloatCode(g), referenceFloatCode(b),
                    referenceFloatCode(w.r * r + w.g * g + w.b * b)});
            }
            // All three countings get the same row and the same kept counter, so a difference
            // between them comes from their arithmetic and not from the input.
            for (const Counting counting : {Counting::Fastest, Counting::Avx2, Counting::Scalar}) {
                Statistics s;
                counter.statistics(view, area, w, nullptr, s, nullptr, 1, counting);
                for (int ch = 0; ch < 4; ++ch) {
                    // Exact comparison works because both sides divide whole-number totals that a
                    // double holds exactly. A single pixel in the wrong code changes the sum by at
                    // least one, and in a row of 45 pixels at most the mean cannot hide that.
                    const bool same = s.channels[ch].min == reference.min[ch] && s.channels[ch].max == reference.max[ch]
                        && s.channels[ch].mean == reference.sum[ch] / reference.pixels
                        && s.channels[ch].clippedPercent == 100.0 * reference.top[ch] / reference.pixels
                        && s.channels[ch].crushedPercent == 100.0 * reference.bottom[ch] / reference.pixels;
                    if (!same) {
                        ADD_FAILURE() << "row " << y << " " << countingName(counting)
                                      << " channel " << ch << ": " << s.channels[ch].min << " " << s.channels[ch].mean
                                      << " " << s.channels[ch].max << ", wanted " << reference.min[ch] << " "
                                      << reference.sum[ch] / reference.pixels << " " << reference.max[ch];
                        ++wrong;
                    }
                }
            }
        }
    }
}
