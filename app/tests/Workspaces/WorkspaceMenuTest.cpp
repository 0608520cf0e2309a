/*
 * Drives the workspace menu, the name dialog and the workspace manager through real Qt widgets.
 * The menu tests wire a coordinator to two fake backends and a menu builder, trigger actions as a
 * user would, then read back the active name, the menu entries and the shared log of backend
 * calls. The dialog tests feed in names and check the OK button against the error label. The
 * manager tests run a real main window and compare settings keys before and after it closes.
 * Entries are looked up again after a change, because pointers from an earlier menu state may no
 * longer be the ones on display.
 */
#include "DialogSupport.h"
#include "FakeWorkspaceBackend.h"
#include "TestHome.h"

#include "Managers/WorkspaceManager.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Workspaces/WorkspaceCoordinator.h"
#include "Presentation/Workspaces/WorkspaceMenuBuilder.h"
#include "Presentation/Workspaces/WorkspaceNameDialog.h"
#include "Utils/AppPaths.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace DalvQt::Workspaces;

// Lookups compare the whole text, so this has to match the menu label exactly, including the space
// before the single ellipsis character.
const QString kSaveNew = QStringLiteral("Save current Workspace as New \u2026");

// Separators become "--", so an expected list also pins where the menu is divided.
QStringList texts(const QList<QAction*>& actions)
{
    QStringList result;
    for (const QAction* action : actions) {
        result << (action->isSeparator() ? QStringLiteral("--") : action->text());
    }
    return result;
}

// Searches the top level of the given menu, not its submenus. A miss records a non-fatal failure
// that lists the entries present and returns null, so the test keeps running after it.
QAction* actionNamed(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    ADD_FAILURE() << "no entry " << text.toStdString() << " in " << texts(menu.actions()).join('|').toStdString();
    return nullptr;
}

// Null means either that the entry is missing, which actionNamed() has already reported, or that
// the entry has no submenu.
QMenu* submenu(QMenu& menu, const QString& title)
{
    QAction* action = actionNamed(menu, title);
    return action != nullptr ? action->menu() : nullptr;
}

// Member order matters here: the coordinator's initializer reads dir, both fakes take log, and the
// builder takes the coordinator. Each has to be declared after what it uses, and destruction then
// runs in the reverse order, so the builder goes before the coordinator and the coordinator before
// the backends.
class WorkspaceMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        path = dir.filePath(QStringLiteral("settings.ini"));
        coordinator.setBackend(WorkspaceMode::Single, &single);
        coordinator.setBackend(WorkspaceMode::Dual, &dual);
        // The two live states differ so that a log line such as "single.apply:single-live" shows
        // whose layout was put on screen.
        single.live.windowState = "single-live";
        dual.live.windowState = "dual-live";
        coordinator.initialize(WorkspaceMode::Single);
        // Setup may already have reached the backends, so the log is emptied to let a test compare
        // the complete list of calls its own action causes.
        log.clear();
    }

    QMenu& menu() { return *builder.menu(); }

    QTemporaryDir dir;
    QString path;
    QStringList log;
    FakeWorkspaceBackend single{QStringLiteral("single"), log};
    FakeWorkspaceBackend dual{QStringLiteral("dual"), log};
    WorkspaceCoordinator coordinator{dir.filePath(QStringLiteral("settings.ini"))};
    WorkspaceMenuBuilder builder{&coordinator, nullptr};
};

