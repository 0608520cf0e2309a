#include "QrvFrameWriter.h"

#include "CameraKit.h"
#include "Scene.h"

#include "DalvLib/Input/Compare.h"
#include "DalvLib/IoUtils.h"
#include "tarsel_vrx.h"
#include "DalvLib/Metadata/V3Converters.h"

#include <gtest/gtest.h>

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

struct FrameKind {
    const char* name;
    bool vrx;
    bool withLookLut;
};

class QrvFrameKinds : public testing::TestWithParam<FrameKind> {};

// Every frame records the CRC-32C of its stored image; a Vrx frame decodes back to the packed raw frame.
TEST_P(QrvFrameKinds, StoredImageChecksumAndVrxRoundTrip)
{
    using namespace DalvLib::V3HeaderField;
    DalvTools::QrvFrameDescription d;
    d.width = 32;
    d.height = 8;
    d.vrx = GetParam().vrx;
    d.withLookLut = GetParam().withLookLut;
    const std::vector<std::uint8_t> file = DalvTools::makeFrameFile(d, 2);
    DalvLib::UlvoFileHeaderV3 h;
    std::memcpy(h.bytes.data(), file.data(), h.bytes.size());
    const std::uint32_t stored = h.u32(kImageDataSize);
    ASSERT_LE(4096u + stored, file.size());
    if (!d.vrx) {
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "ULVO");
        EXPECT_EQ(h.u32(kChecksumType), 1u);
        EXPECT_EQ(h.u32(kChecksum), DalvLib::computeCrc32c(file.data() + 4096, stored, 0));
        const std::vector<std::uint8_t> image = DalvTools::makeRawImage(d, 2);
        ASSERT_EQ(image.size(), stored);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + 4096));
        return;
    }
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "TRSU");
    EXPECT_EQ(std::string(file.begin() + 4096, file.begin() + 4100), "VRUL");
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
    const std::vector<std::uint8_t> packed = DalvTools::packReverse12(DalvTools::makeMosaic(d, 2));
    ASSERT_EQ(raw.size() >= 4096 + packed.size(), true);
    EXPECT_TRUE(std::equal(packed.begin(), packed.end(), raw.begin() + 4096));
}

INSTANTIATE_TEST_SUITE_P(Kinds, QrvFrameKinds,
                         testing::Values(FrameKind{"Raw", false, false}, FrameKind{"RawWithLut", false, true},
                                         FrameKind{"Vrx", true, false}, FrameKind{"VrxWithLut", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
