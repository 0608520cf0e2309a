/*
 * Runs the whole application inside the test process, from start to teardown, and checks its step
 * order, exit code, log and settings. Tests step in through the hooks: onStep at each named step,
 * onComposed before the window shows, and onEventLoopStarted inside the loop, where something has
 * to end the run or run() never returns. What happens in a hook is copied into locals, since the
 * window and application are gone afterwards. Only the files in the TestHome folders and
 * process-wide state carry over from one run to the next.
 */
#include "StyleSupport.h"
#include "TestHome.h"

#include "Core/ApplicationMain.h"
#include "Managers/IApplicationBuilder.h"
#include "CrashReporting/CrashReporting.h"
#include "DalvLib/ILogListener.h"
#include "UlvoVulkanLib/Config/VulkanConfig.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Workspaces/WorkspaceRestoreGuard.h"
#include "Utils/AppPaths.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QDockWidget>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>
#include <QElapsedTimer>
#include <QTextEdit>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QStyle>

#include <csignal>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The application's main window among the top-level widgets (its menus are top-level too).
QWidget* mainWindow()
{
    // The list exists only while an application runs, so this is called from hooks. It gives null
    // until a widget with that object name has been created.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("DalvMainWindow")) {
            return widget;
        }
    }
    return nullptr;
}

// Each run builds and tears down its own application object, as main does.
class StartupTest : public ::testing::Test {
protected:
    // Qt permits one application object at a time and runApplication() makes its own. A test that
    // leaves one alive in the same process makes this assertion fail, and the test body is then
    // skipped.
    void SetUp() override { ASSERT_EQ(QCoreApplication::instance(), nullptr); }

    // Takes the hooks by value and fills in what the test left out, so the caller's object stays
    // unchanged and can be used for another run.
    int run(DalvQt::StartupHooks hooks = {})
    {
        // Leaves the loop at once with 0, which makes a plain run() one complete pass through
        // start-up and shutdown.
        if (!hooks.onEventLoopStarted) {
            hooks.onEventLoopStarted = [] { QCoreApplication::exit(0); };
        }
        // The test's own hook has to be copied before onStep is replaced, or the wrapper would end
        // up calling itself.
        auto userStep = hooks.onStep;
        hooks.onStep = [this, userStep](const char* step) {
            // Recorded before the test's hook is called, so a step whose hook throws still appears
            // in the list. Several runs in one test append to the same list.
            steps.emplace_back(step);
            if (userStep) {
                userStep(step);
            }
        };
        if (!hooks.showFatalError) {
            // Collects the message for the test to read, in place of the application's own way of
            // showing a fatal error.
            hooks.showFatalError = [this](const std::string& message) { fatalMessages.push_back(message); };
        }
        // QApplication keeps using argv for as long as it lives. The arrays outlast it here
        // because runApplication() returns only after teardown; argv also needs its closing null.
        char name[] = "UlvoDalvrenViewer";
        char* argv[] = {name, nullptr};
        return DalvQt::runApplication(1, argv, hooks);
    }

    // Built from the test home and not from AppPaths, so it can be used before and after a run,
    // when no application object exists.
    QString settingsPath() const { return home.dataDirectory() + "/ULVO Dalvren Viewer.ini"; }

