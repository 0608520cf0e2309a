/*
 * Runs clip verifications, clip comparisons and hash list jobs on a fixed set of worker threads
 * and keeps a record of each, which snapshot copies out. A job enters through add, waits in a
 * queue, and is taken by workerLoop, which hands its work a JobContext for progress, pauses and
 * cancellation. The work stores its own verdict and report; the worker adds the running time and
 * turns an escaped exception into an error. A cancel settles the record at once, while the thread
 * unwinds later through an exception. One mutex guards the records and queues, and one condition
 * variable wakes every kind of waiter.
 */
#include "Core/Verification/VerificationJobs.h"

#include "BoundaryLayer/DalvLibUtils.h"

#include "DalvHashList/Error.h"
#include "DalvHashList/FolderCheck.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/AudioFrameBuffer.h"
#include "DalvLib/Input/ClipSourceDecorator.h"
#include "DalvLib/Input/Compare.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/MetadataUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <QDebug>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A frame's picture larger than this is refused rather than allocated.
constexpr std::size_t kMaxImageBytes = std::size_t{1} << 30;

// Thrown by checkpoint to unwind a job's work. It does not derive from std::exception, so handlers
// that turn a read error into a message, such as the one in frameLabel, let it pass up to
// workerLoop.
struct JobCancelled {};

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// Owned jointly by the VerificationJobs object and its workers, so a worker left behind at
// shutdown can still lock the mutex and look up its record after the object is gone.
struct VerificationJobs::Shared {
    struct Record {
        Job job;
        // Set by cancelRecord and never cleared. From then on record() hides the job from its own
        // work, so the cancelled state stands.
        bool cancel = false;
        // The request only: a running job shows Paused once its thread reaches a checkpoint.
        bool pause = false;
        // Stays here until a worker takes the job; resume and cancel read it as the sign that the
        // job has not started.
        std::function<void(VerificationJobs::JobContext&)> work;
        // Start of the present running stretch, with meaning only while the state is Running.
        // Earlier stretches are already summed in secondsRunning.
        Clock::time_point runningSince{};
    };

    // Written once before the first worker starts and only read afterwards, which is why it is
    // read without the lock.
    Creator creator;
    mutable std::mutex mutex; // guards everything below
    // Idle workers, paused jobs and shutDown all wait on this one condition. It is signalled with
    // notify_all, since notify_one could wake a waiter whose own condition has not changed and
    // leave the right one asleep.
    std::condition_variable changed;
    std::map<int, Record> records;
    std::deque<int> queue;
    std::deque<std::function<void()>> tasks; // run before the queued jobs
    // Ids count up and are not given out again, so a thread that looks up a removed job finds
    // nothing rather than a newer job.
    int nextId = 1;
    std::vector<bool> workerEnded; // by worker; set as its last step
    bool stopping = false;
};

// What a job's work sees of its record: progress, pauses and cancellation.
struct VerificationJobs::JobContext {
    std::shared_ptr<VerificationJobs::Shared> shared;
    int id;
    Clock::time_point lastReport{};

    // The record of a job not cancelled. A cancelled job may be forgotten (removeFinished) while its work
    // still runs, so a missing record counts as cancelled.
    Shared::Record* record() const {
        // The caller must hold the mutex, and the pointer is good only as long as it does: once
        // the lock is released, removeFinished may erase a finished record.
        const auto found = shared->records.find(id);
        return found == shared->records.end() || found->second.cancel ? nullptr : &found->second;
    }

    // Waits while paused; throws JobCancelled once cancelled.
    void checkpoint() {
        std::unique_lock lock(shared->mutex);
        Shared::Record* r = record();
        while (r != nullptr && r->pause) {
            // Stops the clock on the first pass only; a wake-up meant for another waiter finds the
            // state Paused and adds nothing. A job that runs 10 s, pauses 60 s and runs 5 s more
            // counts 10 here and 5 in workerLoop, 15 in all.
            if (r->job.state == VerificationJobs::State::Running) {
                r->job.secondsRunning += std::chrono::duration<double>(Clock::now() - r->runningSince).count();
                r->job.state = VerificationJobs::State::Paused;
            }
            shared->changed.wait(lock);
            // The wait gave up the mutex, so the record may have been cancelled or erased
            // meanwhile and is looked up afresh.
            r = record();
        }
        if (r == nullptr) throw JobCancelled{};
        // Resuming a started job only clears the request; the state changes here, so the clock
        // restarts when the work really goes on and the pause is not counted.
        if (r->job.state == VerificationJobs::State::Paused) {
            r->job.state = VerificationJobs::State::Running;
            r->runningSince = Clock::now();
        }
    }

    // Asks without waiting or throwing, for the recovery scan's callback, which ends the scan
    // through cancelRecovery instead of an exception.
    bool cancelRequested() const {
        std::lock_guard lock(shared->mutex);
        return record() == nullptr;
    }

