/*
 * Drives a real main window through start, use, close and restart, and checks its layout, menus,
 * full-screen behaviour, warnings and saved settings. The fixture holds a TestHome and builds the
 * window in a fixed order, with plain docks for the panels. Settings pass from one window to the
 * next through the settings file: closing writes it and the next start reads it. Full-screen
 * changes, and closes that wait for them, run later through WindowStateSequencer, so those tests
 * wait in the event loop. A TransitionTestBackend lets a test decide when a transition begins and
 * ends.
 */
#include "DialogSupport.h"
#include "StyleSupport.h"
#include "TestHome.h"
#include "TransitionTestBackend.h"

#include "Presentation/Dialogs/ShortcutsDialog.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/MainWindow/MainWindowLayout.h"
#include "Presentation/MainWindow/WindowStateSequencer.h"
#include "Presentation/Style/StyleColors.h"
#include "Utils/AppPaths.h"
#include "Utils/UiHelpers.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QUrl>

#include <memory>

#include <gtest/gtest.h>

namespace {

using DalvQt::MainWindow::WindowStateSequencer;

// The panels that other subsystems add, as plain docks under their names.
const char* const kPanelDocks[] = {"ImageProcessingDock", "MetadataDock",  "UlvoLooksDock",
                                   "MyLooksDock",        "ColorPanelDock", "BatchLookExportDock"};

// Gives a menu as one list with "--" for a separator, so a single comparison checks texts, order
// and separators together. Mnemonics and trailing spaces are kept, so expected lists must contain
// them too.
QStringList texts(const QList<QAction*>& actions)
{
    QStringList result;
    for (const QAction* action : actions) {
        result << (action->isSeparator() ? QStringLiteral("--") : action->text());
    }
    return result;
}

// Takes the place of the browser. QDesktopServices invokes the slot by its name on a QObject, so
// the class needs Q_OBJECT, and the moc output is included at the end because the class is defined
// in a source file.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// The warnings of the application, without the offscreen plug-in's notes on what it cannot do.
QStringList ownWarnings(const QtMessageCapture& capture)
{
    // Only the start of the text is matched. The other warnings keep their order and repeats, so
    // comparing the whole list proves that a warning came exactly once.
    QStringList result;
    for (const QString& warning : capture.warnings()) {
        if (!warning.startsWith(QLatin1String("This plugin does not support"))) {
            result << warning;
        }
    }
    return result;
}

class DalvMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureStyledApplication();
        // Tests close their only window and then go on running the event loop; Qt would otherwise
        // take the close as a reason to quit.
        QApplication::setQuitOnLastWindowClosed(false);
        delete WindowStateSequencer::instance(); // a fresh one, registered with the bridge
    }
    void TearDown() override { window.reset(); }

    // Builds and starts the window as main does, with the panels other subsystems would add.
    DalvMainWindow& start(bool withPanels = true)
    {
        window = std::make_unique<DalvMainWindow>();
        window->setObjectName(QStringLiteral("DalvMainWindow"));
        if (withPanels) {
            for (const char* name : kPanelDocks) {
                auto* dock = new QDockWidget(QLatin1String(name), window.get());
                // The object name is the key by which QMainWindow saves and restores a dock, and
                // by which dock() finds it.
                dock->setObjectName(QLatin1String(name));
                dock->setWidget(new QLabel(QLatin1String(name)));
                addPanel(dock);
            }
        }
        // The panels are added before this call because QMainWindow can restore only docks that
        // already exist. The restored window state is applied separately, after show().
        window->restoreSettings();
        window->show();
        window->applyRestoredWindowState();
        // A fatal assertion can't be used here: it returns without a value, and this function has
        // to return a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    void addPanel(QDockWidget* dock)
    {
        // The name decides the side: "UlvoLooksDock" and "MyLooksDock" contain "Looks" and go
        // left, while "BatchLookExportDock" has only "Look" and goes right with the rest.
        const bool left = QByteArray(dock->objectName().toLatin1()).contains("Looks");
        window->addDockWidget(left ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea, dock);
        window->addWindowMenuAction(dock->toggleViewAction());
    }

    // A full restart: the window saves on close and a new one reads the settings.
    DalvMainWindow& restart(bool withPanels = true)
    {
        // Some tests arrive with the window already closed after a close that had to wait.
        // Otherwise close() must take effect at once, as the check below requires.
        if (window->isVisible()) {
            window->close();
        }
        EXPECT_FALSE(window->isVisible());
        // Destroyed before start() builds the next one: there make_unique runs before the
        // assignment frees the old window, so without this line both would exist for a moment.
        window.reset();
        return start(withPanels);
    }

    QDockWidget* dock(const char* name) const { return window->findChild<QDockWidget*>(QLatin1String(name)); }
    QMenu* menu(const char* name) const { return window->menuBar()->findChild<QMenu*>(QLatin1String(name)); }
    // QSettings can't be copied; returning the unnamed object builds it directly in the caller.
    QSettings settings() const { return QSettings(AppPaths::settingsFilePath(), QSettings::IniFormat); }

    // Has to be called before start(), which is when the window reads its settings. The value is
    // written to disk at the latest when the local QSettings is destroyed.
    void writeSetting(const char* key, const QVariant& value)
    {
        QDir().mkpath(home.dataDirectory());
        QSettings file(AppPaths::settingsFilePath(), QSettings::IniFormat);
        file.setValue(QLatin1String(key), value);
    }

    // Declared before window so that it is destroyed after it.
    TestHome home;
    std::unique_ptr<DalvMainWindow> window;
};

