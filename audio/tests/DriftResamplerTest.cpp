/*
 * Tests the resampler with ramps whose sample values are their own source indices, so each output
 * value tells the position it was read from. The tests cover unchanged output at ratio 1, steady
 * progress across many pushes at other ratios, and the bounds that the capacity puts on reading
 * and skipping.
 */
#include "DalvAudio/DriftResampler.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using DalvAudio::DriftResampler;

// Stereo frames whose left value is their source index and right value its negative.
std::vector<float> stereoRamp(std::size_t from, std::size_t count)
{
    std::vector<float> v;
    for (std::size_t i = 0; i < count; ++i) {
        v.push_back(static_cast<float>(from + i));
        v.push_back(-static_cast<float>(from + i));
    }
    return v;
}

TEST(DriftResampler, RatioOneGivesTheSamplesUnchanged)
{
    DriftResampler r(1000);
    r.push(stereoRamp(0, 300));
    // Room for 400 frames with only 300 held, so pull must stop at the end of the data and return
    // the shorter count.
    std::vector<float> out(2 * 400);
    EXPECT_EQ(r.pull(out, 1.0), 300u);
    for (std::size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(out[2 * i], static_cast<float>(i));
        ASSERT_EQ(out[2 * i + 1], -static_cast<float>(i));
    }
}

TEST(DriftResampler, FollowsTheRatioWithoutStepsAcrossPushes)
{
    for (const double ratio : {0.995, 1.003, 1.01, 1.05, 0.9}) {
        SCOPED_TRACE(ratio);
        // pull clamps the ratio to the same limits, so the expected positions must use the clamped
        // value.
        const double used = std::clamp(ratio, 1 - DriftResampler::kMaxDeviation, 1 + DriftResampler::kMaxDeviation);
        // Large enough that no unread frame is dropped: pull keeps at most 2500 read frames, and a
        // push adds at most 1602.
        DriftResampler r(5000);
        std::vector<float> all;
        std::size_t pushed = 0;
        for (int block = 0; block < 20; ++block) {
            const std::vector<float> in = stereoRamp(pushed, 1601 + block % 2);
            pushed += in.size() / 2;
            r.push(in);
            std::vector<float> out(2 * 1000);
            for (std::size_t made; (made = r.pull(out, ratio)) > 0;)
                all.insert(all.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(2 * made));
        }
        // The 20 blocks hold 10 * 1601 + 10 * 1602 = 32030 frames; even a ratio of 1.05 would give
        // about 30500.
        ASSERT_GT(all.size(), 2u * 30000);
        // Interpolating a stereoRamp gives the read position itself.
        for (std::size_t k = 0; k < all.size() / 2; ++k)
            ASSERT_NEAR(all[2 * k], used * static_cast<double>(k), 2e-3 * static_cast<double>(k) * 1e-3 + 0.02) << k;
        EXPECT_NEAR(static_cast<double>(all.size() / 2), static_cast<double>(pushed) / used, 2.0);
    }
}

TEST(DriftResampler, BoundedQueueDropsTheOldestAndSkipStaysInside)
{
    DriftResampler r(100);
    // Only the newest 100 of the 250 frames are kept, so the oldest readable position is 150 and
    // the backward skip below can't go under it.
    r.push(stereoRamp(0, 250));
    EXPECT_EQ(r.endPosition(), 250);
    EXPECT_DOUBLE_EQ(r.readPosition(), 150.0);
    r.skip(-1000);
    EXPECT_DOUBLE_EQ(r.readPosition(), 150.0);
    r.skip(60.5);
    EXPECT_DOUBLE_EQ(r.readPosition(), 210.5);
    r.skip(1e9);
    EXPECT_DOUBLE_EQ(r.available(), 0.0);
    std::vector<float> out(20);
    EXPECT_EQ(r.pull(out, 1.0), 0u);
    // Positions carry on after clear rather than returning to 0, but the next sample read is the
    // first one pushed afterwards.
    r.clear();
    r.push(stereoRamp(7, 3));
    EXPECT_EQ(r.pull(out, 1.0), 3u);
    EXPECT_EQ(out[0], 7.0f);
}

} // namespace
