// How a recovery job ends: what it leaves open, and what it keeps when its clip's file is removed, replaced
// or cannot be checked.
#include "BoundaryLayer/Caches/ClipCache.h"
#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "Core/Rendering/RenderEngine.h"
#include "BoundaryTestSupport.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/MxfInitializer.h"
#include "Input/MxfClipSupport.h"
#include "RecoveryTestSupport.h"
#include "StallingShare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

// Named, as the test program is built in batches of files.
namespace RecoveryJobEnd {
namespace {

using BoundaryTesting::ScratchFolder;

using RecoveryTesting::PacedClipCache;
using RecoveryTesting::pictures;

// A recording cut before its footer, with frames that differ, written under the path.
void writeCut(const QString& path, std::uint32_t frames, std::uint64_t seed = 1)
{
    DalvTools::SynthOptions o = DalvLib::Testing::smallClip(DalvTools::SynthPicture::Vrx, 1, 3, frames);
    o.finalise = false;
    o.distinctPictures = 8;
    o.seed = seed;
    DalvLib::Testing::writeMxfClip(path.toStdString(), o);
}

// The files of the folder this process holds open, as /proc/self/fd names them.
QString openFiles(const QString& folder) { return BoundaryTesting::openFilesUnder(folder).join(QLatin1Char('\n')); }

// The render engine over the application's clip caches, a real clip read through a cache that can hold
// or fail a frame's read; every update and notice collected.
class JobEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoundaryTesting::ensureCoreApplication();
        engine.setNoticeHandler([this](RenderEngine::NoticeType, const QString& title, const QString& text) {
            notices << title + QStringLiteral(" | ") + text;
        });
        QObject::connect(&engine, &RenderEngine::renderJobUpdated, &receiver, [this](RenderEngine::RenderJob job) {
            if (job.status >= 3)
                ends[job.outputPath] << job;
        });
    }
    void TearDown() override { paced->releaseHold(); }

    // Waits for the job's final update (its table entry gone); the last status, -1 when none came.
    int waitForEnd(const QString& output)
    {
        const bool ended = BoundaryTesting::processEventsUntil(
            [&] { return !engine.hasJob(output) && !ends.value(output).isEmpty(); });
        return ended ? ends.value(output).last().status : -1;
    }
    bool waitForHold() { return BoundaryTesting::processEventsUntil([&] { return paced->holding(); }); }
    QStringList folderEntries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    const DalvLib::MxfInitializer library;
    ScratchFolder dir{"recoveryjobend"};
    DalvQt::ClipSourceCache sources;
    std::shared_ptr<DalvQt::ClipCache> cache = std::make_shared<DalvQt::ClipCache>(&sources);
    std::shared_ptr<PacedClipCache> paced = std::make_shared<PacedClipCache>(cache);
    RenderEngine engine{paced, nullptr};
    QObject receiver;
    QHash<QString, QList<RenderEngine::RenderJob>> ends;
    QStringList notices;
};

enum class Ending { Finished, Failed, RefusedForSpace, Aborted };

