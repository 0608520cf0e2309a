#include "DalvLib/ErrorValue.h"
#include "DalvLib/ToString.h"
#include "DalvLib/Transform/VrxEncoder/VrxEncoder.h"

#include "VrxTestFrames.h"

#include <gtest/gtest.h>
#include <tarsel_vrx.h>

#include <string>
#include <vector>

namespace DalvLib::Sdk {
namespace {

using Coding = UlvorawPictureEssenceCoding;

// Runs f and returns the ErrorValue it throws; fails the test when nothing is thrown.
template <typename F>
ErrorValue thrown(F&& f)
{
    try {
        f();
    } catch (const ErrorValue& e) {
        return e;
    }
    ADD_FAILURE() << "no ErrorValue thrown";
    return ErrorValue(ResultCode::SUCCESS, "", "", 0);
}

struct CodingCase {
    Coding source;
    Coding vrx;
};

TEST(VrxEncoder, RawCodingsMapToTheirVrxCodings)
{
    const std::vector<CodingCase> cases = {
        {Coding::PictureCoding12bit, Coding::PictureCoding12bitVrx},
        {Coding::PictureCoding12bitVrx, Coding::PictureCoding12bitVrx},
        {Coding::PictureCoding12bitReverse, Coding::PictureCoding12bitReverseVrx},
        {Coding::PictureCoding12bitReverseVrx, Coding::PictureCoding12bitReverseVrx},
        {Coding::PictureCoding13bit, Coding::PictureCoding13bitVrx},
        {Coding::PictureCoding13bitVrx, Coding::PictureCoding13bitVrx},
    };
    for (const CodingCase& c : cases) {
        EXPECT_EQ(toVrxEssenceCoding(c.source), c.vrx);
        const VrxEncoder encoder(VrxTest::rawClip(c.source, 64, 16));
        EXPECT_EQ(encoder.outputMetadata().clipInfo.ulvoRawPictureEssenceCoding, c.vrx);
        EXPECT_EQ(encoder.outputMetadata().clipInfo.videoCodec, Metadata::VideoCodec::UlvorawVrx);
        EXPECT_EQ(ToString(Metadata::VideoCodec::UlvorawVrx), "ULVORAW VRX");
    }
}

struct RefusalCase {
    StaticMetadata clip;
    ResultCode code;
    std::string message;
};

TEST(VrxEncoder, RefusesClipsItCannotEncode)
{
    StaticMetadata noCoding = VrxTest::rawClip(Coding::PictureCoding12bit, 64, 16);
    noCoding.clipInfo.ulvoRawPictureEssenceCoding.reset();
    const std::vector<RefusalCase> cases = {
        {noCoding, ResultCode::INVALID_VALUE, "VrxEncoder: missing clipInfo.ulvoRawPictureEssenceCoding"},
        {VrxTest::rawClip(Coding::Uncompressed, 64, 16), ResultCode::INVALID_VALUE,
         "Unsupported essence coding for VRX encoder: 0"},
        {VrxTest::rawClip(Coding(7), 64, 16), ResultCode::INVALID_VALUE, "Unsupported essence coding for VRX encoder: 7"},
        {VrxTest::rawClip(Coding::PictureCoding12bit, 0, 16), ResultCode::INVALID_VALUE,
         "VrxEncoder: invalid image size 0x16"},
        {VrxTest::rawClip(Coding::PictureCoding12bit, 64, -2), ResultCode::INVALID_VALUE,
         "VrxEncoder: invalid image size 64x-2"},
        {VrxTest::rawClip(Coding::PictureCoding12bit, 4095, 3072), ResultCode::UNKNOWN_ERROR,
         "VrxEncoder: tarsel_vrx_encode_sizeof_output_buffer() returned 0 for 4095x3072"},
    };
    for (const RefusalCase& c : cases) {
        const ErrorValue e = thrown([&] { VrxEncoder encoder(c.clip); });
        EXPECT_EQ(e.code(), c.code) << c.message;
        EXPECT_EQ(std::string(e.message()), c.message);
        EXPECT_NE(std::string(e.sourceFile()).find("Transform/VrxEncoder/VrxEncoder"), std::string::npos);
    }
}

TEST(VrxEncoder, FrameOfAnotherSizeIsRefusedAndTheEncoderStaysUsable)
{
    // 4096 x 3072 x 12 / 8 bytes a frame.
    VrxEncoder big(VrxTest::rawClip(Coding::PictureCoding12bit, 4096, 3072));
    const std::vector<std::uint8_t> short1(18874367);
    const ErrorValue e = thrown([&] { big.encode(short1); });
    EXPECT_EQ(e.code(), ResultCode::INVALID_ARGUMENT);
    EXPECT_EQ(std::string(e.message()), "VrxEncoder: input size 18874367 bytes doesn't match expected 18874368");

    VrxEncoder small(VrxTest::rawClip(Coding::PictureCoding12bitReverse, 64, 16));
    EXPECT_THROW(small.encode(std::vector<std::uint8_t>(64 * 16 * 3 / 2 + 1)), ErrorValue);
    const std::vector<std::uint8_t> frame = VrxTest::packedMosaic(1, 64, 16);
    const span<const std::uint8_t> encoded = small.encode(frame);
    ASSERT_GE(encoded.size(), 4u);
    EXPECT_EQ(std::string(encoded.begin(), encoded.begin() + 4), "VRX0");
}

TEST(VrxEncoder, UnsupportedWidthFailsWithTheCodecsText)
{
    // Packed 12-bit rows need widths that are a multiple of 8.
    VrxEncoder encoder(VrxTest::rawClip(Coding::PictureCoding12bit, 20, 4));
    const ErrorValue e = thrown([&] { encoder.encode(std::vector<std::uint8_t>(20 * 4 * 3 / 2)); });
    EXPECT_EQ(e.code(), ResultCode::VRX_ERROR);
    EXPECT_EQ(std::string(e.message()), std::string("Failed to create VRX context: ") + tarsel_vrx_strerror(203));
}

struct OrderCase {
    ColorFilterArrayLayout layout;
    std::string letters;
};

TEST(VrxEncoder, SensorLayoutGivesTheFramesChannelOrder)
{
    // The frame header names each plane's colour: 13 bytes in, one plane record every 10 bytes.
    const std::vector<OrderCase> cases = {{ColorFilterArrayLayout::RGGB, "RGgB"}, {ColorFilterArrayLayout::GRBG, "GRBg"},
                                          {ColorFilterArrayLayout::GBRG, "gBRG"}, {ColorFilterArrayLayout::BGGR, "BgGR"},
                                          {ColorFilterArrayLayout::None, "????"}};
    const std::vector<std::uint8_t> frame = VrxTest::packedMosaic(1, 64, 16);
    for (const OrderCase& c : cases) {
        StaticMetadata clip = VrxTest::rawClip(Coding::PictureCoding12bitReverse, 64, 16);
        clip.sensorDevice.colorFilterArrayLayout = c.layout;
        VrxEncoder encoder(clip);
        const span<const std::uint8_t> encoded = encoder.encode(frame);
        ASSERT_GT(encoded.size(), 53u);
        std::string letters;
        for (int plane = 0; plane < 4; ++plane)
            letters += char(encoded[13 + 10 * plane]);
        EXPECT_EQ(letters, c.letters);
    }
}

TEST(VrxEncoder, SlateNameOfACameraClipGetsTheVrxLetter)
{
    StaticMetadata clip = VrxTest::rawClip(Coding::PictureCoding12bit, 64, 16);
    clip.descriptiveMetadataSets.slateInfo.emplace();
    clip.descriptiveMetadataSets.slateInfo->clipName = "A_0001C002_240102_120000_a0ABC";
    EXPECT_EQ(VrxEncoder(clip).outputMetadata().descriptiveMetadataSets.slateInfo->clipName,
              "A_0001C002_240102_120000_h0ABC");
    clip.descriptiveMetadataSets.slateInfo->clipName = "my take";
    EXPECT_EQ(VrxEncoder(clip).outputMetadata().descriptiveMetadataSets.slateInfo->clipName, "my take");
    clip.descriptiveMetadataSets.slateInfo.reset();
    EXPECT_FALSE(VrxEncoder(clip).outputMetadata().descriptiveMetadataSets.slateInfo);
}

} // namespace
} // namespace DalvLib::Sdk
