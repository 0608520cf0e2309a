/*
 * Keeps each mode as an int in its row's data and turns a row change into modeSelected. Both
 * setters block the box's own signals, so a mode set by code is not reported as a choice.
 */
#include "Presentation/Viewer/ViewerModeDropdown.h"

#include <QSignalBlocker>

namespace DalvQt::Presentation {

using ViewerFocus::Mode;

ViewerModeDropdown::ViewerModeDropdown(QWidget* parent)
    : QComboBox(parent)
{
    setObjectName(QStringLiteral("ViewerModeComboBox"));
    for (const Mode mode : ViewerFocus::allModes()) {
        addItem(ViewerFocus::modeName(mode), static_cast<int>(mode));
    }
    connect(this, &QComboBox::currentIndexChanged, this,
        [this](int row) { emit modeSelected(static_cast<Mode>(itemData(row).toInt())); });
}

void ViewerModeDropdown::setMode(Mode mode)
{
    const int row = findData(static_cast<int>(mode));
    if (row < 0 || row == currentIndex()) {
        return;
    }
    const QSignalBlocker blocker(this);
    setCurrentIndex(row);
}

void ViewerModeDropdown::setAvailableModes(QList<Mode> modes)
{
    const QSignalBlocker blocker(this);
    const QVariant remembered = currentData();
    clear();
    for (const Mode mode : modes) {
        addItem(ViewerFocus::modeName(mode), static_cast<int>(mode));
    }
    // Adding to the emptied box has already made the first row current, and it stays so when the
    // remembered mode is no longer offered.
    const int row = findData(remembered);
    if (row >= 0) {
        setCurrentIndex(row);
    }
}

} // namespace DalvQt::Presentation
