#pragma once

#include "Presentation/Viewer/GpuDevice.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace DalvQt {
class ISdkAdapter;
class ThumbnailRenderer;
} // namespace DalvQt

// Thumbnails of look files for the look library panels: answers at once from a cache of 100 pictures
// (least recently used dropped) or with a dark placeholder, renders the missing ones on a thread pool
// of its own (at most half the cores, so playback keeps its decode threads) and announces each
// finished picture. The cache is keyed by path alone: the first request decides a picture's size.
// Public operations and the signal run on the GUI thread. The destructor waits for its own pool only,
// a second at most: a render held longer (a look on a share that stopped answering) is left to end on
// its own with the renderer and the pool, and reports nothing.
class LookThumbnailProvider : public QObject {
    Q_OBJECT
public:
    static constexpr int kCacheSize = 100;

    explicit LookThumbnailProvider(DalvQt::ISdkAdapter* sdk, QObject* parent = nullptr);
    ~LookThumbnailProvider() override;

    // The cached picture, else the placeholder (a render task started for it); a null pixmap for an empty
    // path or a size that is not positive, and, once its task found it missing, for a file that does not
    // exist. Touches no file.
    QPixmap thumbnail(const QString& lookFilePath, const QSize& size);

    // Opaque RGB (60, 60, 60) of that size.
    static QPixmap placeholder(const QSize& size);
    // The placeholder with the red broken-look icon centred in a square of two thirds of the shorter side.
    static QPixmap brokenLookPicture(const QSize& size);

    // The file changed: its picture is made again when next asked for; a render in hand is not kept.
    void forget(const QString& lookFilePath);

    // For tests and benchmarks: render tasks started so far, and whether one for the path is in flight.
    int startedRenderTasks() const { return mStartedTasks.load(); }
    bool isPending(const QString& lookFilePath) const;
    int maxThreadCount() const { return mPool->maxThreadCount(); }

signals:
    void thumbnailReady(QString lookFilePath);

public slots:
    // Later tasks render with this device; starts the renderer's warm-up. The cache stays.
    void setRenderDevice(GpuDevice device);
    void onThumbnailGenerated(QString lookFilePath, QPixmap thumbnail);

private:
    void startRenderTask(const QString& lookFilePath, const QSize& size);
    void onRendered(const QString& lookFilePath, const QPixmap& thumbnail, quint64 generation);
    struct Shared;
    // Pool thread: the picture scaled to size, null when there is none.
    static QImage render(Shared& shared, const QString& lookFilePath, const QSize& size, const GpuDevice& device);

    DalvQt::ISdkAdapter* mSdk;
    // The renderer and the flags the render tasks share; outlives the provider while a task runs.
    std::shared_ptr<Shared> mShared;
    // Guards the cache, the pending set and the render device.
    mutable QBasicMutex mMutex;
    QCache<QString, QPixmap> mCache;
    QSet<QString> mPending;
    // Per path, bumped by forget: a render started before it is not kept. GUI thread.
    QHash<QString, quint64> mGenerations;
    GpuDevice mRenderDevice;
    std::atomic<int> mStartedTasks{0};
    // Deleted by the destructor once its tasks ended; left, like the renderer, when one is held.
    QThreadPool* mPool;
};
