// Verification jobs against clips written by the project's own generator: a flipped essence byte or a
// changed audio sample is found at exactly its frame, folders' hash lists are made and checked, and jobs
// end when cancelled, whether running or waiting.
#include "Core/Verification/VerificationJobs.h"

#include "ClipSynth.h"
#include "Input/MxfClipSupport.h"
#include "StallingShare.h"
#include "ThreadStartRefusal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <thread>

namespace {

using Job = VerificationJobs::Job;
using State = VerificationJobs::State;
using namespace std::chrono_literals;

// Polls snapshots every 5 ms until the predicate accepts the job. A state that comes and goes
// between two polls is missed, so predicates should describe something that lasts. When the limit
// passes, also for an id that is not listed, a test failure is recorded and a default Job
// returned; the caller then carries on with that empty job.
Job waitFor(VerificationJobs& jobs, int id, const std::function<bool(const Job&)>& done,
            std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (const Job& j : jobs.snapshot())
            if (j.id == id && done(j)) return j;
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "job " << id << " did not reach the state in time";
            return {};
        }
        std::this_thread::sleep_for(5ms);
    }
}

// Passed, failed and cancelled jobs all end this wait, so callers check the state themselves
// afterwards.
Job waitFinished(VerificationJobs& jobs, int id) { return waitFor(jobs, id, [](const Job& j) { return j.finished(); }); }

// Reads unformatted bytes, so an index into the result is also an offset in the file. A file that
// cannot be opened gives an empty vector.
std::vector<char> readAll(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const QString& path, const std::vector<char>& bytes)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, before a
    // job can be started on the file.
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Where the writer put a piece of a frame's essence: searched in the file from the frame's content package.
std::size_t essenceOffset(const std::vector<char>& file, const DalvLib::Testing::WrittenFrame& frame,
                          const std::vector<std::uint8_t>& essence)
{
    // At most the first 64 bytes are compared, and fewer when the piece itself is shorter.
    // Starting at the frame's own package keeps an earlier frame with the same opening bytes from
    // matching. The cast in the predicate matters where char is signed: the byte 0xF0 would read
    // as -16 there and never equal 240.
    const std::size_t probe = std::min<std::size_t>(essence.size(), 64);
    const auto start = file.begin() + static_cast<std::ptrdiff_t>(frame.packageOffset);
    const auto at = std::search(start, file.end(), essence.begin(), essence.begin() + static_cast<std::ptrdiff_t>(probe),
                                [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    EXPECT_NE(at, file.end()) << "the frame's essence is not in the file";
    return static_cast<std::size_t>(at - file.begin());
}

QString joined(const Job& job) { return job.details.join(QLatin1Char('\n')); }

// This process's threads that the kernel lists under the name the jobs' threads take (threads they start
// inherit it, so a pool made from a job's thread and kept by its library counts too: callers compare).
std::set<std::string> jobThreads()
{
    // Each entry under /proc/self/task is named after a thread id, and its comm file holds the
    // thread's name. With the error code passed in, a directory that cannot be opened gives an
    // empty set instead of an exception. A thread that ends between the listing and the read
    // leaves nothing to read and is skipped.
    std::set<std::string> tids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "verify-job") tids.insert(entry.path().filename().string());
    }
    return tids;
}

// Waits until the kernel lists exactly `threads` (a joined thread leaves the list a moment after its join).
bool jobThreadsBecome(const std::set<std::string>& threads, std::chrono::milliseconds limit)
{
    // Whole sets are compared, not their sizes, so a new thread in place of an old one does not
    // count as a match. The limit is looked at only after a mismatch, so a list that already fits
    // returns at once.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (jobThreads() != threads) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Gives the ids in `now` that are not in `before`: {12, 15} against {12} leaves {15}. The
// algorithm needs both ranges in the same order, which std::set provides.
std::set<std::string> added(const std::set<std::string>& now, const std::set<std::string>& before)
{
    std::set<std::string> d;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::inserter(d, d.end()));
    return d;
}

class VerificationJobsTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Declared before the jobs, so it is destroyed after them: the folder is still there while the
    // jobs object shuts down.
    QTemporaryDir dir;
    VerificationJobs jobs{{QStringLiteral("tests"), QStringLiteral("1")}};
};

TEST_F(VerificationJobsTest, VerifyNamesExactlyTheFrameWhoseEssenceWasFlipped)
{
    for (const auto picture : {DalvTools::SynthPicture::UlvoRaw, DalvTools::SynthPicture::Vrx}) {
        const QString original = file(QStringLiteral("A001C00%1.mxf").arg(static_cast<int>(picture)));
        const auto frames = DalvLib::Testing::writeMxfClip(original.toStdString(),
                                                           DalvLib::Testing::smallClip(picture, 0, 3, 6));
        Job passed = waitFinished(jobs, jobs.verifyClips({original}));
        EXPECT_EQ(passed.state, State::Passed) << joined(passed).toStdString();
        EXPECT_TRUE(passed.summary.startsWith(QStringLiteral("Passed"))) << passed.summary.toStdString();
        // Progress in frames and in the bytes of the clip's file, as the file system counts them.
        const std::uint64_t fileBytes = std::filesystem::file_size(original.toStdString());
        EXPECT_EQ(passed.framesDone, 6u);
        EXPECT_EQ(passed.framesTotal, 6u);
        EXPECT_EQ(passed.bytesDone, fileBytes);
        EXPECT_EQ(passed.bytesTotal, fileBytes);

        const QString copy = file(QStringLiteral("copy_%1.mxf").arg(static_cast<int>(picture)));
        auto bytes = readAll(original);
        // Frames count from 0, so index 3 is the fourth frame and its timecode ends in 03. Adding
        // half the picture's size puts the change in the middle of the essence, away from the
        // bytes used to find it. XOR with a single bit always alters the byte, whatever its value
        // was.
        const std::size_t at = essenceOffset(bytes, frames[3], frames[3].picture) + frames[3].picture.size() / 2;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        writeAll(copy, bytes);

        const Job failed = waitFinished(jobs, jobs.verifyClips({copy}));
        EXPECT_EQ(failed.state, State::Failed);
        // Exactly one detail means that the neighbouring frames still matched their checksums.
        ASSERT_EQ(failed.details.size(), 1) << joined(failed).toStdString();
        EXPECT_TRUE(failed.details[0].contains(QStringLiteral("Frame 3 (01:00:00:03)"))) << failed.details[0].toStdString();
        EXPECT_TRUE(failed.details[0].contains(QStringLiteral("does not match checksum"))) << failed.details[0].toStdString();
        EXPECT_EQ(failed.failedClips, QStringList{copy});

        const Job compared = waitFinished(jobs, jobs.compareClips(original, copy));
        EXPECT_EQ(compared.state, State::Failed);
        EXPECT_EQ(compared.framesDone, 6u);
        // A comparison reads both files, so its bytes are twice one file's size, while a pair of
        // matching frames counts as one: 6 frames, not 12.
        EXPECT_EQ(compared.bytesDone, 2 * fileBytes);
        EXPECT_EQ(compared.bytesTotal, 2 * fileBytes);
        ASSERT_EQ(compared.details.size(), 1) << joined(compared).toStdString();
        EXPECT_TRUE(compared.details[0].contains(QStringLiteral("Frame 3 (01:00:00:03)"))) << compared.details[0].toStdString();
        EXPECT_TRUE(compared.details[0].contains(QStringLiteral("Video frame checksums"))) << compared.details[0].toStdString();
    }
}

