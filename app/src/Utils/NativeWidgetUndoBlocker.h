#pragma once

#include <QObject>

// An event filter that keeps the Undo and Redo keys away from a text editor (a spin box's line edit),
// so that they reach the application's own undo and redo shortcuts. GUI thread only.
class NativeWidgetUndoBlocker : public QObject {
    Q_OBJECT

public:
    explicit NativeWidgetUndoBlocker(QObject* parent = nullptr);

    // Stops the shortcut override of Undo and Redo; every other event passes.
    bool eventFilter(QObject* watched, QEvent* event) override;
};
