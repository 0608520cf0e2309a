#pragma once

#include "BoundaryLayer/Caches/ExtendedClipSource.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace DalvQt {

// Opens each clip path once, on the lane of its volume (VolumeLanes), and hands the opened source to every
// asker, for as long as the path's file is the one it was opened from: every ask checks the file's stamp
// (device, inode, size, times) on that lane, and a path whose file changed is opened again. A clip that cannot be
// opened is kept as an ExtendedClipSource with hasNoSource, until its file changes or it is removed; the
// open also reads the static metadata once, and a clip whose metadata cannot be read carries that failure
// (ExtendedClipSource::openFailure). clipSourceReady is emitted on the cache's thread (queued); the other
// operations may be called on any thread and never touch a file on the calling thread.
class ClipSourceCache : public QObject {
    Q_OBJECT

public:
    // How long the destructor waits for openings still running; one stuck longer ends into nothing.
    static constexpr int kDestructionWaitMs = 500;

    explicit ClipSourceCache(QObject* parent = nullptr);
    ~ClipSourceCache() override;

    // The future of the source of the path's file as it is now; askers during an open or check share its
    // future (and the first asker's flags). With readAhead an open also reads the first frame's record,
    // for the one who shows the clip. An empty result means the open task itself failed; no result at all,
    // that the volume is not answering.
    QFuture<std::shared_ptr<ExtendedClipSource>> getClipSource(
        const QString& path, bool recover, bool readAhead = false);
    // The kept source, or empty (a pending open does not count). Its file is not checked.
    std::shared_ptr<ExtendedClipSource> findClipSource(const QString& path) const;
    QList<QString> cachedPaths() const;
    // Drops the kept source (its reader closes once no one else holds it, on its volume's lane when it was
    // held only here); the next getClipSource opens the clip again.
    void removeClipSource(const QString& path);
    // The asker is done with `released` and holds it no more: when it is still the path's kept source, the
    // cache keeps it no longer. Others may still hold it (the shown clip, an opening's result in hand): it is
    // found while they do, and its reader closes when the last of them lets go. Asked for again, it is kept.
    void releaseClipSource(const QString& path, const std::weak_ptr<ExtendedClipSource>& released);

signals:
    void clipSourceReady(QString path, std::shared_ptr<DalvQt::ExtendedClipSource> clip);

public:
    // The state the pool tasks share with the cache (internal).
    struct Shared;

    // For askers on worker threads that may outlive the cache object (the clip cache, which recovery jobs
    // ask): the state itself, and the two asks made through it. They go on working after the cache has
    // gone, and then announce nothing.
    std::shared_ptr<Shared> shared() const { return mShared; }
    static QFuture<std::shared_ptr<ExtendedClipSource>> getClipSource(
        const std::shared_ptr<Shared>& shared, const QString& path, bool recover, bool readAhead = false);
    static std::shared_ptr<ExtendedClipSource> findClipSource(const std::shared_ptr<Shared>& shared, const QString& path);
    static void releaseClipSource(const std::shared_ptr<Shared>& shared, const QString& path,
                                  const std::weak_ptr<ExtendedClipSource>& released);

private:
    std::shared_ptr<Shared> mShared;
};

} // namespace DalvQt
