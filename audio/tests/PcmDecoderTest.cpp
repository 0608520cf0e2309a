/*
 * Checks decoding against a table of byte patterns and expected values, then the limit set by the
 * output's size. The table includes both extremes of a width, incomplete trailing samples and
 * unsupported widths, for which sampleCount and decode must both report 0.
 */
#include "DalvAudio/PcmDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct PcmCase {
    const char* name;
    int bits;
    std::vector<std::uint8_t> bytes;
    // Its size is also the expected sample count, so an empty list means that nothing may be
    // decoded.
    std::vector<double> expected; // signed integer value over 2^(bits-1)
};

std::vector<PcmCase> cases()
{
    return {
        {"16 bit", 16, {0x00, 0x00, 0xff, 0x7f, 0x00, 0x80, 0xff, 0xff, 0x34, 0x12},
            {0.0, 32767.0 / 32768, -1.0, -1.0 / 32768, 0x1234 / 32768.0}},
        {"24 bit", 24, {0xff, 0xff, 0x7f, 0x00, 0x00, 0x80, 0x56, 0x34, 0x12, 0xff, 0xff, 0xff},
            {8388607.0 / 8388608, -1.0, 0x123456 / 8388608.0, -1.0 / 8388608}},
        {"32 bit", 32, {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00},
            {0.5, -1.0, 1.0 / 2147483648.0}},
        // A trailing part of a sample is not a sample.
        {"16 bit, odd byte count", 16, {0x00, 0x40, 0x7f}, {0.5}},
        {"24 bit, five bytes", 24, {0x00, 0x00, 0xc0, 0x01, 0x02}, {-0.5}},
        {"empty", 24, {}, {}},
        {"8 bit is not read", 8, {0x10, 0x20}, {}},
        {"20 bit is not read", 20, {0x10, 0x20, 0x30}, {}},
    };
}

TEST(PcmDecoder, DecodesEveryWidthTheSourcesDeliver)
{
    for (const PcmCase& c : cases()) {
        SCOPED_TRACE(c.name);
        // Three extra elements hold a marker no sample can equal, so a write just past the last
        // sample shows up in the check of out[n].
        std::vector<float> out(c.expected.size() + 3, 99.0f);
        EXPECT_EQ(DalvAudio::PcmDecoder::sampleCount(c.bytes.size(), c.bits), c.expected.size());
        const std::size_t n = DalvAudio::PcmDecoder::decode(c.bytes, c.bits, out);
        ASSERT_EQ(n, c.expected.size());
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-7) << "sample " << i;
        EXPECT_EQ(out[n], 99.0f) << "wrote past the samples";
    }
}

TEST(PcmDecoder, NeverWritesPastTheOutput)
{
    // 300 bytes make 100 samples of 24 bits, but the span offers only 7 places. Each sample
    // decodes to about 0.133, so an eighth write would change the zero in out[7].
    const std::vector<std::uint8_t> bytes(3 * 100, 0x11);
    std::vector<float> out(10, 0.0f);
    std::vector<float> guard(1, 42.0f);
    EXPECT_EQ(DalvAudio::PcmDecoder::decode(bytes, 24, std::span<float>(out.data(), 7)), 7u);
    EXPECT_EQ(out[7], 0.0f);
}

} // namespace