struct EndingCase {
    const char* name;
    Ending ending;
    int status;       // of the final update
    bool keepsOutput; // the whole clip under the output name
    bool lateHold;    // another hold on the job's source is let go of only after the job's end
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class JobEndHoldsNoFileTest : public JobEndTest, public ::testing::WithParamInterface<EndingCase> {};

// Only a clip being shown keeps its file open; a job that has ended, however, holds nothing of its clip.
TEST_P(JobEndHoldsNoFileTest, NoFileOfTheClipStaysOpen)
{
    const EndingCase c = GetParam();
    const QString clip = dir.file(QStringLiteral("A001.mxf"));
    writeCut(clip, 12);
    const QString output = dir.file(QStringLiteral("A001_recovered.mxf"));
    if (c.ending == Ending::RefusedForSpace)
        engine.setStorageProbe([](const QString&) { return RenderEngine::StorageState{true, true, 1 << 20, 0}; });
    if (c.ending == Ending::Failed)
        paced->failFrame(clip, 5);
    if (c.ending == Ending::Aborted)
        paced->holdFrame(clip, 5);
    paced->keepLateHolds(c.lateHold);
    engine.onClipToRecoverRequested(clip, output);
    if (c.ending == Ending::Aborted) {
        ASSERT_TRUE(waitForHold());
        ASSERT_TRUE(openFiles(dir.path()).contains(clip)) << "the running job reads its clip";
        engine.cancel(output);
        paced->releaseHold();
    }
    EXPECT_EQ(waitForEnd(output), c.status);
    EXPECT_EQ(QFileInfo::exists(output), c.keepsOutput);
    if (c.lateHold) {
        ASSERT_EQ(paced->lateHolds(), 1u);
        EXPECT_TRUE(openFiles(dir.path()).contains(clip)) << "the late hold keeps the clip's reader";
        // Let go of on a worker, as that hold would be.
        std::thread([&] { paced->letGoLateHolds(); }).join();
    }
    // Its file is closed off the GUI thread, once the job has ended.
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return !openFiles(dir.path()).contains(clip); }))
        << openFiles(dir.path()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, JobEndHoldsNoFileTest,
    ::testing::Values(EndingCase{"Finished", Ending::Finished, 4, true, false},
                      EndingCase{"Failed", Ending::Failed, 3, false, false},
                      EndingCase{"RefusedForSpace", Ending::RefusedForSpace, 3, false, false},
                      EndingCase{"Aborted", Ending::Aborted, 3, false, false},
                      EndingCase{"FinishedHeldLate", Ending::Finished, 4, true, true},
                      EndingCase{"FailedHeldLate", Ending::Failed, 3, false, true},
                      EndingCase{"RefusedForSpaceHeldLate", Ending::RefusedForSpace, 3, false, true},
                      EndingCase{"AbortedHeldLate", Ending::Aborted, 3, false, true}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// The clip shown while it is recovered keeps its source, and so its file, when the job ends.
TEST_F(JobEndTest, TheShownClipKeepsItsSourceWhenAJobOnItEnds)
{
    const QString clip = dir.file(QStringLiteral("S001.mxf"));
    writeCut(clip, 6);
    // As the viewer holds the clip it shows.
    auto opening = sources.getClipSource(clip, true, true);
    opening.waitForFinished();
    std::shared_ptr<DalvQt::ExtendedClipSource> shown = opening.result();
    opening = {};
    ASSERT_NE(shown, nullptr);
    const QString output = dir.file(QStringLiteral("S001_recovered.mxf"));
    engine.onClipToRecoverRequested(clip, output);
    ASSERT_EQ(waitForEnd(output), 4);
    EXPECT_EQ(sources.findClipSource(clip), shown);
    EXPECT_TRUE(openFiles(dir.path()).contains(clip));
}

// A share the clips were recovered from is unmounted as a user does it, once its jobs have ended.
TEST_F(JobEndTest, AShareIsUnmountedOnceItsJobsHaveEnded)
{
    // No space in the paths: the share mounts on plain paths only.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/dalvjobend-XXXXXX"));
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("source"))));
    writeCut(root.filePath(QStringLiteral("source/F001.mxf")), 12, 1);
    writeCut(root.filePath(QStringLiteral("source/F002.mxf")), 12, 2);
    StallingShare share(root.filePath(QStringLiteral("source")), root.filePath(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    const QString finished = share.mountPoint() + QStringLiteral("/F001.mxf");
    const QString aborted = share.mountPoint() + QStringLiteral("/F002.mxf");
    const QString finishedOutput = dir.file(QStringLiteral("F001_recovered.mxf"));
    const QString abortedOutput = dir.file(QStringLiteral("F002_recovered.mxf"));
    paced->holdFrame(aborted, 4);
    engine.onClipToRecoverRequested(finished, finishedOutput);
    engine.onClipToRecoverRequested(aborted, abortedOutput);
    ASSERT_TRUE(waitForHold());
    EXPECT_EQ(waitForEnd(finishedOutput), 4);
    engine.cancel(abortedOutput);
    paced->releaseHold();
    EXPECT_EQ(waitForEnd(abortedOutput), 3);
    EXPECT_TRUE(pictures(finishedOutput) == pictures(root.filePath(QStringLiteral("source/F001.mxf"))));
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("F002_recovered_partial.mxf"))));

    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return openFiles(share.mountPoint()).isEmpty(); }))
        << openFiles(share.mountPoint()).toStdString();
    // Nothing of this process holds the share now; the kernel may still report it busy for a moment.
    QString why;
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] {
        if (share.unmount(&why))
            return true;
        QThread::msleep(50);
        return false;
    })) << why.toStdString() << "\n" << openFiles(share.mountPoint()).toStdString();
}