    // A cancelled job's record says so already; nothing the work still reports changes it.
    template <class F>
    void update(F&& f) {
        // The callback runs under the mutex, which is not recursive, so it must not call this
        // context or the public methods, and it should be short because other workers and snapshot
        // wait for it.
        std::lock_guard lock(shared->mutex);
        if (Shared::Record* r = record()) f(r->job);
    }

    void progress(std::uint64_t bytesDone, std::uint64_t bytesTotal, std::uint64_t framesDone,
                  std::uint64_t framesTotal) {
        // The counts are stored before the checkpoint, so a job that pauses here shows the step it
        // has just done. Each report is thereby also a place where the work can be held or ended
        // by JobCancelled.
        update([&](VerificationJobs::Job& j) {
            j.bytesDone = bytesDone;
            j.bytesTotal = bytesTotal;
            j.framesDone = framesDone;
            j.framesTotal = framesTotal;
        });
        checkpoint();
    }
};

namespace {

// Negative frame numbers stand for the clip as a whole. Frame 12 gives "Frame 12", followed by its
// timecode in brackets if it has one. Metadata that cannot be read costs only the timecode, so a
// difference in a damaged frame still gets its line.
QString frameLabel(DalvLib::Input::IClipSource& source, std::int64_t frame) {
    if (frame < 0) return QStringLiteral("Clip");
    QString label = QStringLiteral("Frame %1").arg(frame);
    try {
        const auto m = source.getDynamicMetadata(static_cast<std::uint64_t>(frame));
        if (m.timecode) label += QStringLiteral(" (%1)").arg(fromStd(DalvLib::MetadataUtils::timecodeToString(*m.timecode)));
    } catch (const std::exception&) {
    }
    return label;
}

void addDifferences(DalvLib::Input::IClipSource& labels, const QString& clipName,
                    const DalvLib::Input::FrameDifferences& differences, const std::vector<std::string>& statics,
                    QStringList& out) {
    for (const auto& s : statics) out << QStringLiteral("%1, clip metadata: %2").arg(clipName, fromStd(s));
    for (const auto& [frame, messages] : differences)
        for (const auto& m : messages) out << QStringLiteral("%1, %2: %3").arg(clipName, frameLabel(labels, frame), fromStd(m));
}

// The clips below a folder: MXF and QuickTime files, and each folder that holds frame files as one clip.
QStringList clipsUnder(const QString& folder) {
    QStringList clips;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    QSet<QString> frameFolders;
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isFile()) continue;
        const QString suffix = info.suffix().toLower();
        if (suffix == QLatin1String("mxf") || suffix == QLatin1String("mov")) {
            clips << path;
        } else if (suffix == QLatin1String("qrv") || suffix == QLatin1String("qrx")) {
            // A folder is listed at its first frame file and skipped for the rest: 500 frame files
            // in one folder add one entry, the folder's path.
            if (!frameFolders.contains(info.path())) {
                frameFolders.insert(info.path());
                clips << info.path();
            }
        }
    }
    // The iterator promises no order; sorting gives the same sequence of clips and report lines on
    // each run.
    clips.sort();
    return clips;
}

std::unique_ptr<DalvLib::Input::IClipSource> openClip(const QString& path, QString* error) {
    std::optional<DalvLib::Result> failure;
    auto source = DalvQt::DalvLibUtils::createClipSource(path, &failure);
    // The error text is written only on failure, with a general sentence when the library gave no
    // reason. Callers therefore test the returned pointer, not the text.
    if (!source)
        *error = failure ? fromStd(std::string(failure->what())) : QStringLiteral("The clip could not be opened.");
    return source;
}

// A recording cut short (no footer or index) is made readable up to its last complete frame by a scan
// that only reads the file. Returns whether the clip was cut.
bool openCutRecording(DalvLib::Input::IClipSource& source, VerificationJobs::JobContext& ctx) {
    // The cast needs the clip as it was opened: once wrapped in PausableReads it is no longer an
    // MxfSource, and a cut recording would go unnoticed.
    auto* mxf = dynamic_cast<DalvLib::Input::MxfSource*>(&source);
    if (mxf == nullptr || !mxf->needsRecovery()) return false;
    // The callback looks at cancellation only, so a pause asked for during the scan takes hold at
    // the checkpoint after it.
    mxf->recover([&](std::string_view, float) {
        if (ctx.cancelRequested()) mxf->cancelRecovery();
    });
    // Comes before the test below, because a cancelled scan also leaves the clip needing recovery
    // and would otherwise be reported as a read error.
    ctx.checkpoint();
    if (mxf->needsRecovery()) DALV_THROW(MXF_ERROR, "the scan of the cut recording ended early");
    return true;
}

// A clip whose every picture or sound read first honours the job's pause and cancel, so a job stops
// within a piece of a frame, not at the end of a frame that may take long on a slow share.
class PausableReads : public DalvLib::Input::ClipSourceDecorator {
public:
    PausableReads(std::shared_ptr<DalvLib::Input::IClipSource> source, VerificationJobs::JobContext& ctx)
        : ClipSourceDecorator(std::move(source)), mCtx(ctx) {}