TEST_F(DalvMainWindowTest, FirstStartHasTheDefaultSizeTabsAndAHiddenLogDock)
{
    QtMessageCapture capture;
    DalvMainWindow& w = start();
    EXPECT_EQ(w.size(), QSize(1690, 1000));
    EXPECT_EQ(w.minimumSize(), QSize(1400, 730));
    EXPECT_EQ(w.windowTitle(), "ULVO Dalvren Viewer 0.9.0");
    EXPECT_TRUE(w.acceptDrops());
    EXPECT_FALSE(w.dockOptions().testFlag(QMainWindow::AnimatedDocks));
    EXPECT_TRUE(w.dockOptions().testFlag(QMainWindow::AllowNestedDocks));
    EXPECT_EQ(w.tabPosition(Qt::RightDockWidgetArea), QTabWidget::North);
    EXPECT_EQ(w.corner(Qt::TopRightCorner), Qt::RightDockWidgetArea);
    EXPECT_EQ(w.corner(Qt::BottomRightCorner), Qt::RightDockWidgetArea);

    // tabifiedDockWidgets() leaves out the dock it is asked about, so a group of two gives a list
    // of one.
    EXPECT_EQ(w.tabifiedDockWidgets(dock("ImageProcessingDock")), QList<QDockWidget*>{dock("MetadataDock")});
    EXPECT_EQ(w.tabifiedDockWidgets(dock("UlvoLooksDock")), QList<QDockWidget*>{dock("MyLooksDock")});
    EXPECT_EQ(w.tabifiedDockWidgets(dock("ColorPanelDock")), QList<QDockWidget*>{dock("BatchLookExportDock")});
    // The maker's looks are in front: at first start the user's folder may not exist yet. The front tab is
    // marked with the accent line along its top, the other tab is not.
    QTabBar* looksBar = nullptr;
    // QMainWindow creates the bars for tabbed docks itself and has no accessor for them, so the
    // bar is found by a tab's text, which is the dock's title.
    for (QTabBar* bar : w.findChildren<QTabBar*>()) {
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabText(i) == QStringLiteral("MyLooksDock"))
                looksBar = bar;
        }
    }
    ASSERT_NE(looksBar, nullptr);
    EXPECT_EQ(looksBar->tabText(looksBar->currentIndex()), QStringLiteral("UlvoLooksDock"));
    const QImage tabs = looksBar->grab().toImage();
    // Reads the colour in the middle of a tab, one logical pixel below its top edge. On a scaled
    // screen the grabbed image is larger than the bar, so positions are converted: with a bar 200
    // wide and an image 400 wide, x 50 becomes 50 * 400 / 200 = 100.
    const auto topLine = [&](int index) {
        const QRect r = looksBar->tabRect(index);
        return tabs.pixelColor(r.center().x() * tabs.width() / looksBar->width(), (r.top() + 1) * tabs.height() / looksBar->height());
    };
    const int other = looksBar->currentIndex() == 0 ? 1 : 0;
    EXPECT_EQ(topLine(looksBar->currentIndex()), StyleColors::kBlue);
    EXPECT_NE(topLine(other), StyleColors::kBlue);

    QDockWidget* log = dock("LogWidget");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isHidden());
    EXPECT_EQ(log->windowTitle(), "Application Log");
    EXPECT_EQ(w.dockWidgetArea(log), Qt::BottomDockWidgetArea);
    EXPECT_EQ(log->allowedAreas(), Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    EXPECT_FALSE(w.canonicalLayout().isEmpty());
    EXPECT_TRUE(ownWarnings(capture).isEmpty()) << ownWarnings(capture).join('\n').toStdString();
}

