/*
 * Maps the toolbar's colour space keys to the look side's spaces and back by searching one table,
 * which also supplies the combo box's texts.
 */
#include "Presentation/Viewer/ViewerToolbarEnums.h"

#include <QDebug>

#include <array>

namespace ViewerToolbarEnums {

namespace {

using DalvQt::Types::ColorSpace;

// The size is fixed: a new space needs the count raised too, and a count above the rows given
// would add an entry with key 0 (TONRA) and a null text.
constexpr std::array<ColorSpaceRow, 8> kRows{{
    {TONRA, "Tonra", DalvQt::Types::Tonra_WideGamut},
    {REC709_D65, "Rec.709-D65", DalvQt::Types::Video_REC709},
    {REC2020_D65, "Rec.2020-D65", DalvQt::Types::Video_REC2020},
    {P3_DCI, "P3-DCI", DalvQt::Types::Video_P3_DCI_DCI},
    {P3_D60, "P3-D60", DalvQt::Types::Video_P3_DCI_D60},
    {P3_D65, "P3-D65", DalvQt::Types::Video_P3_DCI_D65},
    {REC2100_PQ, "Rec.2100 / PQ", DalvQt::Types::Video_REC2100_PQ},
    {REC2100_HLG, "Rec.2100 / HLG", DalvQt::Types::Video_REC2100_HLG},
}};

} // namespace

std::span<const ColorSpaceRow> colorSpaceRows()
{
    return kRows;
}

DalvQt::Types::ColorSpace toTargetColorSpace(ViewerToolbarEnums::ColorSpace colorSpace)
{
    for (const ColorSpaceRow& row : kRows) {
        if (row.key == colorSpace) {
            return row.target;
        }
    }
    return DalvQt::Types::CS_Undefined;
}

ViewerToolbarEnums::ColorSpace toViewerToolbarColorSpace(DalvQt::Types::ColorSpace colorSpace)
{
    // V3 and V4 have no row of their own, so they are folded in before the search. The way back
    // loses the version: V4 gives TONRA, which toTargetColorSpace turns into Tonra_WideGamut.
    switch (colorSpace) {
    case DalvQt::Types::Tonra_WideGamut:
    case DalvQt::Types::Tonra_WideGamut_V3:
    case DalvQt::Types::Tonra_WideGamut_V4:
        return TONRA;
    default:
        break;
    }
    for (const ColorSpaceRow& row : kRows) {
        if (row.target == colorSpace) {
            return row.key;
        }
    }
    qDebug() << "Colorspace cannot be converted to a colorspace selection option.";
    return TONRA;
}

} // namespace ViewerToolbarEnums
