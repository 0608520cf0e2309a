/*
 * Loads look files on one worker thread and keeps the outcome by path for the owner's thread to
 * query. read queues a job, the worker turns it into Facts, and a queued call brings these to
 * onRead, which stores them and emits learnt. The threads meet in Shared, under its mutex, while
 * mEntries and the counters belong to the owner's thread and need no lock. The generation sent
 * along with a job lets onRead recognise a result whose entry was forgotten or dropped in the
 * meantime.
 */
#include "Presentation/LookLibrary/LookFileReader.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Utils/ColorSpaceText.h"
#include "Utils/StoppedThread.h"

#include <QDebug>
#include <QFileInfo>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace LookDescriptorUtils = DalvQt::LookDescriptorUtils;
using DalvQt::Types::colorSpaceDisplayName;

namespace {

struct Job {
    QString path;
    // The entry's generation when the job was queued; onRead compares it with the entry's
    // generation at arrival.
    quint64 generation = 0;
};

// Gives five rows for either type, as many as defaultInfoRows. A Qvk4c look lists its SDR and HDR
// target color spaces in place of the source and target.
LookFileReader::InfoRows infoRowsOf(const QString& path, const LookDescriptorUtils::LookSummary& summary,
    const DalvLib::Sdk::LookDescriptor& look)
{
    // A LUT name that is present but empty counts as no LUT.
    const QString lutName = summary.lut3dName && !summary.lut3dName->empty()
        ? QString::fromStdString(*summary.lut3dName)
        : QStringLiteral("None");
    LookFileReader::InfoRows rows{{QStringLiteral("Look"), QFileInfo(path).completeBaseName()},
        {QStringLiteral("CDL Parameter"), summary.hasCdl ? QStringLiteral("Yes") : QStringLiteral("No")}};
    if (LookDescriptorUtils::lookType(look) == DalvQt::Types::Qvk4c) {
        const auto [sdr, hdr] = LookDescriptorUtils::customDrtColorSpaces(look);
        rows.append({QStringLiteral("CMT - LUT Name"), lutName});
        rows.append({QStringLiteral("SDR - Target Color Space"), colorSpaceDisplayName(sdr)});
        rows.append({QStringLiteral("HDR - Target Color Space"), colorSpaceDisplayName(hdr)});
    } else {
        rows.append({QStringLiteral("Source Color Space"), colorSpaceDisplayName(summary.source)});
        rows.append({QStringLiteral("Target Color Space"), colorSpaceDisplayName(summary.target)});
        rows.append({QStringLiteral("CMT - LUT Name"), lutName});
    }
    return rows;
}

QString toolTipOf(const LookDescriptorUtils::LookSummary& summary)
{
    QString text = QStringLiteral("Source: %1\nTarget: %2\nCDL: %3")
                       .arg(colorSpaceDisplayName(summary.source), colorSpaceDisplayName(summary.target),
                           summary.hasCdl ? QStringLiteral("Yes") : QStringLiteral("No"));
    if (summary.lut3dName && !summary.lut3dName->empty())
        text += QStringLiteral("\n3D LUT: %1").arg(QString::fromStdString(*summary.lut3dName));
    return text;
}

// Reader's thread. The warning names why a file is broken.
LookFileReader::Facts factsOf(const QString& path, const LookFileReader::LoadFunction& load, QString& warning)
{
    using Kind = LookFileReader::Kind;
    // A folder may carry a look suffix in its name, so this is settled before the load function is
    // tried.
    if (QFileInfo(path).isDir())
        return {Kind::Folder, LookFileReader::defaultInfoRows(), {}};
    if (!load) {
        warning = QStringLiteral("- no SDK adapter available");
        return {Kind::Broken, LookFileReader::defaultInfoRows(), {}};
    }
    std::optional<DalvLib::Sdk::LookDescriptor> look;
    // An exception leaving the thread's function would end the program, so whatever loading or
    // summarizing throws makes the file Broken.
    try {
        look = load(path);
        if (look) {
            const LookDescriptorUtils::LookSummary summary = LookDescriptorUtils::summarize(*look);
            return {Kind::Look, infoRowsOf(path, summary, *look), toolTipOf(summary)};
        }
    } catch (...) {
        look.reset();
    }
    warning = QStringLiteral("- unable to parse look metadata");
    return {Kind::Broken, LookFileReader::defaultInfoRows(), {}};
}

} // namespace

// Shared by the reader and its thread, which may outlive the reader when a reading stalls.
struct LookFileReader::Shared {
    explicit Shared(LoadFunction load_)
        : load(std::move(load_))
    {
    }
    // Const, so the worker can call it without holding the mutex.
    const LoadFunction load;
    std::mutex mutex; // guards everything below
    std::condition_variable wake;
    LookFileReader* target = nullptr; // cleared by the reader's destructor
    bool stop = false;
    std::deque<Job> jobs;
    // Together with started, tells the destructor whether a reading is in hand and since when.
    bool busy = false;
    std::chrono::steady_clock::time_point started;
    bool exited = false;
    std::thread thread;
};