TEST_F(WorkspaceMenuTest, ListsBothModesAndEnablesDualItemsWithTwoScreens)
{
    // Written straight to the store, which activates each new name within its mode. That is why
    // the active name of the single mode is put back to Default below.
    coordinator.store()->create(WorkspaceMode::Single, QStringLiteral("Grade"), {});
    coordinator.store()->create(WorkspaceMode::Dual, QStringLiteral("Wide"), {});
    coordinator.store()->setActiveName(WorkspaceMode::Single, QStringLiteral("Default"));
    builder.setScreenCount(1);
    EXPECT_EQ(menu().title(), "Workspace (Single Screen)");
    // Workspaces of the current mode appear under their bare name, those of the other mode with a
    // suffix. Default heads the list.
    EXPECT_EQ(texts(menu().actions()), (QStringList{"Default", "Grade", "Wide (Dual Screen)", "--", kSaveNew,
                                                    "Store current Workspace as Default", "Restore Default Workspace"}));
    // QMenu hides action tooltips unless told otherwise, and here they carry the reason why an
    // entry is disabled.
    EXPECT_TRUE(menu().toolTipsVisible());
    QAction* wide = actionNamed(menu(), QStringLiteral("Wide (Dual Screen)"));
    ASSERT_NE(wide, nullptr);
    // With one screen both the entry and the Apply inside it are off, so neither level offers a
    // layout that needs two screens.
    EXPECT_FALSE(wide->isEnabled());
    EXPECT_FALSE(actionNamed(*wide->menu(), QStringLiteral("Apply"))->isEnabled());
    EXPECT_TRUE(actionNamed(menu(), QStringLiteral("Grade"))->isEnabled());

    builder.setScreenCount(2);
    // Fetched afresh, since the changed screen count may have replaced the actions.
    wide = actionNamed(menu(), QStringLiteral("Wide (Dual Screen)"));
    EXPECT_TRUE(wide->isEnabled());
    EXPECT_TRUE(actionNamed(*wide->menu(), QStringLiteral("Apply"))->isEnabled());
    EXPECT_FALSE(wide->isChecked());
    QAction* overwrite = actionNamed(*wide->menu(), QStringLiteral("Overwrite"));
    // A second screen makes the dual workspace applicable, but the current mode is still single.
    // Overwriting would need the dual layout to be on screen, so it stays disabled and the tooltip
    // says why.
    EXPECT_FALSE(overwrite->isEnabled());
    EXPECT_EQ(overwrite->toolTip(), QStringLiteral("Switch to this workspace's screen mode first \u2014 only the "
                                                   "layout that is on screen can be saved."));
    QMenu* grade = submenu(menu(), QStringLiteral("Grade"));
    EXPECT_EQ(texts(grade->actions()), (QStringList{"Apply", "Overwrite", "Rename", "Delete"}));
    EXPECT_TRUE(actionNamed(*grade, QStringLiteral("Overwrite"))->isEnabled());
    EXPECT_EQ(actionNamed(*grade, QStringLiteral("Overwrite"))->toolTip(), "Replace this workspace with the current layout.");
}

TEST_F(WorkspaceMenuTest, DefaultHoldsOnlyApplyDisabledWhileActive)
{
    QMenu* defaults = submenu(menu(), QStringLiteral("Default"));
    ASSERT_NE(defaults, nullptr);
    EXPECT_TRUE(defaults->menuAction()->isChecked());
    // No Overwrite, Rename or Delete here, unlike the four entries of a named workspace. The store
    // refuses to rename or remove Default as well.
    EXPECT_EQ(texts(defaults->actions()), QStringList{"Apply"});
    QAction* apply = defaults->actions().first();
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(apply->toolTip(), QStringLiteral("Default is the live workspace \u2014 it is already active."));

    // Creating a workspace also activates it, so the check mark moves to Grade and applying
    // Default becomes meaningful again.
    coordinator.createWorkspace(QStringLiteral("Grade"));
    defaults = submenu(menu(), QStringLiteral("Default"));
    EXPECT_FALSE(defaults->menuAction()->isChecked());
    EXPECT_TRUE(defaults->actions().first()->isEnabled());
    EXPECT_TRUE(actionNamed(menu(), QStringLiteral("Grade"))->isChecked());
}

