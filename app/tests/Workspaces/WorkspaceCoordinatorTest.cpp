/*
 * Checks the workspace coordinator against two fake backends, and the single-screen backend
 * against a real main window. In the coordinator tests, backend calls and coordinator signals land
 * in one string list, so comparing that list proves the order across both modes. Layouts are told
 * apart by short state strings, which show up again in the log, the store and the settings file.
 * The later fixture uses real docks, where floating, full-screen and reset behaviour depend on Qt
 * itself.
 */
#include "FakeWorkspaceBackend.h"
#include "TestHome.h"

#include "Presentation/Workspaces/SingleScreenBackend.h"
#include "Presentation/Workspaces/WorkspaceCoordinator.h"
#include "Presentation/Workspaces/WorkspaceRestoreGuard.h"

#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace DalvQt::Workspaces;

// Builds a snapshot whose state is a readable marker instead of real Qt state bytes; the fake
// backends do not interpret it.
WorkspaceSnapshot layout(const char* state, const char* geometry = "")
{
    WorkspaceSnapshot snapshot;
    snapshot.windowState = state;
    snapshot.geometry = geometry;
    return snapshot;
}

class WorkspaceCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        // The coordinator, the direct QSettings reads and the restore guard checks share this
        // path, so tests can see what was really stored.
        path = dir.filePath(QStringLiteral("settings.ini"));
        coordinator = std::make_unique<WorkspaceCoordinator>(path);
        // The coordinator gets plain pointers to members declared before it, so it is destroyed
        // before the backends.
        coordinator->setBackend(WorkspaceMode::Single, &single);
        coordinator->setBackend(WorkspaceMode::Dual, &dual);
        QObject::connect(coordinator.get(), &WorkspaceCoordinator::canonicalLayoutRequired,
                         [this] { log << QStringLiteral("canonical"); });
        QObject::connect(coordinator.get(), &WorkspaceCoordinator::changed, [this] { log << QStringLiteral("changed"); });
        single.live = layout("single-live", "single-geometry");
        dual.live = layout("dual-live");
    }

    void initialize(WorkspaceMode mode = WorkspaceMode::Single)
    {
        coordinator->initialize(mode);
        // Drops the start-up entries, so that expected logs begin with the command under test.
        log.clear();
    }

    QTemporaryDir dir;
    QString path;
    // Declared before the backends because they bind a reference to it when constructed.
    QStringList log;
    FakeWorkspaceBackend single{QStringLiteral("single"), log};
    FakeWorkspaceBackend dual{QStringLiteral("dual"), log};
    std::unique_ptr<WorkspaceCoordinator> coordinator;
};

TEST_F(WorkspaceCoordinatorTest, InitializeOnAnEmptyFileSeedsDefaultsAndAppliesNothing)
{
    coordinator->initialize(WorkspaceMode::Single);
    // The dual layout is not captured, as that mode is not on screen; its active name still reads
    // "Default" below.
    EXPECT_EQ(log, (QStringList{"single.capture", "changed"}));
    // QSettings objects for one file in the same process share their values, so this reader sees
    // the coordinator's writes.
    QSettings settings(path, QSettings::IniFormat);
    EXPECT_EQ(settings.value("MainWindow/windowState").toByteArray(), "single-live");
    EXPECT_EQ(settings.value("MainWindow/geometry").toByteArray(), "single-geometry");
    EXPECT_EQ(settings.value("Workspaces/Single/active").toString(), "Default");
    EXPECT_EQ(settings.value("Workspaces/Dual/active").toString(), "Default");
    EXPECT_TRUE(coordinator->isInitialized());
}

TEST_F(WorkspaceCoordinatorTest, InitializeReappliesTheActiveNamedWorkspace)
{
    // Creating a workspace also makes it the active one of its mode, which is why initialize()
    // applies "wide".
    coordinator->store()->create(WorkspaceMode::Dual, QStringLiteral("Wide"), layout("wide"));
    coordinator->initialize(WorkspaceMode::Dual);
    // Although the start mode is dual, the single-screen default is seeded first from the single
    // backend.
    EXPECT_EQ(log, (QStringList{"single.capture", "dual.apply:wide", "changed"}));
    EXPECT_EQ(coordinator->mode(), WorkspaceMode::Dual);
}