// What becomes of a recovery whose clip's file changes under it while it reads through its open file.
enum class Change { Deleted, DeletedAndUnreadable, RenamedOver };

struct ChangeCase {
    const char* name;
    Change change;
    bool abort;           // the user aborts after the change
    int status;           // of the final update
    const char* kept;     // the file that holds the frames, empty when none
    std::uint32_t frames; // in it
    const char* notice;   // a part of the one notice told
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class SourceChangedDuringJobTest : public JobEndTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(SourceChangedDuringJobTest, FramesAreKeptUnlessAnotherFileStandsAtTheName)
{
    constexpr std::uint32_t kFrames = 24;
    constexpr std::uint64_t kChangedAt = 10;
    const ChangeCase c = GetParam();
    const QString clip = dir.file(QStringLiteral("C001.mxf"));
    writeCut(clip, kFrames, 1);
    // The recording as it was, read afterwards with the clip library: the oracle of the kept frames.
    const QString copy = dir.file(QStringLiteral("copy.bin"));
    ASSERT_TRUE(QFile::copy(clip, copy));
    const QString output = dir.file(QStringLiteral("C001_recovered.mxf"));
    paced->holdFrame(clip, kChangedAt);
    engine.onClipToRecoverRequested(clip, output);
    ASSERT_TRUE(waitForHold());
    if (c.change == Change::Deleted || c.change == Change::DeletedAndUnreadable) {
        ASSERT_TRUE(QFile::remove(clip));
        // As on a share whose file was deleted on the server: the open file reads no further.
        if (c.change == Change::DeletedAndUnreadable)
            paced->failFrame(clip, kChangedAt);
    } else {
        const QString other = dir.file(QStringLiteral("other.bin"));
        writeCut(other, kFrames, 2);
        std::filesystem::rename(other.toStdString(), clip.toStdString());
    }
    if (c.abort)
        engine.cancel(output);
    paced->releaseHold();
    ASSERT_EQ(waitForEnd(output), c.status);

    const QString kept = std::strlen(c.kept) > 0 ? dir.file(QString::fromLatin1(c.kept)) : QString();
    if (!kept.isEmpty()) {
        ASSERT_TRUE(QFileInfo::exists(kept));
        std::vector<QByteArray> expected = pictures(copy);
        ASSERT_EQ(expected.size(), kFrames);
        expected.resize(c.frames);
        const std::vector<QByteArray> read = pictures(kept);
        EXPECT_EQ(read.size(), expected.size());
        EXPECT_TRUE(read == expected) << "the kept pictures differ from the recording's";
    }
    // Nothing else is left: no output under another name, no hidden file.
    QStringList expectedEntries{QStringLiteral("copy.bin")};
    if (QFileInfo::exists(clip))
        expectedEntries << QStringLiteral("C001.mxf");
    if (!kept.isEmpty())
        expectedEntries << QString::fromLatin1(c.kept);
    expectedEntries.sort();
    EXPECT_EQ(folderEntries().join(QLatin1Char(' ')), expectedEntries.join(QLatin1Char(' ')));
    // A notice is posted before the job ends, so it has come by its final update.
    ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
    EXPECT_TRUE(notices.front().contains(QString::fromLatin1(c.notice))) << notices.front().toStdString();
    EXPECT_TRUE(BoundaryTesting::processEventsUntil(
        [&] { return !openFiles(dir.path()).contains(QLatin1String("(deleted)")); }))
        << openFiles(dir.path()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, SourceChangedDuringJobTest,
    ::testing::Values(
        ChangeCase{"Deleted", Change::Deleted, false, 4, "C001_recovered.mxf", 24,
                   "was removed while it was being recovered. All 24 frames had been read"},
        // Held in frame 10's read when aborted: that frame is the last one written.
        ChangeCase{"DeletedThenAborted", Change::Deleted, true, 3, "C001_recovered_partial.mxf", 11,
                   "was removed while it was being recovered. The 11 frames read before the recovery was aborted"},
        ChangeCase{"DeletedAndUnreadable", Change::DeletedAndUnreadable, false, 3, "C001_recovered_partial.mxf", 10,
                   "was removed while it was being recovered, and could be read no further. The 10 frames read are "
                   "kept in"},
        ChangeCase{"RenamedOver", Change::RenamedOver, false, 3, "", 0,
                   "The clip's file was replaced while it was being recovered. The 24 frames read from the earlier "
                   "file were discarded."}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// The check of the clip's path after its last frame, as a share that hiccups answers it: the errno of each
// stat after the job's first (0: the path's real stat).
struct CheckCase {
    const char* name;
    std::vector<int> answers;
    int status;
    const char* kept;
    const char* notice; // a part of the one notice told; empty for none
    int stats;          // asked in all, the job's first check included
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class SourceCheckTest : public JobEndTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(SourceCheckTest, OnlyASuccessfulStatDecidesAndAFailingOneKeepsThePartial)
{
    constexpr std::uint32_t kFrames = 8;
    const CheckCase c = GetParam();
    const QString clip = dir.file(QStringLiteral("D001.mxf"));
    writeCut(clip, kFrames);
    const QString output = dir.file(QStringLiteral("D001_recovered.mxf"));
    std::atomic<int> calls{0};
    engine.setStampProbe([&](const QString& path, int* error) {
        const int call = calls++;
        const int answer = call == 0 ? 0 : c.answers.at(std::min<std::size_t>(call - 1, c.answers.size() - 1));
        if (answer == 0)
            return DalvQt::ClipFileStamp::of(path, error);
        *error = answer;
        return DalvQt::ClipFileStamp{};
    });
    engine.onClipToRecoverRequested(clip, output);
    ASSERT_EQ(waitForEnd(output), c.status);
    // The final update says why the frames were kept: the clip could not be checked, the job was not aborted.
    EXPECT_EQ(ends.value(output).last().keptUnchecked, c.status == 3);
    EXPECT_EQ(calls.load(), c.stats);
    const QString kept = dir.file(QString::fromLatin1(c.kept));
    ASSERT_TRUE(QFileInfo::exists(kept));
    EXPECT_TRUE(pictures(kept) == pictures(clip)) << "the kept pictures differ from the recording's";
    EXPECT_EQ(folderEntries().join(QLatin1Char(' ')), QStringLiteral("D001.mxf ") + QString::fromLatin1(c.kept));
    // A notice is posted before the job ends, so it has come by its final update.
    if (std::strlen(c.notice) == 0) {
        EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
    } else {
        ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
        EXPECT_TRUE(notices.front().contains(QString::fromLatin1(c.notice))) << notices.front().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, SourceCheckTest,
    ::testing::Values(
        CheckCase{"EioEveryTime", {EIO}, 3, "D001_recovered_partial.mxf",
                  "could not be checked after its recovery (Input/output error)", 6},
        CheckCase{"TimedOutEveryTime", {ETIMEDOUT}, 3, "D001_recovered_partial.mxf",
                  "The 8 frames read are kept in", 6},
        CheckCase{"TimedOutTwiceThenAnswered", {ETIMEDOUT, EIO, 0}, 4, "D001_recovered.mxf", "", 4}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace RecoveryJobEnd
