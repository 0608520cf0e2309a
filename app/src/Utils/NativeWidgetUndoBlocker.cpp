#include "Utils/NativeWidgetUndoBlocker.h"

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>

NativeWidgetUndoBlocker::NativeWidgetUndoBlocker(QObject* parent) : QObject(parent) {}

bool NativeWidgetUndoBlocker::eventFilter(QObject* watched, QEvent* event)
{
    // An override left unaccepted lets the key press go to the application's shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        return key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo);
    }
    return QObject::eventFilter(watched, event);
}
