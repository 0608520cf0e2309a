// Lanes per volume: a volume whose calls hang holds only its own lane, with a bound on the threads and
// calls it holds, is answered "not answering" at once once its calls stopped ending, and answers again
// when one ends; a folder reached through a symbolic link is on the lane of the volume the link leads to.
#include "BoundaryTestSupport.h"
#include "StallingShare.h"
#include "ThreadStartRefusal.h"
#include "Utils/VolumeLanes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Calls held until released, as on a share that stopped answering.
class Gate {
public:
    void pass()
    {
        std::unique_lock lock(mMutex);
        ++mHeld;
        mPeak = std::max(mPeak, mHeld);
        mChanged.notify_all();
        mChanged.wait(lock, [&] { return mOpen; });
        --mHeld;
        mChanged.notify_all();
    }
    void open()
    {
        const std::lock_guard lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }
    bool waitHeld(int count)
    {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, 10s, [&] { return mHeld == count; });
    }
    int peak()
    {
        const std::lock_guard lock(mMutex);
        return mPeak;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = false;
    int mHeld = 0;
    int mPeak = 0;
};

// How the calls were answered. The counts outlive the test body: a lane's thread may still be finishing a
// call when the test ends.
class Answers {
public:
    VolumeLanes::Task task(std::function<void()> work = {})
    {
        return [state = mState, work = std::move(work)](bool answering) {
            if (answering && work)
                work();
            const std::lock_guard lock(state->mutex);
            ++(answering ? state->ran : state->refused);
            state->changed.notify_all();
        };
    }
    // Waits until at least so many were run and refused.
    bool waitFor(int ran, int refused, std::chrono::milliseconds within = 10s)
    {
        std::unique_lock lock(mState->mutex);
        return mState->changed.wait_for(lock, within, [&] { return mState->ran >= ran && mState->refused >= refused; });
    }
    int ran()
    {
        const std::lock_guard lock(mState->mutex);
        return mState->ran;
    }
    int refused()
    {
        const std::lock_guard lock(mState->mutex);
        return mState->refused;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int ran = 0;
        int refused = 0;
    };
    std::shared_ptr<State> mState = std::make_shared<State>();
};

// Waits until no call is running or waiting on any lane.
bool callsEnd(const VolumeLanes& lanes)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (lanes.callsInHand() != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The not-answering bound of the fixture's lanes: shorter than the shared lanes', long against a call that
// runs at once.
constexpr int kBoundMs = 1500;
constexpr auto kBound = std::chrono::milliseconds(kBoundMs);

// A local volume and a share, as a mount table names them, over folders of a scratch folder; the home
// folder holds a link into the share.
class VolumeLanesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mRoot.isValid());
        root = QDir(mRoot.path()).canonicalPath();
        for (const char* folder : {"local", "share/projects"})
            ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder)));
        ASSERT_EQ(::symlink(QFile::encodeName(root + QStringLiteral("/share/projects")).constData(),
                      QFile::encodeName(root + QStringLiteral("/local/Projects")).constData()),
            0);
        // The table writes a space in a mount point as \040.
        const auto field = [](const QString& path) { return QFile::encodeName(path).replace(" ", "\\040"); };
        const QByteArray table = "20 1 0:31 / / rw - ext4 root rw\n"
                                 "21 20 7:1 / " + field(root + QStringLiteral("/local")) + " rw - ext4 a rw\n"
                                 "22 20 7:2 / " + field(root + QStringLiteral("/share")) + " rw - nfs b rw\n";
        lanes = std::make_unique<VolumeLanes>([table] { return table; }, kBoundMs);
    }
    void TearDown() override
    {
        gate.open();
        lanes.reset();
    }
    QString local(const char* name) const { return root + QStringLiteral("/local/") + QLatin1String(name); }
    QString share(const char* name) const { return root + QStringLiteral("/share/") + QLatin1String(name); }

    QTemporaryDir mRoot;
    QString root;
    Gate gate;
    std::unique_ptr<VolumeLanes> lanes;
};

