/*
 * Covers dual-screen mode from the choice of displays up to the menu that offers it.
 * DisplaySelection is tested with plain rectangles and the canonical dock columns on a bare main
 * window. The controller tests then move real docks between the main window and a panel host, with
 * display geometries passed in by the test. Docks and stored settings change during the call, but
 * window placement is queued on the shared WindowStateSequencer, so geometry is checked after
 * settle(). The last fixture drives the manager and its menu through a fake screen provider.
 */
#include "TestHome.h"
#include "TransitionTestBackend.h"

#include "Managers/DualScreenManager.h"
#include "Presentation/DualScreen/CanonicalDockArrangement.h"
#include "Presentation/DualScreen/DisplaySelection.h"
#include "Presentation/DualScreen/DualScreenController.h"
#include "Presentation/DualScreen/DualScreenMenuBuilder.h"
#include "Presentation/DualScreen/ScreenProvider.h"
#include "Presentation/MainWindow/WindowStateSequencer.h"
#include "Presentation/Workspaces/WorkspaceStore.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace DalvQt::DualScreen;
using DalvQt::MainWindow::WindowStateSequencer;
using DalvQt::Workspaces::WorkspaceMode;
using DalvQt::Workspaces::WorkspaceSnapshot;
using DalvQt::Workspaces::WorkspaceStore;

// Three displays side by side, starting at x = 0, 1920 and 3520. The full rectangles of the first
// two are taller than the available ones (1200 against 1160, 1050 against 1000), so a result shows
// which of the two was used.
const QRect kPrimary(0, 0, 1920, 1160);
const QRect kPrimaryFull(0, 0, 1920, 1200);
const QRect kSecond(1920, 0, 1600, 1000);
const QRect kSecondFull(1920, 0, 1600, 1050);
const QRect kThird(3520, 0, 1280, 1000);

// ---------------------------------------------------------------- display selection

struct SelectCase {
    // The first three rectangles are the stored input; the rest is the expected return value and
    // the choice afterwards.
    const char* what;
    QRect viewer;
    QRect panel;
    QRect frame;
    bool accepted;
    int viewerIndex;
    int panelIndex;
};

class DisplaySelectionByRects : public ::testing::TestWithParam<SelectCase> {};

TEST_P(DisplaySelectionByRects, Chooses)
{
    const SelectCase& c = GetParam();
    DisplaySelection selection;
    selection.setScreens({kPrimary, kSecond, kThird}, {kPrimaryFull, kSecondFull, kThird});
    // Three displays start as viewer 0 and panel 1. This makes it 2 and 1, a state in which a
    // refused selection can be recognised as unchanged.
    selection.setViewer(2);
    EXPECT_EQ(selection.selectByRects(c.viewer, c.panel, c.frame), c.accepted) << c.what;
    EXPECT_EQ(selection.viewerIndex(), c.viewerIndex) << c.what;
    EXPECT_EQ(selection.panelIndex(), c.panelIndex) << c.what;
}

// In the first row the panel rectangle matches nothing, but the frame equals the full area of
// display 1, which settles it. Without a valid frame the available rectangle is compared instead.
// A viewer that is unknown or collides with the panel falls back to the lowest free display: 1
// beside panel 0, 0 beside panel 2. If the panel display itself is not found, the call returns
// false and the choice stays at 2 and 1.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplaySelectionByRects,
    ::testing::Values(SelectCase{"frame decides", kThird, QRect(1, 1, 5, 5), kSecondFull, true, 2, 1},
                      SelectCase{"available when the frame is invalid", kThird, kSecond, QRect(), true, 2, 1},
                      SelectCase{"viewer falls back to 1 beside panel 0", QRect(9, 9, 9, 9), kPrimary, QRect(), true,
                                 1, 0},
                      SelectCase{"viewer falls back to 0", kThird, kThird, QRect(), true, 0, 2},
                      SelectCase{"panel display gone", kPrimary, QRect(5000, 0, 800, 600), QRect(), false, 2, 1}));

TEST(DisplaySelection, CountChangesResetAndRolesSwap)
{
    DisplaySelection selection;
    selection.setScreens({kPrimary}, {});
    EXPECT_EQ(selection.viewerIndex(), 0);
    EXPECT_EQ(selection.panelIndex(), 0);
    EXPECT_EQ(selection.fullGeometries(), QList<QRect>{kPrimary}) << "full defaults to available";
    // Going from one display to three changes the count, which resets the choice to viewer 0 and
    // panel 1.
    selection.setScreens({kPrimary, kSecond, kThird}, {});
    EXPECT_EQ(selection.viewerIndex(), 0);
    EXPECT_EQ(selection.panelIndex(), 1);
    EXPECT_TRUE(selection.setPanel(2));
    // Before the call the viewer is on 0 and the panels on 2; afterwards they have traded places.
    EXPECT_TRUE(selection.setViewer(2)) << "the panel's display for the viewer swaps the roles";
    EXPECT_EQ(selection.viewerIndex(), 2);
    EXPECT_EQ(selection.panelIndex(), 0);
    // Valid indices here are 0 to 2. Anything outside is refused and leaves the choice alone.
    EXPECT_FALSE(selection.setViewer(3));
    EXPECT_FALSE(selection.setPanel(-1));
    // Same count: the choice stays.
    selection.setScreens({kPrimary, kSecond, QRect(3520, 0, 1000, 800)}, {});
    EXPECT_EQ(selection.viewerIndex(), 2);
    EXPECT_EQ(selection.panelIndex(), 0);
    selection.swap();
    EXPECT_EQ(selection.viewerIndex(), 0);
    // Also proves that the new size of the third display was taken over although the indices were
    // kept.
    EXPECT_EQ(selection.panelAvailable(), QRect(3520, 0, 1000, 800));
    // The panel index was 2, which no longer exists; the changed count brings back 0 and 1.
    selection.setScreens({kPrimary, kSecond}, {});
    EXPECT_EQ(selection.viewerIndex(), 0);
    EXPECT_EQ(selection.panelIndex(), 1);
    selection.setScreens({}, {});
    // With no display at all the accessor gives a null rectangle instead of reading past the end
    // of the list.
    EXPECT_TRUE(selection.viewerAvailable().isNull());
}

