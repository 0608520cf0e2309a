/*
 * Runs recovery jobs of a RenderEngine over scripted clips and a recording sink, then checks the
 * status updates, notices, log lines and files they leave behind. A request passes from the test
 * thread to a pool worker, whose updates come back through the event loop and are stored by output
 * path, so a test has to keep processing events for a job to move on and end. Tests that need a
 * pause, cancel or second request at an exact moment hold the worker inside the push of a chosen
 * frame, act, and then release it. The last tests leave the engine out and check directly how
 * output names are chosen and how a finished file gets its name.
 */
#include "Core/Rendering/RecoveryOutputFile.h"
#include "Core/Rendering/RecoveryOutputName.h"
#include "Core/Rendering/RenderEngine.h"
#include "../GlobalPoolSupport.h"
#include "BoundaryTestSupport.h"
#include "DalvLib/ErrorValue.h"
#include "RecoverySinkSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using BoundaryTesting::ClipScript;
using BoundaryTesting::MessageLog;
using BoundaryTesting::ScratchFolder;
using BoundaryTesting::ScriptedClipCache;
using BoundaryTesting::sinkRecord;

// The part of a job's update that tests compare. In the expected sequences status 0 announces or
// starts a job, 1 reports a frame, 2 a pause, 3 a cancelled or failed job and 4 a finished one.
// The start carries the frame count, while the announcement and the final update carry zeros.
struct Update {
    int status;
    std::uint64_t currentFrame;
    std::uint64_t frameCount;
    bool operator==(const Update& o) const
    {
        return status == o.status && currentFrame == o.currentFrame && frameCount == o.frameCount;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Update.
// With it a failed comparison prints readable triples such as {1,2,4}.
void PrintTo(const Update& u, std::ostream* os) { *os << "{" << u.status << "," << u.currentFrame << "," << u.frameCount << "}"; }

struct Notice {
    RenderEngine::NoticeType type;
    QString title;
    QString text;
};

// The engine's callbacks write into members of this fixture, so those members must outlive the
// engine. Tests change the storage member or the pool size before a request to steer what a job
// meets.
class RenderEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoundaryTesting::ensureCoreApplication();
        BoundaryTesting::registerRecordingSinkFactory();
        BoundaryTesting::clearSinkRecords();
        engine = std::make_unique<RenderEngine>(cache, nullptr);
        // The probe reads the member when it is called, so a test can give each job another
        // storage state by assigning to it before the request.
        engine->setStorageProbe([this](const QString&) { return storage; });
        engine->setNoticeHandler([this](RenderEngine::NoticeType type, const QString& title, const QString& text) {
            notices.push_back({type, title, text});
        });
        // A receiver on the GUI thread, as the recovery manager is: worker emissions arrive queued.
        QObject::connect(engine.get(), &RenderEngine::renderJobUpdated, &receiver, [this](RenderEngine::RenderJob job) {
            // One list for each output keeps the order of a job's updates exact even when several
            // jobs run side by side.
            updates[job.outputPath].push_back({job.status, job.currentFrame, job.frameCount});
            // Updates without a kept path add nothing here, so a list of exactly one entry proves
            // that just one update of the job named a kept file.
            if (!job.keptPath.isEmpty())
                kept[job.outputPath] << job.keptPath;
        });
    }
    // Ends the engine while the maps, the notices and the receiver still exist, since jobs that
    // are still running may report until its destructor returns.
    void TearDown() override { engine.reset(); }

    // A clip file of the given name (a job checks that it exists) served by the scripted cache.
    QString addClip(const QString& name, std::shared_ptr<ClipScript> script, ScriptedClipCache::Clip clip = {})
    {
        const QString path = dir.file(name);
        QFile file(path);
        // A fatal ASSERT works only in functions returning void, and this one returns the path, so
        // a failed open is recorded and the test goes on.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        clip.script = std::move(script);
        cache->addClip(path, clip);
        return path;
    }
    QString outputFor(const QString& base) { return dir.file(base + QStringLiteral(".rec")); }
    // Asking hasJob alone would also succeed for a job that was never accepted, so at least one
    // update must have come too. Updates of an earlier run count as well, which is why a test that
    // uses an output twice clears its list in between.
    bool waitForEnd(const QString& output)
    {
        return BoundaryTesting::processEventsUntil([&] { return !engine->hasJob(output) && !updates[output].empty(); });
    }
    // Searches the whole history, not just the latest update. A status the job had earlier
    // satisfies it at once, so a test waiting for a second pause has to compare the last update
    // instead.
    bool waitForStatus(const QString& output, int status)
    {
        return BoundaryTesting::processEventsUntil([&] {
            for (const Update& u : updates[output])
                if (u.status == status)
                    return true;
            return false;
        });
    }
    // Files in the folder besides the clips, hidden ones included.
    QStringList outputs() const
    {
        // Hidden files are listed so that a working file left behind under its dotted name fails
        // the tests that compare this list.
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        names.removeIf([](const QString& n) { return n.endsWith(QStringLiteral(".clip")); });
        return names;
    }

    ScratchFolder dir{"renderengine"};
    std::shared_ptr<ScriptedClipCache> cache = std::make_shared<ScriptedClipCache>();
    // Ready storage with 2^40 bytes in both size fields, so the disk check passes unless a test
    // sets something else. If either flag is false the drive is refused, and the last field is the
    // free space held against the need.
    RenderEngine::StorageState storage{true, true, 1ll << 40, 1ll << 40};
    std::vector<Notice> notices;
    QObject receiver;
    QHash<QString, std::vector<Update>> updates;
    QHash<QString, QStringList> kept; // the kept paths the updates of each output carried
    // Declared last, so it is built after the members its callbacks use and would be destroyed
    // before them.
    std::unique_ptr<RenderEngine> engine;
};

