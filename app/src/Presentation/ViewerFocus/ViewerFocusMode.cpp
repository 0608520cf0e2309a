#include "Presentation/ViewerFocus/ViewerFocusMode.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace DalvQt::ViewerFocus {

QString modeName(Mode mode)
{
    switch (mode) {
    case Mode::Default:
        return QCoreApplication::translate("ViewerFocusMode", "Default");
    case Mode::Enhanced:
        return QCoreApplication::translate("ViewerFocusMode", "Enhanced");
    case Mode::ImageOnly:
        return QCoreApplication::translate("ViewerFocusMode", "Image Only");
    }
    return {};
}

unsigned modeFlags(Mode mode, bool dualScreen)
{
    unsigned flags = 0;
    if (dualScreen || (mode != Mode::Enhanced && mode != Mode::ImageOnly)) {
        flags |= kPanelsShown;
    }
    if (mode != Mode::ImageOnly) {
        flags |= kToolbarShown | kClipInfoShown | kPlayerControlsShown;
    }
    return flags;
}

Mode nextMode(Mode mode, bool dualScreen)
{
    if (dualScreen) {
        return mode == Mode::Default ? Mode::ImageOnly : Mode::Default;
    }
    switch (mode) {
    case Mode::Default:
        return Mode::Enhanced;
    case Mode::Enhanced:
        return Mode::ImageOnly;
    default:
        return Mode::Default;
    }
}

QList<Mode> allModes()
{
    return {Mode::Default, Mode::Enhanced, Mode::ImageOnly};
}

QList<Mode> availableModes(bool dualScreen)
{
    QList<Mode> modes = allModes();
    if (dualScreen) {
        modes.removeAll(Mode::Enhanced);
    }
    return modes;
}

bool isTextInputWidget(QObject* object)
{
    if (object == nullptr) {
        return false;
    }
    if (qobject_cast<QLineEdit*>(object) != nullptr || qobject_cast<QTextEdit*>(object) != nullptr
        || qobject_cast<QPlainTextEdit*>(object) != nullptr || qobject_cast<QAbstractSpinBox*>(object) != nullptr) {
        return true;
    }
    const auto* combo = qobject_cast<QComboBox*>(object);
    return combo != nullptr && combo->isEditable();
}

bool usesArrowKeys(QObject* object)
{
    return qobject_cast<QAbstractItemView*>(object) != nullptr || isTextInputWidget(object);
}

bool isGlobalKeyAllowed(QWidget* focusWidget, bool modalWidgetActive)
{
    return !modalWidgetActive && !isTextInputWidget(focusWidget);
}

} // namespace DalvQt::ViewerFocus
