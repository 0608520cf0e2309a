/*
 * Tests the viewer size modes from the pure functions up to the widgets. A mode and the dual
 * screen state give flags that say which parts show; the controller switches the docks and three
 * strips to match when Tab is pressed, setMode is called or a menu entry is triggered. A return to
 * Default brings back the docks that the mode change had hidden and leaves the others alone. The
 * area widget that stacks the strips and the mode dropdown are tested on their own at the end.
 */
#include "QtPrinters.h"
#include "TestHome.h"

#include "Presentation/Viewer/ViewerModeDropdown.h"
#include "Presentation/ViewerFocus/ViewerAreaWidget.h"
#include "Presentation/ViewerFocus/ViewerFocusController.h"
#include "Presentation/ViewerFocus/ViewerFocusMode.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using DalvQt::ViewerFocus::Mode;
namespace Focus = DalvQt::ViewerFocus;

namespace {

TEST(ViewerFocusModeTest, NamesAndFlags)
{
    ensureApplication();
    EXPECT_EQ(Focus::modeName(Mode::Default), QStringLiteral("Default"));
    EXPECT_EQ(Focus::modeName(Mode::Enhanced), QStringLiteral("Enhanced"));
    EXPECT_EQ(Focus::modeName(Mode::ImageOnly), QStringLiteral("Image Only"));
    EXPECT_EQ(Focus::modeName(static_cast<Mode>(7)), QString());

    struct Case {
        Mode mode;
        bool dual;
        unsigned flags;
    };
    // Bit 0 goes with the docks and bits 8, 16 and 24 with the strips. Enhanced on one screen is
    // therefore 0x01010100, docks off and strips on; with two screens the docks stay, so it is
    // 0x01010101. An unknown mode is treated as Default.
    const unsigned strips = (1U << 8) | (1U << 16) | (1U << 24);
    const Case cases[] = {{Mode::Default, false, 1U | strips}, {Mode::Enhanced, false, strips},
        {Mode::ImageOnly, false, 0U}, {Mode::Default, true, 1U | strips}, {Mode::Enhanced, true, 1U | strips},
        {Mode::ImageOnly, true, 1U}, {static_cast<Mode>(5), false, 1U | strips}};
    for (const Case& c : cases) {
        EXPECT_EQ(Focus::modeFlags(c.mode, c.dual), c.flags) << static_cast<int>(c.mode) << " " << c.dual;
    }
}

TEST(ViewerFocusModeTest, TabCycle)
{
    EXPECT_EQ(Focus::nextMode(Mode::Default, false), Mode::Enhanced);
    EXPECT_EQ(Focus::nextMode(Mode::Enhanced, false), Mode::ImageOnly);
    EXPECT_EQ(Focus::nextMode(Mode::ImageOnly, false), Mode::Default);
    EXPECT_EQ(Focus::nextMode(static_cast<Mode>(9), false), Mode::Default);
    EXPECT_EQ(Focus::nextMode(Mode::Default, true), Mode::ImageOnly);
    EXPECT_EQ(Focus::nextMode(Mode::ImageOnly, true), Mode::Default);
    // Enhanced isn't offered on two screens, but if it is still the current mode the next step
    // leads back into the cycle.
    EXPECT_EQ(Focus::nextMode(Mode::Enhanced, true), Mode::Default);
    EXPECT_EQ(Focus::availableModes(true), (QList<Mode>{Mode::Default, Mode::ImageOnly}));
    EXPECT_EQ(Focus::availableModes(false), Focus::allModes());
}

TEST(ViewerFocusModeTest, TextInputsAndModalWidgetsBlockGlobalKeys)
{
    ensureApplication();
    QLineEdit line;
    QTextEdit text;
    QPlainTextEdit plain;
    QSpinBox spin;
    QComboBox editable;
    editable.setEditable(true);
    QComboBox fixed;
    QLabel label;
    // The list type is spelled out because the pointers have five different types, from which no
    // common one could be deduced.
    for (QWidget* input : std::initializer_list<QWidget*>{&line, &text, &plain, &spin, &editable}) {
        EXPECT_TRUE(Focus::isTextInputWidget(input)) << input->metaObject()->className();
        EXPECT_FALSE(Focus::isGlobalKeyAllowed(input, false));
    }
    // A combo box counts as text input only while it is editable. Having no focus widget leaves
    // the keys allowed, and a modal widget blocks them even over a label.
    EXPECT_FALSE(Focus::isTextInputWidget(&fixed));
    EXPECT_FALSE(Focus::isTextInputWidget(nullptr));
    EXPECT_TRUE(Focus::isGlobalKeyAllowed(&fixed, false));
    EXPECT_TRUE(Focus::isGlobalKeyAllowed(nullptr, false));
    EXPECT_FALSE(Focus::isGlobalKeyAllowed(&label, true));
}

// A shown main window with two tabbed docks (one of them behind the other), one floating-free dock,
// an area with three strips, and a controller.
struct FocusFixture : ::testing::Test {
    FocusFixture()
    {
        ensureApplication();
        window = new QMainWindow;
        area = new Focus::ViewerAreaWidget;
        toolbar = new QLabel(QStringLiteral("toolbar"));
        viewer = new QWidget;
        viewer->setFocusPolicy(Qt::StrongFocus);
        clipInfo = new QLabel(QStringLiteral("info"));
        controls = new QLabel(QStringLiteral("controls"));
        area->setToolbar(toolbar);
        area->setViewer(viewer);
        area->setClipInfo(clipInfo);
        area->setPlayerControls(controls);
        window->setCentralWidget(area);
        for (QDockWidget** dock : {&left, &front, &back}) {
            *dock = new QDockWidget(window);
            (*dock)->setWidget(new QLabel(QStringLiteral("panel")));
        }
        left->setObjectName(QStringLiteral("left"));
        front->setObjectName(QStringLiteral("front"));
        back->setObjectName(QStringLiteral("back"));
        window->addDockWidget(Qt::LeftDockWidgetArea, left);
        window->addDockWidget(Qt::RightDockWidgetArea, back);
        window->addDockWidget(Qt::RightDockWidgetArea, front);
        // The front dock is tabbed over the back one and raised, so the back one stays visible to
        // Qt while no part of it is drawn; a test below depends on that.
        window->tabifyDockWidget(back, front);
        front->raise();
        window->resize(1400, 900);
        window->show();
        // EXPECT rather than ASSERT, since GoogleTest's fatal assertions return from the function
        // and can't be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        controller = new Focus::ViewerFocusController(window, window);
        controller->setWidgets(toolbar, clipInfo, controls);
    }
    // The area, strips, docks and controller are children below the window, so this one delete
    // frees them all.
    ~FocusFixture() override { delete window; }

