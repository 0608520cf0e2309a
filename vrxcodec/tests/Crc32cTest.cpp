#include "DalvCrc32c/Crc32c.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#if defined(VRX_HAVE_ISAL)
#include <isa-l/crc.h>
#endif

namespace {

TEST(Crc32cTest, StandardCheckValue)
{
    const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(DalvCrc32c::crc32cExtend(0, text, sizeof text), 0xE3069283u);
    EXPECT_EQ(DalvCrc32c::crc32cExtendTable(0, text, sizeof text), 0xE3069283u);
    EXPECT_EQ(DalvCrc32c::crc32cExtend(0, text, 0), 0u);
}

TEST(Crc32cTest, HardwareAndTableAgreeAndExtendInPieces)
{
    std::mt19937 rng(3);
    std::vector<uint8_t> data(8 * 32768 + 4095 + 3); // the longest length at the largest offset
    for (auto& b : data)
        b = static_cast<uint8_t>(rng());
    for (size_t len : {0, 1, 7, 8, 9, 15, 16, 17, 63, 100, 999, 3 * 256, 3 * 256 + 5, 3 * 8192 + 777, 6 * 8192 + 999,
                       // around the 32 KiB blocks folded and laned side by side
                       32767, 32768, 32769, 2 * 32768 + 300, 8 * 32768, 8 * 32768 + 4095}) {
        for (size_t offset : {0, 1, 3}) {
            const uint8_t* p = data.data() + offset;
            const uint32_t table = DalvCrc32c::crc32cExtendTable(0, p, len);
            EXPECT_EQ(DalvCrc32c::crc32cExtendHardware(0, p, len), table) << len << "+" << offset;
            for (auto path : {DalvCrc32c::HardwarePath::Lanes, DalvCrc32c::HardwarePath::Folding,
                              DalvCrc32c::HardwarePath::WideFolding, DalvCrc32c::HardwarePath::Paired,
                              DalvCrc32c::HardwarePath::PairedXor3})
                if (DalvCrc32c::crc32cPathAvailable(path)) {
                    EXPECT_EQ(DalvCrc32c::crc32cExtendPath(path, 0x1234567u, p, len),
                              DalvCrc32c::crc32cExtendTable(0x1234567u, p, len))
                        << len << "+" << offset << " path " << static_cast<int>(path);
                }
            const size_t cut = len / 3;
            EXPECT_EQ(DalvCrc32c::crc32cExtend(DalvCrc32c::crc32cExtend(0, p, cut), p + cut, len - cut), table);
#if defined(VRX_HAVE_ISAL)
            // isa-l works on the raw register: invert on the way in and out.
            EXPECT_EQ(~crc32_iscsi(const_cast<uint8_t*>(p), static_cast<int>(len), 0xFFFFFFFFu), table);
#endif
        }
    }
}

// Bit by bit, reflected polynomial 0x82F63B78: a reference that shares nothing with the library.
uint32_t bitwiseCrc32c(uint32_t crc, const uint8_t* p, size_t n)
{
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Every path at every alignment up to a cache line, at lengths just short of, at and just past the sizes
// each path consumes whole (8-byte words, 128-byte folds, 4 KiB lanes, 32 KiB paired blocks), so each tail
// is taken by the path's own remainder code; against the bitwise reference, from a seed that is not zero.
TEST(Crc32cTest, EveryPathAtEveryAlignmentAndTailMatchesABitwiseReference)
{
    std::mt19937 rng(11);
    std::vector<uint8_t> data(3 * 32768 + 4096 + 64);
    for (auto& b : data)
        b = static_cast<uint8_t>(rng());
    std::vector<size_t> lengths;
    for (size_t base : {size_t{0}, size_t{128}, size_t{4096}, size_t{16384}, size_t{32768}, size_t{2 * 32768},
             size_t{3 * 32768}})
        for (int delta : {-129, -17, -8, -1, 0, 1, 7, 8, 15, 127, 129, 4095})
            if (static_cast<long>(base) + delta >= 0)
                lengths.push_back(static_cast<size_t>(static_cast<long>(base) + delta));
    for (size_t len : lengths)
        for (size_t offset = 0; offset < 64; offset += (offset < 16 ? 1 : 16)) {
            const uint8_t* p = data.data() + offset;
            const uint32_t seed = static_cast<uint32_t>(rng());
            const uint32_t want = bitwiseCrc32c(seed, p, len);
            EXPECT_EQ(DalvCrc32c::crc32cExtend(seed, p, len), want) << len << "+" << offset;
            for (auto path : {DalvCrc32c::HardwarePath::Lanes, DalvCrc32c::HardwarePath::Folding,
                     DalvCrc32c::HardwarePath::WideFolding, DalvCrc32c::HardwarePath::Paired,
                     DalvCrc32c::HardwarePath::PairedXor3}) {
                if (DalvCrc32c::crc32cPathAvailable(path)) {
                    EXPECT_EQ(DalvCrc32c::crc32cExtendPath(path, seed, p, len), want)
                        << len << "+" << offset << " path " << static_cast<int>(path);
                }
            }
        }
}

} // namespace