TEST_F(DalvMainWindowTest, MoveResizeAndDockChangesComeBackAfterARestart)
{
    start();
    window->move(40, 30);
    window->resize(1500, 900);
    QDockWidget* log = dock("LogWidget");
    window->addDockWidget(Qt::TopDockWidgetArea, log);
    log->show();
    dock("MetadataDock")->setFloating(true);
    // Gives the event loop time to carry out the move, resize and dock changes before restart()
    // closes the window and saves.
    QTest::qWait(20);

    DalvMainWindow& w = restart();
    EXPECT_EQ(w.pos(), QPoint(40, 30));
    EXPECT_EQ(w.size(), QSize(1500, 900));
    EXPECT_TRUE(dock("LogWidget")->isVisible());
    EXPECT_EQ(w.dockWidgetArea(dock("LogWidget")), Qt::TopDockWidgetArea);
    EXPECT_TRUE(dock("MetadataDock")->isFloating());
    EXPECT_FALSE(dock("ImageProcessingDock")->isFloating());
    // Written by the first window when it closed. A docked panel is listed too, with false, so it
    // can be told from one that has no entry.
    const QVariantMap floating = settings().value("DockWidget/floatingState").toMap();
    EXPECT_EQ(floating.value("MetadataDock"), true);
    EXPECT_EQ(floating.value("LogWidget"), false);
}

// name becomes part of the test's name, where gtest accepts only letters, digits and underscores.
// key is the setting to damage, and warning is the full text expected.
struct CorruptCase {
    const char* name;
    const char* key;
    const char* warning;
};

class CorruptBlobTest : public DalvMainWindowTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptBlobTest, WarnsOnceKeepsTheDefaultAndStillFloatsMarkedDocks)
{
    // The length counts the leading control byte: 1 + 26 characters = 27. The escape ends after 01
    // because the following g is no hex digit.
    writeSetting(GetParam().key, QByteArray("\x01garbage that is no Qt blob", 27));
    // One entry names a real dock and the other one that doesn't exist. The marks must work
    // although a blob is damaged, and the unknown name must be passed over quietly, since the list
    // of warnings is compared whole.
    writeSetting("DockWidget/floatingState", QVariantMap{{"LogWidget", true}, {"NoSuchDock", true}});
    QtMessageCapture capture;
    DalvMainWindow& w = start();
    EXPECT_EQ(ownWarnings(capture), QStringList{QLatin1String(GetParam().warning)});
    EXPECT_EQ(w.size(), QSize(1690, 1000));
    EXPECT_EQ(w.tabifiedDockWidgets(dock("ImageProcessingDock")), QList<QDockWidget*>{dock("MetadataDock")});
    // The log dock is hidden by default, so its mark has to show it as well as float it.
    EXPECT_TRUE(dock("LogWidget")->isVisible());
    EXPECT_TRUE(dock("LogWidget")->isFloating());
}

INSTANTIATE_TEST_SUITE_P(
    Blobs, CorruptBlobTest,
    ::testing::Values(
        CorruptCase{"Geometry", "MainWindow/geometry",
                    "MainWindow geometry could not be restored (corrupt blob) - using the default geometry."},
        CorruptCase{"Layout", "MainWindow/windowState",
                    "MainWindow layout could not be restored (corrupt blob) - using the default layout."}),
    [](const ::testing::TestParamInfo<CorruptCase>& info) { return std::string(info.param.name); });

