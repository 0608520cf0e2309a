/*
 * Tests context creation through the C interface, first with edited headers, then with chunk
 * streams that are cut, padded or damaged. Header cases compare the status and the process-wide
 * error detail code, which markDetail sets to a known value beforehand. Stream cases encode a
 * random image, alter the bytes and compare the decoded output with the image, with the lost plane
 * rows zeroed.
 */
#include "TestImages.h"

#include "tarsel_vrx.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using vrxtest::FrameHeader;

// Wider than any place in the table; the test checks for it before calling detail, so it is never
// packed into a code.
constexpr uint64_t kNoPlace = 0xFFFFFFFF;

uint64_t detail(uint32_t category, uint32_t place)
{
    return uint64_t{0x050400} << 32 | uint64_t{category} << 16 | place;
}

// Leaves a known value in the error detail code, so that a case that records none can be told.
void markDetail()
{
    std::vector<uint8_t> bad(20, 0);
    tarsel_vrx_decode_ctx* ctx = nullptr;
    tarsel_vrx_decode_ctx_new(&ctx, bad.data(), bad.size(), 4, 1);
    // A fatal failure here returns only from this helper; the calling test carries on.
    ASSERT_EQ(tarsel_vrx_error_detail_code(), detail(3, 236));
}

// A valid frame whose rows are all flat (one byte a group).
std::vector<uint8_t> validFrame(const FrameHeader& h)
{
    // Large planes get a header without chunks, because building their rows would take too much
    // memory. The product is taken in 64 bits, so widths such as 0x80000000 cannot wrap it.
    if (uint64_t{h.planeWidth} * h.planeHeight > 100000)
        return vrxtest::headerBytes(h);
    std::vector<std::vector<std::vector<uint8_t>>> rows(4);
    // Rounds up to groups of 16 samples: width 16 gives 1 group, width 17 gives 2.
    const uint32_t groups = (h.planeWidth + 15) / 16;
    for (auto& plane : rows)
        plane.assign(h.planeHeight, std::vector<uint8_t>(groups, 1));
    return vrxtest::buildFrame(h, rows);
}

struct HeaderCase {
    const char* name;
    std::function<void(FrameHeader&)> edit;
    uint32_t type;
    int status;
    uint64_t place; // category 3; kNoPlace: the detail code stays
    size_t size = 0; // 0: the whole frame
};

class HeaderTableTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTableTest, GivesItsStatusAndPlace)
{
    const HeaderCase& c = GetParam();
    FrameHeader h;
    c.edit(h);
    std::vector<uint8_t> frame = validFrame(h);
    // Cuts the finished frame, so the header fields stay valid and only the length is at fault.
    if (c.size)
        frame.resize(c.size);
    markDetail();
    // A non-null start value, never dereferenced, shows that a refused frame sets the pointer to
    // null.
    tarsel_vrx_decode_ctx* ctx = reinterpret_cast<tarsel_vrx_decode_ctx*>(&frame);
    EXPECT_EQ(tarsel_vrx_decode_ctx_new(&ctx, frame.data(), frame.size(), c.type, 1), c.status);
    // Status 105 still yields a context, so a damaged frame can be decoded as far as its rows were
    // found. The caller must destroy it as after success.
    if (c.status == 0 || c.status == 105) {
        EXPECT_NE(ctx, nullptr);
    } else {
        EXPECT_EQ(ctx, nullptr);
    }
    tarsel_vrx_decode_destroy(ctx);
    // Without a place of its own, a case must leave the value from markDetail untouched.
    EXPECT_EQ(tarsel_vrx_error_detail_code(), c.place == kNoPlace ? detail(3, 236) : detail(3, c.place));
}