TEST_F(RenderEngineTest, FramesOfGrowingAndShrinkingSizeArePushedAtTheirOwnSize)
{
    auto script = std::make_shared<ClipScript>(4);
    // The sizes grow, shrink and grow again. If the size of the largest frame so far were kept,
    // frame 2 would arrive with 300 bytes instead of 50.
    const std::vector<std::size_t> sizes{100, 300, 50, 300};
    script->imageSize = [sizes](std::uint64_t f) { return sizes.at(f); };
    const QString clip = addClip(QStringLiteral("a.clip"), script);
    const QString out = outputFor(QStringLiteral("recording-sizes"));
    engine->onClipToRecoverRequested(clip, out);
    ASSERT_TRUE(waitForEnd(out));
    // Four frames give seven updates: the announcement, the start with the count 4, one for each
    // of the frames 0 to 3, and the final one with its counts back at zero.
    EXPECT_EQ(updates[out], (std::vector<Update>{{0, 0, 0}, {0, 0, 4}, {1, 0, 4}, {1, 1, 4}, {1, 2, 4}, {1, 3, 4}, {4, 0, 0}}));
    const auto record = sinkRecord("recording-sizes");
    EXPECT_EQ(record->sizes, sizes);
    EXPECT_EQ(record->frames, (std::vector<std::uint64_t>{0, 1, 2, 3}));
    EXPECT_TRUE(record->opened && record->closed);
    EXPECT_EQ(outputs(), QStringList{QStringLiteral("recording-sizes.rec")});
}

TEST_F(RenderEngineTest, DurationZeroOpensAndClosesTheSinkWithoutFrames)
{
    auto script = std::make_shared<ClipScript>(0);
    const QString out = outputFor(QStringLiteral("recording-empty"));
    engine->onClipToRecoverRequested(addClip(QStringLiteral("a.clip"), script), out);
    ASSERT_TRUE(waitForEnd(out));
    // The second {0, 0, 0} is the start update, which looks like the announcement because the
    // frame count is 0.
    EXPECT_EQ(updates[out], (std::vector<Update>{{0, 0, 0}, {0, 0, 0}, {4, 0, 0}}));
    const auto record = sinkRecord("recording-empty");
    EXPECT_TRUE(record->opened && record->closed);
    EXPECT_TRUE(record->frames.empty());
}

TEST_F(RenderEngineTest, AudioSpansFollowTheClipsAudioSet)
{
    struct Case {
        const char* name;
        bool audioSet;
        std::vector<std::uint8_t> firstBytesOfFrame1;
    };
    // Both clips have two audio channels in their script, so only the audioSet flag can explain
    // the difference in what reaches the sink.
    const std::vector<Case> cases{{"recording-audio", true, {2, 3}}, {"recording-noaudio", false, {}}};
    for (const Case& c : cases) {
        auto script = std::make_shared<ClipScript>(2);
        script->channels = 2;
        ScriptedClipCache::Clip clip;
        clip.audioSet = c.audioSet;
        const QString out = outputFor(QString::fromLatin1(c.name));
        engine->onClipToRecoverRequested(addClip(QString::fromLatin1(c.name) + ".clip", script, clip), out);
        ASSERT_TRUE(waitForEnd(out)) << c.name;
        const auto record = sinkRecord(c.name);
        // Even without audio the sink records one entry for each frame, an empty one. The check is
        // fatal because the next line reads entry 1.
        ASSERT_EQ(record->audioFirstBytes.size(), 2u) << c.name;
        EXPECT_EQ(record->audioFirstBytes[1], c.firstBytesOfFrame1) << c.name;
        EXPECT_EQ(updates[out].back().status, 4) << c.name;
    }
}

