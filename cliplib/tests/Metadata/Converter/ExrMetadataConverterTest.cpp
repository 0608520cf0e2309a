// Clip and frame metadata as OpenEXR attributes, read back through OpenEXR's typed attributes.
#include "DalvLib/ErrorValue.h"
#include "Metadata/Converter/ExrMetadataConverter.h"
#include "Output/ExrTestSupport.h"

#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfChromaticitiesAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfRationalAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTimeCodeAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace DalvLib;
using DalvLib::Testing::exrClipMetadata;
using DalvLib::Testing::exrFrameMetadata;

// Starts from an 8 by 8 header, so a window in the result that is not 0,0 7,7 was set by the
// converter. The frame argument ends up in imageCounter, and tests that don't look at that
// attribute leave it at 0.
Imf::Header convert(const StaticMetadata& sm, const DynamicMetadata& dm, std::uint64_t frame = 0)
{
    Imf::Header h(8, 8);
    ExrMetadataConverter::toExrHeader(h, sm, dm, frame);
    return h;
}

// Looks an attribute up by name and type together. findTypedAttribute gives null when the name is
// missing and also when it holds another type, and the throw turns both into a failed test instead
// of a null dereference. The plain auto return copies the value, so the result outlives a
// temporary header passed as h.
template <typename A>
auto value(const Imf::Header& h, const char* name)
{
    const A* a = h.findTypedAttribute<A>(name);
    if (!a)
        throw std::runtime_error(std::string("no attribute ") + name + " of the expected type");
    return a->value();
}

// Writes a box as "minX,minY maxX,maxY" so that one string comparison covers four numbers. OpenEXR
// boxes include their maximum, so a width of 3840 starting at 0 ends at 3839.
std::string box(const Imf::Header& h, const char* name)
{
    const Imath::Box2i b = value<Imf::Box2iAttribute>(h, name);
    return std::to_string(b.min.x) + "," + std::to_string(b.min.y) + " " + std::to_string(b.max.x) + "," +
           std::to_string(b.max.y);
}

TEST(ExrMetadataConverter, ColourEncodingsGiveChromaticitiesOrAreRefused)
{
    struct Case {
        Sdk::ColorSpace encoding;
        bool inMxf;
        float greenX; // 0 when refused
        int acesFlag;
        const char* error;
    };
    // The 0.0 of the AP0 row is a real expectation, since the green primary of AP0 lies at x = 0.
    // That row is also the one that expects acesImageContainerFlag to be 1. The two refused rows
    // differ in their reason: a curve that is not linear, and linear data with primaries outside
    // the supported set.
    const std::vector<Case> cases{
        {Sdk::ColorSpace::gamvo4Linear(), false, 0.1424f, 0, nullptr},
        {Sdk::ColorSpace::acesAp0Linear(), false, 0.0f, 1, nullptr},
        {Sdk::ColorSpace::gamvo3Linear(), true, 0.221f, 0, nullptr},
        {Sdk::ColorSpace::gamvo4Tonra4(), false, 0, 0, "Only scene-linear data supported for EXR."},
        {{Sdk::Primaries::Rec709, Sdk::WhitePoint::D65, Sdk::TransferCurve::Linear}, false, 0, 0,
         "Only color primaries ap0, Gamvo3 and Gamvo4 are supported for EXR."},
    };
    for (const Case& c : cases) {
        StaticMetadata sm = exrClipMetadata(PixelFormat::RgbFloatInterleaved, 16, 8);
        if (c.inMxf) {
            // The MXF descriptor's colour space wins over the scene colour encoding.
            sm.color.sceneColorEncoding.sceneColorEncodingTransferCurve = Sdk::TransferCurve::Tonra4;
            // Had the scene encoding been used, its Tonra4 curve would be refused as in the fourth
            // row. An accepted clip with the Gamvo3 green of 0.221 therefore shows that the
            // descriptor was read.
            sm.mxfMetadata.emplace();
            sm.mxfMetadata->nativePictureEssenceDescriptor.colorSpace = c.encoding;
        } else {
            sm.color.sceneColorEncoding = {c.encoding.colorPrimaries, c.encoding.whitePoint, c.encoding.transferCurve};
        }
        SCOPED_TRACE(static_cast<int>(c.encoding.colorPrimaries));
        if (c.error) {
            try {
                // A refusal has to arrive as an ErrorValue. ADD_FAILURE records the case where
                // nothing was thrown, and another exception type would leave the loop and fail the
                // test.
                convert(sm, exrFrameMetadata());
                ADD_FAILURE() << "accepted";
            } catch (const ErrorValue& e) {
                EXPECT_EQ(e.code(), ResultCode::INVALID_VALUE);
                EXPECT_STREQ(e.message(), c.error);
            }
            continue;
        }
        const Imf::Header h = convert(sm, exrFrameMetadata());
        const Imf::Chromaticities chroma = value<Imf::ChromaticitiesAttribute>(h, "chromaticities");
        EXPECT_FLOAT_EQ(chroma.green.x, c.greenX);
        EXPECT_EQ(value<Imf::IntAttribute>(h, "acesImageContainerFlag"), c.acesFlag);
    }
}

