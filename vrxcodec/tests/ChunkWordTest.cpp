#include "ChunkWord.h"

#include <gtest/gtest.h>

namespace {

// The masks follow from the code positions: word bits 7..63 take positions 3, 5, 6, 7, 9, ...
// (no powers of two); check bit k covers the positions with bit k-1 set, and itself.
TEST(ChunkWordTest, MasksAreTheExtendedHammingCode)
{
    uint64_t expected[6] = {};
    unsigned position = 2;
    for (unsigned bit = 7; bit < 64; ++bit) {
        do {
            ++position;
        } while ((position & (position - 1)) == 0);
        for (unsigned k = 0; k < 6; ++k) {
            if (position & (1u << k))
                expected[k] |= uint64_t{1} << bit;
        }
    }
    for (unsigned k = 0; k < 6; ++k)
        EXPECT_EQ(vrx::kCheckMasks[k], expected[k] | uint64_t{1} << (k + 1)) << k;
}

TEST(ChunkWordTest, WrittenWordsAreIntactAndEveryFlippedBitIsCaught)
{
    for (uint32_t seq : {0u, 1u, 0x1234u, 0xFFFFu}) {
        for (uint32_t len : {0u, 5u, 0xABCDEu, 0xFFFFFFu}) {
            const uint64_t word = vrx::makeChunkWord(seq, len);
            ASSERT_TRUE(vrx::chunkWordIntact(word));
            EXPECT_EQ(vrx::chunkSequence(word), seq);
            EXPECT_EQ(vrx::chunkLength(word), len);
            EXPECT_EQ(word >> 48, 0x524Fu);
            for (unsigned bit = 0; bit < 64; ++bit)
                EXPECT_FALSE(vrx::chunkWordIntact(word ^ (uint64_t{1} << bit))) << bit;
        }
    }
}

TEST(ChunkWordTest, BitSevenClearFailsEvenWithGoodParity)
{
    // Clearing bit 7 and one more bit of the same parities keeps every count even except the flag.
    const uint64_t word = vrx::makeChunkWord(9, 100) & ~uint64_t{0x80};
    uint64_t fixed = word;
    for (int k = 0; k < 6; ++k) {
        if (!vrx::evenParity(fixed & vrx::kCheckMasks[k]))
            fixed ^= uint64_t{1} << (k + 1);
    }
    if (!vrx::evenParity(fixed))
        fixed ^= 1;
    EXPECT_FALSE(vrx::chunkWordIntact(fixed));
}

} // namespace