TEST_F(RenderEngineTest, CbeClipsGetTheSizeOfFrameZeroOthersKeepTheirs)
{
    struct Case {
        const char* name;
        DalvLib::Metadata::VideoCodec codec;
        std::optional<std::uint64_t> clipCbe;
        std::optional<std::uint64_t> expected;
    };
    // Both Cbe clips must end with 777, whether they brought the value 5 or none. The other two
    // codecs must pass on what the clip had, be it 5 or nothing.
    const std::vector<Case> cases{
        {"recording-cbe", DalvLib::Metadata::VideoCodec::UlvocoreCbeStandardProfile, 5, 777},
        {"recording-cbenew", DalvLib::Metadata::VideoCodec::UlvocoreCbeStandardProfile, std::nullopt, 777},
        {"recording-vbe", DalvLib::Metadata::VideoCodec::UlvocoreVbeStandardProfile, 5, 5},
        {"recording-raw", DalvLib::Metadata::VideoCodec::UlvorawUncompressed, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto script = std::make_shared<ClipScript>(2);
        // Only frame 0 has 777 bytes, so a size taken from the later frame would show up as 10.
        script->imageSize = [](std::uint64_t f) { return f == 0 ? std::size_t{777} : std::size_t{10}; };
        ScriptedClipCache::Clip clip;
        clip.codec = c.codec;
        clip.cbeImageSize = c.clipCbe;
        const QString out = outputFor(QString::fromLatin1(c.name));
        engine->onClipToRecoverRequested(addClip(QString::fromLatin1(c.name) + ".clip", script, clip), out);
        ASSERT_TRUE(waitForEnd(out)) << c.name;
        EXPECT_EQ(sinkRecord(c.name)->cbeImageSize, c.expected) << c.name;
    }
}

TEST_F(RenderEngineTest, PauseThenResumeContinuesFromThePausedFrame)
{
    auto script = std::make_shared<ClipScript>(3);
    const QString out = outputFor(QStringLiteral("recording-pause"));
    const auto record = sinkRecord("recording-pause");
    // The gate has to be set before the request, or the worker could be past frame 0 before the
    // test can hold it there. The record is found by the output's base name.
    record->gate(0);
    engine->onClipToRecoverRequested(addClip(QStringLiteral("a.clip"), script), out);
    // A job writes only after its start update has been delivered on this thread, so this wait has
    // to let queued events through.
    ASSERT_TRUE(record->waitForPush(0));
    // The pause comes while frame 0 is being pushed. That frame is still completed, and the job
    // stops before frame 1.
    engine->pause(out);
    record->release(0);
    ASSERT_TRUE(waitForStatus(out, 2));
    EXPECT_EQ(record->pushedFrames(), (std::vector<std::uint64_t>{0}));
    engine->resume(out);
    ASSERT_TRUE(waitForEnd(out));
    // The pause is told with the next frame to write, {2, 1, 3}, and resuming reports the same
    // frame again as {1, 1, 3}. No frame is skipped or written twice.
    EXPECT_EQ(updates[out], (std::vector<Update>{{0, 0, 0}, {0, 0, 3}, {1, 0, 3}, {2, 1, 3}, {1, 1, 3}, {1, 2, 3}, {4, 0, 0}}));
}

TEST_F(RenderEngineTest, CancelWhilePausedWritesThePausedFrameThenEndsCancelledKeepingTheFrames)
{
    auto script = std::make_shared<ClipScript>(4);
    const QString out = outputFor(QStringLiteral("recording-pausecancel"));
    const auto record = sinkRecord("recording-pausecancel");
    record->gate(0);
    engine->onClipToRecoverRequested(addClip(QStringLiteral("a.clip"), script), out);
    ASSERT_TRUE(record->waitForPush(0));
    engine->pauseAll();
    record->release(0);
    ASSERT_TRUE(waitForStatus(out, 2));
    // Cancelling wakes the paused worker, which still writes the frame it was waiting on before it
    // notices the cancel. Hence frame 1 is reported and pushed after the pause, and the frames 0
    // and 1 are kept.
    engine->cancel(out);
    ASSERT_TRUE(waitForEnd(out));
    // A cancel after the start is told twice: first by {3, 1, 4} with the position reached, then
    // by the final {3, 0, 0}.
    EXPECT_EQ(updates[out],
              (std::vector<Update>{{0, 0, 0}, {0, 0, 4}, {1, 0, 4}, {2, 1, 4}, {1, 1, 4}, {3, 1, 4}, {3, 0, 0}}));
    EXPECT_EQ(record->pushedFrames(), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_TRUE(record->closed);
    // The frames stay under a name that says the clip is not whole; only the final update names it.
    const QString partial = dir.file(QStringLiteral("recording-pausecancel_partial.rec"));
    EXPECT_EQ(outputs(), QStringList{QStringLiteral("recording-pausecancel_partial.rec")});
    EXPECT_EQ(kept[out], QStringList{partial});
    // The partial file already exists here and partialPath still gives the plain name, so it does
    // not look for a free one. The numbering for taken names is seen in the next test.
    EXPECT_EQ(RecoveryOutputName::partialPath(out), partial);
}

TEST_F(RenderEngineTest, AnAbortedJobKeepsItsFramesUnderAFreePartialNameAndReplacesNothing)
{
    struct Case {
        const char* name;
        QStringList taken; // partial names standing before the job
        const char* keptName;
    };
    // The number is the first free one: with no partial file standing the name has none, with one
    // standing it is 2, and with two standing it is 3.
    const std::vector<Case> cases{
        {"recording-abort", {}, "recording-abort_partial.rec"},
        {"recording-abortagain", {QStringLiteral("recording-abortagain_partial.rec")}, "recording-abortagain_partial_2.rec"},
        {"recording-abortthird",
         {QStringLiteral("recording-abortthird_partial.rec"), QStringLiteral("recording-abortthird_partial_2.rec")},
         "recording-abortthird_partial_3.rec"},
    };
    for (const Case& c : cases) {
        for (const QString& name : c.taken) {
            QFile earlier(dir.file(name));
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        auto script = std::make_shared<ClipScript>(5);
        const QString out = outputFor(QString::fromLatin1(c.name));
        const auto record = sinkRecord(c.name);
        // Frame 1 of five is held, so frames are left to write when the cancel comes and the job
        // really ends early.
        record->gate(1);
        engine->onClipToRecoverRequested(addClip(QString::fromLatin1(c.name) + ".clip", script), out);
        ASSERT_TRUE(record->waitForPush(1)) << c.name;
        // The cancel must come before the release, otherwise the worker could finish the remaining
        // frames first and end with status 4.
        engine->cancel(out);
        record->release(1);
        ASSERT_TRUE(waitForEnd(out)) << c.name;
        EXPECT_EQ(updates[out].back(), (Update{3, 0, 0})) << c.name;
        EXPECT_EQ(kept[out], QStringList{dir.file(QString::fromLatin1(c.keptName))}) << c.name;
        EXPECT_TRUE(QFileInfo::exists(dir.file(QString::fromLatin1(c.keptName)))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(out)) << c.name;
        // Reading the earlier partial files back shows that the job neither replaced them nor
        // wrote into them.
        for (const QString& name : c.taken) {
            QFile earlier(dir.file(name));
            ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
            EXPECT_EQ(earlier.readAll(), QByteArray("earlier")) << c.name;
        }
    }
    // A job that runs to its end keeps the output's own name and names no kept file.
    const QString whole = outputFor(QStringLiteral("recording-whole"));
    engine->onClipToRecoverRequested(addClip(QStringLiteral("whole.clip"), std::make_shared<ClipScript>(2)), whole);
    ASSERT_TRUE(waitForEnd(whole));
    EXPECT_EQ(updates[whole].back(), (Update{4, 0, 0}));
    EXPECT_TRUE(kept[whole].isEmpty());
    EXPECT_TRUE(QFileInfo::exists(whole));
}

// A cancel that comes while the last frame is written is too late: the whole clip is published under its
// final name, and the final update says so.
TEST_F(RenderEngineTest, ACancelAfterTheLastFrameEndsFinishedWithTheWholeClip)
{
    auto script = std::make_shared<ClipScript>(3);
    const QString out = outputFor(QStringLiteral("recording-late"));
    const auto record = sinkRecord("recording-late");
    // Frame 2 is the last of three, so no frame remains before which the worker could still act on
    // the cancel.
    record->gate(2);
    engine->onClipToRecoverRequested(addClip(QStringLiteral("late.clip"), script), out);
    ASSERT_TRUE(record->waitForPush(2));
    engine->cancel(out);
    record->release(2);
    ASSERT_TRUE(waitForEnd(out));
    EXPECT_EQ(updates[out].back(), (Update{4, 0, 0}));
    EXPECT_EQ(record->pushedFrames(), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_TRUE(kept[out].isEmpty());
    EXPECT_EQ(outputs(), QStringList{QStringLiteral("recording-late.rec")});
}

// A job writes only once its start update has been delivered on the GUI thread; cancelled while it
// waits for that, it opens no sink and leaves no file.
TEST_F(RenderEngineTest, AJobCancelledBeforeItsStartIsShownWritesNothing)
{
    auto script = std::make_shared<ClipScript>(3);
    const QString out = outputFor(QStringLiteral("recording-cancelatstart"));
    const auto record = sinkRecord("recording-cancelatstart");
    MessageLog log;
    engine->onClipToRecoverRequested(addClip(QStringLiteral("a.clip"), script), out);
    // The sink is opened on a worker thread, so the flag is read under the record's mutex.
    const auto opened = [&] {
        const std::lock_guard lock(record->mutex);
        return record->opened;
    };
    // The engine's debug line is the sign that the worker has reached its wait, since nothing else
    // can be seen from outside at that point.
    const auto holds = [&] {
        for (const QString& line : log.debugs())
            if (line.contains(QStringLiteral("waits until its start is shown")))
                return true;
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    // Sleeps without processing events on purpose, for delivering the queued start update would
    // let the job go on and open its sink. It also stops when the sink has opened, so a wrong
    // order fails quickly instead of after ten seconds.
    while (!holds() && !opened() && waited.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(holds());
    EXPECT_FALSE(opened());
    engine->cancel(out);
    ASSERT_TRUE(waitForEnd(out));
    EXPECT_FALSE(opened());
    EXPECT_TRUE(record->pushedFrames().empty());
    // The start {0, 0, 3} was queued before the cancel and is therefore still delivered. The
    // worker then reports its cancel with the frame count, and the final update follows.
    EXPECT_EQ(updates[out], (std::vector<Update>{{0, 0, 0}, {0, 0, 3}, {3, 0, 3}, {3, 0, 0}}));
    EXPECT_TRUE(outputs().isEmpty()) << outputs().join(' ').toStdString();
}

TEST_F(RenderEngineTest, CancelOfAQueuedJobGivesOnlyItsAnnouncementAndTheFinalUpdate)
{
    // With a single thread the second job cannot start while the first is held at its gate, so it
    // is surely still queued when it is cancelled.
    engine->jobPool()->setMaxThreadCount(1);
    auto script = std::make_shared<ClipScript>(2);
    const QString first = outputFor(QStringLiteral("recording-first"));
    const QString second = outputFor(QStringLiteral("recording-second"));
    const auto record = sinkRecord("recording-first");
    record->gate(0);
    engine->onClipToRecoverRequested(addClip(QStringLiteral("a.clip"), script), first);
    ASSERT_TRUE(record->waitForPush(0));
    engine->onClipToRecoverRequested(addClip(QStringLiteral("b.clip"), script), second);
    engine->cancel(second);
    record->release(0);
    ASSERT_TRUE(waitForEnd(first));
    ASSERT_TRUE(waitForEnd(second));
    // There is no start update and no {3, 0, 2}, because a job cancelled in the queue never gets
    // as far as reading its frame count.
    EXPECT_EQ(updates[second], (std::vector<Update>{{0, 0, 0}, {3, 0, 0}}));
    EXPECT_EQ(updates[first].back(), (Update{4, 0, 0}));
    EXPECT_FALSE(sinkRecord("recording-second")->opened);
    EXPECT_EQ(outputs(), QStringList{QStringLiteral("recording-first.rec")});
}

// The jobs hold threads of the engine's own pool, never of Qt's global pool, which painting and clip
// openings wait for: with the global pool as small as on a two-core machine, as many jobs as it has
// threads and one more all write at once, and a task on the global pool still runs at once.
TEST_F(RenderEngineTest, RunningJobsLeaveEveryThreadOfTheGlobalPoolFree)
{
    const GlobalPoolTesting::Bound twoCores(2);
    // The engine's pool keeps at least four threads even while the global pool is bound to two,
    // which leaves room for the three jobs below.
    EXPECT_GE(engine->jobPool()->maxThreadCount(), 4);
    constexpr int kJobs = 3;
    std::vector<QString> outs;
    std::vector<std::shared_ptr<BoundaryTesting::SinkRecord>> records;
    for (int j = 0; j < kJobs; ++j) {
        const QString name = QStringLiteral("recording-pool%1").arg(j);
        records.push_back(sinkRecord(name.toStdString()));
        // Held in the push of frame 1, each job keeps its thread busy until the release.
        records.back()->gate(1);
        outs.push_back(outputFor(name));
    }
    // A failed check still lets every job end, so that the engine can go.
    struct ReleaseAll {
        // Refers to the vector above, so the guard must be declared after it. When an ASSERT
        // leaves the test early, its destructor opens the gates before TearDown waits for the
        // jobs. After the explicit call further down it releases a second time, so a repeated
        // release must do no harm.
        std::vector<std::shared_ptr<BoundaryTesting::SinkRecord>>& records;
        void operator()() const
        {
            for (const auto& record : records)
                record->release(1);
        }
        ~ReleaseAll() { (*this)(); }
    } releaseAll{records};
    for (int j = 0; j < kJobs; ++j)
        engine->onClipToRecoverRequested(addClip(QStringLiteral("pool%1.clip").arg(j), std::make_shared<ClipScript>(3)),
                                         outs[j]);
    // No gate opens before every job has reached its own, which proves that they run at the same
    // time and not one after another.
    for (int j = 0; j < kJobs; ++j)
        ASSERT_TRUE(records[j]->waitForPush(1)) << "job " << j << " does not run beside the others";
    EXPECT_TRUE(GlobalPoolTesting::answers(5000)) << "the global pool is held by the jobs";
    releaseAll();
    for (const QString& out : outs) {
        ASSERT_TRUE(waitForEnd(out));
        EXPECT_EQ(updates[out].back(), (Update{4, 0, 0}));
    }
}

TEST_F(RenderEngineTest, ASecondRequestForARunningOutputIsRefusedWithAWarning)
{
    auto script = std::make_shared<ClipScript>(2);
    const QString clip = addClip(QStringLiteral("a.clip"), script);
    const QString out = outputFor(QStringLiteral("recording-twice"));
    const auto record = sinkRecord("recording-twice");
    record->gate(0);
    engine->onClipToRecoverRequested(clip, out);
    ASSERT_TRUE(record->waitForPush(0));
    engine->onClipToRecoverRequested(clip, out);
    // The warning is there as soon as the call returns, with no events processed in between, so
    // the refusal happens on the calling thread.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].type, RenderEngine::NoticeType::Warning);
    EXPECT_EQ(notices[0].title, QStringLiteral("Recovery in progress"));
    record->release(0);
    ASSERT_TRUE(waitForEnd(out));
    // One announcement and one start: the refused request told nothing.
    EXPECT_EQ(std::count(updates[out].begin(), updates[out].end(), Update{0, 0, 0}), 1);
    // The start of this two-frame clip is {0, 0, 2}, so it cannot be mistaken for the announcement
    // counted above.
    EXPECT_EQ(std::count(updates[out].begin(), updates[out].end(), Update{0, 0, 2}), 1);

    // A finished and removed job's path starts a new job, which leaves the earlier output as it is.
    updates[out].clear();
    QFile existing(out);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("earlier output");
    existing.close();
    engine->onClipToRecoverRequested(clip, out);
    EXPECT_TRUE(engine->hasJob(out));
    ASSERT_TRUE(waitForEnd(out));
    // The request is accepted and announced, but the job ends before its start update because a
    // file already stands under the output name.
    EXPECT_EQ(updates[out], (std::vector<Update>{{0, 0, 0}, {3, 0, 0}}));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("earlier output"));
}

TEST_F(RenderEngineTest, DiskCheckRefusesAvailableSpaceUpToTheNeed)
{
    // Frame 0 of 1000 bytes, 10 frames: 11,000 bytes needed.
    struct Case {
        const char* name;
        RenderEngine::StorageState storage;
        bool runs;
        bool noDiskSpaceBox;
        const char* log;
    };
    // Free space must exceed the need: exactly 11,000 bytes is refused and 11,001 runs. The
    // invalid drive also has zero bytes free, yet it is reported as not ready and not as full, so
    // the state of the drive is judged before its space.
    const std::vector<Case> cases{
        {"recording-equal", {true, true, 1 << 30, 11000}, false, true, "Available: 0 MB"},
        {"recording-above", {true, true, 1 << 30, 11001}, true, false, "Input Clip Size: 0 MB"},
        {"recording-invalid", {false, true, 0, 0}, false, false, "Drive not ready or invalid."},
        {"recording-notready", {true, false, 1 << 30, 1 << 30}, false, false, "Drive not ready or invalid."},
    };
    const QString notReady = QStringLiteral("The drive of the output folder is not ready or invalid.");
    for (const Case& c : cases) {
        notices.clear();
        // Has to be set before the request, because the worker may ask for the storage state at
        // any time after it.
        storage = c.storage;
        auto script = std::make_shared<ClipScript>(10);
        script->imageSize = [](std::uint64_t) { return std::size_t{1000}; };
        const QString out = outputFor(QString::fromLatin1(c.name));
        MessageLog log;
        engine->onClipToRecoverRequested(addClip(QString::fromLatin1(c.name) + ".clip", script), out);
        ASSERT_TRUE(waitForEnd(out)) << c.name;
        // Delivers events still queued after the job's end, so that a late or repeated notice is
        // counted below.
        QCoreApplication::processEvents();
        // The job that runs has 13 updates: the announcement, the start, ten frames and the end. A
        // refused one has only its announcement and its end.
        EXPECT_EQ(updates[out].back().status, c.runs ? 4 : 3) << c.name;
        // Its announcement, then its start and frames or only its end.
        EXPECT_EQ(updates[out].size(), c.runs ? 13u : 2u) << c.name;
        EXPECT_EQ(sinkRecord(c.name)->opened, c.runs) << c.name;
        EXPECT_EQ(QFileInfo::exists(out), c.runs) << c.name;
        EXPECT_TRUE(log.debugs().contains(QString::fromLatin1(c.log))) << c.name << log.debugs().join('|').toStdString();
        // A refused job's row only fails: the user is told why, once.
        ASSERT_EQ(notices.size(), c.runs ? 0u : 1u) << c.name;
        if (c.noDiskSpaceBox) {
            EXPECT_EQ(notices[0].type, RenderEngine::NoticeType::Critical);
            EXPECT_EQ(notices[0].title, QStringLiteral("No disk space"));
            EXPECT_EQ(notices[0].text, QStringLiteral("There is not enough free space on this drive."));
        } else if (!c.runs) {
            EXPECT_EQ(notices[0].title, QStringLiteral("Recovery failed")) << c.name;
            // Only the ending is compared, since the text before it names the clip and the output.
            EXPECT_TRUE(notices[0].text.endsWith(notReady)) << c.name << notices[0].text.toStdString();
        }
    }
    // The three refused jobs must not even leave a hidden or partial file.
    EXPECT_EQ(outputs(), QStringList{QStringLiteral("recording-above.rec")});
}

TEST_F(RenderEngineTest, FailuresEndCancelledWithoutAFinalOrHiddenFile)
{
    struct Case {
        const char* name;
        // Changes the script, the clip or the sink's record of one case before the request, so the
        // job meets the fault from its beginning.
        std::function<void(ClipScript&, ScriptedClipCache::Clip&, BoundaryTesting::SinkRecord&)> arrange;
        // In {0, 0, 1, 1, 3} both frames are reported before the job fails, while {0, 3} ends
        // before the start update. A failure shows a single 3, whereas a cancel after the start
        // shows two.
        std::vector<int> statuses;
        const char* critical;
        const char* told; // the reason of a job that ended before it started writing; "" for none
    };
    const std::vector<Case> cases{
        {"recording-closethrows", [](ClipScript&, ScriptedClipCache::Clip&, BoundaryTesting::SinkRecord& r) { r.closeThrows = true; },
         {0, 0, 1, 1, 3}, "Unknown Exception caught during rendering:", ""},
        {"recording-nosource", [](ClipScript&, ScriptedClipCache::Clip& c, BoundaryTesting::SinkRecord&) { c.noSource = true; },
         {0, 3}, "Rendering aborted: no clip source for", "The clip cannot be read."},
        {"recording-shortclip", [](ClipScript& s, ScriptedClipCache::Clip&, BoundaryTesting::SinkRecord&) { s.clipDuration = 3; },
         {0, 0, 1, 1, 3}, "Unknown Exception caught during rendering:", ""},
    };
    for (const Case& c : cases) {
        notices.clear();
        auto script = std::make_shared<ClipScript>(2);
        ScriptedClipCache::Clip clip;
        c.arrange(*script, clip, *sinkRecord(c.name));
        const QString out = outputFor(QString::fromLatin1(c.name));
        MessageLog log;
        engine->onClipToRecoverRequested(addClip(QString::fromLatin1(c.name) + ".clip", script, clip), out);
        ASSERT_TRUE(waitForEnd(out)) << c.name;
        std::vector<int> statuses;
        for (const Update& u : updates[out])
            statuses.push_back(u.status);
        EXPECT_EQ(statuses, c.statuses) << c.name;
        // Counts the critical lines that contain this text, so a failure logged twice is caught
        // too.
        EXPECT_EQ(log.criticals().filter(QString::fromLatin1(c.critical)).size(), 1) << c.name << log.criticals().join('|').toStdString();
        QCoreApplication::processEvents();
        // A failure after writing began is only logged. The list of notices must then be empty, so
        // the checks that read its first entry are skipped.
        if (*c.told == '\0') {
            EXPECT_TRUE(notices.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(notices.size(), 1u) << c.name;
        EXPECT_EQ(notices[0].title, QStringLiteral("Recovery failed")) << c.name;
        EXPECT_EQ(notices[0].text, QStringLiteral("The clip \"%1\" could not be recovered to \"%2\".\n%3")
                                       .arg(dir.file(QString::fromLatin1(c.name) + ".clip"), out, QString::fromLatin1(c.told)))
            << c.name;
    }
    // Unlike a cancelled job, a failed one keeps no partial file, even when both of its frames
    // were reported.
    EXPECT_TRUE(outputs().isEmpty()) << outputs().join(' ').toStdString();
}

TEST_F(RenderEngineTest, AJobThatEndsWhileAnotherJobsEndIsHandledStillGetsItsFinalUpdate)
{
    // A ends and its end is taken in; B ends before A's final update has gone out, which clears the
    // table: B's entry, whose end the GUI thread has not seen yet, must stay until its own final update.
    const QString first = outputFor(QStringLiteral("recording-endfirst"));
    const QString second = outputFor(QStringLiteral("recording-endsecond"));
    const auto secondRecord = sinkRecord("recording-endsecond");
    // Holds the second job in its last frame, so that it ends right after the release.
    secondRecord->gate(1);
    engine->onClipToRecoverRequested(addClip(QStringLiteral("a.clip"), std::make_shared<ClipScript>(1)), first);
    engine->onClipToRecoverRequested(addClip(QStringLiteral("b.clip"), std::make_shared<ClipScript>(2)), second);
    ASSERT_TRUE(secondRecord->waitForPush(1));
    // Gives the first job time to end without processing events. The next line then takes its end
    // in while the second job is still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QCoreApplication::processEvents();
    secondRecord->release(1);
    // Blocks until the workers have returned without running the event loop, so the second job has
    // ended but this thread has not yet seen it.
    ASSERT_TRUE(engine->jobPool()->waitForDone(10000));
    ASSERT_TRUE(waitForEnd(first));
    // waitForEnd would not do here: if the entry were dropped too early, hasJob would be false and
    // older updates present, and the missing final update would go unnoticed.
    ASSERT_TRUE(waitForStatus(second, 4));
    EXPECT_EQ(updates[first].back(), (Update{4, 0, 0}));
    EXPECT_EQ(updates[second].back(), (Update{4, 0, 0}));
    EXPECT_FALSE(engine->hasJob(second));
}

TEST_F(RenderEngineTest, AMissingClipGivesTheClipNotFoundWarningAndNoJob)
{
    // The job asks whether its clip exists, not the GUI thread: the warning comes when the job starts.
    const QString out = outputFor(QStringLiteral("recording-missing"));
    // The path is not made with addClip, so there is no file for the job to find.
    engine->onClipToRecoverRequested(dir.file(QStringLiteral("gone.clip")), out);
    ASSERT_TRUE(waitForEnd(out));
    // The notice may arrive after the job's last update, so it needs a wait of its own.
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !notices.empty(); }));
    EXPECT_FALSE(engine->hasJob(out));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].type, RenderEngine::NoticeType::Warning);
    EXPECT_EQ(notices[0].title, QStringLiteral("Clip not found"));
    EXPECT_EQ(notices[0].text, QStringLiteral("The clip to recover can no longer be found. Possible reasons for this could "
                                              "be that it has been renamed, moved, or deleted."));
    EXPECT_EQ(updates[out], (std::vector<Update>{{0, 0, 0}, {3, 0, 0}}));
    EXPECT_FALSE(sinkRecord("recording-missing")->opened);
    EXPECT_TRUE(outputs().isEmpty()) << outputs().join(' ').toStdString();
}

// A job the pool cannot start yet has its row at once, and a pause or resume of it is told at once, as
// its worker cannot tell it; started later, it stays paused until resumed.
TEST_F(RenderEngineTest, AQueuedJobIsAnnouncedAtOnceAndItsPauseAndResumeAreTold)
{
    engine->jobPool()->setMaxThreadCount(1);
    auto script = std::make_shared<ClipScript>(2);
    const QString first = outputFor(QStringLiteral("recording-runs"));
    const QString second = outputFor(QStringLiteral("recording-queued"));
    const auto firstRecord = sinkRecord("recording-runs");
    const auto secondRecord = sinkRecord("recording-queued");
    firstRecord->gate(0);
    engine->onClipToRecoverRequested(addClip(QStringLiteral("a.clip"), script), first);
    ASSERT_TRUE(firstRecord->waitForPush(0));
    engine->onClipToRecoverRequested(addClip(QStringLiteral("b.clip"), script), second);
    // Checked without processing events: the announcement is emitted on this thread, where the
    // receiver lives, and so is delivered within the call.
    EXPECT_EQ(updates[second], (std::vector<Update>{{0, 0, 0}}));
    // This pauses the first job as well, which is why it is resumed further down before its gate
    // opens.
    engine->pauseAll();
    EXPECT_EQ(updates[second], (std::vector<Update>{{0, 0, 0}, {2, 0, 0}}));
    // Resuming a queued job tells {0, 0, 0} again, as it is back to waiting. The pause after it
    // makes sure the job is paused when the pool starts it.
    engine->resume(second);
    engine->pause(second);
    EXPECT_EQ(updates[second], (std::vector<Update>{{0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {2, 0, 0}}));

    // Resumed before the release, or the first job would stop after frame 0 and never free the
    // only thread.
    engine->resume(first);
    firstRecord->release(0);
    ASSERT_TRUE(waitForStatus(first, 4));
    // Started by the pool after the first job, it finds itself paused before it writes a frame.
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return updates[second].back() == (Update{2, 0, 2}); }));
    EXPECT_TRUE(secondRecord->pushedFrames().empty());
    engine->resume(second);
    ASSERT_TRUE(waitForEnd(second));
    // The start {0, 0, 2} is told even though the job is paused. The pause is then told a second
    // time, now with the frame count known.
    EXPECT_EQ(updates[second], (std::vector<Update>{{0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {2, 0, 0}, {0, 0, 2}, {2, 0, 2},
                                                    {1, 0, 2}, {1, 1, 2}, {4, 0, 0}}));
    EXPECT_EQ(secondRecord->pushedFrames(), (std::vector<std::uint64_t>{0, 1}));
}

TEST_F(RenderEngineTest, TheDestructorCancelsAndWaitsForRunningJobs)
{
    auto script = std::make_shared<ClipScript>(5);
    const QString paused = outputFor(QStringLiteral("recording-destroypaused"));
    const QString running = outputFor(QStringLiteral("recording-destroyrunning"));
    const auto pausedRecord = sinkRecord("recording-destroypaused");
    const auto runningRecord = sinkRecord("recording-destroyrunning");
    pausedRecord->gate(0);
    runningRecord->gate(1);
    engine->onClipToRecoverRequested(addClip(QStringLiteral("a.clip"), script), paused);
    engine->onClipToRecoverRequested(addClip(QStringLiteral("b.clip"), script), running);
    ASSERT_TRUE(pausedRecord->waitForPush(0));
    ASSERT_TRUE(runningRecord->waitForPush(1));
    engine->pause(paused);
    pausedRecord->release(0);
    ASSERT_TRUE(waitForStatus(paused, 2));
    // engine.reset() blocks this thread until the held job ends, so another thread has to open the
    // gate. The delay lets the destructor ask for the cancel first, as otherwise the job could
    // write more frames or even finish.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        runningRecord->release(1);
    });
    engine.reset();
    releaser.join();
    EXPECT_TRUE(pausedRecord->closed);
    EXPECT_TRUE(runningRecord->closed);
    // Fewer than five frames means the job was cancelled and not allowed to run to its end.
    EXPECT_LT(runningRecord->pushedFrames().size(), 5u);
    // No events are processed after the reset, so the kept files must have their partial names by
    // the time the destructor returns.
    EXPECT_TRUE(QFileInfo::exists(RecoveryOutputName::partialPath(paused)));
    EXPECT_TRUE(QFileInfo::exists(RecoveryOutputName::partialPath(running)));
    EXPECT_FALSE(QFileInfo::exists(paused));
    EXPECT_FALSE(QFileInfo::exists(running));
}

