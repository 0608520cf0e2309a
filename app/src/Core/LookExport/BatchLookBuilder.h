#pragma once

#include "Core/Look/LookExportJob.h"
#include "Utils/Result.h"

#include <QFuture>
#include <QObject>
#include <QList>
#include <QThreadPool>

#include <memory>

namespace DalvQt::Look {

// Starts batch look exports (BatchLookJob) on a thread pool of its own: an export reads and writes the
// user's files for a while and never holds a thread of Qt's global pool, which painting waits for. A job
// owns a copy of its record and never refers back; the destructor waits for the jobs still running while
// they make progress, and cancels them once none did for a while (a job held by a share that does not
// answer is left to end on its own, its archive abandoned). The future carries the progress (range 0 .. entries + 1, with
// texts), takes cancel requests (seen after each built look; the archive is then abandoned) and delivers
// exactly one Result unless cancelled. Qt passes at most 25 progress updates a second to watchers and none
// that repeats a value; the last one always arrives.
class BatchLookBuilder : public QObject {
    Q_OBJECT
public:
    explicit BatchLookBuilder(QObject* parent = nullptr);
    ~BatchLookBuilder() override;

    // Returns at once.
    QFuture<DalvQt::Result> addLookExportJob(const LookExportJob& job);

    QThreadPool* threadPool() { return mPool.get(); }

private:
    std::unique_ptr<QThreadPool> mPool;
    QList<QFuture<DalvQt::Result>> mJobs;
};

} // namespace DalvQt::Look
