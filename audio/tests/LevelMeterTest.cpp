/*
 * Checks the meter's readings for sines of known level, the floor for silence, the clip flag and
 * the timing of the peak hold. Times are passed in as plain numbers, so the hold is tested without
 * waiting; within a test they must not run backwards.
 */
#include "DalvAudio/LevelMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using DalvAudio::LevelMeter;

// One frame of a 1 kHz sine at 48 kHz, 25 fps, of the given peak.
std::vector<float> sine(double peakDb)
{
    // At 48 samples per cycle this is exactly 40 cycles, so the RMS has no error from a partial
    // cycle. The quarter-sample offset puts the nearest sample 0.25 samples off the crest, a loss
    // of about 0.005 dB, well inside the tolerance of 0.05.
    std::vector<float> s(1920);
    const double a = std::pow(10.0, peakDb / 20.0);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(a * std::sin(2 * std::numbers::pi * 1000.0 * (static_cast<double>(i) + 0.25) / 48000.0));
    return s;
}

TEST(LevelMeter, ReadsPeakAndRmsOfASine)
{
    for (const double db : {-12.0, -18.0, -3.0, -40.0}) {
        LevelMeter m;
        m.add(sine(db), 0.0);
        EXPECT_NEAR(m.levels().peakDb, db, 0.05) << db;
        // A sine's RMS is its peak over the square root of two.
        EXPECT_NEAR(m.levels().rmsDb, db - 20 * std::log10(std::sqrt(2.0)), 0.05) << db;
        EXPECT_FALSE(m.levels().clipped);
    }
}

TEST(LevelMeter, SilenceAndTinySignalsReadTheFloor)
{
    LevelMeter m;
    m.add(std::vector<float>(100, 0.0f), 0.0);
    EXPECT_EQ(m.levels().peakDb, LevelMeter::kFloorDb);
    EXPECT_EQ(m.levels().rmsDb, LevelMeter::kFloorDb);
    // An amplitude of 1e-5 is -100 dB, which must be clamped to the floor.
    m.add(std::vector<float>(100, 1e-5f), 0.1);
    EXPECT_EQ(m.levels().peakDb, LevelMeter::kFloorDb);
    // An empty block counts as silence; its RMS must not divide by a count of zero.
    m.add({}, 0.2);
    EXPECT_EQ(m.levels().rmsDb, LevelMeter::kFloorDb);
}

TEST(LevelMeter, FullScaleSquareLightsTheClipLightUntilReset)
{
    std::vector<float> square(480);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 24) % 2 ? -1.0f : 32767.0f / 32768.0f;
    LevelMeter m;
    m.add(square, 0.0);
    EXPECT_TRUE(m.levels().clipped);
    EXPECT_NEAR(m.levels().peakDb, 0.0, 0.01);
    m.add(sine(-12), 0.04);
    EXPECT_TRUE(m.levels().clipped) << "the light holds";
    // Quieter blocks leave the flag set, so only this call turns it off.
    m.resetClip();
    EXPECT_FALSE(m.levels().clipped);
    m.add(sine(-0.1), 0.08);
    EXPECT_FALSE(m.levels().clipped) << "-0.1 dBFS is not a clip";
}

TEST(LevelMeter, PeakHoldLastsTwoSeconds)
{
    LevelMeter m;
    m.add(sine(-6), 10.0);
    double t = 10.0;
    for (; t < 11.9; t += 0.04) {
        m.add(sine(-30), t + 0.04);
        ASSERT_NEAR(m.levels().holdDb, -6.0, 0.05) << "at " << t;
    }
    // 2.05 s after the peak at 10.0 the hold has expired, and the current peak replaces it.
    m.add(sine(-30), 12.05);
    EXPECT_NEAR(m.levels().holdDb, -30.0, 0.05);
    m.add(sine(-20), 12.09);
    EXPECT_NEAR(m.levels().holdDb, -20.0, 0.05) << "a higher peak is held at once";
    // This tick comes 2.11 s after the hold began at 12.09, so it takes the current -20 dB and
    // restarts the time at 14.2. The silence at 14.21 is then held off until the tick at 16.3.
    m.tick(14.2);
    m.add(std::vector<float>(10, 0.0f), 14.21);
    m.tick(16.3);
    EXPECT_EQ(m.levels().holdDb, LevelMeter::kFloorDb);
}

} // namespace
