#pragma once

#include <QHash>
#include <QPair>
#include <QString>
#include <QVariant>

class QObject;

// Records of an object's Qt properties for undo and redo: capture, compare, and write back. Every
// record holds the class name under "className". Reentrant; read and write an object on its own thread.
namespace PropertySnapshot {

// Property name to value.
using Snapshot = QHash<QString, QVariant>;
// Key to (old value, new value).
using Difference = QHash<QString, QPair<QVariant, QVariant>>;

// Every declared property, inherited ones included (dynamic properties are not recorded); an empty
// snapshot for a null object.
Snapshot capture(const QObject* object);
// The keys of the old snapshot whose values differ in the new one, plus "className" always; keys
// present only in the new snapshot are not considered.
Difference diff(const Snapshot& oldSnapshot, const Snapshot& newSnapshot);
// Writes each writable property of the snapshot; unknown names and read-only properties are skipped
// silently. Does nothing for a null object, so a caller that keeps a QPointer to an object that is
// gone applies nothing.
void apply(const Snapshot& snapshot, QObject* object);
// Side 0: the new values (for redo); any other side: the old values (for undo). "className" is always
// the old class name.
Snapshot fromDiff(const Difference& difference, int side);

} // namespace PropertySnapshot
