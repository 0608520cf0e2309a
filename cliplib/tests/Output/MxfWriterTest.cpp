// The MXF clip writer: clips of the generator copied frame by frame and read back through the MXF source.
#include "DalvLib/ErrorValue.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Input/Compare.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "DalvLib/Output/MxfEssenceSizes.h"
#include "DalvLib/Output/MxfWriter.h"
#include "Input/InputTestSupport.h"
#include "Input/MxfClipSupport.h"
#include "ulvomxf/ulvomxf.h"
#include "ulvomxf_support/FdFile.h"
#include "ulvomxf_support/LogCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace DalvLib;
using namespace DalvLib::Output;
using namespace DalvLib::Testing;
using DalvTools::SynthPicture;

namespace {

// One frame of a source clip in memory.
struct SourceFrame {
    std::vector<std::uint8_t> picture;
    std::vector<std::vector<std::uint8_t>> audio;
    DynamicMetadata metadata;

    std::shared_ptr<IMemBlock> image() { return std::make_shared<HostMemBlock>(picture.data(), picture.size()); }
    std::vector<span<const std::uint8_t>> sound() const
    {
        std::vector<span<const std::uint8_t>> out;
        for (const auto& a : audio)
            out.emplace_back(a);
        return out;
    }
};

std::vector<SourceFrame> readAll(Input::MxfSource& source)
{
    std::vector<SourceFrame> frames;
    for (std::uint64_t n = 0; n < source.getFrameCount(); ++n) {
        SourceFrame f;
        f.picture.resize(source.getImageSize(n));
        std::vector<span<std::uint8_t>> spans;
        f.audio.resize(source.getAudioChannelCount());
        for (std::uint16_t c = 0; c < f.audio.size(); ++c) {
            f.audio[c].resize(source.getAudioDataSize(n, c));
            spans.emplace_back(f.audio[c]);
        }
        source.readFrame(n, f.picture, spans, f.metadata);
        frames.push_back(std::move(f));
    }
    return frames;
}

template <typename F>
void expectError(F&& call, ResultCode code, const std::string& message)
{
    try {
        call();
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), code) << e.message();
        EXPECT_EQ(std::string(e.message()), message);
    }
}

class MxfWriterTest : public ::testing::Test {
protected:
    ScratchDir dir{"mxfwriter"};

    // A generator clip with camera metadata and two sound streams, opened as a source.
    void loadSource(SynthPicture picture = SynthPicture::UlvoRaw, std::uint32_t frames = 3)
    {
        const std::string path = dir / "source.mxf";
        writeMxfClip(path, smallClip(picture, 2, 3, frames));
        Input::MxfSource source(path);
        metadata = source.getStaticMetadata();
        source_ = readAll(source);
    }

    void copyAll(MxfWriter& writer)
    {
        writer.open(metadata);
        for (std::uint64_t n = 0; n < source_.size(); ++n) {
            const auto sound = source_[n].sound();
            DynamicMetadata dm = source_[n].metadata;
            writer.push(n, source_[n].image(), sound, dm, metadata);
        }
    }

    StaticMetadata metadata;
    std::vector<SourceFrame> source_;
};

