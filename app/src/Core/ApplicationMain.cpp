#include "Core/ApplicationMain.h"

#include "BoundaryLayer/Audio/AudioPlayback.h"
#include "Core/EmbeddedResources.h"
#include "Core/Logger.h"
#include "Core/UnixSignalQuit.h"
#include "Managers/ApplicationBuilder.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Style/CustomStyle.h"
#include "Presentation/Workspaces/WorkspaceRestoreGuard.h"
#include "Utils/AppPaths.h"
#include "Utils/UiHelpers.h"
#include "UlvoVulkanLib/Config/VulkanConfig.h"

#include <QApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

#if defined(__SANITIZE_ADDRESS__)
#define DALV_LEAK_CHECK_AT_END 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DALV_LEAK_CHECK_AT_END 1
#endif
#endif
#ifdef DALV_LEAK_CHECK_AT_END
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace DalvQt {

namespace {

QtMessageHandler gLoggingHandler = nullptr;

// Qt's X11 platform ends the process with exit() right after this warning when its connection breaks
// (the X server died), from whatever the GUI thread was doing. exit() destroys static objects under the
// threads still running (pixel pools, recoveries, sound), which corrupts the heap: end at once instead,
// with the log written out.
void endOnLostDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (gLoggingHandler) {
        gLoggingHandler(type, context, message);
    }
    if (type != QtWarningMsg || !message.startsWith(QLatin1String("The X11 connection broke"))) {
        return;
    }
    static const char kEnding[] = "The display connection is gone: the application ends now";
    if (const std::shared_ptr<spdlog::logger> logger = Logger::instance().defaultLogger()) {
        logger->critical(kEnding);
        Logger::instance().shutdown();
    } else {
        std::fprintf(stderr, "%s\n", kEnding);
    }
    std::fflush(nullptr);
    std::_Exit(1);
}

class Run {
public:
    Run(int& argc, char** argv, const StartupHooks& hooks) : mHooks(hooks), mArgc(argc), mArgv(argv) {}

    int exec()
    {
        step("resources");
        registerEmbeddedResources();
        step("application");
        prepareQtPlatform();
        QApplication application(mArgc, mArgv);
        releaseQtPlatformEnvironment();
        application.setObjectName(QStringLiteral("UlvoDalvrenViewer"));

        int result = 1;
        try {
            result = startAndRun(application);
        } catch (const std::exception& error) {
            reportFatal(error.what());
        } catch (...) {
            reportFatal("unknown exception");
        }

        if (mLoggerStarted) {
            step("logger shutdown");
            Logger::instance().shutdown();
        }
        step("composition root destroyed");
        mBuilder.reset();
        step("main window destroyed");
        mWindow.reset();
        mSignalQuit.reset();
        // What the teardown let go with deleteLater (the clip bundles) goes while the application lives:
        // no event loop runs again, and the application's end would drop the requests with the objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return result;
    }

private:
    int startAndRun(QApplication& application)
    {
        step("style");
        QApplication::setStyle(new CustomStyle);
        QApplication::setPalette(QApplication::style()->standardPalette());

        step("fonts");
        if (loadApplicationFonts() < 0) {
            qWarning("Font initialization failed!");
        } else {
            QApplication::setFont(
                QFontDatabase::font(QStringLiteral("Roboto"), QStringLiteral("Regular"), scaledFontSize(12)));
        }

        step("window icon");
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/DALV_App_Icon.png")));

        step("application name");
        QCoreApplication::setApplicationName(QLatin1String(AppPaths::kDisplayName));

        step("legacy migration");
        migrateLegacyUserData();

        step("logger");
        Logger::instance().init();
        mLoggerStarted = true;
        if (const QtMessageHandler previous = qInstallMessageHandler(endOnLostDisplay); previous != endOnLostDisplay) {
            gLoggingHandler = previous;
        }

        step("main window");
        mWindow = std::make_unique<DalvMainWindow>();
        mWindow->setObjectName(QStringLiteral("DalvMainWindow"));

        step("composition root");
        mBuilder = std::make_unique<ApplicationBuilder>();
        step("build");
        mBuilder->build();
        step("setup");
        mBuilder->setup(mWindow.get());
        if (mHooks.onComposed) {
            mHooks.onComposed(*mBuilder);
        }

        const QString settingsPath = AppPaths::settingsFilePath();
        step("restore guard check");
        if (Workspaces::isRestoreInProgress(settingsPath)) {
            qWarning() << "Previous startup crashed while restoring the saved layout - resetting to the default "
                          "layout. Settings file:"
                       << settingsPath;
            Workspaces::resetLayoutSettings(settingsPath);
        }
        step("restore guard mark");
        Workspaces::markRestoreInProgress(settingsPath);
        step("restore settings");
        mWindow->restoreSettings();
        step("show");
        mWindow->show();
        step("apply restored window state");
        mWindow->applyRestoredWindowState();
        step("restore guard clear");
        Workspaces::clearRestoreInProgress(settingsPath);

        mSignalQuit = std::make_unique<UnixSignalQuit>();
        qInfo() << "Ulvo Dalvren started >>>";
        step("event loop");
        if (mHooks.onEventLoopStarted) {
            QTimer::singleShot(0, &application, mHooks.onEventLoopStarted);
        }
        const int result = application.exec();
        step("event loop returned");
        qInfo() << "Ulvo Dalvren shutdown >>>";
        return result;
    }

    void step(const char* name) const
    {
        if (mHooks.onStep) {
            mHooks.onStep(name);
        }
    }

    void reportFatal(const char* what)
    {
        const std::string message = std::string("The application stopped after an unexpected error: ") + what;
        if (mLoggerStarted && Logger::instance().defaultLogger()) {
            qCritical().noquote() << QString::fromStdString(message);
        } else {
            std::fprintf(stderr, "%s\n", message.c_str());
        }
        if (mHooks.showFatalError) {
            mHooks.showFatalError(message);
        } else {
            QMessageBox::critical(nullptr, QLatin1String(AppPaths::kDisplayName), QString::fromStdString(message));
        }
    }

    const StartupHooks& mHooks;
    int& mArgc;
    char** mArgv;
    bool mLoggerStarted = false;
    // Torn down in this order after the loop: logger, composition root, main window.
    std::unique_ptr<DalvMainWindow> mWindow;
    std::unique_ptr<ApplicationBuilder> mBuilder;
    std::unique_ptr<UnixSignalQuit> mSignalQuit;
};

} // namespace