class RecoveryOutputNameTest : public ::testing::Test {
protected:
    ScratchFolder dir{"recoveryname"};
};

TEST_F(RecoveryOutputNameTest, TakenNamesGetTheNextNumber)
{
    QFile existing(dir.file(QStringLiteral("A001_recovered.mxf")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    EXPECT_EQ(RecoveryOutputName::choose(dir.path(), QStringLiteral("A001"), {}), dir.file(QStringLiteral("A001_recovered_2.mxf")));
    // Stands for names claimed but not yet on disk. The plain name is taken by the file and number
    // 2 by this function, so 3 is the first free one.
    const auto taken = [&](const QString& p) { return p == dir.file(QStringLiteral("A001_recovered_2.mxf")); };
    EXPECT_EQ(RecoveryOutputName::choose(dir.path(), QStringLiteral("A001"), taken), dir.file(QStringLiteral("A001_recovered_3.mxf")));
    // The dot belongs to the clip's name, so "2" must not be cut off as if it were a file
    // extension.
    EXPECT_EQ(RecoveryOutputName::choose(dir.path(), QStringLiteral("Take.2"), {}), dir.file(QStringLiteral("Take.2_recovered.mxf")));
    // A link to a missing target counts as taken, although QFileInfo::exists gives false for it. A
    // plain existence check would therefore choose the link's own name.
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("nowhere")), dir.file(QStringLiteral("B_recovered.mxf"))));
    EXPECT_EQ(RecoveryOutputName::choose(dir.path(), QStringLiteral("B"), {}), dir.file(QStringLiteral("B_recovered_2.mxf")));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("keep me"));
}