TEST_F(VerificationJobsTest, CutRecordingsAreCheckedUpToTheirLastCompleteFrame)
{
    struct Case {
        const char* name;
        DalvTools::SynthPicture picture;
        bool cutInsideLastFrame; // else only the footer and index are missing
    };
    const Case cases[] = {
        {"raw, no footer", DalvTools::SynthPicture::UlvoRaw, false},
        {"raw, cut inside the last frame", DalvTools::SynthPicture::UlvoRaw, true},
        {"vrx, cut inside the last frame", DalvTools::SynthPicture::Vrx, true},
    };
    constexpr std::uint32_t kFrames = 6;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = DalvLib::Testing::smallClip(c.picture, 1, 3, kFrames);
        // Leaves the clip as an interrupted recording would be, with neither footer nor index, so
        // the job cannot rely on them to find the frames.
        options.finalise = false;
        const QString cut = file(QStringLiteral("C00%1C001.mxf").arg(++n));
        const auto frames = DalvLib::Testing::writeMxfClip(cut.toStdString(), options);
        ASSERT_EQ(frames.size(), kFrames);
        // Keeps 100 bytes of the last frame's package, so that frame has begun but is not
        // complete. Of 6 frames 5 then count, and the text has to name frames 0 to 4; without the
        // cut all 6 count and it names 0 to 5.
        if (c.cutInsideLastFrame)
            std::filesystem::resize_file(cut.toStdString(), frames.back().packageOffset + 100);
        const std::uint64_t complete = c.cutInsideLastFrame ? kFrames - 1 : kFrames;
        const QString lastFrame = QStringLiteral("frames 0 to %1, up to its last complete frame, were checked").arg(complete - 1);

        const Job passed = waitFinished(jobs, jobs.verifyClips({cut}));
        EXPECT_EQ(passed.state, State::Passed) << joined(passed).toStdString();
        EXPECT_EQ(passed.framesDone, complete);
        // Being cut short is a remark and not a failure: the same clip is listed both as cut and
        // as passed, and the remark is the only detail.
        EXPECT_EQ(passed.cutClips, QStringList{cut});
        EXPECT_EQ(passed.passedClips, QStringList{cut});
        ASSERT_EQ(passed.details.size(), 1) << joined(passed).toStdString();
        EXPECT_TRUE(passed.details[0].contains(QStringLiteral("cut short"))) << passed.details[0].toStdString();
        EXPECT_TRUE(passed.details[0].contains(lastFrame)) << passed.details[0].toStdString();
        EXPECT_TRUE(passed.summary.contains(QStringLiteral("cut short"))) << passed.summary.toStdString();
        EXPECT_TRUE(passed.reportJson.contains(QStringLiteral("\"cutClips\""))) << passed.reportJson.toStdString();

        // A flipped byte before the cut is still found at its frame.
        const QString copy = file(QStringLiteral("flipped_%1.mxf").arg(n));
        auto bytes = readAll(cut);
        // Frame 2 is complete in each of the cases, so its checksum can still be compared after
        // the cut.
        const std::size_t at = essenceOffset(bytes, frames[2], frames[2].picture) + frames[2].picture.size() / 3;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
        writeAll(copy, bytes);
        const Job failed = waitFinished(jobs, jobs.verifyClips({copy}));
        EXPECT_EQ(failed.state, State::Failed);
        EXPECT_EQ(failed.failedClips, QStringList{copy});
        EXPECT_EQ(failed.cutClips, QStringList{copy});
        // The order counts here: the remark about the cut comes first and the mismatch second, and
        // the checks below go by those positions.
        ASSERT_EQ(failed.details.size(), 2) << joined(failed).toStdString();
        EXPECT_TRUE(failed.details[0].contains(lastFrame)) << failed.details[0].toStdString();
        EXPECT_TRUE(failed.details[1].contains(QStringLiteral("Frame 2 (01:00:00:02)"))) << failed.details[1].toStdString();
        EXPECT_TRUE(failed.details[1].contains(QStringLiteral("does not match checksum"))) << failed.details[1].toStdString();
    }
}

