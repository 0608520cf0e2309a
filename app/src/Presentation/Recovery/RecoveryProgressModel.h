#pragma once

#include "Presentation/Recovery/ClipProgress.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QReadWriteLock>
#include <QString>

#include <atomic>
#include <optional>

// One ClipProgress row per recovery output path, with a flag per state telling whether a row has it.
// Changes are announced by signals emitted after the locks are released. GUI thread.
class RecoveryProgressModel : public QObject {
    Q_OBJECT
public:
    explicit RecoveryProgressModel(QObject* parent);

    QList<ClipProgress> clipProgressList() const;
    std::optional<ClipProgress> clipProgress(const QString& outputPath) const;
    // Replaces a row of the same output path.
    void addClipProgress(const ClipProgress& row);
    // A path without a row changes nothing. Source and frame count are never updated.
    void updateClipProgress(const ClipProgress& row);
    bool removeClipProgress(const QString& outputPath);
    bool hasState(RecoveryEnums::ProgressState state) const;

signals:
    void clipProgressAdded(QString sourcePath, QString outputPath);
    void clipProgressRemoved(QString outputPath);
    void clipProgressStateChanged(QString outputPath, RecoveryEnums::ProgressState newState);
    void clipProgressChanged(QString outputPath, int currentFrame, int fps);

private:
    static constexpr int kStates = 6;
    void updateStateFlags();

    mutable QReadWriteLock mRowsLock;
    QHash<QString, ClipProgress> mRows; // guarded by mRowsLock
    QReadWriteLock mFlagsLock;
    std::atomic<bool> mFlags[kStates]{}; // written under mFlagsLock, read without it
};