TEST_F(MxfWriterTest, ACopiedClipReadsBackWithItsFramesSoundAndMetadata)
{
    for (SynthPicture picture : {SynthPicture::UlvoRaw, SynthPicture::Vrx, SynthPicture::ProRes}) {
        SCOPED_TRACE(DalvTools::pictureName(picture));
        loadSource(picture);
        const std::string out = dir / "copy.mxf";
        {
            MxfWriter writer(out);
            copyAll(writer);
            EXPECT_TRUE(writer.isOpen());
            writer.close();
            EXPECT_FALSE(writer.isOpen());
        }
        Input::MxfSource copy(out);
        ASSERT_EQ(copy.getFrameCount(), source_.size());
        const StaticMetadata m = copy.getStaticMetadata();
        EXPECT_EQ(m.clipInfo.videoCodec, metadata.clipInfo.videoCodec);
        EXPECT_EQ(m.clipInfo.clipStartFrameNumber, metadata.clipInfo.clipStartFrameNumber);
        EXPECT_EQ(m.projectRate.timebase, metadata.projectRate.timebase);
        EXPECT_EQ(m.sensorDevice.sensorName, metadata.sensorDevice.sensorName);
        ASSERT_TRUE(m.descriptiveMetadataSets.slateInfo);
        EXPECT_EQ(m.descriptiveMetadataSets.slateInfo->clipName, metadata.descriptiveMetadataSets.slateInfo->clipName);
        ASSERT_TRUE(m.mxfMetadata);
        ASSERT_FALSE(m.mxfMetadata->nativeIdentificationList.empty());
        const auto& own = m.mxfMetadata->nativeIdentificationList.back();
        EXPECT_EQ(own.companyName, "ULVO");
        EXPECT_EQ(own.productName, "DalvLib");
        EXPECT_EQ(own.versionString, "0.8.6-hotfix2");
        EXPECT_EQ(own.productUid, "3911636f.c03a4bd9.b39840bc.f49e15c9");
        // The generator's generation stays listed before ours.
        EXPECT_EQ(m.mxfMetadata->nativeIdentificationList.size(), metadata.mxfMetadata->nativeIdentificationList.size() + 1);
        const std::vector<SourceFrame> back = readAll(copy);
        for (std::size_t n = 0; n < back.size(); ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            EXPECT_EQ(back[n].picture, source_[n].picture);
            EXPECT_EQ(back[n].audio, source_[n].audio);
            EXPECT_EQ(back[n].metadata.lensState.lensIris, source_[n].metadata.lensState.lensIris);
            // The header has no PTP item: the time stamps are not carried.
            EXPECT_FALSE(back[n].metadata.ptpTimestamp.has_value());
        }
        std::filesystem::remove(out);
    }
}

TEST_F(MxfWriterTest, FrameNumbersMustBeConsecutiveFromZero)
{
    loadSource();
    MxfWriter writer(dir / "frames.mxf");
    writer.open(metadata);
    auto push = [&](std::uint64_t n) {
        const auto sound = source_[0].sound();
        DynamicMetadata dm = source_[0].metadata;
        writer.push(n, source_[0].image(), sound, dm, metadata);
    };
    expectError([&] { push(1); }, ResultCode::INVALID_ARGUMENT,
                "MxfWriter::push: frameNr must be consecutive, given 1 after 18446744073709551615");
    push(0);
    push(1);
    push(2);
    expectError([&] { push(2); }, ResultCode::INVALID_ARGUMENT,
                "MxfWriter::push: frameNr must be consecutive, given 2 after 2");
    writer.close();
    EXPECT_EQ(Input::MxfSource(dir / "frames.mxf").getFrameCount(), 3u);
}

TEST_F(MxfWriterTest, RefusedPushesWriteNothing)
{
    loadSource();
    const std::string out = dir / "refused.mxf";
    MxfWriter writer(out);
    writer.open(metadata);
    SourceFrame& f = source_[0];
    DynamicMetadata dm = f.metadata;
    const StaticMetadata copy = metadata;
    expectError([&] { writer.push(0, f.image(), f.sound(), dm, copy); }, ResultCode::INVALID_STATE,
                "Static metadata must not change during clip");
    std::vector<span<const std::uint8_t>> one{f.audio[0]};
    expectError([&] { writer.push(0, f.image(), one, dm, metadata); }, ResultCode::INVALID_VALUE,
                "Wrong amount of audio channels.");
    std::vector<std::uint8_t> shorter(f.audio[1].begin(), f.audio[1].end() - 3);
    std::vector<span<const std::uint8_t>> unequal{f.audio[0], shorter};
    expectError([&] { writer.push(0, f.image(), unequal, dm, metadata); }, ResultCode::INVALID_VALUE,
                "MxfWriter::push: audio channels differ in size");
    std::vector<std::uint8_t> huge(f.audio[0].size() * 64, 1);
    std::vector<span<const std::uint8_t>> beyond{huge, huge};
    expectError([&] { writer.push(0, f.image(), beyond, dm, metadata); }, ResultCode::INVALID_VALUE,
                "MxfWriter::push: " + std::to_string(huge.size()) + " audio bytes per channel do not fit the content package");
    expectError([&] { writer.push(0, nullptr, f.sound(), dm, metadata); }, ResultCode::INVALID_ARGUMENT,
                "MxfWriter::push: image must not be null");
    // Frame 0 is still the next one.
    writer.push(0, f.image(), f.sound(), dm, metadata);
    writer.close();
    Input::MxfSource back(out);
    ASSERT_EQ(back.getFrameCount(), 1u);
    EXPECT_EQ(readAll(back)[0].audio, f.audio);
}