    QByteArray logFile() const
    {
        QFile file(home.dataDirectory() + "/dalv_log.txt");
        // A log that can't be opened reads as empty. A check that some text is absent would then
        // pass as well, so it says little without a check that other text is present.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // GoogleTest creates a new fixture object for each test, so tests don't share a home, but all
    // runs within one test do.
    TestHome home;
    std::vector<std::string> steps;
    std::vector<std::string> fatalMessages;
};

TEST_F(StartupTest, RunsEveryStepInItsOrderAndShutsDownInOrder)
{
    EXPECT_EQ(run(), 0);
    // The order carries dependencies: fonts come after the application object, legacy files move
    // before the logger opens its own, and the restore guard is marked before the settings are
    // restored and cleared once the window state is applied. The logger goes down before the
    // objects that are destroyed after it. The whole list is compared, so a new step has to be
    // added here too.
    const std::vector<std::string> expected = {
        "resources", "application", "style", "fonts", "window icon", "application name", "legacy migration", "logger", "main window",
        "composition root", "build", "setup", "restore guard check", "restore guard mark", "restore settings",
        "show", "apply restored window state", "restore guard clear", "event loop", "event loop returned",
        "logger shutdown", "composition root destroyed", "main window destroyed"};
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(fatalMessages.empty());
}

TEST_F(StartupTest, WindowComesUpInTheDarkStyleWithRoboto)
{
    DalvQt::StartupHooks hooks;
    hooks.onEventLoopStarted = [] {
        EXPECT_EQ(QApplication::style()->objectName(), "CustomStyle");
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x21, 0x21, 0x21));
        EXPECT_EQ(QApplication::font().family(), "Roboto");
        EXPECT_EQ(QApplication::font().pointSize(), 12);
        EXPECT_FALSE(QApplication::windowIcon().isNull());
        QWidget* window = mainWindow();
        ASSERT_NE(window, nullptr);
        const QImage image = grabWidget(*window);
        // Samples two pixels in from the bottom right corner, where the bare window background is
        // expected: 0x21 in each channel, the palette colour checked above.
        EXPECT_EQ(pixelName(image, image.width() - 2, image.height() - 2), "#212121");
        QCoreApplication::exit(0);
    };
    EXPECT_EQ(run(hooks), 0);
}

// Start-up with one of the partial resource sets in place of the embedded one: the warnings
// written before the logger starts, and the application font afterwards.
struct FontStartCase {
    const char* set;
    QStringList warnings;
    bool roboto;
};

// Inherits run() and the test home from StartupTest and adds the parameter, so each font case is a
// full start of the application.
class StartupFontTest : public StartupTest, public ::testing::WithParamInterface<FontStartCase> {};

TEST_P(StartupFontTest, AMissingFontWarnsOnceAndTheWindowStillOpens)
{
    std::optional<PartialResources> partial;
    std::optional<QtMessageCapture> capture;
    QStringList warnings;
    QString family;
    DalvQt::StartupHooks hooks;
    hooks.onStep = [&](const char* step) {
        if (std::string(step) == "style") {
            // Swapped in at the "style" step so that the reduced set is in place before "fonts"
            // runs. It stays until the test ends, because the optional belongs to the test body.
            partial.emplace(GetParam().set);
            capture.emplace();
        } else if (std::string(step) == "legacy migration") {
            // "legacy migration" is the last step before "logger". The warnings are taken and the
            // capture ended here, so that it doesn't overlap with the application's own logging.
            warnings = capture->warnings();
            capture.reset();
        }
    };
    hooks.onEventLoopStarted = [&family] {
        family = QApplication::font().family();
        ASSERT_NE(mainWindow(), nullptr);
        EXPECT_TRUE(mainWindow()->isVisible());
        QCoreApplication::exit(0);
    };
    EXPECT_EQ(run(hooks), 0);
    EXPECT_EQ(warnings, GetParam().warnings);
    // Compares two truth values: a case with roboto false passes with whatever other family was
    // chosen. The family is printed on failure because the values alone wouldn't show it.
    EXPECT_EQ(family == "Roboto", GetParam().roboto) << family.toStdString();
}

// Without the black weight there is one warning and Roboto stays the application font. Without the
// regular weight a second warning follows and another family is used.
INSTANTIATE_TEST_SUITE_P(
    Fonts, StartupFontTest,
    ::testing::Values(FontStartCase{"missing-black", {"RobotoBlack cannot be loaded !"}, true},
                      FontStartCase{"missing-regular",
                                    {"RobotoRegular cannot be loaded !", "Font initialization failed!"}, false}),
    [](const ::testing::TestParamInfo<FontStartCase>& info) {
        // GoogleTest needs unique names made of letters, digits and underscores. The name depends
        // on the roboto flag alone, so a further case needs its own branch here.
        return info.param.roboto ? std::string("LaterFont") : std::string("RobotoRegular");
    });

