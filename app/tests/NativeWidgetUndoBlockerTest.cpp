/*
 * Checks that undo and redo keys typed in a slider's spin box trigger the window's actions instead
 * of the editor's own undo. Qt first offers a shortcut key to the focused widget as a
 * ShortcutOverride event; a widget that accepts it gets the key, otherwise the matching action
 * fires. The window tests send real key clicks and count triggers, with a plain spin box as the
 * contrast, and the last test calls the event filter directly.
 */
#include "FormTestSupport.h"
#include "QtPrinters.h"

#include "Utils/EnhancedDoubleSlider.h"
#include "Utils/EnhancedSlider.h"
#include "Utils/NativeWidgetUndoBlocker.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Takes the first key combination of the platform's first binding. The binding list must not be
// empty, so an application has to exist before this is called.
QKeyCombination firstBinding(QKeySequence::StandardKey key) { return QKeySequence::keyBindings(key).first()[0]; }

void press(QWidget* widget, QKeyCombination keys) { QTest::keyClick(widget, keys.key(), keys.keyboardModifiers()); }

// A window whose Undo and Redo actions count their triggers, as the main window's Edit menu would.
struct EditWindow {
    EditWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(slider);
        layout->addWidget(doubleSlider);
        layout->addWidget(plain);
        undo->setShortcut(QKeySequence::Undo);
        redo->setShortcut(QKeySequence::Redo);
        window.addAction(undo);
        window.addAction(redo);
        QObject::connect(undo, &QAction::triggered, [this] { ++undos; });
        QObject::connect(redo, &QAction::triggered, [this] { ++redos; });
        window.show();
        // The actions' shortcuts match only while their window is active.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Returns whatever holds the focus afterwards: for a slider that is the spin box inside it,
    // for a plain spin box the widget itself. Null if the focus landed on something else.
    QAbstractSpinBox* focus(QWidget* widget)
    {
        widget->setFocus();
        return qobject_cast<QAbstractSpinBox*>(QApplication::focusWidget());
    }
    // Declared first so that it is constructed before the widgets below, which need an
    // application.
    ApplicationReady ready;
    QWidget window;
    EnhancedSlider* slider = new EnhancedSlider(&window);
    EnhancedDoubleSlider* doubleSlider = new EnhancedDoubleSlider(&window);
    QSpinBox* plain = new QSpinBox(&window);
    QAction* undo = new QAction(&window);
    QAction* redo = new QAction(&window);
    int undos = 0;
    int redos = 0;
};

TEST(NativeWidgetUndoBlocker, UndoInASlidersSpinBoxReachesTheApplication)
{
    EditWindow w;
    // Makes the typed 12 a valid value for the integer slider.
    w.slider->setRange(0, 100);
    for (QWidget* widget : {static_cast<QWidget*>(w.slider), static_cast<QWidget*>(w.doubleSlider)}) {
        QAbstractSpinBox* spin = w.focus(widget);
        ASSERT_NE(spin, nullptr);
        // Typing then replaces the old text, leaving exactly "12" instead of adding to it.
        spin->selectAll();
        QTest::keyClicks(spin, "12");
        // Both sliders share one window and its counters, so each pass compares with the count at
        // its start.
        const int undos = w.undos;
        const int redos = w.redos;
        press(spin, firstBinding(QKeySequence::Undo));
        EXPECT_EQ(w.undos, undos + 1);
        EXPECT_EQ(spin->text(), "12"); // the typed text is not undone
        press(spin, firstBinding(QKeySequence::Redo));
        EXPECT_EQ(w.redos, redos + 1);
    }
}

TEST(NativeWidgetUndoBlocker, APlainSpinBoxKeepsUndoForItself)
{
    // Without the blocker the editor claims the key: so the blocker is what makes the difference.
    EditWindow w;
    QAbstractSpinBox* spin = w.focus(w.plain);
    ASSERT_EQ(spin, w.plain);
    press(spin, firstBinding(QKeySequence::Undo));
    EXPECT_EQ(w.undos, 0);
}

TEST(NativeWidgetUndoBlocker, OnlyShortcutOverridesOfUndoAndRedoAreStopped)
{
    ApplicationReady ready; // key bindings come from the platform theme
    NativeWidgetUndoBlocker blocker;
    QObject watched;
    const QKeyCombination undo = firstBinding(QKeySequence::Undo);
    QKeyEvent undoOverride(QEvent::ShortcutOverride, undo.key(), undo.keyboardModifiers());
    QKeyEvent selectAll(QEvent::ShortcutOverride, Qt::Key_A, Qt::ControlModifier);
    QKeyEvent undoPress(QEvent::KeyPress, undo.key(), undo.keyboardModifiers());
    // True means the event is consumed: the editor never sees the override and cannot claim the
    // key.
    EXPECT_TRUE(blocker.eventFilter(&watched, &undoOverride));
    EXPECT_FALSE(blocker.eventFilter(&watched, &selectAll));
    // The same key as an ordinary press passes, because only the override stage is filtered.
    EXPECT_FALSE(blocker.eventFilter(&watched, &undoPress));
}

} // namespace