TEST_F(RecoveryOutputNameTest, AnOutputFileIsPublishedOnlyUnderAFreeName)
{
    const std::string target = dir.file(QStringLiteral("C_recovered.mxf")).toStdString();
    {
        // The inner block ends the object's life before the folder is listed, so its working file
        // must be gone by then.
        RecoveryOutputFile file(target);
        // Work goes on under a dotted name that keeps the .mxf ending, and the target name stays
        // free until publish.
        EXPECT_TRUE(QFileInfo(QString::fromStdString(file.path())).fileName().startsWith(QStringLiteral(".C_recovered.")));
        EXPECT_TRUE(QString::fromStdString(file.path()).endsWith(QStringLiteral(".mxf")));
        // The target appears after the constructor found it free, so publish itself has to refuse
        // a taken name and must not replace the file.
        QFile other(QString::fromStdString(target));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("appeared meanwhile");
        other.close();
        EXPECT_THROW(file.publish(), DalvLib::ErrorValue);
    }
    QFile kept(QString::fromStdString(target));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("appeared meanwhile"));
    // With the target already present, the constructor throws and does not wait for publish to
    // fail.
    EXPECT_THROW(RecoveryOutputFile{target}, DalvLib::ErrorValue);
    // Hidden files are listed too, which shows that neither the failed publish nor the failed
    // construction left a working file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("C_recovered.mxf")});
}

} // namespace
