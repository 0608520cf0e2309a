#pragma once

#include "Presentation/FileSystem/IClipRowInfoProvider.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

class QTimer;

namespace DalvQt {
class ClipSourceCache;
class ExtendedClipSource;
} // namespace DalvQt

// Clip states from a clip source cache of its own: a clip is opened once (on Qt's global thread pool,
// without recovering it) and its kept source answers. A clip that cannot be opened, or opens without a
// source, is reported broken and not opened again until its size or modification time changes; the same
// check runs for clips whose names contain "_recovered" (a recovery job's output). The check runs every
// kCheckIntervalMs; a changed clip is forgotten and infoReady tells its row to ask again. GUI thread.
class ClipSourceRowInfoProvider : public IClipRowInfoProvider {
    Q_OBJECT

public:
    static constexpr int kCheckIntervalMs = 1000;

    explicit ClipSourceRowInfoProvider(QObject* parent = nullptr);
    ~ClipSourceRowInfoProvider() override;

    std::optional<ClipRowInfo> rowInfo(const QString& path) override;
    void requestInfo(const QString& path) override;

    static ClipRowInfo toRowInfo(DalvQt::ExtendedClipSource& source);

    // The periodic check; public for tests.
    void purgeRecoveredClips();

    DalvQt::ClipSourceCache* clipSourceCache() const { return mClipSourceCache; }

private:
    struct Stamp {
        bool exists = false;
        qint64 size = 0;
        QDateTime modified;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const QString& path);
    bool isWatched(const QString& path) const;
    void forget(const QString& path);

    DalvQt::ClipSourceCache* mClipSourceCache;
    QTimer* mPurgeTimer;
    QSet<QString> mPending;
    // Paths whose opening gave no source at all.
    QSet<QString> mFailed;
    // Size and time of each probed path when its probe started.
    QHash<QString, Stamp> mStamps;
};
