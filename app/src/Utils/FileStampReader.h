#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Takes the size and modification time of files off the owner's thread, on one thread per volume (the
// mount a path lies on), so a stalled mount never blocks the owner's thread nor the files of another
// volume. Paths asked for with readFirst are taken before those of read on their volume; a read replaces
// the paths of the read before that are not taken yet. The stamps are delivered by stampsRead on the
// owner's thread, each volume's in the order they were taken. The destructor stops the threads; a stat in
// hand is waited for until it has run a second, and one running longer is left to end on its own: it
// delivers nothing.
class FileStampReader : public QObject {
    Q_OBJECT
public:
    struct Stamp {
        bool exists = false;
        qint64 size = 0;
        qint64 modifiedMs = 0;
        bool operator==(const Stamp&) const = default;
    };
    using Stamps = QHash<QString, Stamp>;
    // Called on a volume's thread, one path at a time; threads of several volumes call it at once. Must
    // not throw.
    using StatFunction = std::function<Stamp(const QString& path)>;
    // The volume a path lies on, without a call on its file system; owner's thread.
    using VolumeFunction = std::function<QString(const QString& path)>;

    static Stamp statFile(const QString& path);
    // The mount point the path lies on, its links followed as far as the volume lanes know them, from the
    // system's mount table; "/" when none is known. Reads no file of the path's file system; any thread.
    static QString mountOf(const QString& path);

    explicit FileStampReader(StatFunction stat = &FileStampReader::statFile, QObject* parent = nullptr);
    FileStampReader(StatFunction stat, VolumeFunction volumeOf, QObject* parent = nullptr);
    ~FileStampReader() override;

    void readFirst(const QString& path);
    void read(const QStringList& paths);

signals:
    void stampsRead(FileStampReader::Stamps stamps);

private:
    struct Lane;
    struct Shared;
    QString volumeOf(const QString& path) const;
    // The volume's lane, made and started on first use; null when the system refused its thread (its
    // paths are then not read). The mutex is held.
    Lane* laneOf(const QString& volume);

    std::shared_ptr<Shared> mShared;
    VolumeFunction mVolumeOf;
};
