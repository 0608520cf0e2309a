#include "QrvFrameWriter.h"

#include "CameraKit.h"
#include "Scene.h"

#include "DalvLib/Input/Compare.h"
#include "DalvLib/IoUtils.h"
#include "tarsel_vrx.h"
#include "DalvLib/Metadata/V3Converters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

TEST(QrvFrameWriter, WritesAReadableSequence)
{
    const fs::path dir = fs::temp_directory_path() / ("dalv_qrvgen_" + std::to_string(std::random_device{}()));
    DalvTools::QrvFrameDescription d = DalvTools::descriptionFromJson(
        DalvLib::json::parse(R"({"width": 32, "height": 16, "startFrame": 100, "withLookLut": true, "lookFileName": "x.look"})"));
    DalvTools::writeClip(dir.string(), d, 3);
    const auto [prefix, rest] = DalvLib::IoUtils::toFilePattern((dir / (d.clipName + ".0000100.qrv")).string());
    EXPECT_EQ(DalvLib::IoUtils::getSequenceFrameRange(prefix + rest), std::make_pair(std::uint64_t{100}, std::uint64_t{3}));

    std::ifstream in(dir / (d.clipName + ".0000101.qrv"), std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DalvLib::UlvoFileHeaderV3 header;
    ASSERT_GE(file.size(), header.bytes.size());
    std::memcpy(header.bytes.data(), file.data(), header.bytes.size());
    const std::uint32_t imageSize = header.u32(72);
    // 12-bit samples packed, as the header's data type 1 says.
    EXPECT_EQ(imageSize, 32u * 16u * 3u / 2u);
    ASSERT_EQ(header.u32(240), 4096u + imageSize);
    ASSERT_EQ(file.size(), 4096u + imageSize + header.u32(244));
    DalvLib::StaticMetadata m;
    DalvLib::StaticV3Converter::convert(
        header, 0, std::span<const std::uint8_t>(file.data() + header.u32(240), header.u32(244)), 3, m);
    EXPECT_EQ(m.color.lut3D.size(), 1u);
    EXPECT_EQ(m.color.lookInfo.lookFilename, "x.look");
    fs::remove_all(dir);
}

TEST(QrvFrameWriter, MosaicMovesWithTheFrame)
{
    const DalvTools::QrvFrameDescription d;
    EXPECT_NE(DalvTools::makeMosaic(d, 0), DalvTools::makeMosaic(d, 5));
    EXPECT_THROW(DalvTools::descriptionFromJson(DalvLib::json::parse(R"({"widht": 3})")), std::runtime_error);
    EXPECT_THROW(DalvTools::descriptionFromJson(DalvLib::json::parse(R"({"width": 0})")), std::runtime_error);
    for (const char* light : {R"({"colorTemperature": 0})", R"({"colorTemperature": 20000})", R"({"tint": 40})",
                              R"({"exposureIndex": 0})"})
        EXPECT_THROW(DalvTools::descriptionFromJson(DalvLib::json::parse(light)), std::runtime_error) << light;
}

// The mosaic is the sensor's picture of the chart at the recorded light (the default description:
// K4RevA sensor, RGGB, 5600 K, EI 800), whatever the number of rows.
TEST(QrvFrameWriter, MosaicIsTheSensorsPictureOfTheChart)
{
    DalvTools::QrvFrameDescription d;
    d.width = 24;
    d.height = 150;
    const SdkKit::Image camera =
        SdkKit::cameraImage(SdkKit::Scene::chart(d.width, d.height).image(), "K4RevA", 5600, 0, 800);
    const std::vector<std::uint16_t> expected = SdkKit::mosaic(camera, "rggb", 4095, 0);
    const std::vector<std::uint8_t> mosaic = DalvTools::makeMosaic(d, 0);
    ASSERT_EQ(mosaic.size(), expected.size() * 2);
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(mosaic[2 * i] | mosaic[2 * i + 1] << 8, expected[i]) << "sample " << i;
}

// 12-bit frames of data type 1 hold whole groups of eight samples a row.
TEST(QrvFrameWriter, ARawFrameWhoseRowsDoNotFitItsCodingIsRefused)
{
    DalvTools::QrvFrameDescription d;
    d.width = 12;
    d.height = 4;
    try {
        DalvTools::makeFrameFile(d, 0);
        FAIL() << "a 12-sample row was stored as 12-bit packed samples";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("ulvoraw_uncompressed_12bit"), std::string::npos) << e.what();
    }
    d.dataType = 0x42; // 12-bit reverse takes pairs
    EXPECT_EQ(DalvTools::makeFrameFile(d, 0).size(), 4096u + 12u * 4u * 3u / 2u);
}

