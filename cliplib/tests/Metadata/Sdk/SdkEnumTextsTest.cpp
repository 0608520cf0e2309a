/*
 * Checks the conversions between the program's enumerations and the texts the Image SDK uses for
 * them. There are two kinds: lenient ones, which log one warning when their table has no match and
 * then try the JSON display text, and strict ones, which throw at once and log nothing. Colour
 * spaces are built from three lenient parts joined by slashes and inherit their warnings and
 * errors. Tables of rows drive the tests: round trips must leave the log empty, and misses must
 * give an exact result or an exact error message. The generic JSON conversions that the lenient
 * ones fall back to are checked at the end.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Sdk/SdkEnumTexts.h"
#include "LogCapture.h"

#include <UlvoImageSdk/Names.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <string>
#include <vector>

using namespace DalvLib;
using namespace DalvLib::Sdk;
using DalvLibTest::LogCapture;

namespace {

namespace Structural = UlvoImageSdk::Metadata::Structural;
namespace RawDecoder = UlvoImageSdk::Transform::UlvoRawDecoder;

// What a call threw, if anything. The defaults describe a call that returned normally, so its
// message is empty and can be compared directly with an empty expected error.
struct Thrown {
    bool thrown = false;
    ResultCode code = ResultCode::SUCCESS;
    std::string message;
};

// Runs the call and turns an ErrorValue into a plain record, so code and message can be compared
// after it. An exception of another type is not caught here and goes on to the test.
Thrown thrownBy(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ErrorValue& e) {
        return {true, e.code(), e.message()};
    }
    return {};
}

// The exact warning for a value without a table row. The value is shown as a number, because there
// is no text for it.
std::string toStringWarning(unsigned value)
{
    return "[DalvLib] No Image SDK string value found for enum value with index " + std::to_string(value) +
           " in toString() conversion.";
}

// The exact warning for a text without a table row. The text goes in as it is, without quotes, so
// an empty one leaves two spaces in a row.
std::string fromStringWarning(const std::string& text)
{
    return "[DalvLib] No Image SDK string value found for " + text + " in fromString() conversion.";
}

// One expected pair of value and text. The text is a std::string, so rows can take both literals
// and the constants from the SDK's name functions.
template <typename E>
struct Row {
    E value;
    std::string text;
};

// Every row converts both ways without a word in the log.
template <typename E>
void expectSilentRoundTrips(const std::vector<Row<E>>& rows)
{
    // Created before the first conversion, so a warning from any row would be seen. An empty log
    // proves that the table itself had the row, since the fallback to the JSON text also succeeds
    // for some values but warns first.
    LogCapture log;
    for (const Row<E>& row : rows) {
        EXPECT_EQ(toString(row.value), row.text) << static_cast<int>(row.value);
        // Qualified because DalvLib has a fromString of its own, which knows only the JSON texts.
        EXPECT_EQ(Sdk::fromString<E>(row.text), row.value) << row.text;
    }
    EXPECT_TRUE(log.entries().empty());
}

TEST(SdkEnumTexts, LenientTablesConvertBothWaysSilently)
{
    namespace PEC = Structural::PictureEssenceCoding;
    using C = UlvorawPictureEssenceCoding;
    // The type is given explicitly since it cannot be deduced from nested braces. Uncompressed is
    // not among the rows: it has no SDK text and is covered by the misses.
    expectSilentRoundTrips<C>({
        {C::PictureCoding12bit, PEC::ulvoraw_uncompressed_12bit()},
        {C::PictureCoding12bitReverse, PEC::ulvoraw_uncompressed_12bit_reverse()},
        {C::PictureCoding13bit, PEC::ulvoraw_uncompressed_13bit()},
        {C::PictureCoding12bitVrx, "ulvoraw_compressed_12bit_vrx"},
        {C::PictureCoding12bitReverseVrx, "ulvoraw_compressed_12bit_reverse_vrx"},
        {C::PictureCoding13bitVrx, "ulvoraw_compressed_13bit_vrx"},
    });
    namespace CP = Structural::ColorPrimaries;
    // None is a real row with an empty text, so it converts both ways without a warning. The same
    // holds for white points and transfer curves.
    expectSilentRoundTrips<Primaries>({
        {Primaries::None, ""},
        {Primaries::AP0, CP::ap0()},
        {Primaries::Gamvo3, CP::gamvo3()},
        {Primaries::Gamvo4, CP::gamvo4()},
        {Primaries::P3, CP::p3()},
        {Primaries::Rec2020, CP::rec2020()},
        {Primaries::Rec709, CP::rec709()},
    });
    namespace WP = Structural::WhitePoint;
    expectSilentRoundTrips<WhitePoint>({
        {WhitePoint::None, ""},
        {WhitePoint::D60, WP::d60()},
        {WhitePoint::D65, WP::d65()},
        {WhitePoint::DCI, WP::dci()},
    });
    namespace TC = Structural::TransferCurve;
    expectSilentRoundTrips<TransferCurve>({
        {TransferCurve::None, ""},
        {TransferCurve::BT1886, TC::bt1886()},
        {TransferCurve::DCI, TC::dci()},
        {TransferCurve::HLG, TC::hlg()},
        {TransferCurve::Linear, TC::linear()},
        {TransferCurve::Tonra3, TC::tonra3()},
        {TransferCurve::Tonra4, TC::tonra4()},
        {TransferCurve::PQ, TC::pq()},
    });
    namespace CDS = Structural::ColorimetricDataSet;
    using I = ColorimetricDataSetIdentifier;
    // There is no row with an empty text here, so an empty identifier is an error and not a None
    // value.
    expectSilentRoundTrips<I>({
        {I::K2X, CDS::k2_x()},
        {I::K2X_QVND, CDS::k2_x_qvnd()},
        {I::K3RevB, CDS::k3_rev_b()},
        {I::K3RevB_QVND, CDS::k3_rev_b_qvnd()},
        {I::K3RevC, CDS::k3_rev_c()},
        {I::K3RevC_QVND, CDS::k3_rev_c_qvnd()},
        {I::K3X, CDS::k3_x()},
        {I::K4RevA, CDS::k4_rev_a()},
        {I::K4RevA_QVND, CDS::k4_rev_a_qvnd()},
        {I::CameraSpecific, CDS::camera_specific()},
    });
    namespace NR = Structural::NoiseReductionMode;
    // UVNR-2 has an SDK text of the program's own although it has no JSON text.
    expectSilentRoundTrips<NoiseReductionMode>({
        {NoiseReductionMode::Off, NR::off()},
        {NoiseReductionMode::UVNR1, NR::uvnr1()},
        {NoiseReductionMode::UVNR2, "UVNR-2"},
    });
    namespace CFA = Structural::ColorFilterArrayLayout;
    using L = ColorFilterArrayLayout;
    // Unlike the primaries, None takes its text from an SDK name here.
    expectSilentRoundTrips<L>({
        {L::None, CFA::none()},
        {L::GRBG, CFA::grbg()},
        {L::GBRG, CFA::gbrg()},
        {L::BGGR, CFA::bggr()},
        {L::RGGB, CFA::rggb()},
    });
}

// The texts are written out as literals, whereas the round trips mostly compare with the SDK's
// name functions. This fixes the actual characters that end up in parameter documents, where case
// matters.
TEST(SdkEnumTexts, TextsTheDecoderParameterDocumentsSpell)
{
    EXPECT_EQ(toString(NoiseReductionMode::Off), "off");
    EXPECT_EQ(toString(NoiseReductionMode::UVNR1), "uvnr1");
    EXPECT_EQ(toString(TransferCurve::Tonra3), "Tonra3");
    EXPECT_EQ(toString(TransferCurve::Tonra4), "Tonra4");
    EXPECT_EQ(toString(DebayerMode::VQD5HW), "VQD5HW");
    EXPECT_EQ(toString(DebayerMode::VQD5SW), "VQD5SW");
    EXPECT_EQ(toString(DebayerMode::VQD7HW), "VQD7HW");
    EXPECT_EQ(toString(DebayerMode::VQD7SW), "VQD7SW");
    EXPECT_EQ(toString(DebayerMode::Proxy4x4), "proxy4x4");
    EXPECT_EQ(toString(InputBinning::Off), "off");
    EXPECT_EQ(toString(InputBinning::Bin2x2), "bin2x2");
    EXPECT_EQ(toString(InputBinning::Bin4x4), "bin4x4");
    EXPECT_EQ(toString(UlvoCoreProxyMode::None), "none");
    EXPECT_EQ(toString(UlvoCoreProxyMode::FullBase), "fullBase");
    EXPECT_EQ(toString(UlvoCoreProxyMode::HalfBase), "halfBase");
    EXPECT_EQ(toString(UlvoCoreProxyMode::QuarterBase), "quarterBase");
}

// A lenient conversion that misses its table: the log it leaves and what it gives or throws.
struct LenientMiss {
    // Also used as the name of the generated test, so it must be unique within the list and made
    // of letters and digits.
    const char* name;
    // Returns a string in both directions; a converted value is passed through number() first, so
    // one record type serves toString and fromString.
    std::function<std::string()> convert;
    // An empty error marks the row as one that must succeed, and only then is result compared.
    std::string result;      // when it succeeds
    std::string error;       // when it fails (INVALID_VALUE)
    std::string warning;
};

class LenientMisses : public ::testing::TestWithParam<LenientMiss> {};

// Each miss must leave exactly one warning, whether the fallback then finds a JSON text or throws.
// For example Uncompressed warns with index 0 and still gives its JSON text, while coding 7 warns
// and then fails.
TEST_P(LenientMisses, WarnThenFallBackToTheJsonText)
{
    const LenientMiss& c = GetParam();
    LogCapture log;
    std::string result;
    const Thrown t = thrownBy([&] { result = c.convert(); });
    if (c.error.empty()) {
        EXPECT_FALSE(t.thrown) << t.message;
        EXPECT_EQ(result, c.result);
    } else {
        EXPECT_TRUE(t.thrown);
        EXPECT_EQ(t.code, ResultCode::INVALID_VALUE);
        EXPECT_EQ(t.message, c.error);
    }
    // The warning is checked after both outcomes, since it is logged before the fallback is tried.
    // The count is asserted because the next lines read the first entry.
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::Warning);
    EXPECT_EQ(entries[0].message, c.warning);
}

// Runs the same rows after the listener has been reset, to show that the outcome of a conversion
// does not depend on somebody listening.
TEST_P(LenientMisses, WithoutAListenerTheSameResultAndNoLog)
{
    const LenientMiss& c = GetParam();
    resetLogListener();
    std::string result;
    const Thrown t = thrownBy([&] { result = c.convert(); });
    EXPECT_EQ(t.thrown, !c.error.empty());
    // Covers both outcomes, since a call that did not throw leaves the message empty, just like
    // the expected error of such a row.
    EXPECT_EQ(t.message, c.error);
    if (!t.thrown) {
        EXPECT_EQ(result, c.result);
    }
}

std::string number(unsigned v) { return std::to_string(v); }

// This prefix starts the fallback's errors in both directions, so a failing fromString also
// reports ToString().
const std::string kBadValue = "ToString() fails for invalid value: ";
// The error for an unknown text of most lenient types. The picture essence coding has its own
// message instead, which names the type and shows the text in quotes.
const std::string kSchema = "Input JSON does not conform to schema!";

// The rows go by type. Values outside an enumeration use the first number past its end where
// possible, such as 7 for the codings, whose last JSON text reads as 6. The text rows show that
// matching is exact: case differences, a trailing space or an empty identifier are not repaired by
// the table or by the fallback.
INSTANTIATE_TEST_SUITE_P(
    SdkEnumTexts, LenientMisses,
    ::testing::Values(
        LenientMiss{"CodingZeroHasOnlyItsJsonText",
                    [] { return toString(UlvorawPictureEssenceCoding::Uncompressed); }, "ULVORAW uncompressed", "",
                    toStringWarning(0)},
        LenientMiss{"CodingZeroReadFromItsJsonText",
                    [] { return number(unsigned(Sdk::fromString<UlvorawPictureEssenceCoding>("ULVORAW uncompressed"))); },
                    "0", "", fromStringWarning("ULVORAW uncompressed")},
        LenientMiss{"CodingJsonTextOfARowValue",
                    [] {
                        // A text in JSON form for a value that does have an SDK row. The table is
                        // searched by SDK text only, so it misses and warns, and the fallback then
                        // gives 6.
                        return number(unsigned(
                            Sdk::fromString<UlvorawPictureEssenceCoding>("ULVORAW Picture Coding 13bit VRX")));
                    },
                    "6", "", fromStringWarning("ULVORAW Picture Coding 13bit VRX")},
        LenientMiss{"CodingOutsideTheEnumeration",
                    [] { return toString(static_cast<UlvorawPictureEssenceCoding>(7)); }, "",
                    kBadValue + "Unknown UlvorawPictureEssenceCoding value: 7", toStringWarning(7)},
        LenientMiss{"CodingUnknownTextShowsItQuoted",
                    [] { return number(unsigned(Sdk::fromString<UlvorawPictureEssenceCoding>("foo"))); }, "",
                    kBadValue + "Unknown UlvorawPictureEssenceCoding JSON value: \"foo\"", fromStringWarning("foo")},
        LenientMiss{"PrimariesOutsideTheEnumeration", [] { return toString(static_cast<Primaries>(7)); }, "",
                    kBadValue + "Unknown Primaries value: 7", toStringWarning(7)},
        LenientMiss{"PrimariesLowerCaseIsNotATextOfEither",
                    [] { return number(unsigned(Sdk::fromString<Primaries>("rec.709"))); }, "", kBadValue + kSchema,
                    fromStringWarning("rec.709")},
        LenientMiss{"WhitePointOutsideTheEnumeration", [] { return toString(static_cast<WhitePoint>(4)); }, "",
                    kBadValue + "Unknown WhitePoint value: 4", toStringWarning(4)},
        LenientMiss{"TransferCurveOutsideTheEnumeration", [] { return toString(static_cast<TransferCurve>(8)); }, "",
                    kBadValue + "Unknown TransferCurve value: 8", toStringWarning(8)},
        LenientMiss{"TransferCurveTrailingSpaceIsNotTrimmed",
                    [] { return number(unsigned(Sdk::fromString<TransferCurve>("PQ "))); }, "", kBadValue + kSchema,
                    fromStringWarning("PQ ")},
        LenientMiss{"ColorimetricEmptyTextFails",
                    [] { return number(unsigned(Sdk::fromString<ColorimetricDataSetIdentifier>(""))); }, "",
                    kBadValue + kSchema, fromStringWarning("")},
        LenientMiss{"ColorimetricOutsideTheEnumeration",
                    [] { return toString(static_cast<ColorimetricDataSetIdentifier>(10)); }, "",
                    kBadValue + "Unknown ColorimetricDataSetIdentifier value: 10", toStringWarning(10)},
        LenientMiss{"NoiseReductionJsonTextOfUvnr1",
                    [] { return number(unsigned(Sdk::fromString<NoiseReductionMode>("UVNR-1"))); }, "1", "",
                    fromStringWarning("UVNR-1")},
        LenientMiss{"NoiseReductionOutsideTheEnumeration",
                    [] { return toString(static_cast<NoiseReductionMode>(3)); }, "",
                    kBadValue + "Unknown NoiseReductionMode value: 3", toStringWarning(3)},
        LenientMiss{"CfaUpperCaseIsNotFound",
                    [] { return number(unsigned(Sdk::fromString<ColorFilterArrayLayout>("RGGB"))); }, "",
                    kBadValue + kSchema, fromStringWarning("RGGB")},
        LenientMiss{"CfaOutsideTheEnumeration", [] { return toString(static_cast<ColorFilterArrayLayout>(5)); },
                    "", kBadValue + "Unknown ColorFilterArrayLayout value: 5", toStringWarning(5)}),
    [](const auto& info) { return std::string(info.param.name); });

// A strict conversion that misses its table.
struct StrictMiss {
    const char* name;
    // Gives nothing back, because a strict miss never has a result to compare.
    std::function<void()> convert;
    std::string error;
};

class StrictMisses : public ::testing::TestWithParam<StrictMiss> {};

// The strict conversions have no fallback, so there is nothing to warn about: the error is the
// only sign of a miss.
TEST_P(StrictMisses, FailAtOnceWithoutALog)
{
    const StrictMiss& c = GetParam();
    LogCapture log;
    const Thrown t = thrownBy(c.convert);
    EXPECT_TRUE(t.thrown);
    EXPECT_EQ(t.code, ResultCode::INVALID_VALUE);
    EXPECT_EQ(t.message, c.error);
    EXPECT_TRUE(log.entries().empty());
}

// A failing text is appended to the message, so the empty text leaves it ending in a space. A
// failing value is not shown; the message names only its type.
INSTANTIATE_TEST_SUITE_P(
    SdkEnumTexts, StrictMisses,
    ::testing::Values(
        StrictMiss{"DebayerUnknownText", [] { toDebayerMode("VQD9"); }, "toDebayerMode() fails for invalid value: VQD9"},
        StrictMiss{"DebayerCaseMatters", [] { toDebayerMode("vqd5sw"); },
                   "toDebayerMode() fails for invalid value: vqd5sw"},
        StrictMiss{"DebayerValue5", [] { toString(static_cast<DebayerMode>(5)); },
                   "toString() fails for invalid DebayerMode value."},
        StrictMiss{"BinningEmptyText", [] { toInputBinning(""); }, "toInputBinning() fails for invalid value: "},
        StrictMiss{"BinningValue3", [] { toString(static_cast<InputBinning>(3)); },
                   "toString() fails for invalid InputBinning value."},
        StrictMiss{"BitPackingUnknownText", [] { toBitPackingType("unpacked"); },
                   "toBitPackingType() fails for invalid value: unpacked"},
        StrictMiss{"BitPackingValue2", [] { toString(static_cast<BitPackingType>(2)); },
                   "toString() fails for invalid BitPackingType value."},
        StrictMiss{"FitAspectUnknownText", [] { toFitAspectMode("Boxed"); },
                   "toFitAspectMode() fails for invalid value: Boxed"},
        StrictMiss{"FitAspectValue255", [] { toString(static_cast<FitAspectMode>(255)); },
                   "toString() fails for invalid FitAspectMode value."},
        StrictMiss{"ProxyUnknownText", [] { toUlvoCoreProxyMode("eighthBase"); },
                   "toUlvoCoreProxyMode() fails for invalid value: eighthBase"},
        StrictMiss{"ProxyValue4", [] { toString(static_cast<UlvoCoreProxyMode>(4)); },
                   "toString() fails for invalid UlvoCoreProxyMode value."}),
    [](const auto& info) { return std::string(info.param.name); });

// The strict counterpart of the silent round trips. The parser is passed in because each strict
// type has its own named function instead of a fromString specialisation.
template <typename E>
void expectStrictRoundTrips(const std::vector<Row<E>>& rows, E (*parse)(std::string_view))
{
    LogCapture log;
    for (const Row<E>& row : rows) {
        EXPECT_EQ(toString(row.value), row.text) << static_cast<int>(row.value);
        EXPECT_EQ(parse(row.text), row.value) << row.text;
    }
    EXPECT_TRUE(log.entries().empty());
}

TEST(SdkEnumTexts, StrictTablesConvertBothWays)
{
    namespace DM = RawDecoder::DebayerMode;
    expectStrictRoundTrips<DebayerMode>({{DebayerMode::VQD5SW, DM::vqd5_sw()},
                                         {DebayerMode::VQD5HW, DM::vqd5_hw()},
                                         {DebayerMode::VQD7HW, DM::vqd7_hw()},
                                         {DebayerMode::VQD7SW, DM::vqd7_sw()},
                                         {DebayerMode::Proxy4x4, DM::proxy4x4()}},
                                        &toDebayerMode);
    namespace IB = RawDecoder::InputBinning;
    expectStrictRoundTrips<InputBinning>(
        {{InputBinning::Off, IB::off()}, {InputBinning::Bin2x2, IB::bin2x2()}, {InputBinning::Bin4x4, IB::bin4x4()}},
        &toInputBinning);
    namespace BP = Structural::BitPackingType;
    expectStrictRoundTrips<BitPackingType>(
        {{BitPackingType::Packed, BP::packed()}, {BitPackingType::UnpackedLsb16bit, BP::unpacked_LSB_16bit()}},
        &toBitPackingType);
    // These texts are literals, while the other strict rows take theirs from the SDK's name
    // functions.
    expectStrictRoundTrips<FitAspectMode>(
        {{FitAspectMode::None, "none"}, {FitAspectMode::Boxed, "boxed"}, {FitAspectMode::Cropped, "cropped"}},
        &toFitAspectMode);
    namespace PM = Structural::ProxyMode;
    expectStrictRoundTrips<UlvoCoreProxyMode>({{UlvoCoreProxyMode::None, PM::none()},
                                               {UlvoCoreProxyMode::FullBase, PM::fullBase()},
                                               {UlvoCoreProxyMode::HalfBase, PM::halfBase()},
                                               {UlvoCoreProxyMode::QuarterBase, PM::quarterBase()}},
                                              &toUlvoCoreProxyMode);
}

// The first part is made a std::string so that + joins texts; two plain character pointers cannot
// be added.
std::string joined(const char* p, const char* w, const char* t) { return std::string(p) + "/" + w + "/" + t; }

// Goes through the whole list of supported colour spaces, so a new entry is tested without a
// change here.
TEST(SdkEnumTexts, EveryNamedColourSpaceConvertsBothWays)
{
    LogCapture log;
    const ColorSpaceList list = supportedColorSpaces();
    for (std::size_t i = 0; i < list.size; ++i) {
        const ColorSpace cs = list.data[i];
        const std::string text = toString(cs);
        // Shows that the whole text is nothing but the three part texts with slashes between them.
        EXPECT_EQ(text, toString(cs.colorPrimaries) + "/" + toString(cs.whitePoint) + "/" + toString(cs.transferCurve));
        EXPECT_EQ(Sdk::fromString<ColorSpace>(text), cs) << text;
    }
    // Two entries are also compared with the SDK's own names, because the loop above only compares
    // toString with itself.
    EXPECT_EQ(toString(ColorSpace::acesAp0Linear()), joined(Structural::ColorPrimaries::ap0(),
                                                            Structural::WhitePoint::d60(),
                                                            Structural::TransferCurve::linear()));
    EXPECT_EQ(toString(ColorSpace::p3DciDci()), joined(Structural::ColorPrimaries::p3(), Structural::WhitePoint::dci(),
                                                       Structural::TransferCurve::dci()));
    EXPECT_TRUE(log.entries().empty());
}

TEST(SdkEnumTexts, ColourSpaceFieldsNoneAreEmptyParts)
{
    LogCapture log;
    // Three empty parts and two slashes. This text cannot be read back: an empty curve is refused,
    // as the malformed texts show.
    EXPECT_EQ(toString(ColorSpace{}), "//");
    const ColorSpace curveOnly{Primaries::None, WhitePoint::None, TransferCurve::HLG};
    const std::string text = "//" + std::string(Structural::TransferCurve::hlg());
    EXPECT_EQ(toString(curveOnly), text);
    // Empty primaries and an empty white point are accepted on reading, as long as something
    // follows the second slash.
    EXPECT_EQ(Sdk::fromString<ColorSpace>(text), curveOnly);
    EXPECT_TRUE(log.entries().empty());
}

TEST(SdkEnumTexts, ColourSpacePartsFallBackToJsonTexts)
{
    LogCapture log;
    // "Rec.2020" etc. are accepted as the JSON texts whether or not the SDK spells them so.
    const ColorSpace cs = Sdk::fromString<ColorSpace>("Rec.2020/D65/PQ");
    // The log is left out of the check, since the number of warnings depends on which of the three
    // texts the SDK also spells this way.
    EXPECT_EQ(cs, ColorSpace::rec2020Pq());
}

// The form is checked before any part is converted, so these texts fail without a warning. Two
// slashes and a non-empty third part are needed: "a/b" lacks a slash, while "a/b/", "//" and
// "ap0/d60/" lack the curve.
TEST(SdkEnumTexts, MalformedColourSpaceTexts)
{
    for (const std::string text : {"", "a", "a/b", "a/b/", "//", "ap0/d60/"}) {
        LogCapture log;
        const Thrown t = thrownBy([&] { Sdk::fromString<ColorSpace>(text); });
        EXPECT_TRUE(t.thrown) << text;
        EXPECT_EQ(t.code, ResultCode::INVALID_VALUE);
        EXPECT_EQ(t.message, "Invalid ColorSpace string '" + text +
                                 "'. ColorSpace string must be in format 'colorPrimaries/whitePoint/transferCurve'.");
        EXPECT_TRUE(log.entries().empty()) << text;
    }
}

// The text is split at the first two slashes only. Here the first two parts are valid SDK names
// and convert silently, and the rest, "c/d", is looked up as one curve text, as the single warning
// shows.
TEST(SdkEnumTexts, EverythingAfterTheSecondSlashIsTheCurve)
{
    LogCapture log;
    const std::string primaries = Structural::ColorPrimaries::rec709();
    const Thrown t = thrownBy([&] { Sdk::fromString<ColorSpace>(primaries + "/" + Structural::WhitePoint::d65() + "/c/d"); });
    EXPECT_EQ(t.message, kBadValue + kSchema);
    EXPECT_EQ(log.messages(), std::vector<std::string>{fromStringWarning("c/d")});
}

// Parts are converted from left to right and the first failure ends the conversion. The warnings
// show how far it got.
TEST(SdkEnumTexts, ColourSpacePartsConvertInOrder)
{
    {
        LogCapture log;
        const Thrown t = thrownBy([] { Sdk::fromString<ColorSpace>("x/y/z"); });
        EXPECT_EQ(t.message, kBadValue + kSchema);
        // The primaries fail first; the later parts are never looked at.
        EXPECT_EQ(log.messages(), std::vector<std::string>{fromStringWarning("x")});
    }
    {
        LogCapture log;
        const Thrown t = thrownBy([] { Sdk::fromString<ColorSpace>("/y/z"); });
        // The empty primaries convert to None without a warning, so the white point is the first
        // part to fail and the curve is not reached.
        EXPECT_EQ(log.messages(), std::vector<std::string>{fromStringWarning("y")});
    }
    {
        LogCapture log;
        // Both primaries and white point are bad, but one warning with index 9 is expected,
        // because the primaries throw before the white point is converted.
        const ColorSpace bad{static_cast<Primaries>(9), static_cast<WhitePoint>(9), TransferCurve::PQ};
        const Thrown t = thrownBy([&] { toString(bad); });
        EXPECT_EQ(t.message, kBadValue + "Unknown Primaries value: 9");
        EXPECT_EQ(log.messages(), std::vector<std::string>{toStringWarning(9)});
    }
    {
        LogCapture log;
        // With valid primaries the same bad white point is now the one reported.
        const ColorSpace bad{Primaries::P3, static_cast<WhitePoint>(9), TransferCurve::PQ};
        const Thrown t = thrownBy([&] { toString(bad); });
        EXPECT_EQ(t.message, kBadValue + "Unknown WhitePoint value: 9");
    }
}

// Runs eight threads through all colour spaces and debayer modes at once, to show that the tables
// give the same answers under concurrent use.
TEST(SdkEnumTexts, FirstUsesFromManyThreadsAgree)
{
    const ColorSpaceList list = supportedColorSpaces();
    // One counter for each thread, sized before any thread starts. Each thread writes only its own
    // element, so no lock is needed.
    std::vector<std::size_t> roundTrips(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < roundTrips.size(); ++t)
        threads.emplace_back([&roundTrips, list, t] {
            // Each thread starts at another entry, so the tables see different first users.
            for (std::size_t i = 0; i < list.size; ++i) {
                // Thread t starts at entry t and wraps around: with t = 2 and a list of 5 the
                // order would be 2, 3, 4, 0, 1. Each thread thus still visits every entry once.
                const ColorSpace cs = list.data[(i + t) % list.size];
                if (Sdk::fromString<ColorSpace>(toString(cs)) == cs &&
                    toDebayerMode(toString(static_cast<DebayerMode>(i % 5))) == static_cast<DebayerMode>(i % 5))
                    ++roundTrips[t];
            }
        });
    // All threads must be joined before the counters are read.
    for (auto& thread : threads)
        thread.join();
    // A thread reaches list.size only if every one of its round trips gave back the value it
    // started from.
    for (std::size_t n : roundTrips)
        EXPECT_EQ(n, list.size);
}

// The JSON display texts through the metadata model's generic conversions.
TEST(SdkEnumTexts, GenericJsonTextConversions)
{
    EXPECT_EQ(DalvLib::ToString(Primaries::Rec709), "Rec.709");
    // An empty text stands for None in this direction and, for the white point below, on reading
    // too.
    EXPECT_EQ(DalvLib::ToString(Primaries::None), "");
    EXPECT_EQ(DalvLib::ToString(NoiseReductionMode::UVNR1), "UVNR-1");
    EXPECT_EQ(DalvLib::ToString(ColorimetricDataSetIdentifier::K4RevA_QVND), "K4RevA-QVND");
    EXPECT_EQ(DalvLib::ToString(UlvorawPictureEssenceCoding::Uncompressed), "ULVORAW uncompressed");
    EXPECT_EQ(DalvLib::fromString<TransferCurve>("BT.1886"), TransferCurve::BT1886);
    EXPECT_EQ(DalvLib::fromString<WhitePoint>(""), WhitePoint::None);
    // Lower case is the JSON spelling of the filter layouts, which is why "RGGB" fails even after
    // the fallback.
    EXPECT_EQ(DalvLib::fromString<ColorFilterArrayLayout>("rggb"), ColorFilterArrayLayout::RGGB);
    // A text is never parsed as JSON.
    EXPECT_EQ(thrownBy([] { DalvLib::fromString<Primaries>("\"Rec.709\""); }).message, kBadValue + kSchema);
    // The value exists but has no JSON text, so it fails here although the SDK conversion knows it
    // as "UVNR-2". Reading that text fails in the same way.
    EXPECT_EQ(thrownBy([] { DalvLib::ToString(NoiseReductionMode::UVNR2); }).message,
              kBadValue + "Unknown NoiseReductionMode value: 2");
    EXPECT_EQ(thrownBy([] { DalvLib::fromString<NoiseReductionMode>("UVNR-2"); }).message, kBadValue + kSchema);
    // Bytes that are not UTF-8 are shown replaced, with the coding's own message.
    EXPECT_EQ(thrownBy([] { DalvLib::fromString<UlvorawPictureEssenceCoding>("a\xff"); }).message,
              kBadValue + "Unknown UlvorawPictureEssenceCoding JSON value: \"a\xEF\xBF\xBD\"");
}

} // namespace