LookFileReader::LookFileReader(LoadFunction load, QObject* parent)
    : QObject(parent)
    , mShared(std::make_shared<Shared>(std::move(load)))
{
    // Set before the thread exists, so no lock is needed here.
    mShared->target = this;
    // The thread holds its own shared_ptr, which keeps the mutex, the queue and the load function
    // alive if it outlives the reader.
    mShared->thread = std::thread([shared = mShared] {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            // The stop wins over waiting jobs: whatever is still queued then is never read.
            shared->wake.wait(lock, [&] { return shared->stop || !shared->jobs.empty(); });
            if (shared->stop)
                break;
            const Job job = shared->jobs.front();
            shared->jobs.pop_front();
            shared->busy = true;
            shared->started = std::chrono::steady_clock::now();
            // Reading a file can take long; unlocked, read() and the destructor can take the mutex
            // meanwhile.
            lock.unlock();
            QString warning;
            const Facts facts = factsOf(job.path, shared->load, warning);
            lock.lock();
            shared->busy = false;
            // A reading that returns after the stop (a stalled one, left to end on its own) delivers nothing.
            if (shared->stop)
                break;
            // The lock is held, so the target cannot go meanwhile; a posted call is dropped if it goes later.
            LookFileReader* target = shared->target;
            QMetaObject::invokeMethod(
                target, [target, job, facts, warning] { target->onRead(job.path, job.generation, facts, warning); },
                Qt::QueuedConnection);
        }
        shared->exited = true;
        shared->wake.notify_all();
    });
}

LookFileReader::~LookFileReader()
{
    // Clearing the target and setting the stop under one lock means the worker sees either a
    // living reader or the stop, never a deleted target.
    std::unique_lock lock(mShared->mutex);
    mShared->target = nullptr;
    mShared->stop = true;
    mShared->wake.notify_all();
    StoppedThread::end(lock, mShared->wake, mShared->exited, mShared->thread, mShared->busy, mShared->started,
        "A look file's reading does not end; it is left to end on its own");
}

LookFileReader::InfoRows LookFileReader::defaultInfoRows()
{
    const QString none = QStringLiteral("-");
    return {{QStringLiteral("Look"), none}, {QStringLiteral("CDL Parameter"), none},
        {QStringLiteral("Source Color Space"), none}, {QStringLiteral("Target Color Space"), none},
        {QStringLiteral("3D LUT"), none}};
}

// Queues at most one reading per path at a time, so it is cheap to call on every paint.
void LookFileReader::read(const QString& path)
{
    Entry& entry = mEntries[path];
    if (entry.current)
        return;
    if (entry.reading) {
        // Matters only if the entry is forgotten or dropped before the result arrives: onRead then
        // reads again. Otherwise the arriving result answers this request too.
        entry.wanted = true;
        return;
    }
    entry.reading = true;
    entry.wanted = false;
    ++mReadings;
    const std::lock_guard lock(mShared->mutex);
    mShared->jobs.push_back({path, entry.generation});
    mShared->wake.notify_all();
}

// Facts of a forgotten file are still returned until the new ones replace them. The pointer leads
// into mEntries, so use it before the next call that changes the entries.
const LookFileReader::Facts* LookFileReader::facts(const QString& path) const
{
    const auto found = mEntries.constFind(path);
    return found != mEntries.cend() && found->facts ? &*found->facts : nullptr;
}

bool LookFileReader::isCurrent(const QString& path) const
{
    const auto found = mEntries.constFind(path);
    return found != mEntries.cend() && found->current;
}

// Starts no reading itself. An entry being read at generation 0 may get generation 1 here; the
// result then arrives with 0 and is not stored.
void LookFileReader::forget(const QString& path)
{
    const auto found = mEntries.find(path);
    if (found == mEntries.end())
        return;
    found->current = false;
    found->generation = ++mGenerations;
}

void LookFileReader::drop(const QString& path)
{
    const auto found = mEntries.find(path);
    if (found == mEntries.end())
        return;
    // A reading under way still arrives: it is not kept (the generation differs).
    if (found->reading) {
        // The emptied entry stays while its job is out, so a read() in between sets wanted instead
        // of queueing a second job for the path.
        found->facts.reset();
        found->current = false;
        found->wanted = false;
        found->generation = ++mGenerations;
    } else {
        // No job is out for this path, so an entry made later can start at generation 0 again
        // without matching an old result.
        mEntries.erase(found);
    }
}

void LookFileReader::onRead(const QString& path, quint64 generation, const Facts& facts, const QString& warning)
{
    const auto found = mEntries.find(path);
    if (found == mEntries.end())
        return;
    // Cleared before the generation check, because the read() below would otherwise just set
    // wanted and queue nothing.
    found->reading = false;
    if (found->generation != generation) {
        // Forgotten while being read: what it read may be the file before its change.
        if (found->wanted)
            read(path);
        else if (!found->facts)
            mEntries.erase(found);
        return;
    }
    found->facts = facts;
    found->current = true;
    found->wanted = false;
    if (!warning.isEmpty())
        qWarning() << "Broken look file:" << path << qPrintable(warning);
    // Emitted after the facts are stored, so slots can query them, and last, because a slot may
    // drop the entry that found refers to.
    emit learnt(path);
}