// The stored image of a frame as the raw frame-file format lays it out, written out bit by bit: rows one
// after the other; data type 1 holds 12-bit samples in the order B0 A0 B1 A1 ... (the odd column first in
// each pair), most significant bit first in 32-bit little-endian words; data types 0x42 (12-bit) and
// 0x44 (13-bit) hold A0 B0 A1 B1 ... as a little-endian bit stream, least significant bit first.
std::vector<std::uint8_t> storedImage(
    const std::vector<std::uint16_t>& samples, std::uint32_t width, std::uint32_t height, std::uint32_t dataType)
{
    const unsigned bits = dataType == 0x44 ? 13 : 12;
    const std::size_t rowBytes = std::size_t{width} * bits / 8;
    std::vector<std::uint8_t> image(rowBytes * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.data() + rowBytes * y;
        for (std::uint32_t k = 0; k < width; ++k) {
            const std::uint32_t column = dataType == 1 ? k ^ 1u : k;
            const unsigned value = samples[std::size_t{y} * width + column];
            for (unsigned i = 0; i < bits; ++i) {
                const std::size_t n = std::size_t{k} * bits + i; // bit of the row's stream
                if (dataType == 1) {
                    // Stream bit n is bit 31 - n % 32 of word n / 32; the sample's top bit comes first.
                    if ((value >> (bits - 1 - i)) & 1u) {
                        const std::size_t wordBit = 31 - n % 32;
                        row[n / 32 * 4 + wordBit / 8] |= static_cast<std::uint8_t>(1u << (wordBit % 8));
                    }
                } else if ((value >> i) & 1u) {
                    row[n / 8] |= static_cast<std::uint8_t>(1u << (n % 8)); // stream bit n is bit n % 8 of byte n / 8
                }
            }
        }
    }
    return image;
}

// The sensor's samples of the chart moved left by `frame` columns at the default description's light
// (K4RevA sensor, RGGB, 5600 K, EI 800), with white at the top code of the depth.
std::vector<std::uint16_t> chartSamples(std::uint32_t width, std::uint32_t height, std::uint64_t frame, unsigned bits)
{
    const SdkKit::Image chart = SdkKit::Scene::chart(width, height).image();
    SdkKit::Image moved = chart;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            std::copy_n(chart.at(static_cast<std::uint32_t>((x + frame) % width), y), 3, moved.at(x, y));
    const SdkKit::Image camera = SdkKit::cameraImage(moved, "K4RevA", 5600, 0, 800);
    return SdkKit::mosaic(camera, "rggb", (1u << bits) - 1, 0);
}

TEST(QrvFrameWriter, TheExpectedLayoutsMatchTheFormatsExample)
{
    // The format's example: A0 = 0xABC, B0 = 0x123, B1 = 0x456 (A1 0).
    const std::vector<std::uint16_t> samples{0xABC, 0x123, 0, 0x456, 0, 0, 0, 0};
    const std::vector<std::uint8_t> msb = storedImage(samples, 8, 1, 1);
    EXPECT_EQ(
        std::vector<std::uint8_t>(msb.begin(), msb.begin() + 4), (std::vector<std::uint8_t>{0x45, 0xBC, 0x3A, 0x12}));
    const std::vector<std::uint8_t> lsb = storedImage(samples, 8, 1, 0x42);
    EXPECT_EQ(std::vector<std::uint8_t>(lsb.begin(), lsb.begin() + 3), (std::vector<std::uint8_t>{0xBC, 0x3A, 0x12}));
    const std::vector<std::uint8_t> lsb13 = storedImage({0x1ABC, 0x1123, 0, 0, 0, 0, 0, 0}, 8, 1, 0x44);
    // 0x1ABC in bits 0..12, 0x1123 in bits 13..25.
    EXPECT_EQ(std::vector<std::uint8_t>(lsb13.begin(), lsb13.begin() + 4),
        (std::vector<std::uint8_t>{0xBC, 0x7A, 0x24, 0x02}));
}