TEST_F(MxfWriterTest, OpenRefusesAudioWithoutABitDepthAndCbeWithoutAnImageSize)
{
    loadSource();
    StaticMetadata bad = metadata;
    bad.audio->audioBitDepth = 4;
    MxfWriter a(dir / "a.mxf");
    expectError([&] { a.open(bad); }, ResultCode::INVALID_VALUE, "missing audioBitDepth");
    EXPECT_FALSE(a.isOpen());
    bad = metadata;
    bad.audio->audioChannels = 0;
    expectError([&] { a.open(bad); }, ResultCode::INVALID_VALUE, "invalid audioBitDepth");

    loadSource(SynthPicture::UlvoCore);
    StaticMetadata cbe = metadata;
    cbe.application.cbeImageSize.reset();
    MxfWriter b(dir / "b.mxf");
    expectError([&] { b.open(cbe); }, ResultCode::MXF_ERROR, "Image size for ULVOCORE CBE image unknown!");
    EXPECT_FALSE(b.isOpen());
    // With the size it opens.
    b.open(metadata);
    EXPECT_TRUE(b.isOpen());
    expectError([&] { b.open(metadata); }, ResultCode::INVALID_STATE, "MxfWriter is already open");
}

TEST_F(MxfWriterTest, Crc32cChecksumsAreAddedWhereFramesHaveNone)
{
    loadSource();
    metadata.checksumStatic.checksumType = Metadata::ImageChecksumType::CRC32C;
    MxfWriter writer(dir / "crc.mxf");
    writer.open(metadata);
    DynamicMetadata dm = source_[0].metadata;
    dm.checksumDynamic.reset();
    writer.push(0, source_[0].image(), source_[0].sound(), dm, metadata);
    ASSERT_TRUE(dm.checksumDynamic && dm.checksumDynamic->checksumValue);
    EXPECT_EQ(*dm.checksumDynamic->checksumValue,
              computeCrc32c(source_[0].picture.data(), source_[0].picture.size(), 0));
    EXPECT_FALSE(dm.checksumDynamic->secondaryChecksumValue);
    DynamicMetadata kept = source_[1].metadata;
    kept.checksumDynamic = Metadata::ChecksumDynamic{1234u, std::nullopt};
    writer.push(1, source_[1].image(), source_[1].sound(), kept, metadata);
    EXPECT_EQ(kept.checksumDynamic->checksumValue, std::optional<std::uint32_t>(1234u));
    writer.close();
    Input::MxfSource back(dir / "crc.mxf");
    const auto frames = readAll(back);
    ASSERT_TRUE(frames[0].metadata.checksumDynamic);
    EXPECT_EQ(frames[0].metadata.checksumDynamic->checksumValue, dm.checksumDynamic->checksumValue);
}

