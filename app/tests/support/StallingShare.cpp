/*
 * Runs the stallfs server as a child process over a source folder and steers it through two
 * scratch files. The constructor starts the server and polls the mount table until the mount
 * shows; setDelay then replaces the one-line control file, and the call getters parse the log
 * afresh each time. The mount table, not the server's start, decides whether the share counts as
 * mounted. Teardown lifts the delay first, then unmounts, then ends the server.
 */
#include "StallingShare.h"

#include "BuildPaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QThread>

#include <unistd.h>

namespace {

constexpr int kMountWaitMs = 10000;

QString fusermount()
{
    return QStringLiteral("fusermount3");
}

// A path as /proc/self/mountinfo writes it: space, tab, newline and backslash as three octal digits.
QByteArray escapedMountPoint(const QString& path)
{
    QByteArray escaped;
    for (const char c : QFile::encodeName(path)) {
        // A space is 40 in octal, padded to three digits, so "card share" becomes "card\040share"
        // and stays one field when a table line is split at spaces.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\')
            escaped += '\\' + QByteArray::number(int(uchar(c)), 8).rightJustified(3, '0');
        else
            escaped += c;
    }
    return escaped;
}

// Whether the mount table lists `path` as a mount point (fields of /proc/self/mountinfo: the fifth).
bool isMounted(const QString& path)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = escapedMountPoint(path);
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The piece after the table's last newline is empty and has a single field, so the size is
        // checked before the index.
        if (fields.size() > 4 && fields[4] == wanted)
            return true;
    }
    return false;
}

// The control file and the call log live in memory where the system has a folder for it: the test writes and
// empties them on the GUI thread, and replacing or emptying a file on a disk mounted with `discard` can hold
// the thread for a hundred milliseconds, which the window's bound would count.
QString scratchTemplate()
{
    const QString memory = QStringLiteral("/dev/shm");
    const QString base = QFileInfo(memory).isDir() && ::access("/dev/shm", W_OK) == 0 ? memory : QDir::tempPath();
    return base + QStringLiteral("/stallingshare-XXXXXX");
}

} // namespace

pid_t currentThreadId()
{
    return ::gettid();
}

// A failed step does not throw: it fills mWhy and returns with mMounted still false. Steps that
// fail before the process is created leave mServer null, which the destructor checks.
StallingShare::StallingShare(const QString& source, const QString& mountPoint)
    : mScratch(scratchTemplate())
{
    const QString server = QString::fromUtf8(BuildPaths::stallfs());
    if (server.isEmpty() || !QFileInfo(server).isExecutable()) {
        mWhy = QStringLiteral("stallfs was not built (libfuse3-dev missing)");
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        mWhy = QStringLiteral("/dev/fuse cannot be opened here");
        return;
    }
    if (!mScratch.isValid() || !QDir().mkpath(mountPoint)) {
        mWhy = QStringLiteral("no scratch folder or mount point");
        return;
    }
    // The mount table holds resolved paths, so symbolic links must be gone before comparing. This
    // has to follow mkpath, since the canonical path of a missing folder is empty.
    mMountPoint = QFileInfo(mountPoint).canonicalFilePath();
    mControlFile = mScratch.filePath(QStringLiteral("control"));
    mLogFile = mScratch.filePath(QStringLiteral("log"));
    // Puts "0 /" in the control file before the server starts, so it begins without a delay.
    setDelay(0);

    mServer = std::make_unique<QProcess>();
    mServer->setProcessChannelMode(QProcess::MergedChannels);
    mServer->start(server, {QFileInfo(source).absoluteFilePath(), mMountPoint, QStringLiteral("--control"), mControlFile,
                            QStringLiteral("--log"), mLogFile});
    if (!mServer->waitForStarted(kMountWaitMs)) {
        mWhy = QStringLiteral("stallfs did not start: ") + mServer->errorString();
        return;
    }
    QDeadlineTimer deadline(kMountWaitMs);
    while (!isMounted(mMountPoint)) {
        if (mServer->state() == QProcess::NotRunning || deadline.hasExpired()) {
            // No event loop runs during this wait; waitForFinished gives QProcess a chance to
            // collect the server's output for the message.
            mServer->waitForFinished(100);
            mWhy = QStringLiteral("stallfs did not mount %1: %2").arg(mMountPoint, QString::fromLocal8Bit(mServer->readAll()));
            return;
        }
        QThread::msleep(10);
    }
    mMounted = true;
}

StallingShare::~StallingShare()
{
    if (mServer == nullptr)
        return;
    // Calls still waiting out a delay are let go before the mount is taken away under them.
    setDelay(0);
    if (mMounted)
        QProcess::execute(fusermount(), {QStringLiteral("-u"), QStringLiteral("-z"), mMountPoint});
    if (mServer->state() != QProcess::NotRunning) {
        mServer->terminate();
        if (!mServer->waitForFinished(5000)) {
            mServer->kill();
            mServer->waitForFinished(5000);
        }
    }
}

void StallingShare::setDelay(int milliseconds, const QString& prefix, const QStringList& ops)
{
    QString relative = prefix;
    if (!relative.startsWith(QLatin1Char('/')))
        relative.prepend(QLatin1Char('/'));
    // QSaveFile writes aside and renames on commit, so a reader finds either the old line or the
    // new one, never half of one.
    QSaveFile file(mControlFile);
    if (file.open(QIODevice::WriteOnly)) {
        const QString named = ops.isEmpty() ? QString() : QLatin1Char(' ') + ops.join(QLatin1Char(','));
        // A delay of 60000 on "slow" gives "60000 /slow"; with no prefix and the operation read it
        // gives "60000 / read". The last two values go in together, so a "%3" inside a prefix
        // stays plain text.
        file.write(QStringLiteral("%1 %2%3\n").arg(milliseconds).arg(relative, named).toUtf8());
        file.commit();
    }
}

QStringList StallingShare::calls() const
{
    QFile log(mLogFile);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int StallingShare::callsFromThread(pid_t tid, const QString& op) const
{
    int count = 0;
    const QString id = QString::number(tid);
    for (const QString& line : calls()) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // The id is compared as a whole field, so thread 471 does not match a line of 4711. A tab
        // inside a path only adds fields after the ones read here.
        if (fields.size() >= 3 && fields[1] == id && (op.isEmpty() || fields[0] == op))
            ++count;
    }
    return count;
}

void StallingShare::clearCalls()
{
    // Empties the file in place instead of removing it, so the log keeps its name and identity.
    QFile log(mLogFile);
    log.resize(0);
}

bool StallingShare::unmount(QString* why)
{
    if (!mMounted)
        return true;
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(fusermount(), {QStringLiteral("-u"), mMountPoint});
    run.waitForFinished(kMountWaitMs);
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        if (why != nullptr)
            *why = QString::fromLocal8Bit(run.readAll()).trimmed();
        return false;
    }
    // On a timeout mMounted stays true, so ok() still holds and the destructor tries again with a
    // lazy unmount.
    mMounted = !waitForMount(false);
    if (mServer != nullptr)
        mServer->waitForFinished(kMountWaitMs);
    return !mMounted;
}

bool StallingShare::waitForMount(bool present) const
{
    QDeadlineTimer deadline(kMountWaitMs);
    while (isMounted(mMountPoint) != present) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}
