/*
 * Drives an ImageSdkStatic through its public calls and checks its state, thrown errors and dumped
 * log lines. A test gives the chain an input picture, adds transforms, sets their parameters and
 * then reads the output descriptor or the abstractions. Two kinds of failure are kept apart: a
 * walk that breaks throws an ErrorValue and leaves its message in chainState(), while a chain that
 * still lacks parameters just holds a failed state until they come. Trials through
 * validateParameters report in a string and must leave the live parameters alone.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Transform/ImageSdkStatic.h"
#include "../Metadata/Sdk/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <variant>
#include <string>
#include <vector>

namespace DalvLib::Sdk {
namespace {

// The message of the ErrorValue that action throws; fails the test when it throws none.
std::string errorOf(const std::function<void()>& action, ResultCode expectedCode)
{
    // The code is checked here and the message is handed back, so a caller states both
    // expectations in one line. Another exception type is not caught and reaches the test as it
    // is.
    try {
        action();
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), expectedCode) << error.message();
        return error.message();
    }
    // ADD_FAILURE records the failure and goes on; FAIL would not compile here, as it returns
    // without a value. The empty string then also fails a caller's comparison with the expected
    // message.
    ADD_FAILURE() << "no ErrorValue";
    return {};
}

// Stored, sampled and display size are the same 16 x 8, so no crop plays a part in the results.
// The colour space is the one gradedLook takes as its default source; if just one of them changes,
// the look tests no longer have a fitting look.
UncompressedPictureTrackDescriptor rgbFloatPicture()
{
    UncompressedPictureTrackDescriptor picture;
    picture.storedWidth = picture.sampledWidth = picture.displayWidth = 16;
    picture.storedHeight = picture.sampledHeight = picture.displayHeight = 8;
    picture.pixelFormat = PixelFormat::RgbFloatInterleaved;
    picture.colorSpace = ColorSpace::gamvo4Tonra4();
    return picture;
}

// Sets the target format and leaves the other converter parameters at their defaults. The result
// names no slot: the same value can go to PixelTransformIn or PixelTransformOut, by the id passed
// to setParameters.
PixelFormatConverterParameters target(PixelFormat format)
{
    PixelFormatConverterParameters parameters;
    parameters.targetPixelFormat = format;
    return parameters;
}

TEST(ImageSdkStaticTest, SlotNames)
{
    const std::vector<std::pair<TransformId, const char*>> names = {
        {TransformId::VRX, "VRX"},
        {TransformId::UlvoRawDecoder, "UlvoRawDecoder"},
        {TransformId::UlvoCoreDecoder, "UlvoCoreDecoder"},
        {TransformId::PixelTransformIn, "PixelTransformIn"},
        {TransformId::LookTransform, "LookTransform"},
        {TransformId::PixelTransformOut, "PixelTransformOut"},
    };
    for (const auto& [id, name] : names) {
        EXPECT_EQ(ImageSdkStatic::transformName(id), name);
    }
    // 3 is a real enumerator, ProRes, as the ProRes test below shows, yet it has no slot name. The
    // refused number comes back in decimal in the message.
    for (std::uint32_t id : {3U, 7U}) {
        EXPECT_EQ(errorOf([&] { ImageSdkStatic::transformName(static_cast<TransformId>(id)); },
                          ResultCode::INVALID_VALUE),
                  "Invalid transformId " + std::to_string(id));
    }
    ImageSdkStatic chain;
    // An unknown id gives the code and text of the name lookup, INVALID_VALUE, although the chain
    // has no input either and a walk would fail with INVALID_STATE.
    EXPECT_EQ(errorOf([&] { chain.addTransform(static_cast<TransformId>(9), true); }, ResultCode::INVALID_VALUE),
              "Invalid transformId 9");
}

// Without an input every walk fails in the first factory; that shows which calls walk.
TEST(ImageSdkStaticTest, WhichCallsWalk)
{
    ImageSdkStatic chain;
    const std::string refused =
        errorOf([&] { chain.addTransform(TransformId::LookTransform, true); }, ResultCode::INVALID_STATE);
    // rfind with start 0 can match only at the beginning, so this is a prefix test; the reason
    // after the colon is left open.
    EXPECT_EQ(refused.rfind("Invalid metadata for factory LookTransform: ", 0), 0U) << refused;
    EXPECT_STREQ(chain.chainState().message(), refused.c_str());
    EXPECT_FALSE(chain.isConfigured());

    // The failed add has still left the slot in place, so adding it again does not walk. Removing
    // PixelTransformOut, which was not added, does walk and meets the same missing input, hence
    // the identical message.
    EXPECT_NO_THROW(chain.addTransform(TransformId::LookTransform, true));
    EXPECT_EQ(errorOf([&] { chain.removeTransform(TransformId::PixelTransformOut); }, ResultCode::INVALID_STATE),
              refused);
    // reset has to drop both the remembered error and the slots.
    chain.reset();
    EXPECT_TRUE(chain.chainState().isSuccess());
    EXPECT_FALSE(chain.hasTransform(TransformId::LookTransform));
}

// The chain has no input, as in the test before, but the failure is another one: with ProRes the
// error comes from looking up the slot's name, so the code is INVALID_VALUE and the text names no
// factory. The chain's state keeps that lookup error.
TEST(ImageSdkStaticTest, WalkErrorsThroughTheProResSlotNameTheSlotLookup)
{
    ImageSdkStatic chain;
    EXPECT_EQ(errorOf([&] { chain.addTransform(TransformId::ProRes, true); }, ResultCode::INVALID_VALUE),
              "Invalid transformId 3");
    EXPECT_STREQ(chain.chainState().message(), "Invalid transformId 3");
}

// Follows one chain from an input alone, through a factory without parameters, to a configured
// chain. outputDescriptor and createSdkAbstracts throw on the way, while adding the transform does
// not.
TEST(ImageSdkStaticTest, NotReadyIsAStateNotAnException)
{
    ImageSdkStatic chain;
    chain.setInput(rgbFloatPicture());
    EXPECT_TRUE(chain.chainState().isSuccess());
    EXPECT_FALSE(chain.isConfigured()) << "no factory yet";
    // The state is a success without a message here, so nothing follows the colon. Once a factory
    // mismatches, the same text ends with the state's message.
    EXPECT_EQ(errorOf([&] { chain.outputDescriptor(); }, ResultCode::INVALID_STATE),
              "Processing chain is not configured properly: ");

    EXPECT_NO_THROW(chain.addTransform(TransformId::PixelTransformOut, true));
    const Result state = chain.chainState();
    EXPECT_EQ(state.code(), ResultCode::INVALID_STATE);
    EXPECT_EQ(std::string(state.message()).rfind("Mismatch in factory PixelTransformOut: ", 0), 0U)
        << state.message();
    EXPECT_FALSE(chain.isConfigured());
    EXPECT_EQ(errorOf([&] { chain.outputDescriptor(); }, ResultCode::INVALID_STATE),
              std::string("Processing chain is not configured properly: ") + state.message());
    EXPECT_EQ(errorOf([&] { chain.createSdkAbstracts(); }, ResultCode::INVALID_STATE),
              "ImageSdkStatic::createSdkAbstracts: invalid state");

    // Setting the parameters is enough to bring the chain from the failed state to a configured
    // one; no further call is needed. The stored width of 16 passes through the conversion
    // unchanged, and one slot gives one abstraction.
    chain.setParameters(TransformId::PixelTransformOut, target(PixelFormat::RgbaUShortInterleaved));
    ASSERT_TRUE(chain.isConfigured());
    const UncompressedPictureTrackDescriptor out = chain.outputDescriptor();
    EXPECT_EQ(out.pixelFormat, PixelFormat::RgbaUShortInterleaved);
    EXPECT_EQ(out.storedWidth, 16U);
    EXPECT_EQ(chain.outputCapability(TransformId::PixelTransformOut).pixelFormat, PixelFormat::RgbaUShortInterleaved);
    EXPECT_EQ(chain.createSdkAbstracts().size(), 1U);
}

TEST(ImageSdkStaticTest, ParametersGoOnlyToTheirSlots)
{
    ImageSdkStatic chain;
    chain.setInput(rgbFloatPicture());
    // The type of the parameters is checked before the slot: a LookDescriptor for PixelTransformIn
    // is refused for its type although the slot is absent too. A fitting type then meets the
    // missing slot.
    EXPECT_EQ(errorOf([&] { chain.setParameters(TransformId::PixelTransformIn, LookDescriptor{}); },
                      ResultCode::UNKNOWN_ERROR),
              "Invalid id for ParametersType");
    EXPECT_EQ(errorOf([&] { chain.setParameters(TransformId::PixelTransformIn, target(PixelFormat::RgbFloatInterleaved)); },
                      ResultCode::INVALID_STATE),
              "Transform PixelTransformIn not present");
    EXPECT_EQ(errorOf([&] { chain.lastFactory(); }, ResultCode::INVALID_STATE), "No factory present");

    // Both slots take the same parameter type, so the id decides where a value goes. The chain's
    // output follows the last slot: rgb float becomes rgb ushort in PixelTransformIn and aycbcr
    // ushort in PixelTransformOut.
    chain.addTransform(TransformId::PixelTransformIn, false);
    chain.addTransform(TransformId::PixelTransformOut, true);
    chain.setParameters(TransformId::PixelTransformIn, target(PixelFormat::RgbUShortInterleaved));
    chain.setParameters(TransformId::PixelTransformOut, target(PixelFormat::AYCbCrUShortInterleaved));
    ASSERT_TRUE(chain.isConfigured()) << chain.chainState().message();
    EXPECT_EQ(chain.outputDescriptor().pixelFormat, PixelFormat::AYCbCrUShortInterleaved);
    EXPECT_EQ(chain.createSdkAbstracts().size(), 2U);
    ASSERT_TRUE(chain.pixelTransformOutParameters());
    EXPECT_EQ(chain.pixelTransformOutParameters()->targetPixelFormat, PixelFormat::AYCbCrUShortInterleaved);
}

TEST(ImageSdkStaticTest, TrialsLeaveThePreviousParameters)
{
    ImageSdkStatic chain;
    chain.setInput(rgbFloatPicture());
    chain.addTransform(TransformId::PixelTransformOut, true);

    PixelFormatConverterConstraints constraints;
    // An empty string means accepted; a refusal comes back as text and is not thrown. The trial
    // works although the chain has no parameters yet and so is not configured.
    EXPECT_EQ(chain.validateParameters(target(PixelFormat::RgbaUShortInterleaved), constraints), "");
    EXPECT_FALSE(chain.pixelTransformOutParameters()) << "no parameters before, none after";

    chain.setParameters(TransformId::PixelTransformOut, target(PixelFormat::RgbaFloatInterleaved));
    EXPECT_EQ(chain.validateParameters(target(PixelFormat::AYCbCrUShortInterleaved), constraints), "");
    // A Bayer target is refused, and neither this trial nor the accepted one before it may replace
    // the rgba float set above. That the chain is still configured shows that the refusal left no
    // failed state behind.
    EXPECT_FALSE(chain.validateParameters(target(PixelFormat::BayerRggbUShort), constraints).empty());
    ASSERT_TRUE(chain.pixelTransformOutParameters());
    EXPECT_EQ(chain.pixelTransformOutParameters()->targetPixelFormat, PixelFormat::RgbaFloatInterleaved);
    EXPECT_TRUE(chain.isConfigured());
}

// Builds a look of three operators. Besides the source colour space just the red slope varies,
// which lets slopeOf tell looks apart. The source has to equal the colour space that reaches the
// look, or the look is refused.
LookDescriptor gradedLook(float slope, ColorSpace source = ColorSpace::gamvo4Tonra4())
{
    Cdl cdl;
    cdl.slope = {slope, 1.0f, 1.0f};
    cdl.power = {1.0f, 1.0f, 1.0f};
    cdl.saturation = 1.0f;
    Lut3d lut;
    // Two mesh points per axis give 2 x 2 x 2 = 8 nodes of three values, so data needs 24 numbers.
    // Divided by the scaling factor 65535, each node equals its own corner, with red changing
    // fastest (the second node is 1, 0, 0), so the table is an identity.
    lut.meshPoints = 2;
    lut.scalingFactor = 65535;
    lut.data = {0, 0, 0, 65535, 0, 0, 0, 65535, 0, 65535, 65535, 0, 0, 0, 65535, 65535, 0, 65535, 0, 65535, 65535,
                65535, 65535, 65535};
    LookDescriptor look;
    // The CDL has to stay first, because slopeOf reads the front operator as a Cdl.
    look.operators = {cdl, lut, ColorSpaceTransform(ColorSpace::rec709Bt1886())};
    look.sourceColorSpace = source;
    look.targetColorSpace = ColorSpace::rec709Bt1886();
    return look;
}

// Gives 0 for a missing look or one without operators, a value no test here sets as slope.
// std::get throws std::bad_variant_access when the front operator is not a Cdl, so this fits looks
// built like those of gradedLook.
float slopeOf(const std::optional<LookDescriptor>& look)
{
    return look && !look->operators.empty() ? std::get<Cdl>(look->operators.front()).slope[0] : 0.0f;
}

// A look is tried apart from the live slot; setting the tried look then gives the same chain as
// setting it directly, and a different one is set as given.
TEST(ImageSdkStaticTest, ALookTriedAndThenSetIsTheLookOfTheChain)
{
    ImageSdkStatic chain;
    chain.setInput(rgbFloatPicture());
    chain.addTransform(TransformId::LookTransform, false);
    chain.addTransform(TransformId::PixelTransformOut, false);
    chain.setParameters(TransformId::PixelTransformOut, target(PixelFormat::RgbaUShortInterleaved));
    chain.setParameters(TransformId::LookTransform, gradedLook(1.0f));
    ASSERT_TRUE(chain.isConfigured()) << chain.chainState().message();

    LookConstraints constraints;
    EXPECT_EQ(chain.validateParameters(gradedLook(1.5f), constraints), "");
    EXPECT_FLOAT_EQ(slopeOf(chain.lookParameters()), 1.0f) << "a trial leaves the live look";
    chain.setParameters(TransformId::LookTransform, gradedLook(1.5f));
    EXPECT_FLOAT_EQ(slopeOf(chain.lookParameters()), 1.5f);
    ASSERT_TRUE(chain.isConfigured()) << chain.chainState().message();
    EXPECT_EQ(chain.outputDescriptor().colorSpace, ColorSpace::rec709Bt1886());
    EXPECT_EQ(chain.outputDescriptor().pixelFormat, PixelFormat::RgbaUShortInterleaved);
    EXPECT_EQ(chain.createSdkAbstracts().size(), 2U);

    // Tried one look, set another: the one set counts.
    EXPECT_EQ(chain.validateParameters(gradedLook(2.0f), constraints), "");
    // The last trial had slope 2.0, yet 0.5 is set. Were the tried look taken over without
    // comparing it with the given one, slopeOf would give 2.0 here.
    chain.setParameters(TransformId::LookTransform, gradedLook(0.5f));
    EXPECT_FLOAT_EQ(slopeOf(chain.lookParameters()), 0.5f);
    EXPECT_TRUE(chain.isConfigured());

    // A refused trial changes nothing, and the next good trial is set as usual.
    const std::string refused = chain.validateParameters(gradedLook(3.0f, ColorSpace::gamvo3Tonra3()), constraints);
    // The input is gamvo4Tonra4 and the look claims gamvo3Tonra3, so the refusal has to name the
    // source colour space.
    EXPECT_NE(refused.find("source colour space"), std::string::npos) << refused;
    EXPECT_FLOAT_EQ(slopeOf(chain.lookParameters()), 0.5f);
    EXPECT_EQ(chain.validateParameters(gradedLook(0.75f), constraints), "");
    chain.setParameters(TransformId::LookTransform, gradedLook(0.75f));
    EXPECT_FLOAT_EQ(slopeOf(chain.lookParameters()), 0.75f);
    EXPECT_TRUE(chain.isConfigured());

    // A new input: the trial follows it, and a look that no longer fits is refused.
    UncompressedPictureTrackDescriptor tonra3 = rgbFloatPicture();
    // The live look, slope 0.75 with source gamvo4Tonra4, no longer fits after this, so the chain
    // stops being configured. A trial still works in that state, and setting the look that fits
    // the new input repairs the chain.
    tonra3.colorSpace = ColorSpace::gamvo3Tonra3();
    chain.setInput(tonra3);
    EXPECT_FALSE(chain.isConfigured());
    EXPECT_EQ(chain.validateParameters(gradedLook(1.25f, ColorSpace::gamvo3Tonra3()), constraints), "");
    chain.setParameters(TransformId::LookTransform, gradedLook(1.25f, ColorSpace::gamvo3Tonra3()));
    EXPECT_TRUE(chain.isConfigured()) << chain.chainState().message();
    EXPECT_FALSE(chain.validateParameters(gradedLook(1.0f), constraints).empty());
}

TEST(ImageSdkStaticTest, DumpOfAnEmptyChainIsOneLine)
{
    DalvLibTest::LogCapture log;
    ImageSdkStatic chain;
    chain.dumpChainState();
    EXPECT_EQ(log.messages(), std::vector<std::string>{"[DalvLib] Processing chain is not yet configured!"});
}

TEST(ImageSdkStaticTest, DumpOfAConfiguredChain)
{
    ImageSdkStatic chain;
    chain.setInput(rgbFloatPicture());
    chain.addTransform(TransformId::PixelTransformOut, false);
    chain.setParameters(TransformId::PixelTransformOut, target(PixelFormat::RgbaUShortInterleaved));
    // The capture starts after the set-up, so only what is logged from here on counts: three
    // headings, each followed by one line, make six.
    DalvLibTest::LogCapture log;
    chain.dumpChainState();
    const std::vector<std::string> lines = log.messages();
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_EQ(lines[0], "[DalvLib] Metadata:");
    EXPECT_NE(lines[1].find("uncompressedPictureTrackDescriptor"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "[DalvLib] Parameters:");
    EXPECT_NE(lines[3].find("rgba/ushort/interleaved"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "[DalvLib] Capability:");
    EXPECT_NE(lines[5].find("rgba/ushort/interleaved"), std::string::npos) << lines[5];
}

TEST(ImageSdkStaticTest, DumpOfAChainInAFailedStateIsOneLine)
{
    ImageSdkStatic chain;
    chain.setInput(rgbFloatPicture());
    chain.addTransform(TransformId::PixelTransformOut, true);
    // A slot is present here, unlike in the empty chain, but it has no parameters. The dump has to
    // answer both cases with the same single line.
    ASSERT_FALSE(chain.chainState().isSuccess());
    DalvLibTest::LogCapture log;
    chain.dumpChainState();
    EXPECT_EQ(log.messages(), std::vector<std::string>{"[DalvLib] Processing chain is not yet configured!"});
}

TEST(ImageSdkStaticTest, DumpListsTheParametersOfEverySlotInOrder)
{
    ImageSdkStatic chain;
    chain.setInput(rgbFloatPicture());
    chain.addTransform(TransformId::PixelTransformIn, false);
    chain.addTransform(TransformId::PixelTransformOut, false);
    chain.setParameters(TransformId::PixelTransformIn, target(PixelFormat::RgbUShortInterleaved));
    chain.setParameters(TransformId::PixelTransformOut, target(PixelFormat::AYCbCrUShortInterleaved));
    ASSERT_TRUE(chain.isConfigured()) << chain.chainState().message();
    DalvLibTest::LogCapture log;
    chain.dumpChainState();
    const auto entries = log.entries();
    // One line more than with a single slot: each slot has its own parameter line, in chain order,
    // while the capability is given once, for the last slot with its aycbcr output.
    ASSERT_EQ(entries.size(), 7U);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.level, LogLevel::Info) << entry.message;
        EXPECT_EQ(entry.message.rfind("[DalvLib] ", 0), 0U) << entry.message;
    }
    EXPECT_EQ(entries[0].message, "[DalvLib] Metadata:");
    EXPECT_EQ(entries[2].message, "[DalvLib] Parameters:");
    EXPECT_NE(entries[3].message.find("rgb/ushort/interleaved"), std::string::npos) << entries[3].message;
    EXPECT_NE(entries[4].message.find("aycbcr/ushort/interleaved"), std::string::npos) << entries[4].message;
    EXPECT_EQ(entries[5].message, "[DalvLib] Capability:");
    EXPECT_NE(entries[6].message.find("aycbcr/ushort/interleaved"), std::string::npos) << entries[6].message;
}

} // namespace
} // namespace DalvLib::Sdk
