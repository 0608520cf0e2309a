#include "BuildPaths.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace {

constexpr int kStartSeconds = 120;

// Polls until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, int seconds)
{
    const QDeadlineTimer deadline(seconds * 1000);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The system's environment with a fresh home for the application's data, settings and caches.
QProcessEnvironment homeEnvironment(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    return environment;
}

QByteArray topLevelWindows()
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral(DALV_XWININFO), {QStringLiteral("-root"), QStringLiteral("-tree")});
    xwininfo.waitForFinished(30000);
    return xwininfo.readAllStandardOutput();
}

// The application on a fresh home: its window is mapped under its title, and a termination signal ends
// the run with exit code 0 after the quit clean-up, the shutdown line last.
TEST(ApplicationRunTest, OpensTheMainWindowAndQuitsOnSigtermInTheShutdownOrder)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/dalvrun-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = homeEnvironment(home.path());
    const QString log = home.path() + QStringLiteral("/.local/share/ULVO/ULVO Dalvren Viewer/dalv_log.txt");

    QProcess application;
    application.setProcessEnvironment(environment);
    application.setProcessChannelMode(QProcess::ForwardedChannels);
    application.start(QString::fromUtf8(BuildPaths::application()), {});
    ASSERT_TRUE(application.waitForStarted(30000));

    const bool started = waitFor([&] { return readAll(log).contains("Ulvo Dalvren started >>>"); }, kStartSeconds);
    EXPECT_TRUE(started) << readAll(log).toStdString();
    EXPECT_TRUE(waitFor([] { return topLevelWindows().contains("\"ULVO Dalvren Viewer 0.9.0\""); }, 30))
        << topLevelWindows().toStdString();

    application.terminate();
    ASSERT_TRUE(application.waitForFinished(60000));
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 0);

    const QByteArray text = readAll(log);
    const qsizetype begun = text.indexOf("Ulvo Dalvren started >>>");
    const qsizetype signal = text.indexOf("Signal 15 received, quitting");
    const qsizetype cleanUp = text.indexOf("App is closing – cleanup ApplicationBuilder");
    const qsizetype ended = text.indexOf("Ulvo Dalvren shutdown >>>");
    EXPECT_GE(begun, 0) << text.toStdString();
    EXPECT_GT(signal, begun) << text.toStdString();
    EXPECT_GT(cleanUp, signal) << text.toStdString();
    EXPECT_GT(ended, cleanUp) << text.toStdString();
}

// The sound server takes the connection and never answers (a stuck sound system), from the start: the log says the
// sound device stopped answering, and a termination signal still ends the run at once with exit code 0 (the
// device thread, stuck in the sound system, is left behind and the process ends without waiting for it).
TEST(ApplicationRunTest, QuitsAtOnceOnSigtermWhileTheSoundServerHangs)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/dalvrun-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    const QByteArray socketPath = (home.path() + QStringLiteral("/hung-sound")).toLocal8Bit();
    sockaddr_un address{};
    ASSERT_LT(static_cast<std::size_t>(socketPath.size()), sizeof(address.sun_path));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<std::size_t>(socketPath.size()));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listening, 8), 0);
    QFile conf(home.path() + QStringLiteral("/client.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("autospawn = no\n");
    conf.close();

    QProcessEnvironment environment = homeEnvironment(home.path());
    environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + QString::fromLocal8Bit(socketPath));
    environment.insert(QStringLiteral("PULSE_CLIENTCONFIG"), home.path() + QStringLiteral("/client.conf"));
    const QString log = home.path() + QStringLiteral("/.local/share/ULVO/ULVO Dalvren Viewer/dalv_log.txt");

    QProcess application;
    application.setProcessEnvironment(environment);
    application.setProcessChannelMode(QProcess::ForwardedChannels);
    application.start(QString::fromUtf8(BuildPaths::application()), {});
    ASSERT_TRUE(application.waitForStarted(30000));
    EXPECT_TRUE(waitFor([&] { return readAll(log).contains("Ulvo Dalvren started >>>"); }, kStartSeconds))
        << readAll(log).toStdString();
    EXPECT_TRUE(waitFor([&] { return readAll(log).contains("The sound device stopped answering"); }, 30))
        << readAll(log).toStdString();

    QElapsedTimer quitting;
    quitting.start();
    application.terminate();
    ASSERT_TRUE(application.waitForFinished(60000));
    const qint64 quitMs = quitting.elapsed();
    ::close(listening);
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 0);
    // The sound server's own timeout (30 s) would end the wait for a hung device otherwise.
    EXPECT_LT(quitMs, 10000) << "the quit waited for the hung sound device";
    const QByteArray text = readAll(log);
    EXPECT_GT(text.indexOf("Ulvo Dalvren shutdown >>>"), text.indexOf("Signal 15 received, quitting")) << text.toStdString();
}