TEST_F(StartupTest, ExitCodeIsTheEventLoopsValue)
{
    DalvQt::StartupHooks hooks;
    // Uses a value that differs from the 0 of a normal quit and the 1 of a fatal error, so it can
    // only have come from the loop.
    hooks.onEventLoopStarted = [] { QCoreApplication::exit(7); };
    EXPECT_EQ(run(hooks), 7);
}

TEST_F(StartupTest, WritesItsLogAndSettingsInTheDataFolder)
{
    DalvQt::StartupHooks hooks;
    hooks.onEventLoopStarted = [] {
        EXPECT_EQ(QCoreApplication::applicationName(), "ULVO Dalvren Viewer");
        EXPECT_EQ(qApp->objectName(), "UlvoDalvrenViewer");
        QWidget* window = mainWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->objectName(), "DalvMainWindow");
        EXPECT_TRUE(window->isVisible());
        // The library routes are live while the loop runs.
        DALV_LOG(Info, "opened /media/card/A001/take.mxf");
        UlvoVulkanLib::logListener()->log(UlvoVulkanLib::LogLevel::Warning, "[UlvoVulkanLib] no device", "", 0);
        QCoreApplication::exit(0);
    };
    EXPECT_EQ(run(hooks), 0);
    EXPECT_TRUE(QFileInfo::exists(settingsPath()));
    const QByteArray log = logFile();
    // indexOf() gives -1 for missing text. With this first position known to be 0 or more, each
    // later "greater than" check proves both that the line is there and that it comes in order.
    const qsizetype started = log.indexOf("[info] Ulvo Dalvren started >>>");
    // The message was sent with the full path /media/card/A001/take.mxf and is expected with the
    // bare file name, so folder names stay out of the log.
    const qsizetype library = log.indexOf("[info] [DalvLib] opened take.mxf");
    const qsizetype vulkan = log.indexOf("[warning] [UlvoVulkanLib] no device");
    const qsizetype stopped = log.indexOf("[info] Ulvo Dalvren shutdown >>>");
    EXPECT_GE(started, 0) << log.toStdString();
    EXPECT_GT(library, started);
    EXPECT_GT(vulkan, started);
    EXPECT_GT(stopped, library);
    // The process-wide services are down again.
    EXPECT_EQ(DalvLib::getLogListener(), nullptr);
    EXPECT_EQ(UlvoVulkanLib::logListener(), nullptr);
    EXPECT_FALSE(UlvoVulkanLib::config().initialized);
}

