#include "Presentation/FileSystem/FileKindProbe.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

namespace FileKindProbe {

namespace {

// Probes stalled on a share keep their threads, so there are many; the pool is never joined (a probe may
// outlast the application's objects) and never Qt's global one.
constexpr int kProbeThreads = 32;

QThreadPool& probePool()
{
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(kProbeThreads);
        return created;
    }();
    return *pool;
}

} // namespace

Kind statPath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return Kind::Folder;
    return info.exists() ? Kind::File : Kind::Missing;
}

void run(const Function& probe, const QString& path, QObject* context, std::function<void(Kind, qint64 ms)> done)
{
    runOffThread(
        [probe, path, done = std::move(done)]() mutable -> std::function<void()> {
            QElapsedTimer took;
            took.start();
            const Kind kind = probe ? probe(path) : statPath(path);
            const qint64 ms = took.elapsed();
            return [kind, ms, done = std::move(done)] { done(kind, ms); };
        },
        context);
}

void runOffThread(std::function<std::function<void()>()> work, QObject* context)
{
    // The answer goes through the context's thread's event loop; the context is looked at only there.
    auto* receiver = context->thread() == nullptr ? nullptr : QAbstractEventDispatcher::instance(context->thread());
    if (receiver == nullptr)
        return;
    probePool().start([work = std::move(work), receiver = QPointer<QObject>(receiver),
                          context = QPointer<QObject>(context)]() mutable {
        std::function<void()> then = work();
        QMetaObject::invokeMethod(
            receiver.data(),
            [context, then = std::move(then)] {
                if (!context.isNull() && then)
                    then();
            },
            Qt::QueuedConnection);
    });
}

} // namespace FileKindProbe
