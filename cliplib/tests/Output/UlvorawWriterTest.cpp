// The ULVORAW writer: Vrx clips of the generator become uncompressed twins, read back through the MXF source.
#include "DalvLib/ErrorValue.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Input/Compare.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "DalvLib/Output/MxfWriter.h"
#include "DalvLib/Output/UlvorawWriter.h"
#include "Input/InputTestSupport.h"
#include "Input/MxfClipSupport.h"
#include "RawMosaic.h"

#include <gtest/gtest.h>

using namespace DalvLib;
using namespace DalvLib::Output;
using namespace DalvLib::Testing;
using DalvTools::SynthPicture;
using Coding = Sdk::UlvorawPictureEssenceCoding;

namespace {

// Passes only if the call throws an ErrorValue whose code and whole message both match. A normal
// return is recorded as a non-fatal failure, so the test goes on. An exception of another type is
// not caught here and ends the test.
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

// The buffer gets the exact size the source reports for this frame before readImage fills it, so
// frames of different sizes would work as well.
std::vector<std::uint8_t> picture(Input::MxfSource& source, std::uint64_t n)
{
    std::vector<std::uint8_t> bytes(source.getImageSize(n));
    source.readImage(n, bytes);
    return bytes;
}

class UlvorawWriterTest : public ::testing::Test {
protected:
    ScratchDir dir{"ulvorawwriter"};

    // Each call writes a new clip to the same path, opens it and refreshes metadata to match. The
    // returned reference belongs to mSource, so it dangles once source() is called again. Tests
    // that need only the metadata ignore the result.
    Input::MxfSource& source(SynthPicture kind, std::uint32_t width = 64)
    {
        const std::string path = dir / "source.mxf";
        auto o = smallClip(kind, 0, 3, 3);
        o.width = width;
        writeMxfClip(path, o);
        mSource = std::make_unique<Input::MxfSource>(path);
        metadata = mSource->getStaticMetadata();
        return *mSource;
    }

