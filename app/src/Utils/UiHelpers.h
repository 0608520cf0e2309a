#pragma once

class QAbstractButton;
class QComboBox;
class QString;

// Registers the embedded Roboto and Roboto Condensed fonts (18 files) with the application font
// database. Returns the font database's identifier of Roboto Regular, negative when that file could
// not be registered; the other files' failures are only logged. GUI thread, after QApplication exists.
int loadApplicationFonts();

// The point size to use on the current platform for a nominal size: 0.8 of it, rounded up, on the
// "windows" platform plug-in; unchanged elsewhere.
int scaledFontSize(int pointSize);

// Enables or disables one entry of a combo box with a standard item model; does nothing for any
// other model or a row that does not exist.
void setComboItemEnabled(QComboBox* combo, int row, bool enabled);

class QKeySequence;

// The key of the full-screen action: the platform's standard one, or F11 on Linux, where the
// standard key is empty without a desktop theme.
QKeySequence fullScreenKey();

// Sets the tool tip of a button that shows only an icon, and the same text as its accessible name.
void setIconButtonToolTip(QAbstractButton* button, const QString& toolTip);
