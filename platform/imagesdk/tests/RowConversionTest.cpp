/*
 * Tests the converters that turn one row of pixels from one format into another. Random rows,
 * seeded with fixed numbers and rich in edge values, go through the baseline converter and through
 * each instruction set the CPU can run, and the output bytes must be identical. Two further tests
 * compute the expected values in the test itself, for float quantisation and for YCbCr decoding,
 * so agreement between converters is not the only evidence. The rows sit at an offset inside their
 * buffers, and in the pair test guard bytes reveal writes outside the output.
 */
#include "transform/converter/RowConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

namespace RC = UlvoImageSdk::Transform::detail;
using RC::PixelFormat;

struct RowFormat {
    PixelFormat format;
    const char* name;
    std::uint32_t components;
    bool isFloat;
};

// Serves as both source and target list, so the pair test covers 7 * 7 = 49 combinations,
// including each format to itself. A new format added here is then expected to have a converter to
// and from all the others.
constexpr RowFormat kRowFormats[] = {
    {PixelFormat::MonoUShort, "mono/ushort", 1, false},   {PixelFormat::MonoFloat, "mono/float", 1, true},
    {PixelFormat::RgbaUShort, "rgba/ushort", 4, false},   {PixelFormat::RgbaFloat, "rgba/float", 4, true},
    {PixelFormat::RgbUShort, "rgb/ushort", 3, false},     {PixelFormat::RgbFloat, "rgb/float", 3, true},
    {PixelFormat::AycbcrUShort, "aycbcr/ushort", 4, false},
};

// Row size without padding: 7 pixels of rgb/ushort take 7 * 3 * 2 = 42 bytes. The width is widened
// first so the product is formed in size_t.
std::size_t rowBytes(const RowFormat& f, std::uint32_t width)
{
    return std::size_t(width) * f.components * (f.isFloat ? 4 : 2);
}

// Every kind of edge of the 16-bit quantisation, then random values around [0,1].
std::vector<float> rowFloats(std::size_t count, std::mt19937& random)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> edges = {0.0f, -0.0f, 1.0f, 0.5f, -0.25f, 1.5f, nan, -nan, inf, -inf, 0.5f / 65535,
        0.49f / 65535, 65534.5f / 65535, 65534.49f / 65535, 1.0f + 1e-7f, 0.99999994f, 1e30f, -1e30f, 1e-45f,
        -1e-45f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 1.0f / 3, 70000.0f};
    // Adds 40 random rounding midpoints, each with the float just below it. Code 100 gives 100.5 /
    // 65535, where rounding tips over to 101, so a converter that rounds differently is likely to
    // show here. Codes stop at 65534 to keep the midpoint below the 65535 ceiling.
    for (int k = 0; k < 40; ++k) {
        const float code = float(std::uniform_int_distribution<int>(0, 65534)(random));
        edges.push_back((code + 0.5f) / 65535);
        edges.push_back(std::nextafter((code + 0.5f) / 65535, 0.0f));
    }
    std::uniform_real_distribution<float> any(-0.2f, 1.2f);
    // The edge list has 24 + 80 = 104 entries, more than a narrow row can hold. Starting at a
    // random place and wrapping round lets short rows pick different edges from call to call; a
    // row of 104 values or more contains them all, then random values.
    const std::size_t start = std::uniform_int_distribution<std::size_t>(0, edges.size() - 1)(random);
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = i < edges.size() ? edges[(start + i) % edges.size()] : any(random);
    }
    // Without the shuffle the edges would all sit at the front of wide rows, and the last pixels,
    // which a vector loop may handle separately, would hardly see them.
    std::shuffle(values.begin(), values.end(), random);
    return values;
}

std::vector<std::uint16_t> rowCodes(std::size_t count, std::mt19937& random)
{
    // Several codes are the ends of the video ranges decoded further down: 4096 and 60160 are luma
    // 0 and 1, while 4096, 32768 and 61440 are chroma -0.5, 0 and 0.5. Neighbours one code away
    // are mixed in, and about half of all values are drawn from this list.
    const std::uint16_t edges[] = {0, 1, 65535, 65534, 4096, 4095, 60160, 60161, 32768, 61440, 61441, 4097};
    std::vector<std::uint16_t> codes(count);
    for (std::size_t i = 0; i < count; ++i) {
        codes[i] = std::uniform_int_distribution<int>(0, 1)(random) != 0
                       ? edges[std::uniform_int_distribution<std::size_t>(0, std::size(edges) - 1)(random)]
                       : std::uint16_t(std::uniform_int_distribution<int>(0, 65535)(random));
    }
    return codes;
}