    void readImage(std::uint64_t frame, DalvLib::span<std::uint8_t> buffer) override {
        mCtx.checkpoint();
        ClipSourceDecorator::readImage(frame, buffer);
    }
    bool readImagePart(std::uint64_t frame, std::uint64_t offset, DalvLib::span<std::uint8_t> buffer) override {
        // A call with an empty buffer asks for no bytes, so it goes straight through and neither
        // waits nor throws.
        if (!buffer.empty()) mCtx.checkpoint();
        return ClipSourceDecorator::readImagePart(frame, offset, buffer);
    }
    void readAudio(std::uint64_t frame, DalvLib::span<DalvLib::span<std::uint8_t>> buffers) override {
        mCtx.checkpoint();
        ClipSourceDecorator::readAudio(frame, buffers);
    }

private:
    // A reference to the context on the worker's stack in workerLoop. The wrapper must not outlive
    // the job's work, so verifyWork and compareWork keep theirs local.
    VerificationJobs::JobContext& mCtx;
};

// The codec family alone decides, without reading a frame. It chooses between checking checksums
// and merely reading the clip through in verifyWork.
bool hasCameraChecksums(DalvLib::Input::IClipSource& source) {
    const auto family = source.getCodecFamily();
    return family == DalvLib::CodecFamily::UlvorawUncompressed || family == DalvLib::CodecFamily::UlvorawVrx;
}

// The bytes of a clip's files: the file, or a folder's frame files.
std::uint64_t clipBytes(const QString& clip) {
    const QFileInfo info(clip);
    // Sizes are held at zero or above before the cast, since a negative number turned unsigned
    // would become an enormous total.
    if (!info.isDir()) return static_cast<std::uint64_t>(std::max<qint64>(info.size(), 0));
    std::uint64_t bytes = 0;
    for (const QFileInfo& frame : QDir(clip).entryInfoList({QStringLiteral("*.qrv"), QStringLiteral("*.qrx")}, QDir::Files))
        bytes += static_cast<std::uint64_t>(std::max<qint64>(frame.size(), 0));
    return bytes;
}

// A verification's progress over its clips, in frames and in the bytes of their files. The totals grow as
// each clip is opened; within a clip, its bytes are counted in proportion to its frames done.
struct ClipsProgress {
    VerificationJobs::JobContext& ctx;
    std::uint64_t framesBefore = 0, framesAll = 0;
    std::uint64_t bytesBefore = 0, bytesAll = 0;
    std::uint64_t frames = 0, bytes = 0; // of the clip being read

    // Called once per clip, before its first frame report. It raises the totals, so the overall
    // share done can drop when a further clip is opened.
    void open(std::uint64_t clipFrames, std::uint64_t clipFileBytes) {
        frames = clipFrames;
        bytes = clipFileBytes;
        framesAll += frames;
        bytesAll += bytes;
    }
    void frame(std::uint64_t done) {
        // The product of bytes and frames may exceed 64 bits, so it is formed in long double. With
        // 1000 bytes and 4 frames, done 1 gives 250 and done 4 gives 1000; done is capped so that
        // the part never exceeds the clip. A clip without frames counts whole, which also avoids
        // dividing by zero.
        const std::uint64_t part = frames == 0 ? bytes
            : static_cast<std::uint64_t>(static_cast<long double>(bytes) * static_cast<long double>(std::min(done, frames)) /
                                         static_cast<long double>(frames));
        ctx.progress(bytesBefore + part, bytesAll, framesBefore + done, framesAll);
    }
    // The clip is done, read to its end or not.
    void close() {
        // Counts the whole clip even if reading stopped early, so that the bar still reaches its
        // total after a failure. For a clip that failed before open, both numbers are zero and
        // nothing is added. It uses update rather than progress, so it neither waits nor throws.
        framesBefore += frames;
        bytesBefore += bytes;
        frames = bytes = 0;
        ctx.update([&](VerificationJobs::Job& j) {
            j.bytesDone = bytesBefore;
            j.bytesTotal = bytesAll;
            j.framesDone = framesBefore;
            j.framesTotal = framesAll;
        });
    }
};

// Every frame's picture, audio and metadata read once, in order.
void readThrough(DalvLib::Input::IClipSource& source, ClipsProgress& progress) {
    const std::uint64_t frames = source.getFrameCount();
    std::vector<std::uint8_t> image;
    for (std::uint64_t f = 0; f < frames; ++f) {
        (void)source.getDynamicMetadata(f);
        const std::size_t size = source.getImageSize(f);
        // Checked before the buffer is resized, as the size comes from the file. A picture of
        // exactly 1 GiB still passes; a larger one throws, and verifyWork counts the clip as
        // failed.
        if (size > kMaxImageBytes) DALV_THROW(INVALID_VALUE, "frame " << f << " claims a picture of " << size << " bytes");
        image.resize(size);
        source.readImage(f, DalvLib::span<std::uint8_t>(image.data(), image.size()));
        if (source.getAudioChannelCount() > 0) {
            DalvLib::Input::AudioFrameBuffer audio(source, f);
            source.readAudio(f, audio.channels);
        }
        // Frame indexes start at 0 while progress counts frames done, hence the 1. The call is
        // also a checkpoint after the frame.
        progress.frame(f + 1);
    }
}