// ---------------------------------------------------------------- canonical docks

QDockWidget* addDock(QMainWindow& window, const QString& name, Qt::DockWidgetArea area = Qt::RightDockWidgetArea)
{
    auto* dock = new QDockWidget(name, &window);
    dock->setObjectName(name);
    dock->setWidget(new QLabel(name));
    window.addDockWidget(area, dock);
    return dock;
}

// A floating dock remains a child of its window, so it is included here.
QList<QDockWidget*> docksOf(QMainWindow& window) { return window.findChildren<QDockWidget*>(); }

QStringList namesOf(const QList<QDockWidget*>& docks)
{
    QStringList names;
    for (const QDockWidget* dock : docks) {
        names << dock->objectName();
    }
    return names;
}

// Makes the application before the fixture's widgets are made.
struct ApplicationFirst {
    ApplicationFirst() { ensureApplication(); }
};

// Waits until the window-state jobs have all run, then lets the platform's echoes arrive.
void settle()
{
    // instance() creates a sequencer if none exists, in which case this ends quickly. A timeout is
    // recorded as a failure but does not stop the calling test.
    WindowStateSequencer* sequencer = WindowStateSequencer::instance();
    EXPECT_TRUE(QTest::qWaitFor([sequencer] { return sequencer->isIdle(); }, 10000))
        << "the window-state sequencer is still busy";
    QCoreApplication::processEvents();
}

// ApplicationFirst has to be the first base: bases are constructed before members, and the
// QMainWindow member needs an application to exist.
class CanonicalDocksTest : public ApplicationFirst, public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        // Five columns in 2000 pixels give a share of 400 each.
        window.resize(2000, 900);
    }
    QMainWindow window;
};

TEST_F(CanonicalDocksTest, AllDocksGiveFiveColumnsWithTabPairsAndLookInfoBelow)
{
    // All docks start on the right, so finding them on the left later shows that the arrangement
    // moved them.
    for (const QString& name : panelDockNames() + optionalDockNames()) {
        addDock(window, name);
    }
    // A name the arrangement does not know; it ends up in the bottom area, outside the columns.
    addDock(window, QStringLiteral("SomethingElse"));
    window.show();
    arrangeCanonicalColumns(window, docksOf(window));
    QCoreApplication::processEvents();
    auto dock = [this](const char* name) { return window.findChild<QDockWidget*>(QLatin1String(name)); };

    // One dock per column, from left to right. Docks that are tabbed behind or placed below a head
    // are not listed.
    EXPECT_EQ(namesOf(columnDocks(window)), (QStringList{"FileSystemDock", "ImageProcessingDock", "MetadataDock",
                                                         "ColorPanelDock", "UlvoLooksDock"}));
    QList<QDockWidget*> heads = columnDocks(window);
    for (qsizetype i = 1; i < heads.size(); ++i) {
        EXPECT_LT(heads[i - 1]->x(), heads[i]->x()) << heads[i]->objectName().toStdString();
        EXPECT_EQ(window.dockWidgetArea(heads[i]), Qt::LeftDockWidgetArea);
    }
    const QList<QDockWidget*> colourTabs = window.tabifiedDockWidgets(dock("ColorPanelDock"));
    EXPECT_TRUE(colourTabs.contains(dock("BatchLookExportDock")));
    EXPECT_TRUE(colourTabs.contains(dock("LogWidget")));
    EXPECT_EQ(window.tabifiedDockWidgets(dock("UlvoLooksDock")), QList<QDockWidget*>{dock("MyLooksDock")});
    // A dock behind another tab has an empty visible region, which is how the front tab is
    // recognised.
    EXPECT_FALSE(dock("ColorPanelDock")->visibleRegion().isEmpty()) << "the colour panel is in front";
    EXPECT_TRUE(dock("BatchLookExportDock")->visibleRegion().isEmpty());
    EXPECT_FALSE(dock("UlvoLooksDock")->visibleRegion().isEmpty());
    EXPECT_EQ(dock("LookInfoDock")->x(), dock("ColorPanelDock")->x());
    EXPECT_GT(dock("LookInfoDock")->y(), dock("ColorPanelDock")->y());
    EXPECT_EQ(window.dockWidgetArea(dock("SomethingElse")), Qt::BottomDockWidgetArea);
    // Heads may differ from the equal share by a quarter; with a width of 2000 that allows 300 to
    // 500 pixels.
    const int share = window.width() / 5;
    for (const QDockWidget* head : heads) {
        EXPECT_LE(head->width(), 1.25 * share) << head->objectName().toStdString();
        EXPECT_GE(head->width(), 0.75 * share) << head->objectName().toStdString();
    }
}

