/*
 * Maps a colour space to an identifier and to a label for users through one constant table. Both
 * public functions go through textsOf, which substitutes the undefined entry for a number outside
 * the table.
 */
#include "Utils/ColorSpaceText.h"

#include <iterator>

namespace DalvQt::Types {

namespace {

struct ColorSpaceTexts {
    const char* name;
    const char* displayName;
};

// Indexed by the enumerator's value.
constexpr ColorSpaceTexts kTexts[] = {
    {"Tonra_Gamvo", "Tonra / Gamvo"},
    {"Tonra_Gamvo3", "Tonra3 / Gamvo3"},
    {"Tonra_Gamvo4", "Tonra4 / Gamvo4"},
    {"REC709", "Rec.709"},
    {"REC2020", "Rec.2020"},
    {"P3_DCI_DCI", "P3 DCI"},
    {"P3_DCI_D60", "P3 D60"},
    {"P3_DCI_D65", "P3 D65"},
    {"P3_PQ_D65", "P3 PQ (HDR)"},
    {"P3_HLG_D65", "P3 HLG (HDR)"},
    {"REC2100_PQ", "Rec.2100 PQ (HDR)"},
    {"REC2100_HLG", "Rec.2100 HLG (HDR)"},
    {"REC2100_PQ_P3_limited", "Rec.2100 PQ (P3 limited)"},
    {"REC2100_HLG_P3_limited", "Rec.2100 HLG (P3 limited)"},
    {"SceneLinear_Aces", "ACES"},
    {"SceneLinear_Gamvo3", "Gamvo3 Linear"},
    {"SceneLinear_Gamvo4", "Gamvo4 Linear"},
};
// Stops the build when the number of rows and the number of enumerators before CS_Undefined
// differ. It checks the count only, so the rows must be kept in enumerator order by hand.
static_assert(std::size(kTexts) == CS_Undefined);

constexpr ColorSpaceTexts kUndefined = {"CS_Undefined", "Unknown"};

const ColorSpaceTexts& textsOf(ColorSpace colorSpace)
{
    // CS_Undefined equals the table size, so it fails the range test and gets kUndefined like any
    // stray value.
    const int value = static_cast<int>(colorSpace);
    return value >= 0 && value < static_cast<int>(std::size(kTexts)) ? kTexts[value] : kUndefined;
}

} // namespace

std::string colorSpaceName(ColorSpace colorSpace)
{
    return textsOf(colorSpace).name;
}

QString colorSpaceDisplayName(ColorSpace colorSpace)
{
    return QString::fromLatin1(textsOf(colorSpace).displayName);
}

} // namespace DalvQt::Types