TEST_F(VolumeLanesTest, AHeldShareHoldsOnlyItsLaneAndIsAnsweredNotAnsweringOnceItsCallsStopEnding)
{
    Answers shareAnswers;
    constexpr int kWaiting = 3;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < VolumeLanes::kThreadsPerLane + kWaiting; ++i)
        lanes->run(share("A.mxf"), shareAnswers.task([&] { gate.pass(); }));
    ASSERT_TRUE(gate.waitHeld(VolumeLanes::kThreadsPerLane));

    // The local volume's calls run at once meanwhile.
    Answers localAnswers;
    lanes->run(local("B.mxf"), localAnswers.task());
    EXPECT_TRUE(localAnswers.waitFor(1, 0, 2s));
    EXPECT_TRUE(lanes->isAnswering(share("A.mxf")));

    // No call ended for the bound: the waiting calls and every later one are answered so, at once.
    EXPECT_TRUE(shareAnswers.waitFor(0, kWaiting, kBound + 5s));
    // Once the lanes' own bound passed, not before, nor long after.
    const auto marked = std::chrono::steady_clock::now() - began;
    EXPECT_GE(marked, kBound);
    EXPECT_LT(marked, kBound + 2s);
    EXPECT_FALSE(lanes->isAnswering(share("A.mxf")));
    EXPECT_TRUE(lanes->isAnswering(local("B.mxf")));
    const auto asked = std::chrono::steady_clock::now();
    lanes->run(share("C.mxf"), shareAnswers.task());
    EXPECT_TRUE(shareAnswers.waitFor(0, kWaiting + 1, 1s));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_EQ(gate.peak(), VolumeLanes::kThreadsPerLane);
    EXPECT_EQ(shareAnswers.ran(), 0);

    // The held calls end: the share answers again and its calls run.
    gate.open();
    EXPECT_TRUE(shareAnswers.waitFor(VolumeLanes::kThreadsPerLane, kWaiting + 1));
    EXPECT_TRUE(lanes->isAnswering(share("A.mxf")));
    lanes->run(share("D.mxf"), shareAnswers.task());
    EXPECT_TRUE(shareAnswers.waitFor(VolumeLanes::kThreadsPerLane + 1, kWaiting + 1));
    EXPECT_EQ(shareAnswers.refused(), kWaiting + 1);
}

// One long call (a large local clip opened) while the lane has threads free: the volume still answers, and
// later calls run beside it.
TEST_F(VolumeLanesTest, ALongCallWithThreadsFreeLeavesTheVolumeAnswering)
{
    Answers answers;
    lanes->run(local("Big.mxf"), answers.task([&] { gate.pass(); }));
    ASSERT_TRUE(gate.waitHeld(1));
    std::this_thread::sleep_for(kBound + 500ms);
    EXPECT_TRUE(lanes->isAnswering(local("Other.mxf")));
    lanes->run(local("Other.mxf"), answers.task());
    EXPECT_TRUE(answers.waitFor(1, 0, 2s));
    EXPECT_EQ(answers.refused(), 0);
    // The long call ends before its answers go.
    gate.open();
    EXPECT_TRUE(answers.waitFor(2, 0));
}

// Each thread start the lanes ask for refused in turn (the keeper's, a lane's): the call asks for it throws
// nothing, a warning says so, the call still runs once a thread starts, and the lanes' end waits for no
// thread that never started.
TEST_F(VolumeLanesTest, AThreadRefusedToStartIsWarnedAndItsCallStillRuns)
{
    if (!ThreadStartRefusal::available())
        GTEST_SKIP() << "thread starts cannot be refused under the sanitizers";
    const QByteArray table = "20 1 0:31 / / rw - ext4 root rw\n"
                             "21 20 7:1 / " + QFile::encodeName(root + QStringLiteral("/local")) + " rw - ext4 a rw\n";
    int starts = 0;
    {
        VolumeLanes counted([table] { return table; });
        Answers answers;
        {
            const ThreadStartRefusal counting(0);
            counted.run(local("A.mxf"), answers.task());
            starts = counting.starts();
        }
        ASSERT_TRUE(answers.waitFor(1, 0));
        ASSERT_TRUE(callsEnd(counted));
    }
    ASSERT_GE(starts, 2) << "the keeper and a lane thread";
    for (int nth = 1; nth <= starts; ++nth) {
        SCOPED_TRACE("start " + std::to_string(nth) + " of " + std::to_string(starts));
        BoundaryTesting::MessageLog log;
        auto refused = std::make_unique<VolumeLanes>([table] { return table; });
        Answers answers;
        {
            const ThreadStartRefusal refusal(nth);
            EXPECT_NO_THROW(refused->run(local("B.mxf"), answers.task()));
            EXPECT_TRUE(refusal.refused());
        }
        EXPECT_EQ(log.warnings().filter(QStringLiteral("could not start")).size(), 1) << log.warnings().join('\n').toStdString();
        EXPECT_TRUE(answers.waitFor(1, 0, 5s)) << "the call never ran";
        refused->run(local("C.mxf"), answers.task());
        EXPECT_TRUE(answers.waitFor(2, 0, 5s)) << "a later call never ran";
        EXPECT_EQ(answers.refused(), 0);
        EXPECT_TRUE(callsEnd(*refused));
        std::promise<void> gone;
        std::future<void> ended = gone.get_future();
        std::thread([lanes = refused.release(), gone = std::move(gone)]() mutable {
            delete lanes;
            gone.set_value();
        }).detach();
        EXPECT_EQ(ended.wait_for(10s), std::future_status::ready) << "the end waited for a thread that never started";
    }
}