// The three steps change the same clip one after the other, so the last one still has the wide
// display rectangle when the squeeze factor is added.
TEST(ExrMetadataConverter, WindowsCentreALetterboxAndAspectComesFromSqueezeOrDisplay)
{
    StaticMetadata sm = exrClipMetadata(PixelFormat::RgbFloatInterleaved, 3840, 2160);
    // The pixel aspect is the display aspect divided by width over height: 16/9 against 3840/2160
    // gives 1.
    sm.imageSize.displayRect.aspectRatio = "16/9";
    Imf::Header h = convert(sm, exrFrameMetadata());
    EXPECT_EQ(box(h, "displayWindow"), "0,0 3839,2159");
    EXPECT_EQ(box(h, "dataWindow"), "0,0 3839,2159");
    EXPECT_FLOAT_EQ(value<Imf::FloatAttribute>(h, "pixelAspectRatio"), 1.0f);

    // The display rectangle is now 256 pixels wider than the image, half of it on either side. The
    // display window therefore starts at -128 and ends at -128 + 4096 - 1 = 3967, while the data
    // window keeps its origin at 0.
    sm.imageSize.displayRect.width = 4096;
    sm.imageSize.displayRect.aspectRatio = "4096/2160";
    h = convert(sm, exrFrameMetadata());
    EXPECT_EQ(box(h, "displayWindow"), "-128,0 3967,2159");
    EXPECT_EQ(box(h, "dataWindow"), "0,0 3839,2159");
    EXPECT_EQ(box(h, "originalDataWindow"), "0,0 3839,2159");

    // The squeeze factor takes precedence: the display rectangle alone would still give 1, as it
    // does without a lens.
    sm.descriptiveMetadataSets.lensDevice.emplace().lensSqueezeFactor = "2/1";
    EXPECT_FLOAT_EQ(value<Imf::FloatAttribute>(convert(sm, exrFrameMetadata()), "pixelAspectRatio"), 2.0f);
}

TEST(ExrMetadataConverter, TimeCodeCountsAtTheNominalRateAndDropsFramesWhenTheClipDoes)
{
    // The inputs come first, then the expected fields. The f column is the stored frame field
    // after any grouping, and secondOfPair is the field phase, which is set when the frame number
    // within the second is odd.
    struct Case {
        const char* timebase;
        bool drop;
        std::int64_t start;
        std::uint64_t frame;
        int h, m, s, f;
        bool secondOfPair;
    };
    // First row: 90000 / 25 is 3600 seconds, so frame 10 reads 01:00:00:10. At 100 per second, 42
    // / 4 gives 10 with 2 left over, an even frame, so the phase stays clear. The start of -10
    // plus frame 4 is -6 and is expected as 6. Drop counting skips two numbers a minute except in
    // each tenth, so 1800 becomes 00:01:00:02 and 1078920 is exactly ten hours. At 60000/1001 four
    // are skipped: 3601 becomes 3605, frame 5, stored as 2 with the phase set.
    const std::vector<Case> cases{
        {"25/1", false, 90000, 10, 1, 0, 0, 10, false},
        {"24000/1001", false, 0, 1439, 0, 0, 59, 23, false},
        {"24000/1001", false, 0, 1440, 0, 1, 0, 0, false},
        {"30000/1001", false, 0, 29, 0, 0, 0, 29, false},
        // Above 30 frames per second the frame field counts pairs, above 60 groups of four: it never passes 29.
        {"50/1", false, 0, 45, 0, 0, 0, 22, true},
        {"60/1", false, 0, 60 * 3600 + 58, 1, 0, 0, 29, false},
        {"36/1", false, 0, 35, 0, 0, 0, 17, true},
        {"100/1", false, 0, 99, 0, 0, 0, 24, true},
        {"100/1", false, 0, 100 * 61 + 42, 0, 1, 1, 10, false},
        {"120/1", false, 0, 119, 0, 0, 0, 29, true},
        {"120/1", false, 0, 120 * 3600 + 60, 1, 0, 0, 15, false},
        {"120000/1001", false, 0, 121, 0, 0, 1, 0, true},
        {"24/1", false, -10, 4, 0, 0, 0, 6, false},
        {"30000/1001", false, 0, 1800, 0, 1, 0, 0, false},
        {"30000/1001", true, 0, 1800, 0, 1, 0, 2, false},
        {"30000/1001", true, 1078920, 0, 10, 0, 0, 0, false},
        {"60000/1001", true, 0, 3601, 0, 1, 0, 2, true},
        {"24000/1001", true, 0, 1440, 0, 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.timebase) + " frame " + std::to_string(c.frame));
        StaticMetadata sm = exrClipMetadata(PixelFormat::RgbFloatInterleaved, 8, 8);
        sm.projectRate.timebase = c.timebase;
        sm.projectRate.dropframe = c.drop;
        sm.clipInfo.clipStartFrameNumber = c.start;
        // The frame number goes in through the frame metadata while convert's own frame argument
        // stays 0, so the time code cannot be taken from that argument.
        const Imf::Header h = convert(sm, exrFrameMetadata(c.frame));
        const Imf::TimeCode tc = value<Imf::TimeCodeAttribute>(h, "timeCode");
        EXPECT_EQ(tc.hours(), c.h);
        EXPECT_EQ(tc.minutes(), c.m);
        EXPECT_EQ(tc.seconds(), c.s);
        EXPECT_EQ(tc.frame(), c.f);
        EXPECT_EQ(tc.fieldPhase(), c.secondOfPair);
        // A drop-frame request is ignored at 24000/1001: neither the count nor the flag changes,
        // because drop counting belongs to the 30 and 60 based rates.
        EXPECT_EQ(tc.dropFrame(), c.drop && std::string(c.timebase) != "24000/1001");
        const Imf::Rational rate = value<Imf::RationalAttribute>(h, "framesPerSecond");
        // Counting uses the rounded rate, 24 for 24000/1001, but the rate attribute has to keep
        // the exact fraction.
        EXPECT_EQ(std::to_string(rate.n) + "/" + std::to_string(rate.d), c.timebase);
    }
    // A zero rate leaves the time code out without an error, which also avoids a division by zero.
    StaticMetadata none = exrClipMetadata(PixelFormat::RgbFloatInterleaved, 8, 8);
    none.projectRate.timebase = "0/1";
    EXPECT_EQ(convert(none, exrFrameMetadata()).findTypedAttribute<Imf::TimeCodeAttribute>("timeCode"), nullptr);
}