TEST_F(CanonicalDocksTest, AGuestWithoutItsHostIsAColumnOfItsOwn)
{
    // The colour panel and UlvoLooksDock are left out. Their guests must not vanish: the batch
    // export and MyLooksDock get columns of their own, and the log moves behind the batch export.
    for (const char* name : {"FileSystemDock", "MetadataDock", "BatchLookExportDock", "MyLooksDock", "LogWidget"}) {
        addDock(window, QLatin1String(name));
    }
    window.show();
    arrangeCanonicalColumns(window, docksOf(window));
    EXPECT_EQ(namesOf(columnDocks(window)),
              (QStringList{"FileSystemDock", "MetadataDock", "BatchLookExportDock", "MyLooksDock"}));
    auto* batch = window.findChild<QDockWidget*>("BatchLookExportDock");
    auto* log = window.findChild<QDockWidget*>("LogWidget");
    EXPECT_EQ(window.tabifiedDockWidgets(batch), QList<QDockWidget*>{log});
    EXPECT_FALSE(batch->visibleRegion().isEmpty()) << "without the colour panel the batch export is in front";
    EXPECT_EQ(window.dockWidgetArea(log), Qt::LeftDockWidgetArea);
}

TEST_F(CanonicalDocksTest, OnlyTheGivenDocksTakePart)
{
    QDockWidget* files = addDock(window, QStringLiteral("FileSystemDock"), Qt::RightDockWidgetArea);
    QDockWidget* metadata = addDock(window, QStringLiteral("MetadataDock"), Qt::RightDockWidgetArea);
    // Both docks start on the right and only one is handed over, so the other one must not move.
    arrangeCanonicalColumns(window, {metadata});
    EXPECT_EQ(window.dockWidgetArea(metadata), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window.dockWidgetArea(files), Qt::RightDockWidgetArea);
    // Neither the log nor the batch export is in this window, so there is nothing to tabify and
    // the call reports false.
    EXPECT_FALSE(tabifyLogWithBatchExport(window));
}

// ---------------------------------------------------------------- the controller

class DualScreenControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        // The tests close and destroy windows; with the default setting the last one to close
        // could make the application quit.
        QApplication::setQuitOnLastWindowClosed(false);
        // The sequencer is shared by the whole process. Deleting it lets the next instance() call
        // start with an empty queue, free of jobs from an earlier test.
        delete WindowStateSequencer::instance();
        path = dir.filePath(QStringLiteral("settings.ini"));
        main = std::make_unique<QMainWindow>();
        main->setCentralWidget(new QLabel(QStringLiteral("viewer")));
        for (const QString& name : panelDockNames() + optionalDockNames()) {
            QDockWidget* dock = addDock(*main, name);
            // Narrower than the default on purpose: the tests can then see that the areas are
            // widened on the panel host and restored on the way back.
            dock->setAllowedAreas(Qt::RightDockWidgetArea | Qt::LeftDockWidgetArea);
        }
        main->setGeometry(100, 100, 1000, 700);
        main->show();
        controller = makeController();
    }
    void TearDown() override
    {
        // The controller was given a raw pointer to the main window, so it goes first. Jobs still
        // queued then run out before the next test begins.
        controller.reset();
        main.reset();
        settle();
    }

    // Also plays the next program start: a new controller over the same window and settings file
    // knows only what was stored. The screens come last, once the path and the dock names are set.
    std::unique_ptr<DualScreenController> makeController()
    {
        auto made = std::make_unique<DualScreenController>(main.get());
        made->setSettingsPath(path);
        made->setPanelDockNames(panelDockNames());
        made->setOptionalDockNames(optionalDockNames());
        made->setScreens({kPrimary, kSecond}, {kPrimaryFull, kSecondFull});
        return made;
    }

    // After leaving dual mode the host window still exists, only hidden, so tests can go on asking
    // for its state.
    QMainWindow* host() { return controller->panelHost().existingHostWindow(); }
    QDockWidget* dock(const char* name) { return main->findChild<QDockWidget*>(QLatin1String(name)); }
    // Searches every top-level window, because a dock may belong to the main window or to the
    // panel host at the moment of asking.
    QDockWidget* anyDock(const char* name)
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* found = top->findChild<QDockWidget*>(QLatin1String(name))) {
                return found;
            }
        }
        return nullptr;
    }

    void expectAllDocksInMain()
    {
        // A failed assertion returns from this helper only; the test that called it carries on.
        for (const QString& name : panelDockNames() + optionalDockNames()) {
            QDockWidget* found = anyDock(name.toLatin1().constData());
            ASSERT_NE(found, nullptr) << name.toStdString();
            EXPECT_EQ(found->parentWidget(), main.get()) << name.toStdString();
        }
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<QMainWindow> main;
    std::unique_ptr<DualScreenController> controller;
};

TEST_F(DualScreenControllerTest, OneDisplayRefusesAndStartUpFallsBackToSingle)
{
    // With one display, entering does nothing and emits nothing through either the controller or
    // the workspace backend.
    controller->setScreens({kPrimary}, {});
    QSignalSpy active(controller.get(), &DualScreenController::dualScreenActiveChanged);
    controller->enterDualMode();
    EXPECT_FALSE(controller->isActive());
    EXPECT_EQ(active.count(), 0);
    EXPECT_FALSE(controller->workspaceBackend()->enter());

    // The stored mode says dual, but there is only one display at start-up. The controller stays
    // in single mode and also rewrites the stored mode, so the next start does not try again.
    WorkspaceStore(path).setLastMode(WorkspaceMode::Dual);
    controller->restoreDualModeAtStartup();
    EXPECT_FALSE(controller->isActive());
    EXPECT_FALSE(WorkspaceStore(path).lastModeIsDual());
}