TEST_F(VolumeLanesTest, AFullLaneRefusesAtOnce)
{
    Answers learnt;
    lanes->run(share("A.mxf"), learnt.task());
    ASSERT_TRUE(learnt.waitFor(1, 0));
    // The call is answered before its thread lets it go; until then it counts among the lane's.
    ASSERT_TRUE(callsEnd(*lanes));
    Answers answers;
    for (int i = 0; i < VolumeLanes::kThreadsPerLane + VolumeLanes::kMaxWaiting; ++i)
        lanes->run(share("A.mxf"), answers.task([&] { gate.pass(); }));
    ASSERT_TRUE(gate.waitHeld(VolumeLanes::kThreadsPerLane));
    EXPECT_EQ(answers.refused(), 0);
    lanes->run(share("B.mxf"), answers.task());
    EXPECT_TRUE(answers.waitFor(0, 1, 1s));
    EXPECT_EQ(answers.ran(), 0);
    gate.open();
    EXPECT_TRUE(answers.waitFor(VolumeLanes::kThreadsPerLane + VolumeLanes::kMaxWaiting, 1));
}

// The link in the local folder leads to the share: its calls go on the share's lane, and wait there
// while the share is held, while the local volume's calls run.
TEST_F(VolumeLanesTest, AFolderReachedThroughALinkIsOnTheVolumeTheLinkLeadsTo)
{
    const QString linked = local("Projects") + QStringLiteral("/A.mxf");
    EXPECT_EQ(lanes->mountOf(linked), root + QStringLiteral("/local"));
    EXPECT_EQ(lanes->fileSystemTypeOf(linked), QStringLiteral("ext4"));
    Answers learnt;
    lanes->run(linked, learnt.task());
    ASSERT_TRUE(learnt.waitFor(1, 0));
    EXPECT_EQ(lanes->mountOf(linked), root + QStringLiteral("/share"));
    EXPECT_EQ(lanes->volumeOf(linked), QStringLiteral("7:2"));
    EXPECT_EQ(lanes->volumeOf(local("B.mxf")), QStringLiteral("7:1"));
    EXPECT_EQ(lanes->volumeOf(root + QStringLiteral("/C.mxf")), QStringLiteral("0:31"));
    // The file system's type goes with the volume the link leads to.
    EXPECT_EQ(lanes->fileSystemTypeOf(linked), QStringLiteral("nfs"));
    EXPECT_EQ(lanes->fileSystemTypeOf(root + QStringLiteral("/C.mxf")), QStringLiteral("ext4"));

    Answers held;
    for (int i = 0; i < VolumeLanes::kThreadsPerLane; ++i)
        lanes->run(share("projects/B.mxf"), held.task([&] { gate.pass(); }));
    ASSERT_TRUE(gate.waitHeld(VolumeLanes::kThreadsPerLane));
    Answers throughLink;
    lanes->run(local("Projects/C.mxf"), throughLink.task());
    Answers plain;
    lanes->run(local("D.mxf"), plain.task());
    EXPECT_TRUE(plain.waitFor(1, 0, 2s));
    EXPECT_EQ(throughLink.ran() + throughLink.refused(), 0);
    gate.open();
    EXPECT_TRUE(throughLink.waitFor(1, 0));
    EXPECT_TRUE(held.waitFor(VolumeLanes::kThreadsPerLane, 0));
}