    // Copied from the source so that a test can alter it, for example to choose a checksum type,
    // before handing it to a writer.
    StaticMetadata metadata;
    // Declared after dir and therefore destroyed before it, so the reader is gone when the scratch
    // directory object goes.
    std::unique_ptr<Input::MxfSource> mSource;
};

TEST_F(UlvorawWriterTest, VrxFramesBecomeTheirPackedDecodesWithChecksums)
{
    Input::MxfSource& src = source(SynthPicture::Vrx);
    ASSERT_EQ(metadata.clipInfo.ulvoRawPictureEssenceCoding, Coding::PictureCoding12bitReverseVrx);
    // Set on the copy only, before open, so that the twin has to carry CRC32C values computed by
    // the writer for its own packed pictures.
    metadata.checksumStatic.checksumType = Metadata::ImageChecksumType::CRC32C;
    const std::string out = dir / "twin.mxf";
    {
        const std::unique_ptr<IClipSink> sink = ClipSinkFactory::instance().create(out, "ULVORAW uncompressed");
        ASSERT_NE(dynamic_cast<UlvorawWriter*>(sink.get()), nullptr);
        sink->open(metadata);
        for (std::uint64_t n = 0; n < src.getFrameCount(); ++n) {
            std::vector<std::uint8_t> vrx = picture(src, n);
            DynamicMetadata dm = src.getDynamicMetadata(n);
            // A checksum of the Vrx bytes must not survive the decode.
            dm.checksumDynamic = Metadata::ChecksumDynamic{computeCrc32c(vrx.data(), vrx.size(), 0), std::nullopt};
            sink->push(n, std::make_shared<HostMemBlock>(vrx.data(), vrx.size()), {}, dm, metadata);
            // The expected picture is built from the generator's mosaic and not from the decoder,
            // so a decoding error cannot cancel itself out. The 64 is the default width of
            // source().
            const std::vector<std::uint8_t> expected = DalvTools::pack12Reverse(DalvTools::makeMosaic12(64, 32, n));
            // push takes dm by reference and replaces the checksum in it, so after the call the
            // caller's object must describe the packed bytes and no longer the Vrx bytes set
            // above.
            ASSERT_TRUE(dm.checksumDynamic && dm.checksumDynamic->checksumValue);
            EXPECT_EQ(*dm.checksumDynamic->checksumValue, computeCrc32c(expected.data(), expected.size(), 0));
        }
        // The file has to be closed, and the sink destroyed with this scope, before the twin is
        // opened for reading.
        sink->close();
    }
    Input::MxfSource twin(out);
    const StaticMetadata m = twin.getStaticMetadata();
    EXPECT_EQ(m.clipInfo.videoCodec, Metadata::VideoCodec::UlvorawUncompressed);
    EXPECT_EQ(m.clipInfo.ulvoRawPictureEssenceCoding, Coding::PictureCoding12bitReverse);
    EXPECT_EQ(twin.getCodecFamily(), CodecFamily::UlvorawUncompressed);
    // Fatal on purpose: with a different count the frame by frame comparison below would mean
    // little.
    ASSERT_EQ(twin.getFrameCount(), src.getFrameCount());
    for (std::uint64_t n = 0; n < twin.getFrameCount(); ++n) {
        const std::vector<std::uint8_t> bytes = picture(twin, n);
        EXPECT_EQ(bytes, DalvTools::pack12Reverse(DalvTools::makeMosaic12(64, 32, n))) << "frame " << n;
        const DynamicMetadata dm = twin.getDynamicMetadata(n);
        ASSERT_TRUE(dm.checksumDynamic && dm.checksumDynamic->checksumValue);
        // Checks the checksum stored in the file against the bytes stored in the file, where the
        // check in the push loop only saw the in-memory metadata.
        EXPECT_EQ(*dm.checksumDynamic->checksumValue, computeCrc32c(bytes.data(), bytes.size(), 0));
    }
}

TEST_F(UlvorawWriterTest, UncompressedFramesPassThroughUnchanged)
{
    Input::MxfSource& src = source(SynthPicture::UlvoRaw);
    const std::string out = dir / "same.mxf";
    {
        // Built directly around an MxfWriter, without the factory. The writer takes ownership of
        // it, and path() still reports the path given to the inner writer.
        UlvorawWriter writer(std::make_unique<MxfWriter>(out));
        EXPECT_EQ(writer.path(), out);
        writer.open(metadata);
        for (std::uint64_t n = 0; n < src.getFrameCount(); ++n) {
            std::vector<std::uint8_t> bytes = picture(src, n);
            DynamicMetadata dm = src.getDynamicMetadata(n);
            // Any caller's metadata object will do: the writer hands the MXF writer its own.
            const StaticMetadata copy = metadata;
            writer.push(n, std::make_shared<HostMemBlock>(bytes.data(), bytes.size()), {}, dm, copy);
        }
        writer.close();
    }
    Input::MxfSource twin(out);
    // The coding must be the source's own, since there is nothing to decode for a clip that is
    // already uncompressed.
    EXPECT_EQ(twin.getStaticMetadata().clipInfo.ulvoRawPictureEssenceCoding, metadata.clipInfo.ulvoRawPictureEssenceCoding);
    for (std::uint64_t n = 0; n < twin.getFrameCount(); ++n)
        EXPECT_EQ(picture(twin, n), picture(src, n));
}

// One writer goes through all the refused opens, which also shows that a refusal leaves it closed
// and fit for a later open.
TEST_F(UlvorawWriterTest, RefusalsAtConstructionOpenAndPush)
{
    expectError([] { UlvorawWriter w(nullptr); }, ResultCode::INVALID_ARGUMENT,
                "UlvorawWriter: underlying file writer must not be null");
    source(SynthPicture::ProRes);
    UlvorawWriter writer(std::make_unique<MxfWriter>(dir / "x.mxf"));
    expectError([&] { writer.open(metadata); }, ResultCode::INVALID_ARGUMENT,
                "UlvorawWriter: source clip must be ULVORAW or ULVORAW_VRX, got " + ToString(metadata.clipInfo.videoCodec));
    source(SynthPicture::Vrx);
    StaticMetadata missing = metadata;
    // The codec still says Vrx, so open gets past the codec check and stops at the absent coding.
    // That is why the code changes from INVALID_ARGUMENT to INVALID_VALUE.
    missing.clipInfo.ulvoRawPictureEssenceCoding.reset();
    expectError([&] { writer.open(missing); }, ResultCode::INVALID_VALUE,
                "UlvorawWriter: source clip missing ulvoRawPictureEssenceCoding");
    // The width is judged at open, from the metadata alone, before a picture is pushed. The
    // default width of 64 is accepted a few lines below by the same writer.
    source(SynthPicture::Vrx, 60);
    expectError([&] { writer.open(metadata); }, ResultCode::INVALID_VALUE,
                "UlvorawWriter: a stored width of 60 cannot be decoded into packed samples");
    EXPECT_FALSE(writer.isOpen());
    source(SynthPicture::Vrx);
    writer.open(metadata);
    DynamicMetadata dm;
    // The writer is open by now, so the refusal comes from the null picture and not from the
    // writer's state.
    expectError([&] { writer.push(0, nullptr, {}, dm, metadata); }, ResultCode::INVALID_ARGUMENT,
                "UlvorawWriter: imageData must not be null");
}

// A Vrx coding maps to the packed coding of the same depth and bit order, and a coding that is
// already packed maps to itself, as 13 bit shows. Other values throw, with the number of the
// coding in the message.
TEST(UlvorawCodings, VrxCodingsMapToTheirPackedTwins)
{
    using Sdk::VrxDecoder::toUncompressedCoding;
    EXPECT_EQ(toUncompressedCoding(Coding::PictureCoding12bitReverseVrx), Coding::PictureCoding12bitReverse);
    EXPECT_EQ(toUncompressedCoding(Coding::PictureCoding12bitVrx), Coding::PictureCoding12bit);
    EXPECT_EQ(toUncompressedCoding(Coding::PictureCoding13bitVrx), Coding::PictureCoding13bit);
    EXPECT_EQ(toUncompressedCoding(Coding::PictureCoding13bit), Coding::PictureCoding13bit);
    expectError([] { toUncompressedCoding(Coding::Uncompressed); }, ResultCode::INVALID_VALUE,
                "VrxDecoder::toUncompressedCoding: unsupported coding: 0");
    // The cast brings in a bare number, to show that the function throws for a value it does not
    // handle instead of returning it.
    expectError([] { toUncompressedCoding(static_cast<Coding>(9)); }, ResultCode::INVALID_VALUE,
                "VrxDecoder::toUncompressedCoding: unsupported coding: 9");
}

TEST(UlvorawSinkFactory, OnlyTheUncompressedCodecGivesTheWriter)
{
    // The upper-case extension is accepted too. The sink is a temporary that lives until the end
    // of the statement, which is long enough for the cast.
    EXPECT_NE(dynamic_cast<UlvorawWriter*>(ClipSinkFactory::instance().create("/tmp/a.MXF", "ULVORAW uncompressed").get()),
              nullptr);
    // The same container with the Vrx codec must not get the decoding writer, or Vrx output would
    // be turned into packed samples.
    EXPECT_EQ(dynamic_cast<UlvorawWriter*>(ClipSinkFactory::instance().create("/tmp/a.mxf", "ULVORAW VRX").get()),
              nullptr);
    try {
        ClipSinkFactory::instance().create("/tmp/a.mxf", "ULVOCORE CBE Standard Profile");
        FAIL();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::TYPE_NOT_SUPPORTED);
    }
}

} // namespace
