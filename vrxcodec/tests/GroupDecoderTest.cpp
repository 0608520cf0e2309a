// The AVX2 group decoder against the plain one: rows of random groups of every kind (raw, table
// modes, explicit widths with and without a mask, damaged modes, widths and masks), whole and cut
// short by the frame's end, missing rows, every output layout and widths that end inside a group.
#include "RowDecoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using vrx::Layout;

// One group's bytes: mostly valid groups, sometimes a damaged one.
void putGroup(std::mt19937& rng, uint32_t depth, std::vector<uint8_t>& out)
{
    auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    unsigned a = 0, b = 0;
    const unsigned kind = pick(20);
    if (kind == 0) {
        out.push_back(0);
        a = b = depth;
    } else if (kind < 9) {
        a = pick(depth + 2);
        b = pick(a + 1);
        out.push_back(static_cast<uint8_t>(a * (a + 1) / 2 + b + 1));
        if (a != b)
            out.insert(out.end(), {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
    } else if (kind < 18) {
        // Explicit widths with a mask that picks eight of each set, or (kind 17) any mask.
        a = pick(vrx::kMaxSetWidth + 1);
        b = pick(vrx::kMaxSetWidth + 1);
        out.insert(out.end(), {255, static_cast<uint8_t>(a), static_cast<uint8_t>(b)});
        if (a != b) {
            unsigned mask = 0;
            if (kind == 17) {
                mask = rng() & 0xFFFF;
            } else {
                std::vector<unsigned> positions(16);
                for (unsigned i = 0; i < 16; ++i)
                    positions[i] = i;
                std::shuffle(positions.begin(), positions.end(), rng);
                for (unsigned i = 0; i < 8; ++i)
                    mask |= 1u << positions[i];
            }
            out.insert(out.end(), {static_cast<uint8_t>(mask >> 8), static_cast<uint8_t>(mask)});
        }
    } else if (kind == 18) {
        out.push_back(static_cast<uint8_t>(vrx::largestTableMode(depth) + 1 + pick(254 - vrx::largestTableMode(depth))));
    } else {
        a = vrx::kMaxSetWidth + 1 + pick(3);
        b = pick(4);
        out.insert(out.end(), {255, static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(rng()),
                               static_cast<uint8_t>(rng())});
        a = b = 0;
    }
    for (unsigned i = 0; i < a + b; ++i)
        out.push_back(static_cast<uint8_t>(rng()));
}

struct LayoutCase {
    Layout layout;
    uint32_t imageType;
    uint32_t depth;
    uint32_t widthStep; // plane widths are multiples of this
};

const LayoutCase kLayouts[] = {
    {Layout::Packed12Msb, 0, 12, 4},      {Layout::Packed12MsbTql0, 0, 12, 4}, {Layout::Packed12Lsb, 1, 12, 1},
    {Layout::Packed13, 2, 13, 4},         {Layout::Words16, 3, 16, 1},         {Layout::Words15, 4, 13, 1},
    {Layout::Words15Tql0, 5, 12, 1},
};

template <class Groups>
bool decodeWith(const LayoutCase& c, const std::vector<uint8_t>& frame, uint64_t frameSize, uint32_t w,
                const vrx::RowSource& src, std::vector<uint8_t>& row)
{
    return vrx::decodeRowWith<Groups>(c.layout, frame.data(), frameSize, w, c.depth, src, row.data(),
                                      vrx::rowBytes(c.imageType, w));
}

TEST(GroupDecoderTest, Avx2RowsEqualThePlainRows)
{
    if (!vrx::avx2GroupsAvailable())
        GTEST_SKIP() << "this processor has no AVX2: only the plain group decoder runs here";
    std::mt19937 rng(20261221);
    unsigned rowsCompared = 0, damagedRows = 0;
    for (const LayoutCase& c : kLayouts) {
        for (unsigned trial = 0; trial < 300; ++trial) {
            const uint32_t w = c.widthStep * (1 + rng() % (80 / c.widthStep));
            const uint32_t groups = (w + 15) / 16;
            std::vector<uint8_t> frame(8, 0xA5);
            const uint64_t startA = frame.size();
            for (uint32_t g = 0; g < groups; ++g)
                putGroup(rng, c.depth, frame);
            const uint64_t endA = frame.size();
            const uint64_t startB = frame.size();
            for (uint32_t g = 0; g < groups; ++g)
                putGroup(rng, c.depth, frame);
            const uint64_t endB = frame.size();
            // Some rows cut short by the frame's end, some missing, some with bytes after them.
            uint64_t frameSize = frame.size();
            const unsigned shape = rng() % 6;
            if (shape == 0)
                frameSize = startB + (endB - startB) * (rng() % 100) / 100;
            vrx::RowSource src{startA, endA, startB, endB};
            if (shape == 1)
                src.startA = 0;
            if (shape == 2)
                src.endA = endA > startA ? endA - 1 : endA;
            frame.resize(frame.size() + 80, 0x5A);

            const uint64_t rowLen = vrx::rowBytes(c.imageType, w);
            std::vector<uint8_t> plain(rowLen + 16, 0xCC), avx2(rowLen + 16, 0xCC);
            const bool plainDamaged = decodeWith<vrx::ScalarGroups>(c, frame, frameSize, w, src, plain);
            const bool avx2Damaged = decodeWith<vrx::Avx2Groups>(c, frame, frameSize, w, src, avx2);
            ASSERT_EQ(plain, avx2) << "layout " << static_cast<int>(c.layout) << ", width " << w << ", trial "
                                   << trial;
            ASSERT_EQ(plainDamaged, avx2Damaged) << "layout " << static_cast<int>(c.layout) << ", trial " << trial;
            ++rowsCompared;
            damagedRows += plainDamaged;
        }
    }
    // Both kinds of row were met.
    EXPECT_GT(damagedRows, rowsCompared / 10);
    EXPECT_LT(damagedRows, rowsCompared * 9 / 10);
}

} // namespace