// The sizes follow the header: 13 bytes, then 4 plane entries of 10 bytes, 53 in all. So 12 bytes
// fail at the first part, 13 and 52 at the plane entries, and 53 is a whole header with no chunks,
// which gives 105 and a context.
const HeaderCase kHeaderCases[] = {
    {"Valid", [](FrameHeader&) {}, 4, 0, kNoPlace},
    {"TwelveBytes", [](FrameHeader&) {}, 4, 202, 226, 12},
    {"ThirteenBytes", [](FrameHeader&) {}, 4, 202, 271, 13},
    {"FiftyTwoBytes", [](FrameHeader&) {}, 4, 202, 271, 52},
    {"FiftyThreeBytesNoChunks", [](FrameHeader&) {}, 4, 105, kNoPlace, 53},
    {"Magic", [](FrameHeader& h) { h.magic = "VRX1"; }, 4, 101, 236},
    {"VersionZero", [](FrameHeader& h) { h.version = 0; }, 4, 106, kNoPlace},
    {"VersionTwo", [](FrameHeader& h) { h.version = 2; }, 4, 102, kNoPlace},
    {"Reserved", [](FrameHeader& h) { h.reserved = 1; }, 4, 104, 252},
    {"PlaneCountZero", [](FrameHeader& h) { h.planeCount = 0; }, 4, 104, 252},
    {"PlaneCountThree", [](FrameHeader& h) { h.planeCount = 3; }, 4, 203, 264},
    {"ChunkOrderTwo", [](FrameHeader& h) { h.chunkOrder = 2; }, 4, 104, 252},
    {"FormatTwo", [](FrameHeader& h) { h.format = 2; }, 4, 104, 252},
    {"FormatZero", [](FrameHeader& h) { h.format = 0; }, 4, 203, 264},
    {"QuestionMarks", [](FrameHeader& h) { h.letters = "????"; }, 4, 0, kNoPlace},
    {"AllLetters", [](FrameHeader& h) { h.letters = "AUVY"; }, 4, 0, kNoPlace},
    {"LetterX", [](FrameHeader& h) { h.letters = "GRXg"; }, 4, 104, 287},
    {"WidthTopBit", [](FrameHeader& h) { h.planeWidth = 0x80000000; }, 4, 104, 319},
    {"HeightTopBit", [](FrameHeader& h) { h.planeHeight = 0x80000000; }, 4, 104, 319},
    {"DepthZero", [](FrameHeader& h) { h.depth = 0; }, 4, 104, 319},
    {"DepthSixtyFour", [](FrameHeader& h) { h.depth = 64; }, 4, 104, 319},
    {"DepthFourteen", [](FrameHeader& h) { h.depth = 14; }, 4, 203, 344},
    {"ThirteenBitAsType0", [](FrameHeader& h) { h.depth = 13; }, 0, 201, 350},
    {"ThirteenBitAsType1", [](FrameHeader& h) { h.depth = 13; }, 1, 201, 350},
    {"ThirteenBitAsType2", [](FrameHeader& h) { h.depth = 13; }, 2, 0, kNoPlace},
    {"ThirteenBitAsType3", [](FrameHeader& h) { h.depth = 13; }, 3, 0, kNoPlace},
    // Output sizes that would wrap 32 bits are refused, whatever the frame holds.
    {"ImageBeyond32BitSizes", [](FrameHeader& h) { h.planeWidth = 0x8000; h.planeHeight = 0x4000; }, 3, 104, 320,
     53},
    // Packed types 0 and 2 need plane widths that are multiples of 4.
    {"Type0OddPlaneWidth", [](FrameHeader& h) { h.planeWidth = 17; }, 0, 203, 356},
    {"Type2PlaneWidthSix", [](FrameHeader& h) { h.planeWidth = 6; h.depth = 13; }, 2, 203, 356},
    {"Type1OddPlaneWidth", [](FrameHeader& h) { h.planeWidth = 17; }, 1, 0, kNoPlace},
    // A short frame cannot claim millions of rows: no huge row index.
    {"RowsBeyondTheFrame", [](FrameHeader& h) { h.planeWidth = 1; h.planeHeight = 1 << 24; }, 3, 202, 272, 53},
};

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Frames, HeaderTableTest, testing::ValuesIn(kHeaderCases),
                         [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

TEST(DecodeContextTest, UnequalPlaneIsRefused)
{
    FrameHeader h;
    std::vector<uint8_t> frame = validFrame(h);
    // Plane entries start at byte 13 and are 10 bytes long. Byte 4 of an entry is the low byte of
    // its big-endian width, byte 9 its depth.
    frame[13 + 10 * 2 + 4] = 17; // plane 2 width 17
    tarsel_vrx_decode_ctx* ctx = nullptr;
    EXPECT_EQ(tarsel_vrx_decode_ctx_new(&ctx, frame.data(), frame.size(), 4, 1), 203);
    EXPECT_EQ(tarsel_vrx_error_detail_code(), detail(3, 328));
    // Restores the width first, so that the depth is the only difference in the second check.
    frame[13 + 10 * 2 + 4] = 16;
    frame[13 + 10 * 3 + 9] = 13; // plane 3 depth 13
    EXPECT_EQ(tarsel_vrx_decode_ctx_new(&ctx, frame.data(), frame.size(), 4, 1), 203);
    EXPECT_EQ(tarsel_vrx_error_detail_code(), detail(3, 328));
}

TEST(DecodeContextTest, ArgumentChecksRecordNoPlace)
{
    std::vector<uint8_t> frame = validFrame(FrameHeader{});
    markDetail();
    tarsel_vrx_decode_ctx* ctx = nullptr;
    // Types run from 0 to 5, so 6 is the first one out of range.
    EXPECT_EQ(tarsel_vrx_decode_ctx_new(&ctx, frame.data(), frame.size(), 6, 1), 201);
    EXPECT_EQ(tarsel_vrx_decode_ctx_new(&ctx, nullptr, frame.size(), 4, 1), 201);
    EXPECT_EQ(tarsel_vrx_decode_ctx_new(&ctx, frame.data(), frame.size(), 4, 0), 201);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(tarsel_vrx_error_detail_code(), detail(3, 236));
}

TEST(DecodeContextTest, ImageSizeIsTwiceThePlaneAndNullPointersWriteNothing)
{
    FrameHeader h;
    h.planeWidth = 17;
    h.planeHeight = 3;
    std::vector<uint8_t> frame = validFrame(h);
    tarsel_vrx_decode_ctx* ctx = nullptr;
    ASSERT_EQ(tarsel_vrx_decode_ctx_new(&ctx, frame.data(), frame.size(), 3, 1), 0);
    // Marker values: a call refused for one null pointer must not write through the other.
    uint32_t w = 7, hh = 9;
    EXPECT_EQ(tarsel_vrx_decode_image_size(ctx, nullptr, &hh), 201);
    EXPECT_EQ(tarsel_vrx_decode_image_size(ctx, &w, nullptr), 201);
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(hh, 9u);
    EXPECT_EQ(tarsel_vrx_decode_image_size(ctx, &w, &hh), 0);
    EXPECT_EQ(w, 34u);
    EXPECT_EQ(hh, 6u);
    tarsel_vrx_decode_destroy(ctx);
}

// Chunks of one frame as (offset, length) of each chunk word, in stream order.
struct Chunk {
    size_t offset;
    size_t size; // chunk word and payload
};

// Walks from the end of the 53-byte header, taking the 24-bit big-endian payload length from bytes
// 4 to 6 of each 8-byte chunk word. A length of 5 moves on by 13 bytes. Nothing is verified, so it
// suits only undamaged frames.
std::vector<Chunk> chunksOf(const std::vector<uint8_t>& frame)
{
    std::vector<Chunk> chunks;
    size_t pos = 53;
    while (pos + 8 <= frame.size()) {
        const size_t len = size_t{frame[pos + 4]} << 16 | size_t{frame[pos + 5]} << 8 | frame[pos + 6];
        chunks.push_back({pos, 8 + len});
        pos += 8 + len;
    }
    return chunks;
}

struct IndexFixture : testing::Test {
    // 32 x 20 image, type 3 output; chunk order 0 (plane by plane).
    vrxtest::Image img = vrxtest::makeImage(32, 20, 12, vrxtest::Scene::Random, 11);
    // Members initialize in declaration order: frame needs img, and chunks needs frame. The planes
    // are 16 x 10, so chunk index is plane * 10 + row.
    std::vector<uint8_t> frame = vrxtest::encode(vrxtest::packImage(img, 1), 1, 32, 20, 1, 1).frame;
    std::vector<Chunk> chunks = chunksOf(frame);

    // Expected type-3 output with the plane rows in `lost` ([plane, row]) zeroed.
    std::vector<uint8_t> expectedWithout(std::vector<std::pair<int, int>> lost) const
    {
        vrxtest::Image copy = img;
        for (auto [p, r] : lost) {
            // Maps a plane row back to image samples: plane 1, row 5 is image row 10, odd columns;
            // plane 2, row 2 is image row 5, even columns.
            const uint32_t y = 2 * r + (p >= 2), parity = p & 1;
            for (uint32_t i = 0; i < 16; ++i)
                copy.samples[y * 32 + 2 * i + parity] = 0;
        }
        return vrxtest::packImage(copy, 3);
    }
};

TEST_F(IndexFixture, MissingChunkLeavesOnlyItsRowMissing)
{
    ASSERT_EQ(chunks.size(), 40u);
    std::vector<uint8_t> cut(frame.begin(), frame.begin() + chunks[15].offset); // plane 1, row 5
    cut.insert(cut.end(), frame.begin() + chunks[16].offset, frame.end());
    const auto decoded = vrxtest::decode(cut, 3);
    EXPECT_EQ(decoded.createStatus, 105);
    // The gap is reported at creation only; decoding succeeds and leaves the missing samples zero.
    EXPECT_EQ(decoded.decodeStatus, 0);
    EXPECT_EQ(decoded.output, expectedWithout({{1, 5}}));
}

TEST_F(IndexFixture, LongGarbageBetweenChunksLosesNoRow)
{
    std::vector<uint8_t> dirty(frame.begin(), frame.begin() + chunks[7].offset);
    // Twelve bytes, longer than a chunk word. The closing R equals the first byte of the 0x524F
    // that starts a chunk word, but X does not match the second.
    const std::vector<uint8_t> garbage = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 'R', 'X'};
    dirty.insert(dirty.end(), garbage.begin(), garbage.end());
    dirty.insert(dirty.end(), frame.begin() + chunks[7].offset, frame.end());
    const auto decoded = vrxtest::decode(dirty, 3);
    EXPECT_EQ(decoded.createStatus, 105);
    EXPECT_EQ(decoded.output, expectedWithout({}));
}