// The source row, starting one component past a 32-byte boundary so no load is aligned.
std::vector<std::uint8_t> sourceRow(const RowFormat& f, std::uint32_t width, std::size_t lead, std::mt19937& random)
{
    const std::size_t values = std::size_t(width) * f.components;
    std::vector<std::uint8_t> bytes(lead + rowBytes(f, width));
    if (f.isFloat) {
        const std::vector<float> v = rowFloats(values, random);
        std::memcpy(bytes.data() + lead, v.data(), v.size() * 4);
    } else {
        const std::vector<std::uint16_t> v = rowCodes(values, random);
        std::memcpy(bytes.data() + lead, v.data(), v.size() * 2);
    }
    return bytes;
}

// Pairs a label for failure messages with a function that takes the source and target formats and
// returns the row converter for them.
struct NamedConverter {
    const char* set;
    RC::RowConverter (*lookup)(PixelFormat, PixelFormat);
};

std::vector<NamedConverter> instructionSets()
{
    std::vector<NamedConverter> sets = {{"chosen", &RC::rowConverter}};
#if defined(__x86_64__)
    // AVX2 and FMA are both checked before the set is added, since running those instructions on a
    // CPU without them would crash the test. On such a machine, or another architecture, only
    // "chosen" is tested.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        sets.push_back({"avx2", &RC::rowConverterAvx2});
#endif
    return sets;
}

// Widths just below, at and just above multiples of 8, 16 and 64 exercise whole vector blocks as
// well as leftovers; 1027 is 1024 + 3. Widths 1 and 2 give rows that may be too short for a single
// block.
constexpr std::uint32_t kRowWidths[] = {1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 65, 67, 71, 129, 1027};
constexpr std::size_t kGuard = 64;

// A row converted into a buffer with guard bytes around it, which must stay untouched.
std::vector<std::uint8_t> convertedRow(RC::RowConverter convert, const std::vector<std::uint8_t>& source,
                                       std::size_t lead, const RowFormat& to, std::uint32_t width,
                                       const RC::YCbCrMatrix& matrix, std::size_t outLead)
{
    const std::size_t bytes = rowBytes(to, width);
    // The guard is outLead bytes in front (2 or 4) and 64 behind. A stray write goes unnoticed
    // only if it happens to store 0xA5.
    std::vector<std::uint8_t> out(outLead + bytes + kGuard, 0xA5);
    convert(source.data() + lead, out.data() + outLead, width, matrix);
    for (std::size_t i = 0; i < outLead; ++i) {
        EXPECT_EQ(out[i], 0xA5) << "written before the row";
    }
    for (std::size_t i = outLead + bytes; i < out.size(); ++i) {
        EXPECT_EQ(out[i], 0xA5) << "written past the row";
    }
    // Returns the row alone, so results can be compared without the guards.
    return std::vector<std::uint8_t>(out.begin() + std::ptrdiff_t(outLead), out.begin() + std::ptrdiff_t(outLead + bytes));
}

TEST(RowConversion, EveryInstructionSetGivesTheBaselineBytesForEveryPair)
{
    std::mt19937 random(77);
    const RC::YCbCrMatrix matrices[] = {RC::kBt709, RC::kBt2020};
    for (const RowFormat& from : kRowFormats) {
        for (const RowFormat& to : kRowFormats) {
            // The baseline converter is the reference for this pair, and its output is checked
            // against the guards too.
            const RC::RowConverter baseline = RC::rowConverterBaseline(from.format, to.format);
            ASSERT_NE(baseline, nullptr) << from.name << " -> " << to.name;
            for (const std::uint32_t width : kRowWidths) {
                const std::size_t lead = from.isFloat ? 4 : 2, outLead = to.isFloat ? 4 : 2;
                // One source row is shared by both matrices and all instruction sets, so a
                // difference can only come from the converters.
                const std::vector<std::uint8_t> source = sourceRow(from, width, lead, random);
                for (const RC::YCbCrMatrix& matrix : matrices) {
                    const std::vector<std::uint8_t> want =
                        convertedRow(baseline, source, lead, to, width, matrix, outLead);
                    for (const NamedConverter& set : instructionSets()) {
                        const RC::RowConverter convert = set.lookup(from.format, to.format);
                        ASSERT_NE(convert, nullptr);
                        const std::vector<std::uint8_t> got =
                            convertedRow(convert, source, lead, to, width, matrix, outLead);
                        // Bytes are compared because float equality would reject matching NaNs and
                        // accept -0 for 0.
                        ASSERT_EQ(std::memcmp(got.data(), want.data(), want.size()), 0)
                            << set.set << ": " << from.name << " -> " << to.name << ", width " << width
                            << ", kr " << matrix.kr;
                    }
                }
            }
        }
    }
}