struct FrameKind {
    const char* name;
    std::uint32_t dataType;
    bool vrx;
    bool withLookLut;
};

class QrvFrameKinds : public testing::TestWithParam<FrameKind> { };

// Every frame stores the sensor's picture of the chart at the depth of its data type and records the
// CRC-32C of its stored image; a Vrx frame decodes back to the frame of 12-bit reverse samples.
TEST_P(QrvFrameKinds, StoredImageChecksumAndVrxRoundTrip)
{
    using namespace DalvLib::V3HeaderField;
    DalvTools::QrvFrameDescription d;
    d.width = 32;
    d.height = 8;
    d.dataType = GetParam().dataType;
    d.vrx = GetParam().vrx;
    d.withLookLut = GetParam().withLookLut;
    const std::vector<std::uint8_t> file = DalvTools::makeFrameFile(d, 2);
    DalvLib::UlvoFileHeaderV3 h;
    ASSERT_GE(file.size(), h.bytes.size());
    std::memcpy(h.bytes.data(), file.data(), h.bytes.size());
    const std::uint32_t stored = h.u32(kImageDataSize);
    ASSERT_LE(4096u + stored, file.size());
    if (!d.vrx) {
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "ULVO");
        EXPECT_EQ(h.u32(kDataType), d.dataType);
        EXPECT_EQ(h.u32(kChecksumType), 1u);
        EXPECT_EQ(h.u32(kChecksum), DalvLib::computeCrc32c(file.data() + 4096, stored, 0));
        const std::vector<std::uint8_t> image = storedImage(
            chartSamples(d.width, d.height, 2, d.dataType == 0x44 ? 13 : 12), d.width, d.height, d.dataType);
        ASSERT_EQ(stored, image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + 4096));
        if (d.withLookLut) {
            EXPECT_EQ(h.u32(kLookLutOffset), 4096u + stored);
        }
        return;
    }
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "TRSU");
    EXPECT_EQ(std::string(file.begin() + 4096, file.begin() + 4100), "VRUL");
    EXPECT_EQ(file[4096 + 15], 0x42); // the decoded frame's data type
    EXPECT_EQ(std::string(file.begin() + 4120, file.begin() + 4124), "VRX0");
    EXPECT_EQ(h.u32(kSecondaryMarker), 1u);
    EXPECT_EQ(h.u32(kSecondaryChecksum), DalvLib::computeCrc32c(file.data() + 4120, stored - 24, 0));
    if (d.withLookLut) {
        EXPECT_EQ(h.u32(kLookLutOffset), 4096u + stored);
    }

    tarsel_vrx_file_decode_ctx* ctx = nullptr;
    ASSERT_EQ(tarsel_vrx_file_decode_ctx_new_from_encoded_file(&ctx, file.data(), file.size(), 1, 0), 0);
    std::vector<std::uint8_t> raw(tarsel_vrx_file_decode_sizeof_output_vendor_file(ctx));
    EXPECT_EQ(tarsel_vrx_file_decode_execute_vendor_file(ctx, raw.data(), raw.size(), 0), 0);
    tarsel_vrx_file_decode_destroy(ctx);
    const std::vector<std::uint8_t> packed
        = storedImage(chartSamples(d.width, d.height, 2, 12), d.width, d.height, 0x42);
    ASSERT_GE(raw.size(), 4096 + packed.size());
    EXPECT_TRUE(std::equal(packed.begin(), packed.end(), raw.begin() + 4096));
}

INSTANTIATE_TEST_SUITE_P(Kinds, QrvFrameKinds,
    testing::Values(FrameKind{"Raw", 1, false, false}, FrameKind{"RawWithLut", 1, false, true},
        FrameKind{"Raw12Reverse", 0x42, false, false}, FrameKind{"Raw13", 0x44, false, false},
        FrameKind{"Vrx", 1, true, false}, FrameKind{"VrxWithLut", 1, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
