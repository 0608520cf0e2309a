/*
 * Feeds the CPU decoder frames put together by hand, so that single group modes, layouts and kinds
 * of damage can be checked against known samples. BitWriter and putGroup write the groups of a
 * plane row, buildFrame wraps the rows into chunks, and the decoded bytes are mostly read as
 * 16-bit words. In those words planes 0 and 1 alternate in the even image rows and planes 2 and 3
 * in the odd ones. Damage found on creation and damage found while decoding are reported by
 * separate statuses.
 */
#include "TestImages.h"

#include "tarsel_vrx.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vrxtest::BitWriter;
using vrxtest::FrameHeader;

using Rows = std::vector<std::vector<std::vector<uint8_t>>>;

// Every plane row gets the same payload.
Rows sameRows(const FrameHeader& h, const std::vector<uint8_t>& payload)
{
    // Indexed by plane, then by row within the plane; there are four planes.
    return Rows(4, std::vector<std::vector<uint8_t>>(h.planeHeight, payload));
}

// Joins byte pairs with the low byte first: BC 0A becomes 0x0ABC.
std::vector<uint16_t> words(const std::vector<uint8_t>& bytes)
{
    std::vector<uint16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

// The two halves of one 16-sample group, rising from 10 to 160 in steps of 10.
const std::vector<uint32_t> kRaw1 = {10, 20, 30, 40, 50, 60, 70, 80};
const std::vector<uint32_t> kRaw2 = {90, 100, 110, 120, 130, 140, 150, 160};

TEST(SliceDecoderTest, RawGroupThenFlatGroupRepeatsTheLastSample)
{
    FrameHeader h;
    h.planeWidth = 32;
    h.planeHeight = 1;
    BitWriter row;
    vrxtest::putGroup(row, 0, 12, 12, -1, kRaw1, kRaw2);
    // Mode 1 is a lone byte with no residuals, so its 16 samples repeat the one before them, 160.
    row.byte(1);
    const auto decoded = vrxtest::decode(vrxtest::buildFrame(h, sameRows(h, row.bytes())), 3);
    ASSERT_EQ(decoded.createStatus, 0);
    ASSERT_EQ(decoded.decodeStatus, 0);
    const auto out = words(decoded.output);
    for (int i = 0; i < 16; ++i) {
        const uint16_t v = static_cast<uint16_t>(10 * (i + 1));
        // Partner planes carry the same payload, so both words of a pair are equal.
        EXPECT_EQ(out[2 * i], v);
        EXPECT_EQ(out[2 * i + 1], v);
    }
    for (int i = 16; i < 32; ++i)
        EXPECT_EQ(out[2 * i], 160);
}

TEST(SliceDecoderTest, ExampleBytesOfThePackedLayouts)
{
    FrameHeader h;
    h.planeWidth = 16;
    h.planeHeight = 1;
    Rows rows(4, std::vector<std::vector<uint8_t>>(1));
    BitWriter a, b;
    vrxtest::putGroup(a, 0, 12, 12, -1, {0xABC, 0, 0, 0, 0, 0, 0, 0}, std::vector<uint32_t>(8, 0));
    vrxtest::putGroup(b, 0, 12, 12, -1, {0x123, 0x456, 0, 0, 0, 0, 0, 0}, std::vector<uint32_t>(8, 0));
    // Plane 0 starts with 0xABC, plane 1 with 0x123 and 0x456. The planes alternate, so the first
    // row begins ABC, 123, 000, 456.
    rows[0][0] = rows[2][0] = a.bytes();
    rows[1][0] = rows[3][0] = b.bytes();
    const auto frame = vrxtest::buildFrame(h, rows);
    const auto type1 = vrxtest::decode(frame, 1);
    ASSERT_EQ(type1.decodeStatus, 0);
    // Type 1 packs from the low bits up: BC is the low byte of ABC, 3A joins the 3 of 123 to the
    // A, and 12 is what remains.
    EXPECT_EQ(std::vector<uint8_t>(type1.output.begin(), type1.output.begin() + 3),
              (std::vector<uint8_t>{0xBC, 0x3A, 0x12}));
    const auto type0 = vrxtest::decode(frame, 0);
    ASSERT_EQ(type0.decodeStatus, 0);
    // Read as a little-endian 32-bit word this is 0x123ABC45: 123, then ABC, then the upper eight
    // bits of 456.
    EXPECT_EQ(std::vector<uint8_t>(type0.output.begin(), type0.output.begin() + 4),
              (std::vector<uint8_t>{0x45, 0xBC, 0x3A, 0x12}));
    EXPECT_NE(type0.output, type1.output);
}

TEST(SliceDecoderTest, ModeAboveTheTableDamagesTheRowAndDecodesZeros)
{
    FrameHeader h;
    h.planeWidth = 32;
    h.planeHeight = 1;
    BitWriter row;
    vrxtest::putGroup(row, 0, 12, 12, -1, kRaw1, kRaw2);
    // In a 12-bit frame 106 lies beyond the mode table. The group then decodes with zero
    // residuals, so the samples stay at 160 while the row is reported as damaged.
    row.byte(106);
    const auto decoded = vrxtest::decode(vrxtest::buildFrame(h, sameRows(h, row.bytes())), 4);
    EXPECT_EQ(decoded.createStatus, 0);
    EXPECT_EQ(decoded.decodeStatus, 105);
    const auto out = words(decoded.output);
    EXPECT_EQ(out[2 * 31], 160);

    // In a 13-bit frame 106 is the table mode (14, 0), with a mask.
    h.depth = 13;
    BitWriter wide;
    vrxtest::putGroup(wide, 0, 13, 13, -1, kRaw1, kRaw2);
    // The mask gives the first eight samples the 14-bit set, where residual 2 means +1; the others
    // have width 0 and add nothing. The values climb from 161 to 168 and stay there.
    vrxtest::putGroup(wide, 106, 14, 0, 0xFF00, std::vector<uint32_t>(8, 2), {});
    const auto thirteen = vrxtest::decode(vrxtest::buildFrame(h, sameRows(h, wide.bytes())), 4);
    EXPECT_EQ(thirteen.decodeStatus, 0);
    const auto wideOut = words(thirteen.output);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(wideOut[2 * (16 + i)], 160 + std::min(i + 1, 8));
}

// Mode 255 is followed by two bytes that give the widths of the sets. Without a mask the first
// eight samples use set 1 and the last eight set 2. Prediction starts from zero, so the row runs 1
// to 8 and then 7 down to 0.
TEST(SliceDecoderTest, ModeWithExplicitWidthsAndNoMask)
{
    FrameHeader h;
    h.planeWidth = 16;
    h.planeHeight = 1;
    BitWriter row;
    // Residuals 2 (+1) in set 1 and 1 (-1) in set 2: 1 + 2 + 3 + 3 bytes.
    vrxtest::putGroup(row, 255, 3, 3, -1, std::vector<uint32_t>(8, 2), std::vector<uint32_t>(8, 1), true);
    ASSERT_EQ(row.bytes().size(), 9u);
    const auto decoded = vrxtest::decode(vrxtest::buildFrame(h, sameRows(h, row.bytes())), 3);
    ASSERT_EQ(decoded.decodeStatus, 0);
    const auto out = words(decoded.output);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[2 * i], i + 1);
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(out[2 * i], 8 - (i - 7));
}