TEST_F(WorkspaceCoordinatorTest, SwitchToTheCurrentModeIsTrueAndSilent)
{
    initialize();
    EXPECT_TRUE(coordinator->switchMode(WorkspaceMode::Single));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(WorkspaceCoordinatorTest, SwitchEntersTheNewModeBeforeLeavingTheOld)
{
    initialize();
    // "Grade" becomes the active single workspace with the layout "single-live". Changing the live
    // layout to "graded" afterwards lets the test tell whether the switch saves it again.
    coordinator->createWorkspace(QStringLiteral("Grade"));
    coordinator->store()->create(WorkspaceMode::Dual, QStringLiteral("Wide"), layout("wide"));
    single.live = layout("graded");
    log.clear();

    ASSERT_TRUE(coordinator->switchMode(WorkspaceMode::Dual));
    // The active single workspace is re-saved, the empty dual "Default" is captured, then the
    // active dual workspace is applied.
    EXPECT_EQ(log, (QStringList{"canonical", "single.capture", "dual.enter", "single.leave", "dual.capture", "changed",
                                "dual.apply:wide", "changed"}));
    EXPECT_EQ(coordinator->mode(), WorkspaceMode::Dual);
    EXPECT_EQ(coordinator->store()->load(WorkspaceMode::Single, QStringLiteral("Grade")).windowState, "graded");
    EXPECT_EQ(coordinator->store()->load(WorkspaceMode::Dual, QStringLiteral("Default")).windowState, "dual-live");

    log.clear();
    ASSERT_TRUE(coordinator->switchMode(WorkspaceMode::Single));
    // On the way back "Wide" is saved again, but the single "Default" already has a layout, so
    // there is no second capture and just one "changed". Applying "graded" shows that the layout
    // saved on leaving is the one restored.
    EXPECT_EQ(log, (QStringList{"canonical", "dual.capture", "single.enter", "dual.leave", "single.apply:graded",
                                "changed"}));
}

TEST_F(WorkspaceCoordinatorTest, RefusedEnterKeepsModeActiveNameAndLayout)
{
    initialize();
    coordinator->store()->create(WorkspaceMode::Dual, QStringLiteral("Wide"), layout("wide"));
    // create() made "Wide" active, so the name is set back; otherwise an unwanted change of the
    // active name would go unnoticed.
    coordinator->store()->setActiveName(WorkspaceMode::Dual, QStringLiteral("Default"));
    dual.acceptsEnter = false;
    coordinator->applyWorkspace(WorkspaceMode::Dual, QStringLiteral("Wide"));
    // The old mode is left after a successful enter, so a refusal needs no rollback: there is no
    // "single.leave" and no "changed".
    EXPECT_EQ(log, (QStringList{"canonical", "dual.enter"}));
    EXPECT_EQ(coordinator->mode(), WorkspaceMode::Single);
    EXPECT_EQ(coordinator->store()->activeName(WorkspaceMode::Dual), "Default");
    EXPECT_FALSE(coordinator->switchMode(WorkspaceMode::Dual));
    EXPECT_EQ(coordinator->mode(), WorkspaceMode::Single);
}

TEST_F(WorkspaceCoordinatorTest, ApplyOfTheOtherModeSwitchesFirst)
{
    initialize();
    coordinator->store()->create(WorkspaceMode::Dual, QStringLiteral("Wide"), layout("wide"));
    coordinator->store()->setActiveName(WorkspaceMode::Dual, QStringLiteral("Default"));
    log.clear();
    coordinator->applyWorkspace(WorkspaceMode::Dual, QStringLiteral("Wide"));
    // There is no "single.capture" because the active single workspace is "Default", which is not
    // saved again on leaving, unlike "Grade" in the switch test. The empty dual "Default" is not
    // captured on this path either.
    EXPECT_EQ(log, (QStringList{"canonical", "dual.enter", "single.leave", "dual.apply:wide", "changed"}));
    EXPECT_EQ(coordinator->mode(), WorkspaceMode::Dual);
    EXPECT_EQ(coordinator->activeName(), "Wide");
}

TEST_F(WorkspaceCoordinatorTest, CommandsCallTheStoreAndBackendInOrder)
{
    initialize();
    EXPECT_TRUE(coordinator->createWorkspace(QStringLiteral("Grade")));
    EXPECT_EQ(log, (QStringList{"canonical", "single.capture", "changed"}));
    EXPECT_EQ(coordinator->activeName(), "Grade");

    log.clear();
    single.live = layout("second");
    EXPECT_TRUE(coordinator->overwriteWorkspace(WorkspaceMode::Single, QStringLiteral("Grade")));
    // The canonical-layout request comes before the capture, so its receivers can put the window
    // in order before the layout is read.
    EXPECT_EQ(log, (QStringList{"canonical", "single.capture", "changed"}));
    EXPECT_EQ(coordinator->store()->load(WorkspaceMode::Single, QStringLiteral("Grade")).windowState, "second");

    log.clear();
    EXPECT_TRUE(coordinator->renameWorkspace(WorkspaceMode::Single, QStringLiteral("Grade"), QStringLiteral("Look")));
    // "Grade" no longer exists after the first rename, so this call fails and adds no "changed".
    EXPECT_FALSE(coordinator->renameWorkspace(WorkspaceMode::Single, QStringLiteral("Grade"), QStringLiteral("X")));
    EXPECT_EQ(log, (QStringList{"changed"})) << "rename emits no canonical-layout request";
    EXPECT_EQ(coordinator->activeName(), "Look");

    log.clear();
    coordinator->applyWorkspace(WorkspaceMode::Single, QStringLiteral("Default"));
    // "Default" still holds the layout seeded by initialize(); overwriting "Grade" with "second"
    // did not touch it.
    EXPECT_EQ(log, (QStringList{"canonical", "single.apply:single-live", "changed"}));
    EXPECT_EQ(coordinator->activeName(), "Default");

    log.clear();
    EXPECT_TRUE(coordinator->deleteWorkspace(WorkspaceMode::Single, QStringLiteral("Look")));
    // Deleting a missing workspace returns false and emits nothing, so the log holds a single
    // "changed".
    EXPECT_FALSE(coordinator->deleteWorkspace(WorkspaceMode::Single, QStringLiteral("Look")));
    EXPECT_EQ(log, (QStringList{"changed"}));
}

TEST_F(WorkspaceCoordinatorTest, OverwriteOfTheOtherModeWritesNothing)
{
    initialize();
    coordinator->store()->create(WorkspaceMode::Dual, QStringLiteral("Wide"), layout("wide"));
    log.clear();
    // An overwrite takes its layout from the live windows, which belong to the current mode; for
    // the other mode it is refused before a capture or a signal.
    EXPECT_FALSE(coordinator->overwriteWorkspace(WorkspaceMode::Dual, QStringLiteral("Wide")));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(coordinator->store()->load(WorkspaceMode::Dual, QStringLiteral("Wide")).windowState, "wide");
    // The current mode is refused too when its backend is unavailable, again without a log entry.
    single.available = false;
    EXPECT_FALSE(coordinator->overwriteWorkspace(WorkspaceMode::Single, QStringLiteral("Default")));
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(WorkspaceCoordinatorTest, StoreAndRestoreDefault)
{
    initialize();
    coordinator->createWorkspace(QStringLiteral("Grade"));
    single.live = layout("stored");
    log.clear();
    coordinator->storeDefault();
    EXPECT_EQ(log, (QStringList{"canonical", "single.capture", "changed"}));
    // The default layout is written under the main window keys even though "Grade" is the active
    // workspace.
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("MainWindow/windowState").toByteArray(), "stored");

    single.resetLayout = layout("canonical-arrangement", "g");
    log.clear();
    coordinator->restoreDefault();
    // The capture after the reset stores the arrangement just produced, so "canonical-arrangement"
    // replaces "stored" in the file.
    EXPECT_EQ(log, (QStringList{"canonical", "single.reset", "single.capture", "changed"}));
    EXPECT_EQ(coordinator->activeName(), "Default");
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("MainWindow/windowState").toByteArray(),
              "canonical-arrangement");
}