TEST_F(IndexFixture, ShortGarbageHidesTheNextChunk)
{
    std::vector<uint8_t> dirty(frame.begin(), frame.begin() + chunks[7].offset);
    // Shorter than a chunk word: 8 bytes read here span the garbage and the first 5 bytes of the
    // real word. Chunk 7 is lost, and the rows after it must be found again.
    const std::vector<uint8_t> garbage = {1, 2, 3};
    dirty.insert(dirty.end(), garbage.begin(), garbage.end());
    dirty.insert(dirty.end(), frame.begin() + chunks[7].offset, frame.end());
    const auto decoded = vrxtest::decode(dirty, 3);
    EXPECT_EQ(decoded.createStatus, 105);
    EXPECT_EQ(decoded.output, expectedWithout({{0, 7}}));
}

TEST_F(IndexFixture, DamagedChunkWordLosesItsRow)
{
    std::vector<uint8_t> damaged = frame;
    // The flip turns sequence number 22 (0x16) into 6, which belongs to plane 0, row 6. The word's
    // check bits must reject it, or that row could be replaced.
    damaged[chunks[22].offset + 3] ^= 0x10; // plane 2, row 2: sequence bit flipped
    const auto decoded = vrxtest::decode(damaged, 3);
    EXPECT_EQ(decoded.createStatus, 105);
    EXPECT_EQ(decoded.output, expectedWithout({{2, 2}}));
}

