/*
 * Checks the encoder through its C interface and, for the coding of single groups, through
 * codeGroup directly. Creation must refuse bad arguments with an exact status and detail code.
 * After that, an encode call per slice fills one shared output buffer, and the tests read the
 * frame back byte by byte: a 53-byte header, then chunks of an 8-byte header and a payload. The
 * detail code outlives the call that set it, so a test reads it right after the call it checks.
 */
#include "GroupCoder.h"
#include "TestImages.h"

#include "tarsel_vrx.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

namespace {

// Detail codes pack a fixed upper part, a category in bits 16 and up, and a place in the low bits.
// Encoder refusals carry category 4, so place 372 gives 0x0504 0000 0004 0174.
uint64_t detail(uint32_t place)
{
    return uint64_t{0x050400} << 32 | uint64_t{4} << 16 | place;
}

struct CreateCase {
    const char* name;
    uint32_t type, channelOrder, width, height, slices;
    int64_t dataSize; // -1: exactly the image
    bool nullData;
    int status;
    uint32_t place; // 0: none recorded
};

class EncoderCreateTest : public testing::TestWithParam<CreateCase> {};

// Each case first provokes a decoder refusal to leave a known detail code behind, then creates an
// encoder and compares status, pointer and detail code.
TEST_P(EncoderCreateTest, RefusesWhatItCannotEncode)
{
    const CreateCase& c = GetParam();
    std::vector<uint8_t> data(4096, 0);
    // A negative dataSize passes the whole 4096-byte buffer, well above the 96 bytes that 16 x 4
    // pixels of 12 bits need, so spare input is accepted. The huge sizes in the table claim far
    // more than the buffer holds and count on the refusal coming before any pixel is read.
    const uint64_t size = c.dataSize < 0 ? data.size() : static_cast<uint64_t>(c.dataSize);
    // Marks the detail code so that checks which record nothing can be told.
    tarsel_vrx_decode_ctx* mark = nullptr;
    tarsel_vrx_decode_ctx_new(&mark, data.data(), 20, 4, 1);
    // The pointer starts out non-null, so finding it null after a refusal proves that the call
    // cleared it.
    tarsel_vrx_encode_ctx* ctx = reinterpret_cast<tarsel_vrx_encode_ctx*>(&data);
    EXPECT_EQ(tarsel_vrx_encode_ctx_new(&ctx, c.type, c.channelOrder, c.nullData ? nullptr : data.data(), size,
                                        c.width, c.height, c.slices, 0),
              c.status);
    if (c.status == 0) {
        EXPECT_NE(ctx, nullptr);
        tarsel_vrx_encode_destroy(ctx);
    } else {
        EXPECT_EQ(ctx, nullptr);
    }
    // The 20-byte frame of type 4 left category 3, place 236. A case with place 0 expects exactly
    // this value, which shows that neither success nor a plain 201 overwrites the last recorded
    // code.
    const uint64_t marked = uint64_t{0x050400} << 32 | 3 << 16 | 236;
    EXPECT_EQ(tarsel_vrx_error_detail_code(), c.place ? detail(c.place) : marked);
}

// Sizes are tested on both sides of the limit: 16 x 4 pixels take 96 bytes at 12 bits and 104 at
// 13. In RowTooLong a plane row has 10737440 samples, or 671090 groups; at 25 bytes each that
// makes 16777250, just over the 16777215 that 24 bits hold.
const CreateCase kCreateCases[] = {
    {"Valid", 1, 3, 16, 4, 1, -1, false, 0, 0},
    {"NullData", 1, 3, 16, 4, 1, -1, true, 201, 0},
    {"ZeroWidth", 1, 3, 0, 4, 1, -1, false, 201, 0},
    {"ZeroHeight", 1, 3, 16, 0, 1, -1, false, 201, 0},
    {"ZeroSlices", 1, 3, 16, 4, 0, -1, false, 201, 0},
    {"OddWidth", 1, 3, 15, 4, 1, -1, false, 203, 372},
    {"OddHeight", 1, 3, 16, 5, 1, -1, false, 203, 372},
    {"ChannelOrder5", 1, 5, 16, 4, 1, -1, false, 201, 0},
    {"TwelveBitTooSmall", 1, 3, 16, 4, 1, 95, false, 202, 398},
    {"TwelveBitExact", 0, 3, 16, 4, 1, 96, false, 0, 0},
    {"ThirteenBitTooSmall", 2, 3, 16, 4, 1, 103, false, 202, 418},
    {"ThirteenBitExact", 2, 3, 16, 4, 1, 104, false, 0, 0},
    {"Type3", 3, 3, 16, 4, 1, -1, false, 201, 0},
    // Packed input of types 0 and 2 needs widths that are multiples of 8.
    {"Type0Width12", 0, 3, 12, 4, 1, -1, false, 203, 380},
    {"Type2Width4", 2, 3, 4, 4, 1, -1, false, 203, 380},
    {"Type1Width6", 1, 3, 6, 4, 1, -1, false, 0, 0},
    // A row whose worst case needs more than 24 bits of payload length is refused.
    {"RowTooLong", 1, 3, 21474880, 2, 1, 0x7FFFFFFF, false, 203, 394},
    {"BeyondSupportedSizes", 1, 3, 65536, 8192, 1, 0x7FFFFFFFFFFF, false, 203, 390},
    // 2^31 x 2^31 x 12 bits wraps 64 bits to zero; the size check must still refuse it.
    {"SizeProductWraps", 1, 3, 0x80000000, 0x80000000, 1, 0x7FFFFFFFFFFF, false, 203, 390},
};

INSTANTIATE_TEST_SUITE_P(Arguments, EncoderCreateTest, testing::ValuesIn(kCreateCases),
                         [](const testing::TestParamInfo<CreateCase>& info) { return info.param.name; });

// The bound is chunks x groups x raw group size, plus 8 bytes per chunk and 53 for the header. For
// type 2 at 100 x 4, each plane row has 50 samples, rounded up to 4 groups of 1 + 26 bytes, and
// there are 8 rows: 864 + 64 + 53 = 981. Sizes or types that cannot be encoded give 0.
TEST(EncoderTest, WorstCaseSizes)
{
    EXPECT_EQ(tarsel_vrx_encode_sizeof_output_buffer(1, 32, 2), 4u * 1 * 25 + 4 * 8 + 53);
    EXPECT_EQ(tarsel_vrx_encode_sizeof_output_buffer(2, 100, 4), 8u * 4 * 27 + 8 * 8 + 53);
    EXPECT_EQ(tarsel_vrx_encode_sizeof_output_buffer(3, 32, 2), 0u);
    EXPECT_EQ(tarsel_vrx_encode_sizeof_output_buffer(1, 31, 2), 0u);
    EXPECT_EQ(tarsel_vrx_encode_sizeof_output_buffer(1, 32, 3), 0u);
    EXPECT_EQ(tarsel_vrx_encode_sizeof_output_buffer(1, 0, 2), 0u);
}

// The capacity is checked against the worst case and not the real result, so a buffer one byte
// short is refused before anything is written.
TEST(EncoderTest, ExactWorstCaseSucceedsAndOneByteLessWritesNothing)
{
    const vrxtest::Image img = vrxtest::makeImage(64, 4, 12, vrxtest::Scene::Random, 1);
    const std::vector<uint8_t> input = vrxtest::packImage(img, 1);
    const uint64_t worst = tarsel_vrx_encode_sizeof_output_buffer(1, 64, 4);
    tarsel_vrx_encode_ctx* ctx = nullptr;
    ASSERT_EQ(tarsel_vrx_encode_ctx_new(&ctx, 1, 3, input.data(), input.size(), 64, 4, 1, 0), 0);
    std::vector<uint8_t> out(worst, 0xA5);
    uint64_t size = 99;
    EXPECT_EQ(tarsel_vrx_encode_do(ctx, out.data(), worst - 1, &size, 0), 202);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(tarsel_vrx_error_detail_code(), detail(704));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xA5; }));
    // Slice 1 is out of range for a context of one slice, and the size pointer is required. None
    // of the refused calls uses up slice 0, which still encodes afterwards.
    EXPECT_EQ(tarsel_vrx_encode_do(ctx, out.data(), worst, &size, 1), 201);
    EXPECT_EQ(tarsel_vrx_encode_do(ctx, out.data(), worst, nullptr, 0), 201);
    EXPECT_EQ(tarsel_vrx_encode_do(ctx, out.data(), worst, &size, 0), 0);
    EXPECT_GT(size, 53u);
    EXPECT_LE(size, worst);
    // A slice encodes once: a second call does nothing and reports 0.
    uint64_t again = 5;
    EXPECT_EQ(tarsel_vrx_encode_do(ctx, out.data(), worst, &again, 0), 0);
    EXPECT_EQ(again, 0u);
    tarsel_vrx_encode_destroy(ctx);
}