// The job's result as a JSON document: what it checked, the verdict and every difference.
QString reportOf(const VerificationJobs::Job& job) {
    QJsonObject report;
    report[QStringLiteral("kind")] = VerificationJobs::kindText(job.kind);
    report[QStringLiteral("targets")] = QJsonArray::fromStringList(job.targets);
    report[QStringLiteral("result")] = VerificationJobs::stateText(job.state);
    report[QStringLiteral("summary")] = job.summary;
    report[QStringLiteral("details")] = QJsonArray::fromStringList(job.details);
    // Empty lists are left out, so a reader of the report must take a missing key as an empty
    // list. The details array is written even when empty.
    if (!job.failedClips.isEmpty()) report[QStringLiteral("failedClips")] = QJsonArray::fromStringList(job.failedClips);
    if (!job.passedClips.isEmpty()) report[QStringLiteral("passedClips")] = QJsonArray::fromStringList(job.passedClips);
    if (!job.cutClips.isEmpty()) report[QStringLiteral("cutClips")] = QJsonArray::fromStringList(job.cutClips);
    if (!job.hashListWritten.isEmpty()) report[QStringLiteral("hashListWritten")] = job.hashListWritten;
    return QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Indented));
}

void verifyWork(VerificationJobs::JobContext& ctx, const QStringList& targets) {
    QStringList clips;
    for (const QString& t : targets) {
        // A folder with frame files directly in it is itself one clip; a folder without is
        // searched for clips at every depth. Anything else, even a path that does not exist, is
        // passed on as a clip so that its failure to open is reported by name.
        if (QFileInfo(t).isDir() && !QDir(t).entryList({QStringLiteral("*.qrv"), QStringLiteral("*.qrx")}, QDir::Files).size())
            clips << clipsUnder(t);
        else
            clips << t;
    }
    QStringList details, failed, passed, cut;
    int noChecksums = 0;
    ClipsProgress progress{ctx};
    for (const QString& clip : clips) {
        ctx.checkpoint();
        ctx.update([&](VerificationJobs::Job& j) { j.current = clip; });
        const QString name = QFileInfo(clip).fileName();
        QString error;
        std::shared_ptr<DalvLib::Input::IClipSource> opened = openClip(clip, &error);
        // One clip that does not open fails the job but does not end it; the remaining clips are
        // still checked. Nothing was added to the progress yet, so close is skipped.
        if (!opened) {
            details << QStringLiteral("%1: could not be read: %2").arg(name, error);
            failed << clip;
            continue;
        }
        try {
            // Done before the frame count is read, because the scan is what makes the frames of a
            // cut recording readable.
            const bool isCut = openCutRecording(*opened, ctx);
            const auto source = std::make_unique<PausableReads>(opened, ctx);
            const std::uint64_t frames = source->getFrameCount();
            progress.open(frames, clipBytes(clip));
            if (isCut) {
                cut << clip;
                // With 25 complete frames the text says "frames 0 to 24". Zero frames has a text
                // of its own, as the unsigned 0 - 1 would wrap to a huge number. Being cut does
                // not fail a clip; its readable frames decide.
                details << (frames == 0
                    ? QStringLiteral("%1: the recording is cut short and holds no complete frame.").arg(name)
                    : QStringLiteral("%1: the recording is cut short (it needs recovery); frames 0 to %2, up to its "
                                     "last complete frame, were checked.").arg(name).arg(frames - 1));
            }
            if (hasCameraChecksums(*source)) {
                DalvLib::Input::FrameDifferences differences;
                const auto [ok, supported] = DalvLib::Input::verifyVideoFrameChecksums(
                    *source, differences, nullptr, [&](std::uint64_t done, std::uint64_t) { progress.frame(done); });
                (void)supported;
                addDifferences(*source, name, differences, {}, details);
                (ok ? passed : failed) << clip;
            } else {
                readThrough(*source, progress);
                ++noChecksums;
                details << QStringLiteral("%1: read through, %2 frames; this kind of clip carries no camera checksums.")
                               .arg(name)
                               .arg(frames);
                passed << clip;
            }
        } catch (const JobCancelled&) {
            // A cancel ends the whole job rather than failing this clip, so it is passed on to
            // workerLoop.
            throw;
        } catch (const std::exception& e) {
            details << QStringLiteral("%1: could not be read: %2").arg(name, QString::fromUtf8(e.what()));
            failed << clip;
        }
        progress.close();
    }
    // Lists, state, summary and report are set in a single update, so snapshot never sees a
    // verdict without its details. If the job was cancelled meanwhile, none of it is stored.
    ctx.update([&](VerificationJobs::Job& j) {
        j.details = details;
        j.failedClips = failed;
        j.passedClips = passed;
        j.cutClips = cut;
        // Starts with a space because it is appended to a finished sentence: three cut clips give
        // " 3 clips are cut short, ...".
        const QString cutNote = cut.isEmpty() ? QString()
            : QStringLiteral(" %1 cut short, checked up to the last complete frame.")
                  .arg(cut.size() == 1 ? QStringLiteral("1 clip is") : QStringLiteral("%1 clips are").arg(cut.size()));
        if (clips.isEmpty()) {
            j.state = VerificationJobs::State::Failed;
            j.summary = QStringLiteral("No clip was found to verify.");
        } else if (failed.isEmpty()) {
            j.state = VerificationJobs::State::Passed;
            j.summary = noChecksums == clips.size()
                ? QStringLiteral("Passed: every frame was read (no camera checksums in these clips).")
                : QStringLiteral("Passed: every frame matches its camera checksum.");
            j.summary += cutNote;
        } else {
            j.state = VerificationJobs::State::Failed;
            j.summary = QStringLiteral("Failed: %1 of %2 clips did not verify.").arg(failed.size()).arg(clips.size()) + cutNote;
        }
        // Last, because reportOf reads the state, summary and lists set above.
        j.reportJson = reportOf(j);
    });
}

