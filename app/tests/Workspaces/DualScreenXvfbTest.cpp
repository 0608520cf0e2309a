/*
 * Drives the dual-screen feature end to end on a real X server: a main window full of placeholder
 * docks, the dual-screen manager and the workspace manager are wired together, then the menu
 * action is triggered and the windows' positions are checked. The dual-screen manager's signals
 * carry the toggle request and the resulting active state to the workspace manager, and a close
 * request travels back. Window changes finish asynchronously, so in the two-screen path settle()
 * and polling waits come between a toggle and the checks on geometry or pixels.
 */
#include "TestHome.h"

#include "Managers/DualScreenManager.h"
#include "Managers/WorkspaceManager.h"
#include "Presentation/DualScreen/DualScreenController.h"
#include "Presentation/DualScreen/DualScreenMenuBuilder.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/MainWindow/WindowStateSequencer.h"
#include "Presentation/Workspaces/WorkspaceCoordinator.h"
#include "Utils/AppPaths.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTest>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

using DalvQt::MainWindow::WindowStateSequencer;

// These become both object names and label texts. The last check of the test counts on this array:
// 8 names plus one dock that SetUp() does not add makes 9.
const char* const kPanels[] = {"FileSystemDock", "ImageProcessingDock", "MetadataDock", "ColorPanelDock",
                               "UlvoLooksDock",  "BatchLookExportDock", "MyLooksDock",  "LookInfoDock"};

QString screenshotPath()
{
    const QString folder =
        qEnvironmentVariableIsSet("TEST_TMPDIR") ? qEnvironmentVariable("TEST_TMPDIR") : QDir::tempPath();
    // QImage::save() does not create folders, so the folder has to exist before the path is used.
    QDir().mkpath(folder);
    return folder + QStringLiteral("/dalv-dual-screen-panels.png");
}

// Samples one pixel in 7 along both axes to keep polling cheap: a 1920x1080 image needs 275 x 155
// = 42625 reads. Details thinner than 7 pixels can be missed, and a null image gives 0.
int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            colours.insert(image.pixel(x, y));
        }
    }
    return int(colours.size());
}

// On an X server with two screens joined by Xinerama, without a window manager.
class DualScreenXvfbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        // The skip returns from SetUp() with the pointers still null. GoogleTest still calls
        // TearDown(), where resetting empty pointers does nothing.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs the xcb platform";
        }
        QApplication::setQuitOnLastWindowClosed(false);
        QDir().mkpath(home.dataDirectory());
        // Removes the sequencer left from earlier use before a new window exists; settle() asks
        // instance() for it again later.
        delete WindowStateSequencer::instance();
        window = std::make_unique<DalvMainWindow>();
        for (const char* name : kPanels) {
            auto* dock = new QDockWidget(QLatin1String(name), window.get());
            // Qt identifies docks by object name in saved window states, and the test finds them
            // by the same name.
            dock->setObjectName(QLatin1String(name));
            auto* label = new QLabel(QLatin1String(name));
            // The filled blue background with white text gives the screenshot check something to
            // tell apart from a blank screen.
            label->setAutoFillBackground(true);
            label->setStyleSheet(QStringLiteral("background: #3a6ea5; color: white;"));
            dock->setWidget(label);
            window->addDockWidget(Qt::RightDockWidgetArea, dock);
        }
        // Both managers work on the same settings file.
        const QString settings = AppPaths::settingsFilePath();
        dualScreen = std::make_unique<DualScreenManager>(settings);
        dualScreen->init(window.get());
        workspaces = std::make_unique<WorkspaceManager>(settings);
        workspaces->init(window.get());
        // The workspace manager borrows this backend from the dual-screen manager, which is why
        // that manager is built first and destroyed after it.
        workspaces->setDualScreenBackend(dualScreen->workspaceBackend());
        // The signals are connected before restoreSettings(), so one emitted during the restore
        // already has its receiver.
        QObject::connect(dualScreen.get(), &DualScreenManager::dualScreenToggleRequested, workspaces.get(),
                         &WorkspaceManager::onDualScreenToggleRequested);
        QObject::connect(dualScreen.get(), &DualScreenManager::dualScreenActiveChanged, workspaces.get(),
                         &WorkspaceManager::onDualScreenActiveChanged);
        QObject::connect(workspaces.get(), &WorkspaceManager::requestCloseRedock, dualScreen.get(),
                         &DualScreenManager::onPrepareCloseRedock);
        window->restoreSettings();
        window->show();
        window->applyRestoredWindowState();
        // A fatal failure in SetUp() keeps the test body from running on a window that was not
        // shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // Reverse order of construction: the workspace manager uses the dual-screen backend, and
        // both managers were initialised with the window.
        workspaces.reset();
        dualScreen.reset();
        window.reset();
    }

    // Waits until the window-state jobs have all run.
    void settle()
    {
        // qWaitFor() processes events while it polls, which lets queued jobs advance; it gives up
        // after 20 seconds.
        EXPECT_TRUE(QTest::qWaitFor([] { return WindowStateSequencer::instance()->isIdle(); }, 20000))
            << "the window-state sequencer is still busy";
    }

    TestHome home;
    std::unique_ptr<DalvMainWindow> window;
    std::unique_ptr<DualScreenManager> dualScreen;
    std::unique_ptr<WorkspaceManager> workspaces;
};