TEST_F(DualScreenControllerTest, EnterMovesThePanelsAndPlacesBothWindows)
{
    QSignalSpy active(controller.get(), &DualScreenController::dualScreenActiveChanged);
    controller->enterDualMode();
    ASSERT_TRUE(controller->isActive());
    ASSERT_EQ(active.count(), 1);
    EXPECT_TRUE(active.first().first().toBool());
    EXPECT_TRUE(WorkspaceStore(path).lastModeIsDual());
    ASSERT_NE(host(), nullptr);
    EXPECT_EQ(host()->windowTitle(), "Panels");
    EXPECT_EQ(host()->objectName(), "DualScreenPanelHost");
    // Up to here everything has happened inside enterDualMode, before any event was processed.
    EXPECT_EQ(namesOf(docksOf(*host())).size(), panelDockNames().size() + optionalDockNames().size());
    EXPECT_TRUE(docksOf(*main).isEmpty());
    // On the host a dock may go anywhere, whatever it was limited to in the main window.
    EXPECT_EQ(host()->findChild<QDockWidget*>("MetadataDock")->allowedAreas(), Qt::AllDockWidgetAreas);
    settle();
    // Each window fills the available area, frame included, not the full one.
    EXPECT_EQ(host()->frameGeometry(), kSecond);
    EXPECT_EQ(main->frameGeometry(), kPrimary);
    EXPECT_TRUE(host()->isVisible());
    EXPECT_FALSE(controller->panelHost().isEqualizePending()) << "the first placement equalised the columns";
    const QList<QDockWidget*> heads = columnDocks(*host());
    ASSERT_EQ(heads.size(), 5);
    for (const QDockWidget* head : heads) {
        // A fifth of 1600 is 320, so a head may be up to 400 wide.
        EXPECT_LE(head->width(), 1.25 * kSecond.width() / 5) << head->objectName().toStdString();
    }
}

TEST_F(DualScreenControllerTest, LeavingReturnsEveryDockWithItsAllowedAreas)
{
    controller->enterDualMode();
    settle();
    QSignalSpy active(controller.get(), &DualScreenController::dualScreenActiveChanged);
    // The docks, the signal and the stored mode change during the call; hiding the host and
    // restoring the main window's geometry are queued and checked after settle().
    controller->workspaceBackend()->leave();
    EXPECT_FALSE(controller->isActive());
    ASSERT_EQ(active.count(), 1);
    EXPECT_FALSE(active.first().first().toBool());
    expectAllDocksInMain();
    EXPECT_EQ(dock("MetadataDock")->allowedAreas(), Qt::RightDockWidgetArea | Qt::LeftDockWidgetArea);
    EXPECT_FALSE(WorkspaceStore(path).lastModeIsDual());
    settle();
    EXPECT_FALSE(host()->isVisible());
    EXPECT_EQ(main->geometry(), QRect(100, 100, 1000, 700)) << "the single-screen geometry is back";
}

TEST_F(DualScreenControllerTest, SwapAndDisplayChoicesMoveTheWindows)
{
    controller->enterDualMode();
    settle();
    // Attached after entering, so the single count belongs to the swap alone, even though two
    // windows move.
    QSignalSpy changed(controller.get(), &DualScreenController::changed);
    controller->swapDisplays();
    settle();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(controller->viewerIndex(), 1);
    EXPECT_EQ(controller->panelIndex(), 0);
    EXPECT_EQ(main->frameGeometry(), kSecond);
    EXPECT_EQ(host()->frameGeometry(), kPrimary);

    // After the swap the viewer is on display 1. Giving that display to the panels sends the
    // viewer to 0.
    controller->setPanelIndex(1);
    settle();
    EXPECT_EQ(controller->viewerIndex(), 0) << "the viewer's display for the panels swaps the roles";
    EXPECT_EQ(main->frameGeometry(), kPrimary);
    // An index without a display is ignored.
    controller->setViewerIndex(7);
    EXPECT_EQ(controller->viewerIndex(), 0);
}

TEST_F(DualScreenControllerTest, UnpluggingThePanelDisplayReturnsThePanels)
{
    controller->enterDualMode();
    settle();
    QSignalSpy active(controller.get(), &DualScreenController::dualScreenActiveChanged);
    // Losing the second display ends dual mode without a request from the user, and the docks are
    // back before the call returns.
    controller->setScreens({kPrimary}, {kPrimaryFull});
    EXPECT_FALSE(controller->isActive());
    ASSERT_EQ(active.count(), 1);
    EXPECT_FALSE(active.first().first().toBool());
    expectAllDocksInMain();
    settle();
    EXPECT_FALSE(host()->isVisible());
}

TEST_F(DualScreenControllerTest, UnpluggingWhilePlacementWaitsStillReturnsEveryDock)
{
    TransitionTestBackend windows;
    main->showFullScreen();
    // Holds the queued placement job at its start, which leaves a window of time between entering
    // and placing.
    windows.beginTransition(*main); // the placement's first wait
    controller->enterDualMode();
    QCoreApplication::processEvents();
    EXPECT_FALSE(WindowStateSequencer::instance()->isIdle());
    controller->setScreens({kPrimary}, {kPrimaryFull});
    // Returning the docks must not depend on the queue, which is still blocked at this point.
    expectAllDocksInMain();
    // Now the queue can move again. The old placement job must drop out here; otherwise it would
    // put the host on a display that is no longer there.
    windows.endTransition(*main);
    settle();
    EXPECT_TRUE(WindowStateSequencer::instance()->isIdle());
    EXPECT_NE(host()->frameGeometry(), kSecond) << "no step ran for the display that is gone";
    EXPECT_FALSE(host()->isVisible());
    expectAllDocksInMain();
    main->showNormal();
}