TEST_F(WorkspaceMenuTest, ApplyResavesTheWorkspaceBeingLeftFirst)
{
    coordinator.createWorkspace(QStringLiteral("Grade"));
    // Changes the fake's screen state without saving it. Grade can receive "edited" only if the
    // layout is captured while switching away.
    single.live.windowState = "edited";
    log.clear();
    actionNamed(*submenu(menu(), QStringLiteral("Default")), QStringLiteral("Apply"))->trigger();
    // The order is the point: if the apply came first, the capture would read "single-live" and
    // Grade would lose the edit. The list is compared in full, so a call to the dual backend would
    // fail it too.
    EXPECT_EQ(log, (QStringList{"single.capture", "single.apply:single-live"}));
    EXPECT_EQ(coordinator.store()->load(WorkspaceMode::Single, QStringLiteral("Grade")).windowState, "edited");
    EXPECT_EQ(coordinator.activeName(), "Default");
}

TEST_F(WorkspaceMenuTest, TenNamedWorkspacesOfTheCurrentModeDisableSaveAsNew)
{
    // D0 to D9 make ten named workspaces in the mode that is not current. Default does not count
    // towards the limit.
    for (int i = 0; i < 10; ++i) {
        coordinator.store()->create(WorkspaceMode::Dual, QStringLiteral("D%1").arg(i), {});
    }
    // The store was filled behind the coordinator's back, so the menu is rebuilt by hand before it
    // is read.
    builder.rebuild();
    EXPECT_TRUE(actionNamed(menu(), kSaveNew)->isEnabled()) << "the other mode's count does not matter";
    for (int i = 0; i < 10; ++i) {
        coordinator.store()->create(WorkspaceMode::Single, QStringLiteral("S%1").arg(i), {});
    }
    // Now the current mode has its ten names, S0 to S9, and the same entry has to turn off.
    builder.rebuild();
    QAction* saveNew = actionNamed(menu(), kSaveNew);
    EXPECT_FALSE(saveNew->isEnabled());
    EXPECT_EQ(saveNew->toolTip(), "Workspace limit reached (maximum 10). Delete one to save another.");
}