void compareWork(VerificationJobs::JobContext& ctx, const QString& original, const QString& copy) {
    const QString nameA = QFileInfo(original).fileName();
    const QString nameB = QFileInfo(copy).fileName();
    QString error;
    std::shared_ptr<DalvLib::Input::IClipSource> a = openClip(original, &error);
    // Unlike in verifyWork, a clip that does not open leaves nothing to compare, so the exception
    // goes up to workerLoop and the job ends as Error with this text, not as Failed.
    if (!a) throw std::runtime_error(QStringLiteral("%1 could not be read: %2").arg(original, error).toStdString());
    std::shared_ptr<DalvLib::Input::IClipSource> b = openClip(copy, &error);
    if (!b) throw std::runtime_error(QStringLiteral("%1 could not be read: %2").arg(copy, error).toStdString());
    PausableReads readA(a, ctx);
    PausableReads readB(b, ctx);
    ctx.update([&](VerificationJobs::Job& j) { j.current = copy; });
    std::vector<std::string> statics;
    DalvLib::Input::FrameDifferences differences;
    ClipsProgress progress{ctx};
    bool opened = false;
    const std::pair<bool, bool> outcome = DalvLib::Input::compareClips(
        readA, readB, statics, differences, nullptr, false, false, false, [&](std::uint64_t done, std::uint64_t total) {
            // The number of frames is known only when the comparison first reports, so the
            // progress is opened then, once, with the bytes of both clips together.
            if (!opened) {
                opened = true;
                progress.open(total, clipBytes(original) + clipBytes(copy));
            }
            progress.frame(done);
        });
    const bool identical = outcome.first;
    const bool comparable = outcome.second;
    QStringList details;
    addDifferences(*a, nameA, differences, statics, details);
    ctx.update([&](VerificationJobs::Job& j) {
        j.details = details;
        if (identical) {
            j.state = VerificationJobs::State::Passed;
            j.summary = QStringLiteral("Passed: %1 and %2 are identical (metadata, video and audio of every frame).").arg(nameA, nameB);
        } else {
            j.state = VerificationJobs::State::Failed;
            // The key -1 holds differences of the clip as a whole and is not a frame. With entries
            // for -1, 3 and 7 the summary says 3 - 1 = 2 frames.
            j.summary = comparable
                ? QStringLiteral("Failed: %1 and %2 differ in %3 frames.").arg(nameA, nameB).arg(differences.size() - differences.count(-1))
                : QStringLiteral("Failed: %1 and %2 are not copies of one recording.").arg(nameA, nameB);
        }
        j.reportJson = reportOf(j);
    });
}

