#include "Utils/PropertySnapshot.h"

#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>

namespace PropertySnapshot {

namespace {
const QString kClassName = QStringLiteral("className");
} // namespace

Snapshot capture(const QObject* object)
{
    Snapshot snapshot;
    if (object == nullptr)
        return snapshot;
    const QMetaObject* meta = object->metaObject();
    snapshot.insert(kClassName, QString::fromUtf8(meta->className()));
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const char* name = meta->property(i).name();
        snapshot.insert(QString::fromUtf8(name), object->property(name));
    }
    return snapshot;
}

Difference diff(const Snapshot& oldSnapshot, const Snapshot& newSnapshot)
{
    Difference difference;
    difference.insert(kClassName, {oldSnapshot.value(kClassName), newSnapshot.value(kClassName)});
    for (auto it = oldSnapshot.cbegin(); it != oldSnapshot.cend(); ++it) {
        const QVariant newValue = newSnapshot.value(it.key());
        if (it.value() != newValue)
            difference.insert(it.key(), {it.value(), newValue});
    }
    return difference;
}

void apply(const Snapshot& snapshot, QObject* object)
{
    if (object == nullptr)
        return;
    const QMetaObject* meta = object->metaObject();
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        if (it.key() == kClassName)
            continue;
        const int index = meta->indexOfProperty(it.key().toUtf8().constData());
        if (index < 0)
            continue;
        const QMetaProperty property = meta->property(index);
        if (property.isWritable())
            property.write(object, it.value());
    }
}

Snapshot fromDiff(const Difference& difference, int side)
{
    Snapshot snapshot;
    snapshot.insert(kClassName, difference.value(kClassName).first.toString());
    for (auto it = difference.cbegin(); it != difference.cend(); ++it) {
        if (it.key() == kClassName)
            continue;
        snapshot.insert(it.key(), side == 0 ? it.value().second : it.value().first);
    }
    return snapshot;
}

} // namespace PropertySnapshot
