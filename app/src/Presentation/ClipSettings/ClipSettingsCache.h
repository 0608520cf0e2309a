#pragma once

#include "Utils/PropertySnapshot.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

// Per clip path, the (model, constraints) snapshots of the settings a clip had when first shown, so a
// clip closed and reopened is still compared with them. Entries are never removed. GUI thread.
class ClipSettingsCache : public QObject {
    Q_OBJECT

public:
    using SnapshotPair = QPair<PropertySnapshot::Snapshot, PropertySnapshot::Snapshot>;

    explicit ClipSettingsCache(QObject* parent = nullptr);

    void setCurrentClipPath(const QString& path);
    QString currentClipPath() const { return mCurrentClipPath; }
    // False for an empty current path or one without an entry; otherwise copies the entry.
    bool load(SnapshotPair& out) const;
    // Stores under the current path, replacing an older entry; nothing (and a warning) for an empty path.
    void save(const SnapshotPair& snapshots);

private:
    QString mCurrentClipPath;
    QHash<QString, SnapshotPair> mEntries;
};

// The keys of either snapshot, "className" aside, that are missing from the other or hold another value.
QSet<QString> changedPropertyKeys(const PropertySnapshot::Snapshot& a, const PropertySnapshot::Snapshot& b);
