/*
 * Converts whole raw files to encoded files and back through the C interface, and checks both the
 * bytes and the refusals. Two helpers run the full sequence of creating a context, asking for the
 * output size, executing each slice and destroying the context. A file has a 4096-byte header, the
 * image data and optional trailing bytes; encoded image data starts with a 24-byte codec header
 * before the frame. The tests build a raw file, edit fields at fixed header offsets and compare
 * what comes back.
 */
#include "DalvCrc32c/Crc32c.h"
#include "TestImages.h"

#include "tarsel_vrx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Copies bytes in the host's order, and works at unaligned offsets. The file header is read this
// way, while the codec header inside the image data is big-endian and needs getBe32.
uint32_t get32(const std::vector<uint8_t>& f, size_t at)
{
    uint32_t v;
    std::memcpy(&v, f.data() + at, 4);
    return v;
}

void set32(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    std::memcpy(f.data() + at, &v, 4);
}

uint32_t getBe32(const std::vector<uint8_t>& f, size_t at)
{
    return uint32_t{f[at]} << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3];
}

// Unlike the frame encoder's tests, these meet several categories, since a file call can fail in
// the header checks, in the conversion or in the frame encoder beneath it.
uint64_t detail(uint32_t category, uint32_t place)
{
    return uint64_t{0x050400} << 32 | uint64_t{category} << 16 | place;
}

using vrxtest::makeRawFile;
using vrxtest::RawFileOptions;

struct Converted {
    int status = 0;
    std::vector<uint8_t> file;
};

// Returns an empty file when creation fails. Slices stop at the first error; size then keeps its
// initial 0, because it is written only when the last slice completes, and the result is empty
// too.
Converted encodeFile(const std::vector<uint8_t>& raw, uint32_t slices = 1)
{
    Converted r;
    tarsel_vrx_file_encode_ctx* ctx = nullptr;
    r.status = tarsel_vrx_file_encode_ctx_new_from_vendor_file(&ctx, raw.data(), raw.size(), slices);
    if (r.status)
        return r;
    std::vector<uint8_t> out(tarsel_vrx_file_encode_sizeof_output_encoded_file(ctx));
    uint64_t size = 0;
    for (uint32_t i = 0; i < slices && r.status == 0; ++i)
        r.status = tarsel_vrx_file_encode_execute_encoded_file(ctx, out.data(), out.size(), &size, i);
    tarsel_vrx_file_encode_destroy(ctx);
    out.resize(size);
    r.file = std::move(out);
    return r;
}

Converted decodeFile(const std::vector<uint8_t>& encoded, uint32_t slices = 1, uint32_t acceptDamaged = 0)
{
    Converted r;
    tarsel_vrx_file_decode_ctx* ctx = nullptr;
    r.status = tarsel_vrx_file_decode_ctx_new_from_encoded_file(&ctx, encoded.data(), encoded.size(), slices,
                                                               acceptDamaged);
    // The context is tested and not the status: an accepted damaged file reports 105 and still
    // yields a context that can decode.
    if (!ctx)
        return r;
    std::vector<uint8_t> out(tarsel_vrx_file_decode_sizeof_output_vendor_file(ctx));
    // Slices run from last to first, so the tests also show that their order is free. Every slice
    // runs even after an error, and the first error, including one from creation, is the one
    // returned.
    for (uint32_t i = slices; i-- > 0;) {
        const int s = tarsel_vrx_file_decode_execute_vendor_file(ctx, out.data(), out.size(), i);
        if (s && !r.status)
            r.status = s;
    }
    tarsel_vrx_file_decode_destroy(ctx);
    r.file = std::move(out);
    return r;
}

struct RoundCase {
    uint32_t type, width, height, slices;
    bool trailing;
};

class FileRoundTripTest : public testing::TestWithParam<RoundCase> {};

