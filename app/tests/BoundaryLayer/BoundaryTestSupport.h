#pragma once

#include "DalvLib/Input/ClipSourceFactory/IClipSourceFactory.h"
#include "DalvLib/Sdk/LookDescriptor.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace BoundaryTesting {

// The QCoreApplication of the test program, made once; queued calls need its event loop.
void ensureCoreApplication();
// Processes events until the condition holds or ten seconds (boundMs) passed; the condition's last answer.
bool processEventsUntil(const std::function<bool()>& condition);
bool processEventsUntil(const std::function<bool()>& condition, int boundMs);

// Collects Qt messages (any thread) while it lives.
class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    QStringList debugs() const;
    QStringList warnings() const;
    QStringList criticals() const;
    void clear();

private:
    QtMessageHandler mPrevious;
};

// In-memory clips for every path whose file name contains "testclip": three frames of sample metadata.
// Counts opens and per-frame metadata reads, and those made on the application's thread; while the gate
// is closed, opens wait. A file name that also contains "broken" gives a source whose static metadata
// cannot be read; "throwing" fails the open itself with a library error. While the stall is closed, like
// a share that stopped answering, opens of names with "stalledopen" and frame reads of names with
// "stalledread" wait.
struct TestClips {
    static TestClips& instance();

    std::atomic<int> opens{0};
    std::atomic<int> metadataReads{0};
    std::atomic<int> guiThreadOpens{0};
    std::atomic<int> guiThreadReads{0};
    std::atomic<int> stalled{0}; // calls waiting at the stall now

    void closeGate();
    void openGate();
    void waitAtGate();
    void closeStall();
    void openStall();
    void waitAtStall();
    void resetCounters();

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mClosed = false;
    bool mStallClosed = false;
};

// The files this process holds open whose paths start with the prefix, as /proc/self/fd names them (a
// file deleted or renamed over while open ends in " (deleted)").
QStringList openFilesUnder(const QString& prefix);

// Registers the test clip factory in the clip library's registry (once).
void registerTestClipFactory();

// A folder of its own under the test scratch folder, removed afterwards.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name);
    ~ScratchFolder();
    QString path() const { return mPath; }
    QString file(const QString& name) const { return mPath + QLatin1Char('/') + name; }

private:
    QString mPath;
};

// Writes a Tonra4-to-Tonra4 look holding a 3-point identity LUT as a look file and returns the look.
DalvLib::Sdk::LookDescriptor writeIdentityLookFile(const QString& path);

} // namespace BoundaryTesting