// Xvfb's Xinerama heads all start at 0,0 and its RandR reports one monitor, so Qt may see one
// screen: then the menu must show dual screen unavailable.
TEST_F(DualScreenXvfbTest, EnteringDualModeShowsThePanelsOnTheSecondScreen)
{
    QAction* toggle = dualScreen->menuBuilder()->dualScreenAction();
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2) {
        // The server gave Qt one screen: dual screen is unavailable in the menu.
        EXPECT_FALSE(toggle->isEnabled());
        // Triggering a disabled action emits nothing, so the controller has to stay inactive.
        toggle->trigger();
        EXPECT_FALSE(dualScreen->controller()->isActive());
        EXPECT_TRUE(window->findChild<QDockWidget*>("MetadataDock") != nullptr);
        std::printf("The X server gives Qt one screen (%dx%d): dual screen is shown unavailable.\n",
                    screens.first()->geometry().width(), screens.first()->geometry().height());
        return;
    }
    ASSERT_TRUE(toggle->isEnabled());
    toggle->trigger();
    // Checked before settle(): the mode becomes active within trigger(), while window placement
    // may still be pending.
    ASSERT_TRUE(dualScreen->controller()->isActive());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(workspaces->coordinator()->mode(), DalvQt::Workspaces::WorkspaceMode::Dual);
    settle();

    // This pointer is used again after dual mode ends, so the host window must be hidden then, not
    // deleted.
    QMainWindow* panels = dualScreen->controller()->panelHost().existingHostWindow();
    ASSERT_NE(panels, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panels));
    // Picks whichever of the first two screens is not the primary one, as the list order alone
    // does not tell.
    QScreen* second = screens.at(1) == QGuiApplication::primaryScreen() ? screens.at(0) : screens.at(1);
    // The X server reports the new geometries some time after the requests.
    EXPECT_TRUE(QTest::qWaitFor([&] { return second->geometry().contains(panels->frameGeometry().center()); }, 10000))
        << "panels at " << panels->frameGeometry().x() << "," << panels->frameGeometry().y();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::primaryScreen()->geometry().contains(window->frameGeometry().center()); }, 10000))
        << "main window at " << window->frameGeometry().x() << "," << window->frameGeometry().y();
    // findChild() searches below the main window, so null means the dock now has a parent
    // elsewhere.
    EXPECT_EQ(window->findChild<QDockWidget*>("MetadataDock"), nullptr);

    // The panel window is drawn on the second screen some time after it was exposed.
    QImage shot;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shot = second->grabWindow(0).toImage();
            // More than 2 colours are required, so a plain or two-tone background does not pass
            // for a drawn panel window.
            return !shot.isNull() && distinctColours(shot) > 2;
        },
        10000))
        << "the second screen shows the panel window: " << screenshotPath().toStdString();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(screenshotPath()));

    toggle->trigger();
    settle();
    EXPECT_FALSE(dualScreen->controller()->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panels->isVisible(); }, 10000));
    // findChildren() searches recursively, so the count shows that the panels have returned to the
    // main window: 8 + 1 = 9.
    EXPECT_EQ(window->findChildren<QDockWidget*>().size(), int(std::size(kPanels)) + 1);
}

} // namespace
