/*
 * Pins the parts of the C interface that need little or no frame data: status texts, type mapping,
 * version, buffer sizes and the handling of null pointers. Two tests build small headers by hand
 * to reach the creation statuses 101 and 105. Together they fix a rule for callers: a bad magic
 * leaves the context null, while 105 still hands one back, which must be destroyed.
 */
#include "tarsel_vrx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TextCase {
    int status;
    const char* text;
};

TEST(StatusTest, StrerrorGivesTheTextOfEveryCode)
{
    // Codes without a text of their own share "Unknown error": 103 and 300, which sit beside known
    // codes, as well as -1, 7 and 100000.
    const std::vector<TextCase> cases = {
        {0, "Success"},
        {101, "File is not Tarsel Vrx"},
        {102, "Tarsel Vrx bitstream version is too high"},
        {103, "Unknown error"},
        {104, "Tarsel Vrx bitstream is invalid"},
        {105, "Tarsel Vrx bitstream is corrupted"},
        {106, "Tarsel Vrx bitstream version is too low"},
        {201, "Invalid arguments"},
        {202, "Provided buffer is too small"},
        {203, "Provided file is not supported by this version of the Tarsel Vrx SDK"},
        {204, "Headers of the provided file could not be understood by Tarsel Vrx SDK"},
        {205, "Out of memory"},
        {300, "Unknown error"},
        {301, "CUDA device is invalid"},
        {302, "CUDA parameter buffer is invalid"},
        {303, "CUDA GPU is not supported"},
        {401, "Metal device is invalid"},
        {402, "Metal GPU is not supported"},
        {-1, "Unknown error"},
        {7, "Unknown error"},
        {100000, "Unknown error"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(std::string(tarsel_vrx_strerror(c.status)), c.text) << c.status;
}

TEST(StatusTest, NativeTypeTo16BitMapsEveryType)
{
    // Indexed by type: 0, 1 and 2 become 5, 4 and 4, while 3, 4 and 5 map to themselves. Type 6 is
    // the first unknown one and gives -1.
    const int expected[] = {5, 4, 4, 3, 4, 5, -1};
    for (uint32_t t = 0; t < 7; ++t)
        EXPECT_EQ(tarsel_vrx_native_image_type_to_16bit(t), expected[t]) << t;
    EXPECT_EQ(tarsel_vrx_native_image_type_to_16bit(0xFFFFFFFF), -1);
}

TEST(StatusTest, VersionIs540)
{
    EXPECT_EQ(tarsel_vrx_get_version(), 0x050400u);
}

struct SizeCase {
    uint32_t type, width, height;
    uint64_t size;
};

TEST(StatusTest, OutputBufferSizes)
{
    // A size is width x height x bits / 8, rounded down, with 12 bits for types 0 and 1, 13 for
    // type 2 and 16 for types 3 to 5. Type 2 at 3 x 1 has 39 bits and so gives 4 bytes. The
    // unknown type 6 gives 0.
    const std::vector<SizeCase> cases = {
        {2, 3, 1, 4},       {1, 4, 2, 12},      {6, 4, 2, 0},       {0, 8, 2, 24},      {3, 4, 2, 16},
        {4, 4, 2, 16},      {5, 4, 2, 16},      {0, 0, 2, 0},       {1, 4, 0, 0},       {5, 0, 0, 0},
        {2, 4096, 2160, 14376960},
        // Exact in 64 bits where the 32-bit product would wrap.
        {3, 65536, 65536, 8589934592ull},
        {0, 0xFFFFFFFF, 2, 12884901885ull},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(tarsel_vrx_decode_sizeof_output_buffer(c.type, c.width, c.height), c.size)
            << c.type << " " << c.width << "x" << c.height;
    for (uint32_t t = 0; t < 6; ++t) {
        EXPECT_EQ(tarsel_vrx_decode_sizeof_output_buffer(t, 0, 8), 0u);
        EXPECT_EQ(tarsel_vrx_decode_sizeof_output_buffer(t, 8, 0), 0u);
    }
}

TEST(StatusTest, BadMagicRecordsItsPlaceAndSuccessKeepsIt)
{
    std::vector<uint8_t> frame(64, 0);
    frame[0] = 'X';
    // Starts non-null so that the nullptr check below proves the failed creation cleared it; the
    // pointer is not meant to be dereferenced.
    tarsel_vrx_decode_ctx* ctx = reinterpret_cast<tarsel_vrx_decode_ctx*>(&frame);
    EXPECT_EQ(tarsel_vrx_decode_ctx_new(&ctx, frame.data(), frame.size(), 4, 1), 101);
    EXPECT_EQ(ctx, nullptr);
    // The upper 32 bits equal the version value 0x050400; the lower 32 are 0x000300ec.
    EXPECT_EQ(tarsel_vrx_error_detail_code(), 0x50400000300ecull);
    uint32_t w = 0;
    // Neither this rejected call nor the version query may replace the recorded detail code.
    EXPECT_EQ(tarsel_vrx_decode_image_size(nullptr, &w, &w), 201);
    EXPECT_EQ(tarsel_vrx_get_version(), 0x050400u);
    EXPECT_EQ(tarsel_vrx_error_detail_code(), 0x50400000300ecull);
}

TEST(StatusTest, DestroyAcceptsNull)
{
    tarsel_vrx_decode_destroy(nullptr);
    tarsel_vrx_encode_destroy(nullptr);
    tarsel_vrx_file_decode_destroy(nullptr);
    tarsel_vrx_file_encode_destroy(nullptr);
}

TEST(StatusTest, CreateFunctionsRefuseANullOutPointer)
{
    const uint8_t byte = 0;
    EXPECT_EQ(tarsel_vrx_decode_ctx_new(nullptr, &byte, 1, 0, 1), 201);
    EXPECT_EQ(tarsel_vrx_encode_ctx_new(nullptr, 0, 0, &byte, 1, 2, 2, 1, 0), 201);
    EXPECT_EQ(tarsel_vrx_file_decode_ctx_new_from_encoded_file(nullptr, &byte, 1, 1, 0), 201);
    EXPECT_EQ(tarsel_vrx_file_encode_ctx_new_from_vendor_file(nullptr, &byte, 1, 1), 201);
}

} // namespace

namespace {

TEST(StatusTest, MetalBufferSizes)
{
    std::vector<uint8_t> frame(53, 0);
    const char header[] = "VRX0\x01TQL1\x00\x04\x01\x01";
    // The count is explicit because the literal has a zero byte at index 9, where a string copy
    // would stop.
    std::copy(header, header + 13, frame.begin());
    for (int i = 0; i < 4; ++i) {
        // The four 10-byte plane records follow the 13 common bytes. Sizes are big-endian, so
        // setting the last byte of each is enough here.
        uint8_t* r = frame.data() + 13 + 10 * i;
        r[0] = 'G';
        r[4] = 50; // plane width 50
        r[8] = 3;  // plane height 3
        r[9] = 12;
    }
    tarsel_vrx_decode_ctx* ctx = nullptr;
    // The header is complete but no chunk follows it, hence 105 together with a usable context.
    ASSERT_EQ(tarsel_vrx_decode_ctx_new(&ctx, frame.data(), frame.size(), 4, 1), 105);
    EXPECT_EQ(tarsel_vrx_decode_metal_sizeof_parameter_buffer(ctx), 4u * 3 * 4);
    // The encoder's bound for a 100 x 6 image.
    EXPECT_EQ(tarsel_vrx_decode_metal_recommended_sizeof_input_buffer(ctx), 53u + 32 * 3 + 4 * 3 * 4 * 25);
    // Both sides are 53 + 96 + 1200 = 1349: the header, four 8-byte chunk words for each of 3
    // rows, and 12 plane rows of four 25-byte groups. Four groups of 16 are needed to cover 50
    // samples.
    EXPECT_EQ(tarsel_vrx_decode_metal_recommended_sizeof_input_buffer(ctx),
              tarsel_vrx_encode_sizeof_output_buffer(1, 100, 6));
    EXPECT_EQ(tarsel_vrx_decode_metal_sizeof_parameter_buffer(nullptr), 0u);
    EXPECT_EQ(tarsel_vrx_decode_metal_recommended_sizeof_input_buffer(nullptr), 0u);
    tarsel_vrx_decode_destroy(ctx);
}

} // namespace