TEST_F(StartupTest, WindowLogViewShowsInfoAndAboveButNotDebug)
{
    // No welcome box in the middle of the wait below.
    QDir().mkpath(home.dataDirectory());
    // The temporary QSettings writes its value out when it is destroyed at the end of this
    // statement, so the file is ready before the run starts.
    QSettings(settingsPath(), QSettings::IniFormat).setValue("General/lastWelcomeVersion", "0.9.0");
    QString shown;
    DalvQt::StartupHooks hooks;
    hooks.onEventLoopStarted = [&shown] {
        auto* window = qobject_cast<DalvMainWindow*>(mainWindow());
        ASSERT_NE(window, nullptr);
        auto* logView = window->findChild<QTextEdit*>();
        ASSERT_NE(logView, nullptr);
        qDebug() << "debug for the file only";
        qWarning() << "warning for the view";
        QElapsedTimer guard; // only against a hang
        guard.start();
        // Log lines reach the view through the event loop, and this hook is holding it up, so
        // events are processed here in slices of up to 50 ms. The debug line was written before
        // the warning; once the warning is visible, a debug line meant for the view would be there
        // too.
        while (!logView->toPlainText().contains("warning for the view") && guard.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        // Copied out because the view is destroyed before run() returns.
        shown = logView->toPlainText();
        QCoreApplication::exit(0);
    };
    EXPECT_EQ(run(hooks), 0);
    EXPECT_TRUE(shown.contains("[default] [info] Ulvo Dalvren started >>>")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("[default] [warning] warning for the view"));
    EXPECT_FALSE(shown.contains("debug for the file only"));
    EXPECT_TRUE(logFile().contains("[default] [debug] debug for the file only"));
}

TEST_F(StartupTest, ServicesAreUpWhileRunning)
{
    DalvQt::StartupHooks hooks;
    hooks.onEventLoopStarted = [] {
        EXPECT_NE(DalvLib::getLogListener(), nullptr);
        const UlvoVulkanLib::VulkanConfig& config = UlvoVulkanLib::config();
        EXPECT_TRUE(config.initialized);
        EXPECT_STREQ(config.applicationInfo.pApplicationName, "dalv-qt");
        EXPECT_EQ(config.applicationInfo.applicationVersion, 0u);
        EXPECT_STREQ(config.applicationInfo.pEngineName, "Ulvo Vulkan Library");
        EXPECT_EQ(config.applicationInfo.engineVersion, 0x2001u);
        // Vulkan packs the major version from bit 22 and the minor from bit 12, so this is API
        // 1.2: 4194304 + 8192 = 4202496.
        EXPECT_EQ(config.applicationInfo.apiVersion, (1u << 22) | (2u << 12));
        EXPECT_FALSE(config.validationEnabled);
        EXPECT_EQ(CrashReporting::userConsent(), CrashReporting::UserConsent::Unknown); // first start
        QCoreApplication::exit(0);
    };
    // Leaves a decision in the process before the start. Finding Unknown inside the loop then
    // shows that start-up replaced it with the state of the new, empty settings.
    CrashReporting::applyUserConsent(true, true);
    EXPECT_EQ(run(hooks), 0);
}

// The MIT-SHM switch is the viewer's own: the processes it starts see the user's environment.
TEST_F(StartupTest, TheViewersPlatformSettingIsNotInheritedByWhatItStarts)
{
    const QByteArray saved = qgetenv("QT_XCB_NO_MITSHM");
    // qgetenv() returns an empty array both for an unset variable and for an empty one, so the
    // flag is needed to put the right state back.
    const bool wasSet = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    // Covers a user who never set the variable and one who set it to "0". The cast gives both list
    // elements the same type, which the loop needs.
    for (const char* preset : {static_cast<const char*>(nullptr), "0"}) {
        SCOPED_TRACE(preset != nullptr ? preset : "unset");
        if (preset != nullptr)
            qputenv("QT_XCB_NO_MITSHM", preset);
        else
            qunsetenv("QT_XCB_NO_MITSHM");
        DalvQt::StartupHooks hooks;
        hooks.onEventLoopStarted = [preset] {
            // By the time the loop runs the variable has to be back as the user had it, unset or
            // with its old value, because child processes inherit the environment as it is then.
            EXPECT_EQ(qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"), preset != nullptr);
            if (preset != nullptr) {
                EXPECT_EQ(qgetenv("QT_XCB_NO_MITSHM"), QByteArray(preset));
            }
            QCoreApplication::exit(0);
        };
        EXPECT_EQ(run(hooks), 0);
    }
    // The environment belongs to the whole process, so it is put back for the tests that run
    // later.
    if (wasSet)
        qputenv("QT_XCB_NO_MITSHM", saved);
    else
        qunsetenv("QT_XCB_NO_MITSHM");
}

TEST_F(StartupTest, FirstRunFindsNoGuardAndLeavesNone)
{
    bool guardWhileRestoring = false;
    DalvQt::StartupHooks hooks;
    hooks.onStep = [&](const char* step) {
        if (std::string(step) == "restore settings") {
            // "restore settings" comes right after "restore guard mark", so the guard has to be
            // readable at this point. Should the process die during the restore, the next start
            // finds it.
            guardWhileRestoring = DalvQt::Workspaces::isRestoreInProgress(AppPaths::settingsFilePath());
        }
    };
    EXPECT_EQ(run(hooks), 0);
    EXPECT_TRUE(guardWhileRestoring);
    // A restore that went well removes the key altogether; a guard left here would make the next
    // start throw the layout away.
    EXPECT_FALSE(QSettings(settingsPath(), QSettings::IniFormat).contains("Startup/restoreInProgress"));
    EXPECT_FALSE(logFile().contains("Previous startup crashed"));
}

TEST_F(StartupTest, GuardLeftByACrashResetsTheLayoutOnce)
{
    QDir().mkpath(home.dataDirectory());
    {
        // The block ends the life of this object, which writes the values to disk before the
        // application reads them. The keys are a mix: geometry, floating state and active
        // workspace have to be dropped, while the workspace names and home directory have to
        // survive.
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue("Startup/restoreInProgress", true);
        settings.setValue("MainWindow/geometry", QByteArray("broken"));
        settings.setValue("DockWidget/floatingState", QVariantMap{{"Clips", true}});
        settings.setValue("Workspaces/Single/active", "Grade");
        settings.setValue("Workspaces/Single/names", QStringList{"Grade"});
        settings.setValue("General/homeDirectory", "/work");
    }
    bool layoutGoneBeforeRestore = false;
    DalvQt::StartupHooks hooks;
    hooks.onStep = [&](const char* step) {
        if (std::string(step) == "restore settings") {
            QSettings settings(AppPaths::settingsFilePath(), QSettings::IniFormat);
            // Looks between the guard check and the actual restore. A reset that came any later
            // would let the broken geometry reach the window first.
            layoutGoneBeforeRestore =
                !settings.contains("MainWindow/geometry") && !settings.contains("DockWidget/floatingState");
        }
    };
    EXPECT_EQ(run(hooks), 0);
    EXPECT_TRUE(layoutGoneBeforeRestore);

    const QByteArray log = logFile();
    const QByteArray warning = "[warning] Previous startup crashed while restoring the saved layout - resetting to "
                               "the default layout. Settings file:";
    // Asks for exactly one occurrence, so a repeated warning fails as well as a missing one.
    EXPECT_EQ(log.count(warning), 1) << log.toStdString();
    QSettings settings(settingsPath(), QSettings::IniFormat);
    EXPECT_FALSE(settings.contains("Startup/restoreInProgress"));
    // The active choice "Grade" was dropped; the workspaces seed "Default" once the window is restored.
    EXPECT_EQ(settings.value("Workspaces/Single/active").toString(), "Default");
    EXPECT_EQ(settings.value("Workspaces/Single/names").toStringList(), QStringList{"Grade"});
    EXPECT_EQ(settings.value("General/homeDirectory").toString(), "/work");
}

TEST_F(StartupTest, MovesLegacyDataBeforeTheLogOpens)
{
    QDir().mkpath(home.legacyDirectory());
    QFile legacyLog(home.legacyDirectory() + "/dalv_log.txt");
    ASSERT_TRUE(legacyLog.open(QIODevice::WriteOnly));
    legacyLog.write("line from an earlier version\n");
    legacyLog.close();

    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(QFileInfo::exists(home.legacyDirectory() + "/dalv_log.txt"));
    const QByteArray log = logFile();
    // The old line has to be the very beginning of the log. That holds only if the file was moved
    // before the logger opened it and the logger then appended to it without truncating.
    EXPECT_TRUE(log.startsWith("line from an earlier version\n"));
    EXPECT_TRUE(log.contains("Ulvo Dalvren started >>>"));
}

TEST_F(StartupTest, UnusableDataFolderStillStarts)
{
    // A file where the data folder belongs: no log file, no settings file, but the application runs.
    QDir().mkpath(home.legacyDirectory());
    // Opening for writing creates an ordinary file under the folder's name. No folder can be made
    // there, so the log and the settings both have nowhere to go.
    QFile blocker(home.dataDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // With no log file the messages can only be checked on the console. GetCapturedStdout() also
    // ends the capture, so it is called before the checks that may print.
    testing::internal::CaptureStdout();
    const int result = run();
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(fatalMessages.empty());
    EXPECT_NE(console.find("Log file could not be opened"), std::string::npos) << console;
    EXPECT_NE(console.find("The layout restore guard could not be saved"), std::string::npos) << console;
    EXPECT_NE(console.find("Ulvo Dalvren shutdown >>>"), std::string::npos) << console;
}

TEST_F(StartupTest, EscapingErrorIsLoggedShownAndEndsWithFailure)
{
    DalvQt::StartupHooks hooks;
    hooks.onStep = [](const char* step) {
        if (std::string(step) == "setup") {
            // Thrown from the hook, the error leaves through runApplication() as a failure at
            // "setup" would. By then the logger, window and composition root exist, so both the
            // logging of the error and the teardown are put to the test.
            throw std::runtime_error("managers unavailable");
        }
    };
    EXPECT_EQ(run(hooks), 1);
    // Stops the test before fatalMessages[0] is read from an empty list.
    ASSERT_EQ(fatalMessages.size(), 1u);
    EXPECT_NE(fatalMessages[0].find("managers unavailable"), std::string::npos);
    EXPECT_NE(logFile().indexOf("[error] The application stopped after an unexpected error: managers unavailable"),
              -1);
    // Torn down in order all the same.
    const std::vector<std::string> tail(steps.end() - 3, steps.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"logger shutdown", "composition root destroyed", "main window destroyed"}));
    EXPECT_EQ(DalvLib::getLogListener(), nullptr);
}

TEST_F(StartupTest, ComposedWithTheDefaultClipRequestedOnceBeforeTheWindowShows)
{
    DalvQt::StartupHooks hooks;
    // Each starting value is one that fails its check below, so a run that never calls onComposed
    // can't pass.
    int requests = -1;
    std::size_t connections = 0;
    bool visible = true;
    hooks.onComposed = [&](const IApplicationBuilder& builder) {
        requests = builder.defaultClipRequests();
        connections = builder.wirings().size();
        visible = mainWindow() != nullptr && mainWindow()->isVisible();
    };
    EXPECT_EQ(run(hooks), 0);
    EXPECT_EQ(requests, 1);
    // Pins the number of connections the builder records; adding or removing one means changing
    // this number too.
    EXPECT_EQ(connections, 63u);
    EXPECT_FALSE(visible);
}

TEST_F(StartupTest, QuitCleansUpBetweenTheStartAndShutdownLines)
{
    EXPECT_EQ(run(), 0);
    const QByteArray log = logFile();
    const qsizetype started = log.indexOf("[info] Ulvo Dalvren started >>>");
    // The clean-up line is written at debug level, so it is looked for in the log file, which
    // keeps debug output, unlike the window's view.
    const qsizetype cleanUp = log.indexOf("[debug] App is closing – cleanup ApplicationBuilder");
    const qsizetype stopped = log.indexOf("[info] Ulvo Dalvren shutdown >>>");
    EXPECT_GE(started, 0) << log.toStdString();
    EXPECT_GT(cleanUp, started) << log.toStdString();
    EXPECT_GT(stopped, cleanUp);
    // The clean-up has to run once per quit, even if more than one route leads to it.
    EXPECT_EQ(log.count("App is closing"), 1);
}

TEST_F(StartupTest, TerminationSignalQuitsCleanly)
{
    DalvQt::StartupHooks hooks;
    // raise() runs the handler in this thread before it returns. The hook never calls exit(), so
    // run() returns only if the signal itself makes the application quit.
    hooks.onEventLoopStarted = [] { std::raise(SIGTERM); };
    EXPECT_EQ(run(hooks), 0);
    const QByteArray log = logFile();
    EXPECT_TRUE(log.contains("Signal 15 received, quitting"));
    EXPECT_TRUE(log.contains("Ulvo Dalvren shutdown >>>"));
}

} // namespace