TEST(SliceDecoderTest, SeventeenBitResidualsKeepTheirTopBitOnlyInType3)
{
    FrameHeader h;
    h.planeWidth = 16;
    h.planeHeight = 1;
    BitWriter row;
    // An even residual stands for half its value, so 0x10002 means +0x8001. Type 3 keeps the 17th
    // bit; type 4 drops it, leaving 0x0002, which means +1.
    vrxtest::putGroup(row, 255, 17, 17, -1, {0x10002, 0, 0, 0, 0, 0, 0, 0}, std::vector<uint32_t>(8, 0), true);
    const auto frame = vrxtest::buildFrame(h, sameRows(h, row.bytes()));
    const auto type3 = vrxtest::decode(frame, 3);
    const auto type4 = vrxtest::decode(frame, 4);
    ASSERT_EQ(type3.decodeStatus, 0);
    ASSERT_EQ(type4.decodeStatus, 0);
    EXPECT_EQ(words(type3.output)[0], 0x8001);
    EXPECT_EQ(words(type4.output)[0], 0x0001);
}

TEST(SliceDecoderTest, PlaneWidth17WritesOneSampleOfTheSecondGroup)
{
    FrameHeader h;
    h.planeWidth = 17;
    h.planeHeight = 1;
    BitWriter row;
    vrxtest::putGroup(row, 0, 12, 12, -1, kRaw1, kRaw2);
    // Width 17 needs two groups, and the second is coded in full although only its first sample,
    // 7, is used.
    vrxtest::putGroup(row, 0, 12, 12, -1, {7, 8, 9, 10, 11, 12, 13, 14}, kRaw2);
    for (uint32_t type : {1u, 3u, 4u}) {
        const auto decoded = vrxtest::decode(vrxtest::buildFrame(h, sameRows(h, row.bytes())), type);
        ASSERT_EQ(decoded.decodeStatus, 0);
        // A plane of 17x1 belongs to an image of 34x2.
        EXPECT_EQ(decoded.output.size(), tarsel_vrx_decode_sizeof_output_buffer(type, 34, 2));
        for (uint8_t byte : decoded.output)
            ASSERT_NE(byte, 0xA5) << "every byte is written";
        if (type == 3) {
            // Words 32 and 33 are the 17th samples of planes 0 and 1 and end the first image row.
            EXPECT_EQ(words(decoded.output)[32], 7);
            EXPECT_EQ(words(decoded.output)[33], 7);
        }
    }
}

