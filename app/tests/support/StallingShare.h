#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <sys/types.h>

class QProcess;

// A folder mounted through the stallfs pass-through, whose calls can be made to wait as on a share that
// stops answering. Every call is logged with the thread that made it. Not thread-safe; one per mount.
class StallingShare {
public:
    // Mounts `source` at `mountPoint` (made when missing) and waits until the mount is there. When FUSE
    // is unavailable ok() is false and why() says what failed.
    StallingShare(const QString& source, const QString& mountPoint);
    // Releases every stall and unmounts (lazily when files are still open).
    ~StallingShare();
    StallingShare(const StallingShare&) = delete;
    StallingShare& operator=(const StallingShare&) = delete;

    bool ok() const { return mMounted; }
    QString why() const { return mWhy; }
    QString mountPoint() const { return mMountPoint; }

    // Every call on a path under `prefix` (relative to the mount, "" for all) waits `milliseconds`; only
    // the operations named in `ops` when it is not empty ("read", "open", ...: a share whose attributes
    // still answer while its reads hang). 0 releases the waiting calls at once.
    void setDelay(int milliseconds, const QString& prefix = {}, const QStringList& ops = {});

    // The calls so far, as "op<TAB>tid<TAB>path" with paths relative to the mount ("/a/b").
    QStringList calls() const;
    // How many calls thread `tid` made, of operation `op` (any when empty).
    int callsFromThread(pid_t tid, const QString& op = {}) const;
    void clearCalls();

    // A plain unmount, as `umount` does: fails (false, `why` set) while a file on it is open.
    bool unmount(QString* why = nullptr);

private:
    bool waitForMount(bool present) const;

    QTemporaryDir mScratch;
    QString mMountPoint;
    QString mControlFile;
    QString mLogFile;
    std::unique_ptr<QProcess> mServer;
    bool mMounted = false;
    QString mWhy;
};

// The calling thread's kernel thread id, as the share's log names it.
pid_t currentThreadId();
