#pragma once

#include "Core/Look/Types.h"

#include <QObject>

#include <span>

// The viewing colour spaces offered by the viewer toolbar's combo box, with their conversion to and
// from the look side's colour spaces.
namespace ViewerToolbarEnums {
Q_NAMESPACE

enum ColorSpace : int {
    TONRA = 0,
    REC709_D65 = 1,
    REC2020_D65 = 2,
    P3_DCI = 3,
    P3_D60 = 4,
    P3_D65 = 5,
    REC2100_PQ = 6,
    REC2100_HLG = 7,
};
Q_ENUM_NS(ColorSpace)

// One entry of the combo box: its text (untranslated) and the look side's colour space.
struct ColorSpaceRow {
    ColorSpace key;
    const char* text;
    DalvQt::Types::ColorSpace target;
};

// Every key once, in key order.
std::span<const ColorSpaceRow> colorSpaceRows();

// A value without an entry gives CS_Undefined.
DalvQt::Types::ColorSpace toTargetColorSpace(ColorSpace colorSpace);
// The three Tonra wide-gamut spaces give TONRA; a space without an entry logs a debug message and
// gives TONRA too.
ColorSpace toViewerToolbarColorSpace(DalvQt::Types::ColorSpace colorSpace);

} // namespace ViewerToolbarEnums