// Rows written by each slice of a 10-row image, found by decoding one slice into a patterned buffer.
TEST(SliceDecoderTest, SlicesCoverTheirRowsOnly)
{
    const vrxtest::Image img = vrxtest::makeImage(32, 10, 12, vrxtest::Scene::Random, 2);
    const auto frame = vrxtest::encode(vrxtest::packImage(img, 1), 1, 32, 10).frame;
    struct Case {
        uint32_t slices;
        std::vector<std::pair<int, int>> rows; // first, last (inclusive), -1: none
    };
    // Rows left over go to the first slices: 10 rows in 3 slices give 4, 3 and 3. With 12 slices
    // the last two get none, yet decoding them still succeeds.
    const std::vector<Case> cases = {
        {3, {{0, 3}, {4, 6}, {7, 9}}},
        {12, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {-1, -1}, {-1, -1}}},
    };
    for (const Case& c : cases) {
        tarsel_vrx_decode_ctx* ctx = nullptr;
        ASSERT_EQ(tarsel_vrx_decode_ctx_new(&ctx, frame.data(), frame.size(), 3, c.slices), 0);
        // 32 samples of two bytes each; ten such rows make the 640 bytes of the output.
        const size_t rowBytes = 64;
        for (uint32_t i = 0; i < c.slices; ++i) {
            // A fresh buffer for each slice keeps rows written by an earlier slice from hiding a
            // mistake.
            std::vector<uint8_t> out(640, 0xA5);
            ASSERT_EQ(tarsel_vrx_decode_do(ctx, out.data(), out.size(), i), 0);
            for (int y = 0; y < 10; ++y) {
                // For the pair -1, -1 this is false for each row, so an empty slice must leave the
                // whole buffer untouched.
                const bool inside = y >= c.rows[i].first && y <= c.rows[i].second;
                const bool untouched = std::all_of(out.begin() + y * rowBytes, out.begin() + (y + 1) * rowBytes,
                                                   [](uint8_t b) { return b == 0xA5; });
                EXPECT_EQ(untouched, !inside) << "slices " << c.slices << " slice " << i << " row " << y;
            }
        }
        std::vector<uint8_t> out(640);
        // Slice numbers end at slices - 1, so the count itself is refused with 201. A buffer of
        // 639 bytes is one too short and gives 202.
        EXPECT_EQ(tarsel_vrx_decode_do(ctx, out.data(), out.size(), c.slices), 201);
        EXPECT_EQ(tarsel_vrx_decode_do(ctx, out.data(), 639, 0), 202);
        EXPECT_EQ(tarsel_vrx_error_detail_code(), uint64_t{0x050400} << 32 | 3 << 16 | 610);
        EXPECT_EQ(tarsel_vrx_decode_do(ctx, nullptr, out.size(), 0), 201);
        EXPECT_EQ(tarsel_vrx_decode_do(nullptr, out.data(), out.size(), 0), 201);
        tarsel_vrx_decode_destroy(ctx);
    }
}

TEST(SliceDecoderTest, SixteenBitTypesAgreeForFramesWithoutTql0)
{
    const vrxtest::Image img = vrxtest::makeImage(48, 4, 12, vrxtest::Scene::Noisy, 9);
    const auto frame = vrxtest::encode(vrxtest::packImage(img, 1), 1, 48, 4).frame;
    const auto three = vrxtest::decode(frame, 3), four = vrxtest::decode(frame, 4), five = vrxtest::decode(frame, 5);
    // Without the tag no pairs are swapped, so the three 16-bit layouts hold the same bytes.
    EXPECT_EQ(three.output, four.output);
    EXPECT_EQ(four.output, five.output);
}

