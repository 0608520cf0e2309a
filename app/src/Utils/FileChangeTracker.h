#pragma once

#include "Utils/FileStampReader.h"

#include <QHash>
#include <QObject>
#include <QPersistentModelIndex>
#include <QSet>
#include <QString>

#include <optional>

class QTimer;

// Follows the files that rows of a model are read from, at most maxPaths of them, those used last. A
// followed file is to be read only once its size and time were taken (readyToRead); every interval they
// are taken again, on the reader's thread, and a file whose size or time differ from those before its
// read is reported changed and no longer followed. A file whose row left its model, or beyond the bound,
// is dropped. GUI thread.
class FileChangeTracker : public QObject {
    Q_OBJECT
public:
    FileChangeTracker(int intervalMs, int maxPaths, FileStampReader::StatFunction stat = &FileStampReader::statFile,
        QObject* parent = nullptr);
    ~FileChangeTracker() override;

    // Starts following the file shown by the row (a persistent index is kept); readyToRead follows once
    // its size and time are in. Following a followed file only marks it used.
    void follow(const QString& path, const QModelIndex& row);
    void markUsed(const QString& path);
    bool isFollowed(const QString& path) const { return mEntries.contains(path); }
    // The size and time are in: the file may be read.
    bool isReadable(const QString& path) const;
    void stopFollowing(const QString& path);

    // One check, run every interval: drops the files whose rows are gone or that lie beyond the bound,
    // and asks for the size and time of the others.
    void check();

signals:
    void readyToRead(QString path);
    void changed(QString path);
    void dropped(QString path);
    // The sizes and times of a check were compared.
    void checked();

private:
    struct Entry {
        QPersistentModelIndex row;
        std::optional<FileStampReader::Stamp> stamp;
        quint64 lastUse = 0;
    };
    void onStampsRead(const FileStampReader::Stamps& stamps);

    FileStampReader* mReader;
    QTimer* mTimer;
    int mMaxPaths;
    QHash<QString, Entry> mEntries;
    quint64 mUses = 0;
    // The paths of the check in hand, not yet back.
    QSet<QString> mChecking;
};
