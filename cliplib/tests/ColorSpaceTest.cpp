/*
 * Tests the list of supported colour spaces, the HDR query with its errors, and the JSON form of
 * several SDK enums. The colour space tests walk the shared list or pass combinations outside it.
 * The JSON tests call to_json and from_json directly, with two helpers that turn a thrown error
 * into its text for comparison.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Json.h"
#include "DalvLib/Sdk/ColorSpace.h"
#include "DalvLib/Sdk/SdkEnumTexts.h"

#include <gtest/gtest.h>

#include <thread>

using namespace DalvLib;
using namespace DalvLib::Sdk;

namespace {

TEST(ColorSpace, SupportedListInOrder)
{
    const ColorSpaceList list = supportedColorSpaces();
    // Fatal on mismatch, because the fixed index 12 below relies on this size.
    ASSERT_EQ(list.size, 13u);
    EXPECT_EQ(list.data[0], ColorSpace::acesAp0Linear());
    EXPECT_EQ(list.data[12], ColorSpace::p3D65Pq());
    for (std::size_t i = 0; i < list.size; ++i)
        EXPECT_TRUE(isSupported(list.data[i])) << i;
}

TEST(ColorSpace, FirstCallsFromManyThreadsSeeOneList)
{
    // Each thread writes its own element, so no lock is needed; the joins make the writes visible
    // before the comparison.
    std::vector<const ColorSpace*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = supportedColorSpaces().data; });
    for (auto& t : threads)
        t.join();
    // Equal addresses show that racing first calls got the same storage, not merely equal
    // contents.
    for (const ColorSpace* p : seen)
        EXPECT_EQ(p, seen[0]);
}

TEST(ColorSpace, HdrOnlyForPqAndHlg)
{
    const ColorSpaceList list = supportedColorSpaces();
    for (std::size_t i = 0; i < list.size; ++i) {
        const ColorSpace cs = list.data[i];
        // The expected value is spelled out by hand, so a newly listed PQ or HLG space must be
        // added here too.
        const bool hdr = cs == ColorSpace::rec2020Pq() || cs == ColorSpace::rec2020Hlg() || cs == ColorSpace::p3D65Pq();
        EXPECT_EQ(isHdr(cs), hdr) << i;
    }
}

TEST(ColorSpace, UnsupportedCombinations)
{
    // An empty value, then two whose parts are known but whose combination is not supported, such
    // as P3 PQ with D60 in place of D65.
    for (const ColorSpace cs : {ColorSpace{}, ColorSpace{Primaries::Rec709, WhitePoint::D65, TransferCurve::PQ},
                                ColorSpace{Primaries::P3, WhitePoint::D60, TransferCurve::PQ}}) {
        EXPECT_FALSE(isSupported(cs));
        try {
            // For an unsupported space isHdr() must throw; returning false would reach
            // ADD_FAILURE.
            isHdr(cs);
            ADD_FAILURE();
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), ResultCode::INVALID_ARGUMENT);
        }
    }
}

TEST(ColorSpace, UnsupportedMessageShowsTheSdkTextForm)
{
    const ColorSpace rec709Pq{Primaries::Rec709, WhitePoint::D65, TransferCurve::PQ};
    const ColorSpace outOfRange{static_cast<Primaries>(9), static_cast<WhitePoint>(9), static_cast<TransferCurve>(9)};
    const std::vector<std::pair<ColorSpace, std::string>> cases = {
        {rec709Pq, "Colorspace " + toString(rec709Pq) + " is not supported."},
        {ColorSpace{}, "Colorspace // is not supported."},
        // No text at all: the numbers, and still the same error code.
        {outOfRange, "Colorspace 9/9/9 is not supported."},
    };
    for (const auto& [cs, message] : cases) {
        try {
            isHdr(cs);
            ADD_FAILURE() << message;
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), ResultCode::INVALID_ARGUMENT);
            EXPECT_EQ(e.message(), message);
            // Ties the error to the source path it is raised from, so moving that code breaks this
            // check.
            EXPECT_NE(std::string(e.sourceFile()).find("Metadata/Sdk/ColorSpace"), std::string::npos);
        }
    }
}

// Returns the error text of a failed write, or "" when nothing was thrown, so an unexpected
// success shows up as a text mismatch.
template <typename E>
std::string writeError(E value)
{
    try {
        json j;
        to_json(j, value);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The reading counterpart of writeError; the value read is dropped, as only the error text
// matters.
template <typename E>
std::string readError(const json& j)
{
    try {
        E value{};
        from_json(j, value);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(JsonEnums, EmptyTextIsNoneForColourSpaceFields)
{
    json j;
    to_json(j, Primaries::None);
    EXPECT_EQ(j, "");
    // Starts from AP0 so that a read which left the target alone would be noticed.
    Primaries p = Primaries::AP0;
    from_json(j, p);
    EXPECT_EQ(p, Primaries::None);
    to_json(j, TransferCurve::None);
    EXPECT_EQ(j, "");
    to_json(j, WhitePoint::None);
    EXPECT_EQ(j, "");
    from_json(json("Rec.709"), p);
    EXPECT_EQ(p, Primaries::Rec709);
}

TEST(JsonEnums, Failures)
{
    const std::string schema = "Input JSON does not conform to schema!";
    // Unlike the colour space fields, these enums do not accept empty text.
    EXPECT_EQ(readError<ColorimetricDataSetIdentifier>(json("")), schema);
    EXPECT_EQ(readError<ColorFilterArrayLayout>(json("")), schema);
    EXPECT_EQ(readError<ColorFilterArrayLayout>(json("RGGB")), schema);
    EXPECT_EQ(readError<Primaries>(json(nullptr)), schema);
    // Names are case-sensitive: "Rec.709" is accepted in the test above, "rec.709" is not.
    EXPECT_EQ(readError<Primaries>(json("rec.709")), schema);
    EXPECT_EQ(readError<NoiseReductionMode>(json("UVNR-2")), schema);
    // This enum reports the offending JSON itself, so a number appears bare and a string keeps its
    // quotes.
    EXPECT_EQ(readError<UlvorawPictureEssenceCoding>(json(3)), "Unknown UlvorawPictureEssenceCoding JSON value: 3");
    EXPECT_EQ(readError<UlvorawPictureEssenceCoding>(json("foo")),
              "Unknown UlvorawPictureEssenceCoding JSON value: \"foo\"");
    // UVNR2 is refused in both directions: its text on reading and its value on writing.
    EXPECT_EQ(writeError(NoiseReductionMode::UVNR2), "Unknown NoiseReductionMode value: 2");
    EXPECT_EQ(writeError(static_cast<TransferCurve>(8)), "Unknown TransferCurve value: 8");
    EXPECT_EQ(writeError(static_cast<ColorFilterArrayLayout>(5)), "Unknown ColorFilterArrayLayout value: 5");
    EXPECT_EQ(writeError(static_cast<UlvorawPictureEssenceCoding>(7)), "Unknown UlvorawPictureEssenceCoding value: 7");
}

TEST(JsonEnums, FailedReadLeavesTheTargetUnchanged)
{
    // Preset to DCI so that an assignment made before the throw would show.
    WhitePoint w = WhitePoint::DCI;
    EXPECT_THROW(from_json(json("d65"), w), std::runtime_error);
    EXPECT_EQ(w, WhitePoint::DCI);
}

} // namespace