// Encoding changes the length of the image data, so offsets to trailing blocks must move with it,
// and decoding must bring back every original header field, not just the pixels.
TEST_P(FileRoundTripTest, RawToEncodedToRawIsByteIdentical)
{
    const RoundCase& c = GetParam();
    RawFileOptions options;
    options.type = c.type;
    options.width = c.width;
    options.height = c.height;
    options.trailing = c.trailing;
    const auto raw = makeRawFile(options);
    const auto encoded = encodeFile(raw, c.slices);
    ASSERT_EQ(encoded.status, 0);
    const auto& e = encoded.file;
    EXPECT_EQ(std::string(e.begin(), e.begin() + 4), "TRSU");
    EXPECT_EQ(get32(e, 28), 6u);
    // The size at 72 covers the 24 codec header bytes as well as the frame.
    const uint32_t dataSize = get32(e, 72);
    EXPECT_EQ(e.size(), 4096u + dataSize + (c.trailing ? 180 : 0));
    EXPECT_EQ(std::string(e.begin() + 4096, e.begin() + 4100), "VRUL");
    EXPECT_EQ(getBe32(e, 4100), 16u);
    EXPECT_EQ(getBe32(e, 4104), 0u);
    // The raw file's data type is kept in the codec header, as the field at 28 now holds 6;
    // decoding needs it to restore the original value.
    EXPECT_EQ(getBe32(e, 4108), get32(raw, 28));
    EXPECT_EQ(getBe32(e, 4112), 1u);
    EXPECT_EQ(getBe32(e, 4116), 0xCAFEF00Du);
    EXPECT_EQ(get32(e, 308), 1u);
    // The checksum covers codec header and frame together, but not the file header or the trailing
    // blocks.
    EXPECT_EQ(get32(e, 312), DalvCrc32c::crc32cExtend(0, e.data() + 4096, dataSize));
    if (c.trailing) {
        // The 180 trailing bytes are copied unchanged, and three header offsets point to their
        // positions 0, 100 and 150 after the new end of the image data.
        EXPECT_EQ(get32(e, 240), 4096 + dataSize);
        EXPECT_EQ(get32(e, 324), 4096 + dataSize + 100);
        EXPECT_EQ(get32(e, 2080), 4096 + dataSize + 150);
        EXPECT_TRUE(std::equal(e.end() - 180, e.end(), raw.end() - 180));
    }
    const auto decoded = decodeFile(e, c.slices);
    ASSERT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.file, raw);
}

// Widths 34 and 40 give plane rows of 17 and 20 samples, which end inside a group of 16. The case
// with 5 slices has only 2 rows per plane, so there are more slices than rows. Height 2 leaves a
// single row.
INSTANTIATE_TEST_SUITE_P(Files, FileRoundTripTest,
                         testing::Values(RoundCase{1, 32, 4, 1, true}, RoundCase{1, 34, 6, 3, true},
                                         RoundCase{0, 64, 4, 2, true}, RoundCase{2, 40, 4, 5, false},
                                         RoundCase{1, 16, 2, 1, false}, RoundCase{2, 64, 8, 1, true}));

TEST(FileConversionTest, BothMagicsDecodeTheSameAndTheRawFileGetsUlvo)
{
    const auto raw = makeRawFile({});
    auto encoded = encodeFile(raw).file;
    const auto a = decodeFile(encoded);
    // The magic can be changed without a new checksum, because the checksum starts at byte 4096.
    std::memcpy(encoded.data(), "ULVO", 4);
    const auto b = decodeFile(encoded);
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.file, b.file);
    EXPECT_EQ(std::string(a.file.begin(), a.file.begin() + 4), "ULVO");
}

// An unfinished or repeated slice leaves the caller's size untouched, where the frame encoder sets
// it to 0. Arguments are still checked once the file is finished: a short buffer gives 202 and a
// null size pointer 201.
TEST(FileConversionTest, OnlyTheFinishingSliceReportsAndARepeatedCallChangesNothing)
{
    const auto raw = makeRawFile({});
    tarsel_vrx_file_encode_ctx* ctx = nullptr;
    ASSERT_EQ(tarsel_vrx_file_encode_ctx_new_from_vendor_file(&ctx, raw.data(), raw.size(), 2), 0);
    std::vector<uint8_t> out(tarsel_vrx_file_encode_sizeof_output_encoded_file(ctx));
    uint64_t size = 12345;
    EXPECT_EQ(tarsel_vrx_file_encode_execute_encoded_file(ctx, out.data(), out.size(), &size, 0), 0);
    EXPECT_EQ(size, 12345u);
    EXPECT_EQ(tarsel_vrx_file_encode_execute_encoded_file(ctx, out.data(), out.size(), &size, 1), 0);
    EXPECT_NE(size, 12345u);
    const std::vector<uint8_t> finished = out;
    uint64_t again = 777;
    EXPECT_EQ(tarsel_vrx_file_encode_execute_encoded_file(ctx, out.data(), out.size(), &again, 0), 0);
    EXPECT_EQ(again, 777u);
    EXPECT_EQ(out, finished);
    EXPECT_EQ(tarsel_vrx_file_encode_execute_encoded_file(ctx, out.data(), out.size() - 1, &again, 1), 202);
    EXPECT_EQ(tarsel_vrx_file_encode_execute_encoded_file(ctx, out.data(), out.size(), nullptr, 1), 201);
    tarsel_vrx_file_encode_destroy(ctx);
    out.resize(size);
    EXPECT_EQ(decodeFile(out).file, raw);
}