// Four 10-byte plane entries start at byte 13 and end at 53, where the chunks begin. A 16 x 4
// image gives planes of 8 x 2. Channel order 0 is valid and writes question marks as letters.
TEST(EncoderTest, HeaderFieldsAndChannelLetters)
{
    const std::vector<uint8_t> input(16 * 4 * 3 / 2, 0);
    const char* letters[] = {"????", "BgGR", "gBRG", "GRBg", "RGgB"};
    for (uint32_t order = 0; order < 5; ++order) {
        const auto e = vrxtest::encode(input, 1, 16, 4, 1, 0, {}, order);
        ASSERT_EQ(e.status, 0);
        EXPECT_EQ(std::string(e.frame.begin(), e.frame.begin() + 4), "VRX0");
        EXPECT_EQ(e.frame[4], 1);
        EXPECT_EQ(std::string(e.frame.begin() + 5, e.frame.begin() + 9), "TQL1");
        EXPECT_EQ(e.frame[9], 0);
        EXPECT_EQ(e.frame[10], 4);
        EXPECT_EQ(e.frame[12], 1);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(e.frame[13 + 10 * i], letters[order][i]);
            EXPECT_EQ(e.frame[13 + 10 * i + 4], 8);  // plane width, low byte
            EXPECT_EQ(e.frame[13 + 10 * i + 8], 2);  // plane height, low byte
            EXPECT_EQ(e.frame[13 + 10 * i + 9], 12); // depth
        }
    }
}