TEST_F(VerificationJobsTest, CompareNamesExactlyTheFrameWhoseSoundChanged)
{
    const QString original = file(QStringLiteral("B001C001.mxf"));
    const auto frames = DalvLib::Testing::writeMxfClip(original.toStdString(),
                                                       DalvLib::Testing::smallClip(DalvTools::SynthPicture::UlvoRaw, 2, 3, 6));
    const QString same = file(QStringLiteral("same.mxf"));
    ASSERT_TRUE(QFile::copy(original, same));
    // An untouched copy has to pass first, so that the failure further down can only come from the
    // changed byte.
    const Job identical = waitFinished(jobs, jobs.compareClips(original, same));
    EXPECT_EQ(identical.state, State::Passed) << joined(identical).toStdString();

    auto bytes = readAll(original);
    ASSERT_FALSE(frames[4].sound.empty());
    const std::size_t at = essenceOffset(bytes, frames[4], frames[4].sound[1]) + 30;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    const QString copy = file(QStringLiteral("sound.mxf"));
    writeAll(copy, bytes);
    const Job compared = waitFinished(jobs, jobs.compareClips(original, copy));
    EXPECT_EQ(compared.state, State::Failed);
    // One detail that speaks of audio shows that sound is compared apart from the picture, whose
    // checksums still agree in this frame.
    ASSERT_EQ(compared.details.size(), 1) << joined(compared).toStdString();
    EXPECT_TRUE(compared.details[0].contains(QStringLiteral("Frame 4 (01:00:00:04)"))) << compared.details[0].toStdString();
    EXPECT_TRUE(compared.details[0].contains(QStringLiteral("Audio frame checksums"))) << compared.details[0].toStdString();
}

TEST_F(VerificationJobsTest, ClipsWithoutCameraChecksumsAreReadThroughAndSaySo)
{
    const QString prores = file(QStringLiteral("P001C001.mxf"));
    DalvLib::Testing::writeMxfClip(prores.toStdString(), DalvLib::Testing::smallClip(DalvTools::SynthPicture::ProRes, 1, 3, 4));
    const Job job = waitFinished(jobs, jobs.verifyClips({prores}));
    EXPECT_EQ(job.state, State::Passed) << joined(job).toStdString();
    EXPECT_EQ(job.framesDone, 4u);
    // With no checksum to compare, passing means only that the clip could be read. The byte count
    // shows that it was read to its end and not skipped.
    EXPECT_EQ(job.bytesDone, std::filesystem::file_size(prores.toStdString()));
    EXPECT_TRUE(joined(job).contains(QStringLiteral("carries no camera checksums"))) << joined(job).toStdString();

    // A path with no file behind it still gets a job id; the error appears as a failed job and not
    // at the call.
    const Job unreadable = waitFinished(jobs, jobs.verifyClips({file(QStringLiteral("absent.mxf"))}));
    EXPECT_EQ(unreadable.state, State::Failed);
    EXPECT_TRUE(joined(unreadable).contains(QStringLiteral("could not be read"))) << joined(unreadable).toStdString();
}

TEST_F(VerificationJobsTest, HashListsOfAFolderAreMadeThenChecked)
{
    const QString card = file(QStringLiteral("Card01"));
    QDir().mkpath(card + QStringLiteral("/CLIPS"));
    writeAll(card + QStringLiteral("/CLIPS/a.mxf"), std::vector<char>(100000, 'a'));
    writeAll(card + QStringLiteral("/b.txt"), std::vector<char>(10, 'b'));
    const Job created = waitFinished(jobs, jobs.createHashList(card));
    EXPECT_EQ(created.state, State::Passed) << created.summary.toStdString();
    EXPECT_TRUE(created.hashListWritten.endsWith(QStringLiteral(".mhl"))) << created.hashListWritten.toStdString();
    EXPECT_TRUE(QFile::exists(created.hashListWritten));
    // The content of both files, 100000 + 10 bytes, which shows that the subfolder was walked as
    // well.
    EXPECT_EQ(created.bytesDone, 100010u);

    // Ten bytes are replaced by ten others, so the size stays the same and only the hash can show
    // the change.
    writeAll(card + QStringLiteral("/b.txt"), std::vector<char>(10, 'B'));
    // The false asks that the check itself not be recorded, which is why no written list is
    // expected below.
    const Job checked = waitFinished(jobs, jobs.checkHashList(card, false));
    EXPECT_EQ(checked.state, State::Failed);
    ASSERT_EQ(checked.details.size(), 1) << joined(checked).toStdString();
    EXPECT_TRUE(checked.details[0].startsWith(QStringLiteral("Changed: b.txt ("))) << checked.details[0].toStdString();
    EXPECT_TRUE(checked.hashListWritten.isEmpty()) << "not recorded when not asked";
    EXPECT_TRUE(checked.reportJson.contains(QStringLiteral("\"changed\""))) << checked.reportJson.toStdString();
}

