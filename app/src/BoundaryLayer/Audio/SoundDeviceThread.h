#pragma once

#include <condition_variable>
#include <mutex>

class QObject;
class QThread;

namespace DalvQt {

// The sound device thread: one for the process, started by the first playback and never ended. Qt Multimedia
// makes its device objects on the thread that first asks for them, and the sound system posts to them from a
// thread of its own: a thread that ended under such a post had its event dispatcher freed as it was woken (a
// heap corrupted at quit), and a later playback heard of no device change. While no playback uses it, the
// thread parks in a wait outside every Qt Multimedia object, so none of them is touched on it while the process
// ends: their static owner is destroyed on the main thread then, and a server's loss handled meanwhile on this
// thread freed the sound system's connection a second time (an abort at exit). Any thread.
class SoundDeviceThread {
public:
    // The thread, started on first use and going on where it parked; null: the system refused it (the next
    // caller asks again). Every use() is matched by one release().
    static QThread* use();
    // The caller is done with the thread: once no user is left it parks at its next pass through its event
    // loop, and this waits at most ms for that; false: it did not park in time (it is inside the sound
    // system), and it parks whenever that call returns.
    static bool release(int ms);
    // Whether nothing of the sound system can run on the thread: no user, and parked (or never started).
    static bool quiet();

private:
    void park();

    std::mutex mMutex; // guards everything below
    std::condition_variable mChanged;
    QThread* mThread = nullptr; // never destroyed: a running thread's object must stay
    QObject* mAnchor = nullptr; // lives on the thread; the parks are posted to it
    int mUsers = 0;
    bool mParked = false;
};

} // namespace DalvQt