TEST(EncoderTest, FlatValueCodesTheFirstStepThenSingleBytes)
{
    const vrxtest::Image img = vrxtest::makeImage(64, 2, 12, vrxtest::Scene::Flat, 0, 1000);
    const auto e = vrxtest::encode(vrxtest::packImage(img, 1), 1, 64, 2);
    ASSERT_EQ(e.status, 0);
    // First group: step 0 -> 1000 (zigzag 2000, 11 bits) then 15 zeros: widths (11, 0) with a mask;
    // set 2 takes the first eight zeros (samples 1 to 8), set 1 sample 0 and samples 9 to 15.
    const size_t payload = 53 + 8;
    // Mode 67 stands for widths 11 and 0. The mask runs from the top bit for sample 0 to the
    // lowest for sample 15, and a set bit means the wider set, hence 0x80 0x7F. Eight values of 11
    // bits fill 11 bytes, so the next group follows the three lead bytes and those 11.
    EXPECT_EQ(e.frame[payload], 11 * 12 / 2 + 0 + 1);
    EXPECT_EQ(e.frame[payload + 1], 0x80);
    EXPECT_EQ(e.frame[payload + 2], 0x7F);
    EXPECT_EQ(e.frame[payload + 3 + 11], 1); // the second group
}

struct GroupCase {
    const char* name;
    std::vector<int> steps; // sample differences, starting from predictor 0
    unsigned depth;
    unsigned bytes;
    int mode;
};

class GroupCodingTest : public testing::TestWithParam<GroupCase> {};

// The steps are summed into samples first, and the asserts keep each sample within the depth, so a
// badly chosen case fails here instead of testing values that no image can hold.
TEST_P(GroupCodingTest, ChoosesTheCoding)
{
    const GroupCase& c = GetParam();
    uint16_t s[16];
    int v = 0;
    for (int i = 0; i < 16; ++i) {
        v += c.steps[i];
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 1 << c.depth);
        s[i] = static_cast<uint16_t>(v);
    }
    uint8_t out[64];
    EXPECT_EQ(vrx::codeGroup(s, 0, c.depth, out), c.bytes);
    EXPECT_EQ(out[0], c.mode);
}

// Appends four pairs of +2048 and -2049, whose zigzag values 4096 and 4097 both need 13 bits. With
// a count of 8 this makes the 16 steps a case needs; each pair lowers the sample by 1, so the sums
// stay in range.
std::vector<int> steps(int small, int count)
{
    std::vector<int> out(count, small);
    for (int i = 0; i < 4; ++i) {
        out.push_back(2048);
        out.push_back(-2049);
    }
    return out;
}

// A mode byte is a(a+1)/2 + b + 1 for widths a >= b, and 0 for raw. Two different widths cost 2
// mask bytes. In OnlyTwoBitsWider, widths 7 and 5 would take 3 + 7 + 5 = 15 bytes, no less than 1
// + 14 for a single width, so the single width is chosen.
INSTANTIATE_TEST_SUITE_P(
    Groups, GroupCodingTest,
    testing::Values(
        // 8 residuals of 13 bits and 8 of 8 bits: two widths, 3 + 13 + 8 bytes.
        GroupCase{"ThirteenAndEight", steps(64, 8), 12, 24, 13 * 14 / 2 + 8 + 1},
        // 13 and 9 bits: 24 bytes coded ties with the raw group's 24 value bytes, so raw wins.
        GroupCase{"ThirteenAndNineTieGoesRaw", steps(128, 8), 12, 25, 0},
        // 13 and 12 bits: one width would be 27 bytes; raw is 25.
        GroupCase{"ThirteenAndTwelveRaw", {2048, -2048, 2048, -2048, 2048, -2048, 2048, -2048, 2048, -2048, 2048,
                                           -2048, 2048, -2048, 2048, -2048},
                  12, 25, 0},
        // Wider by only 2 bits: one width for all 16.
        GroupCase{"OnlyTwoBitsWider", {8, 8, 8, 8, 8, 8, 8, 8, 32, -32, 32, -32, 32, -32, 32, -32}, 12, 1 + 14,
                  7 * 8 / 2 + 7 + 1},
        GroupCase{"AllZero", std::vector<int>(16, 0), 12, 1, 1}),
    [](const testing::TestParamInfo<GroupCase>& info) { return info.param.name; });