TEST_F(DualScreenControllerTest, AChangedArrangementPlacesTheWindowsAgain)
{
    controller->enterDualMode();
    settle();
    // The display count is unchanged, but the second display now lies below the first. The indices
    // stay the same, so only the rectangles tell the controller to place the windows again.
    const QRect moved(0, 1200, 1600, 1000);
    const QRect movedFull(0, 1200, 1600, 1050);
    controller->setScreens({kPrimary, moved}, {kPrimaryFull, movedFull});
    settle();
    EXPECT_TRUE(controller->isActive());
    EXPECT_EQ(host()->frameGeometry(), moved);
}

TEST_F(DualScreenControllerTest, CloseSavesTheArrangementAndTheNextStartRestoresIt)
{
    controller->enterDualMode();
    settle();
    // A floating dock makes the arrangement differ from the canonical one, so the later restore
    // cannot be mistaken for the default layout.
    host()->findChild<QDockWidget*>("MetadataDock")->setFloating(true);
    // Runs without the queue, as the program is about to end. Unlike leave(), it keeps dual as the
    // last mode, which is what makes the next start return to it.
    controller->prepareCloseRedock();
    EXPECT_FALSE(controller->isActive());
    expectAllDocksInMain();
    EXPECT_FALSE(host()->isVisible()) << "hidden at once";
    WorkspaceStore store(path);
    EXPECT_TRUE(store.lastModeIsDual());
    const auto saved = store.loadDualLayout();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->hostGeometry, host()->geometry());
    // The panel display is stored with its full rectangle, the viewer display with its available
    // one.
    EXPECT_EQ(saved->panelFrame, kSecondFull);
    EXPECT_EQ(saved->viewerDisplay, kPrimary);

    // Next start, same displays: the stored arrangement comes back.
    controller = makeController();
    // From here on host() refers to the panel host of the new controller.
    controller->restoreDualModeAtStartup();
    ASSERT_TRUE(controller->isActive());
    settle();
    EXPECT_EQ(host()->frameGeometry(), kSecond);
    EXPECT_TRUE(host()->findChild<QDockWidget*>("MetadataDock")->isFloating());
    EXPECT_EQ(main->frameGeometry(), kPrimary);
}

TEST_F(DualScreenControllerTest, AStoredLayoutOfAnotherPanelDisplayIsNotApplied)
{
    controller->enterDualMode();
    settle();
    host()->findChild<QDockWidget*>("MetadataDock")->setFloating(true);
    controller->prepareCloseRedock();

    // Next start with another second display: the panels take the canonical columns there.
    const QRect other(1920, 0, 2560, 1400);
    // Built by hand, because makeController() would first announce the old second display. The new
    // one has the same top-left corner but another size, so a matching position alone does not
    // make the stored layout fit.
    controller = std::make_unique<DualScreenController>(main.get());
    controller->setSettingsPath(path);
    controller->setPanelDockNames(panelDockNames());
    controller->setOptionalDockNames(optionalDockNames());
    controller->setScreens({kPrimary, other}, {});
    controller->restoreDualModeAtStartup();
    ASSERT_TRUE(controller->isActive());
    settle();
    EXPECT_EQ(host()->frameGeometry(), other);
    // The floating state was part of the layout that was not applied, so its absence proves the
    // canonical arrangement.
    EXPECT_FALSE(host()->findChild<QDockWidget*>("MetadataDock")->isFloating());
    EXPECT_EQ(columnDocks(*host()).size(), 5);
}

TEST_F(DualScreenControllerTest, WorkspaceAdapterCapturesAppliesAndResets)
{
    DalvQt::Workspaces::WorkspaceBackend* backend = controller->workspaceBackend();
    // Outside dual mode there is no panel window to describe, so the capture comes back empty.
    EXPECT_FALSE(backend->isAvailable());
    EXPECT_TRUE(backend->capture().windowState.isEmpty());
    ASSERT_TRUE(backend->enter());
    settle();
    const WorkspaceSnapshot captured = backend->capture();
    EXPECT_FALSE(captured.windowState.isEmpty());
    // No dock floats at this point, and the snapshot then holds an empty floating state.
    EXPECT_TRUE(captured.floatingState.isEmpty());
    EXPECT_EQ(captured.panelDisplay, kSecond);
    EXPECT_EQ(captured.viewerDisplay, kPrimary);

    // Changes the live layout after the capture; applying the snapshot has to dock the panel
    // again.
    host()->findChild<QDockWidget*>("MetadataDock")->setFloating(true);
    backend->apply(captured);
    settle();
    EXPECT_FALSE(host()->findChild<QDockWidget*>("MetadataDock")->isFloating());

    // A layout for a display that is gone: canonical columns, the displays stay as chosen.
    WorkspaceSnapshot stale = captured;
    // No display matches this rectangle. The viewer rectangle does match one, but it is not
    // followed on its own: taking it would put the viewer on display 1, where the panels are. Both
    // indices therefore stay.
    stale.panelDisplay = QRect(5000, 0, 1280, 1024);
    stale.viewerDisplay = kSecond;
    host()->findChild<QDockWidget*>("MetadataDock")->setFloating(true);
    backend->apply(stale);
    settle();
    EXPECT_FALSE(host()->findChild<QDockWidget*>("MetadataDock")->isFloating());
    EXPECT_EQ(controller->panelIndex(), 1);
    EXPECT_EQ(host()->frameGeometry(), kSecond);

    // A corrupt blob is reported and placement still runs.
    WorkspaceSnapshot corrupt = captured;
    // Not a state that QMainWindow can restore, which is what triggers the warning.
    corrupt.windowState = "not a state";
    QtMessageCapture messages;
    backend->apply(corrupt);
    EXPECT_TRUE(messages.warnings().contains("Dual workspace layout could not be restored (corrupt blob)."))
        << messages.warnings().join('|').toStdString();

    // Puts a stored layout in place so that the reset has something to delete; it must also dock
    // the floating panel, both within the call.
    WorkspaceStore(path).saveDualLayout({kSecond, "x", kSecond, kPrimary, kSecondFull});
    host()->findChild<QDockWidget*>("MetadataDock")->setFloating(true);
    backend->resetToDefault();
    EXPECT_FALSE(WorkspaceStore(path).loadDualLayout().has_value());
    EXPECT_FALSE(host()->findChild<QDockWidget*>("MetadataDock")->isFloating());
}