// An X server of the test's own, on the first free display: its number as the server wrote it.
struct OwnDisplay {
    QProcess server;
    QString name;

    bool start()
    {
        server.setProcessChannelMode(QProcess::SeparateChannels);
        server.start(QStringLiteral(DALV_XVFB), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1280x1024x24")});
        if (!server.waitForStarted(30000)) {
            return false;
        }
        QByteArray number;
        const bool written = waitFor(
            [&] {
                server.waitForReadyRead(100);
                number += server.readAllStandardOutput();
                return number.contains('\n') || server.state() != QProcess::Running;
            },
            30);
        name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return written && !number.trimmed().isEmpty();
    }

    ~OwnDisplay()
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(10000);
        }
    }
};

// The X server dies under a running application (and, the second time, while it quits): Qt's platform
// ends the process on the lost connection. The run ends at once with exit code 1 and its log line, not by
// destroying static objects under the threads still running (which corrupted the heap: an abort, or
// warnings of destroyed objects used).
TEST(ApplicationRunTest, ALostDisplayEndsTheRunAtOnceWithItsLogWritten)
{
    for (const bool quitting : {false, true}) {
        SCOPED_TRACE(quitting ? "while quitting" : "while running");
        OwnDisplay display;
        ASSERT_TRUE(display.start()) << display.server.readAllStandardError().toStdString();
        QTemporaryDir home(QDir::tempPath() + QStringLiteral("/dalvrun-XXXXXX"));
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment environment = homeEnvironment(home.path());
        environment.insert(QStringLiteral("DISPLAY"), display.name);
        const QString log = home.path() + QStringLiteral("/.local/share/ULVO/ULVO Dalvren Viewer/dalv_log.txt");

        QProcess application;
        application.setProcessEnvironment(environment);
        application.setProcessChannelMode(QProcess::MergedChannels);
        application.start(QString::fromUtf8(BuildPaths::application()), {});
        ASSERT_TRUE(application.waitForStarted(30000));
        EXPECT_TRUE(waitFor([&] { return readAll(log).contains("Current clip changed to"); }, kStartSeconds))
            << readAll(log).toStdString();

        if (quitting) {
            application.terminate();
        }
        display.server.terminate();
        ASSERT_TRUE(display.server.waitForFinished(30000));
        ASSERT_TRUE(application.waitForFinished(60000));
        const QByteArray output = application.readAll();
        const QByteArray text = readAll(log);
        EXPECT_EQ(application.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_FALSE(output.contains("invalid QRegularExpression")) << output.toStdString();
        EXPECT_FALSE(text.contains("invalid QRegularExpression")) << text.toStdString();
        if (quitting && application.exitCode() == 0) {
            // The quit was done before the server went.
            EXPECT_TRUE(text.contains("Ulvo Dalvren shutdown >>>")) << text.toStdString();
        } else {
            EXPECT_EQ(application.exitCode(), 1) << output.toStdString();
            EXPECT_TRUE(text.contains("The display connection is gone: the application ends now")) << text.toStdString();
        }
    }
}

} // namespace