    void tab(QWidget* target) { QTest::keyClick(target, Qt::Key_Tab); }

    QMainWindow* window;
    Focus::ViewerAreaWidget* area;
    QWidget* toolbar;
    QWidget* viewer;
    QWidget* clipInfo;
    QWidget* controls;
    QDockWidget* left = nullptr;
    QDockWidget* front = nullptr;
    QDockWidget* back = nullptr;
    Focus::ViewerFocusController* controller;
};

TEST_F(FocusFixture, TabCyclesTheModesSingleScreen)
{
    QSignalSpy changed(controller, &Focus::ViewerFocusController::modeChanged);
    window->activateWindow();
    viewer->setFocus();
    QWidget* target = viewer;
    tab(target);
    EXPECT_EQ(controller->mode(), Mode::Enhanced);
    EXPECT_FALSE(left->isVisible());
    EXPECT_FALSE(front->isVisible());
    EXPECT_TRUE(toolbar->isVisible());
    tab(target);
    EXPECT_EQ(controller->mode(), Mode::ImageOnly);
    EXPECT_FALSE(toolbar->isVisible());
    EXPECT_FALSE(clipInfo->isVisible());
    EXPECT_FALSE(controls->isVisible());
    EXPECT_FALSE(left->isVisible());
    tab(target);
    EXPECT_EQ(controller->mode(), Mode::Default);
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_TRUE(left->isVisible());
    EXPECT_TRUE(front->isVisible());
    // Three presses lead through Enhanced and Image Only back to Default, with one signal each.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(FocusFixture, TabAlternatesInDualScreenMode)
{
    controller->setDualScreenActive(true);
    viewer->setFocus();
    tab(viewer);
    EXPECT_EQ(controller->mode(), Mode::ImageOnly);
    // With two screens Image Only hides the strips and leaves the docks.
    EXPECT_TRUE(left->isVisible());
    EXPECT_FALSE(toolbar->isVisible());
    tab(viewer);
    EXPECT_EQ(controller->mode(), Mode::Default);
    EXPECT_TRUE(toolbar->isVisible());
}

TEST_F(FocusFixture, TabInATextInputIsNotTaken)
{
    auto* line = new QLineEdit;
    auto* spin = new QSpinBox;
    auto* combo = new QComboBox;
    combo->setEditable(true);
    toolbar->setLayout(new QVBoxLayout);
    toolbar->layout()->addWidget(line);
    toolbar->layout()->addWidget(spin);
    toolbar->layout()->addWidget(combo);
    // Qt shows widgets added to a visible parent's layout in a later event loop pass, and a hidden
    // widget can't take the focus.
    QCoreApplication::processEvents();
    // focusWidget() stays null while no window of the application is active.
    QApplication::setActiveWindow(window);
    for (QWidget* input : std::initializer_list<QWidget*>{line, spin, combo}) {
        input->setFocus();
        // The key goes to the widget that really has the focus, which for a compound input needn't
        // be the input itself.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(Focus::isTextInputWidget(focused)) << input->metaObject()->className();
        tab(focused);
        EXPECT_EQ(controller->mode(), Mode::Default) << input->metaObject()->className();
        // The key did its usual work: the focus moved on.
        EXPECT_NE(QApplication::focusWidget(), focused) << input->metaObject()->className();
    }
}

TEST_F(FocusFixture, TabUnderAModalDialogIsNotTaken)
{
    QDialog dialog(window);
    dialog.setModal(true);
    // show() and not exec(), which would block the test in its own event loop.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_NE(QApplication::activeModalWidget(), nullptr);
    tab(&dialog);
    EXPECT_EQ(controller->mode(), Mode::Default);
}

TEST_F(FocusFixture, EnhancedAndImageOnlySwitchOnlyTheStrips)
{
    controller->setMode(Mode::Enhanced);
    ASSERT_FALSE(left->isVisible());
    // The docks are hidden in both modes, so a switch between the two leaves them as they are.
    controller->setMode(Mode::ImageOnly);
    EXPECT_FALSE(left->isVisible());
    EXPECT_FALSE(toolbar->isVisible());
    controller->setMode(Mode::Enhanced);
    EXPECT_FALSE(left->isVisible());
    EXPECT_FALSE(front->isVisible());
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_TRUE(clipInfo->isVisible());
    EXPECT_TRUE(controls->isVisible());
}

TEST_F(FocusFixture, ADockWithoutVisibleRegionIsRestoredButNotRaised)
{
    // Both tabbed docks are visible to Qt; an empty visible region is what tells the rear one from
    // the front one. If the restore raised each dock it showed, the rear one could end up on top.
    ASSERT_TRUE(back->isVisible());
    ASSERT_TRUE(back->visibleRegion().isEmpty());
    ASSERT_FALSE(front->visibleRegion().isEmpty());
    controller->setMode(Mode::Enhanced);
    controller->setMode(Mode::Default);
    EXPECT_TRUE(back->isVisible());
    EXPECT_TRUE(front->isVisible());
    QCoreApplication::processEvents();
    EXPECT_TRUE(back->visibleRegion().isEmpty());
    EXPECT_FALSE(front->visibleRegion().isEmpty());
}

TEST_F(FocusFixture, HiddenDocksStayHiddenAndDestroyedOnesAreSkipped)
{
    // Hidden before the mode change, so it is not the controller's to bring back.
    left->hide();
    controller->setMode(Mode::Enhanced);
    // Destroyed while the controller has it hidden; the restore must skip it and go on to the back
    // dock.
    delete front;
    front = nullptr;
    controller->setMode(Mode::Default);
    EXPECT_FALSE(left->isVisible());
    EXPECT_TRUE(back->isVisible());
}

TEST_F(FocusFixture, SameModeEmitsNothing)
{
    QSignalSpy changed(controller, &Focus::ViewerFocusController::modeChanged);
    controller->setMode(Mode::Default);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(FocusFixture, DualScreenResetsToDefault)
{
    controller->setMode(Mode::ImageOnly);
    QSignalSpy changed(controller, &Focus::ViewerFocusController::modeChanged);
    QSignalSpy available(controller, &Focus::ViewerFocusController::availableModesChanged);
    // Image Only also exists with two screens, yet the switch still resets to Default, with one
    // signal for the mode and one for the list.
    controller->setDualScreenActive(true);
    EXPECT_EQ(controller->mode(), Mode::Default);
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_TRUE(left->isVisible());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<Mode>(), Mode::Default);
    ASSERT_EQ(available.count(), 1);
    EXPECT_EQ(available.at(0).at(0).value<QList<Mode>>(), (QList<Mode>{Mode::Default, Mode::ImageOnly}));
    controller->setDualScreenActive(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(available.count(), 1);
}

TEST_F(FocusFixture, SizeModesMenu)
{
    QAction* menuAction = controller->sizeModesMenuAction();
    ASSERT_NE(menuAction, nullptr);
    // A second request returns the same action, not a second menu.
    EXPECT_EQ(controller->sizeModesMenuAction(), menuAction);
    EXPECT_EQ(menuAction->objectName(), QStringLiteral("ViewerSizeModesMenu"));
    EXPECT_EQ(menuAction->text(), QStringLiteral("Viewer Size Modes"));
    const auto actions = menuAction->menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions.at(2)->text(), QStringLiteral("Image Only"));
    EXPECT_TRUE(actions.at(0)->isChecked());

    actions.at(2)->trigger();
    EXPECT_EQ(controller->mode(), Mode::ImageOnly);
    EXPECT_TRUE(actions.at(2)->isChecked());
    EXPECT_FALSE(actions.at(0)->isChecked());

    // The actions fetched before must be the ones updated: Enhanced is disabled and not removed,
    // so the indexes stay valid, and the reset to Default moves the check mark.
    controller->setDualScreenActive(true);
    EXPECT_FALSE(actions.at(1)->isEnabled());
    EXPECT_TRUE(actions.at(0)->isEnabled());
    EXPECT_TRUE(actions.at(0)->isChecked());
    controller->setDualScreenActive(false);
    EXPECT_TRUE(actions.at(1)->isEnabled());
}

TEST_F(FocusFixture, ClosingInImageOnlyRestoresDefaultFirst)
{
    controller->setMode(Mode::ImageOnly);
    bool panelsShownAtClose = false;
    window->close();
    // After the close the window is hidden and isVisible() would be false for its children;
    // isVisibleTo() tells whether they would show along with the window.
    panelsShownAtClose = left->isVisibleTo(window);
    EXPECT_EQ(controller->mode(), Mode::Default);
    EXPECT_TRUE(panelsShownAtClose);
    EXPECT_TRUE(toolbar->isVisibleTo(window));
}

TEST(ViewerAreaWidgetTest, StacksFourPositionsAndOnlyTheViewerStretches)
{
    ensureApplication();
    Focus::ViewerAreaWidget area;
    auto* layout = qobject_cast<QVBoxLayout*>(area.layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 4);
    EXPECT_EQ(area.minimumWidth(), 776);
    EXPECT_EQ(layout->contentsMargins(), QMargins());
    // An unfilled position is held by a spacer. A widget replaces the spacer at its own index, so
    // the count stays 4 and the stacking does not depend on the order of the setters: here the
    // controls go in before the viewer.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(layout->itemAt(i)->spacerItem(), nullptr);
    }
    auto* viewer = new QLabel(QStringLiteral("viewer"));
    auto* controls = new QLabel(QStringLiteral("controls"));
    area.setPlayerControls(controls);
    area.setViewer(viewer);
    ASSERT_EQ(layout->count(), 4);
    EXPECT_EQ(layout->itemAt(1)->widget(), viewer);
    EXPECT_EQ(layout->itemAt(3)->widget(), controls);
    EXPECT_EQ(layout->stretch(1), 1);
    EXPECT_EQ(layout->stretch(3), 0);
    EXPECT_NE(layout->itemAt(0)->spacerItem(), nullptr);
    EXPECT_NE(layout->itemAt(2)->spacerItem(), nullptr);
}

} // namespace

