#pragma once

#include "BoundaryLayer/Caches/IClipCache.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/MxfInitializer.h"
#include "Utils/DalvQtErrorValue.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// What the recovery tests share.
namespace RecoveryTesting {

// Every picture of a clip as the clip library reads it, a cut recording recovered in memory first.
inline std::vector<QByteArray> pictures(const QString& path)
{
    const DalvLib::MxfInitializer library;
    DalvLib::Input::MxfSource source(path.toStdString());
    if (source.needsRecovery())
        source.recover();
    std::vector<QByteArray> all;
    for (std::uint64_t f = 0; f < source.getFrameCount(); ++f) {
        QByteArray bytes(static_cast<qsizetype>(source.getImageSize(f)), '\0');
        source.readImage(f, DalvLib::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()),
                                                        static_cast<std::size_t>(bytes.size())));
        all.push_back(bytes);
    }
    return all;
}


// The shared clip cache with each frame's metadata read, which a recovery job makes once per frame, held
// back by a set delay: the jobs then write slowly enough to outlast a test's clicks on any machine.
class PacedClipCache : public DalvQt::IClipCache {
public:
    explicit PacedClipCache(std::shared_ptr<DalvQt::IClipCache> inner) : mInner(std::move(inner)) {}

    // The delay is spent in `requests` waits one after another, as a share answers a read's requests.
    void setFrameDelay(std::chrono::milliseconds delay, int requests = 1)
    {
        mRequests = std::max(requests, 1);
        mDelay = delay;
    }
    // The job of the clip stops before that frame, inside its metadata read, until released.
    void holdFrame(const QString& path, std::uint64_t frame)
    {
        const std::lock_guard lock(mHoldMutex);
        mHeldPath = path;
        mHeldFrame = frame;
    }
    void releaseHold()
    {
        {
            const std::lock_guard lock(mHoldMutex);
            mHeldPath.clear();
        }
        mHoldChanged.notify_all();
    }
    bool holding() const { return mHolding; }

    // The job of the clip fails reading that frame's metadata, as on a read error.
    void failFrame(const QString& path, std::uint64_t frame)
    {
        const std::lock_guard lock(mHoldMutex);
        mFailedPath = path;
        mFailedFrame = frame;
    }

    std::shared_ptr<DalvQt::ExtendedClipSource> getClipSource(const QString& path) override
    {
        return mInner->getClipSource(path);
    }
    std::shared_ptr<DalvQt::ExtendedClipSource> currentClipSource(const QString& path) override
    {
        return mInner->currentClipSource(path);
    }
    // A job's source let go of while another hold on it remains, as an opening's result still in hand on a
    // worker: kept from each release until letGoLateHolds.
    void keepLateHolds(bool keep) { mKeepLate = keep; }
    std::size_t lateHolds() const
    {
        const std::lock_guard lock(mHoldMutex);
        return mLate.size();
    }
    void letGoLateHolds()
    {
        std::vector<std::shared_ptr<DalvQt::ExtendedClipSource>> late;
        {
            const std::lock_guard lock(mHoldMutex);
            late.swap(mLate);
        }
    }
    void releaseClipSource(const QString& path, const std::weak_ptr<DalvQt::ExtendedClipSource>& source) override
    {
        if (mKeepLate) {
            if (auto held = source.lock()) {
                const std::lock_guard lock(mHoldMutex);
                mLate.push_back(std::move(held));
            }
        }
        mInner->releaseClipSource(path, source);
    }
    DalvLib::StaticMetadata getStaticMetadata(const QString& path) override { return mInner->getStaticMetadata(path); }
    DalvLib::DynamicMetadata getDynamicMetadata(const QString& path, std::uint64_t frame) override
    {
        const int requests = mRequests.load();
        for (int i = 0; i < requests; ++i)
            std::this_thread::sleep_for(mDelay.load() / requests);
        {
            std::unique_lock lock(mHoldMutex);
            if (path == mHeldPath && frame == mHeldFrame) {
                mHolding = true;
                mHoldChanged.wait(lock, [&] { return mHeldPath != path; });
                mHolding = false;
            }
            if (path == mFailedPath && frame == mFailedFrame)
                throw DalvQt::DalvQtErrorValue(DalvQt::Result(DalvQt::ErrorCode::IO_ERROR,
                    "The frame could not be read.", __FILE__, __LINE__, ""));
        }
        return mInner->getDynamicMetadata(path, frame);
    }
    void setDynamicMetadata(const QString& path, std::uint64_t frame, const DalvLib::DynamicMetadata& dm) override
    {
        mInner->setDynamicMetadata(path, frame, dm);
    }

private:
    std::shared_ptr<DalvQt::IClipCache> mInner;
    std::atomic<std::chrono::milliseconds> mDelay{std::chrono::milliseconds(0)};
    std::atomic<int> mRequests{1};
    mutable std::mutex mHoldMutex;
    std::atomic<bool> mKeepLate{false};
    std::vector<std::shared_ptr<DalvQt::ExtendedClipSource>> mLate; // guarded by mHoldMutex
    std::condition_variable mHoldChanged;
    QString mHeldPath; // guarded by mHoldMutex, as the three below
    std::uint64_t mHeldFrame = 0;
    QString mFailedPath;
    std::uint64_t mFailedFrame = 0;
    std::atomic<bool> mHolding{false};
};

} // namespace RecoveryTesting
