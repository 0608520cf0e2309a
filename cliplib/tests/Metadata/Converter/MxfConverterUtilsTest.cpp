/*
 * Checks the conversions between MXF's binary values and the library's own types, in both
 * directions. The label tests first pin the tables row by row, then run the lookups over those
 * same tables, and finally cover the pairs of labels that describe a colour space and the codings
 * that select a raw codec label. The later tests take plain values such as text, fractions, times
 * and versions, with the exact message and often the code of each refusal. Row order in the tables
 * matters, because a reverse lookup returns the first row that holds the value. The tests share no
 * mutable state and can run in any order.
 */
#include "DalvLib/Metadata/Converter/MxfConverterUtils.h"
#include "Metadata/Converter/MxfUlTables.h"

#include "ulvomxf/keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace DalvLib;
using namespace DalvLib::MxfConverterUtils;
using DalvLib::Metadata::VideoCodec;

namespace {

// Short form for passing a label as text. The vector is a temporary, so ul(...).data() is valid
// until the end of the full expression that contains it and must not be stored.
std::vector<std::uint8_t> ul(const std::string& text)
{
    return ulFromString(text);
}

// Runs f and returns the message of the ErrorValue it throws. If nothing is thrown the result is
// "<no error>", which matches no expected message, so a missing refusal shows up in the
// comparison. The code is written on a throw and otherwise left as it was, so callers initialise
// it. Other exception types pass through and fail the test.
template <typename F>
std::string errorOf(F&& f, ResultCode* code = nullptr)
{
    try {
        f();
    } catch (const ErrorValue& e) {
        if (code)
            *code = e.code();
        // The text is copied into the returned string here, before the exception object goes away.
        return e.message();
    }
    return "<no error>";
}

// Every row of the label tables as written in the format description.
struct LabelRow {
    const char* label;
    // True for a label the MXF library has no exact key for, so the key in the table has to come
    // from elsewhere.
    bool isPrivate;
};

// A label stands here once even when several tables use it: the primaries labels also give the
// white point, and the raw labels give both a codec and a picture coding.
const LabelRow kAllLabels[] = {
    {"060e2b34.0401010d.0e170102.03010000", false}, {"060e2b34.0401010d.0e170401.03010301", true},
    {"060e2b34.0401010d.0e170102.03020000", false}, {"060e2b34.04010106.04010101.03030000", false},
    {"060e2b34.0401010d.04010101.03040000", false}, {"060e2b34.0401010d.04010101.03060000", false},
    {"060e2b34.0401010d.04010101.03090000", false}, {"060e2b34.0401010d.04010101.030a0000", false},
    {"060e2b34.0401010d.0e170102.04010000", false}, {"060e2b34.0401010d.0e170401.03010201", true},
    {"060e2b34.0401010d.0e170102.04020000", false}, {"060e2b34.04010101.04010101.01020000", false},
    {"060e2b34.0401010e.04010101.01090000", false}, {"060e2b34.0401010d.04010101.010b0000", false},
    {"060e2b34.0401010d.04010101.010a0000", false}, {"060e2b34.0401010d.04010101.010c0000", false},
    {"060e2b34.04010101.04010101.02020000", false}, {"060e2b34.0401010d.04010101.02060000", false},
    {"060e2b34.0401010d.0e170102.02010000", false}, {"060e2b34.0401010d.0e170102.02020000", false},
    {"060e2b34.0401010d.0e170102.02030000", false}, {"060e2b34.0401010d.0e170102.02040000", false},
    {"060e2b34.0401010d.0e170102.02050000", false}, {"060e2b34.0401010d.0e170102.02060000", false},
    {"060e2b34.0401010d.0e170102.02070000", false}, {"060e2b34.0401010d.0e170102.02080000", false},
    {"060e2b34.0401010d.0e170102.02090000", false}, {"060e2b34.0401010d.0e170102.020a0000", false},
    {"060e2b34.0401010d.0e170101.01010000", false}, {"060e2b34.0401010d.0e170101.01020000", false},
    {"060e2b34.0401010d.0e170101.01030000", false}, {"060e2b34.0401010d.0e170101.01040000", false},
    {"060e2b34.0401010d.0e170101.01050000", false}, {"060e2b34.0401010d.04010202.03060100", false},
    {"060e2b34.0401010d.04010202.03060200", false}, {"060e2b34.0401010d.04010202.03060300", false},
    {"060e2b34.0401010d.04010202.03060400", false}, {"060e2b34.0401010d.04010202.03060500", false},
    {"060e2b34.0401010d.04010202.03060600", false}, {"060e2b34.0401010d.0f010202.01010100", false},
    {"060e2b34.0401010d.04010201.02010101", false}, {"060e2b34.0401010d.04010201.02010102", false},
    {"060e2b34.0401010d.04010201.02010103", false}, {"060e2b34.0401010d.04010201.02010203", false},
    {"060e2b34.0401010d.04010201.02010201", false}, {"060e2b34.0401010d.04010201.02010202", false},
    {"060e2b34.0401010d.04010202.030a0101", false}, {"060e2b34.0401010d.04010202.030a0201", false},
};

TEST(MxfLabelTables, EveryLabelButThePrivateOnesIsAKnownKeyOfTheLibrary)
{
    for (const LabelRow& row : kAllLabels) {
        const std::vector<std::uint8_t> bytes = ul(row.label);
        const ulvomxf_key_t* key = ulvomxf_key_from_ul_get(bytes.data());
        // A key that is found is not yet a match. All sixteen bytes have to agree, version byte
        // included, because the conversions tell labels apart by that byte too.
        bool exact = key != nullptr && std::memcmp(key->ul, bytes.data(), 16) == 0;
        // This works in both directions: an ordinary label the library does not know fails, and so
        // does a label marked private that the library has a key for.
        EXPECT_EQ(exact, !row.isPrivate) << row.label;
    }
}

// Compares a table with its expected rows position by position, so a swapped pair fails even when
// both rows are present.
template <typename E>
void expectTable(UlEnumTable<E> table, const std::vector<std::pair<const char*, E>>& rows)
{
    // A wrong size has to stop the helper, since the loop would otherwise index past the end of
    // the table. The assertion leaves this helper and not the calling test, so the remaining
    // tables are still compared.
    ASSERT_EQ(table.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(ulToString(table[i].key->ul), rows[i].first) << "row " << i + 1;
        EXPECT_EQ(table[i].value, rows[i].second) << "row " << i + 1;
    }
}

TEST(MxfLabelTables, TablesHoldTheirRowsInOrder)
{
    using P = Sdk::Primaries;
    using W = Sdk::WhitePoint;
    using T = Sdk::TransferCurve;
    // Where an enumerator has several rows, the first is the one a reverse lookup writes. Gamvo3
    // therefore gives the label ending in 0e170102.03010000 and not the private one below it.
    expectTable<P>(colorPrimariesTable(), {{"060e2b34.0401010d.0e170102.03010000", P::Gamvo3},
                                           {"060e2b34.0401010d.0e170401.03010301", P::Gamvo3},
                                           {"060e2b34.0401010d.0e170102.03020000", P::Gamvo4},
                                           {"060e2b34.04010106.04010101.03030000", P::Rec709},
                                           {"060e2b34.0401010d.04010101.03040000", P::Rec2020},
                                           {"060e2b34.0401010d.04010101.03060000", P::P3},
                                           {"060e2b34.0401010d.04010101.03090000", P::P3},
                                           {"060e2b34.0401010d.04010101.030a0000", P::P3}});
    // These are the same eight labels in the same order as for the primaries, because one label
    // carries both facts. The three P3 labels differ in nothing but their white point: D65, D60
    // and DCI.
    expectTable<W>(whitePointTable(), {{"060e2b34.0401010d.0e170102.03010000", W::D65},
                                       {"060e2b34.0401010d.0e170401.03010301", W::D65},
                                       {"060e2b34.0401010d.0e170102.03020000", W::D65},
                                       {"060e2b34.04010106.04010101.03030000", W::D65},
                                       {"060e2b34.0401010d.04010101.03040000", W::D65},
                                       {"060e2b34.0401010d.04010101.03060000", W::D65},
                                       {"060e2b34.0401010d.04010101.03090000", W::D60},
                                       {"060e2b34.0401010d.04010101.030a0000", W::DCI}});
    // BT1886 has two labels, one written with Rec709 and one with Rec2020. A reverse lookup in
    // this table alone would give the first, so colorSpaceToUls has to choose by the primaries.
    expectTable<T>(transferCurveTable(), {{"060e2b34.0401010d.0e170102.04010000", T::Tonra3},
                                          {"060e2b34.0401010d.0e170401.03010201", T::Tonra3},
                                          {"060e2b34.0401010d.0e170102.04020000", T::Tonra4},
                                          {"060e2b34.04010101.04010101.01020000", T::BT1886},
                                          {"060e2b34.0401010e.04010101.01090000", T::BT1886},
                                          {"060e2b34.0401010d.04010101.010b0000", T::HLG},
                                          {"060e2b34.0401010d.04010101.010a0000", T::PQ},
                                          {"060e2b34.0401010d.04010101.010c0000", T::DCI}});
    expectTable<Mxf::CodingEquations>(codingEquationsTable(),
                                      {{"060e2b34.04010101.04010101.02020000", Mxf::CodingEquations::ITU709},
                                       {"060e2b34.0401010d.04010101.02060000", Mxf::CodingEquations::ITU2020NCL}});
    using C = Sdk::ColorimetricDataSetIdentifier;
    // Here each enumerator has exactly one row, so label and value determine each other. The
    // coding equations and the filter layouts share this property, and a later test relies on it.
    expectTable<C>(colorimetricDataSetTable(), {{"060e2b34.0401010d.0e170102.02010000", C::K3RevB},
                                                {"060e2b34.0401010d.0e170102.02020000", C::K3RevB_QVND},
                                                {"060e2b34.0401010d.0e170102.02030000", C::K3RevC},
                                                {"060e2b34.0401010d.0e170102.02040000", C::K3RevC_QVND},
                                                {"060e2b34.0401010d.0e170102.02050000", C::K2X},
                                                {"060e2b34.0401010d.0e170102.02060000", C::K2X_QVND},
                                                {"060e2b34.0401010d.0e170102.02070000", C::K3X},
                                                {"060e2b34.0401010d.0e170102.02080000", C::K4RevA},
                                                {"060e2b34.0401010d.0e170102.02090000", C::K4RevA_QVND},
                                                {"060e2b34.0401010d.0e170102.020a0000", C::CameraSpecific}});
    using L = Sdk::ColorFilterArrayLayout;
    // None has a label of its own, so a sensor without a colour filter is stated in the file and
    // not expressed by leaving the label out.
    expectTable<L>(colorFilterArrayLayoutTable(), {{"060e2b34.0401010d.0e170101.01010000", L::GRBG},
                                                   {"060e2b34.0401010d.0e170101.01020000", L::GBRG},
                                                   {"060e2b34.0401010d.0e170101.01030000", L::BGGR},
                                                   {"060e2b34.0401010d.0e170101.01040000", L::RGGB},
                                                   {"060e2b34.0401010d.0e170101.01050000", L::None}});
    // The seven raw labels collapse into two codecs, four of them uncompressed and three VRX. A
    // raw codec alone therefore cannot be turned back into its label.
    expectTable<VideoCodec>(videoCodecTable(),
                            {{"060e2b34.0401010d.04010202.03060100", VideoCodec::AppleProRes422Proxy},
                             {"060e2b34.0401010d.04010202.03060200", VideoCodec::AppleProRes422LT},
                             {"060e2b34.0401010d.04010202.03060300", VideoCodec::AppleProRes422},
                             {"060e2b34.0401010d.04010202.03060400", VideoCodec::AppleProRes422HQ},
                             {"060e2b34.0401010d.04010202.03060500", VideoCodec::AppleProRes4444},
                             {"060e2b34.0401010d.04010202.03060600", VideoCodec::AppleProRes4444XQ},
                             {"060e2b34.0401010d.0f010202.01010100", VideoCodec::UlvorawUncompressed},
                             {"060e2b34.0401010d.04010201.02010101", VideoCodec::UlvorawUncompressed},
                             {"060e2b34.0401010d.04010201.02010102", VideoCodec::UlvorawUncompressed},
                             {"060e2b34.0401010d.04010201.02010103", VideoCodec::UlvorawUncompressed},
                             {"060e2b34.0401010d.04010201.02010203", VideoCodec::UlvorawVrx},
                             {"060e2b34.0401010d.04010201.02010201", VideoCodec::UlvorawVrx},
                             {"060e2b34.0401010d.04010201.02010202", VideoCodec::UlvorawVrx},
                             {"060e2b34.0401010d.04010202.030a0101", VideoCodec::UlvocoreCbeStandardProfile},
                             {"060e2b34.0401010d.04010202.030a0201", VideoCodec::UlvocoreVbeStandardProfile}});
    using R = Sdk::UlvorawPictureEssenceCoding;
    // The same seven raw labels as in the codec table, but here each has its own value. This is
    // the table that restores what the codec loses.
    expectTable<R>(ulvorawPictureEssenceCodingTable(),
                   {{"060e2b34.0401010d.0f010202.01010100", R::Uncompressed},
                    {"060e2b34.0401010d.04010201.02010101", R::PictureCoding12bit},
                    {"060e2b34.0401010d.04010201.02010102", R::PictureCoding12bitReverse},
                    {"060e2b34.0401010d.04010201.02010103", R::PictureCoding13bit},
                    {"060e2b34.0401010d.04010201.02010201", R::PictureCoding12bitVrx},
                    {"060e2b34.0401010d.04010201.02010203", R::PictureCoding12bitReverseVrx},
                    {"060e2b34.0401010d.04010201.02010202", R::PictureCoding13bitVrx}});
}

// Each table read both ways: every row's label gives its enumerator, and the first row of each enumerator
// is what the reverse lookup gives.
template <typename E, typename From>
void expectBothWays(UlEnumTable<E> table, From from, const char* group)
{
    for (const UlEnumEntry<E>& entry : table) {
        // Forward lookup: every row must be reachable, so a label that appears twice with
        // different values would fail at its second row.
        EXPECT_EQ(from(entry.key->ul), entry.value) << group << " " << ulToString(entry.key->ul);
        // The key that comes back may belong to another row: the private Gamvo3 row leads back to
        // the public label. The check therefore compares the values the two labels read as, not
        // the keys.
        const ulvomxf_key_t& back = toUl(table, entry.value, group);
        EXPECT_EQ(from(back.ul), entry.value) << group;
    }
}

TEST(MxfLabelTables, EveryTableReadsBothWays)
{
    // The group name passed along is the one the conversion puts in its error text, so a failure
    // names the table it came from.
    expectBothWays(colorPrimariesTable(), colorPrimariesFromUl, "ColorPrimaries");
    expectBothWays(whitePointTable(), whitePointFromUl, "WhitePoint");
    expectBothWays(transferCurveTable(), transferCurveFromUl, "TransferCurve");
    expectBothWays(codingEquationsTable(), codingEquationsFromUl, "CodingEquations");
    expectBothWays(colorimetricDataSetTable(), colorimetricDataSetFromUl, "ColorimetricDataSet");
    expectBothWays(colorFilterArrayLayoutTable(), colorFilterArrayLayoutFromUl, "ColorFilterArrayLayout");
    expectBothWays(videoCodecTable(), videoCodecFromUl, "VideoCodec");
    expectBothWays(ulvorawPictureEssenceCodingTable(), ulvorawPictureEssenceCodingFromUl,
                   "ULVORAWPictureEssenceCoding");
    // These three tables have one row per enumerator, so the named reverse functions must return
    // the very key of that row, and addresses can be compared.
    for (const auto& entry : codingEquationsTable())
        EXPECT_EQ(&codingEquationsToUl(entry.value), entry.key);
    for (const auto& entry : colorimetricDataSetTable())
        EXPECT_EQ(&colorimetricDataSetToUl(entry.value), entry.key);
    for (const auto& entry : colorFilterArrayLayoutTable())
        EXPECT_EQ(&colorFilterArrayLayoutToUl(entry.value), entry.key);
}

TEST(MxfLabelTables, ReverseLookupsReferenceTheLibrarysKnownKeys)
{
    // Comparing addresses shows that the result refers to the library's own key object and is not
    // a copy with equal bytes.
    EXPECT_EQ(&colorFilterArrayLayoutToUl(Sdk::ColorFilterArrayLayout::None), &ulvomxf_key_cfa_order_none);
    EXPECT_EQ(&colorimetricDataSetToUl(Sdk::ColorimetricDataSetIdentifier::K4RevA),
              &ulvomxf_key_colorimetric_data_set_k4);
    // A picture coding passed along with a codec that is not raw is ignored: ProRes 422 HQ keeps
    // its own key although a 13 bit coding is named.
    EXPECT_EQ(&videoCodecToUl(VideoCodec::AppleProRes422HQ, Sdk::UlvorawPictureEssenceCoding::PictureCoding13bit),
              &ulvomxf_key_prores_picture_coding_422_hq);
}

// One colour space and the two labels it is written as. Three values fit in two labels because the
// white point is part of the primaries label.
struct ColorSpaceRow {
    Sdk::Primaries primaries;
    Sdk::WhitePoint whitePoint;
    Sdk::TransferCurve transferCurve;
    // Chosen by primaries and white point together: P3 with D60 gives the label ending in
    // 03090000, P3 with D65 the one ending in 03060000.
    const char* primariesLabel;
    // Chosen by the curve and, for BT1886, also by the primaries: Rec709 and Rec2020 take
    // different labels for the same curve.
    const char* transferLabel;
};

TEST(MxfLabelTables, EveryColorSpaceCombinationReadsBackToItsThreeValues)
{
    using P = Sdk::Primaries;
    using W = Sdk::WhitePoint;
    using T = Sdk::TransferCurve;
    // These are the combinations that can be written. A new one needs a row here as well as
    // support in colorSpaceToUls, since the pairing is a list of accepted triples and not a free
    // mix of table rows.
    const ColorSpaceRow rows[] = {
        {P::Rec709, W::D65, T::BT1886, "060e2b34.04010106.04010101.03030000", "060e2b34.04010101.04010101.01020000"},
        {P::P3, W::D60, T::DCI, "060e2b34.0401010d.04010101.03090000", "060e2b34.0401010d.04010101.010c0000"},
        {P::P3, W::D65, T::DCI, "060e2b34.0401010d.04010101.03060000", "060e2b34.0401010d.04010101.010c0000"},
        {P::P3, W::D65, T::PQ, "060e2b34.0401010d.04010101.03060000", "060e2b34.0401010d.04010101.010a0000"},
        {P::P3, W::DCI, T::DCI, "060e2b34.0401010d.04010101.030a0000", "060e2b34.0401010d.04010101.010c0000"},
        {P::Rec2020, W::D65, T::BT1886, "060e2b34.0401010d.04010101.03040000", "060e2b34.0401010e.04010101.01090000"},
        {P::Rec2020, W::D65, T::HLG, "060e2b34.0401010d.04010101.03040000", "060e2b34.0401010d.04010101.010b0000"},
        {P::Rec2020, W::D65, T::PQ, "060e2b34.0401010d.04010101.03040000", "060e2b34.0401010d.04010101.010a0000"},
        {P::Gamvo3, W::D65, T::Tonra3, "060e2b34.0401010d.0e170102.03010000", "060e2b34.0401010d.0e170102.04010000"},
        {P::Gamvo4, W::D65, T::Tonra4, "060e2b34.0401010d.0e170102.03020000", "060e2b34.0401010d.0e170102.04020000"},
    };
    for (const ColorSpaceRow& row : rows) {
        const auto [primaries, transfer] = colorSpaceToUls(row.primaries, row.whitePoint, row.transferCurve);
        EXPECT_EQ(ulToString(primaries.ul), row.primariesLabel);
        EXPECT_EQ(ulToString(transfer.ul), row.transferLabel);
        EXPECT_EQ(colorPrimariesFromUl(primaries.ul), row.primaries);
        // The white point is read from the primaries label, as no third label is written for it.
        EXPECT_EQ(whitePointFromUl(primaries.ul), row.whitePoint);
        EXPECT_EQ(transferCurveFromUl(transfer.ul), row.transferCurve);
    }
}

TEST(MxfLabelTables, UnhandledColorSpaceCombinationsFail)
{
    using P = Sdk::Primaries;
    using W = Sdk::WhitePoint;
    using T = Sdk::TransferCurve;
    // The first two rows use values that each have a label, and still fail because the triple is
    // not an accepted one. The Linear rows name a curve that has no row in the transfer table. A
    // single None is enough for a refusal, whichever of the three places it stands in.
    const Sdk::ColorSpace rejected[] = {
        {P::Rec709, W::D65, T::PQ}, {P::P3, W::D65, T::BT1886}, {P::AP0, W::D60, T::Linear},
        {P::Gamvo3, W::D65, T::Linear}, {P::None, W::D65, T::BT1886}, {P::Rec709, W::None, T::BT1886},
        {P::Rec709, W::D65, T::None}, {P::None, W::None, T::None},
    };
    for (const Sdk::ColorSpace& space : rejected) {
        // Declared inside the loop so that the code of the previous row cannot satisfy the check
        // when a row throws nothing.
        ResultCode code{};
        EXPECT_EQ(errorOf([&] { colorSpaceToUls(space.colorPrimaries, space.whitePoint, space.transferCurve); }, &code),
                  "Unhandled colorspace combination");
        EXPECT_EQ(code, ResultCode::INVALID_VALUE);
    }
}

TEST(MxfLabelTables, PrivateLabelsReadButAreNeverWritten)
{
    // One private label answers both questions, primaries and white point, just as its public
    // counterpart does.
    EXPECT_EQ(colorPrimariesFromUl(ul("060e2b34.0401010d.0e170401.03010301").data()), Sdk::Primaries::Gamvo3);
    EXPECT_EQ(whitePointFromUl(ul("060e2b34.0401010d.0e170401.03010301").data()), Sdk::WhitePoint::D65);
    EXPECT_EQ(transferCurveFromUl(ul("060e2b34.0401010d.0e170401.03010201").data()), Sdk::TransferCurve::Tonra3);
    // Written again, the same colour space comes out with the public labels, so a file read with
    // private labels does not get them back when its values are written.
    const auto [primaries, transfer] =
        colorSpaceToUls(Sdk::Primaries::Gamvo3, Sdk::WhitePoint::D65, Sdk::TransferCurve::Tonra3);
    EXPECT_EQ(ulToString(primaries.ul), "060e2b34.0401010d.0e170102.03010000");
    EXPECT_EQ(ulToString(transfer.ul), "060e2b34.0401010d.0e170102.04010000");
}

TEST(MxfLabelTables, UnknownLabelsFailNamingLabelAndGroup)
{
    // The message has to contain the label as text and the name of the group. The same label can
    // be looked up for primaries or for white point, and the group tells which lookup failed.
    ResultCode code{};
    EXPECT_EQ(errorOf([] { colorPrimariesFromUl(ul("060e2b34.0401010d.0e170102.030f0000").data()); }, &code),
              "Error converting a universal label: invalid Universal Label 060e2b34.0401010d.0e170102.030f0000 for "
              "ColorPrimaries");
    EXPECT_EQ(code, ResultCode::INVALID_VALUE);
    // The version byte counts: the BT.709 primaries label with version 0d instead of 06.
    EXPECT_EQ(errorOf([] { colorPrimariesFromUl(ul("060e2b34.0401010d.04010101.03030000").data()); }),
              "Error converting a universal label: invalid Universal Label 060e2b34.0401010d.04010101.03030000 for "
              "ColorPrimaries");
    // The version rule holds for the curves too: this is the Rec709 label for BT1886 with version
    // byte 0d where the table has 01.
    EXPECT_EQ(errorOf([] { transferCurveFromUl(ul("060e2b34.0401010d.04010101.01020000").data()); }),
              "Error converting a universal label: invalid Universal Label 060e2b34.0401010d.04010101.01020000 for "
              "TransferCurve");
    EXPECT_EQ(errorOf([] { videoCodecFromUl(ul("00000000.00000000.00000000.00000000").data()); }),
              "Error converting a universal label: invalid Universal Label 00000000.00000000.00000000.00000000 for "
              "VideoCodec");
}

TEST(MxfLabelTables, TransferLabelsOfBothStandardsReadAsBt1886)
{
    // Both labels read as one curve, and nothing is lost by it: the primaries label beside it says
    // whether Rec709 or Rec2020 was meant, and writing picks the curve label from that.
    EXPECT_EQ(transferCurveFromUl(ul("060e2b34.0401010e.04010101.01090000").data()), Sdk::TransferCurve::BT1886);
    EXPECT_EQ(transferCurveFromUl(ul("060e2b34.04010101.04010101.01020000").data()), Sdk::TransferCurve::BT1886);
}

TEST(MxfLabelTables, RawLabelsGiveTheCodecAndTheExactCoding)
{
    // The codec column follows from the coding: the three codings whose names end in Vrx belong to
    // UlvorawVrx, the other four to UlvorawUncompressed.
    const struct {
        const char* label;
        VideoCodec codec;
        Sdk::UlvorawPictureEssenceCoding coding;
    } rows[] = {
        {"060e2b34.0401010d.0f010202.01010100", VideoCodec::UlvorawUncompressed, Sdk::UlvorawPictureEssenceCoding::Uncompressed},
        {"060e2b34.0401010d.04010201.02010101", VideoCodec::UlvorawUncompressed, Sdk::UlvorawPictureEssenceCoding::PictureCoding12bit},
        {"060e2b34.0401010d.04010201.02010102", VideoCodec::UlvorawUncompressed, Sdk::UlvorawPictureEssenceCoding::PictureCoding12bitReverse},
        {"060e2b34.0401010d.04010201.02010103", VideoCodec::UlvorawUncompressed, Sdk::UlvorawPictureEssenceCoding::PictureCoding13bit},
        {"060e2b34.0401010d.04010201.02010201", VideoCodec::UlvorawVrx, Sdk::UlvorawPictureEssenceCoding::PictureCoding12bitVrx},
        {"060e2b34.0401010d.04010201.02010203", VideoCodec::UlvorawVrx, Sdk::UlvorawPictureEssenceCoding::PictureCoding12bitReverseVrx},
        {"060e2b34.0401010d.04010201.02010202", VideoCodec::UlvorawVrx, Sdk::UlvorawPictureEssenceCoding::PictureCoding13bitVrx},
    };
    for (const auto& row : rows) {
        // One label is looked up in two tables. A reader has to keep both answers, because the
        // codec alone is not enough to write the label again.
        EXPECT_EQ(videoCodecFromUl(ul(row.label).data()), row.codec) << row.label;
        EXPECT_EQ(ulvorawPictureEssenceCodingFromUl(ul(row.label).data()), row.coding) << row.label;
        // Writing takes the coding's label whichever raw codec is named.
        EXPECT_EQ(ulToString(videoCodecToUl(VideoCodec::UlvorawVrx, row.coding).ul), row.label);
        // A mismatched pair is not refused. UlvorawVrx with the Uncompressed coding writes the
        // uncompressed label, which then reads back as UlvorawUncompressed, so the caller has to
        // keep codec and coding consistent.
        EXPECT_EQ(ulToString(videoCodecToUl(VideoCodec::UlvorawUncompressed, row.coding).ul), row.label);
    }
}

TEST(MxfLabelTables, VideoCodecToUlFailures)
{
    ResultCode code{};
    // Without a coding there is no way to choose among the labels of a raw codec, so the call
    // fails with NOT_FOUND instead of taking the first row.
    EXPECT_EQ(errorOf([] { videoCodecToUl(VideoCodec::UlvorawVrx, std::nullopt); }, &code),
              "For ULVORAW ULVORAWPictureEssenceCoding must be set");
    EXPECT_EQ(code, ResultCode::NOT_FOUND);
    // The tables list ten codecs, and 10 is not the value of any of them. The cast gets past the
    // type system to reach the branch for a value without a row, which reports INVALID_VALUE.
    EXPECT_EQ(errorOf([] { videoCodecToUl(static_cast<VideoCodec>(10), std::nullopt); }, &code),
              "Error converting a universal label: invalid enum value for VideoCodec");
    EXPECT_EQ(code, ResultCode::INVALID_VALUE);
    // The coding is optional for codecs that are not raw, and its absence must not cause an error
    // here.
    EXPECT_EQ(ulToString(videoCodecToUl(VideoCodec::UlvocoreVbeStandardProfile, std::nullopt).ul),
              "060e2b34.0401010d.04010202.030a0201");
    EXPECT_EQ(errorOf([] { colorimetricDataSetToUl(static_cast<Sdk::ColorimetricDataSetIdentifier>(10)); }),
              "Error converting a universal label: invalid enum value for ColorimetricDataSet");
}

// Value conversions --------------------------------------------------------------------------------------

TEST(MxfValueConversions, LabelTextBothWays)
{
    // Sixteen bytes become 32 hex digits in four groups with three dots between them, 35
    // characters in all. Output uses lower case.
    const std::uint8_t bytes[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x02,
                                    0x07, 0x02, 0x01, 0x10, 0x02, 0x03, 0x00, 0x00};
    EXPECT_EQ(ulToString(bytes), "060e2b34.01010102.07020110.02030000");
    EXPECT_EQ(ulToString(std::vector<std::uint8_t>(bytes, bytes + 16)), "060e2b34.01010102.07020110.02030000");
    // Reading is more lenient than writing: digits may be upper case, and the characters at the
    // three separator positions are not looked at, so "x", "-" and "/" pass.
    for (const char* text : {"060e2b34.01010102.07020110.02030000", "060E2B34.01010102.07020110.02030000",
                             "060e2b34x01010102-07020110/02030000"}) {
        // Cleared for each text, so that bytes left over from the previous one cannot make the
        // comparison succeed.
        std::uint8_t out[16] = {};
        ulFromString(text, out);
        EXPECT_EQ(std::memcmp(out, bytes, 16), 0) << text;
    }
}

TEST(MxfValueConversions, LabelTextFailures)
{
    // One digit too few, one too many, and a wrong character at a digit position. The size message
    // gives the found and the expected length, while the character message names the offending
    // character.
    const struct {
        std::string text;
        std::string message;
    } rows[] = {
        {"060e2b34.01010102.07020110.0203000",
         "Error converting Universal Label from string \"060e2b34.01010102.07020110.0203000\": unexpected size of "
         "Universal Label string (34 instead of 35)."},
        {"060e2b34.01010102.07020110.020300000",
         "Error converting Universal Label from string \"060e2b34.01010102.07020110.020300000\": unexpected size of "
         "Universal Label string (36 instead of 35)."},
        {"060e2b34.g1010102.07020110.02030000",
         "Error converting Universal Label from string: invalid character g in 060e2b34.g1010102.07020110.02030000"},
    };
    for (const auto& row : rows) {
        ResultCode code{};
        EXPECT_EQ(errorOf([&] { ulFromString(row.text); }, &code), row.message);
        EXPECT_EQ(code, ResultCode::INVALID_VALUE);
    }
    // The vector form can check its size, which the form taking a bare pointer cannot: there the
    // caller has to provide sixteen readable bytes.
    EXPECT_EQ(errorOf([] { ulToString(std::vector<std::uint8_t>(15)); }),
              "Error converting Universal Label to string: unexpected size of Universal Label vector (15 instead of 16).");
    // A UMID has 32 bytes, so its text has 64 digits and 7 separators, 71 characters. The string
    // of zeros also has a 0 at the separator positions, which is accepted because they are not
    // looked at.
    EXPECT_EQ(umidFromString(std::string(71, '0')).size(), 32u);
    EXPECT_NE(errorOf([] { umidFromString(std::string(70, '0')); }).find("(70 instead of 71)"), std::string::npos);
}

TEST(MxfValueConversions, DataText)
{
    // n bytes take 3n - 1 characters, two digits each with a space between neighbours: 24 bytes
    // give 71. Zero bytes are a case of their own and give an empty string.
    const std::uint8_t zeros[24] = {};
    const std::string text = dataToString(zeros, 24);
    EXPECT_EQ(text.size(), 71u);
    EXPECT_EQ(text.substr(0, 6), "00 00 ");
    EXPECT_EQ(dataToString(zeros, 0), "");
    std::uint8_t out[24];
    // Filled with a pattern that does not occur in the expected bytes, so the comparison can only
    // succeed if the conversion wrote them.
    std::memset(out, 0xAA, sizeof out);
    const std::uint8_t expected[3] = {0x01, 0xff, 0x7a};
    dataFromString("01 ff 7A", out, 3);
    EXPECT_EQ(std::memcmp(out, expected, 3), 0);
    // The size has to match exactly. At 70 characters the last byte lacks a digit, and the text is
    // refused instead of being filled up.
    EXPECT_EQ(errorOf([&] { dataFromString(text.substr(0, 70), out, 24); }),
              "Error converting data string to data - data array size and string size do not match");
    // The output is written as the text is read: when the x is reached, 1 and 2 are already
    // stored. After an error the caller must treat the buffer as partly overwritten.
    std::uint8_t partial[3] = {};
    EXPECT_EQ(errorOf([&] { dataFromString("01 02 x3", partial, 3); }),
              "Error converting data from string: invalid character x in 01 02 x3");
    EXPECT_EQ(partial[0], 1);
    EXPECT_EQ(partial[1], 2);
}

TEST(MxfValueConversions, Utf16Text)
{
    EXPECT_EQ(utf16ToString(ulvomxf_utf16_string_t{}), "");
    // The length counts bytes, and a UTF-16 unit takes two, so 3 cannot be a whole string. The
    // library's own status number is passed on in the message.
    ulvomxf_utf16_string_t odd{};
    odd.length = 3;
    EXPECT_EQ(errorOf([&] { utf16ToString(odd); }),
              "Error converting utf16 string: ulvomxf_utf16_to_cstr_ascii() fails with: -9");
    // 128 characters take 256 bytes, which is the most that fits. One character more is refused
    // with status -12 rather than cut off.
    const ulvomxf_utf16_string_t text = stringToUtf16(std::string(128, 'a'));
    EXPECT_EQ(text.length, 256u);
    EXPECT_EQ(utf16ToString(text), std::string(128, 'a'));
    EXPECT_EQ(errorOf([] { stringToUtf16(std::string(129, 'a')); }),
              "Error converting utf16 string: ulvomxf_cstr_ascii_to_utf16() fails with: -12");
    // The accented letter is two bytes outside ASCII, and the conversion takes ASCII alone. It
    // fails with the same status as the odd length above, not with the one for text that is too
    // long.
    EXPECT_EQ(errorOf([] { stringToUtf16("caf\xc3\xa9"); }),
              "Error converting utf16 string: ulvomxf_cstr_ascii_to_utf16() fails with: -9");
}

TEST(MxfValueConversions, Rationals)
{
    // Fractions are reduced by their common divisor: 50/2 becomes 25/1 and 0/25 becomes 0/1, while
    // 0/0 has none and stays as it is. The last row is a negative number kept in an unsigned
    // field: -3 is stored as 4294967293 and must still come out as -1/2.
    const struct {
        std::uint32_t num;
        std::uint32_t den;
        const char* text;
    } rows[] = {{24000, 1001, "24000/1001"}, {50, 2, "25/1"}, {0, 25, "0/1"}, {0, 0, "0/0"},
                {static_cast<std::uint32_t>(-3), 6, "-1/2"}};
    for (const auto& row : rows)
        EXPECT_EQ(mxfRationalToString(ulvomxf_rational_t{row.num, row.den}), row.text);
    EXPECT_EQ(mxfRationalToString(ulvomxf_signed_rational_t{-3, 6}), "-1/2");
    // 0/0 is read back as two zeros and not refused, and it stays distinct from 0/1. Code that
    // divides by the denominator has to check it first.
    const ulvomxf_rational_t zero = mxfRationalFromString("0/0");
    EXPECT_EQ(zero.numerator, 0u);
    EXPECT_EQ(zero.denominator, 0u);
    const ulvomxf_rational_t zeroOne = mxfRationalFromString("0/1");
    EXPECT_EQ(zeroOne.numerator, 0u);
    EXPECT_EQ(zeroOne.denominator, 1u);
    const ulvomxf_rational_t rate = mxfRationalFromString("24000/1001");
    EXPECT_EQ(rate.numerator, 24000u);
    EXPECT_EQ(rate.denominator, 1001u);
    ResultCode code{};
    // The result and the message are of no interest here, just the code: INVALID_ARGUMENT, where
    // bad label text gives INVALID_VALUE.
    errorOf([] { mxfRationalFromString("abc"); }, &code);
    EXPECT_EQ(code, ResultCode::INVALID_ARGUMENT);
}

TEST(MxfValueConversions, FrameLayout)
{
    // Enumerator and stored number are equal for 0 to 4, so reordering the enumerators would
    // change what files mean.
    for (std::uint8_t v = 0; v < 5; ++v) {
        EXPECT_EQ(static_cast<std::uint8_t>(frameLayoutFromMxf(v)), v);
        EXPECT_EQ(frameLayoutToMxf(static_cast<Metadata::FrameLayout>(v)), v);
    }
    // 5 is the first value past the end. Read from a file it is named in the message, and it has
    // to appear as a number although the parameter is a byte, which a stream would print as a
    // character.
    EXPECT_EQ(errorOf([] { frameLayoutFromMxf(5); }),
              "Error converting frame layout: invalid value for frame layout: 5");
    EXPECT_EQ(errorOf([] { frameLayoutToMxf(static_cast<Metadata::FrameLayout>(5)); }),
              "Error converting frame layout: invalid value for frame layout");
}

TEST(MxfValueConversions, Timestamps)
{
    // The year takes two bytes, high byte first: 0x07e8 is 2024. Month, day, hour, minute and
    // second follow with one byte each, so 0x0a 0x14 0x1e is 10:20:30. The last byte holds the
    // fraction of the second.
    const std::uint8_t stamp[8] = {0x07, 0xe8, 0x03, 0x01, 0x0a, 0x14, 0x1e, 0x00};
    EXPECT_EQ(timestampToString(stamp, 8), "2024-03-01T10:20:30.000Z");
    // The fraction is dropped on reading: 0x7f still gives .000. A stamp that has one does not
    // survive being read and written again.
    const std::uint8_t withFraction[8] = {0x07, 0xe8, 0x03, 0x01, 0x0a, 0x14, 0x1e, 0x7f};
    EXPECT_EQ(timestampToString(withFraction, 8), "2024-03-01T10:20:30.000Z");
    EXPECT_EQ(timeFromString("2024-03-01T10:20:30.000Z"), std::vector<std::uint8_t>(stamp, stamp + 8));
    std::uint8_t out[8] = {};
    timestampFromString(out, "2024-03-01T10:20:30.000Z");
    EXPECT_EQ(std::memcmp(out, stamp, 8), 0);
    // Writing is stricter than reading: a fraction other than .000 is refused instead of being
    // dropped. Text that is no time at all gives the same message.
    EXPECT_EQ(errorOf([] { timeFromString("2024-03-01T10:20:30.500Z"); }), "Error converting time from string.");
    EXPECT_EQ(errorOf([] { timeFromString("yesterday"); }), "Error converting time from string.");
    // The size is passed beside the pointer so that a short field from a file is refused before it
    // is read past its end.
    EXPECT_EQ(errorOf([&] { timestampToString(stamp, 7); }),
              "Error converting an ulvomxf time stamp, the time stamp has the wrong size (7 instead of 8).");
}

TEST(MxfValueConversions, Versions)
{
    ulvomxf_product_version_t v{};
    // The numbers fill major, minor, patch, build and release in this order, and versionToString
    // writes them in the same order.
    versionFromString("7.1.0.12.3", v);
    EXPECT_EQ(v.major, 7);
    EXPECT_EQ(v.minor, 1);
    EXPECT_EQ(v.patch, 0);
    EXPECT_EQ(v.build, 12);
    EXPECT_EQ(v.release, 3);
    // Holds old text to show that the result replaces it and is not appended.
    std::string text = "old";
    versionToString(text, v);
    EXPECT_EQ(text, "7.1.0.12.3");

    // Numbers missing at the end leave their fields untouched, so build and release keep their 9.
    // A caller that wants 0 there has to clear the structure first.
    ulvomxf_product_version_t partial{9, 9, 9, 9, 9};
    versionFromString("1.2.3", partial);
    EXPECT_EQ(partial.major, 1);
    EXPECT_EQ(partial.patch, 3);
    EXPECT_EQ(partial.build, 9);
    EXPECT_EQ(partial.release, 9);
    // An empty place between two dots counts as a number and sets its field to 0, unlike a place
    // missing at the end.
    ulvomxf_product_version_t gap{9, 9, 9, 9, 9};
    versionFromString("1..3", gap);
    EXPECT_EQ(gap.minor, 0);
    EXPECT_EQ(gap.patch, 3);
    EXPECT_EQ(gap.build, 9);
    // A dot after the fifth number is accepted because no sixth number follows it. A real sixth
    // one is refused below.
    ulvomxf_product_version_t trailing{};
    versionFromString("1.2.3.4.5.", trailing);
    EXPECT_EQ(trailing.release, 5);
    ResultCode code{};
    EXPECT_EQ(errorOf([&] { versionFromString("7.1.0.12.3.4", v); }, &code), "Version string has to many numbers");
    EXPECT_EQ(code, ResultCode::MXF_ERROR);
}

TEST(MxfValueConversions, ValueMaps)
{
    using namespace Metadata;
    // 0 in the file means that no type is given, so it becomes an empty optional and not an error.
    // An empty optional is written as 0 again.
    EXPECT_FALSE(drtTypeFromMxf(0).has_value());
    EXPECT_EQ(drtTypeFromMxf(1), The3DLutDrtType::ULVO);
    EXPECT_EQ(drtTypeFromMxf(2), The3DLutDrtType::Custom);
    EXPECT_EQ(drtTypeToMxf(std::nullopt), 0);
    EXPECT_EQ(drtTypeToMxf(The3DLutDrtType::Custom), 2);
    EXPECT_EQ(errorOf([] { drtTypeFromMxf(3); }), "Unexpected drt type value 3");
    EXPECT_EQ(errorOf([] { drtTypeFromMxf(-1); }), "Unexpected drt type value -1");
    // The enumerator value 2 is refused although the file value 2 means Custom. File numbers and
    // enumerator values are not the same here, so a cast cannot replace the two conversion
    // functions.
    EXPECT_EQ(errorOf([] { drtTypeToMxf(static_cast<The3DLutDrtType>(2)); }), "Unexpected drt type value.");
    EXPECT_EQ(frameLineRectangleUsageFromMxf(2), FrameLineRectangleUsageType::Aux);
    EXPECT_EQ(errorOf([] { frameLineRectangleUsageFromMxf(3); }), "Unexpected frameline rect usage value 3");
    EXPECT_EQ(errorOf([] { frameLineRectangleUsageToMxf(static_cast<FrameLineRectangleUsageType>(3)); }),
              "Unexpected frameline rect usage value");
    EXPECT_EQ(noiseReductionModeFromMxf(2), Sdk::NoiseReductionMode::UVNR2);
    // The parameter is unsigned, so the message must print 4294967295 and not -1. The drt type
    // above is signed and does print -1.
    EXPECT_EQ(errorOf([] { noiseReductionModeFromMxf(0xFFFFFFFFu); }),
              "Unexpected noise reduction mode value 4294967295");
    EXPECT_EQ(errorOf([] { noiseReductionModeToMxf(static_cast<Sdk::NoiseReductionMode>(3)); }),
              "Unexpected noise reduction mode value.");
    // The names have to match exactly, including case: "eng" is refused further down.
    EXPECT_EQ(lensScaleRawEncoderSourceFromString("ENG"), LensScaleRawEncoderSource::ENG);
    EXPECT_EQ(lensScaleRawEncoderSourceFromString("DRUVO"), LensScaleRawEncoderSource::DRUVO);
    EXPECT_EQ(lensScaleRawEncoderSourceToString(LensScaleRawEncoderSource::DRUVO), "DRUVO");
    EXPECT_EQ(errorOf([] { lensScaleRawEncoderSourceFromString("eng"); }),
              "Error converting lens scale raw encoder source: invalid value for lens scale raw encoder source: eng");
    EXPECT_EQ(errorOf([] { lensScaleRawEncoderSourceToString(static_cast<LensScaleRawEncoderSource>(2)); }),
              "Error converting lens scale raw encoder source: invalid value for lens scale raw encoder source.");
    // 1e300 is far above the largest float, about 3.4e38. The result is pinned to infinity with
    // the sign kept, instead of being clamped to the largest float.
    EXPECT_EQ(toFloat(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(toFloat(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(toFloat(0.5), 0.5f);
    // 0.1f widened to double is 0.10000000149, too far from 0.1 for this comparison, so the
    // function has to round away the float's error and not just cast.
    EXPECT_DOUBLE_EQ(toRoundedDouble(0.1f), 0.1);
    // A value this small rounds to zero, so at most six decimals are kept: with seven, something
    // other than zero would remain. The comparison takes 0.0 and -0.0 as equal and does not check
    // the sign.
    EXPECT_DOUBLE_EQ(toRoundedDouble(-2.5e-7f), -0.0);
}

} // namespace
