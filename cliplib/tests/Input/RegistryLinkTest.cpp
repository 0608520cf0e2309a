// This program names no clip source: the registered factories must reach it through the library alone.
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "ClipSynth.h"
#include "QrvFrameWriter.h"
#include "ulvomxf/ulvomxf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

TEST(ClipSourceRegistry, FrameFoldersOpenThroughTheRegistry)
{
    // The random suffix gives each run its own folder, so frames left by another run cannot change
    // the count of 3 expected below.
    const auto folder = std::filesystem::path(testing::TempDir()) / ("dalv_registry_" + std::to_string(std::random_device{}()));
    DalvTools::QrvFrameDescription d;
    d.width = 16;
    d.height = 8;
    DalvTools::writeClip(folder.string(), d, 3);
    const auto source = DalvLib::Input::ClipSourceFactory::instance().create(folder.string());
    EXPECT_EQ(source->getFrameCount(), 3u);
    EXPECT_EQ(source->getCodecFamily(), DalvLib::CodecFamily::UlvorawUncompressed);
    // Given the path of one frame file instead of its folder, the source must report 1 frame,
    // although the folder holds 3.
    const auto single = DalvLib::Input::ClipSourceFactory::instance().create((folder / DalvTools::frameFileName(d, 1)).string());
    EXPECT_EQ(single->getFrameCount(), 1u);
    // A failed EXPECT lets the test carry on, so a wrong count still reaches this cleanup.
    std::filesystem::remove_all(folder);
}

TEST(ClipSourceRegistry, MxfClipsOpenThroughTheRegistry)
{
    const auto file = std::filesystem::path(testing::TempDir()) / ("dalv_registry_" + std::to_string(std::random_device{}()) + ".mxf");
    ulvomxf_log_init(0, [](const char*, unsigned) {});
    ulvomxf_config_t config{};
    // ASSERT ends the test here on failure, before the sink is created.
    ASSERT_EQ(ulvomxf_init(&config), 0);
    DalvTools::SynthOptions o;
    o.picture = DalvTools::SynthPicture::UlvoRaw;
    o.width = 16;
    o.height = 8;
    o.frames = 2;
    DalvTools::FileSink sink(file.string());
    DalvTools::writeSyntheticClip(o, sink);
    // The sink stays in scope until the test ends, so it is closed explicitly before the same file
    // is opened for reading.
    sink.close();
    // The test's own library setup ends before the clip is opened, so create() cannot lean on it.
    ulvomxf_exit();
    const auto source = DalvLib::Input::ClipSourceFactory::instance().create(file.string());
    EXPECT_EQ(source->getFrameCount(), 2u);
    EXPECT_EQ(source->getCodecFamily(), DalvLib::CodecFamily::UlvorawUncompressed);
    std::filesystem::remove(file);
}

} // namespace