// Without a codec header no data type is stored, so it follows from the camera type at 356: 2
// gives 1, while 4 and 5 give 66. The same frame serves all three, so only header fields are
// compared, not pixels.
TEST(FileConversionTest, BareFrameDecodesWithNoChecksumAndTypeFromTheCamera)
{
    RawFileOptions options;
    options.trailing = false;
    const auto raw = makeRawFile(options);
    auto encoded = encodeFile(raw).file;
    // Drop the codec header: the image data is the bare frame.
    std::vector<uint8_t> bare(encoded.begin(), encoded.begin() + 4096);
    bare.insert(bare.end(), encoded.begin() + 4096 + 24, encoded.end());
    // The size must shrink by the 24 bytes removed, or the header would claim more than the file
    // holds. There are no trailing blocks, so no offsets need moving. The fields at 308 and 312
    // still describe the old data, yet decoding succeeds and clears both in its output.
    set32(bare, 72, get32(encoded, 72) - 24);
    for (uint32_t camera : {2u, 4u, 5u}) {
        set32(bare, 356, camera);
        const auto decoded = decodeFile(bare);
        ASSERT_EQ(decoded.status, 0);
        EXPECT_EQ(get32(decoded.file, 28), camera == 2 ? 1u : 66u);
        EXPECT_EQ(get32(decoded.file, 308), 0u);
        EXPECT_EQ(get32(decoded.file, 312), 0u);
    }
}

TEST(FileConversionTest, DamagedFrameIsRefusedUnlessAccepted)
{
    const auto raw = makeRawFile({});
    auto encoded = encodeFile(raw).file;
    // Skips the file header, codec header and frame header, then flips the lowest bit of the first
    // chunk's sequence number.
    encoded[4096 + 24 + 53 + 3] ^= 1; // first chunk word
    tarsel_vrx_file_decode_ctx* ctx = nullptr;
    EXPECT_EQ(tarsel_vrx_file_decode_ctx_new_from_encoded_file(&ctx, encoded.data(), encoded.size(), 1, 0), 105);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(tarsel_vrx_file_decode_ctx_new_from_encoded_file(&ctx, encoded.data(), encoded.size(), 1, 0x100), 105);
    EXPECT_EQ(ctx, nullptr) << "only the low byte of the flag counts";
    // With damage accepted, the status is still 105 but the output has its full size, so a caller
    // must not take 105 alone to mean that there is no result.
    const auto decoded = decodeFile(encoded, 1, 1);
    EXPECT_EQ(decoded.status, 105);
    EXPECT_EQ(decoded.file.size(), raw.size());
}

struct HeaderCase {
    const char* name;
    bool encoded; // edit the encoded file and decode it, else edit the raw file and encode it
    std::function<void(std::vector<uint8_t>&)> edit;
    int status;
    uint32_t category, place;
};

class FileHeaderTest : public testing::TestWithParam<HeaderCase> {};

// Every case edits a fresh file, so edits never add up. Decoding accepts damaged frames here,
// which shows that the flag does not excuse errors in the headers.
TEST_P(FileHeaderTest, RefusesWithItsStatusAndPlace)
{
    const HeaderCase& c = GetParam();
    const auto raw = makeRawFile({});
    std::vector<uint8_t> file = c.encoded ? encodeFile(raw).file : raw;
    c.edit(file);
    int status;
    if (c.encoded) {
        tarsel_vrx_file_decode_ctx* ctx = nullptr;
        status = tarsel_vrx_file_decode_ctx_new_from_encoded_file(&ctx, file.data(), file.size(), 1, 1);
        EXPECT_EQ(ctx, nullptr);
    } else {
        tarsel_vrx_file_encode_ctx* ctx = nullptr;
        status = tarsel_vrx_file_encode_ctx_new_from_vendor_file(&ctx, file.data(), file.size(), 1);
        EXPECT_EQ(ctx, nullptr);
    }
    EXPECT_EQ(status, c.status);
    // A place of 0 leaves the detail code unchecked.
    if (c.place) {
        EXPECT_EQ(tarsel_vrx_error_detail_code(), detail(c.category, c.place));
    }
}

// Needs a file with the 180 trailing bytes. It removes them and zeroes three fields, but leaves
// the offset at 324 as it was, so the header still refers to a block that has no bytes.
void onlyBlock2(std::vector<uint8_t>& f)
{
    f.resize(f.size() - 180);
    set32(f, 236, 0);
    set32(f, 2084, 0);
    set32(f, 2096, 0);
}