namespace {

// The welcome box as the running application shows it, or null.
CustomMessageBox* welcomeBox()
{
    // Gives null both when no modal widget is open and when the open one is of another class, so
    // polling can simply call it again.
    return qobject_cast<CustomMessageBox*>(QApplication::activeModalWidget());
}

TEST_F(StartupTest, WelcomeBoxComesHalfASecondAfterStartAndCloseStoresTheConsent)
{
    qint64 shownAfterMs = -1;
    // Measured from just before the event loop starts: the box's timer starts after that.
    QElapsedTimer sinceLoop;
    DalvQt::StartupHooks hooks;
    hooks.onStep = [&](const char* step) {
        // This step comes just before the loop, so the measured time leaves out the start-up work,
        // which varies by machine.
        if (std::string(step) == "event loop") {
            sinceLoop.start();
        }
    };
    hooks.onEventLoopStarted = [&] {
        auto* poll = new QTimer(qApp);
        // The poll pointer is captured by value because it is a local of the hook, which has
        // returned by the first tick. The references are to locals of the test, which outlive the
        // run. The timer itself belongs to qApp and goes with it.
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (CustomMessageBox* box = welcomeBox()) {
                // Stopped before the click, so that no further tick finds the box and handles it a
                // second time.
                poll->stop();
                shownAfterMs = sinceLoop.elapsed();
                for (QPushButton* button : box->findChildren<QPushButton*>()) {
                    if (button->text() == "Close") {
                        button->click();
                    }
                }
                // Deferred to a later turn of the loop so that the click is fully handled, and the
                // consent stored, before the application exits.
                QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
            } else if (sinceLoop.elapsed() > 10000) {
                // 3 stands for "the box never came" and fails the check for 0 below, so a missing
                // box can't hang the test.
                QCoreApplication::exit(3);
            }
        });
        poll->start(10);
    };
    EXPECT_EQ(run(hooks), 0);
    // Qt's default timers may fire up to 5 percent early, 25 ms on half a second, so the limit is
    // set a little below 500.
    EXPECT_GE(shownAfterMs, 450);
    QSettings settings(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("General/lastWelcomeVersion").toString(), "0.9.0");
    EXPECT_EQ(settings.value("Privacy/crashConsentDecided").toBool(), true);
    // toBool() is false for a missing key as well. The decided flag above is what turns this into
    // a stored "no".
    EXPECT_EQ(settings.value("Privacy/crashConsentAllowed").toBool(), false);
}

