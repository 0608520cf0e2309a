/*
 * Holds the palette as shared constants, so widgets and icon drawing take the same values. A name
 * ending in 7f repeats its base colour at alpha 127 of 255, about half opaque, and has to change
 * together with it.
 */
#pragma once

#include <QColor>

// The colours of the application style, #rrggbb or with alpha last. Darker always means
// QColor::darker(150).
namespace StyleColors {

inline const QColor kWindow{0x21, 0x21, 0x21};
inline const QColor kButton{0x32, 0x32, 0x32};
inline const QColor kButton7f{0x32, 0x32, 0x32, 0x7f};
inline const QColor kIdle{0x3c, 0x3c, 0x3c};
inline const QColor kIdle7f{0x3c, 0x3c, 0x3c, 0x7f};
inline const QColor kIdle80{0x3c, 0x3c, 0x3c, 0x80};
inline const QColor kHover{0x50, 0x50, 0x50};
inline const QColor kHover7f{0x50, 0x50, 0x50, 0x7f};
inline const QColor kDark{0x14, 0x14, 0x14};
inline const QColor kSecondary{0x96, 0x96, 0x96};
inline const QColor kSecondary7f{0x96, 0x96, 0x96, 0x7f};
inline const QColor kTipText{0xde, 0xde, 0xde};
inline const QColor kBlue{0x00, 0x9f, 0xff};
inline const QColor kDefault{0x00, 0x7f, 0xcc};
inline const QColor kDefault7f{0x00, 0x7f, 0xcc, 0x7f};
inline const QColor kDanger{0xb4, 0x00, 0x00};
inline const QColor kDanger7f{0xb4, 0x00, 0x00, 0x7f};
inline const QColor kError{0xde, 0x00, 0x00};
inline const QColor kWhite{Qt::white};
inline const QColor kBlack{Qt::black};
inline const QColor kRed{Qt::red};

// A percentage for QColor::darker(): 150 divides the brightness by 1.5, so a grey of 0x96 (150)
// becomes 0x64 (100).
constexpr int kDarkerFactor = 150;

} // namespace StyleColors