// Too few bytes give 202, one too many gives 204. The codec header edits hit the low bytes of
// big-endian fields: offset 7 turns 16 into 17, offset 15 changes the data type. EncodeOddWidth
// keeps the file consistent, with 31 * 4 * 12 / 8 = 186 image bytes, 6 fewer than at width 32, so
// it passes the file checks and is refused by the frame encoder, hence category 4.
const HeaderCase kFileHeaderCases[] = {
    {"DecodeByteOrder", true, [](auto& f) { set32(f, 4, 0x12345678); }, 204, 5, 43},
    {"EncodeVersion", false, [](auto& f) { set32(f, 12, 2); }, 204, 5, 43},
    {"EncodeHeaderSize", false, [](auto& f) { set32(f, 8, 4095); }, 204, 5, 43},
    {"DecodeImageOffset", true, [](auto& f) { set32(f, 68, 4097); }, 204, 5, 58},
    {"EncodeImageBeyondFile", false, [](auto& f) { f.resize(4096 + 100); }, 202, 5, 68},
    {"DecodeBlock2WithoutBytes", true, onlyBlock2, 204, 5, 86},
    {"EncodeBlock2WithoutBytes", false, onlyBlock2, 204, 5, 86},
    {"DecodeOneByteLonger", true, [](auto& f) { f.push_back(0); }, 204, 5, 138},
    {"EncodeOneByteLonger", false, [](auto& f) { f.push_back(0); }, 204, 5, 138},
    {"DecodeOneByteShorter", true, [](auto& f) { f.pop_back(); }, 202, 5, 133},
    {"EncodeOneByteShorter", false, [](auto& f) { f.pop_back(); }, 202, 5, 133},
    {"ColorOrder", false, [](auto& f) { set32(f, 316, 0x41414141); }, 203, 5, 180},
    {"CameraTypeOne", false, [](auto& f) { set32(f, 356, 1); }, 203, 5, 191},
    {"DataTypeNotEncodable", false, [](auto& f) { set32(f, 28, 6); }, 203, 5, 214},
    {"ImageDataSize", false, [](auto& f) { set32(f, 20, 16); }, 204, 5, 224},
    {"DataTypeNotEncoded", true, [](auto& f) { set32(f, 28, 66); }, 101, 5, 232},
    {"CodecHeaderValues", true, [](auto& f) { f[4096 + 7] = 17; }, 104, 5, 244},
    {"CodecHeaderDataType", true, [](auto& f) { f[4096 + 15] = 2; }, 104, 5, 256},
    {"ImageDataStart", true, [](auto& f) { f[4096] = 'X'; }, 104, 5, 273},
    {"DecodeMagic", true, [](auto& f) { f[0] = 'X'; }, 203, 1, 118},
    {"EncodeMagicTrsu", false, [](auto& f) { std::memcpy(f.data(), "TRSU", 4); }, 203, 2, 106},
    {"DecodeShorterThanHeader", true, [](auto& f) { f.resize(4095); }, 202, 5, 30},
    {"EncodeShorterThanHeader", false, [](auto& f) { f.resize(3); }, 202, 5, 30},
    {"EncodeOddWidth", false, [](auto& f) { set32(f, 20, 31); set32(f, 72, 31 * 4 * 12 / 8); f.resize(f.size() - 6); },
     203, 4, 372},
};

INSTANTIATE_TEST_SUITE_P(Headers, FileHeaderTest, testing::ValuesIn(kFileHeaderCases),
                         [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

// One byte less than the reported size is refused, and so is a null output. Neither failure ends
// the context, which the caller must still destroy. Both size functions take a null context and
// answer 0.
TEST(FileConversionTest, DecodeOutputTooSmall)
{
    const auto encoded = encodeFile(makeRawFile({})).file;
    tarsel_vrx_file_decode_ctx* ctx = nullptr;
    ASSERT_EQ(tarsel_vrx_file_decode_ctx_new_from_encoded_file(&ctx, encoded.data(), encoded.size(), 1, 0), 0);
    std::vector<uint8_t> out(tarsel_vrx_file_decode_sizeof_output_vendor_file(ctx) - 1);
    EXPECT_EQ(tarsel_vrx_file_decode_execute_vendor_file(ctx, out.data(), out.size(), 0), 202);
    EXPECT_EQ(tarsel_vrx_error_detail_code(), detail(1, 175));
    EXPECT_EQ(tarsel_vrx_file_decode_execute_vendor_file(ctx, nullptr, out.size(), 0), 201);
    tarsel_vrx_file_decode_destroy(ctx);
    EXPECT_EQ(tarsel_vrx_file_decode_sizeof_output_vendor_file(nullptr), 0u);
    EXPECT_EQ(tarsel_vrx_file_encode_sizeof_output_encoded_file(nullptr), 0u);
}

} // namespace