TEST_F(VerificationJobsTest, CancelEndsRunningAndWaitingJobs)
{
    const QString card = file(QStringLiteral("Big"));
    QDir().mkpath(card);
    // 64u << 20 is 67108864 bytes, so the four files hold 256 MiB. That much data is meant to keep
    // a job reading until the cancel arrives; with small files it could finish first.
    for (int i = 0; i < 4; ++i) writeAll(card + QStringLiteral("/f%1").arg(i), std::vector<char>(64u << 20, static_cast<char>(i)));
    // Two threads: two jobs run, the third waits.
    const int first = jobs.createHashList(card);
    const int second = jobs.createHashList(card);
    const int third = jobs.createHashList(card);
    // Both threads have to be busy before the third job can be relied on to be waiting. Bytes
    // already counted on the first job make sure that its cancel meets a read under way.
    waitFor(jobs, first, [](const Job& j) { return j.state == State::Running && j.bytesDone > 0; });
    waitFor(jobs, second, [](const Job& j) { return j.state == State::Running; });
    // Pausing first makes the cancel reach a job that is both waiting and paused; it has to end
    // from there too, without a resume.
    jobs.pause(third);
    jobs.cancel(third);
    // Looks at the jobs straight away instead of using waitFor, since a job that no thread has
    // taken has nothing to wind down.
    for (const Job& j : jobs.snapshot()) {
        if (j.id == third) {
            EXPECT_EQ(j.state, State::Cancelled) << "a waiting job ends at once";
        }
    }
    // The clock starts just before the cancel, so the second allowed covers the whole way from the
    // request to the finished state. The job therefore has to notice the cancel within a file and
    // not only between files.
    const auto start = std::chrono::steady_clock::now();
    jobs.cancel(first);
    const Job cancelled = waitFinished(jobs, first);
    EXPECT_EQ(cancelled.state, State::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(QFile::exists(card + QStringLiteral("/ascmhl/ascmhl_chain.xml"))) << "a cancelled list is not written";
    jobs.cancel(second);
    waitFinished(jobs, second);
}

TEST_F(VerificationJobsTest, PauseHoldsTheReadUntilResumed)
{
    const QString card = file(QStringLiteral("Paused"));
    QDir().mkpath(card);
    for (int i = 0; i < 3; ++i) writeAll(card + QStringLiteral("/f%1").arg(i), std::vector<char>(48u << 20, static_cast<char>(i)));
    const int id = jobs.createHashList(card);
    // Waits for the first bytes, so that the pause falls inside the work and not before it.
    waitFor(jobs, id, [](const Job& j) { return j.bytesDone > 0; });
    jobs.pause(id);
    // The pause is a request: the state is waited for, because the thread may still be busy with a
    // block when pause returns.
    const Job paused = waitFor(jobs, id, [](const Job& j) { return j.state == State::Paused; });
    // Still where it stopped once the job has surely taken another block had it not paused.
    const Job later = waitFor(jobs, id, [&](const Job& j) { return j.state == State::Paused && j.bytesDone == paused.bytesDone; });
    EXPECT_EQ(later.bytesDone, paused.bytesDone);
    jobs.resume(id);
    const Job done = waitFinished(jobs, id);
    EXPECT_EQ(done.state, State::Passed);
    // Three files of 50331648 bytes make 150994944. The exact sum shows that no block was dropped
    // or counted twice around the pause.
    EXPECT_EQ(done.bytesDone, 3u * (48u << 20));
}

// Quitting with jobs running (two hash lists mid-file, a verification waiting): every job is cancelled
// and both threads are joined within a second, none left in the process.
TEST(VerificationJobsQuit, RunningJobsAreCancelledAndTheirThreadsJoinedWithinASecond)
{
    QTemporaryDir dir;
    const QString card = QDir(dir.path()).filePath(QStringLiteral("Card"));
    QDir().mkpath(card);
    for (int i = 0; i < 4; ++i) writeAll(card + QStringLiteral("/f%1").arg(i), std::vector<char>(64u << 20, static_cast<char>(i)));
    const QString clip = QDir(dir.path()).filePath(QStringLiteral("A001C001.mxf"));
    DalvLib::Testing::writeMxfClip(clip.toStdString(), DalvLib::Testing::smallClip(DalvTools::SynthPicture::UlvoRaw, 0, 3, 6));
    // Taken before the jobs object exists, so that threads of the same name left from earlier
    // tests can be subtracted later.
    const std::set<std::string> before = jobThreads();
    // Held by pointer so that the test can destroy the object at a point of its choosing and look
    // at the thread list afterwards.
    auto jobs = std::make_unique<VerificationJobs>(VerificationJobs::Creator{QStringLiteral("tests"), QStringLiteral("1")});
    const int first = jobs->createHashList(card);
    const int second = jobs->createHashList(card);
    const int waiting = jobs->verifyClips({clip});
    waitFor(*jobs, first, [](const Job& j) { return j.state == State::Running && j.bytesDone > 0; });
    waitFor(*jobs, second, [](const Job& j) { return j.state == State::Running; });
    // At least two and not exactly two, because a thread started from a worker inherits the name
    // and is listed as well.
    EXPECT_GE(added(jobThreads(), before).size(), 2u);

    const auto start = std::chrono::steady_clock::now();
    // Returns how many threads could not be joined in time; 0 means that both have ended.
    EXPECT_EQ(jobs->shutDown(), 0) << "a thread was left behind";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // The jobs can still be listed after the shutdown. All three have to be there as cancelled,
    // the verification that was still waiting included.
    for (const Job& j : jobs->snapshot())
        EXPECT_EQ(j.state, State::Cancelled) << j.id << " " << VerificationJobs::stateText(j.state).toStdString();
    EXPECT_EQ(jobs->snapshot().size(), 3u);
    (void)waiting;
    jobs.reset();
    // The list has to return to the earlier set itself, so threads that were there before must
    // still be there and no others.
    EXPECT_TRUE(jobThreadsBecome(before, 200ms)) << added(jobThreads(), before).size() << " threads still listed";
    EXPECT_FALSE(QFile::exists(card + QStringLiteral("/ascmhl/ascmhl_chain.xml"))) << "a cancelled list is not written";
}

// A verification whose read a share holds past the bound: the quit still ends within the bound, that one
// thread is left to end on its own (touching nothing of the jobs object, which is gone), the other is
// joined, and the left one ends once the share answers.
TEST(VerificationJobsQuit, AThreadHeldByAShareIsLeftBehindAndEndsWhenItAnswers)
{
    // No space in the paths: the share mounts on plain paths only.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/dalvverifyquit-XXXXXX"));
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("source"))));
    DalvLib::Testing::writeMxfClip(root.filePath(QStringLiteral("source/V.mxf")).toStdString(),
                                   DalvLib::Testing::smallClip(DalvTools::SynthPicture::UlvoRaw, 0, 3, 6));
    StallingShare share(root.filePath(QStringLiteral("source")), root.filePath(QStringLiteral("share")));
    // Where the share cannot be set up the test is skipped with the reason, since without it no
    // read can be held.
    if (!share.ok()) GTEST_SKIP() << share.why().toStdString();
    const std::set<std::string> before = jobThreads();
    auto jobs = std::make_unique<VerificationJobs>(VerificationJobs::Creator{QStringLiteral("tests"), QStringLiteral("1")});
    // The workers start with the object and not with the first job, so both are already listed.
    // Their ids are kept to recognise the left one later.
    const std::set<std::string> workers = added(jobThreads(), before);
    ASSERT_EQ(workers.size(), 2u);
    // Only reads of this one file are delayed. The value is far beyond the time that the shutdown
    // may take, so the read cannot come back by itself in between. Clearing the calls afterwards
    // means that any read found below belongs to the job started next.
    share.setDelay(30000, QStringLiteral("V.mxf"), {QStringLiteral("read")});
    share.clearCalls();
    const int id = jobs->verifyClips({share.mountPoint() + QStringLiteral("/V.mxf")});
    // The tab is part of the match: a logged call whose name merely begins with the same letters,
    // such as readdir, does not count as a read.
    const auto heldRead = [&] {
        for (const QString& line : share.calls())
            if (line.startsWith(QStringLiteral("read\t"))) return true;
        return false;
    };
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!heldRead() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
    // Without a read that is really being held, the shutdown would find threads it can join and
    // return 0, and the test would show nothing.
    ASSERT_TRUE(heldRead());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(jobs->shutDown(), 1);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower limit shows that the shutdown gave the thread its full second before leaving it;
    // the upper one leaves half a second for scheduling.
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 1500ms);
    for (const Job& j : jobs->snapshot())
        if (j.id == id) {
            // The job counts as cancelled although its thread is still inside the read, so the
            // state does not wait for the thread.
            EXPECT_EQ(j.state, State::Cancelled);
        }
    jobs.reset();
    std::set<std::string> left;
    const auto leftEnd = std::chrono::steady_clock::now() + 200ms;
    // The joined thread may stay listed for a moment, so the list is read again for up to 200 ms
    // until one entry remains. The loop reads at least once, so `left` is filled in any case.
    do {
        left = added(jobThreads(), before);
    } while (left.size() > 1 && std::chrono::steady_clock::now() < leftEnd);
    EXPECT_EQ(left.size(), 1u) << "the idle thread is joined";
    // The remaining thread has to be one of the two first workers and not one started during the
    // shutdown.
    EXPECT_EQ(added(left, workers).size(), 0u);
    // Lifting the delay lets the held read return. This comes while the share still exists, and
    // the test waits for the thread to go before the share and the folder are destroyed.
    share.setDelay(0);
    EXPECT_TRUE(jobThreadsBecome(before, 10s)) << "the left thread ends once the share answers";
}