// The quantisation in plain steps: scaled, rounded by a half, NaN and negatives to 0, topped at 65535, truncated.
std::uint16_t plainCode16(float v)
{
    // For 0.5 this gives 32767.5, then 32768 after the half is added, and the final cut keeps
    // 32768. For 1.5 it gives about 98303, which the upper limit brings to 65535.
    float s = v * 65535.0f;
    s = s + 0.5f;
    // Written as a negated comparison because every comparison with NaN is false: !(s > 0) is true
    // for NaN and sends it to 0, where s <= 0 would let it through.
    if (!(s > 0.0f))
        s = 0.0f;
    // Both limits must come before the cast, since converting a float outside the integer's range,
    // such as infinity, is undefined in C++.
    if (!(s < 65535.0f))
        s = 65535.0f;
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(s));
}

TEST(RowConversion, RgbFloatToRgbaUShortQuantisesEachValueInPlainSteps)
{
    std::mt19937 random(5);
    for (const std::uint32_t width : kRowWidths) {
        const std::vector<float> rgb = rowFloats(std::size_t(width) * 3, random);
        std::vector<std::uint16_t> want(std::size_t(width) * 4);
        for (std::size_t i = 0; i < width; ++i) {
            for (std::size_t k = 0; k < 3; ++k)
                want[4 * i + k] = plainCode16(rgb[3 * i + k]);
            // The source has no alpha, so the output must be filled with full opacity, 65535.
            want[4 * i + 3] = 65535;
        }
        for (const NamedConverter& set : instructionSets()) {
            std::vector<std::uint16_t> got(want.size());
            set.lookup(PixelFormat::RgbFloat, PixelFormat::RgbaUShort)(
                reinterpret_cast<const std::uint8_t*>(rgb.data()), reinterpret_cast<std::uint8_t*>(got.data()), width,
                RC::kBt709);
            ASSERT_EQ(got, want) << set.set << ", width " << width;
        }
    }
}

TEST(RowConversion, AycbcrToRgbFloatDecodesEachPixelInPlainSteps)
{
    std::mt19937 random(9);
    for (const RC::YCbCrMatrix& m : {RC::kBt709, RC::kBt2020}) {
        // The matrix's weights, each as one rounded float operation.
        const float kg = 1.0f - m.kr - m.kb;
        // These factors must be built in this order of operations. A formula that is equal on
        // paper can round differently in the last bit, and the comparison below is exact.
        const float crToR = 2.0f * (1.0f - m.kr), cbToB = 2.0f * (1.0f - m.kb);
        const float cbToG = -cbToB * m.kb / kg, crToG = -crToR * m.kr / kg;
        for (const std::uint32_t width : kRowWidths) {
            const std::vector<std::uint16_t> codes = rowCodes(std::size_t(width) * 4, random);
            std::vector<float> want(std::size_t(width) * 3);
            for (std::size_t i = 0; i < width; ++i) {
                // Luma code 4096 becomes 0 and 60160 becomes 1, as 60160 - 4096 = 56064. Codes
                // outside that span are not clamped, so 0 gives about -0.073. Component 0 of each
                // pixel is not read, because RGB has no place for it.
                const float y = (float(codes[4 * i + 1]) - 4096.0f) * (1.0f / 56064.0f);
                // Chroma is centred on 32768: code 61440 gives 28672 / 57344 = 0.5 and 4096 gives
                // -0.5.
                const float cb = (float(codes[4 * i + 2]) - 32768.0f) * (1.0f / 57344.0f);
                const float cr = (float(codes[4 * i + 3]) - 32768.0f) * (1.0f / 57344.0f);
                // Green adds the cb term first and the cr term second. Float addition is not
                // associative, so swapping them could change the last bit and fail the byte
                // comparison.
                const float gFromCb = y + cbToG * cb;
                want[3 * i] = y + crToR * cr;
                want[3 * i + 1] = gFromCb + crToG * cr;
                want[3 * i + 2] = y + cbToB * cb;
            }
            for (const NamedConverter& set : instructionSets()) {
                std::vector<float> got(want.size());
                set.lookup(PixelFormat::AycbcrUShort, PixelFormat::RgbFloat)(
                    reinterpret_cast<const std::uint8_t*>(codes.data()), reinterpret_cast<std::uint8_t*>(got.data()),
                    width, m);
                ASSERT_EQ(std::memcmp(got.data(), want.data(), want.size() * 4), 0)
                    << set.set << ", width " << width << ", kr " << m.kr;
            }
        }
    }
}

} // namespace
