/*
 * Pins the texts behind the SDK's name functions in two ways. A parameterised test calls chosen
 * functions and compares each result with a literal written here, so changing such a text fails
 * even if the name table stays consistent. The NameTable tests instead expand the table macro from
 * Names.h into groups of function name and text, then check rules over whole groups. A final test
 * ties the two together by calling a few functions and comparing them with the table's texts.
 */
#include "UlvoImageSdk/Names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

namespace S = UlvoImageSdk::Metadata::Structural;
namespace R = UlvoImageSdk::Transform::UlvoRawDecoder;

// Holds the function itself, not its result, so the call happens inside the test body. Since
// noexcept is part of a function's type, a name function that lost it would no longer fit here.
struct BoundText {
    const char* (*name)() noexcept;
    const char* expected;
};

// Needs no body: GetParam() supplies the row, and every INSTANTIATE_TEST_SUITE_P below feeds the
// same single test.
class BoundNameTexts : public ::testing::TestWithParam<BoundText> {};

// Texts that other parts of the system rely on: the clip library's pixel-format texts and
// the texts of the decoder parameters document schema.
TEST_P(BoundNameTexts, AreExactly)
{
    // STREQ compares characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(GetParam().name(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    PixelFormats, BoundNameTexts,
    ::testing::Values(BoundText{S::PixelFormat::monochrome_ushort, "monochrome/ushort"},
                      BoundText{S::PixelFormat::monochrome_float, "monochrome/float"},
                      BoundText{S::PixelFormat::bayer_grbg_ushort, "bayer/grbg/ushort"},
                      BoundText{S::PixelFormat::bayer_gbrg_ushort, "bayer/gbrg/ushort"},
                      BoundText{S::PixelFormat::bayer_bggr_ushort, "bayer/bggr/ushort"},
                      BoundText{S::PixelFormat::bayer_rggb_ushort, "bayer/rggb/ushort"},
                      BoundText{S::PixelFormat::rgba_ushort_interleaved, "rgba/ushort/interleaved"},
                      BoundText{S::PixelFormat::rgba_float_interleaved, "rgba/float/interleaved"},
                      BoundText{S::PixelFormat::rgb_ushort_interleaved, "rgb/ushort/interleaved"},
                      BoundText{S::PixelFormat::rgb_float_interleaved, "rgb/float/interleaved"},
                      BoundText{S::PixelFormat::aycbcr_ushort_interleaved, "aycbcr/ushort/interleaved"}));

// The prefix must differ from those of the other instantiations of this fixture. The text "off"
// stands here twice, for two groups, as texts need to be unique only within a group.
INSTANTIATE_TEST_SUITE_P(
    ParametersSchema, BoundNameTexts,
    ::testing::Values(BoundText{R::DebayerMode::vqd5_hw, "VQD5HW"}, BoundText{R::DebayerMode::vqd5_sw, "VQD5SW"},
                      BoundText{R::DebayerMode::vqd7_hw, "VQD7HW"}, BoundText{R::DebayerMode::vqd7_sw, "VQD7SW"},
                      BoundText{R::DebayerMode::proxy4x4, "proxy4x4"}, BoundText{R::InputBinning::off, "off"},
                      BoundText{R::InputBinning::bin2x2, "bin2x2"}, BoundText{R::InputBinning::bin4x4, "bin4x4"},
                      BoundText{S::NoiseReductionMode::off, "off"}, BoundText{S::NoiseReductionMode::uvnr1, "uvnr1"},
                      BoundText{S::TransferCurve::tonra3, "Tonra3"}, BoundText{S::TransferCurve::tonra4, "Tonra4"},
                      BoundText{S::ProxyMode::none, "none"}, BoundText{S::ProxyMode::fullBase, "fullBase"},
                      BoundText{S::ProxyMode::halfBase, "halfBase"},
                      BoundText{S::ProxyMode::quarterBase, "quarterBase"}));

// The colour-space texts of the clip library's log line 'Rec.709/D65/BT.1886'.
INSTANTIATE_TEST_SUITE_P(ColourSpaceTexts, BoundNameTexts,
                         ::testing::Values(BoundText{S::ColorPrimaries::rec709, "Rec.709"},
                                           BoundText{S::WhitePoint::d65, "D65"},
                                           BoundText{S::TransferCurve::bt1886, "BT.1886"}));

struct Group {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;  // function, text
};

// Rebuilds the table as data by handing ULVO_NAME_GROUPS a macro for groups, which in turn hands
// each list a macro for entries.
std::vector<Group> allGroups()
{
    std::vector<Group> groups;
// #function turns the identifier into a string, so pitch is stored as "pitch" beside its table
// text.
#define ULVO_TEST_ENTRY(function, text) group.entries.emplace_back(#function, text);
// The braces give each group its own local variable, which the entry macro reaches by the name
// group.
#define ULVO_TEST_GROUP(list, path) \
    {                               \
        Group group{path, {}};      \
        list(ULVO_TEST_ENTRY)       \
        groups.push_back(group);    \
    }
    ULVO_NAME_GROUPS(ULVO_TEST_GROUP)
#undef ULVO_TEST_GROUP
#undef ULVO_TEST_ENTRY
    return groups;
}

TEST(NameTable, TextsAreUniqueAndNotEmptyInEachGroup)
{
    for (const Group& group : allGroups()) {
        std::set<std::string> seen;
        for (const auto& [function, text] : group.entries) {
            EXPECT_FALSE(text.empty()) << group.name << "::" << function;
            // insert() gives false in second when the text is already in the set, which marks a
            // repeat within this group.
            EXPECT_TRUE(seen.insert(text).second) << group.name << " repeats " << text;
        }
    }
}

TEST(NameTable, ElementAndPropertyNamesAreTheirFunctionNames)
{
    for (const Group& group : allGroups()) {
        // Only groups whose path ends this way must have text equal to function name; value groups
        // may differ, as vqd5_hw with "VQD5HW" does.
        const bool names = group.name.ends_with("Elements") || group.name.ends_with("Properties");
        if (!names) {
            continue;
        }
        for (const auto& [function, text] : group.entries) {
            EXPECT_EQ(text, function) << group.name;
        }
    }
}

// Literals are spelled out again here because the table tests never call the functions themselves.
TEST(NameTable, FunctionsReturnTheTableTexts)
{
    EXPECT_STREQ(S::Elements::uncompressedPictureTrackDescriptor(), "uncompressedPictureTrackDescriptor");
    EXPECT_STREQ(S::Properties::pitch(), "pitch");
    EXPECT_STREQ(UlvoImageSdk::Look::Elements::lookDescriptor(), "lookDescriptor");
    EXPECT_STREQ(UlvoImageSdk::Transform::PixelFormatConverter::Properties::targetPixelFormat(), "targetPixelFormat");
    EXPECT_STREQ(S::BitPackingType::unpacked_LSB_16bit(), "unpacked_LSB_16bit");
    EXPECT_STREQ(S::PictureEssenceCoding::ulvoraw_uncompressed_12bit(), "ulvoraw_uncompressed_12bit");
    // Same text, one pointer for the process.
    EXPECT_EQ(S::Properties::pitch(), S::Properties::pitch());
}

} // namespace