// A refused frame leaves the caller's record as it was, also when the clip asks for CRC-32C checksums.
TEST_F(MxfWriterTest, RefusedPushesLeaveTheCallersRecordWithoutAChecksum)
{
    loadSource();
    metadata.checksumStatic.checksumType = Metadata::ImageChecksumType::CRC32C;
    SourceFrame& f = source_[0];
    const StaticMetadata other = metadata;
    const std::vector<span<const std::uint8_t>> one{f.audio[0]};
    std::vector<std::uint8_t> shorter(f.audio[1].begin(), f.audio[1].end() - 3);
    const std::vector<span<const std::uint8_t>> unequal{f.audio[0], shorter};
    std::vector<std::uint8_t> huge(f.audio[0].size() * 64, 1);
    const std::vector<span<const std::uint8_t>> beyond{huge, huge};
    struct Case {
        const char* name;
        std::function<void(MxfWriter&, DynamicMetadata&)> push;
    };
    const std::vector<Case> cases{
        {"not open", [&](MxfWriter& w, DynamicMetadata& dm) { w.push(0, f.image(), f.sound(), dm, metadata); }},
        {"other static metadata", [&](MxfWriter& w, DynamicMetadata& dm) { w.push(0, f.image(), f.sound(), dm, other); }},
        {"frame number gap", [&](MxfWriter& w, DynamicMetadata& dm) { w.push(1, f.image(), f.sound(), dm, metadata); }},
        {"audio channel count", [&](MxfWriter& w, DynamicMetadata& dm) { w.push(0, f.image(), one, dm, metadata); }},
        {"unequal audio", [&](MxfWriter& w, DynamicMetadata& dm) { w.push(0, f.image(), unequal, dm, metadata); }},
        {"audio beyond the package", [&](MxfWriter& w, DynamicMetadata& dm) { w.push(0, f.image(), beyond, dm, metadata); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MxfWriter writer(dir / "refused-crc.mxf");
        if (std::string(c.name) != "not open")
            writer.open(metadata);
        DynamicMetadata dm = f.metadata;
        dm.checksumDynamic.reset();
        EXPECT_THROW(c.push(writer, dm), ErrorValue);
        EXPECT_FALSE(dm.checksumDynamic.has_value());
        DynamicMetadata partial = f.metadata;
        partial.checksumDynamic = Metadata::ChecksumDynamic{std::nullopt, 77u};
        EXPECT_THROW(c.push(writer, partial), ErrorValue);
        ASSERT_TRUE(partial.checksumDynamic.has_value());
        EXPECT_FALSE(partial.checksumDynamic->checksumValue.has_value());
        EXPECT_EQ(partial.checksumDynamic->secondaryChecksumValue, std::optional<std::uint32_t>(77u));
    }
}

TEST_F(MxfWriterTest, ClosingTwiceOrUnopenedDoesNothingAndDestructionFinalises)
{
    loadSource();
    {
        MxfWriter never(dir / "never.mxf");
        never.close();
        never.close();
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "never.mxf"));
    const std::string out = dir / "destroyed.mxf";
    {
        std::unique_ptr<IClipSink> sink = ClipSinkFactory::instance().create(out, "");
        sink->open(metadata);
        for (std::uint64_t n = 0; n < 2; ++n) {
            DynamicMetadata dm = source_[n].metadata;
            sink->push(n, source_[n].image(), source_[n].sound(), dm, metadata);
        }
    }
    SCOPED_TRACE("destroyed");
    Input::MxfSource back(out);
    EXPECT_EQ(back.getFrameCount(), 2u);
    EXPECT_EQ(readAll(back)[1].picture, source_[1].picture);
    MxfWriter twice(dir / "twice.mxf");
    twice.open(metadata);
    DynamicMetadata dm = source_[0].metadata;
    twice.push(0, source_[0].image(), source_[0].sound(), dm, metadata);
    twice.close();
    twice.close();
    EXPECT_EQ(Input::MxfSource(dir / "twice.mxf").getFrameCount(), 1u);
}

// The clip appears under its name only once finalised; one that cannot be started leaves nothing.
TEST_F(MxfWriterTest, TheClipIsWrittenBesideItsNameUntilClosed)
{
    loadSource();
    const std::string out = dir / "copy.mxf";
    {
        MxfWriter writer(out);
        copyAll(writer);
        EXPECT_FALSE(std::filesystem::exists(out));
        writer.close();
    }
    EXPECT_EQ(Input::MxfSource(out).getFrameCount(), source_.size());
    StaticMetadata broken = metadata;
    ASSERT_TRUE(broken.audio);
    broken.audio->audioBitDepth = 0;
    {
        MxfWriter writer(dir / "broken.mxf");
        EXPECT_THROW(writer.open(broken), ErrorValue);
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"copy.mxf", "source.mxf"}));
}

