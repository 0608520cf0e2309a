#pragma once

#include "Presentation/Style/IconTable.inc"
#include "Utils/AppPaths.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The application's glyph icon set of 68 icons. The first call of any accessor creates the set
// (thread-safe), after the QApplication exists; each icon is rendered once, on its first request,
// and lives until the program exits. The glyphs come from the embedded icon font "icomoon",
// registered once on first use.
namespace Icons {

inline constexpr int kIconCount = 68;

#define DALV_ICON_DECLARE_Ref(name) const QIcon& name();
#define DALV_ICON_DECLARE_Value(name) QIcon name();
#define DALV_ICON_DECLARE_Tinted(name) QIcon name(QColor colour = QColor());
#define DALV_ICON_DECLARE_None(name)
#define DALV_ICON_DECLARE(name, access, kind, code, colour, file) DALV_ICON_DECLARE_##access(name)
DALV_ICONS(DALV_ICON_DECLARE)
#undef DALV_ICON_DECLARE
#undef DALV_ICON_DECLARE_Ref
#undef DALV_ICON_DECLARE_Value
#undef DALV_ICON_DECLARE_Tinted
#undef DALV_ICON_DECLARE_None

// The picture of a clip format; any value other than the four known formats gives the film strip.
const QIcon& clipFormat(ClipFormat format);

// One glyph in 256 x 256 pixels on transparent, filling the square or inset by 25 pixels (padded).
QPixmap renderGlyph(char16_t codePoint, QColor colour, bool padded);
// The glyph in the colour (Normal, Off); with allStates also the checked, active, selected and
// disabled pixmaps.
QIcon glyphIcon(char16_t codePoint, QColor colour, bool padded, bool allStates);
// White, blue when checked, dimmed when disabled.
QIcon stateGlyphIcon(char16_t codePoint, bool padded);
// One #969696 pixmap, for the small icons beside combo boxes.
QIcon labelGlyphIcon(char16_t codePoint, bool padded);

// How many times the set was created (0 or 1); for tests and benchmarks.
int tableBuildCount();

} // namespace Icons
