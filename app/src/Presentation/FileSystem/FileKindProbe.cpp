/*
 * Runs file system work on a volume's lane and hands the outcome to the context's thread. Work
 * returns a closure instead of a value: the slow part runs on the lane, and whatever touches the
 * context runs in the closure on the context's own thread. run() builds on runOffThread(), packing
 * the kind and the time taken into such a closure.
 */
#include "Presentation/FileSystem/FileKindProbe.h"

#include "Utils/VolumeLanes.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

namespace FileKindProbe {

Kind statPath(const QString& path)
{
    // QFileInfo follows links: a link to a folder is a Folder, a dangling one is Missing.
    const QFileInfo info(path);
    if (info.isDir())
        return Kind::Folder;
    return info.exists() ? Kind::File : Kind::Missing;
}

void run(const Function& probe, const QString& path, QObject* context, std::function<void(Kind, qint64 ms)> done,
    Target target)
{
    // Shared because the answer and the not-answering closure both need it.
    auto shared = std::make_shared<std::function<void(Kind, qint64)>>(std::move(done));
    runOffThread(
        path,
        [probe, path, shared]() -> std::function<void()> {
            QElapsedTimer took;
            took.start();
            const Kind kind = probe ? probe(path) : statPath(path);
            const qint64 ms = took.elapsed();
            return [kind, ms, shared] { (*shared)(kind, ms); };
        },
        context, [shared] { (*shared)(Kind::NotAnswering, 0); }, target);
}

void runOffThread(const QString& path, std::function<std::function<void()>()> work, QObject* context,
    std::function<void()> notAnswering, Target target)
{
    // The answer goes through the context's thread's event loop; the context is looked at only there.
    auto* receiver = context->thread() == nullptr ? nullptr : QAbstractEventDispatcher::instance(context->thread());
    // When the context's thread has no event dispatcher, neither work nor notAnswering is run.
    if (receiver == nullptr)
        return;
    VolumeLanes::Task task =
        [work = std::move(work), notAnswering = std::move(notAnswering), receiver = QPointer<QObject>(receiver),
            context = QPointer<QObject>(context)](bool answering) mutable {
            std::function<void()> then = answering ? work() : std::move(notAnswering);
            QMetaObject::invokeMethod(
                receiver.data(),
                [context, then = std::move(then)] {
                    if (!context.isNull() && then)
                        then();
                },
                Qt::QueuedConnection);
        };
    if (target == Target::Folder)
        VolumeLanes::shared().runInFolder(path, std::move(task));
    else
        VolumeLanes::shared().run(path, std::move(task));
}

} // namespace FileKindProbe
