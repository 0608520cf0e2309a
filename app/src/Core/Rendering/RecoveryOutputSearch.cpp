/*
 * Alternates a disk lookup on the pool with a question to `inUse` on the context's thread, each
 * refusal starting another lookup, until a path is accepted or none is left.
 */
#include "Core/Rendering/RecoveryOutputSearch.h"

#include "Core/Rendering/RecoveryOutputName.h"

#include <QFutureWatcher>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace RecoveryOutputSearch {

namespace {

struct Search {
    QThreadPool* pool;
    QString folder;
    QString baseName;
    InUse inUse;
    Done done;
};

void look(QObject* context, const std::shared_ptr<const Search>& search, const QSet<QString>& taken)
{
    // The watcher goes with the context, and with it the answer.
    auto* watcher = new QFutureWatcher<QString>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [context, watcher, search, taken] {
        const QString outputPath = watcher->result();
        watcher->deleteLater();
        if (!outputPath.isEmpty() && search->inUse && search->inUse(outputPath)) {
            // `choose` counts from the first name again, so the paths refused so far must all be
            // passed on, or the same one would come back.
            QSet<QString> more = taken;
            more.insert(outputPath);
            look(context, search, more);
            return;
        }
        if (search->done)
            search->done(outputPath);
    });
    // Set after `finished` is connected, so a quick lookup is not missed. The task holds its own
    // copies of what it reads, so it may outlast the context.
    watcher->setFuture(QtConcurrent::run(search->pool, [folder = search->folder, baseName = search->baseName, taken] {
        return RecoveryOutputName::choose(
            folder, baseName, [&taken](const QString& path) { return taken.contains(path); });
    }));
}

} // namespace

void start(QThreadPool* pool, QObject* context, const QString& folder, const QString& baseName, InUse inUse, Done done)
{
    look(
        context, std::make_shared<const Search>(Search{pool, folder, baseName, std::move(inUse), std::move(done)}), {});
}

} // namespace RecoveryOutputSearch
