#include "QrvFrameWriter.h"

#include "DalvLib/IoUtils.h"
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
    EXPECT_EQ(imageSize, 32u * 16u * 2u);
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
}

} // namespace
