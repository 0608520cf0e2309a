#include "Managers/LookFolderWatch.h"

#include "Managers/LookLibraryWorkers.h"

#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr uint32_t kFolderEvents
    = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

// The inotify descriptor, closed when neither the watch nor a worker using it holds it any more.
struct LookFolderWatch::Descriptor {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

LookFolderWatch::LookFolderWatch(LookLibraryWorkers* workers, QObject* parent)
    : QObject(parent)
    , mWorkers(workers)
    , mDescriptor(std::make_shared<Descriptor>())
{
    if (mDescriptor->fd < 0) {
        qWarning().noquote() << "The look folder cannot be watched:" << std::strerror(errno);
        return;
    }
    mNotifier = new QSocketNotifier(mDescriptor->fd, QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &LookFolderWatch::readEvents);
}

LookFolderWatch::~LookFolderWatch()
{
    // A worker still adding a watch keeps the descriptor until it returns; closing it drops every watch.
    delete mNotifier;
}

void LookFolderWatch::watch(const QString& folder)
{
    if (folder == mFolder)
        return;
    mFolder = folder;
    const quint64 ticket = ++*mTicket;
    const int old = std::exchange(mWatch, -1);
    mSetting = !folder.isEmpty() && mDescriptor->fd >= 0;
    if (mDescriptor->fd < 0)
        return;
    mWorkers->post([descriptor = mDescriptor, folder, old, ticket, latest = mTicket,
                       self = QPointer<LookFolderWatch>(this)]() {
        if (old >= 0)
            inotify_rm_watch(descriptor->fd, old);
        int added = -1;
        if (!folder.isEmpty() && latest->load() == ticket)
            added = inotify_add_watch(descriptor->fd, QFile::encodeName(folder).constData(), kFolderEvents);
        return std::function<void()>([self, ticket, added] {
            if (self)
                self->onAdded(ticket, added);
        });
    });
}

void LookFolderWatch::onAdded(quint64 ticket, int watch)
{
    if (ticket == mTicket->load()) {
        mSetting = false;
        mWatch = watch;
        // Not watched (gone meanwhile, or out of watches): asked for again, it is tried again.
        if (watch < 0)
            mFolder.clear();
        return;
    }
    if (watch < 0)
        return;
    // Another folder was asked for meanwhile (one on a working disk, while this one was held).
    if (watch != mWatch)
        removeWatch(watch);
}

void LookFolderWatch::removeWatch(int watch)
{
    mWorkers->post([descriptor = mDescriptor, watch]() {
        inotify_rm_watch(descriptor->fd, watch);
        return std::function<void()>();
    });
}

void LookFolderWatch::readEvents()
{
    alignas(inotify_event) char buffer[4096];
    bool touched = false;
    bool gone = false;
    for (;;) {
        const ssize_t length = ::read(mDescriptor->fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            if (mWatch >= 0 && event.wd == mWatch) {
                touched = true;
                gone = gone || (event.mask & IN_IGNORED) != 0;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
    if (gone) {
        // The kernel dropped the watch with its folder: asking for the folder again sets a new one.
        mWatch = -1;
        mFolder.clear();
    }
    if (touched)
        emit changed();
}
