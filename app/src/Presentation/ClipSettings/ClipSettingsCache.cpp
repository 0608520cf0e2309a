/*
 * Stores snapshot pairs by clip path and tells which keys differ between two snapshots.
 * setCurrentClipPath comes first, since load and save both work on that one path.
 * changedPropertyKeys uses no cache state.
 */
#include "Presentation/ClipSettings/ClipSettingsCache.h"

#include <QtDebug>

ClipSettingsCache::ClipSettingsCache(QObject* parent)
    : QObject(parent)
{
}

void ClipSettingsCache::setCurrentClipPath(const QString& path)
{
    mCurrentClipPath = path;
}

bool ClipSettingsCache::load(SnapshotPair& out) const
{
    if (mCurrentClipPath.isEmpty()) {
        return false;
    }
    const auto entry = mEntries.constFind(mCurrentClipPath);
    if (entry == mEntries.constEnd()) {
        return false;
    }
    out = *entry;
    return true;
}

void ClipSettingsCache::save(const SnapshotPair& snapshots)
{
    if (mCurrentClipPath.isEmpty()) {
        qWarning().noquote() << "ClipSettingsCache: Attempting to save clip diffs with an empty path.";
        return;
    }
    mEntries.insert(mCurrentClipPath, snapshots);
}

QSet<QString> changedPropertyKeys(const PropertySnapshot::Snapshot& a, const PropertySnapshot::Snapshot& b)
{
    QSet<QString> keys;
    const auto collect = [&keys](const PropertySnapshot::Snapshot& one, const PropertySnapshot::Snapshot& other) {
        for (auto it = one.constBegin(); it != one.constEnd(); ++it) {
            if (it.key() == QLatin1String("className")) {
                continue;
            }
            const auto match = other.constFind(it.key());
            if (match == other.constEnd() || *match != it.value()) {
                keys.insert(it.key());
            }
        }
    };
    collect(a, b);
    // The second pass finds the keys that only b has; the set drops repeats. For a = {x:1, y:2}
    // and b = {x:1, y:3, z:4} the passes give y, then y and z, so the result is {y, z}.
    collect(b, a);
    return keys;
}
