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

// Runs work on a probe thread and the answer it makes on the context's thread, through that thread's event
// loop; the context is looked at only there, and the answer is destroyed there.
void answerOnProbeThread(QObject* context, std::function<std::function<void()>()> work)
{
    auto* receiver = context->thread() == nullptr ? nullptr : QAbstractEventDispatcher::instance(context->thread());
    if (receiver == nullptr)
        return;
    probePool().start(
        [receiver = QPointer<QObject>(receiver), context = QPointer<QObject>(context), work = std::move(work)] {
            std::function<void()> answer = work();
            QMetaObject::invokeMethod(
                receiver.data(),
                [context, answer = std::move(answer)] {
                    if (!context.isNull())
                        answer();
                },
                Qt::QueuedConnection);
        });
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
    answerOnProbeThread(context, [probe, path, done = std::move(done)]() mutable -> std::function<void()> {
        QElapsedTimer took;
        took.start();
        const Kind kind = probe ? probe(path) : statPath(path);
        const qint64 ms = took.elapsed();
        return [kind, ms, done = std::move(done)] { done(kind, ms); };
    });
}

void runWritable(const QString& path, QObject* context, std::function<void(bool writable)> done)
{
    answerOnProbeThread(context, [path, done = std::move(done)]() mutable -> std::function<void()> {
        const QFileInfo info(path);
        const bool writable = info.isDir() && info.isWritable();
        return [writable, done = std::move(done)] { done(writable); };
    });
}

} // namespace FileKindProbe