TEST_F(DalvMainWindowTest, UnreadableSettingsFileWarnsOnceAndKeepsTheDefaultLayout)
{
    // A folder where the settings file belongs cannot be read (whoever runs the test).
    QDir().mkpath(AppPaths::settingsFilePath());
    QtMessageCapture capture;
    DalvMainWindow& w = start();
    EXPECT_EQ(ownWarnings(capture),
              QStringList{"Could not read settings file \"" + AppPaths::settingsFilePath() +
                          "\" - starting with the default window layout. QSettings status: 1"});
    EXPECT_EQ(w.size(), QSize(1690, 1000));
    EXPECT_TRUE(dock("LogWidget")->isHidden());
    w.close();
    EXPECT_FALSE(w.isVisible()) << "a settings file that cannot be written does not keep the window open";
}

TEST_F(DalvMainWindowTest, AboutActionRunsTheAboutBoxModally)
{
    start(false);
    QString title;
    // trigger() doesn't come back while the modal box is open, so the second function does the
    // checks and closes the box; without its reject() the first would go on waiting.
    driveModal([this] {
        window->findChild<QAction*>("AboutAction")->trigger();
        return 0;
    },
               [this, &title](QWidget* dialog) {
                   title = dialog->windowTitle();
                   EXPECT_EQ(dialog->parentWidget(), window.get());
                   static_cast<QDialog*>(dialog)->reject();
               });
    EXPECT_EQ(title, "About ULVO Dalvren Viewer");
}

TEST_F(DalvMainWindowTest, MenusHoldTheirFixedActionsInOrder)
{
    // Without the panels the Window menu holds no dock toggle but the log's, so the lists below
    // can be exact.
    start(false);
    QStringList titles;
    for (QAction* action : window->menuBar()->actions()) {
        titles << action->text();
    }
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&View", "&Window", "&Help"}));
    EXPECT_EQ(texts(menu("FileMenu")->actions()), QStringList{"&Quit ULVO Dalvren Viewer"});
    EXPECT_TRUE(menu("EditMenu")->actions().isEmpty());
    EXPECT_EQ(texts(menu("ViewMenu")->actions()), (QStringList{"&Toggle Full Screen ", "Dock All Panels"}));
    EXPECT_EQ(texts(menu("WindowMenu")->actions()), (QStringList{"&Minimize ", "--", "Application Log"}));
    EXPECT_EQ(texts(menu("HelpMenu")->actions()),
              (QStringList{"&About ULVO Dalvren Viewer", "--", "Shortcuts", "&Contact Support / Leave Feedback ",
                           "Online Help"}));

    auto* about = window->findChild<QAction*>("AboutAction");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->menuRole(), QAction::AboutRole);
    auto* quit = window->findChild<QAction*>("QuitAction");
    EXPECT_EQ(quit->shortcut(), QKeySequence(QKeySequence::Quit));
    EXPECT_EQ(quit->shortcutContext(), Qt::ApplicationShortcut);
    auto* fullScreen = window->findChild<QAction*>("FullScreenAction");
    EXPECT_EQ(fullScreen->shortcut(), fullScreenKey());
    if (QKeySequence(QKeySequence::FullScreen).isEmpty()) {
        EXPECT_EQ(fullScreen->shortcut(), QKeySequence(Qt::Key_F11)) << "F11 where the platform has no standard key";
    }
    EXPECT_EQ(fullScreen->statusTip(), "Fills the screen with the active window or returns it to normal view.");
    EXPECT_EQ(window->dockAllPanelsAction()->objectName(), "DockAllPanelsAction");
}

