#pragma once

#include "Core/Look/LookExportJob.h"
#include "Utils/Result.h"

#include <QFuture>
#include <QObject>

namespace DalvQt::Look {

// Starts batch look exports (BatchLookJob) on Qt's global thread pool. Keeps no state: a job owns a
// copy of its record and never refers back, so the builder may go while jobs run. The future carries
// the progress (range 0 .. entries + 1, with texts), takes cancel requests (seen after each built look;
// the archive is then abandoned) and delivers exactly one Result unless cancelled. Qt passes at most
// 25 progress updates a second to watchers and none that repeats a value; the last one always arrives.
class BatchLookBuilder : public QObject {
    Q_OBJECT
public:
    explicit BatchLookBuilder(QObject* parent = nullptr);
    ~BatchLookBuilder() override;

    // Returns at once.
    QFuture<DalvQt::Result> addLookExportJob(const LookExportJob& job);
};

} // namespace DalvQt::Look
