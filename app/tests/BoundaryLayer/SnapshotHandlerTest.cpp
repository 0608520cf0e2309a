/*
 * Tests saving a shown frame to a TIFF file and reading it back with libtiff. A fake adapter
 * reports the size and format of the last frame, frameImage supplies RGBA pixels that match or
 * deliberately miss that size, and the handler brings the two together in saveSnapshot. readRgb
 * and withoutAlpha then give the written and the expected samples for an exact comparison. Refused
 * snapshots are checked through the code, message and hint of the thrown error.
 */
#include "BoundaryLayer/SnapshotHandler.h"
#include "BoundaryTestSupport.h"
#include "RecordingSdkAdapter.h"
#include "Utils/DalvQtErrorValue.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using BoundaryTesting::ScratchFolder;
using DalvQt::DalvQtErrorValue;
using DalvQt::ErrorCode;
using DalvQt::SnapshotHandler;

// The adapter after a frame of rgba/ushort at the given size, or before any frame.
class SnapshotAdapter : public BoundaryTesting::RecordingSdkAdapter {
public:
    SnapshotAdapter()
        : RecordingSdkAdapter(mEventLog)
    {
    }
    // When false, lastImageMetadata throws instead of answering, as if no frame had been rendered.
    bool rendered = true;
    std::int64_t width = 64, height = 32;

    void lastImageMetadata(DalvLib::StaticMetadata& out) override
    {
        if (!rendered)
            throw DalvQtErrorValue(
                DalvQt::Result(ErrorCode::INVALID_STATE, "no image rendered yet", __FILE__, __LINE__, ""));
        // Starts from default metadata so that nothing the caller had in out survives; only the
        // pixel format and the stored size are then set.
        out = DalvLib::StaticMetadata{};
        out.application.pixelFormat = DalvLib::PixelFormat::RgbaUShortInterleaved;
        out.imageSize.storedSize.width = width;
        out.imageSize.storedSize.height = height;
    }

private:
    std::vector<std::string> mEventLog;
};

// rgba/ushort pixels whose samples tell their place; the shared pointer owns the bytes too.
std::shared_ptr<const DalvLib::HostMemBlock> frameImage(
    std::size_t width, std::size_t height, std::uint16_t seed, std::vector<std::uint16_t>& samples)
{
    // The block below is built from this vector's address, so callers keep samples in scope, and
    // do not resize it, while the image is in use.
    samples.resize(width * height * 4);
    // Neighbouring samples differ by 3, so a shifted or swapped channel shows up. With seed 1000
    // the first pixel is 1000, 1003, 1006, 1009 and the second starts at 1012.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>(seed + i * 3);
    return std::make_shared<const DalvLib::HostMemBlock>(
        reinterpret_cast<std::uint8_t*>(samples.data()), samples.size() * 2);
}

// Expects three interleaved 16-bit samples per pixel, because the buffer is sized for exactly
// that. A file that cannot be opened records a failure and gives an empty vector, so the caller's
// comparison fails as well.
std::vector<std::uint16_t> readRgb(const QString& path)
{
    std::vector<std::uint16_t> rgb;
    TIFF* tif = TIFFOpen(path.toUtf8().constData(), "r");
    if (!tif) {
        ADD_FAILURE() << "libtiff cannot open " << path.toStdString();
        return rgb;
    }
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    rgb.resize(std::size_t{width} * height * 3);
    // Each row lands at y * width * 3 samples; at width 64, row 2 starts at sample 384.
    for (std::uint32_t y = 0; y < height; ++y)
        TIFFReadScanline(tif, rgb.data() + std::size_t{y} * width * 3, y, 0);
    TIFFClose(tif);
    return rgb;
}

// Copies the first three samples of each group of four. The input length has to be a multiple of
// four.
std::vector<std::uint16_t> withoutAlpha(const std::vector<std::uint16_t>& rgba)
{
    std::vector<std::uint16_t> rgb;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), rgba.begin() + static_cast<std::ptrdiff_t>(i),
            rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
    return rgb;
}

std::string tiffinfo(const QString& path)
{
    // The single quotes keep a path with spaces as one argument, and stderr is merged in so that
    // tiffinfo's complaints appear in the failure text.
    const std::string command = "tiffinfo '" + path.toStdString() + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    std::array<char, 512> chunk{};
    // A line longer than the chunk arrives in pieces that are simply joined. If the pipe did not
    // open, the text stays empty.
    while (pipe && std::fgets(chunk.data(), chunk.size(), pipe))
        text += chunk.data();
    if (pipe)
        pclose(pipe);
    return text;
}

