#pragma once

#include "Presentation/FileSystem/IClipRowInfoProvider.h"

#include <QDateTime>
#include <QHash>
#include <QList>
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
// source, is reported broken. No clip is opened again until its size or modification time changes, whatever
// state it shows (a clip read while it was being copied, a recovery job's output). The check runs every
// kCheckIntervalMs; a changed clip is forgotten and infoReady tells its row to ask again. GUI thread.
class ClipSourceRowInfoProvider : public IClipRowInfoProvider {
    Q_OBJECT

public:
    static constexpr int kCheckIntervalMs = 1000;
    // Openings run at once per provider; more wait, the latest asked for first. An MXF opening claims
    // a large buffer: many at a time would starve the GUI thread.
    static constexpr int kMaxOpenings = 2;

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
    void startOpening(const QString& path);
    void forget(const QString& path);

    DalvQt::ClipSourceCache* mClipSourceCache;
    QTimer* mPurgeTimer;
    // Paths being opened or waiting for their turn.
    QSet<QString> mPending;
    QList<QString> mWaiting;
    int mOpening = 0;
    // Paths whose opening gave no source at all.
    QSet<QString> mFailed;
    // The states of the kept sources, taken once.
    QHash<QString, ClipRowInfo> mKnown;
    // Size and time of each probed path when its probe started.
    QHash<QString, Stamp> mStamps;
};
