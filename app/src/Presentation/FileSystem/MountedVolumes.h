#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The mounted volumes the file browser's drives tree shows: the valid and ready mounts under /media,
// /run/media/<user> and /mnt. Any thread; list() stats every mount, so it may block on a stalled one.
namespace MountedVolumes {

// The volumes' root paths, sorted.
QStringList list();
// The folder whose subtree holds every volume row: the deepest folder above all volume roots, the file
// system root when they share none (and for an empty list).
QString commonParent(const QStringList& volumes);
// Whether the path is a volume root, lies inside one or on the way down to one.
bool isOnVolumePath(const QString& path, const QStringList& volumes);

// Replaces the list for tests; an empty function restores the system's.
void setProvider(std::function<QStringList()> provider);

} // namespace MountedVolumes