TEST(SliceDecoderTest, MissingPlaneRowIsZeroWhileItsPartnerDecodes)
{
    FrameHeader h;
    h.planeWidth = 16;
    h.planeHeight = 1;
    BitWriter raw;
    vrxtest::putGroup(raw, 0, 12, 12, -1, kRaw1, kRaw2);
    std::vector<uint8_t> frame = vrxtest::headerBytes(h);
    // With one row per plane the sequence number equals the plane number, so leaving out 1 drops
    // plane 1.
    vrxtest::appendChunk(frame, 0, raw.bytes()); // plane 0 only; plane 1 missing
    vrxtest::appendChunk(frame, 2, raw.bytes());
    vrxtest::appendChunk(frame, 3, raw.bytes());
    const auto decoded = vrxtest::decode(frame, 3);
    // The gap is reported when the context is made. Decoding then returns 0, because the rows that
    // are present are sound.
    EXPECT_EQ(decoded.createStatus, 105);
    EXPECT_EQ(decoded.decodeStatus, 0);
    const auto out = words(decoded.output);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(out[2 * i], 10 * (i + 1));
        // The odd words of the first row belong to plane 1 and are zero; the second row, from word
        // 32, has both its planes.
        EXPECT_EQ(out[2 * i + 1], 0);
        EXPECT_EQ(out[32 + 2 * i], 10 * (i + 1));
        EXPECT_EQ(out[32 + 2 * i + 1], 10 * (i + 1));
    }
}

struct DamageCase {
    const char* name;
    std::vector<uint8_t> payload;
};

class DamagedRowTest : public testing::TestWithParam<DamageCase> {};

// Damaged payloads decode in full, within the frame's bytes, and report 105; other rows are intact.
TEST_P(DamagedRowTest, ReportsDamageAndKeepsOtherRows)
{
    FrameHeader h;
    h.planeWidth = 32;
    h.planeHeight = 2;
    BitWriter good;
    vrxtest::putGroup(good, 0, 12, 12, -1, kRaw1, kRaw2);
    good.byte(1);
    Rows rows = sameRows(h, good.bytes());
    // Plane 1, row 1 feeds image row 2 of 4, along with plane 0.
    rows[1][1] = GetParam().payload;
    // The damaged row is the last chunk, so over-long groups meet the frame's end.
    const auto frame = vrxtest::buildFrame(h, rows);
    for (uint32_t type : {1u, 3u, 4u}) {
        for (uint32_t slices : {1u, 4u}) {
            const auto decoded = vrxtest::decode(frame, type, slices);
            EXPECT_EQ(decoded.createStatus, 0);
            EXPECT_EQ(decoded.decodeStatus, 105) << type;
            const auto clean = vrxtest::decode(vrxtest::buildFrame(h, sameRows(h, good.bytes())), type);
            const size_t rowBytes = decoded.output.size() / 4;
            // Rows 0, 1 and 3 must match the undamaged frame. Row 2 is left out because it holds
            // the damaged samples.
            EXPECT_TRUE(std::equal(decoded.output.begin(), decoded.output.begin() + 2 * rowBytes,
                                   clean.output.begin()));
            EXPECT_TRUE(std::equal(decoded.output.begin() + 3 * rowBytes, decoded.output.end(),
                                   clean.output.begin() + 3 * rowBytes));
        }
    }
}

std::vector<uint8_t> payload(std::initializer_list<uint8_t> bytes)
{
    return bytes;
}

// Each payload breaks one rule of a row of two groups. A mode 0 group needs 24 bytes after its
// mode byte and finds three; mask 0xFF80 has nine bits set, and the next has none; width 200
// exceeds 17; two groups of mode 1 already fill the 32 samples, which leaves 9, 9 over; mode 200
// is beyond the table.
INSTANTIATE_TEST_SUITE_P(
    Payloads, DamagedRowTest,
    testing::Values(DamageCase{"Empty", {}}, DamageCase{"GroupBeyondTheChunk", payload({0, 1, 2, 3})},
                    DamageCase{"MaskWithNineBits", payload({4, 0xFF, 0x80, 0xFF, 0xFF, 1, 1})},
                    DamageCase{"MaskWithNoBits", payload({4, 0, 0, 0xFF, 0xFF, 1, 1})},
                    DamageCase{"WidthAboveSeventeen", payload({255, 200, 3, 0, 0, 1, 1})},
                    DamageCase{"TrailingBytes", payload({1, 1, 9, 9})},
                    DamageCase{"ModeTwoHundred", payload({200, 1})}),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

} // namespace