namespace {

TEST(ViewerModeDropdownTest, ListsAllModesAndEmitsOnlyForTheUser)
{
    ensureApplication();
    DalvQt::Presentation::ViewerModeDropdown combo;
    EXPECT_EQ(combo.objectName(), QStringLiteral("ViewerModeComboBox"));
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(2), QStringLiteral("Image Only"));
    EXPECT_EQ(combo.currentIndex(), 0);
    QSignalSpy selected(&combo, &DalvQt::Presentation::ViewerModeDropdown::modeSelected);
    // Setting the mode from code moves the selection and stays silent.
    combo.setMode(Mode::ImageOnly);
    EXPECT_EQ(combo.currentIndex(), 2);
    // With Enhanced gone the selected Image Only moves from row 2 to row 1; the row's data, not
    // its index, identifies the mode.
    combo.setAvailableModes({Mode::Default, Mode::ImageOnly});
    EXPECT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.currentData().toInt(), static_cast<int>(Mode::ImageOnly));
    // Enhanced isn't in the list now, so the selection stays.
    combo.setMode(Mode::Enhanced);
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(selected.count(), 0);
    // A plain index change stands for the user's choice here and emits the mode.
    combo.setCurrentIndex(0);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<Mode>(), Mode::Default);
}

} // namespace