TEST(ExrMetadataConverter, DevicesAndSlateUseTheirOwnNames)
{
    StaticMetadata sm = exrClipMetadata(PixelFormat::RgbFloatInterleaved, 8, 8);
    auto& camera = sm.descriptiveMetadataSets.cameraDevice.emplace();
    camera.cameraModel = "Cam One";
    camera.cameraSerialNumber = "123";
    auto& slate = sm.descriptiveMetadataSets.slateInfo.emplace();
    slate.clipName = "A001C002";
    slate.production = "Night";
    slate.circleTake = true;
    auto& lens = sm.descriptiveMetadataSets.lensDevice.emplace();
    lens.lensMake = "Zeiss Supreme";
    // Both limit pairs are set so that the test can tell which one is used. The far limit comes
    // first, and the metric values are millimetres: 3000 and 500 become 3.0 and 0.5 metres.
    lens.lensLimitsFocusImperial = Metadata::LensLimits{100000, 10000};
    lens.lensLimitsFocusMetric = Metadata::LensLimits{3000, 500};
    Imf::Header h = convert(sm, exrFrameMetadata());
    // The identifier is put together from make, model and serial number, with the space in the
    // model replaced by an underscore.
    EXPECT_EQ(value<Imf::StringAttribute>(h, "cameraIdentifier"), "ULVO_Cam_One-SN_123");
    EXPECT_EQ(value<Imf::StringAttribute>(h, "cameraModel"), "Cam One");
    // An unset field must leave no attribute at all, not an empty string. This asks the header
    // directly because value would throw.
    EXPECT_EQ(h.findTypedAttribute<Imf::StringAttribute>("cameraFirmwareVersion"), nullptr);
    EXPECT_EQ(value<Imf::StringAttribute>(h, "com.ulvo.clip.ClipName"), "A001C002");
    EXPECT_EQ(value<Imf::StringAttribute>(h, "owner"), "Night");
    // OpenEXR has no boolean attribute, so the flag is stored as the integer 1.
    EXPECT_EQ(value<Imf::IntAttribute>(h, "com.ulvo.camera.CircleTake"), 1);
    EXPECT_EQ(value<Imf::StringAttribute>(h, "lensMake"), "Zeiss");
    // The metric pair replaces the imperial one.
    EXPECT_FLOAT_EQ(value<Imf::FloatAttribute>(h, "com.ulvo.lens.MinFocus"), 0.5f);
    EXPECT_FLOAT_EQ(value<Imf::FloatAttribute>(h, "com.ulvo.lens.MaxFocus"), 3.0f);
    EXPECT_EQ(value<Imf::StringAttribute>(h, "cameraMake"), "ULVO");

    // The make is matched, not copied: "Zeiss Supreme" was shortened to "Zeiss", and "Cooke"
    // leaves the attribute out. The reference still points into sm, so the next conversion sees
    // the change.
    lens.lensMake = "Cooke";
    EXPECT_EQ(convert(sm, exrFrameMetadata()).findTypedAttribute<Imf::StringAttribute>("lensMake"), nullptr);
}