void hashListWork(VerificationJobs::JobContext& ctx, const QString& folder, bool check, bool recordCheck,
                  const VerificationJobs::Creator& creator) {
    DalvHashList::FolderCheckOptions options;
    // Zero-filled and offered one byte short, so the name ends in a null character even if it is
    // cut to fit.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    options.creator.hostname = host;
    options.creator.toolName = creator.toolName.toStdString();
    options.creator.toolVersion = creator.toolVersion.toStdString();
    options.creator.comment = (check ? "check of " : "hash list of ") + folder.toStdString();
    options.writeGeneration = recordCheck;
    // The return value is always true; a cancel leaves through JobCancelled, thrown by the
    // checkpoint inside progress.
    const auto progress = [&](const DalvHashList::Progress& p) {
        ctx.update([&](VerificationJobs::Job& j) { j.current = QString::fromStdString(p.currentFile); });
        ctx.progress(p.bytesDone, p.bytesTotal, p.filesDone, p.filesTotal);
        return true;
    };
    const std::filesystem::path scope(folder.toStdString());
    const DalvHashList::CheckReport report = check ? DalvHashList::checkHashList(scope, options, progress)
                                                   : DalvHashList::createHashList(scope, options, progress);
    QStringList details;
    using DalvHashList::FileStatus;
    for (const auto& f : report.files) {
        const QString path = fromStd(f.path);
        switch (f.status) {
        case FileStatus::Changed:
            details << QStringLiteral("Changed: %1 (%2 %3, recorded %4)").arg(path, fromStd(f.format), fromStd(f.computed), fromStd(f.recorded));
            break;
        case FileStatus::Missing: details << QStringLiteral("Missing: %1").arg(path); break;
        case FileStatus::New: details << QStringLiteral("New: %1").arg(path); break;
        case FileStatus::Unreadable: details << QStringLiteral("Unreadable: %1 (%2)").arg(path, fromStd(f.message)); break;
        case FileStatus::NotCheckable: details << QStringLiteral("Not checkable: %1 (%2)").arg(path, fromStd(f.message)); break;
        // Files in order are only counted in the summary; the details list what needs attention or
        // is new.
        case FileStatus::Original:
        case FileStatus::Verified: break;
        }
    }
    ctx.update([&](VerificationJobs::Job& j) {
        j.details = details;
        j.hashListWritten = fromStd(report.manifestWritten.string());
        const auto verified = report.count(FileStatus::Verified);
        const auto originals = report.count(FileStatus::Original);
        if (report.passed()) {
            j.state = VerificationJobs::State::Passed;
            // Creating a list for a folder that already has a history also verifies the recorded
            // files, so it is summed up like a check. Only a first list says how many files were
            // written.
            j.summary = check || report.hadHistory
                ? QStringLiteral("Passed: %1 files verified, %2 new.").arg(verified).arg(report.count(FileStatus::New))
                : QStringLiteral("Hash list written: %1 files.").arg(originals);
        } else {
            j.state = VerificationJobs::State::Failed;
            j.summary = QStringLiteral("Failed: %1 changed, %2 missing, %3 unreadable; %4 verified, %5 new.")
                            .arg(report.count(FileStatus::Changed))
                            .arg(report.count(FileStatus::Missing))
                            .arg(report.count(FileStatus::Unreadable))
                            .arg(verified)
                            .arg(report.count(FileStatus::New));
        }
        // The hash list library's own report is used in place of reportOf, as it is built from the
        // full check result.
        j.reportJson = fromStd(DalvHashList::reportJson(report));
    });
}

// Ends a job that has not finished, now for the user: a waiting one never starts; a running one's thread
// stops at its next step, or when a share that holds its read answers, and reports nothing more. The
// caller holds the lock and takes a waiting job off the queue.
void cancelRecord(VerificationJobs::Shared::Record& r) {
    // A verdict already reached is kept, so a cancel that comes too late changes nothing.
    if (r.job.finished()) return;
    r.cancel = true;
    // Closes the running stretch here, because workerLoop adds no time to a cancelled record. A
    // paused job had its time added when it paused.
    if (r.job.state == VerificationJobs::State::Running)
        r.job.secondsRunning += std::chrono::duration<double>(Clock::now() - r.runningSince).count();
    r.work = nullptr;
    r.job.state = VerificationJobs::State::Cancelled;
    r.job.summary = QStringLiteral("Cancelled.");
    r.job.current.clear();
}

void workerLoop(std::shared_ptr<VerificationJobs::Shared> shared, std::size_t index) {
    for (;;) {
        int id = 0;
        std::function<void(VerificationJobs::JobContext&)> work;
        {
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock, [&] { return shared->stopping || !shared->queue.empty() || !shared->tasks.empty(); });
            // Tested before tasks and jobs, so whatever is still waiting at shutdown is dropped,
            // not run.
            if (shared->stopping) {
                shared->workerEnded[index] = true;
                shared->changed.notify_all();
                return;
            }
            if (!shared->tasks.empty()) {
                auto task = std::move(shared->tasks.front());
                shared->tasks.pop_front();
                // The task runs without the lock; otherwise it would block every other worker, and
                // a task that calls post would deadlock.
                lock.unlock();
                try {
                    task();
                } catch (...) {
                    // The task reports its own failures; nothing of it may end the worker.
                }
                continue;
            }
            id = shared->queue.front();
            shared->queue.pop_front();
            auto& r = shared->records.at(id);
            if (r.cancel) continue;
            // A job paused while it waited is still taken in its turn, and then holds this worker
            // at the checkpoint below until it is resumed or cancelled.
            r.job.state = r.pause ? VerificationJobs::State::Paused : VerificationJobs::State::Running;
            r.runningSince = Clock::now();
            work = std::move(r.work);
        }
        VerificationJobs::JobContext ctx{shared, id};
        // Error is assumed until the work returns, so an exception of an unexpected type also ends
        // the job as one.
        VerificationJobs::State ended = VerificationJobs::State::Error;
        QString message;
        try {
            ctx.checkpoint();
            work(ctx);
            // Means only that the work returned; the record may just as well say Failed. It keeps
            // the branches below from overwriting that verdict.
            ended = VerificationJobs::State::Passed; // the work has set its verdict
        } catch (const JobCancelled&) {
            ended = VerificationJobs::State::Cancelled;
        } catch (const DalvHashList::Cancelled&) {
            ended = VerificationJobs::State::Cancelled;
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        } catch (...) {
            message = QStringLiteral("An unknown error stopped the job.");
        }
        std::lock_guard lock(shared->mutex);
        // The job ran without the lock, so its record may have been cancelled and then removed; it
        // is looked up anew instead of being held from before.
        auto found = shared->records.find(id);
        if (found == shared->records.end()) continue;
        auto& r = found->second;
        if (r.cancel) {
            // Ended as it was cancelled.
            r.job.current.clear();
            shared->changed.notify_all();
            continue;
        }
        r.job.secondsRunning += std::chrono::duration<double>(Clock::now() - r.runningSince).count();
        if (ended == VerificationJobs::State::Cancelled) {
            r.job.state = ended;
            r.job.summary = QStringLiteral("Cancelled.");
        } else if (ended == VerificationJobs::State::Error) {
            r.job.state = ended;
            r.job.summary = message;
            // Details the work had already stored go into the report with the error; a cancelled
            // job gets no report.
            r.job.reportJson = reportOf(r.job);
        }
        r.job.current.clear();
        shared->changed.notify_all();
    }
}

} // namespace

