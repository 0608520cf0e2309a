/*
 * Fixes the JSON form of the decoder parameters: the exact text that toJson writes, the input that
 * fromJson accepts or converts, and the errors for the rest. Most tests go from a record to text
 * and back, or from text to a record whose rewritten form is compared. Errors are collected
 * through failureOf as a kind, an id and a message. Equality is tested here as well because it
 * works on the JSON values, so a record that cannot be written cannot be compared either.
 */
#include "DalvLib/Sdk/JsonForm.h"
#include "Failure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace DalvLib;
using namespace DalvLib::Sdk;
using namespace DalvLibTest;

namespace {

// Sets every member of the raw record, including a flag that is false, so a writer that dropped
// false as if it were unset would be noticed. The floats are exact in binary, which keeps their
// text short.
UlvoRawDecoderParameters everyRawMember()
{
    UlvoRawDecoderParameters p;
    p.inputCrop = InputCrop{4096, 2160, 8, 16};
    p.outputScaling = OutputScaling{1920, 1080};
    p.applyFlip = true;
    p.applyFlop = false;
    p.colorTemperatureOverride = 5600;
    p.tintOverride = -2.5f;
    p.exposureIndexOverride = 800;
    p.lensSqueezeOverride = 1.25f;
    p.fitAspectMode = FitAspectMode::Boxed;
    p.debayer = Debayer{DebayerMode::VQD5SW, Vqd5SwParams{100, 90, 50}};
    p.inputBinning = InputBinning::Bin2x2;
    p.userPixelMask = std::vector<PixelCoordinate>{{3, 4}, {1, 2}};
    p.textureGen1Override = TextureGen1Override{NoiseReductionMode::UVNR1, 2.5f, 10.0f, -1.0f};
    p.transferCurveOverride = TransferCurve::Tonra4;
    return p;
}

TEST(DecoderParametersJson, EveryRawMemberInKeyOrderAtEveryLevel)
{
    // Object keys come out sorted at each level, whatever the order of assignment: finetuneBlue
    // stands before finetuneRed. List elements keep their own order, so {3, 4} stays before {1,
    // 2}. The texts must match character by character, without spaces.
    EXPECT_EQ(toJson(everyRawMember()),
              R"({"applyFlip":true,"applyFlop":false,"colorTemperatureOverride":5600,)"
              R"("debayer":{"mode":"VQD5SW","vqd5SwParams":{"finetuneBlue":50,"finetuneGreen":90,"finetuneRed":100}},)"
              R"("exposureIndexOverride":800,"fitAspectMode":"boxed",)"
              R"("inputBinning":"bin2x2",)"
              R"("inputCrop":{"displayHeightOverride":2160,"displayWidthOverride":4096,"displayXOffsetOverride":8,"displayYOffsetOverride":16},)"
              R"("lensSqueezeOverride":1.25,"outputScaling":{"targetHeight":1080,"targetWidth":1920},)"
              R"("textureGen1Override":{"detailOverride":-1.0,"noiseReductionModeOverride":"uvnr1","noiseReductionStrengthOverride":2.5,"sharpnessOverride":10.0},)"
              R"("tintOverride":-2.5,"transferCurveOverride":"Tonra4",)"
              R"("userPixelMask":{"pixelCoordinate":[{"xPos":3,"yPos":4},{"xPos":1,"yPos":2}]}})");
}

TEST(DecoderParametersJson, EveryMemberReadsBackEqual)
{
    const UlvoRawDecoderParameters raw = everyRawMember();
    // The result is checked by equality, by its text and by single values, so an error in the
    // equality operator alone cannot hide a loss.
    const UlvoRawDecoderParameters rawBack = fromJson<UlvoRawDecoderParameters>(toJson(raw));
    EXPECT_TRUE(rawBack == raw);
    EXPECT_EQ(toJson(rawBack), toJson(raw));
    ASSERT_TRUE(rawBack.userPixelMask.has_value());
    EXPECT_EQ(rawBack.userPixelMask->at(0).xPos, 3u);
    EXPECT_EQ(rawBack.lensSqueezeOverride, 1.25f);
    EXPECT_EQ(rawBack.fitAspectMode, FitAspectMode::Boxed);

    UlvoCoreDecoderParameters core;
    core.inputCrop = InputCrop{16, 16, 0, 0};
    core.proxyMode = UlvoCoreProxyMode::QuarterBase;
    core.fitAspectMode = FitAspectMode::Cropped;
    EXPECT_EQ(toJson(core),
              R"({"fitAspectMode":"cropped","inputCrop":{"displayHeightOverride":16,"displayWidthOverride":16,)"
              R"("displayXOffsetOverride":0,"displayYOffsetOverride":0},"proxyMode":"quarterBase"})");
    EXPECT_TRUE(fromJson<UlvoCoreDecoderParameters>(toJson(core)) == core);
}

TEST(DecoderParametersJson, ShortFormsAndNumbers)
{
    UlvoRawDecoderParameters p;
    // A record with nothing set is written as null and not as an empty object.
    EXPECT_EQ(toJson(p), "null");
    p.applyFlip = true;
    p.tintOverride = 0.5f;
    EXPECT_EQ(toJson(p), R"({"applyFlip":true,"tintOverride":0.5})");
    p.tintOverride = 1.1f;
    // The float is widened to double before it is written. The float nearest to 1.1 is about
    // 1.1000000238, and the text has the digits needed to restore that double. Whole values keep a
    // ".0", as the next check shows.
    EXPECT_EQ(toJson(p), R"({"applyFlip":true,"tintOverride":1.100000023841858})");
    p.tintOverride = 2.0f;
    EXPECT_EQ(toJson(p), R"({"applyFlip":true,"tintOverride":2.0})");

    UlvoRawDecoderParameters texture;
    // Inside this record the three unset numbers are written as null, while the unset noise
    // reduction mode is left out. Unset members of the top level are left out altogether.
    texture.textureGen1Override = TextureGen1Override{};
    EXPECT_EQ(toJson(texture),
              R"({"textureGen1Override":{"detailOverride":null,"noiseReductionStrengthOverride":null,"sharpnessOverride":null}})");
    const UlvoRawDecoderParameters textureBack = fromJson<UlvoRawDecoderParameters>(toJson(texture));
    ASSERT_TRUE(textureBack.textureGen1Override.has_value());
    EXPECT_FALSE(textureBack.textureGen1Override->detailOverride.has_value());
    EXPECT_TRUE(textureBack == texture);

    UlvoRawDecoderParameters mask;
    // A mask that is set but empty must stay distinct from no mask, so it is written as an empty
    // list and comes back as a set, empty optional.
    mask.userPixelMask = std::vector<PixelCoordinate>{};
    EXPECT_EQ(toJson(mask), R"({"userPixelMask":{"pixelCoordinate":[]}})");
    const UlvoRawDecoderParameters maskBack = fromJson<UlvoRawDecoderParameters>(toJson(mask));
    ASSERT_TRUE(maskBack.userPixelMask.has_value());
    EXPECT_TRUE(maskBack.userPixelMask->empty());
}

TEST(DecoderParametersJson, DocumentsWithoutMembersReadAsNothingSet)
{
    // Input that is valid JSON but not an object counts as a record without members. Unknown keys
    // are skipped, and null for applyFlip means unset.
    for (const char* text : {"null", "[]", "0", R"("text")", "{}", R"({"applyFlip":null,"unknown":[1,2]})"}) {
        const UlvoRawDecoderParameters p = fromJson<UlvoRawDecoderParameters>(text);
        EXPECT_EQ(toJson(p), "null") << text;
    }
    // A member of the other kind is ignored.
    EXPECT_EQ(toJson(fromJson<UlvoCoreDecoderParameters>(R"({"debayer":{"mode":"VQD7HW"},"applyFlop":true})")),
              R"({"applyFlop":true})");
}

TEST(DecoderParametersJson, ConversionsOfTheMemberTypes)
{
    struct Case {
        const char* text;
        const char* written;
    };
    // Numbers are converted rather than refused: true becomes 1, 5600.7 loses its fraction and
    // becomes 5600, and false becomes 0.0 for a float. The reverse does not hold, since the
    // failure test below shows applyFlip refusing the number 1.
    const std::vector<Case> cases = {
        {R"({"colorTemperatureOverride":true})", R"({"colorTemperatureOverride":1})"},
        {R"({"colorTemperatureOverride":5600.7})", R"({"colorTemperatureOverride":5600})"},
        {R"({"tintOverride":false})", R"({"tintOverride":0.0})"},
        {R"({"tintOverride":3})", R"({"tintOverride":3.0})"},
        {R"({"debayer":{"mode":"VQD7HW"}})", R"({"debayer":{"mode":"VQD7HW"}})"},
        {R"({"textureGen1Override":{}})",
         R"({"textureGen1Override":{"detailOverride":null,"noiseReductionStrengthOverride":null,"sharpnessOverride":null}})"},
        {R"({"transferCurveOverride":"Tonra3","inputBinning":"off"})",
         R"({"inputBinning":"off","transferCurveOverride":"Tonra3"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toJson(fromJson<UlvoRawDecoderParameters>(c.text)), c.written) << c.text;
}

TEST(DecoderParametersJson, ReadingFailuresCarryTheLibraryTexts)
{
    // The id is the JSON library's exception number, the result code of an ErrorValue, or 0 for
    // another standard exception. An empty message means that the text is not compared.
    struct Case {
        const char* text;
        std::string kind;
        int id;
        std::string message;
    };
    // Null is no general way to say unset: fitAspectMode demands a string and fails. The two large
    // numbers fail at different stages: 1e300 fits a double but exceeds the float maximum of about
    // 3.4e38, while 1e999 is too large even for a double, so the parser itself refuses it.
    const std::vector<Case> cases = {
        {R"({"fitAspectMode":null})", "json", 302, "[json.exception.type_error.302] type must be string, but is null"},
        {R"({"colorTemperatureOverride":"5600"})", "json", 302,
         "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"applyFlip":1})", "json", 302, "[json.exception.type_error.302] type must be boolean, but is number"},
        {R"({"debayer":{"vqd5SwParams":{"finetuneRed":1,"finetuneGreen":2,"finetuneBlue":3}}})", "json", 403,
         "[json.exception.out_of_range.403] key 'mode' not found"},
        {R"({"inputCrop":{"displayWidthOverride":16,"displayHeightOverride":16,"displayXOffsetOverride":0}})", "json",
         403, "[json.exception.out_of_range.403] key 'displayYOffsetOverride' not found"},
        {R"({"debayer":7})", "json", 304, "[json.exception.type_error.304] cannot use at() with number"},
        {R"({"userPixelMask":{"pixelCoordinate":{}}})", "json", 302,
         "[json.exception.type_error.302] type must be array, but is object"},
        {R"({"userPixelMask":{"pixelCoordinate":[{"xPos":1}]}})", "json", 403,
         "[json.exception.out_of_range.403] key 'yPos' not found"},
        {R"({"fitAspectMode":"wide"})", "ErrorValue", static_cast<int>(ResultCode::INVALID_VALUE),
         "toFitAspectMode() fails for invalid value: wide"},
        {R"({"debayer":{"mode":"VQD9"}})", "ErrorValue", static_cast<int>(ResultCode::INVALID_VALUE),
         "toDebayerMode() fails for invalid value: VQD9"},
        {R"({"inputBinning":"bin3x3"})", "ErrorValue", static_cast<int>(ResultCode::INVALID_VALUE),
         "toInputBinning() fails for invalid value: bin3x3"},
        {R"({"applyFlip":tru})", "json", 101, ""},
        {R"({"applyFlip":true} /* no comments */)", "json", 101, ""},
        {R"({"tintOverride":1e300})", "std", 0, "Number 1e+300 is out of the 32-bit float range"},
        {R"({"tintOverride":-1e999})", "json", 406, ""},
    };
    for (const Case& c : cases) {
        const Failure f = failureOf([&] { (void)fromJson<UlvoRawDecoderParameters>(c.text); });
        EXPECT_EQ(f.kind, c.kind) << c.text;
        EXPECT_EQ(f.id, c.id) << c.text;
        if (!c.message.empty()) {
            EXPECT_EQ(f.message, c.message) << c.text;
        }
    }
    const Failure core = failureOf([] { (void)fromJson<UlvoCoreDecoderParameters>(R"({"proxyMode":"eighth"})"); });
    EXPECT_EQ(core.message, "toUlvoCoreProxyMode() fails for invalid value: eighth");
}

TEST(DecoderParametersJson, ValuesWithoutTextFailToWriteAndToCompare)
{
    UlvoRawDecoderParameters p;
    // No enumerator has this value, so there is no text to write for it.
    p.fitAspectMode = static_cast<FitAspectMode>(9);
    const Failure write = failureOf([&] { (void)toJson(p); });
    EXPECT_EQ(write.kind, "ErrorValue");
    EXPECT_EQ(write.id, static_cast<int>(ResultCode::INVALID_VALUE));
    EXPECT_EQ(write.message, "toString() fails for invalid FitAspectMode value.");
    // Even comparing a record with itself throws the same error, because both sides are converted
    // to JSON first.
    EXPECT_EQ(failureOf([&] { (void)(p == p); }).message, write.message);
    UlvoRawDecoderParameters text;
    text.tintOverride = 0.5f;
    // A valid member next to the bad one does not help; the write as a whole fails.
    text.debayer = Debayer{static_cast<DebayerMode>(200), std::nullopt};
    EXPECT_EQ(failureOf([&] { (void)toJson(text); }).kind, "ErrorValue");
}

TEST(DecoderParametersJson, DeepNestingIsRefusedWithoutCrashing)
{
    // The brackets are balanced, so the depth is what gets this refused; a short "[]" reads as a
    // record with nothing set.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const Failure f = failureOf([&] { (void)fromJson<UlvoRawDecoderParameters>(deep); });
    EXPECT_NE(f.kind, "nothing");
}

TEST(DecoderParametersJson, EqualityFollowsTheJsonValues)
{
    UlvoRawDecoderParameters a;
    UlvoRawDecoderParameters b;
    EXPECT_TRUE(a == b);
    // The other record has no tint yet, so this compares a set member with an absent one.
    a.tintOverride = 1.1f;
    EXPECT_TRUE(a != b);
    b.tintOverride = 1.1f;
    EXPECT_TRUE(a == b);
    // Seven decimals are kept: the JSON value holds the float exactly.
    b.tintOverride = 1.1000001f;
    EXPECT_TRUE(a != b);
    // Zero and negative zero are equal as numbers, so the comparison is numeric and not one of
    // written text.
    b.tintOverride = -0.0f;
    a.tintOverride = 0.0f;
    EXPECT_TRUE(a == b);
    // As usual for floating point, NaN is not equal to itself, so a record holding one differs
    // even from itself, and both operators have to agree on that.
    a.tintOverride = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(a == a);
    EXPECT_TRUE(a != a);

    UlvoRawDecoderParameters first;
    UlvoRawDecoderParameters second;
    // The same coordinates in a different order make different masks.
    first.userPixelMask = std::vector<PixelCoordinate>{{1, 2}, {3, 4}};
    second.userPixelMask = std::vector<PixelCoordinate>{{3, 4}, {1, 2}};
    EXPECT_TRUE(first != second);
    second.userPixelMask = first.userPixelMask;
    EXPECT_TRUE(first == second);

    UlvoCoreDecoderParameters c1;
    UlvoCoreDecoderParameters c2;
    // None is a value of its own: a proxy mode set to None is not equal to one that is absent.
    c1.proxyMode = UlvoCoreProxyMode::None;
    EXPECT_TRUE(c1 != c2);
    c2.proxyMode = UlvoCoreProxyMode::None;
    EXPECT_TRUE(c1 == c2);
}

} // namespace
