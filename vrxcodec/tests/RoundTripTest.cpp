/*
 * Encodes generated images and checks that decoding gives back the same samples in each output
 * layout that can hold them. The expected bytes come from packing the source image directly, so
 * encoder and decoder are tested together without stored files. The frame must not depend on how
 * many slices the encoder used or in which order they ran. Two further tests fix the effect of the
 * TQL0 tag and the exact bytes of a flat image.
 */
#include "TestImages.h"

#include "tarsel_vrx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vrxtest::Scene;

struct RoundTripCase {
    uint32_t type;  // encoder input type
    uint32_t width; // image width
    uint32_t height;
    Scene scene;
};

// The list must follow the order of Scene's enumerators, since the scene's value is the index.
// Test names have to be unique and free of punctuation; a case becomes, for example,
// Type1_34x6_Noisy.
std::string caseName(const testing::TestParamInfo<RoundTripCase>& info)
{
    const char* scenes[] = {"Random", "Smooth", "Noisy", "Flat"};
    return "Type" + std::to_string(info.param.type) + "_" + std::to_string(info.param.width) + "x" +
           std::to_string(info.param.height) + "_" + scenes[static_cast<int>(info.param.scene)];
}

class RoundTripTest : public testing::TestWithParam<RoundTripCase> {};

// Encode, then decode into every type that can hold the depth, for both chunk orders and several
// slice counts, in order, reversed and on threads.
TEST_P(RoundTripTest, DecodesBackToTheInputInEveryLayout)
{
    const RoundTripCase& c = GetParam();
    const uint32_t depth = c.type == 2 ? 13 : 12;
    const vrxtest::Image img = vrxtest::makeImage(c.width, c.height, depth, c.scene, c.width * 31 + c.height);
    const std::vector<uint8_t> input = vrxtest::packImage(img, c.type);

    for (uint32_t flags : {0u, 1u}) {
        const auto single = vrxtest::encode(input, c.type, c.width, c.height, 1, flags);
        ASSERT_EQ(single.status, 0);
        // Header byte 11 records the chunk order: 1 for flags 0 and 0 for flags 1.
        EXPECT_EQ(single.frame[11], flags ? 0 : 1);
        // height + 5 asks for more slices than there are rows, so some slices have nothing to
        // encode.
        for (uint32_t slices : {3u, c.height + 5}) {
            const auto sliced = vrxtest::encode(input, c.type, c.width, c.height, slices, flags);
            ASSERT_EQ(sliced.status, 0);
            EXPECT_EQ(sliced.frame, single.frame) << "slices " << slices;
            std::vector<uint32_t> reverse;
            // The test comes before the decrement takes effect in the body, so the unsigned index
            // runs from slices - 1 down to 0 without wrapping.
            for (uint32_t i = slices; i-- > 0;)
                reverse.push_back(i);
            const auto reversed = vrxtest::encode(input, c.type, c.width, c.height, slices, flags, reverse);
            EXPECT_EQ(reversed.frame, single.frame) << "reversed slices " << slices;
        }

        for (uint32_t out = 0; out < 6; ++out) {
            // Output types 0 and 1 store 12 bits a sample and cannot hold 13.
            if (depth == 13 && out <= 1)
                continue;
            // Types 0 and 2 need a width that is a multiple of 8, so widths such as 34 or 100 skip
            // them.
            if ((out == 0 || out == 2) && c.width % 8 != 0)
                continue;
            const std::vector<uint8_t> expected = vrxtest::packImage(img, out);
            for (uint32_t slices : {1u, 3u, c.height + 3}) {
                for (bool threads : {false, true}) {
                    const auto decoded = vrxtest::decode(single.frame, out, slices, true, threads);
                    ASSERT_EQ(decoded.createStatus, 0);
                    ASSERT_EQ(decoded.decodeStatus, 0);
                    ASSERT_EQ(decoded.output, expected)
                        << "type " << out << " slices " << slices << " flags " << flags << " threads " << threads;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, RoundTripTest,
                         testing::Values(RoundTripCase{1, 64, 8, Scene::Random}, RoundTripCase{1, 34, 6, Scene::Noisy},
                                         RoundTripCase{1, 2, 2, Scene::Random}, RoundTripCase{1, 6, 4, Scene::Smooth},
                                         RoundTripCase{1, 100, 4, Scene::Smooth},
                                         RoundTripCase{0, 64, 6, Scene::Random}, RoundTripCase{0, 40, 4, Scene::Noisy},
                                         RoundTripCase{0, 8, 2, Scene::Smooth}, RoundTripCase{2, 32, 4, Scene::Random},
                                         RoundTripCase{2, 72, 6, Scene::Noisy}, RoundTripCase{2, 8, 2, Scene::Smooth},
                                         RoundTripCase{2, 200, 2, Scene::Flat}, RoundTripCase{0, 96, 4, Scene::Flat},
                                         RoundTripCase{1, 30, 2, Scene::Flat}),
                         caseName);

TEST(RoundTripTest, TqlZeroSwapsPairsOfTypesZeroAndFive)
{
    const vrxtest::Image img = vrxtest::makeImage(32, 4, 12, Scene::Random, 7);
    auto encoded = vrxtest::encode(vrxtest::packImage(img, 1), 1, 32, 4);
    ASSERT_EQ(encoded.status, 0);
    // The tag is changed after encoding, so the coded samples are the same and only the decoder's
    // handling of them can differ.
    std::copy_n("TQL0", 4, encoded.frame.begin() + 5);
    for (uint32_t out = 0; out < 6; ++out) {
        const auto decoded = vrxtest::decode(encoded.frame, out, 2);
        ASSERT_EQ(decoded.decodeStatus, 0);
        // The third argument asks packImage for the swapped form, so types 1 to 4 are checked as
        // unaffected and types 0 and 5 as swapped.
        EXPECT_EQ(decoded.output, vrxtest::packImage(img, out, true)) << out;
    }
    const auto four = vrxtest::decode(encoded.frame, 4);
    const auto five = vrxtest::decode(encoded.frame, 5);
    // Without the tag these two types give equal output; the random image makes the swap visible.
    EXPECT_NE(four.output, five.output);
}

TEST(RoundTripTest, FlatZeroImageCodesEveryGroupAsOneByte)
{
    const vrxtest::Image img = vrxtest::makeImage(64, 4, 12, Scene::Flat, 0, 0);
    const auto encoded = vrxtest::encode(vrxtest::packImage(img, 1), 1, 64, 4);
    ASSERT_EQ(encoded.status, 0);
    // 8 chunks of 8 + 2 bytes (two groups of mode 1).
    ASSERT_EQ(encoded.frame.size(), 53u + 8 * 10);
    for (size_t c = 0; c < 8; ++c) {
        // In the first chunk the two mode bytes are at offsets 61 and 62.
        EXPECT_EQ(encoded.frame[53 + c * 10 + 8], 1);
        EXPECT_EQ(encoded.frame[53 + c * 10 + 9], 1);
    }
}

} // namespace
