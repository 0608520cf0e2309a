#include "Utils/VolumeLanes.h"

#include "Utils/ThreadCpuTrace.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;
// How often the keeper looks at the calls in hand.
constexpr auto kKeeperTick = std::chrono::milliseconds(100);
// Folders whose links were followed, kept until the mount table changes or there are this many.
constexpr qsizetype kMaxKnownFolders = 4096;

struct Mount {
    QString point;
    QString device;
    QString type;
};

// A field as /proc/self/mountinfo writes it: space, tab, newline and backslash as octal escapes.
QString unescapedField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && code >= 0 && code < 256) {
                out.append(static_cast<char>(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

// Fields: id, parent id, major:minor, root, mount point, options, optional fields, "-", type, ... Longest mount
// point first.
std::vector<Mount> parseTable(const QByteArray& text)
{
    std::vector<Mount> mounts;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() <= 4 || !fields[4].startsWith('/'))
            continue;
        const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"), 6);
        const QString type = separator > 0 && separator + 1 < fields.size() ? unescapedField(fields[separator + 1]) : QString();
        mounts.push_back({unescapedField(fields[4]), QString::fromLatin1(fields[2]), type});
    }
    std::stable_sort(mounts.begin(), mounts.end(),
        [](const Mount& a, const Mount& b) { return a.point.size() > b.point.size(); });
    return mounts;
}

QString joined(const QString& folder, const QString& name)
{
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool lies(const QString& path, const QString& folder)
{
    return folder == QLatin1String("/") || path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The path absolute and clean, without asking the file system.
QString absoluteClean(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return absolute.isEmpty() ? QStringLiteral("/") : absolute;
}

} // namespace

struct VolumeLanes::State {
    struct Lane {
        std::condition_variable wake;
        std::deque<Task> waiting;
        // Holds let go on this lane: never refused, run when a thread is free.
        std::deque<std::shared_ptr<void>> toRelease;
        struct Call {
            Clock::time_point started;
            pid_t thread = 0; // the lane thread running it
            std::optional<ThreadCpuTrace> trace; // of its thread, as the keeper last saw it
        };
        int threads = 0;
        int idle = 0;
        std::map<quint64, Call> inHand;
        Clock::time_point lastEnded;
        // When the keeper last saw a thread of a call in hand run: the volume answers it, if slowly.
        Clock::time_point lastMoved;
        bool notAnswering = false;
        bool startRefused = false; // warned once until a thread starts again
    };
    // A path's links being followed: `resolved` is followed already, `rest` still to go. A name of the path
    // as asked carries that path up to it, recorded as known once the name is followed (the last name a
    // link brought carries the link's).
    struct Step {
        QString name;
        QString asked;
    };
    struct Walk {
        // The last name of a path asked for, taken as written (a call per question, not two).
        QString leaf;
        QString resolved;
        QList<Step> rest;
        int links = 0;
        Task task;
    };

    State(TableFunction table_, int notAnsweringMs_)
        : table(std::move(table_))
        , notAnswering(std::max(notAnsweringMs_, 1))
    {
    }

    const TableFunction table;
    const std::chrono::milliseconds notAnswering;
    std::mutex mutex; // guards everything below
    int tableFd = -1;
    bool tableRead = false;
    std::vector<Mount> mounts;
    QHash<QString, QString> known;
    QHash<QString, std::shared_ptr<Lane>> lanes;
    std::deque<Task> refused;
    std::condition_variable keeperWake;
    std::condition_variable threadEnded;
    std::thread keeper;
    bool stop = false;
    quint64 calls = 0;
    int threadsAlive = 0;

    // The mutex is held. Reads the table again when the kernel marked it changed (or always, for a table
    // given by a test); a change forgets the links followed.
    void refreshTable()
    {
        if (table) {
            mounts = parseTable(table());
            return;
        }
        if (tableFd < 0)
            tableFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        bool changed = !tableRead || tableFd < 0;
        if (tableFd >= 0) {
            pollfd marked{tableFd, POLLPRI, 0};
            changed = (::poll(&marked, 1, 0) > 0 && (marked.revents & (POLLERR | POLLPRI)) != 0) || changed;
        }
        if (!changed)
            return;
        QFile file(QStringLiteral("/proc/self/mountinfo"));
        if (file.open(QIODevice::ReadOnly))
            mounts = parseTable(file.readAll());
        tableRead = true;
        known.clear();
    }

    // The mutex is held.
    const Mount* mountFor(const QString& resolved) const
    {
        for (const Mount& mount : mounts)
            if (lies(resolved, mount.point))
                return &mount;
        return nullptr;
    }
    QString deviceOf(const QString& resolved) const
    {
        const Mount* mount = mountFor(resolved);
        return mount != nullptr ? mount->device : QString();
    }

    // The mutex is held. The nearest folder at or above `path` whose links were followed, as followed
    // ("/" when none), and the names below it still to follow.
    QString knownPart(const QString& path, QList<Step>* rest) const
    {
        QString prefix = path;
        rest->clear();
        while (prefix != QLatin1String("/")) {
            if (const auto found = known.constFind(prefix); found != known.constEnd())
                return *found;
            rest->prepend({prefix.mid(prefix.lastIndexOf(QLatin1Char('/')) + 1), prefix});
            prefix = parentOf(prefix);
        }
        return QStringLiteral("/");
    }
    // The mutex is held. The folder with the links known so far followed, the rest taken as written.
    QString knownPath(const QString& path) const
    {
        QList<Step> rest;
        QString resolved = knownPart(path, &rest);
        for (const Step& step : std::as_const(rest))
            resolved = joined(resolved, step.name);
        return resolved;
    }

    // The mutex is held.
    void learn(const QString& asked, const QString& resolved)
    {
        if (asked.isEmpty())
            return;
        if (known.size() >= kMaxKnownFolders)
            known.clear();
        known.insert(asked, resolved);
    }

    // The mutex is held.
    void ensureKeeper(const std::shared_ptr<State>& self)
    {
        if (keeper.joinable())
            return;
        try {
            keeper = std::thread([self] { self->keep(self); });
        } catch (const std::system_error& e) {
            // Tried again with the next call; the lanes' own threads still run their calls.
            qWarning() << "The volume lanes' keeper thread could not start:" << e.what();
        }
    }

    // The mutex is held.
    std::shared_ptr<Lane>& laneOf(const QString& device)
    {
        std::shared_ptr<Lane>& slot = lanes[device];
        if (!slot)
            slot = std::make_shared<Lane>();
        return slot;
    }

    // The mutex is held.
    void enqueue(const std::shared_ptr<State>& self, const QString& device, Task task)
    {
        ensureKeeper(self);
        std::shared_ptr<Lane>& slot = laneOf(device);
        Lane& lane = *slot;
        const std::size_t held = lane.inHand.size() + lane.waiting.size();
        if (stop || lane.notAnswering || held >= std::size_t(kThreadsPerLane + kMaxWaiting)) {
            refused.push_back(std::move(task));
            keeperWake.notify_all();
            return;
        }
        lane.waiting.push_back(std::move(task));
        wakeOrStart(self, slot, device);
    }

    // The mutex is held.
    void wakeOrStart(const std::shared_ptr<State>& self, const std::shared_ptr<Lane>& slot, const QString& device)
    {
        Lane& lane = *slot;
        const int queued = int(lane.waiting.size() + lane.toRelease.size());
        if (lane.idle >= queued) {
            lane.wake.notify_one();
            return;
        }
        if (lane.threads >= kThreadsPerLane)
            return;
        ++lane.threads;
        ++threadsAlive;
        try {
            std::thread([self, slot, device] { self->serve(*slot, device); }).detach();
            lane.startRefused = false;
        } catch (const std::system_error& e) {
            // The calls wait; the next call or the keeper's next turn starts a thread again.
            --lane.threads;
            --threadsAlive;
            if (!std::exchange(lane.startRefused, true))
                qWarning() << "A thread for volume" << device << "could not start:" << e.what();
        }
    }

    void serve(Lane& lane, const QString& device)
    {
        const pid_t thread = ::gettid();
        std::unique_lock lock(mutex);
        for (;;) {
            ++lane.idle;
            const bool got = lane.wake.wait_for(lock, std::chrono::milliseconds(kIdleThreadMs),
                [&] { return stop || !lane.waiting.empty() || !lane.toRelease.empty(); });
            --lane.idle;
            if (stop || !got)
                break;
            Task task;
            if (!lane.waiting.empty()) {
                task = std::move(lane.waiting.front());
                lane.waiting.pop_front();
            } else {
                task = [hold = std::move(lane.toRelease.front())](bool) mutable { hold.reset(); };
                lane.toRelease.pop_front();
            }
            const quint64 call = ++calls;
            lane.inHand.emplace(call, Lane::Call{Clock::now(), thread, std::nullopt});
            lock.unlock();
            try {
                task(true);
            } catch (...) {
                qWarning() << "A file call on volume" << device << "failed unexpectedly";
            }
            task = nullptr;
            lock.lock();
            lane.inHand.erase(call);
            lane.lastEnded = Clock::now();
            if (lane.notAnswering) {
                lane.notAnswering = false;
                qInfo() << "Volume" << device << "answers again";
            }
        }
        --lane.threads;
        --threadsAlive;
        threadEnded.notify_all();
    }

    // Marks the volumes whose calls stopped ending, answers the refused calls, and starts a thread for a
    // lane whose calls have none (its start was refused).
    void keep(const std::shared_ptr<State>& self)
    {
        std::unique_lock lock(mutex);
        while (!stop) {
            keeperWake.wait_for(lock, kKeeperTick, [&] { return stop || !refused.empty(); });
            noteMoves(lock);
            const auto now = Clock::now();
            for (auto lane = lanes.begin(); lane != lanes.end(); ++lane) {
                Lane& held = **lane;
                if (held.threads == 0 && (!held.waiting.empty() || !held.toRelease.empty()))
                    wakeOrStart(self, *lane, lane.key());
                // While a thread is free, a long call (a large local clip opened) says nothing of the volume.
                if (held.notAnswering || held.inHand.size() < std::size_t(kThreadsPerLane))
                    continue;
                // Since the oldest call in hand began, or a call last ended or was answered after that.
                Clock::time_point since = held.inHand.begin()->second.started;
                for (const auto& [call, inHand] : held.inHand)
                    since = std::min(since, inHand.started);
                since = std::max({since, held.lastEnded, held.lastMoved});
                if (now - since < notAnswering)
                    continue;
                held.notAnswering = true;
                qWarning() << "Volume" << lane.key() << "is not answering;" << held.inHand.size() << "calls held";
                for (Task& task : held.waiting)
                    refused.push_back(std::move(task));
                held.waiting.clear();
            }
            if (refused.empty())
                continue;
            std::deque<Task> answer = std::exchange(refused, {});
            lock.unlock();
            for (Task& task : answer) {
                try {
                    task(false);
                } catch (...) {
                    qWarning() << "Answering a call of a volume that is not answering failed";
                }
            }
            answer.clear();
            lock.lock();
        }
    }

    // The mutex is held by `lock`, and let go while the kernel is asked. A call whose thread ran since the
    // keeper's last look still gets answers: a share that answers slowly makes long calls, one that stopped
    // answering holds its threads off the CPUs.
    void noteMoves(std::unique_lock<std::mutex>& lock)
    {
        struct Look {
            std::shared_ptr<Lane> lane;
            quint64 call;
            pid_t thread;
            std::optional<ThreadCpuTrace> trace;
        };
        std::vector<Look> looks;
        for (const std::shared_ptr<Lane>& lane : std::as_const(lanes))
            if (!lane->notAnswering)
                for (const auto& [call, inHand] : lane->inHand)
                    looks.push_back({lane, call, inHand.thread, std::nullopt});
        if (looks.empty())
            return;
        lock.unlock();
        for (Look& look : looks)
            look.trace = ThreadCpuTrace::of(look.thread);
        lock.lock();
        const auto now = Clock::now();
        for (const Look& look : looks) {
            const auto inHand = look.lane->inHand.find(look.call);
            if (inHand == look.lane->inHand.end())
                continue;
            if (look.trace && inHand->second.trace && *look.trace != *inHand->second.trace)
                look.lane->lastMoved = now;
            inHand->second.trace = look.trace;
        }
    }

    // Follows the walk's links, each on its volume's lane; `onLane`: the device whose lane runs this (none on
    // the asker's thread). Ends by handing the task to the lane of the path it found.
    static void advance(const std::shared_ptr<State>& self, Walk walk, const std::optional<QString>& onLane)
    {
        for (;;) {
            std::unique_lock lock(self->mutex);
            self->refreshTable();
            if (walk.rest.isEmpty()) {
                if (!walk.leaf.isEmpty())
                    walk.resolved = joined(walk.resolved, std::exchange(walk.leaf, QString()));
                const QString device = self->deviceOf(walk.resolved);
                if (device != onLane) {
                    self->enqueue(self, device, std::move(walk.task));
                    return;
                }
                // Already on its lane: the question is asked here, in the same turn.
                lock.unlock();
                walk.task(true);
                return;
            }
            const Step step = walk.rest.front();
            if (step.name.isEmpty() || step.name == QLatin1String(".") || step.name == QLatin1String("..")) {
                if (step.name == QLatin1String(".."))
                    walk.resolved = parentOf(walk.resolved);
                self->learn(step.asked, walk.resolved);
                walk.rest.pop_front();
                continue;
            }
            const QString next = joined(walk.resolved, step.name);
            const QString device = self->deviceOf(next);
            if (device != onLane) {
                auto task = [self, walk = std::move(walk), device](bool answering) mutable {
                    if (!answering) {
                        walk.task(false);
                        return;
                    }
                    advance(self, std::move(walk), device);
                };
                self->enqueue(self, device, std::move(task));
                return;
            }
            lock.unlock();
            struct stat info = {};
            const QByteArray encoded = QFile::encodeName(next);
            if (::lstat(encoded.constData(), &info) != 0) {
                // The rest is not there (or not reachable): the question finds that out on its lane.
                for (const Step& left : std::as_const(walk.rest))
                    walk.resolved = joined(walk.resolved, left.name);
                walk.resolved = QDir::cleanPath(walk.resolved);
                walk.rest.clear();
                continue;
            }
            walk.rest.pop_front();
            QByteArray target(4096, '\0');
            const ssize_t length = S_ISLNK(info.st_mode)
                ? ::readlink(encoded.constData(), target.data(), std::size_t(target.size()))
                : -1;
            if (length <= 0 || length >= target.size() || ++walk.links > kMaxLinks) {
                walk.resolved = next;
                if (S_ISDIR(info.st_mode)) {
                    lock.lock();
                    self->learn(step.asked, walk.resolved);
                }
                continue;
            }
            target.truncate(length);
            const QString to = QFile::decodeName(target);
            if (to.startsWith(QLatin1Char('/')))
                walk.resolved = QStringLiteral("/");
            QList<Step> brought;
            for (const QString& name : to.split(QLatin1Char('/'), Qt::SkipEmptyParts))
                brought.append({name, QString()});
            if (brought.isEmpty())
                brought.append({QStringLiteral("."), QString()});
            brought.last().asked = step.asked;
            walk.rest = brought + walk.rest;
        }
    }
};

namespace {

void startWalk(const std::shared_ptr<VolumeLanes::State>& state, const QString& folder, VolumeLanes::State::Walk walk)
{
    {
        std::lock_guard lock(state->mutex);
        state->refreshTable();
        walk.resolved = state->knownPart(folder, &walk.rest);
    }
    VolumeLanes::State::advance(state, std::move(walk), std::nullopt);
}

} // namespace

VolumeLanes& VolumeLanes::shared()
{
    // Threads held by a volume may outlive everything else: never destroyed.
    static VolumeLanes* const lanes = new VolumeLanes;
    return *lanes;
}

QString VolumeLanes::notAnsweringText()
{
    return QCoreApplication::translate("VolumeLanes", "The volume is not answering.");
}

VolumeLanes::VolumeLanes(TableFunction table, int notAnsweringMs)
    : mState(std::make_shared<State>(std::move(table), notAnsweringMs))
{
}

VolumeLanes::~VolumeLanes()
{
    std::unique_lock lock(mState->mutex);
    mState->stop = true;
    for (const auto& lane : std::as_const(mState->lanes))
        lane->wake.notify_all();
    mState->keeperWake.notify_all();
    mState->threadEnded.wait(lock, [&] { return mState->threadsAlive == 0; });
    std::thread keeper = std::move(mState->keeper);
    lock.unlock();
    if (keeper.joinable())
        keeper.join();
}

void VolumeLanes::run(const QString& path, Task task)
{
    const QString absolute = absoluteClean(path);
    if (absolute == QLatin1String("/")) {
        runInFolder(absolute, std::move(task));
        return;
    }
    State::Walk walk;
    walk.leaf = absolute.mid(absolute.lastIndexOf(QLatin1Char('/')) + 1);
    walk.task = std::move(task);
    startWalk(mState, parentOf(absolute), std::move(walk));
}

void VolumeLanes::runInFolder(const QString& folder, Task task)
{
    State::Walk walk;
    walk.task = std::move(task);
    startWalk(mState, absoluteClean(folder), std::move(walk));
}

QString VolumeLanes::volumeOf(const QString& path) const
{
    std::lock_guard lock(mState->mutex);
    mState->refreshTable();
    return mState->deviceOf(mState->knownPath(absoluteClean(path)));
}

QString VolumeLanes::mountOf(const QString& path) const
{
    std::lock_guard lock(mState->mutex);
    mState->refreshTable();
    const Mount* mount = mState->mountFor(mState->knownPath(absoluteClean(path)));
    return mount != nullptr ? mount->point : QStringLiteral("/");
}

void VolumeLanes::release(const QString& path, std::shared_ptr<void> hold)
{
    if (!hold)
        return;
    std::lock_guard lock(mState->mutex);
    mState->refreshTable();
    const QString device = mState->deviceOf(mState->knownPath(absoluteClean(path)));
    std::shared_ptr<State::Lane>& slot = mState->laneOf(device);
    mState->ensureKeeper(mState);
    slot->toRelease.push_back(std::move(hold));
    mState->wakeOrStart(mState, slot, device);
}

QString VolumeLanes::fileSystemTypeOf(const QString& path) const
{
    std::lock_guard lock(mState->mutex);
    mState->refreshTable();
    const Mount* mount = mState->mountFor(mState->knownPath(absoluteClean(path)));
    return mount != nullptr ? mount->type : QString();
}

bool VolumeLanes::isAnswering(const QString& path) const
{
    std::lock_guard lock(mState->mutex);
    mState->refreshTable();
    const auto lane = mState->lanes.constFind(mState->deviceOf(mState->knownPath(absoluteClean(path))));
    return lane == mState->lanes.constEnd() || !(*lane)->notAnswering;
}

int VolumeLanes::callsInHand() const
{
    std::lock_guard lock(mState->mutex);
    int calls = 0;
    for (const auto& lane : std::as_const(mState->lanes))
        calls += int(lane->inHand.size() + lane->waiting.size() + lane->toRelease.size());
    return calls;
}
