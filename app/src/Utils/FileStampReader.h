#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Takes the size and modification time of files on a thread of its own, so a stalled mount never blocks
// the owner's thread. Paths asked for with readFirst are taken before those of read; a read replaces the
// paths of the read before that are not taken yet. The stamps are delivered by stampsRead on the owner's
// thread, in the order they were taken. The destructor stops the thread; a stat in hand is waited for
// until it has run a second, and one running longer is left to end on its own: it delivers nothing.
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
    // Called on the reader's thread, one path at a time; must not throw.
    using StatFunction = std::function<Stamp(const QString& path)>;

    static Stamp statFile(const QString& path);

    explicit FileStampReader(StatFunction stat = &FileStampReader::statFile, QObject* parent = nullptr);
    ~FileStampReader() override;

    void readFirst(const QString& path);
    void read(const QStringList& paths);

signals:
    void stampsRead(FileStampReader::Stamps stamps);

private:
    struct Shared;
    std::shared_ptr<Shared> mShared;
};