TEST_F(DalvMainWindowTest, ViewMenuFollowsItsRegistryByOrder)
{
    start(false);
    QAction sizes(QStringLiteral("Size Modes"));
    QAction dual(QStringLiteral("Dual Screen"));
    auto workspaces = std::make_unique<QAction>(QStringLiteral("Workspaces"));
    // Added out of order on purpose: the number decides the place, not the time of the call. The
    // window's own full-screen action sits at 0, and Dock All Panels stays last.
    window->addViewMenuAction(&dual, 3);
    window->addViewMenuAction(workspaces.get(), 2);
    window->addViewMenuAction(&sizes, 1);
    window->addViewMenuAction(nullptr, 2);
    EXPECT_EQ(texts(menu("ViewMenu")->actions()),
              (QStringList{"&Toggle Full Screen ", "Size Modes", "Workspaces", "Dual Screen", "Dock All Panels"}));
    // A deleted action has to leave the menu, and the next addition must not touch the dead
    // pointer.
    workspaces.reset();
    QAction replacement(QStringLiteral("Other Full Screen"));
    // An order already in use replaces its action instead of putting a second one beside it.
    window->addViewMenuAction(&replacement, 0);
    EXPECT_EQ(texts(menu("ViewMenu")->actions()),
              (QStringList{"Other Full Screen", "Size Modes", "Dual Screen", "Dock All Panels"}));
}

TEST_F(DalvMainWindowTest, WindowMenuKeepsDockTogglesSortedWithoutCase)
{
    start(false);
    QAction b(QStringLiteral("b")), upperA(QStringLiteral("A")), lowerA(QStringLiteral("a"));
    window->addWindowMenuAction(&b);
    window->addWindowMenuAction(&upperA);
    window->addWindowMenuAction(&lowerA);
    const QList<QAction*> actions = menu("WindowMenu")->actions();
    // Case is ignored, so "A" and "a" count as equal and keep the order in which they were added.
    // Both come before "Application Log", and "b" comes after it; Minimize and the separator stay
    // on top.
    EXPECT_EQ(texts(actions), (QStringList{"&Minimize ", "--", "A", "a", "Application Log", "b"}));
    EXPECT_EQ(actions[2], &upperA);
    EXPECT_EQ(actions[3], &lowerA);

    QAction undo(QStringLiteral("Undo"));
    window->addEditMenuAction(&undo);
    EXPECT_EQ(menu("EditMenu")->actions(), QList<QAction*>{&undo});
}

TEST_F(DalvMainWindowTest, SaveOverrideThatAnswersTrueKeepsTheKeysUnwritten)
{
    start();
    int asked = 0;
    // True tells the window that it must not write its own keys. The counter shows that one close
    // asks once.
    window->setSaveSettingsOverride([&asked] {
        ++asked;
        return true;
    });
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(settings().contains("MainWindow/geometry"));
    EXPECT_FALSE(settings().contains("MainWindow/windowState"));

    // With false the normal saving goes ahead. The same window is shown and closed again, so the
    // keys found afterwards come from this second close.
    window->setSaveSettingsOverride([] { return false; });
    window->show();
    window->close();
    EXPECT_TRUE(settings().contains("MainWindow/geometry"));
    EXPECT_TRUE(settings().contains("DockWidget/floatingState"));
}

TEST_F(DalvMainWindowTest, FullScreenKeyAnywhereTogglesOnceAndAutoRepeatPassesOn)
{
    start(false);
    const QKeySequence fullScreen = fullScreenKey();
    if (fullScreen.isEmpty()) {
        GTEST_SKIP() << "the platform has no full-screen key";
    }
    const QKeyCombination combination = fullScreen[0];
    // Without its shortcut the action is reached only through the window's event filter.
    QAction* action = window->findChild<QAction*>("FullScreenAction");
    action->setShortcut(QKeySequence());
    QSignalSpy triggered(action, &QAction::triggered);
    // Any child will do: the key is sent to the child and not to the window, so the window has to
    // catch it on its way to another widget.
    QLabel* anywhere = window->findChild<QLabel*>();
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QCoreApplication::sendEvent(anywhere, &press);
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_TRUE(press.isAccepted());
    // The last argument marks the event as auto-repeat. A held key must not toggle again and
    // again, so the count stays at 1.
    QKeyEvent repeat(QEvent::KeyPress, combination.key(), combination.keyboardModifiers(), QString(), true);
    QCoreApplication::sendEvent(anywhere, &repeat);
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_FALSE(repeat.isAccepted()) << "passed on to the label, which ignores it";

    // The toggle goes through the sequencer, later.
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_TRUE(QTest::qWaitFor([this] { return window->isFullScreen(); }, 2000));
}