TEST_F(DualScreenControllerTest, ShiftTabSwapsUnlessTextHasTheFocusOrControlIsHeld)
{
    auto* edit = new QLineEdit(main.get());
    edit->show();
    controller->enterDualMode();
    settle();
    QApplication::setActiveWindow(main.get());
    main->centralWidget()->setFocusPolicy(Qt::StrongFocus);
    main->centralWidget()->setFocus();
    struct KeyCase {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool swaps;
    };
    // Qt can report Shift+Tab as Backtab or as Tab with the Shift modifier, and both have to swap.
    // Control held in addition, or Tab alone, must do nothing.
    for (const KeyCase& c : {KeyCase{Qt::Key_Backtab, Qt::ShiftModifier, true}, KeyCase{Qt::Key_Tab, Qt::ShiftModifier, true},
                             KeyCase{Qt::Key_Backtab, Qt::ShiftModifier | Qt::ControlModifier, false},
                             KeyCase{Qt::Key_Tab, Qt::NoModifier, false}}) {
        // Read anew for each case, since every swap changes the starting point; what is compared
        // is whether the index changed.
        const int viewer = controller->viewerIndex();
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(main->centralWidget(), &press);
        EXPECT_EQ(controller->viewerIndex() != viewer, c.swaps) << int(c.key) << " " << int(c.modifiers);
    }
    QApplication::setActiveWindow(main.get());
    edit->setFocus();
    // Without this the last check would be worthless: if the line edit lacked the focus, it would
    // not be the text exception that is tested.
    ASSERT_EQ(QApplication::focusWidget(), edit);
    const int viewer = controller->viewerIndex();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    QApplication::sendEvent(edit, &press);
    EXPECT_EQ(controller->viewerIndex(), viewer);
}

TEST_F(DualScreenControllerTest, DraggingTheMainWindowOntoThePanelDisplaySwapsAfterTheMoves)
{
    controller->enterDualMode();
    settle();
    // Centres the window on the second display, as a drag by the user would.
    main->move(kSecond.center() - QPoint(main->width() / 2, main->height() / 2));
    // One pass of events delivers the move itself. The check comes later, so the displays do not
    // swap in the middle of a drag.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->viewerIndex(), 0) << "not before the moves have stopped";
    EXPECT_TRUE(QTest::qWaitFor([this] { return controller->viewerIndex() == 1; }, 10000))
        << "the placement check swaps the displays";
    settle();
    // The swap also sends the panels to the display that the viewer left.
    EXPECT_EQ(host()->frameGeometry(), kPrimary);
}

TEST_F(DualScreenControllerTest, ClosingThePanelsWindowClosesTheMainWindow)
{
    controller->enterDualMode();
    settle();
    host()->close();
    EXPECT_FALSE(main->isVisible());
    // Rules out one combination only: a hidden panel window while dual mode is still active.
    EXPECT_TRUE(host()->isVisible() || !controller->isActive());
}

TEST_F(DualScreenControllerTest, PlacementStepsRunInOrderOnTheFakeClock)
{
    TransitionTestBackend windows;
    // Full screen before entering forces the longer path: the window has to leave full screen,
    // move, and enter it again, which makes at least two state changes.
    main->showFullScreen();
    QStringList steps;
    struct Recorder : QObject {
        QStringList* steps;
        // Only observes; returning false lets the event continue to the window.
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::WindowStateChange) {
                *steps << QStringLiteral("state");
            }
            return false;
        }
    } recorder;
    recorder.steps = &steps;
    main->installEventFilter(&recorder);
    controller->enterDualMode();
    settle();
    // Full screen left, moved to the viewer display, entered again there.
    EXPECT_TRUE(main->isFullScreen());
    EXPECT_GE(steps.size(), 2);
    // While the window is full screen, the normal geometry shows where it was placed before
    // entering again.
    EXPECT_TRUE(kPrimary.contains(main->normalGeometry().center()));

    // A window that never reaches native full screen: the step waits out its time-out on the fake
    // clock with the sequencer's warning, and the job goes on.
    windows.refuseFullScreen(*main);
    QtMessageCapture messages;
    controller->swapDisplays();
    // Between polls the step clock moves on; bounded by time, not by polls.
    const QDeadlineTimer deadline(30000);
    while (!WindowStateSequencer::instance()->isIdle() && !deadline.hasExpired()) {
        // Each round adds 2000 ms to the step clock, so the 8000 ms full-screen time-out is over
        // after about four rounds instead of eight real seconds.
        WindowStateSequencer::instance()->advanceStepClockForTesting(2000);
        QTest::qWait(WindowStateSequencer::kPollIntervalMs + 10);
    }
    EXPECT_TRUE(WindowStateSequencer::instance()->isIdle());
    // filter() looks for a substring, so the job's name in the warning does not matter here.
    EXPECT_FALSE(messages.warnings().filter("step timed out").isEmpty()) << messages.warnings().join('|').toStdString();
    main->removeEventFilter(&recorder);
    main->showNormal();
}

