#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// The mounted volumes the file browser's drives tree shows: the valid and ready mounts under /media,
// /run/media/<user> and /mnt. Any thread. The mount points come from the kernel's table; only those under
// the volume folders are asked whether they are ready, so only a stalled volume can block a call.
namespace MountedVolumes {

// Every mount's root path and whether it is ready (a mount outside the volume folders counts as ready).
using MountTable = QHash<QString, bool>;

// The volumes' root paths, sorted.
QStringList list();
// All mounts of the system; asks the volumes under the volume folders, so it may block on a stalled one.
MountTable mountTable();
// The mount points of a /proc/<pid>/mountinfo text, in its order, escapes decoded.
QStringList mountPointsOf(const QByteArray& mountinfo);
// Each mount point's mount, as the kernel numbers it (the first field; a mount stacked on another names the
// point's top one): a volume mounted again at the same path has another number. No file-system call.
using MountIds = QHash<QString, QByteArray>;
MountIds mountIdsOf(const QByteArray& mountinfo);
// The mount numbers of this process's table.
MountIds mountIds();
// Whether the path's mount (the longest mount root above it) is ready; a path under no known mount is
// on the root file system, which counts as ready when the table does not name it. No file-system call.
bool isReady(const MountTable& mounts, const QString& path);
// The folder whose subtree holds every volume row: the deepest folder above all volume roots, the file
// system root when they share none (and for an empty list).
QString commonParent(const QStringList& volumes);
// Whether the path is a volume root, lies inside one or on the way down to one.
bool isOnVolumePath(const QString& path, const QStringList& volumes);

// Replace the list and the mount table for tests; an empty function restores the system's.
void setProvider(std::function<QStringList()> provider);
void setMountTableProvider(std::function<MountTable()> provider);

} // namespace MountedVolumes