TEST_F(StartupTest, WelcomeBoxLeftWithEscapeStillCountsTheVersionAsWelcomed)
{
    DalvQt::StartupHooks hooks;
    hooks.onEventLoopStarted = [] {
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, [poll] {
            if (CustomMessageBox* box = welcomeBox()) {
                poll->stop();
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                // Delivered straight to the box and handled before the call returns, so the test
                // doesn't depend on the window having keyboard focus.
                QCoreApplication::sendEvent(box, &escape);
                QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
            }
        });
        poll->start(10);
        QTimer::singleShot(10000, [] { QCoreApplication::exit(3); });
    };
    EXPECT_EQ(run(hooks), 0);
    QSettings settings(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("General/lastWelcomeVersion").toString(), "0.9.0");
    // Escape leaves the question open: the version is noted as welcomed, but no decision is
    // stored, unlike after Close.
    EXPECT_FALSE(settings.contains("Privacy/crashConsentDecided"));
}

TEST_F(StartupTest, WelcomedVersionShowsNoBox)
{
    QDir().mkpath(home.dataDirectory());
    QSettings(settingsPath(), QSettings::IniFormat).setValue("General/lastWelcomeVersion", "0.9.0");
    bool shown = false;
    DalvQt::StartupHooks hooks;
    hooks.onEventLoopStarted = [&shown] {
        // Waits 1000 ms, twice the half second after which the box is due, before concluding that
        // it stays away.
        QTimer::singleShot(1000, [&shown] {
            shown = welcomeBox() != nullptr;
            QCoreApplication::exit(0);
        });
    };
    EXPECT_EQ(run(hooks), 0);
    EXPECT_FALSE(shown);
    EXPECT_FALSE(QSettings(settingsPath(), QSettings::IniFormat).contains("Privacy/crashConsentDecided"));
}