namespace {

constexpr char kNoMitShm[] = "QT_XCB_NO_MITSHM";
// Whether prepareQtPlatform set it (and releaseQtPlatformEnvironment has not taken it back yet).
bool gNoMitShmSet = false;

} // namespace

void prepareQtPlatform()
{
    // Over MIT-SHM, Qt's X11 backing store waits for a round trip to the X server before each repaint of a
    // region its last flush sent. The playback controls repaint every frame while the viewer presents
    // on its own connection, and under load those waits held the GUI thread for 15-60 ms. Without
    // MIT-SHM a repaint goes out as a plain image request and nothing waits.
    if (!qEnvironmentVariableIsSet(kNoMitShm)) {
        qputenv(kNoMitShm, "1");
        gNoMitShmSet = true;
    }
}

void releaseQtPlatformEnvironment()
{
    // The xcb platform reads it when its connection opens, in the QApplication's constructor.
    if (gNoMitShmSet) {
        qunsetenv(kNoMitShm);
        gNoMitShmSet = false;
    }
}

namespace {

constexpr int kGpuInstanceEndWaitMs = 500;

} // namespace

// A driver's thread that writes its shader cache to a home that stopped answering is left to the process's end.
void endGpuInstance()
{
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
    };
    auto done = std::make_shared<Done>();
    try {
        std::thread([done] {
            UlvoVulkanLib::endInstance();
            const std::lock_guard lock(done->mutex);
            done->ended = true;
            done->changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return;
    }
    std::unique_lock lock(done->mutex);
    if (!done->changed.wait_for(lock, std::chrono::milliseconds(kGpuInstanceEndWaitMs), [&] { return done->ended; }))
        std::fprintf(stderr, "The GPU driver did not end within %d ms: the application ends without it\n",
            kGpuInstanceEndWaitMs);
}

void endAtOnceIfSoundDeviceHeld(int result)
{
    if (AudioPlayback::devicesLeftBehind() > 0 || !AudioPlayback::deviceThreadQuiet()) {
        std::fprintf(stderr, "The sound device did not answer: the application ends without waiting for it\n");
        endGpuInstance();
        std::fflush(nullptr);
        std::_Exit(result);
    }
}

void endProcess(int result)
{
    endGpuInstance();
    std::fflush(nullptr);
#ifdef DALV_LEAK_CHECK_AT_END
    // The leak check the sanitizer makes at exit, which _Exit skips.
    __lsan_do_leak_check();
#endif
    std::_Exit(result);
}

int runApplication(int argc, char** argv, const StartupHooks& hooks)
{
    try {
        int result = 0;
        {
            Run run(argc, argv, hooks);
            result = run.exec();
        }
        endAtOnceIfSoundDeviceHeld(result);
        return result;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "The application could not start: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "The application could not start: unknown exception\n");
    }
    return 1;
}

} // namespace DalvQt