TEST_F(DualScreenControllerTest, PlacementMovesThePanelsFirstThenTheViewerEachKeepingFullScreen)
{
    TransitionTestBackend windows;
    controller->enterDualMode();
    settle();
    // Settled before the recorder is installed, so these state changes do not appear in its list.
    host()->showFullScreen();
    main->showFullScreen();
    settle();

    // What the placement job does to each window, in order, until the sequencer is idle again (the
    // offscreen platform echoes each state change later on its own).
    struct Recorder : QObject {
        QStringList changes;
        QMainWindow* panels = nullptr;
        bool recording = true;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // The cast holds because the filter is installed on the two main windows only.
            auto* window = static_cast<QWidget*>(watched);
            const QString who = window == panels ? QStringLiteral("panels") : QStringLiteral("viewer");
            if (!recording) {
                return false;
            }
            if (event->type() == QEvent::WindowStateChange) {
                changes << who + (window->isFullScreen() ? QStringLiteral(" on") : QStringLiteral(" off"));
            } else if (event->type() == QEvent::Move) {
                const QPoint centre = window->geometry().center();
                // A move is named by the display that holds the window's centre, so small
                // differences in position do not alter the record.
                changes << who + (kPrimary.contains(centre) ? QStringLiteral(" to primary")
                                  : kSecond.contains(centre) ? QStringLiteral(" to second")
                                                             : QStringLiteral(" elsewhere"));
            }
            return false;
        }
    } recorder;
    recorder.panels = host();
    // With the recorder as context object the connection ends with it. That matters because the
    // sequencer outlives this test.
    QObject::connect(WindowStateSequencer::instance(), &WindowStateSequencer::becameIdle, &recorder,
                     [&recorder] { recorder.recording = false; });
    host()->installEventFilter(&recorder);
    main->installEventFilter(&recorder);
    controller->swapDisplays();
    settle();
    host()->removeEventFilter(&recorder);
    main->removeEventFilter(&recorder);

    // Each window leaves full screen, moves and enters again before the other one starts. The
    // panels go from the second display to the primary one first, then the viewer takes the
    // opposite way.
    EXPECT_EQ(recorder.changes.join(", ").toStdString(),
              "panels off, panels to primary, panels on, viewer off, viewer to second, viewer on");
    EXPECT_TRUE(host()->isFullScreen());
    EXPECT_TRUE(main->isFullScreen());
    host()->showNormal();
    main->showNormal();
}

TEST_F(DualScreenControllerTest, NewlyShownDocksFollowThePanels)
{
    // This name is in neither dock list, and the dock is hidden when dual mode begins, so entering
    // leaves it with the main window.
    auto* late = addDock(*main, QStringLiteral("LateDock"));
    late->hide();
    controller->enterDualMode();
    EXPECT_EQ(late->parentWidget(), main.get());
    late->show();
    // Becoming visible is what moves it, and it happens within show().
    EXPECT_EQ(late->parentWidget(), host());
    host()->findChild<QDockWidget*>("MetadataDock")->setFloating(true);
    // Returns how many docks were docked again: one, because only MetadataDock floats.
    EXPECT_EQ(controller->dockAllFloatingPanels(), 1);
    EXPECT_FALSE(host()->findChild<QDockWidget*>("MetadataDock")->isFloating());
}

// ---------------------------------------------------------------- menu and manager

class FakeScreens : public ScreenProvider {
public:
    // Starts with a single display; further ones are added with plug().
    QList<QRect> available{kPrimary};
    QList<QRect> full{kPrimaryFull};
    QList<QRect> availableGeometries() const override { return available; }
    QList<QRect> fullGeometries() const override { return full; }
    void plug(QList<QRect> a, QList<QRect> f)
    {
        // Both lists are replaced before the signal, so a listener that reads them at once gets a
        // matching pair. An empty full list makes the available rectangles count for both.
        available = std::move(a);
        full = std::move(f);
        emit screensChanged();
    }
};

class DualScreenMenuTest : public ApplicationFirst, public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        delete WindowStateSequencer::instance();
        // Set before init(), so the manager already works with the fake displays when it takes the
        // window.
        manager.setScreenProvider(&screens);
        main.setCentralWidget(new QLabel);
        for (const QString& name : panelDockNames()) {
            addDock(main, name);
        }
        main.show();
        manager.init(&main);
    }
    void TearDown() override { settle(); }

    QMenu& menu() { return *manager.menuBuilder()->menu(); }
    // Looked up by name on every call, because a change of displays rebuilds the choices; a
    // pointer from before the change should not be kept.
    QMenu* sub(const char* name) { return menu().findChild<QMenu*>(QLatin1String(name)); }

    // The order matters: the manager is destroyed first, while the provider and the window it was
    // given still exist. It also takes its settings path from dir.
    QTemporaryDir dir;
    FakeScreens screens;
    QMainWindow main;
    DualScreenManager manager{dir.filePath(QStringLiteral("settings.ini"))};
};

