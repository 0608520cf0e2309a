#include "BuildPaths.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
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

} // namespace
