#pragma once

#include "DalvLib/Sdk/LookDescriptor.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Reads look files off the GUI thread, on a thread of its own, and keeps what it learnt of each: a
// folder, a look with its information rows and tool tip, or a file that does not read as a look. A file
// is read once; forget marks it to be read again (a changed file) and keeps what was learnt shown until
// the new reading is in; drop lets it go. Each reading is reported by learnt on the owner's thread. The
// destructor stops the thread; a reading in hand is waited for until it has run a second, and one running
// longer (a stalled mount) is left to end on its own: it delivers nothing. Owner's thread only.
class LookFileReader : public QObject {
    Q_OBJECT
public:
    // (label, value) in display order.
    using InfoRows = QList<QPair<QString, QString>>;
    // Called on the reader's thread; empty when the file does not read as a look. Must not throw.
    using LoadFunction = std::function<std::optional<DalvLib::Sdk::LookDescriptor>(const QString& path)>;

    enum class Kind { Look, Broken, Folder };
    struct Facts {
        Kind kind = Kind::Broken;
        InfoRows rows; // of a look; the default rows otherwise
        QString toolTip; // of a look; empty otherwise
    };

    // Without a load function every file is broken ("no SDK adapter available").
    explicit LookFileReader(LoadFunction load, QObject* parent = nullptr);
    ~LookFileReader() override;

    // Reads the file unless what was learnt of it is current or a reading is under way.
    void read(const QString& path);
    // What was learnt of the file, null before its first reading is in.
    const Facts* facts(const QString& path) const;
    bool isCurrent(const QString& path) const;
    void forget(const QString& path);
    void drop(const QString& path);

    // The information rows of a file that is not a look.
    static InfoRows defaultInfoRows();
    // Readings started so far.
    int readings() const { return mReadings; }

signals:
    void learnt(QString path);

private:
    struct Shared;
    struct Entry {
        std::optional<Facts> facts;
        bool current = false;
        bool reading = false;
        bool wanted = false; // asked for again while a forgotten reading was under way
        quint64 generation = 0;
    };
    void onRead(const QString& path, quint64 generation, const Facts& facts, const QString& warning);

    std::shared_ptr<Shared> mShared;
    QHash<QString, Entry> mEntries;
    quint64 mGenerations = 0;
    int mReadings = 0;
};