TEST_F(WorkspaceCoordinatorTest, ApplyRunsBetweenTheRestoreGuardsMarkAndClear)
{
    initialize();
    coordinator->createWorkspace(QStringLiteral("Grade"));
    bool markedDuringApply = false;
    // Reads the guard from inside the backend call, the one moment when the mark should be
    // visible.
    single.duringApply = [&] { markedDuringApply = isRestoreInProgress(path); };
    coordinator->applyWorkspace(WorkspaceMode::Single, QStringLiteral("Grade"));
    EXPECT_TRUE(markedDuringApply);
    EXPECT_FALSE(isRestoreInProgress(path));

    single.crashInApply = true;
    // The exception leaves applyWorkspace() before the guard is cleared, which imitates a process
    // that dies during a restore.
    EXPECT_THROW(coordinator->applyWorkspace(WorkspaceMode::Single, QStringLiteral("Grade")), std::runtime_error);
    EXPECT_TRUE(isRestoreInProgress(path)) << "the next start finds the guard and resets the layout";
}

TEST_F(WorkspaceCoordinatorTest, FollowModeWaitsForInitializeAndIgnoresItsOwnTransition)
{
    // Before initialize() the request is dropped, not remembered: the mode is still single and
    // nothing is logged.
    coordinator->followMode(WorkspaceMode::Dual);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(coordinator->mode(), WorkspaceMode::Single);

    initialize();
    // Entering dual mode announces the new activity synchronously, as the dual-screen side does.
    dual.duringEnter = [this] { coordinator->followMode(WorkspaceMode::Dual); };
    ASSERT_TRUE(coordinator->switchMode(WorkspaceMode::Dual));
    // The nested followMode() call arrives while the switch is still running; a second
    // "dual.enter" would mean that it had started another switch.
    EXPECT_EQ(log.count("dual.enter"), 1);

    log.clear();
    // Outside a transition followMode() performs a real switch, including the canonical-layout
    // request.
    coordinator->followMode(WorkspaceMode::Single);
    EXPECT_EQ(log.first(), "canonical");
    EXPECT_TRUE(log.contains("single.enter"));
    EXPECT_EQ(coordinator->mode(), WorkspaceMode::Single);
}

