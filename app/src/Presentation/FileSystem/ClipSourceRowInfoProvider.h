#pragma once

#include "Presentation/FileSystem/IClipRowInfoProvider.h"
#include "Utils/FileChangeTracker.h"
#include "Utils/FileStampReader.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

namespace DalvQt {
class ClipSourceCache;
class ExtendedClipSource;
} // namespace DalvQt

// Clip states from a clip source cache of its own: a clip is opened once (on its volume's lane,
// without recovering it), its state taken and its source let go, so no listed file stays open. A clip
// that cannot be opened, or opens without a source, is reported broken. A clip is opened only once its
// file's size and time were taken, off the GUI thread, and is opened again when they change, whatever
// state it shows (a clip read while it was being copied, a recovery job's output): they are taken again
// every kCheckIntervalMs for the states kept, which are those of rows still listed, at most kMaxKept,
// used last. A changed clip is forgotten and infoReady tells its row to ask again. A clip whose volume is
// not answering shows no state until the volume answers again. GUI thread.
class ClipSourceRowInfoProvider : public IClipRowInfoProvider {
    Q_OBJECT

public:
    static constexpr int kCheckIntervalMs = 1000;
    static constexpr int kMaxKept = 256;
    // Openings run at once per volume; more wait, the latest asked for first. An MXF opening claims
    // a large buffer: many at a time would starve the GUI thread.
    static constexpr int kMaxOpenings = 2;

    // stat: takes a file's size and time, on the tracker's thread.
    explicit ClipSourceRowInfoProvider(
        QObject* parent = nullptr, FileStampReader::StatFunction stat = &FileStampReader::statFile);
    ~ClipSourceRowInfoProvider() override;

    std::optional<ClipRowInfo> rowInfo(const QString& path) override;
    void requestInfo(const QString& path, const QModelIndex& row) override;

    static ClipRowInfo toRowInfo(DalvQt::ExtendedClipSource& source);

    // The periodic check; public for tests.
    void purgeRecoveredClips();

    DalvQt::ClipSourceCache* clipSourceCache() const { return mClipSourceCache; }
    FileChangeTracker* changeTracker() const { return mTracker; }

private:
    void onReadyToRead(const QString& path);
    void onChanged(const QString& path);
    // Stops an opening that has not started; false for one in hand.
    bool cancelPending(const QString& path);
    void startOpening(const QString& path);
    // Starts what waits, as far as each volume's openings allow.
    void startWaiting();
    static QString volumeOf(const QString& path);
    int openingsOn(const QString& volume) const;
    void forget(const QString& path);

    DalvQt::ClipSourceCache* mClipSourceCache;
    FileChangeTracker* mTracker;
    // Paths being opened or waiting for their size and time or their turn.
    QSet<QString> mPending;
    QList<QString> mWaiting;
    QSet<QString> mOpen;
    QHash<QString, QString> mOpenVolumes;
    // Paths whose volume was not answering when they were to be opened.
    QSet<QString> mNotAnswering;
    // Paths being opened whose files changed, or whose rows went or were used least: forgotten once opened.
    QSet<QString> mStale;
    QSet<QString> mGone;
    // Paths whose opening gave no source at all.
    QSet<QString> mFailed;
    // The states of the clips opened, taken once.
    QHash<QString, ClipRowInfo> mKnown;
};
