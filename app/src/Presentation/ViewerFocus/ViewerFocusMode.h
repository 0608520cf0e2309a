#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QWidget;

namespace DalvQt::ViewerFocus {
Q_NAMESPACE

// How much room the picture gets: everything shown, the docked panels hidden, or the panels and the
// strips around the picture hidden.
enum class Mode { Default = 0, Enhanced = 1, ImageOnly = 2 };
Q_ENUM_NS(Mode)

// Bits of modeFlags.
constexpr unsigned kPanelsShown = 1U << 0;
constexpr unsigned kToolbarShown = 1U << 8;
constexpr unsigned kClipInfoShown = 1U << 16;
constexpr unsigned kPlayerControlsShown = 1U << 24;

// The translated name; empty for a value outside the enumeration.
QString modeName(Mode mode);
// What a mode shows; in dual-screen mode the panels have their own window and always stay.
unsigned modeFlags(Mode mode, bool dualScreen);
// The Tab cycle.
Mode nextMode(Mode mode, bool dualScreen);
QList<Mode> allModes();
// All modes but Enhanced in dual-screen mode.
QList<Mode> availableModes(bool dualScreen);
// Line and text edits, spin boxes and editable combo boxes.
bool isTextInputWidget(QObject* object);
// Item views and text inputs: widgets that move their selection or cursor with the arrow keys.
bool usesArrowKeys(QObject* object);
// Whether an application-wide key may act: not under a modal widget, not in a text input.
bool isGlobalKeyAllowed(QWidget* focusWidget, bool modalWidgetActive);

} // namespace DalvQt::ViewerFocus