// A release on a lane whose threads are held waits for one, and is never refused.
TEST_F(VolumeLanesTest, AReleaseWaitsForTheVolumeAndIsNeverRefused)
{
    Answers answers;
    for (int i = 0; i < VolumeLanes::kThreadsPerLane; ++i)
        lanes->run(share("A.mxf"), answers.task([&] { gate.pass(); }));
    ASSERT_TRUE(gate.waitHeld(VolumeLanes::kThreadsPerLane));
    auto hold = std::make_shared<int>(1);
    const std::weak_ptr<int> watched = hold;
    lanes->release(share("A.mxf"), std::move(hold));
    lanes->run(share("B.mxf"), answers.task());
    ASSERT_TRUE(answers.waitFor(0, 1, kBound + 5s));
    EXPECT_FALSE(watched.expired());
    gate.open();
    ASSERT_TRUE(answers.waitFor(VolumeLanes::kThreadsPerLane, 1));
    for (int i = 0; i < 1000 && !watched.expired(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(watched.expired());
}

// A share through FUSE whose requests each take a while, or which stopped answering, with a call in hand
// on every thread of its lane for longer than the bound: on the share that answers slowly every call
// runs; the one that stopped is "not answering" once the bound has passed, not before, nor long after.
struct ShareCase {
    const char* name;
    int requestMs; // how long the share takes for each request
    bool answers;
};

class VolumeLanesShareTest : public ::testing::TestWithParam<ShareCase> {};

TEST_P(VolumeLanesShareTest, AVolumeIsNotAnsweringOnlyWhenItsRequestsAreNot)
{
    const ShareCase& c = GetParam();
    QTemporaryDir scratch(qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath()) + QStringLiteral("/lanes-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
    const QString card = scratch.path() + QStringLiteral("/card");
    ASSERT_TRUE(QDir().mkpath(card));
    {
        QFile clip(card + QStringLiteral("/A.mxf"));
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    }
    // The process's own mount table, where the share is a volume of its own; gone after the share, which
    // lets its held calls go first.
    VolumeLanes lanes({}, kBoundMs);
    StallingShare share(card, scratch.path() + QStringLiteral("/share"));
    if (!share.ok())
        GTEST_SKIP() << "No FUSE share: " << share.why().toStdString();
    const QString clip = share.mountPoint() + QStringLiteral("/A.mxf");
    share.setDelay(c.requestMs);

    Answers answers;
    constexpr int kWaiting = 2;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < VolumeLanes::kThreadsPerLane + kWaiting; ++i)
        lanes.run(clip, answers.task([clip, began] {
            // Request after request, for twice the bound.
            const QByteArray name = QFile::encodeName(clip);
            struct stat info = {};
            do {
                ::stat(name.constData(), &info);
            } while (std::chrono::steady_clock::now() - began < 2 * kBound);
        }));

    if (c.answers) {
        EXPECT_TRUE(answers.waitFor(VolumeLanes::kThreadsPerLane + kWaiting, 0, 30s));
        EXPECT_EQ(answers.refused(), 0);
        EXPECT_TRUE(lanes.isAnswering(clip));
        return;
    }
    EXPECT_TRUE(answers.waitFor(0, kWaiting, kBound + 5s));
    const auto marked = std::chrono::steady_clock::now() - began;
    EXPECT_GE(marked, kBound);
    EXPECT_LT(marked, kBound + 2s);
    EXPECT_FALSE(lanes.isAnswering(clip));
    EXPECT_EQ(answers.ran(), 0);
    share.setDelay(0);
    EXPECT_TRUE(answers.waitFor(VolumeLanes::kThreadsPerLane, kWaiting));
    EXPECT_TRUE(lanes.isAnswering(clip));
}

INSTANTIATE_TEST_SUITE_P(Shares, VolumeLanesShareTest,
    ::testing::Values(ShareCase{"slow", 10, true}, ShareCase{"stalled", 600000, false}),
    [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

} // namespace