TEST_F(MxfWriterTest, AFullDeviceFailsTheWrite)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    loadSource();
    MxfWriter writer("/dev/full");
    try {
        writer.open(metadata);
        DynamicMetadata dm = source_[0].metadata;
        writer.push(0, source_[0].image(), source_[0].sound(), dm, metadata);
        writer.close();
        FAIL() << "writing to a full device succeeded";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::UNKNOWN_ERROR) << e.message();
    }
}

struct VariableSizeRateCase {
    Metadata::VideoCodec codec;
    std::uint32_t numerator, denominator;
    std::uint64_t rate;
};

TEST(MxfEssenceSizesTest, VariableSizeRatesAreTheCodecsLargestFramesTimesWholeFramesPerSecond)
{
    using Metadata::VideoCodec;
    const std::vector<VariableSizeRateCase> cases{
        {VideoCodec::AppleProRes422HQ, 24000, 1001, 168'820'736}, // 7,340,032 x 23
        {VideoCodec::AppleProRes422, 25, 1, 122'333'800},
        {VideoCodec::AppleProRes422Proxy, 50, 1, 75'730'400},
        {VideoCodec::UlvocoreVbeStandardProfile, 30000, 1001, 348'779'520},
        {VideoCodec::UlvorawVrx, 24, 1, 103'079'214'912}, // (2^32 - 8) x 24 needs 64 bits
        {VideoCodec::AppleProRes4444XQ, 60, 0, 0},
        {VideoCodec::UlvocoreCbeStandardProfile, 24, 1, 0},
        {VideoCodec::UlvorawUncompressed, 24, 1, 0},
    };
    for (const VariableSizeRateCase& c : cases)
        EXPECT_EQ(MxfEssenceSizes::variableSizeRate(c.codec, c.numerator, c.denominator), c.rate)
            << ToString(c.codec) << " at " << c.numerator << "/" << c.denominator;
}

struct PackageLengthCase {
    std::uint32_t total, headerLength;
    std::uint64_t picture;
    std::uint32_t pictureHeader, audioTotal, dataSize;
    std::uint64_t length;
};

TEST(MxfEssenceSizesTest, VariableSizePicturePartsPadToA4096MultipleWithRoomForAFill)
{
    const std::vector<PackageLengthCase> cases{
        {0, 100, 8'070, 20, 0, 0, 12'288}, // 8,190: 8,192 would leave 2 bytes, less than a fill item
        {0, 100, 8'072, 20, 0, 0, 8'192},  // exactly 8,192: no fill
        {0, 100, 8'052, 20, 0, 0, 8'192},  // 8,172: room for the 20-byte fill
        {0, 100, 8'053, 20, 0, 0, 12'288}, // 8,173: 19 bytes are too few
        {0, 100, 1, 20, 0, 0, 4'096},
        {0, 100, 8'070, 20, 2 * 4'096, 8'192, 12'288 + 2 * 4'096 + 8'192},
        {5'000, 100, 8'070, 20, 4'096, 8'192, 5'000}, // a fixed size holds for every frame
    };
    for (const PackageLengthCase& c : cases) {
        ulvomxf_cp_sizes_t sizes{};
        sizes.total = c.total;
        sizes.header_len = c.headerLength;
        sizes.video_hdr = c.pictureHeader;
        sizes.audio_total = c.audioTotal;
        sizes.data_size = c.dataSize;
        EXPECT_EQ(MxfEssenceSizes::contentPackageLength(sizes, c.picture), c.length)
            << "picture part " << c.headerLength + c.picture + c.pictureHeader << ", fixed " << c.total;
    }
}

// Content-package lengths and picture offsets within them, as the MXF library reads them from the file.
struct Package {
    std::uint32_t length = 0;
    std::uint64_t pictureOffset = 0;
};

std::vector<Package> packagesOf(const std::string& path, std::uint64_t frames)
{
    std::vector<Package> out;
    LogCapture log(ULVOMXF_LOG_WARNING);
    mxfsupport::FdFile file{::open(path.c_str(), O_RDONLY)};
    if (file.fd < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return out;
    }
    ulvomxf_callbacks_t callbacks = file.callbacks();
    ulvomxf_status_t status = 0;
    ulvomxf_file_t* f = ulvomxf_open(&callbacks, 0, &status);
    EXPECT_NE(f, nullptr) << ulvomxf_strerror(status);
    // The essence kinds and the duration are read first, as the MXF source does.
    std::uint32_t picture = 0, sound = 0;
    std::uint64_t duration = 0;
    EXPECT_EQ(f ? ulvomxf_get_essence_types(f, &picture, &sound) : 0, 0);
    EXPECT_EQ(f ? ulvomxf_get_duration(f, &duration) : 0, 0);
    for (std::uint64_t n = 0; f && n < frames; ++n) {
        Package p;
        std::uint64_t cp = 0, picture = 0;
        std::uint32_t pictureLength = 0;
        EXPECT_EQ(ulvomxf_get_cp_length(f, n, &p.length), 0) << n;
        EXPECT_EQ(ulvomxf_get_cp_offset(f, n, &cp), 0) << n;
        EXPECT_EQ(ulvomxf_get_video_frame_span(f, n, &picture, &pictureLength), 0) << n;
        p.pictureOffset = picture - cp;
        out.push_back(p);
    }
    if (f)
        ulvomxf_close(f);
    ::close(file.fd);
    for (const std::string& m : LogCapture::messages())
        ADD_FAILURE() << m;
    return out;
}

TEST_F(MxfWriterTest, VariableSizeFramesGetContentPackagesPaddedTo4096WithRoomForAFill)
{
    loadSource(SynthPicture::Vrx);
    // Where the picture starts in a content package: the system item and the picture key and length.
    std::uint64_t before = 0;
    {
        const std::string probe = dir / "probe.mxf";
        MxfWriter writer(probe);
        copyAll(writer);
        writer.close();
        before = packagesOf(probe, 1).at(0).pictureOffset;
    }
    ASSERT_LT(before, 8'172u);
    // Picture parts of 8,190, 8,192, 8,172 and 8,173 bytes, and one more frame so that each of them is
    // followed by a content package.
    const std::vector<std::uint64_t> parts{8'190, 8'192, 8'172, 8'173, 8'192};
    const std::string out = dir / "padded.mxf";
    {
        MxfWriter writer(out);
        writer.open(metadata);
        for (std::uint64_t n = 0; n < parts.size(); ++n) {
            std::vector<std::uint8_t> picture(parts[n] - before, static_cast<std::uint8_t>(n));
            DynamicMetadata dm = source_[0].metadata;
            writer.push(n, std::make_shared<HostMemBlock>(picture.data(), picture.size()), source_[0].sound(), dm, metadata);
        }
        writer.close();
    }
    const std::vector<Package> packages = packagesOf(out, 4);
    ASSERT_EQ(packages.size(), 4u);
    for (const Package& p : packages)
        EXPECT_EQ(p.pictureOffset, before);
    // The sound and data parts follow the picture part and have one size in every frame.
    EXPECT_EQ(packages[0].length - packages[1].length, 12'288u - 8'192u);
    EXPECT_EQ(packages[2].length, packages[1].length);
    EXPECT_EQ(packages[3].length, packages[0].length);
    // The fill after the first picture is longer than a read window of the reader: the clip opens all the same.
    Input::MxfSource back(out);
    ASSERT_EQ(back.getFrameCount(), parts.size());
    const std::vector<SourceFrame> frames = readAll(back);
    for (std::uint64_t n = 0; n < parts.size(); ++n) {
        EXPECT_EQ(frames[n].picture, std::vector<std::uint8_t>(parts[n] - before, static_cast<std::uint8_t>(n))) << n;
        EXPECT_EQ(frames[n].audio, source_[0].audio) << n;
    }
}

} // namespace