TEST(SnapshotHandler, WritesTheShownFrameAsAnRgbTiff)
{
    ScratchFolder folder("snapshot");
    SnapshotAdapter adapter;
    SnapshotHandler handler(&adapter, nullptr);
    std::vector<std::uint16_t> samples;
    auto image = frameImage(64, 32, 1000, samples);
    // The umlaut, the space and the percent sign check that the name reaches the file system
    // unchanged.
    const QString path = folder.file(QString::fromUtf8("Snäpshot 100%.tif"));
    handler.saveSnapshot(path, image);
    // The handler must hold no reference to the image once saveSnapshot has returned.
    EXPECT_EQ(image.use_count(), 1);
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(readRgb(path), withoutAlpha(samples));

    // The pixel comparison above has already run, so a machine without the tool loses only the
    // header checks below.
    if (std::system("command -v tiffinfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tiffinfo not installed (libtiff-tools)";
    const std::string info = tiffinfo(path);
    EXPECT_NE(info.find("Image Width: 64 Image Length: 32"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
    EXPECT_NE(info.find("Compression Scheme: None"), std::string::npos) << info;
}

// The adapter throws INVALID_STATE, but the caller sees DALVLIB_UNEXPECTED_EXCEPTION with the
// adapter's text wrapped in the message. No file may be left behind, and the image must be
// released on this path too.
TEST(SnapshotHandler, BeforeAnyFrameItThrowsCode14AndWritesNothing)
{
    ScratchFolder folder("snapshot");
    SnapshotAdapter adapter;
    adapter.rendered = false;
    SnapshotHandler handler(&adapter, nullptr);
    std::vector<std::uint16_t> samples;
    auto image = frameImage(64, 32, 0, samples);
    const QString path = folder.file("early.tif");
    try {
        handler.saveSnapshot(path, image);
        FAIL() << "snapshot before any frame accepted";
    } catch (const DalvQtErrorValue& e) {
        EXPECT_EQ(e.code(), ErrorCode::DALVLIB_UNEXPECTED_EXCEPTION);
        const std::string message = e.message();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // check.
        EXPECT_EQ(message.rfind("std::exception '", 0), 0u) << message;
        EXPECT_NE(message.find("no image rendered yet"), std::string::npos) << message;
        EXPECT_EQ(std::string(e.hint()), "Throw an DALVLIB_UNEXPECTED_EXCEPTION");
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(image.use_count(), 1);
}

TEST(SnapshotHandler, ASecondSnapshotReplacesTheFirst)
{
    ScratchFolder folder("snapshot");
    SnapshotAdapter adapter;
    // The adapter's size has to agree with the 4 x 2 images below, or the handler would refuse
    // them.
    adapter.width = 4;
    adapter.height = 2;
    SnapshotHandler handler(&adapter, nullptr);
    const QString path = folder.file("again.tif");
    std::vector<std::uint16_t> first, second;
    handler.saveSnapshot(path, frameImage(4, 2, 10, first));
    // The seeds give separate ranges, 10 to 103 and 5000 to 5093, so leftovers of the first image
    // could not pass for the second.
    handler.saveSnapshot(path, frameImage(4, 2, 5000, second));
    EXPECT_EQ(readRgb(path), withoutAlpha(second));
}

TEST(SnapshotHandler, LibraryRefusalsAreCode13WithTheirText)
{
    ScratchFolder folder("snapshot");
    SnapshotAdapter adapter;
    SnapshotHandler handler(&adapter, nullptr);
    std::vector<std::uint16_t> samples;
    auto image = frameImage(8, 8, 0, samples); // not 64 x 32
    try {
        handler.saveSnapshot(folder.file("small.tif"), image);
        FAIL() << "wrong image size accepted";
    } catch (const DalvQtErrorValue& e) {
        EXPECT_EQ(e.code(), ErrorCode::DALVLIB_UNEXPECTED_ERROR);
        const std::string message = e.message();
        // The expected size counts all four channels although the file holds three: 64 * 32 * 4 *
        // 2 = 16384 bytes, against 8 * 8 * 4 * 2 = 512 here.
        EXPECT_NE(message.find("TifWriter push: imageData size invalid: 512, expected 16384"), std::string::npos)
            << message;
        EXPECT_EQ(std::string(e.hint()), "Throw an DalvQt DALVLIB_UNEXPECTED_ERROR");
    }
    EXPECT_EQ(image.use_count(), 1);
}

} // namespace
