#pragma once

#include "Presentation/FileSystem/MountedVolumes.h"

#include <QObject>
#include <QStringList>

#include <memory>

// Reads MountedVolumes::list and the mount table on a thread of its own, at once and then every interval, so a stalled
// mount never blocks the owner's thread; one read at a time, never queued behind a stalled one. Each
// read is delivered by volumesRead, mountsRead and mountIdsRead on the owner's thread. The destructor stops the thread; a read in
// hand is waited for until it has run a second, and one running longer is left to end on its own: it reads nothing
// more and delivers nothing.
class MountedVolumesWatcher : public QObject {
    Q_OBJECT
public:
    explicit MountedVolumesWatcher(int intervalMs, QObject* parent = nullptr);
    ~MountedVolumesWatcher() override;

    // Asks for a read now (or as soon as the running one ends).
    void refresh();

signals:
    void volumesRead(QStringList volumes);
    void mountsRead(MountedVolumes::MountTable mounts);
    // The kernel's numbers of the mounts, read with each table: a number that changed is a mount that went or came.
    void mountIdsRead(MountedVolumes::MountIds ids);

private:
    struct Shared;
    std::shared_ptr<Shared> mShared;
};