TEST_F(StartupTest, RestartRestoresTheWindowAndACorruptLayoutWarnsOnce)
{
    // No welcome box: on a slow machine it could come before the close below and keep the run open.
    QSettings(settingsPath(), QSettings::IniFormat).setValue("General/lastWelcomeVersion", "0.9.0");
    DalvQt::StartupHooks hooks;
    hooks.onEventLoopStarted = [] {
        auto* window = qobject_cast<DalvMainWindow*>(mainWindow());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->size(), QSize(1690, 1000));
        EXPECT_TRUE(window->findChild<QDockWidget*>("LogWidget")->isHidden());
        // Position, size and log visibility all differ from the defaults checked just above, so
        // the second run can't pass by merely coming up in its default state.
        window->setGeometry(30, 20, 1600, 950);
        window->findChild<QDockWidget*>("LogWidget")->show();
        // A single-screen close keeps the stored layout; the user stores it as the Default.
        QAction* store = nullptr;
        QList<QAction*> actions = window->menuBar()->actions();
        // Searches the menus level by level: each action is taken from the front of the list, and
        // the entries of a submenu are added to the end. The entry is found at any depth, and the
        // loop ends when it is found or the list runs out.
        while (!actions.isEmpty() && store == nullptr) {
            QAction* action = actions.takeFirst();
            if (action->text() == "Store current Workspace as Default") {
                store = action;
            } else if (action->menu() != nullptr) {
                actions << action->menu()->actions();
            }
        }
        EXPECT_NE(store, nullptr);
        if (store != nullptr) {
            // trigger() calls directly connected slots before it returns, while the close follows
            // 50 ms later, so the changed layout is stored while the window is still open.
            store->trigger();
        }
        // Ends the run the way a user does. With the window as context, the timer does nothing if
        // the window is already gone.
        QTimer::singleShot(50, window, &QWidget::close);
    };
    EXPECT_EQ(run(hooks), 0);

    hooks.onEventLoopStarted = [] {
        auto* window = qobject_cast<DalvMainWindow*>(mainWindow());
        ASSERT_NE(window, nullptr);
        // Same home, new application object: the geometry can only have come from the settings
        // file written by the first run.
        EXPECT_EQ(window->geometry(), QRect(30, 20, 1600, 950));
        EXPECT_TRUE(window->findChild<QDockWidget*>("LogWidget")->isVisible());
        QCoreApplication::exit(0);
    };
    EXPECT_EQ(run(hooks), 0);

    // Damages only the window state and keeps the rest of the stored settings, so the warning can
    // be traced to this one value.
    QSettings(settingsPath(), QSettings::IniFormat).setValue("MainWindow/windowState", QByteArray("not a layout"));
    hooks.onEventLoopStarted = [] { QCoreApplication::exit(0); };
    EXPECT_EQ(run(hooks), 0);
    // The log is appended to over all three runs, so a count of 1 also shows that the first two
    // restored without the warning.
    EXPECT_EQ(logFile().count("MainWindow layout could not be restored (corrupt blob) - using the default layout."), 1);
}

} // namespace