TEST_F(DalvMainWindowTest, ToggleFullScreenFromTheMenuAndBackWithEscape)
{
    start(false);
    window->activateWindow();
    QAction* toggle = window->findChild<QAction*>("FullScreenAction");
    toggle->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->isFullScreen(); }, 2000));
    EXPECT_EQ(window->menuBar()->maximumHeight(), 0) << "the bar is folded away";
    // The full-screen flag can be set before the sequencer has finished, so the test waits until
    // it is idle before asking for the way back.
    ASSERT_TRUE(QTest::qWaitFor([] { return WindowStateSequencer::instance()->isIdle(); }, 2000));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->isFullScreen(); }, 2000));
    EXPECT_GT(window->menuBar()->maximumHeight(), 0);
    toggle->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->isFullScreen(); }, 2000));
    toggle->trigger();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !window->isFullScreen(); }, 2000));
}

TEST_F(DalvMainWindowTest, CloseDuringATransitionWaitsAndSavesTheNormalGeometry)
{
    TransitionTestBackend backend;
    start(false);
    window->setGeometry(60, 50, 1450, 800);
    QTest::qWait(20);
    window->showFullScreen();
    backend.beginTransition(*window);
    window->close();
    // Leaves time for a close that didn't wait to show itself. Nothing may be saved yet, since the
    // window is still in full screen.
    QTest::qWait(300);
    EXPECT_TRUE(window->isVisible()) << "the close waits for the transition";
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_FALSE(settings().contains("MainWindow/geometry"));

    backend.endTransition(*window);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->isVisible(); }, 10000));
    EXPECT_TRUE(settings().contains("MainWindow/geometry"));

    // The window is already closed, so restart() only replaces it. The new one must open with the
    // geometry set before full screen.
    DalvMainWindow& w = restart(false);
    EXPECT_FALSE(w.isFullScreen());
    EXPECT_EQ(w.geometry(), QRect(60, 50, 1450, 800));
}

TEST_F(DalvMainWindowTest, CloseWaitsForAnotherFullScreenWindowFirst)
{
    start(false);
    QWidget panels;
    panels.showFullScreen();
    // This close is held back: the window is still visible right after the call and goes away
    // later, when the other window has left full screen.
    window->close();
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->isVisible(); }, 2000));
    EXPECT_FALSE(panels.isFullScreen());
}

TEST_F(DalvMainWindowTest, TransitionThatNeverEndsStillClosesAfterTheTimeouts)
{
    TransitionTestBackend backend;
    start(false);
    window->setGeometry(70, 40, 1500, 820);
    QTest::qWait(20);
    window->showFullScreen();
    backend.beginTransition(*window);
    QtMessageCapture capture;
    window->close();
    WindowStateSequencer* sequencer = WindowStateSequencer::instance();
    // Between polls the step clock passes every time-out; bounded by time, not by polls.
    const QDeadlineTimer deadline(30000);
    // Each pass lets events run for 120 ms and then moves the step clock on by 10000 ms, more than
    // the 8000 ms after which the step times out. The 30 s limit in real time turns a hang into a
    // failure.
    while (window->isVisible() && !deadline.hasExpired()) {
        QTest::qWait(120);
        sequencer->advanceStepClockForTesting(10000);
    }
    ASSERT_FALSE(window->isVisible()) << "the close gave up waiting";
    const QStringList warnings = capture.warnings();
    EXPECT_TRUE(warnings.contains("WindowStateSequencer: \"close after leaving full screen\" - starting although a "
                                  "full-screen transition never settled."))
        << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings.contains(
        "WindowStateSequencer: \"close after leaving full screen\" - step timed out after 8000 ms, moving on."));
    // Ends the transition the test began, so that it isn't still open when the next window is
    // built.
    backend.endTransition(*window);

    DalvMainWindow& w = restart(false);
    EXPECT_FALSE(w.isFullScreen());
    EXPECT_EQ(w.geometry(), QRect(70, 40, 1500, 820));
}