TEST(ExrMetadataConverter, CaptureDateNeedsAWholeTime)
{
    struct Case {
        const char* created;
        const char* capDate; // nullptr: left out
    };
    // The fraction and the zone offset are cut off without shifting the clock: 12:34:56.120+01:00
    // stays 12:34:56. A date alone, or a time without seconds, gives no attribute rather than one
    // padded with zeros.
    for (const Case& c : std::vector<Case>{{"2024-03-01T12:34:56Z", "2024:03:01 12:34:56"},
                                           {"2024-03-01T12:34:56.120+01:00", "2024:03:01 12:34:56"},
                                           {"", nullptr},
                                           {"2024-03-01", nullptr},
                                           {"2024-03-01T12:34", nullptr}}) {
        StaticMetadata sm = exrClipMetadata(PixelFormat::RgbFloatInterleaved, 8, 8);
        sm.clipInfo.clipCreationTime = c.created;
        const Imf::Header h = convert(sm, exrFrameMetadata());
        const auto* date = h.findTypedAttribute<Imf::StringAttribute>("capDate");
        if (c.capDate) {
            // The assertion has to come before date is dereferenced. It ends the whole test, so
            // the rows after a missing date are not run.
            ASSERT_NE(date, nullptr) << c.created;
            EXPECT_EQ(date->value(), c.capDate);
        } else {
            EXPECT_EQ(date, nullptr) << c.created;
        }
    }
}

TEST(ExrMetadataConverter, FrameAttributesScaleLensValuesAndDeriveTheShutterAngle)
{
    DynamicMetadata dm = exrFrameMetadata();
    dm.lensState.lensFocalLength = 50000;        // micrometres
    dm.lensState.lensFocusDistanceMetric = 2500; // millimetres
    // The iris is held in thousandths, so 2800 becomes a T-stop of 2.8. The raw encoder value
    // below it passes through unscaled.
    dm.lensState.lensIris = 2800;
    dm.lensState.lensScaleRawEncoderValueIris = 77;
    dm.sensorState.exposureIndex = 800;
    // Unset parts of the position are left out one by one: longitude is written although altitude
    // is missing.
    dm.positional.position = Metadata::Position{std::nullopt, 13.4, 52.5, std::nullopt};
    const Imf::Header h = convert(exrClipMetadata(PixelFormat::RgbFloatInterleaved, 8, 8), dm, 7);
    EXPECT_EQ(value<Imf::IntAttribute>(h, "imageCounter"), 7);
    EXPECT_FLOAT_EQ(value<Imf::FloatAttribute>(h, "nominalFocalLength"), 50.0f);
    EXPECT_FLOAT_EQ(value<Imf::FloatAttribute>(h, "focus"), 2.5f);
    EXPECT_FLOAT_EQ(value<Imf::FloatAttribute>(h, "tStop"), 2.8f);
    EXPECT_EQ(value<Imf::IntAttribute>(h, "com.ulvo.camera.LdsEncIrisRaw"), 77);
    EXPECT_EQ(value<Imf::IntAttribute>(h, "isoSpeed"), 800);
    EXPECT_FLOAT_EQ(value<Imf::FloatAttribute>(h, "longitude"), 13.4f);
    EXPECT_EQ(h.findTypedAttribute<Imf::FloatAttribute>("altitude"), nullptr);
    EXPECT_FLOAT_EQ(value<Imf::FloatAttribute>(h, "expTime"), 1.0f / 48);
    // The angle is 360 times the capture rate times the exposure time: 360 * 24 / 48 = 180.
    EXPECT_FLOAT_EQ(value<Imf::FloatAttribute>(h, "shutterAngle"), 180.0f);
    EXPECT_EQ(value<Imf::RationalAttribute>(h, "captureRate").n, 24);

    // Text that is not a fraction is reported as INVALID_ARGUMENT, unlike the unsupported colour
    // encodings, which give INVALID_VALUE.
    dm.sensorState.exposureTime = "fast";
    try {
        convert(exrClipMetadata(PixelFormat::RgbFloatInterleaved, 8, 8), dm);
        ADD_FAILURE() << "a malformed exposure time was accepted";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_ARGUMENT) << e.message();
    }
}

} // namespace