VerificationJobs::VerificationJobs(Creator creator, int threads) : mShared(std::make_shared<Shared>()) {
    mShared->creator = std::move(creator);
    const std::size_t count = static_cast<std::size_t>(std::max(threads, 1));
    // Sized before any thread starts, since each worker sets its own entry by index. Asking for 0
    // or fewer threads gives one worker.
    mShared->workerEnded.assign(count, false);
    mThreads.reserve(count);
    // The destructor does not run for an object whose constructor throws, and destroying a
    // joinable std::thread ends the program, so the workers already started have to be joined
    // here.
    try {
        for (std::size_t i = 0; i < count; ++i) {
            mThreads.emplace_back(workerLoop, mShared, i);
            ::pthread_setname_np(mThreads.back().native_handle(), "verify-job");
        }
    } catch (...) {
        // A worker the system refused: the ones running, idle so far, end and are joined before the error leaves.
        {
            std::lock_guard lock(mShared->mutex);
            mShared->stopping = true;
        }
        mShared->changed.notify_all();
        for (std::thread& thread : mThreads)
            thread.join();
        throw;
    }
}

VerificationJobs::~VerificationJobs() { shutDown(); }

int VerificationJobs::shutDown(std::chrono::milliseconds wait) {
    // The result of the first call is kept, so the destructor may follow an explicit shutDown
    // without waiting again.
    if (mLeft >= 0) return mLeft;
    std::vector<bool> ended;
    {
        std::unique_lock lock(mShared->mutex);
        mShared->stopping = true;
        // Cancelling every record is what wakes paused jobs for good: their checkpoint finds no
        // record and throws. Setting stopping alone would leave them waiting.
        for (auto& [id, r] : mShared->records) cancelRecord(r);
        mShared->queue.clear();
        mShared->changed.notify_all();
        // A job ends at its next step, a frame or a block of a file at most, unless a read holds it.
        mShared->changed.wait_for(lock, wait, [&] {
            return std::all_of(mShared->workerEnded.begin(), mShared->workerEnded.end(), [](bool e) { return e; });
        });
        // Copied under the lock, as the workers may still change the flags. A worker that ends
        // just after this is detached though it could have been joined, and is counted as left.
        ended = mShared->workerEnded;
    }
    int left = 0;
    for (std::size_t i = 0; i < mThreads.size(); ++i) {
        if (!mThreads[i].joinable()) continue;
        // The flag is a worker's last step, so this join returns almost at once. With four workers
        // and one held by a read, three are joined, one is detached and the result is 1.
        if (ended[i]) {
            mThreads[i].join();
        } else {
            // Holds its own reference to the shared state; it ends when the file system answers.
            mThreads[i].detach();
            ++left;
        }
    }
    if (left > 0)
        qWarning() << "A verification job held by its file system did not end within" << wait.count()
                   << "ms of the quit;" << left << "thread(s) left to end on their own.";
    mLeft = left;
    return left;
}

int VerificationJobs::add(Kind kind, QStringList targets, std::function<void(JobContext&)> work) {
    std::lock_guard lock(mShared->mutex);
    // The record and its queue entry are made under one lock, because a worker that takes an id
    // expects to find its record.
    const int id = mShared->nextId++;
    auto& r = mShared->records[id];
    r.job.id = id;
    r.job.kind = kind;
    r.job.targets = std::move(targets);
    r.work = std::move(work);
    mShared->queue.push_back(id);
    mShared->changed.notify_all();
    return id;
}

