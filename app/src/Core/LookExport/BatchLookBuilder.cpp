#include "Core/LookExport/BatchLookBuilder.h"

#include "Core/LookExport/BatchLookJob.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

namespace DalvQt::Look {

BatchLookBuilder::BatchLookBuilder(QObject* parent) : QObject(parent)
{
    mPool.setObjectName(QStringLiteral("BatchLookExport"));
}

BatchLookBuilder::~BatchLookBuilder() { mPool.waitForDone(); }

QFuture<DalvQt::Result> BatchLookBuilder::addLookExportJob(const LookExportJob& job)
{
    return QtConcurrent::run(&mPool, [job](QPromise<DalvQt::Result>& promise) {
        BatchLookJob::Hooks hooks;
        hooks.setProgressRange = [&promise](int minimum, int maximum) { promise.setProgressRange(minimum, maximum); };
        hooks.setProgress = [&promise](int value, const QString& text) { promise.setProgressValueAndText(value, text); };
        hooks.isCancelled = [&promise] { return promise.isCanceled(); };
        // A cancelled future drops the result.
        promise.addResult(BatchLookJob(job, std::move(hooks)).run());
    });
}

} // namespace DalvQt::Look
