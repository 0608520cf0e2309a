// The default clip the build wrote, read back through the clip library.
#include "DalvLib/Input/Compare.h"
#include "BuildPaths.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "RawMosaic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace DalvLib;

namespace {

// These repeat the values in the tool that writes the clip and must change together with them.
constexpr std::uint32_t kWidth = 1920, kHeight = 1080, kFrames = 48;

// The buffer is sized from the frame's own image size, since coded frames need not be equally
// long.
std::vector<std::uint8_t> picture(Input::MxfSource& source, std::uint64_t n)
{
    std::vector<std::uint8_t> bytes(source.getImageSize(n));
    source.readImage(n, bytes);
    return bytes;
}

// The random number keeps test runs at the same time from sharing a file.
std::filesystem::path scratch(const std::string& name)
{
    return std::filesystem::path(testing::TempDir()) / ("dalv_defaultclip_" + std::to_string(std::random_device{}()) + name);
}

// Checks the header values the tool sets, then every frame's picture, checksum and focus distance.
// The expected pictures are drawn and coded again here, so the generator and the encoder must give
// the same bytes for the same frame number each time.
TEST(DefaultClip, ReopensWithItsMetadataPicturesAndChecksums)
{
    Input::MxfSource clip(BuildPaths::defaultClip());
    ASSERT_EQ(clip.getFrameCount(), kFrames);
    EXPECT_EQ(clip.getCodecFamily(), CodecFamily::UlvorawVrx);
    EXPECT_EQ(clip.getAudioChannelCount(), 2);
    const StaticMetadata m = clip.getStaticMetadata();
    EXPECT_EQ(m.clipInfo.videoCodec, Metadata::VideoCodec::UlvorawVrx);
    EXPECT_EQ(m.clipInfo.ulvoRawPictureEssenceCoding, Sdk::UlvorawPictureEssenceCoding::PictureCoding12bitReverseVrx);
    EXPECT_EQ(m.clipInfo.clipStartFrameNumber, 3600 * 24);
    EXPECT_EQ(m.imageSize.storedSize.width, kWidth);
    EXPECT_EQ(m.imageSize.storedSize.height, kHeight);
    EXPECT_EQ(m.checksumStatic.checksumType, Metadata::ImageChecksumType::CRC32C);
    ASSERT_TRUE(m.descriptiveMetadataSets.slateInfo);
    EXPECT_EQ(m.descriptiveMetadataSets.slateInfo->clipName, "NORDA_VIREO_Tonra4");
    EXPECT_EQ(m.color.sceneColorEncoding.sceneColorEncodingTransferCurve, Sdk::TransferCurve::Tonra4);
    ASSERT_EQ(m.color.lut3D.size(), 1u);
    EXPECT_EQ(m.color.lut3D[0].lut3DMeshPoints, 33);
    ASSERT_TRUE(m.audio);
    EXPECT_EQ(m.audio->audioBitDepth, 24);
    // Every picture is compared with the frame pushed, byte for byte. ffmpeg cannot serve as the oracle
    // here: it does not read the Picture Descriptor set (so the picture has no size), and it keeps no
    // packet of an essence it does not know when copying, since none of them is flagged a key frame.
    std::optional<std::int64_t> lastFocus;
    for (std::uint64_t n = 0; n < kFrames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const std::vector<std::uint8_t> bytes = picture(clip, n);
        EXPECT_EQ(bytes, DalvTools::encodeVrx(DalvTools::pack12Reverse(DalvTools::makeMosaic12(kWidth, kHeight, n)),
                                              kWidth, kHeight));
        const DynamicMetadata dm = clip.getDynamicMetadata(n);
        ASSERT_TRUE(dm.checksumDynamic && dm.checksumDynamic->checksumValue);
        // The checksum covers the picture bytes as stored, that is, after coding.
        EXPECT_EQ(*dm.checksumDynamic->checksumValue, computeCrc32c(bytes.data(), bytes.size(), 0));
        // The tool raises the focus distance with every frame, so equal neighbours would mean
        // metadata read from the wrong frame. On frame 0 the last value is empty, so a missing
        // focus distance fails too.
        EXPECT_NE(dm.lensState.lensFocusDistanceMetric, lastFocus);
        lastFocus = dm.lensState.lensFocusDistanceMetric;
    }
}

// Cuts copies of the clip at 30 and 75 percent of their bytes, as a recording broken off midway
// would be, and recovers them.
TEST(DefaultClip, CutCopiesRecoverTheirCompleteFrames)
{
    const std::uint64_t size = std::filesystem::file_size(BuildPaths::defaultClip());
    for (const double at : {0.3, 0.75}) {
        const auto path = scratch(".mxf");
        std::filesystem::copy_file(BuildPaths::defaultClip(), path);
        std::filesystem::resize_file(path, static_cast<std::uint64_t>(static_cast<double>(size) * at));
        Input::MxfSource cut(path.string());
        ASSERT_TRUE(cut.needsRecovery()) << at;
        cut.recover();
        const std::uint64_t frames = cut.getFrameCount();
        EXPECT_GT(frames, 0u) << at;
        // A cut copy must give fewer than the 48 frames; a frame that lost its end must not be
        // counted.
        EXPECT_LT(frames, kFrames) << at;
        Input::MxfSource original(BuildPaths::defaultClip());
        // The last recovered frame lies closest to the cut, so it is the one most likely to be
        // incomplete.
        for (std::uint64_t n : {std::uint64_t{0}, frames - 1})
            EXPECT_EQ(picture(cut, n), picture(original, n)) << at << " frame " << n;
        std::filesystem::remove(path);
    }
}

// Pushes the coded pictures of the first three frames into a sink for uncompressed clips and
// expects the plain packed mosaics back, so the sink has to decode them on the way.
TEST(DefaultClip, ItsUncompressedTwinHoldsTheDecodedMosaics)
{
    Input::MxfSource clip(BuildPaths::defaultClip());
    const StaticMetadata m = clip.getStaticMetadata();
    const auto path = scratch("_twin.mxf");
    {
        const auto sink = Output::ClipSinkFactory::instance().create(path.string(), "ULVORAW uncompressed");
        sink->open(m);
        for (std::uint64_t n = 0; n < 3; ++n) {
            std::vector<std::uint8_t> bytes = picture(clip, n);
            DynamicMetadata dm = clip.getDynamicMetadata(n);
            std::vector<std::vector<std::uint8_t>> sound;
            std::vector<span<std::uint8_t>> into;
            // Each channel gets its own buffer. The writable spans let readAudio fill them, and
            // the read-only spans pass the same bytes on to the sink without a copy.
            for (std::uint16_t c = 0; c < clip.getAudioChannelCount(); ++c)
                sound.emplace_back(clip.getAudioDataSize(n, c));
            for (auto& s : sound)
                into.emplace_back(s);
            clip.readAudio(n, into);
            const std::vector<span<const std::uint8_t>> audio(sound.begin(), sound.end());
            sink->push(n, std::make_shared<HostMemBlock>(bytes.data(), bytes.size()), audio, dm, m);
        }
        // The sink is closed and then destroyed at the end of this scope, before the twin is
        // opened for reading.
        sink->close();
    }
    Input::MxfSource twin(path.string());
    // The metadata handed to the sink still names the Vrx coding, so the sink must have replaced
    // it with the uncompressed one.
    EXPECT_EQ(twin.getStaticMetadata().clipInfo.ulvoRawPictureEssenceCoding,
              Sdk::UlvorawPictureEssenceCoding::PictureCoding12bitReverse);
    ASSERT_EQ(twin.getFrameCount(), 3u);
    for (std::uint64_t n = 0; n < 3; ++n) {
        const std::vector<std::uint8_t> bytes = picture(twin, n);
        EXPECT_EQ(bytes, DalvTools::pack12Reverse(DalvTools::makeMosaic12(kWidth, kHeight, n))) << n;
        const DynamicMetadata dm = twin.getDynamicMetadata(n);
        ASSERT_TRUE(dm.checksumDynamic && dm.checksumDynamic->checksumValue);
        // The pushed metadata carried the checksum of the coded picture. This matches only if it
        // was computed anew over the uncompressed bytes.
        EXPECT_EQ(*dm.checksumDynamic->checksumValue, computeCrc32c(bytes.data(), bytes.size(), 0));
    }
    std::filesystem::remove(path);
}

} // namespace