TEST_F(DalvMainWindowTest, ShortcutsDialogIsMadeOnceAndBroughtToTheFront)
{
    start(false);
    window->findChild<QAction*>("ShortcutsAction")->trigger();
    auto* dialog = window->findChild<ShortcutsDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    // reject() only hides the dialog; the pointer stays valid, and the next request must show the
    // same object again.
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
    window->showShortcuts();
    EXPECT_EQ(window->findChildren<ShortcutsDialog*>().size(), 1);
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
}

TEST_F(DalvMainWindowTest, HelpAndSupportActionsReachTheirTargets)
{
    start(false);
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    // The index counts the separator: About is 0, the separator 1, Shortcuts 2, Support 3 and
    // Online Help 4. value() gives null when the index is out of range.
    QAction* help = menu("HelpMenu")->actions().value(4);
    ASSERT_NE(help, nullptr);
    help->trigger();
    // Removed before the fatal assertion, which could leave the test early with the handler still
    // pointing at a destroyed recorder.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0].path(), "/en/learn-help/learn-help-camera-system/tools/ulvo-dalvren");
    EXPECT_EQ(recorder.urls[0].scheme(), "https");

    QSignalSpy support(window.get(), &DalvMainWindow::openContactSupport);
    window->findChild<QAction*>("SupportAction")->trigger();
    ASSERT_EQ(support.count(), 1);
    EXPECT_EQ(support[0][0].toBool(), false);
}

TEST_F(DalvMainWindowTest, AnimationsGoOffAtConstructionAndAgainForANewNativeWindow)
{
    TransitionTestBackend backend;
    // Built directly instead of through start(), because the count has to be read between
    // construction and show().
    window = std::make_unique<DalvMainWindow>();
    EXPECT_EQ(backend.animationSwitches(), 1);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(backend.animationSwitches(), 2) << "showing made the native window";
    // No new native window is made here; the event alone must be enough to switch the animations
    // off again.
    QEvent changed(QEvent::WinIdChange);
    QCoreApplication::sendEvent(window.get(), &changed);
    EXPECT_EQ(backend.animationSwitches(), 3);
}

TEST_F(DalvMainWindowTest, ContextMenuIsEmptyInPlaceOfTheDockList)
{
    start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), window->mapToGlobal(QPoint(20, 20)));
    QCoreApplication::sendEvent(window.get(), &event);
    // By default QMainWindow offers a list of docks and tool bars. The menu also has to open
    // without blocking, or sendEvent() wouldn't return while it is up.
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->parent(), window.get());
    EXPECT_TRUE(popup->actions().isEmpty());
    popup->close();
}

TEST_F(DalvMainWindowTest, ToggleFullScreenTakesTheFocusedTopLevelWindow)
{
    start(false);
    QWidget panels;
    panels.setGeometry(100, 100, 300, 200);
    panels.show();
    panels.activateWindow();
    // Needed before the trigger, since the toggle picks its window by the focus at that moment.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panels));
    window->findChild<QAction*>("FullScreenAction")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&panels] { return panels.isFullScreen(); }, 2000));
    EXPECT_FALSE(window->isFullScreen());
    window->findChild<QAction*>("FullScreenAction")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&panels] { return !panels.isFullScreen(); }, 2000));
}

TEST_F(DalvMainWindowTest, DockAllFloatingPanelsCountsTheVisibleFloatingOnes)
{
    start();
    dock("MetadataDock")->setFloating(true);
    dock("MyLooksDock")->setFloating(true);
    dock("ColorPanelDock")->setFloating(true);
    // Three docks float but one is hidden, so the count is 3 - 1 = 2, and the hidden one must stay
    // floating.
    dock("ColorPanelDock")->hide();
    EXPECT_EQ(DalvQt::MainWindow::dockAllFloatingPanels(*window), 2);
    EXPECT_FALSE(dock("MetadataDock")->isFloating());
    EXPECT_TRUE(dock("ColorPanelDock")->isFloating());
}

} // namespace

#include "DalvMainWindowTest.moc"