// A worker the system refuses to start (out of threads or memory) is an error of the constructor; the
// workers it had started end with it, and the next jobs object starts as usual.
TEST(VerificationJobsStart, ARefusedWorkerIsAnErrorAndTheStartedOnesEnd)
{
    if (!ThreadStartRefusal::available()) {
        GTEST_SKIP() << "thread starts cannot be refused under the sanitizers";
    }
    constexpr int kWorkers = 3;
    // Refuses each start in turn. With 1 no worker is running yet; with 3 two are, and the
    // constructor has to end them itself, because an object whose constructor throws never gets
    // its destructor called.
    for (int nth = 1; nth <= kWorkers; ++nth) {
        SCOPED_TRACE("worker " + std::to_string(nth));
        {
            // The refusal lasts for the inner block only, so the constructor after it can start
            // its threads.
            const ThreadStartRefusal refusal(nth);
            try {
                VerificationJobs jobs({QStringLiteral("tests"), QStringLiteral("1")}, kWorkers);
                ADD_FAILURE() << "jobs without all their workers";
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again) << e.what();
            }
            EXPECT_TRUE(refusal.refused());
            // Counts attempted starts with the refused one included: for 2 there are two, so the
            // constructor did not go on to a third worker.
            EXPECT_EQ(refusal.starts(), nth);
        }
        VerificationJobs jobs({QStringLiteral("tests"), QStringLiteral("1")}, kWorkers);
        // Nothing was queued, so idle workers have to be joined in time as well, and none may be
        // left.
        EXPECT_EQ(jobs.shutDown(), 0);
    }
}

} // namespace
