/*
 * Runs pulseaudio as a child process and steers it with signals. The constructor sets up the
 * folder and environment first, then starts the server and polls it, so it blocks the caller and a
 * failed start shows only as ready() staying false. The later calls go by the process state, not
 * by readiness, and do nothing once the process has ended.
 */
#include "TestSoundServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <signal.h>
#include <sys/types.h>

namespace {

bool pactlInfo()
{
    // pactl inherits this process's environment, so it asks the server PULSE_SERVER names; the
    // constructor must have set that first.
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    return pactl.waitForFinished(10000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
}

} // namespace

bool TestSoundServer::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty();
}

TestSoundServer::TestSoundServer(const QString& folder, const QString& sinkName) : mFolder(folder)
{
    QDir().mkpath(mFolder);
    QFile::setPermissions(mFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    mSocket = mFolder + QStringLiteral("/native");
    QFile conf(mFolder + QStringLiteral("/client.conf"));
    if (conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        conf.write("autospawn = no\n");
        conf.close();
    }
    qputenv("PULSE_CLIENTCONFIG", (mFolder + QStringLiteral("/client.conf")).toLocal8Bit());
    qputenv("PULSE_SERVER", ("unix:" + mSocket).toLocal8Bit());
    qputenv("PULSE_RUNTIME_PATH", mFolder.toLocal8Bit());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), mFolder);
    env.insert(QStringLiteral("PULSE_STATE_PATH"), mFolder);
    mServer.setProcessEnvironment(env);
    mServer.setProcessChannelMode(QProcess::MergedChannels);
    mServer.setStandardOutputFile(mFolder + QStringLiteral("/pulseaudio.log"));
    QStringList arguments;
    if (qEnvironmentVariableIntValue("DALV_SOUND_SERVER_LOG") == 1)
        arguments << QStringLiteral("-vvvv") << QStringLiteral("--log-time=1");
    // With -n no default script is loaded, leaving just the two modules given here. Without
    // daemonizing, the server stays the direct child, so processId() is the one to signal.
    arguments << QStringLiteral("-n") << QStringLiteral("--daemonize=no") << QStringLiteral("--exit-idle-time=-1")
              << QStringLiteral("--use-pid-file=no") << QStringLiteral("--disallow-exit") << QStringLiteral("-L")
              << QStringLiteral("module-null-sink sink_name=%1 rate=48000 channels=2").arg(sinkName)
              << QStringLiteral("-L") << QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + mSocket;
    mServer.start(QStringLiteral("pulseaudio"), arguments);
    if (!mServer.waitForStarted(10000))
        return;
    QElapsedTimer waited;
    waited.start();
    // The limit is checked between tries: a pactl call begun just before 20 s may still take its
    // own 10 s.
    while (!mReady && mServer.state() != QProcess::NotRunning && waited.elapsed() < 20000) {
        // The socket file can appear before the server answers, hence the query as well.
        mReady = QFile::exists(mSocket) && pactlInfo();
        if (!mReady)
            QThread::msleep(20);
    }
}

TestSoundServer::~TestSoundServer()
{
    stop();
}

void TestSoundServer::stop()
{
    if (mServer.state() == QProcess::NotRunning)
        return;
    // A stopped process leaves SIGTERM pending until it is continued.
    thaw();
    mServer.terminate();
    if (!mServer.waitForFinished(5000)) {
        mServer.kill();
        mServer.waitForFinished(5000);
    }
}

void TestSoundServer::kill()
{
    if (mServer.state() == QProcess::NotRunning)
        return;
    // SIGKILL also ends a frozen server, so no thaw is needed.
    mServer.kill();
    mServer.waitForFinished(5000);
}

void TestSoundServer::freeze()
{
    // processId() is 0 when nothing runs, and signalling 0 would stop this whole process group.
    if (mServer.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(mServer.processId()), SIGSTOP);
}

void TestSoundServer::thaw()
{
    if (mServer.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(mServer.processId()), SIGCONT);
}