TEST_F(IndexFixture, FramesCutAnywhereDecodeWithinTheirBytes)
{
    // Steps of 7 against 8-byte chunk words move the cut through words and payloads. Every cut
    // drops at least the last byte, so 105 is due each time.
    for (size_t size = 53; size < frame.size(); size += 7) {
        // An exact copy, so that any read past the cut is caught by the sanitizer.
        std::vector<uint8_t> cut(frame.begin(), frame.begin() + size);
        for (uint32_t type : {1u, 3u, 5u}) {
            const auto decoded = vrxtest::decode(cut, type, 3);
            EXPECT_EQ(decoded.createStatus, 105) << size;
        }
    }
}

TEST(DecodeContextTest, SequenceNumbersWrap)
{
    // 20,000 plane rows: plane 3 starts at 60,000 and its row 5,536 bears 0.
    const vrxtest::Image img = vrxtest::makeImage(2, 40000, 12, vrxtest::Scene::Random, 5);
    const auto encoded = vrxtest::encode(vrxtest::packImage(img, 1), 1, 2, 40000, 1, 1);
    ASSERT_EQ(encoded.status, 0);
    const auto chunks = chunksOf(encoded.frame);
    ASSERT_EQ(chunks.size(), 80000u);
    // Bytes 2 and 3 of the chunk word hold the low 16 bits of the chunk's running number, high
    // byte first.
    auto seq = [&](size_t i) { return encoded.frame[chunks[i].offset + 2] << 8 | encoded.frame[chunks[i].offset + 3]; };
    EXPECT_EQ(seq(60000), 60000);
    EXPECT_EQ(seq(60000 + 5536), 0);
    // Sequence numbers repeat after 65,536 chunks and this frame has 80,000, so a number alone
    // does not identify a row. The full comparison below would show rows swapped between the two
    // rounds.
    const auto decoded = vrxtest::decode(encoded.frame, 4, 5);
    EXPECT_EQ(decoded.createStatus, 0);
    EXPECT_EQ(decoded.output, vrxtest::packImage(img, 4));
}

} // namespace
