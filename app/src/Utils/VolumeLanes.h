#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Runs calls that touch files on lanes of their own, one per volume: the device (as the mount table names
// it) the path lies on once its symbolic links are followed, each link followed on the lane of the volume
// it lies on (the folders followed are remembered until the mount table changes). A volume that stops
// answering holds only its own lane, and at most kThreadsPerLane threads; a lane holds at most kMaxWaiting
// calls besides. When every thread of a lane is held and none of its calls in hand has ended, nor had its
// thread run (the kernel's count of it on a CPU: a call whose requests are answered, however slowly, runs
// between them), for kNotAnsweringMs, the volume is "not answering": its waiting calls and every later one
// are answered so at once, until a call in hand ends. Threads held by a volume are never joined; the lanes live as long as
// the process. A thread the system refuses to start is warned; its calls wait until one starts (the next
// call, or the keeper's next turn). Any thread.
class VolumeLanes {
public:
    static constexpr int kThreadsPerLane = 4;
    static constexpr int kMaxWaiting = 64;
    static constexpr int kNotAnsweringMs = 4000;
    // An idle lane thread ends after this.
    static constexpr int kIdleThreadMs = 30000;

    // answering: true on a lane thread of the path's volume; false when the call was not run because the
    // volume is not answering or its lane is full: it then runs on the lanes' own thread and must touch
    // no file. Must not throw, nor wait for another lane's call.
    using Task = std::function<void(bool answering)>;
    // The mount table as /proc/self/mountinfo writes it (tests); empty reads the process's.
    using TableFunction = std::function<QByteArray()>;

    static VolumeLanes& shared();
    static QString notAnsweringText();

    // notAnsweringMs: the bound for these lanes (shorter in tests); the shared lanes keep kNotAnsweringMs.
    explicit VolumeLanes(TableFunction table = {}, int notAnsweringMs = kNotAnsweringMs);
    // Only for lanes whose calls all ended (tests); the shared lanes are never destroyed.
    ~VolumeLanes();
    VolumeLanes(const VolumeLanes&) = delete;
    VolumeLanes& operator=(const VolumeLanes&) = delete;

    // The path's folders have their links followed; its last name is taken as written (a link there is
    // followed by the call itself, on the lane of the folder's volume).
    void run(const QString& path, Task task);
    // For a question about the folder itself: its own link, too, is followed first.
    void runInFolder(const QString& folder, Task task);
    // The volume of the path from what is known so far (the links followed before, the mount table);
    // reads no file of the volume.
    QString volumeOf(const QString& path) const;
    // The mount point the path lies on, links of its folders followed as far as known; "/" when none is.
    QString mountOf(const QString& path) const;
    // The file system type the mount table names for the path's mount ("ext4", "nfs4", "fuse.sshfs"), as
    // far as its links are known; empty when none. Reads no file of the volume.
    QString fileSystemTypeOf(const QString& path) const;
    // Lets `hold` go on the lane of the path's volume as known (its last release may touch the volume's
    // files): never refused, it waits while the lane's threads are held.
    void release(const QString& path, std::shared_ptr<void> hold);
    // Whether the known volume of the path is marked not answering; reads no file.
    bool isAnswering(const QString& path) const;

    // Calls running or waiting, on every lane (tests).
    int callsInHand() const;

    struct State;

private:
    std::shared_ptr<State> mState;
};
