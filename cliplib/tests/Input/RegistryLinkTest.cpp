// This program names no clip source: the registered factories must reach it through the library alone.
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "QrvFrameWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

TEST(ClipSourceRegistry, FrameFoldersOpenThroughTheRegistry)
{
    const auto folder = std::filesystem::path(testing::TempDir()) / ("dalv_registry_" + std::to_string(std::random_device{}()));
    DalvTools::QrvFrameDescription d;
    d.width = 16;
    d.height = 8;
    DalvTools::writeClip(folder.string(), d, 3);
    const auto source = DalvLib::Input::ClipSourceFactory::instance().create(folder.string());
    EXPECT_EQ(source->getFrameCount(), 3u);
    EXPECT_EQ(source->getCodecFamily(), DalvLib::CodecFamily::UlvorawUncompressed);
    const auto single = DalvLib::Input::ClipSourceFactory::instance().create((folder / DalvTools::frameFileName(d, 1)).string());
    EXPECT_EQ(single->getFrameCount(), 1u);
    std::filesystem::remove_all(folder);
}

} // namespace