TEST_F(WorkspaceMenuTest, SaveAsNewRenameAndDeleteGoThroughTheCoordinator)
{
    // The first callable opens the dialog by triggering the action, the second receives that
    // dialog, fills it in and confirms it.
    driveModal(
        [&] {
            actionNamed(menu(), kSaveNew)->trigger();
            return 0;
        },
        [](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Save Workspace as New");
            // The padding is deliberate: the workspace has to come out as "Look", without the
            // blanks.
            dialog->findChild<QLineEdit*>("WorkspaceNameEdit")->setText(QStringLiteral("  Look  "));
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
    EXPECT_EQ(coordinator.activeName(), "Look");

    driveModal(
        [&] {
            actionNamed(*submenu(menu(), QStringLiteral("Look")), QStringLiteral("Rename"))->trigger();
            return 0;
        },
        [](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Rename Workspace");
            auto* edit = dialog->findChild<QLineEdit*>("WorkspaceNameEdit");
            EXPECT_EQ(edit->text(), "Look");
            // The old name starts out selected, so that typing replaces it at once.
            EXPECT_EQ(edit->selectedText(), "Look");
            edit->setText(QStringLiteral("Night"));
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
    EXPECT_EQ(coordinator.activeName(), "Night");
    // The first two entries show that the new name took the old one's place instead of being added
    // beside it.
    EXPECT_EQ(texts(menu().actions()).mid(0, 2), (QStringList{"Default", "Night"}));

    // Triggered without driveModal(), so deletion is expected to finish without waiting for a
    // dialog. The deleted workspace was the active one, which makes Default active.
    actionNamed(*submenu(menu(), QStringLiteral("Night")), QStringLiteral("Delete"))->trigger();
    EXPECT_EQ(coordinator.activeName(), "Default");
    EXPECT_EQ(texts(menu().actions()).first(), "Default");
    // A separator directly after Default means no named workspace is left in either mode.
    EXPECT_EQ(texts(menu().actions()).at(1), "--");
}

TEST_F(WorkspaceMenuTest, TitleFollowsTheMode)
{
    // Requests the menu before the switch, so the title is checked on a menu that has already been
    // handed out.
    menu();
    coordinator.switchMode(WorkspaceMode::Dual);
    EXPECT_EQ(menu().title(), "Workspace (Dual Screen)");
}

// One row of the validation table. The two flags are separate because a blank name disables OK
// without showing an error, while a duplicate does both.
struct NameCase {
    const char* typed;
    bool okEnabled;
    bool errorShown;
    // Expected result of name(), which differs from the typed text when that has outer blanks.
    const char* name;
};

class WorkspaceNameDialogTest : public ::testing::TestWithParam<NameCase> {
protected:
    void SetUp() override { ensureApplication(); }
};

TEST_P(WorkspaceNameDialogTest, Validates)
{
    const NameCase& c = GetParam();
    WorkspaceNameDialog dialog(QStringLiteral("Save Workspace as New"));
    dialog.setExistingNames({QStringLiteral("Default"), QStringLiteral("Grade")});
    // isVisible() is true only if all parents are visible too, so without this the error label
    // would count as hidden in every case.
    dialog.show();
    auto* edit = dialog.findChild<QLineEdit*>("WorkspaceNameEdit");
    auto* error = dialog.findChild<QLabel*>("WorkspaceNameErrorLabel");
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->isVisible());
    const QString typed = QString::fromUtf8(c.typed);
    // The test keyboard types ASCII only.
    if (typed.toLatin1() == QByteArray(c.typed)) {
        QTest::keyClicks(edit, typed);
    } else {
        edit->insert(typed);
    }
    EXPECT_EQ(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled(), c.okEnabled) << c.typed;
    EXPECT_EQ(error->isVisible(), c.errorShown) << c.typed;
    EXPECT_EQ(dialog.name(), QString::fromUtf8(c.name));
    EXPECT_GE(dialog.width(), 300);
    // Text and colour are there even for valid names, as validation switches the label's
    // visibility and not its content.
    EXPECT_EQ(error->text(), "A workspace with this name already exists");
    EXPECT_EQ(error->styleSheet(), "color: red;");
}

// " Grade " is trimmed before the comparison and so collides with Grade, while "grade" passes
// because the comparison respects case.
INSTANTIATE_TEST_SUITE_P(Names, WorkspaceNameDialogTest,
                         ::testing::Values(NameCase{"", false, false, ""}, NameCase{"   ", false, false, ""},
                                           NameCase{"Default", false, true, "Default"},
                                           NameCase{"Grade", false, true, "Grade"},
                                           NameCase{" Grade ", false, true, "Grade"},
                                           NameCase{"grade", true, false, "grade"},
                                           NameCase{"  Night ", true, false, "Night"},
                                           NameCase{"Nacht \xc3\xa4", true, false, "Nacht \xc3\xa4"}));

TEST(WorkspaceNameDialogSetters, SetExistingNamesRevalidates)
{
    ensureApplication();
    WorkspaceNameDialog dialog(QStringLiteral("Rename Workspace"));
    dialog.setName(QStringLiteral("Grade"));
    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    EXPECT_TRUE(ok->isEnabled());
    // The text is not touched here, so OK can turn off only if the setter itself validates again.
    dialog.setExistingNames({QStringLiteral("Grade")});
    EXPECT_FALSE(ok->isEnabled());
}

// Runs the manager against a real window and the application's settings path. The home member is
// declared first and therefore outlives both.
class WorkspaceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        // These tests close their window, and closing the last one would otherwise ask the
        // application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
        QDir().mkpath(home.dataDirectory());
        window = std::make_unique<DalvMainWindow>();
        auto* dock = new QDockWidget(QStringLiteral("Metadata"), window.get());
        // QMainWindow identifies docks by object name when it saves its state. The tests also find
        // the dock by it and hide it to make the saved state differ.
        dock->setObjectName(QStringLiteral("MetadataDock"));
        dock->setWidget(new QLabel);
        window->addDockWidget(Qt::RightDockWidgetArea, dock);
        manager = std::make_unique<WorkspaceManager>(AppPaths::settingsFilePath());
        // The manager is attached before the settings are restored, and the restored state is
        // applied once the window is shown. The tests expect an initialized coordinator after this
        // sequence.
        manager->init(window.get());
        window->restoreSettings();
        window->show();
        window->applyRestoredWindowState();
    }
    void TearDown() override
    {
        // The manager was given a raw pointer to the window, so it goes first.
        manager.reset();
        window.reset();
    }

    // QSettings can be neither copied nor moved, so the object is built in place in the caller.
    // Objects on the same file share their values within a process, so a new one sees earlier
    // writes.
    QSettings settings() const { return QSettings(AppPaths::settingsFilePath(), QSettings::IniFormat); }

    TestHome home;
    std::unique_ptr<DalvMainWindow> window;
    std::unique_ptr<WorkspaceManager> manager;
};

TEST_F(WorkspaceManagerTest, PutsTheMenuIntoTheViewMenuAndInitializesOnRestore)
{
    auto* view = window->menuBar()->findChild<QMenu*>("ViewMenu");
    ASSERT_NE(view, nullptr);
    const QStringList entries = texts(view->actions());
    const qsizetype workspace = entries.indexOf("Workspace (Single Screen)");
    // indexOf() gives -1 for a missing entry, so this has to hold before the positions are
    // compared.
    ASSERT_GE(workspace, 0) << entries.join('|').toStdString();
    EXPECT_LT(entries.indexOf("&Toggle Full Screen "), workspace);
    EXPECT_GT(entries.indexOf("Dock All Panels"), workspace);
    EXPECT_TRUE(manager->coordinator()->isInitialized());
    EXPECT_EQ(settings().value("Workspaces/Single/active").toString(), "Default");
    EXPECT_FALSE(settings().value("MainWindow/windowState").toByteArray().isEmpty()) << "seeded from the window";
}

TEST_F(WorkspaceManagerTest, SingleScreenCloseLeavesTheLiveKeysAndResavesTheActiveWorkspace)
{
    ASSERT_TRUE(manager->coordinator()->createWorkspace(QStringLiteral("Grade")));
    // These keys hold the layout of Default, while Grade is the active workspace from here on.
    const QByteArray liveState = settings().value("MainWindow/windowState").toByteArray();
    const QByteArray liveGeometry = settings().value("MainWindow/geometry").toByteArray();
    const QByteArray before = manager->coordinator()->store()->load(WorkspaceMode::Single, "Grade").windowState;
    // Changes what the window would save, so a resave of Grade is visible as different bytes.
    window->findChild<QDockWidget*>("MetadataDock")->hide();
    QSignalSpy redock(manager.get(), &WorkspaceManager::requestCloseRedock);
    window->close();
    EXPECT_EQ(redock.count(), 0);
    // Closing with a named workspace active must not spill its layout into Default.
    EXPECT_EQ(settings().value("MainWindow/windowState").toByteArray(), liveState);
    EXPECT_EQ(settings().value("MainWindow/geometry").toByteArray(), liveGeometry);
    EXPECT_NE(manager->coordinator()->store()->load(WorkspaceMode::Single, "Grade").windowState, before);
}

TEST_F(WorkspaceManagerTest, DualScreenCloseAsksForTheRedockAndLetsTheWindowWriteItsLayout)
{
    manager->onDualScreenActiveChanged(true);
    // Makes the window's layout differ from the stored one, so that a write on closing can be
    // detected.
    window->findChild<QDockWidget*>("MetadataDock")->hide();
    const QByteArray liveState = settings().value("MainWindow/windowState").toByteArray();
    QSignalSpy redock(manager.get(), &WorkspaceManager::requestCloseRedock);
    window->close();
    EXPECT_EQ(redock.count(), 1);
    // In dual mode the main window's keys are written on closing, the opposite of the single
    // screen case above.
    EXPECT_NE(settings().value("MainWindow/windowState").toByteArray(), liveState);
}

} // namespace