TEST_F(DualScreenMenuTest, OneDisplayDisablesEverything)
{
    EXPECT_EQ(menu().title(), "Dual Screen");
    QAction* toggle = manager.menuBuilder()->dualScreenAction();
    EXPECT_EQ(toggle->objectName(), "DualScreenAction");
    EXPECT_EQ(toggle->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+D")));
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_FALSE(toggle->isEnabled());
    ASSERT_NE(sub("DualScreenViewerMenu"), nullptr);
    EXPECT_FALSE(sub("DualScreenViewerMenu")->menuAction()->isEnabled());
    EXPECT_FALSE(sub("DualScreenPanelMenu")->menuAction()->isEnabled());
    QAction* swap = menu().actions().last();
    EXPECT_EQ(swap->objectName(), "DualScreenSwapDisplays");
    EXPECT_FALSE(swap->isEnabled());
    // In a menu the text after the tab character appears in the shortcut column.
    EXPECT_EQ(swap->text(), "Swap Viewer/Panel Displays\tShift+Tab");
}

TEST_F(DualScreenMenuTest, AThirdDisplayRebuildsTheChoicesAndKeepsTheChecks)
{
    // Called for its effect only: the menu already exists when the displays change, so an update
    // is tested and not a first build.
    menu();
    screens.plug({kPrimary, kSecond}, {});
    manager.controller()->setPanelIndex(1);
    screens.plug({kPrimary, kSecond, kThird}, {});
    // Has to follow the plug: index 2 exists only now, and the changed count has just reset the
    // choice to 0 and 1.
    manager.controller()->setPanelIndex(2);
    QMenu* viewer = sub("DualScreenViewerMenu");
    QMenu* panel = sub("DualScreenPanelMenu");
    ASSERT_NE(viewer, nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(viewer->title(), "Viewer Display");
    EXPECT_EQ(panel->title(), "Panel Display");
    QStringList labels;
    for (QAction* action : viewer->actions()) {
        labels << action->text();
    }
    // The labels count from 1, while the object names below count from 0.
    EXPECT_EQ(labels, (QStringList{"Display 1", "Display 2", "Display 3"}));
    EXPECT_EQ(viewer->actions().first()->objectName(), "DualScreenViewerDisplay0");
    EXPECT_EQ(panel->actions().at(2)->objectName(), "DualScreenPanelDisplay2");
    EXPECT_TRUE(viewer->actions().at(0)->isChecked());
    EXPECT_TRUE(panel->actions().at(2)->isChecked());
    EXPECT_TRUE(manager.menuBuilder()->dualScreenAction()->isEnabled());
    EXPECT_EQ(menu().actions().last()->objectName(), "DualScreenSwapDisplays");

    // Picks the display the panels are on, so the roles swap from viewer 0 and panel 2 to viewer 2
    // and panel 0. The check marks in the other submenu have to follow.
    viewer->actions().at(2)->trigger();
    EXPECT_EQ(manager.controller()->viewerIndex(), 2);
    EXPECT_EQ(manager.controller()->panelIndex(), 0);
    EXPECT_TRUE(panel->actions().at(0)->isChecked());
}

TEST_F(DualScreenMenuTest, TheToggleShowsTheRealStateNotTheClick)
{
    screens.plug({kPrimary, kSecond}, {});
    QSignalSpy requested(&manager, &DualScreenManager::dualScreenToggleRequested);
    QAction* toggle = manager.menuBuilder()->dualScreenAction();
    // Triggering a checkable action checks it before any slot runs. As nothing answers the
    // request, the check mark must be taken back, while the signal still carries the wanted value,
    // true.
    toggle->trigger(); // nobody enters dual mode: refused
    ASSERT_EQ(requested.count(), 1);
    EXPECT_TRUE(requested.first().first().toBool());
    EXPECT_FALSE(toggle->isChecked());

    // The menu only asks; this handler does the entering and leaving. The connection has no
    // context object but ends with the manager, a member of the same fixture that the lambda
    // captures.
    QObject::connect(&manager, &DualScreenManager::dualScreenToggleRequested, [this](bool wantDual) {
        if (wantDual) {
            manager.workspaceBackend()->enter();
        } else {
            manager.workspaceBackend()->leave();
        }
    });
    // Counts real changes of mode, one for each direction.
    QSignalSpy active(&manager, &DualScreenManager::dualScreenActiveChanged);
    toggle->trigger();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(active.count(), 1);
    toggle->trigger();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(active.count(), 2);
}

TEST_F(DualScreenMenuTest, TheManagerFollowsTheScreensAndRedocksOnClose)
{
    screens.plug({kPrimary, kSecond}, {kPrimaryFull, kSecondFull});
    // The controller was never told directly; the provider's signal reached it through the
    // manager.
    EXPECT_EQ(manager.controller()->screenCount(), 2);
    ASSERT_TRUE(manager.workspaceBackend()->enter());
    manager.onPrepareCloseRedock();
    EXPECT_FALSE(manager.controller()->isActive());
    // Only the panel docks were added in this fixture, so their number is the full count expected
    // back in the main window.
    EXPECT_EQ(main.findChildren<QDockWidget*>().size(), panelDockNames().size());
}

} // namespace
