#include "Core/LookExport/BatchLookBuilder.h"

#include "Core/LookExport/BatchLookJob.h"
#include "Utils/PoolRetirement.h"

#include <QElapsedTimer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

namespace DalvQt::Look {

namespace {

constexpr int kPollMs = 50;
// How long quitting waits for jobs that build nothing more.
constexpr int kStillMs = 1500;

} // namespace

BatchLookBuilder::BatchLookBuilder(QObject* parent) : QObject(parent), mPool(std::make_unique<QThreadPool>())
{
    mPool->setObjectName(QStringLiteral("BatchLookExport"));
}

BatchLookBuilder::~BatchLookBuilder()
{
    // Jobs that go on building looks are waited for; once none made progress for a while (a write held
    // by a share that does not answer), they are cancelled and left to end on their own.
    const auto progress = [this] {
        qint64 sum = 0;
        for (const QFuture<DalvQt::Result>& job : std::as_const(mJobs))
            sum += job.progressValue();
        return sum;
    };
    qint64 last = progress();
    QElapsedTimer still;
    still.start();
    while (!mPool->waitForDone(kPollMs)) {
        const qint64 now = progress();
        if (now != last) {
            last = now;
            still.restart();
        } else if (still.elapsed() >= kStillMs) {
            for (QFuture<DalvQt::Result>& job : mJobs)
                job.cancel();
            break;
        }
    }
    PoolRetirement::retire(std::move(mPool), 0);
}

QFuture<DalvQt::Result> BatchLookBuilder::addLookExportJob(const LookExportJob& job)
{
    mJobs.removeIf([](const QFuture<DalvQt::Result>& done) { return done.isFinished(); });
    QFuture<DalvQt::Result> started = QtConcurrent::run(mPool.get(), [job](QPromise<DalvQt::Result>& promise) {
        BatchLookJob::Hooks hooks;
        hooks.setProgressRange = [&promise](int minimum, int maximum) { promise.setProgressRange(minimum, maximum); };
        hooks.setProgress = [&promise](int value, const QString& text) { promise.setProgressValueAndText(value, text); };
        hooks.isCancelled = [&promise] { return promise.isCanceled(); };
        // A cancelled future drops the result.
        promise.addResult(BatchLookJob(job, std::move(hooks)).run());
    });
    mJobs.append(started);
    return started;
}

} // namespace DalvQt::Look
