#include "Presentation/LookLibrary/LookThumbnailProvider.h"

#include "BoundaryLayer/ThumbnailRenderer.h"
#include "Presentation/Style/Icons.h"
#include "Utils/PoolRetirement.h"

#include <QDebug>
#include <QFileInfo>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <exception>
#include <mutex>

namespace {

// Renders end well within this; one running longer is taken as held by its file system.
constexpr int kStopWaitMs = 1000;

} // namespace

struct LookThumbnailProvider::Shared {
    std::mutex mutex; // guards target
    LookThumbnailProvider* target = nullptr; // cleared by the provider's destructor
    std::atomic<bool> shuttingDown{false};
    DalvQt::ThumbnailRenderer renderer;
};

LookThumbnailProvider::LookThumbnailProvider(DalvQt::ISdkAdapter* sdk, QObject* parent)
    : QObject(parent)
    , mSdk(sdk)
    , mShared(std::make_shared<Shared>())
    , mCache(kCacheSize)
    , mRenderDevice(GpuDevice::cpu())
    , mPool(new QThreadPool)
{
    mShared->target = this;
    mPool->setObjectName(QStringLiteral("LookThumbnailProvider"));
    mPool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
}

LookThumbnailProvider::~LookThumbnailProvider()
{
    // Queued tasks only see the flag and stop; running ones finish before the pool and renderer go.
    mShared->shuttingDown = true;
    {
        const std::lock_guard lock(mShared->mutex);
        mShared->target = nullptr;
    }
    // A render held by a share that stopped answering keeps its pool for the rest of the process, where it
    // stays reachable (deleting it would wait for the render; its tasks hold only the shared state).
    PoolRetirement::retire(std::unique_ptr<QThreadPool>(mPool), kStopWaitMs);
}

QPixmap LookThumbnailProvider::placeholder(const QSize& size)
{
    QPixmap pixmap(size);
    pixmap.fill(QColor(60, 60, 60));
    return pixmap;
}

QPixmap LookThumbnailProvider::brokenLookPicture(const QSize& size)
{
    QPixmap pixmap = placeholder(size);
    const int side = (2 * std::min(size.width(), size.height())) / 3;
    const QRect square((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    QPainter painter(&pixmap);
    Icons::lookBroken(Qt::red).paint(&painter, square, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    return pixmap;
}

QPixmap LookThumbnailProvider::thumbnail(const QString& lookFilePath, const QSize& size)
{
    if (lookFilePath.isEmpty() || size.width() <= 0 || size.height() <= 0)
        return {};
    const QPixmap waiting = placeholder(size);
    {
        const std::lock_guard lock(mMutex);
        if (const QPixmap* cached = mCache.object(lookFilePath))
            return *cached;
        if (mPending.contains(lookFilePath))
            return waiting;
        mCache.insert(lookFilePath, new QPixmap(waiting), 1);
    }
    startRenderTask(lookFilePath, size);
    return waiting;
}

bool LookThumbnailProvider::isPending(const QString& lookFilePath) const
{
    const std::lock_guard lock(mMutex);
    return mPending.contains(lookFilePath);
}

void LookThumbnailProvider::startRenderTask(const QString& lookFilePath, const QSize& size)
{
    GpuDevice device;
    {
        const std::lock_guard lock(mMutex);
        mPending.insert(lookFilePath);
        device = mRenderDevice;
    }
    ++mStartedTasks;
    const quint64 generation = mGenerations.value(lookFilePath);
    mPool->start(
        [shared = mShared, lookFilePath, size, device, generation] {
            if (shared->shuttingDown)
                return;
            // A file gone is no broken look: it keeps a null picture, which the proxy shows grey.
            const bool exists = QFileInfo::exists(lookFilePath);
            const QImage image = exists ? render(*shared, lookFilePath, size, device) : QImage();
            // The lock keeps the provider while the call is posted; a posted call dies with it.
            const std::lock_guard lock(shared->mutex);
            LookThumbnailProvider* target = shared->target;
            if (shared->shuttingDown || target == nullptr)
                return;
            // Pixmaps belong to the GUI thread: the picture crosses as an image.
            QMetaObject::invokeMethod(
                target,
                [target, lookFilePath, size, image, exists, generation] {
                    const QPixmap picture = !exists ? QPixmap()
                        : image.isNull()            ? brokenLookPicture(size)
                                                    : QPixmap::fromImage(image);
                    target->onRendered(lookFilePath, picture, generation);
                },
                Qt::QueuedConnection);
        },
        0);
}

QImage LookThumbnailProvider::render(
    Shared& shared, const QString& lookFilePath, const QSize& size, const GpuDevice& device)
{
    try {
        QImage image = shared.renderer.renderThumbnail(lookFilePath, device);
        if (!image.isNull() && image.size() != size)
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    } catch (const std::exception& error) {
        qWarning() << "LookThumbnailProvider: thumbnail task threw for" << lookFilePath << "; using placeholder."
                   << error.what();
    } catch (...) {
        qWarning() << "LookThumbnailProvider: thumbnail task threw for" << lookFilePath << "; using placeholder.";
    }
    return {};
}

void LookThumbnailProvider::onRendered(const QString& lookFilePath, const QPixmap& thumbnail, quint64 generation)
{
    if (generation == mGenerations.value(lookFilePath))
        onThumbnailGenerated(lookFilePath, thumbnail);
}

void LookThumbnailProvider::forget(const QString& lookFilePath)
{
    {
        const std::lock_guard lock(mMutex);
        mCache.remove(lookFilePath);
        mPending.remove(lookFilePath);
    }
    ++mGenerations[lookFilePath];
    emit thumbnailReady(lookFilePath);
}

void LookThumbnailProvider::onThumbnailGenerated(QString lookFilePath, QPixmap thumbnail)
{
    {
        const std::lock_guard lock(mMutex);
        mPending.remove(lookFilePath);
        mCache.insert(lookFilePath, new QPixmap(thumbnail), 1);
    }
    emit thumbnailReady(lookFilePath);
}

void LookThumbnailProvider::setRenderDevice(GpuDevice device)
{
    const std::lock_guard lock(mMutex);
    mRenderDevice = device;
    mPool->start([shared = mShared] {
        if (shared->shuttingDown)
            return;
        try {
            shared->renderer.warmUp();
        } catch (...) {
            qWarning() << "LookThumbnailProvider: warmUp task threw; ignoring.";
        }
    });
}
