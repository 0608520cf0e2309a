/*
 * Shows a clip's metadata in two steps: items made at once when the clip changes, then a full scan
 * on a pool of its own whose result replaces them. A clip change cancels the running scan and
 * restarts the delay timer; the timer starts the scan, and the watcher brings the result back to
 * onFullMetadataLoaded. mMutex guards the watcher, token, path and frame number these steps share.
 * Clip changes are ignored until init has created the presenter.
 */
#include "Managers/MetadataManager.h"

#include "BoundaryLayer/MetadataItemModelHandler.h"
#include "Core/Clip/IClipInfo.h"
#include "DalvLib/Input/CancellationToken.h"
#include "Presentation/MetadataBrowser/MetadataDockWidget.h"
#include "Presentation/MetadataBrowser/MetadataItemModel.h"
#include "Presentation/MetadataBrowser/MetadataPresenter.h"
#include "Presentation/MetadataBrowser/MetadataView.h"
#include "Utils/PoolRetirement.h"

#include <QTimer>
#include <QtConcurrent>

#include <exception>

using DalvQt::DalvLibUtils::FullClipMetadata;

MetadataManager::MetadataManager(DalvQt::MetadataItemModelHandler* handler, QObject* parent)
    : QObject(parent)
    , mHandler(handler)
    , mDelayTimer(new QTimer(this))
    , mScan(&DalvQt::DalvLibUtils::loadFullClipMetadata)
    , mScanPool(std::make_unique<QThreadPool>())
{
    mScanPool->setObjectName(QStringLiteral("MetadataScans"));
    // Each clip change restarts the delay, so quick stepping scans only the last clip: changes at
    // 0, 100 and 200 ms give one scan, at about 450 ms.
    mDelayTimer->setSingleShot(true);
    mDelayTimer->setInterval(250);
    connect(mDelayTimer, &QTimer::timeout, this, &MetadataManager::startFullMetadataScan);
}

MetadataManager::~MetadataManager()
{
    {
        // Cancelling asks a running scan to end early, and disconnecting keeps its finished signal
        // from reaching this object while it is being destroyed.
        const std::lock_guard lock(mMutex);
        if (mToken)
            mToken->cancel();
        if (mWatcher)
            mWatcher->disconnect(this);
    }
    PoolRetirement::retire(std::move(mScanPool));
}

void MetadataManager::init(QWidget* mainWindow)
{
    if (mInitialised)
        return;
    mInitialised = true;
    mView = new MetadataView(mainWindow);
    mView->setObjectName(QStringLiteral("MetadataPanel"));
    mView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mDock = new MetadataDockWidget(tr("Metadata"), mView, mainWindow);
    mDock->setObjectName(QStringLiteral("MetadataDock"));
    mPresenter = new MetadataPresenter(mView, this);
    connect(mDock, &MetadataDockWidget::triggerExportMetadata, mPresenter, &MetadataPresenter::onExportMetadataTriggered);
}

void MetadataManager::setScanFunction(ScanFunction scan)
{
    // A scan already started keeps its own copy of the old function; the new one counts from the
    // next start.
    const std::lock_guard lock(mMutex);
    mScan = std::move(scan);
}

bool MetadataManager::isScanDelayed() const
{
    return mDelayTimer->isActive();
}

bool MetadataManager::isScanning() const
{
    const std::lock_guard lock(mMutex);
    // The delay before a scan does not count; isScanDelayed tells of that.
    return mWatcher != nullptr;
}

std::shared_ptr<DalvLib::Input::CancellationToken> MetadataManager::scanToken() const
{
    // The token is kept after its scan has ended or been dropped, and is null only before the
    // first scan.
    const std::lock_guard lock(mMutex);
    return mToken;
}

void MetadataManager::dropScan()
{
    // The caller must hold mMutex. The pool thread is not waited for: it may run on after the
    // cancel, but with the watcher disconnected its result goes nowhere.
    if (!mWatcher)
        return;
    if (mToken)
        mToken->cancel();
    mWatcher->disconnect(this);
    mWatcher->deleteLater();
    mWatcher = nullptr;
}

void MetadataManager::onActiveClipInfoChanged(const IClipInfo* info)
{
    const std::lock_guard lock(mMutex);
    if (!mPresenter)
        return;
    mPresenter->setClipInfo(info);
    mDelayTimer->stop();
    dropScan();
    mLastFrameNumber = 0;
    if (info) {
        mClipPath = info->clipPath();
        DalvQt::MetadataItemModel* model = nullptr;
        // On failure the panel gets no model for now, yet the full scan is still started and may
        // fill it later.
        try {
            model = mHandler ? mHandler->createMetadataItems(mClipPath) : nullptr;
        } catch (const std::exception& failure) {
            qWarning().noquote() << "Metadata of" << mClipPath << "could not be read:" << failure.what();
        }
        mPresenter->setModel(model);
        mDock->setExportEnabled(true);
        mDelayTimer->start();
    } else {
        mDock->setExportEnabled(false);
        mPresenter->setModel(nullptr);
        mClipPath.clear();
    }
}

void MetadataManager::startFullMetadataScan()
{
    const std::lock_guard lock(mMutex);
    if (mClipPath.isEmpty())
        return;
    mToken = std::make_shared<DalvLib::Input::CancellationToken>();
    mWatcher = new QFutureWatcher<FullClipMetadata>(this);
    // Connected before setFuture, so that a scan that ends at once cannot finish unnoticed.
    connect(mWatcher, &QFutureWatcherBase::finished, this, &MetadataManager::onFullMetadataLoaded);
    // The task works on copies and never touches this object, which may be gone before the scan
    // returns.
    const QString clipPath = mClipPath;
    const std::shared_ptr<DalvLib::Input::CancellationToken> token = mToken;
    const ScanFunction scan = mScan;
    mWatcher->setFuture(QtConcurrent::run(mScanPool.get(), [clipPath, token, scan]() -> FullClipMetadata {
        try {
            return scan(clipPath, *token);
        } catch (...) {
            // An empty result has empty json, which onFullMetadataLoaded takes as nothing to show,
            // so the first items stay.
            return {};
        }
    }));
}

void MetadataManager::onFullMetadataLoaded()
{
    const std::lock_guard lock(mMutex);
    // Ignores a finished signal of a watcher that has been replaced since; its result belongs to
    // an earlier clip.
    if (!mWatcher || sender() != mWatcher)
        return;
    FullClipMetadata result = mWatcher->result();
    mWatcher->deleteLater();
    mWatcher = nullptr;
    if (result.json.isEmpty() || mClipPath.isEmpty() || !mHandler || !mPresenter)
        return;
    try {
        mHandler->storeDynamicMetadata(mClipPath, result.frames);
        DalvQt::MetadataItemModel* model = mHandler->createItemsFromFullMetadata(mClipPath, result);
        if (model) {
            mPresenter->setModel(model);
            // Frames shown during the scan updated only the earlier model, so the new one is
            // brought to the last frame here.
            mHandler->updateFrameItems(model, mLastFrameNumber);
        }
    } catch (const std::exception& failure) {
        qWarning().noquote() << "Full metadata of" << mClipPath << "could not be shown:" << failure.what();
    }
}

void MetadataManager::onFrameDisplayed(uint64_t frameNumber)
{
    const std::lock_guard lock(mMutex);
    // Recorded even when there is nothing to update, so that a model arriving later starts at the
    // right frame.
    mLastFrameNumber = frameNumber;
    if (mHandler && mPresenter)
        mHandler->updateFrameItems(mPresenter->model(), frameNumber);
}
