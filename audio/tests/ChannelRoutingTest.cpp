/*
 * Checks mixToStereo against a table of routings, its silence when there are no channels, and the
 * text form of a routing. Each channel holds one constant value that identifies it, so an output
 * sample shows which channel reached which side and with what gain.
 */
#include "DalvAudio/ChannelRouting.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using DalvAudio::ChannelRouting;
using Mode = ChannelRouting::Mode;

struct RoutingCase {
    const char* name;
    std::size_t channels;
    ChannelRouting routing;
    float gain;
    float left;  // expected output for channel k holding (k + 1) / 16
    float right;
};

TEST(ChannelRouting, SendsTheChosenChannelsToEachSide)
{
    // Channel k holds (k + 1) / 16, exact in a float. With two channels, indices 2 and 5 wrap to 0
    // and 1; the downmix of four averages (1 + 2 + 3 + 4) / 4 = 2.5 sixteenths; gain 20 gives at
    // least 20 / 16, which clamps to 1.
    const std::vector<RoutingCase> cases = {
        {"first pair", 4, {Mode::Pair, 0, 1, 0}, 1.0f, 1 / 16.f, 2 / 16.f},
        {"channels 3 and 4", 4, {Mode::Pair, 2, 3, 0}, 1.0f, 3 / 16.f, 4 / 16.f},
        {"swapped", 2, {Mode::Pair, 1, 0, 0}, 1.0f, 2 / 16.f, 1 / 16.f},
        {"mono clip, default pair", 1, {}, 1.0f, 1 / 16.f, 1 / 16.f},
        {"channel beyond the clip wraps", 2, {Mode::Pair, 2, 5, 0}, 1.0f, 1 / 16.f, 2 / 16.f},
        {"solo", 16, {Mode::Solo, 0, 1, 15}, 1.0f, 1.0f, 1.0f},
        {"downmix of four", 4, {Mode::Downmix, 0, 1, 0}, 1.0f, 2.5f / 16, 2.5f / 16},
        {"half volume", 2, {}, 0.5f, 0.5f / 16, 1.0f / 16},
        {"gain clamps at full scale", 2, {}, 20.0f, 1.0f, 1.0f},
        {"muted", 3, {}, 0.0f, 0.0f, 0.0f},
    };
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> data;
        std::vector<const float*> channels;
        for (std::size_t k = 0; k < c.channels; ++k)
            data.emplace_back(5, static_cast<float>(k + 1) / 16.0f);
        for (const auto& d : data)
            channels.push_back(d.data());
        // Starts at a value that no case expects, so a sample left unwritten fails the comparison.
        std::vector<float> out(10, 7.0f);
        DalvAudio::mixToStereo(channels, 5, c.routing, c.gain, out);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_FLOAT_EQ(out[2 * i], c.left);
            EXPECT_FLOAT_EQ(out[2 * i + 1], c.right);
        }
    }
}

TEST(ChannelRouting, NoChannelsGiveSilence)
{
    std::vector<float> out(8, 3.0f);
    DalvAudio::mixToStereo({}, 4, {}, 1.0f, out);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

TEST(ChannelRouting, KeptTextRoundTripsAndBadTextGivesTheDefault)
{
    // toText writes only the fields its mode uses, so the other fields must keep their defaults
    // here for the result to compare equal.
    for (const ChannelRouting& r : {ChannelRouting{}, ChannelRouting{Mode::Pair, 7, 2, 0},
             ChannelRouting{Mode::Downmix, 0, 1, 0}, ChannelRouting{Mode::Solo, 0, 1, 11}})
        EXPECT_EQ(ChannelRouting::fromText(r.toText()), r) << r.toText();
    // Covers missing, negative and non-numeric channels, an unknown word, and a number too large
    // for an int, which makes the stream read fail.
    for (const char* bad : {"", "pair", "pair -1 2", "pair 1", "solo", "solo x", "mix", "pair 99999999999 1"})
        EXPECT_EQ(ChannelRouting::fromText(bad), ChannelRouting{}) << bad;
}

} // namespace
