#include "Core/ApplicationMain.h"
#include "SoundLibraryWatch.h"
#include "TestHome.h"
#include "TestSoundServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Set for the children: each is a fresh run of this program, which goes straight to the viewer's run.
constexpr char kChildVariable[] = "DALV_SOUND_END_CHILD";

// The viewer as main runs it, on the caller's sound server: it ends once its sound device is open (both of Qt
// Multimedia's connections up, a stream playing silence, as after a Stop), and the process ends as main's does.
// Exit codes 5: the device did not open; 6: the run failed.
[[noreturn]] void runTheViewerToItsEnd()
{
    DalvQt::StartupHooks hooks;
    hooks.onEventLoopStarted = [] {
        auto* poll = new QTimer(QCoreApplication::instance());
        QObject::connect(poll, &QTimer::timeout, [] {
            if (SoundLibraryWatch::loopsRunning() >= 2 && SoundLibraryWatch::contextsReady() >= 2)
                QCoreApplication::exit(0);
        });
        poll->start(10);
        QTimer::singleShot(60000, QCoreApplication::instance(), [] { QCoreApplication::exit(5); });
    };
    char name[] = "UlvoDalvrenViewer";
    char* argv[] = {name, nullptr};
    const int result = DalvQt::runApplication(1, argv, hooks);
    DalvQt::endProcess(result == 0 || result == 5 ? result : 6);
}

} // namespace

// Quitting with the sound device open never lets the sound library's connections be closed under their loops'
// threads (which aborted the process at its end now and then): the process ends with the viewer's status, and
// no connection is closed outside its loop's lock.
TEST(SoundAtTheEnd, TheViewerEndsWithoutRacingTheSoundLibrary)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        runTheViewerToItsEnd();
    if (!TestSoundServer::available())
        GTEST_SKIP() << "pulseaudio and pactl are not installed (scripts/install-deps.sh installs them)";
    TestHome home;
    const QString folder = qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath()) + QStringLiteral("/soundend");
    QDir(folder).removeRecursively();
    // The children inherit the server through the environment.
    TestSoundServer server(folder);
    ASSERT_TRUE(server.ready());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    qputenv(kChildVariable, "1");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EXIT(runTheViewerToItsEnd(), ::testing::ExitedWithCode(0),
            ::testing::AllOf(::testing::Not(::testing::HasSubstr("sound library:")),
                ::testing::Not(::testing::HasSubstr("Assertion"))));
    }
    qunsetenv(kChildVariable);
}