// Makes the application before the fixture's widgets are made.
struct ApplicationFirst {
    ApplicationFirst() { ensureApplication(); }
};

// Base classes are constructed before members, and the QMainWindow member needs a QApplication.
// SetUp() would be too late, as it runs after the fixture is constructed.
class SingleScreenBackendTest : public ApplicationFirst, public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        window.setCentralWidget(new QLabel);
        for (const char* name : {"MetadataDock", "ColorPanelDock"}) {
            auto* dock = new QDockWidget(QLatin1String(name), &window);
            dock->setObjectName(QLatin1String(name));
            dock->setWidget(new QLabel);
            window.addDockWidget(Qt::LeftDockWidgetArea, dock);
        }
        window.resize(900, 600);
    }

    // Returns null if no dock of that name is below the window. A dock taken out with
    // removeDockWidget() is still found, because it keeps its parent.
    QDockWidget* dock(const char* name) { return window.findChild<QDockWidget*>(QLatin1String(name)); }

    QMainWindow window;
};

TEST_F(SingleScreenBackendTest, CaptureAndApplyRoundTripFloatingDocks)
{
    SingleScreenBackend backend(&window);
    window.show();
    const WorkspaceSnapshot docked = backend.capture();
    EXPECT_EQ(docked.floatingState.value("MetadataDock"), false);
    // A single-screen snapshot carries no panel display.
    EXPECT_TRUE(docked.panelDisplay.isNull());

    WorkspaceSnapshot floating = docked;
    floating.floatingState["MetadataDock"] = true;
    // A stored layout may name a dock that the window does not have; apply() must pass over it and
    // still float the other one.
    floating.floatingState["NoSuchDock"] = true;
    backend.apply(floating);
    EXPECT_TRUE(dock("MetadataDock")->isFloating());
    EXPECT_TRUE(dock("MetadataDock")->isVisible());
    // Applying the first snapshot again checks the way back: a recorded false has to dock a
    // floating panel.
    backend.apply(docked);
    EXPECT_FALSE(dock("MetadataDock")->isFloating());
}

TEST_F(SingleScreenBackendTest, FullScreenWindowGetsTheDockStateButKeepsItsGeometry)
{
    window.move(40, 40);
    window.show();
    const WorkspaceSnapshot before = captureMainWindow(window);
    // Qt hides the removed dock without deleting it, so the visibility check below passes only if
    // the snapshot put it back.
    window.removeDockWidget(dock("ColorPanelDock"));
    window.showFullScreen();
    const QRect fullScreenGeometry = window.geometry();
    applyToMainWindow(window, before);
    EXPECT_TRUE(window.isFullScreen());
    // The snapshot holds the geometry of the normal window, which must not be forced onto a
    // full-screen one.
    EXPECT_EQ(window.geometry(), fullScreenGeometry);
    EXPECT_TRUE(dock("ColorPanelDock")->isVisibleTo(&window));
    window.showNormal();
}

TEST_F(SingleScreenBackendTest, ResetRestoresTheCanonicalStateAndDocksEverything)
{
    SingleScreenBackend backend(&window);
    window.show();
    // No default state has been set yet, so this call checks that a reset copes with that.
    backend.resetToDefault();
    // Version 0 is part of the saved state; QMainWindow::restoreState() rejects a state whose
    // version differs from the one it is given.
    backend.setDefaultState(window.saveState(0));
    dock("MetadataDock")->setFloating(true);
    backend.resetToDefault();
    EXPECT_FALSE(dock("MetadataDock")->isFloating());
    // With a null window the backend reports itself unavailable, and capture() returns an empty
    // state instead of reading the window.
    SingleScreenBackend gone(nullptr);
    EXPECT_FALSE(gone.isAvailable());
    EXPECT_TRUE(gone.capture().windowState.isEmpty());
}

} // namespace