int VerificationJobs::verifyClips(const QStringList& clipPaths) {
    // The paths are captured by value, since the work runs on another thread after this call has
    // returned.
    return add(Kind::VerifyClip, clipPaths, [clipPaths](VerificationJobs::JobContext& ctx) { verifyWork(ctx, clipPaths); });
}

int VerificationJobs::compareClips(const QString& original, const QString& copy) {
    return add(Kind::CompareClips, {original, copy}, [original, copy](VerificationJobs::JobContext& ctx) { compareWork(ctx, original, copy); });
}

int VerificationJobs::createHashList(const QString& folder) {
    const Creator creator = mShared->creator;
    // Creating a list always writes a generation; for a check, recordCheck decides.
    return add(Kind::CreateHashList, {folder},
               [folder, creator](VerificationJobs::JobContext& ctx) { hashListWork(ctx, folder, false, true, creator); });
}

int VerificationJobs::checkHashList(const QString& folder, bool recordCheck) {
    const Creator creator = mShared->creator;
    return add(Kind::CheckHashList, {folder},
               [folder, creator, recordCheck](VerificationJobs::JobContext& ctx) { hashListWork(ctx, folder, true, recordCheck, creator); });
}

void VerificationJobs::post(std::function<void()> task) {
    std::lock_guard lock(mShared->mutex);
    // A task posted after shutdown began is dropped without notice, as no worker would run it.
    if (mShared->stopping) return;
    mShared->tasks.push_back(std::move(task));
    mShared->changed.notify_all();
}

void VerificationJobs::pause(int id) {
    std::lock_guard lock(mShared->mutex);
    if (auto it = mShared->records.find(id); it != mShared->records.end() && !it->second.job.finished()) {
        it->second.pause = true;
        // A waiting job shows Paused at once, because no thread of its own could say so. It keeps
        // its place in the queue.
        if (it->second.job.state == State::Waiting) it->second.job.state = State::Paused;
    }
    mShared->changed.notify_all();
}

void VerificationJobs::resume(int id) {
    std::lock_guard lock(mShared->mutex);
    if (auto it = mShared->records.find(id); it != mShared->records.end() && !it->second.job.finished()) {
        it->second.pause = false;
        // A job already started is left alone here: its thread wakes, and checkpoint sets it to
        // Running.
        if (it->second.work) it->second.job.state = State::Waiting; // not started yet
    }
    mShared->changed.notify_all();
}

void VerificationJobs::cancel(int id) {
    std::lock_guard lock(mShared->mutex);
    auto it = mShared->records.find(id);
    if (it == mShared->records.end() || it->second.job.finished()) return;
    // Must come before cancelRecord, which clears the work this test relies on. An id left in the
    // queue could outlive its record through removeFinished, and the worker's lookup of it would
    // throw outside any handler.
    if (it->second.work) std::erase(mShared->queue, id);
    cancelRecord(it->second);
    mShared->changed.notify_all();
}

void VerificationJobs::removeFinished() {
    std::lock_guard lock(mShared->mutex);
    // Cancelled jobs count as finished even while their thread still unwinds; record() and
    // workerLoop both accept that the record is gone.
    std::erase_if(mShared->records, [](const auto& entry) { return entry.second.job.finished(); });
}

std::vector<VerificationJobs::Job> VerificationJobs::snapshot() const {
    std::lock_guard lock(mShared->mutex);
    std::vector<Job> jobs;
    jobs.reserve(mShared->records.size());
    const auto now = Clock::now();
    for (const auto& [id, r] : mShared->records) {
        jobs.push_back(r.job);
        // The running stretch is added to the copy only. Adding it to the record would count the
        // same seconds again at the next call and when the job ends. Jobs come out in the order of
        // their ids, as the map is sorted.
        if (r.job.state == State::Running)
            jobs.back().secondsRunning += std::chrono::duration<double>(now - r.runningSince).count();
    }
    return jobs;
}

// This text also becomes the "kind" value of the report, so changing a word changes the report's
// content.
QString VerificationJobs::kindText(Kind kind) {
    switch (kind) {
    case Kind::VerifyClip: return QStringLiteral("Verify Clip");
    case Kind::CompareClips: return QStringLiteral("Compare");
    case Kind::CreateHashList: return QStringLiteral("Create Hash List");
    case Kind::CheckHashList: return QStringLiteral("Check Hash List");
    }
    return {};
}

// Used for the report's "result" value too. A value outside the enumeration gives an empty string.
QString VerificationJobs::stateText(State state) {
    switch (state) {
    case State::Waiting: return QStringLiteral("Waiting");
    case State::Running: return QStringLiteral("Running");
    case State::Paused: return QStringLiteral("Paused");
    case State::Passed: return QStringLiteral("Passed");
    case State::Failed: return QStringLiteral("Failed");
    case State::Cancelled: return QStringLiteral("Cancelled");
    case State::Error: return QStringLiteral("Error");
    }
    return {};
}
