#pragma once

#include "BoundaryLayer/Caches/ExtendedClipSource.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

namespace DalvQt {

// Opens each clip path once, on the global thread pool, and hands the opened source to every asker.
// A clip that cannot be opened is registered as an ExtendedClipSource with hasNoSource, and is not opened
// again until removed; the open also reads the static metadata once, and a clip whose metadata cannot be
// read carries that failure (ExtendedClipSource::openFailure). Registration and clipSourceReady run on
// the cache's thread (queued); the other operations may be called on any thread. Lock order: the futures
// lock, then the sources lock.
class ClipSourceCache : public QObject {
    Q_OBJECT

public:
    explicit ClipSourceCache(QObject* parent = nullptr);
    // Waits for the opens still running.
    ~ClipSourceCache() override;

    // The future of the path's opened source; askers during an open share its future (and the first
    // asker's recover flag). An empty result means the open task itself failed.
    QFuture<std::shared_ptr<ExtendedClipSource>> getClipSource(const QString& path, bool recover);
    // The opened source, or empty (a pending open does not count).
    std::shared_ptr<ExtendedClipSource> findClipSource(const QString& path) const;
    QList<QString> cachedPaths() const;
    // The next getClipSource opens the clip again.
    void removeClipSource(const QString& path);

signals:
    void clipSourceReady(QString path, std::shared_ptr<DalvQt::ExtendedClipSource> clip);

private:
    std::shared_ptr<ExtendedClipSource> open(const QString& path, bool recover);
    void registerSource(const QString& path, const std::shared_ptr<ExtendedClipSource>& source);

    mutable QMutex mSourcesLock;
    mutable QMutex mFuturesLock;
    QMap<QString, QFuture<std::shared_ptr<ExtendedClipSource>>> mFutures; // guarded by mFuturesLock
    QMap<QString, std::shared_ptr<ExtendedClipSource>> mSources;          // guarded by mSourcesLock
};

} // namespace DalvQt