// Chunks of a frame by sequence number: payload bytes.
std::map<int, std::vector<uint8_t>> payloads(const std::vector<uint8_t>& frame)
{
    // Needs a complete frame, as the payload length is used without comparing it with the bytes
    // left. Sequence number and length are big-endian. A repeated number would replace the earlier
    // entry, so the map's size also tells whether the numbers are distinct.
    std::map<int, std::vector<uint8_t>> out;
    size_t pos = 53;
    while (pos + 8 <= frame.size()) {
        const int seq = frame[pos + 2] << 8 | frame[pos + 3];
        const size_t len = size_t{frame[pos + 4]} << 16 | size_t{frame[pos + 5]} << 8 | frame[pos + 6];
        out[seq] = std::vector<uint8_t>(frame.begin() + pos + 8, frame.begin() + pos + 8 + len);
        pos += 8 + len;
    }
    return out;
}

// Byte 11 is the one header byte allowed to differ. With 3 rows per plane, row 1 of plane 2 is
// chunk 4 * 1 + 2 = 6 in one order and 2 * 3 + 1 = 7 in the other, with the same payload.
TEST(EncoderTest, ChunkOrdersDifferOnlyInOrderAndSequenceNumbers)
{
    const uint32_t W = 48, H = 6, h = H / 2;
    const vrxtest::Image img = vrxtest::makeImage(W, H, 12, vrxtest::Scene::Noisy, 4);
    const auto rowByRow = vrxtest::encode(vrxtest::packImage(img, 1), 1, W, H, 1, 0);
    const auto planeByPlane = vrxtest::encode(vrxtest::packImage(img, 1), 1, W, H, 1, 1);
    ASSERT_EQ(rowByRow.frame.size(), planeByPlane.frame.size());
    EXPECT_TRUE(std::equal(rowByRow.frame.begin(), rowByRow.frame.begin() + 11, planeByPlane.frame.begin()));
    EXPECT_TRUE(std::equal(rowByRow.frame.begin() + 12, rowByRow.frame.begin() + 53, planeByPlane.frame.begin() + 12));
    const auto a = payloads(rowByRow.frame), b = payloads(planeByPlane.frame);
    ASSERT_EQ(a.size(), 4u * h);
    for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t r = 0; r < h; ++r)
            EXPECT_EQ(a.at(4 * r + p), b.at(p * h + r)) << p << " " << r;
}

// Seven slices split 16 rows per plane unevenly. The threads share the context and output buffer
// but have their own status and size entries, so the test needs no lock; the context may be
// destroyed only after the joins.
TEST(EncoderTest, SlicesOnThreadsGiveTheSingleSliceFrame)
{
    const uint32_t W = 64, H = 32;
    const vrxtest::Image img = vrxtest::makeImage(W, H, 13, vrxtest::Scene::Noisy, 8);
    const std::vector<uint8_t> input = vrxtest::packImage(img, 2);
    const auto single = vrxtest::encode(input, 2, W, H);
    const uint32_t slices = 7;
    tarsel_vrx_encode_ctx* ctx = nullptr;
    ASSERT_EQ(tarsel_vrx_encode_ctx_new(&ctx, 2, 3, input.data(), input.size(), W, H, slices, 0), 0);
    std::vector<uint8_t> out(tarsel_vrx_encode_sizeof_output_buffer(2, W, H));
    std::vector<uint64_t> sizes(slices);
    std::vector<int> status(slices);
    std::vector<std::thread> pool;
    for (uint32_t i = 0; i < slices; ++i)
        pool.emplace_back([&, i] { status[i] = tarsel_vrx_encode_do(ctx, out.data(), out.size(), &sizes[i], i); });
    for (auto& t : pool)
        t.join();
    tarsel_vrx_encode_destroy(ctx);
    uint64_t total = 0;
    int reports = 0;
    // Any slice may finish last, so the total is looked for in all entries. Exactly one must be
    // non-zero.
    for (uint32_t i = 0; i < slices; ++i) {
        EXPECT_EQ(status[i], 0);
        if (sizes[i]) {
            total = sizes[i];
            ++reports;
        }
    }
    EXPECT_EQ(reports, 1);
    out.resize(total);
    EXPECT_EQ(out, single.frame);
}

} // namespace
