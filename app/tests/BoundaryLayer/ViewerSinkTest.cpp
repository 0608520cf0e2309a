/*
 * Tests how ViewerSink announces, draws and reports frames pushed from an output thread. A push
 * emits aboutToDrawFrame, then waits for a draw queued to the GUI thread or, if the wrapper
 * renders on any thread, draws within the push. A report of displayed or not shown follows, unless
 * close released the push before its draw. The fixture records the signals through direct
 * connections, and the test thread processes events only when queued draws should run, so the
 * state before a draw can be checked.
 */
#include "BoundaryLayer/ViewerSink.h"

#include "BoundaryTestSupport.h"
#include "DalvLib/HostMemBlock.h"
#include "FakeRenderWrapper.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using BoundaryTesting::FakeRenderWrapper;
using BoundaryTesting::MessageLog;
using BoundaryTesting::processEventsUntil;
using DalvQt::ViewerSink;

// Pushes frames on an output thread of its own and tells which pushes have returned.
class OutputThread {
public:
    explicit OutputThread(ViewerSink& sink)
        : mSink(sink)
    {
    }
    // Joining blocks for as long as a push is still waiting, so a test has to see its pushes
    // return, by a draw or by close, before this object goes out of scope.
    ~OutputThread()
    {
        for (auto& thread : mThreads)
            thread.join();
    }

    // Each call starts a thread of its own, so two pushes have no fixed order unless the test
    // waits for the first to return.
    void push(std::uint64_t frameNo)
    {
        mThreads.emplace_back([this, frameNo]() {
            DalvLib::DynamicMetadata dm;
            dm.frameNo = frameNo;
            auto block = std::make_shared<DalvLib::HostMemBlock>(mBytes, sizeof(mBytes));
            mSink.push(frameNo, block, {}, dm, DalvLib::StaticMetadata{});
            // Reached only after the sink has let the push go, so a number in mReturned means that
            // push is over.
            std::lock_guard lock(mMutex);
            mReturned.push_back(frameNo);
            mChanged.notify_all();
        });
    }
    bool returned(std::uint64_t frameNo) const
    {
        std::lock_guard lock(mMutex);
        return std::find(mReturned.begin(), mReturned.end(), frameNo) != mReturned.end();
    }
    // True when the push of the frame returns within the time; for checks that it does not.
    bool returnsWithin(std::uint64_t frameNo, std::chrono::milliseconds time) const
    {
        // The predicate is checked before waiting, so a push that returned earlier is noticed at
        // once. On timeout the result is the predicate's last value, false if the push is still
        // held.
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(
            lock, time, [&] { return std::find(mReturned.begin(), mReturned.end(), frameNo) != mReturned.end(); });
    }

private:
    ViewerSink& mSink;
    std::uint8_t mBytes[8] = {};
    std::vector<std::thread> mThreads;
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    std::vector<std::uint64_t> mReturned;
};

class ViewerSinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoundaryTesting::ensureCoreApplication();
        // The direct connection runs the slot on the emitting thread. A queued one would not be
        // delivered while waitForAnnouncement sleeps without processing events.
        QObject::connect(
            &sink, &ViewerSink::aboutToDrawFrame, &sink,
            [this](std::uint64_t frameNumber, const DalvLib::StaticMetadata&) {
                std::lock_guard lock(mMutex);
                mAnnounced.push_back(frameNumber);
            },
            Qt::DirectConnection);
        // With the frames the wrapper had drawn when the report came.
        QObject::connect(
            &sink, &ViewerSink::frameDisplayed, &sink,
            [this](std::uint64_t frameNumber, const DalvLib::StaticMetadata&) {
                // The draws are copied before mMutex is taken, so the wrapper is not called with
                // the lock held.
                std::vector<std::uint64_t> drawn;
                for (const auto& draw : wrapper.draws())
                    drawn.push_back(draw.frameNo);
                std::lock_guard lock(mMutex);
                mDisplayed.push_back({frameNumber, drawn});
            },
            Qt::DirectConnection);
        QObject::connect(
            &sink, &ViewerSink::frameNotShown, &sink,
            [this](std::uint64_t frameNumber, const DalvLib::StaticMetadata&) {
                // Holds for both ways of drawing: even when the failed draw ran on the GUI thread,
                // the report has to come from the pushing thread.
                EXPECT_NE(QThread::currentThread(), sink.thread()) << "reported on the output thread";
                std::lock_guard lock(mMutex);
                mNotShown.push_back(frameNumber);
            },
            Qt::DirectConnection);
    }

    std::vector<std::uint64_t> notShown() const
    {
        std::lock_guard lock(mMutex);
        return mNotShown;
    }

    // One frameDisplayed report with the draws known at that moment. The reported frame itself has
    // to be among them: frame 3 after frame 1 gives {1, 3}.
    struct Displayed {
        std::uint64_t frameNo;
        std::vector<std::uint64_t> drawnBefore;
    };
    std::vector<Displayed> displayed() const
    {
        std::lock_guard lock(mMutex);
        return mDisplayed;
    }

    std::vector<std::uint64_t> announced() const
    {
        std::lock_guard lock(mMutex);
        return mAnnounced;
    }
    bool wasAnnounced(std::uint64_t frameNo) const
    {
        const auto frames = announced();
        return std::find(frames.begin(), frames.end(), frameNo) != frames.end();
    }
    // Waits without processing events, so queued draws stay queued.
    void waitForAnnouncement(std::uint64_t frameNo) const
    {
        // Polls for at least ten seconds before giving up. The assertion below ends only this
        // helper, so a test continues after a failure here.
        for (int i = 0; i < 10000 && !wasAnnounced(frameNo); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(wasAnnounced(frameNo));
    }

    // Declared before the sink, which holds a pointer to it, so the wrapper is destroyed after the
    // sink.
    FakeRenderWrapper wrapper;
    ViewerSink sink{&wrapper};

private:
    mutable std::mutex mMutex;
    std::vector<std::uint64_t> mAnnounced;
    std::vector<Displayed> mDisplayed;
    std::vector<std::uint64_t> mNotShown;
};

TEST_F(ViewerSinkTest, PushWaitsForTheDrawOnTheGuiThread)
{
    OutputThread output(sink);
    output.push(5);
    waitForAnnouncement(5);
    // No events are processed during these 50 ms, so the draw cannot run and the push has to stay
    // blocked.
    EXPECT_FALSE(output.returnsWithin(5, std::chrono::milliseconds(50)));
    EXPECT_TRUE(wrapper.draws().empty());

    // Processing events runs the queued draw on this thread, which in turn lets the push return.
    ASSERT_TRUE(processEventsUntil([&] { return output.returned(5); }));
    const auto draws = wrapper.draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].frameNo, 5u);
    EXPECT_TRUE(draws[0].onMainThread);
    ASSERT_NE(draws[0].image, nullptr);
    EXPECT_EQ(draws[0].image->constData().size, 8u);
    EXPECT_EQ(announced(), std::vector<std::uint64_t>{5});
}

TEST_F(ViewerSinkTest, CloseReleasesAWaitingPushAndTheQueuedDrawStillRuns)
{
    OutputThread output(sink);
    output.push(1);
    waitForAnnouncement(1);
    // Releases the push although its draw has not run. The draw stays in the event queue and is
    // carried out once events are processed, even though the sink is closed by then.
    sink.close();
    EXPECT_TRUE(output.returnsWithin(1, std::chrono::seconds(10)));
    EXPECT_FALSE(sink.isOpen());
    EXPECT_TRUE(wrapper.draws().empty());

    ASSERT_TRUE(processEventsUntil([&] { return wrapper.draws().size() == 1; }));
    EXPECT_EQ(wrapper.draws()[0].frameNo, 1u);
}

TEST_F(ViewerSinkTest, PushAfterCloseDropsTheFrameUntilOpen)
{
    sink.close();
    OutputThread output(sink);
    output.push(3);
    EXPECT_TRUE(output.returnsWithin(3, std::chrono::seconds(10)));
    // Gives a wrongly queued draw the chance to run before the checks that nothing was announced
    // or drawn.
    QCoreApplication::processEvents();
    EXPECT_TRUE(announced().empty());
    EXPECT_TRUE(wrapper.draws().empty());

    // The sink can be reopened after close: frame 4 takes the normal route, and the dropped frame
    // 3 does not come back.
    sink.open(DalvLib::StaticMetadata{});
    EXPECT_TRUE(sink.isOpen());
    output.push(4);
    ASSERT_TRUE(processEventsUntil([&] { return output.returned(4); }));
    EXPECT_EQ(announced(), std::vector<std::uint64_t>{4});
}

TEST_F(ViewerSinkTest, AfterShutDownAnOpenDoesNotReopenAndPushesReturnAtOnce)
{
    // Unlike close, shutDown is final: the open that follows has no effect, and a push returns
    // without waiting for a draw.
    sink.shutDown();
    sink.open(DalvLib::StaticMetadata{});
    EXPECT_FALSE(sink.isOpen());
    OutputThread output(sink);
    output.push(6);
    EXPECT_TRUE(output.returnsWithin(6, std::chrono::seconds(10)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(wrapper.draws().empty());
}

// One way for a draw to fail, with the exact warning the sink has to log for it. The name becomes
// the suffix of the test's name, so it may hold only letters and digits.
struct FailingWrapperCase {
    const char* name;
    std::function<bool(const FakeRenderWrapper::Draw&)> answer;
    const char* warning;
};

class ViewerSinkFailingWrapperTest : public ViewerSinkTest,
                                     public ::testing::WithParamInterface<FailingWrapperCase> { };

TEST_P(ViewerSinkFailingWrapperTest, ReleasesThePushWithAWarning)
{
    // Set before the push starts, since the draw will call it.
    wrapper.answer = GetParam().answer;
    MessageLog log;
    OutputThread output(sink);
    output.push(9);
    ASSERT_TRUE(processEventsUntil([&] { return output.returned(9); }));
    EXPECT_EQ(wrapper.draws().size(), 1u);
    // Compares the whole list, so a second warning or a different text fails too.
    EXPECT_EQ(log.warnings(), QStringList{QString::fromUtf8(GetParam().warning)});
    EXPECT_TRUE(displayed().empty());
    // The push has returned by now, so the failure report must have been sent before that.
    EXPECT_EQ(notShown(), std::vector<std::uint64_t>{9});

    // The chain goes on: the next frame is drawn as usual.
    wrapper.answer = [](const FakeRenderWrapper::Draw&) { return true; };
    output.push(10);
    ASSERT_TRUE(processEventsUntil([&] { return output.returned(10); }));
    EXPECT_EQ(wrapper.draws().size(), 2u);
    // Still only frame 9: a successful draw adds no failure report.
    EXPECT_EQ(notShown(), std::vector<std::uint64_t>{9});
    ASSERT_EQ(displayed().size(), 1u);
    EXPECT_EQ(displayed()[0].frameNo, 10u);
}

// The three answers cover a refusal, a standard exception whose text is passed on, and a thrown
// int that has no text. They apply to both parameterized tests of this fixture, including the one
// defined further down.
INSTANTIATE_TEST_SUITE_P(Answers, ViewerSinkFailingWrapperTest,
    ::testing::Values(FailingWrapperCase{"False", [](const FakeRenderWrapper::Draw&) { return false; },
                          "Viewer renderer displayed no image"},
        FailingWrapperCase{"StdException",
            [](const FakeRenderWrapper::Draw&) -> bool { throw std::runtime_error("lost device"); },
            "Viewer renderer threw exception: lost device"},
        FailingWrapperCase{"OtherException", [](const FakeRenderWrapper::Draw&) -> bool { throw 42; },
            "Viewer renderer threw unknown exception"}),
    [](const ::testing::TestParamInfo<FailingWrapperCase>& info) { return std::string(info.param.name); });

TEST_F(ViewerSinkTest, ALateDrawOfAnEarlierFrameDoesNotReleaseTheNextPush)
{
    OutputThread output(sink);
    output.push(7);
    waitForAnnouncement(7);
    // Close releases push 7 while its draw is still queued; the next push follows at once.
    sink.close();
    // No events have been processed so far, so the draw of 7 is still queued when push 8 starts
    // waiting. Both draws then run in order while push 8 is the one that waits.
    ASSERT_TRUE(output.returnsWithin(7, std::chrono::seconds(10)));
    sink.open(DalvLib::StaticMetadata{});
    output.push(8);
    waitForAnnouncement(8);

    // Starts as true so that the test fails if the draw of 8 never gets to set it.
    bool releasedByLateDraw = true;
    wrapper.answer = [&](const FakeRenderWrapper::Draw& draw) {
        // Push 8 must still be waiting inside its own draw. Had the draw of 7 released it, it
        // would return within these 100 ms and the flag would stay true.
        if (draw.frameNo == 8) // the late draw of 7 has run by now
            releasedByLateDraw = output.returnsWithin(8, std::chrono::milliseconds(100));
        return true;
    };
    ASSERT_TRUE(processEventsUntil([&] { return output.returned(8); }));
    EXPECT_FALSE(releasedByLateDraw);
    const auto draws = wrapper.draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].frameNo, 7u);
    EXPECT_EQ(draws[1].frameNo, 8u);
}

TEST_F(ViewerSinkTest, AWrapperThatRendersOnAnyThreadDrawsWithinPushWithoutTheGuiThread)
{
    wrapper.anyThread = true;
    OutputThread output(sink);
    output.push(11);
    // No event is processed: the push returns on its own.
    ASSERT_TRUE(output.returnsWithin(11, std::chrono::seconds(10)));
    const auto draws = wrapper.draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].frameNo, 11u);
    // Shows that the draw ran on the output thread and not through an event on the test thread.
    EXPECT_FALSE(draws[0].onMainThread);
    ASSERT_NE(draws[0].image, nullptr);
    EXPECT_EQ(draws[0].image->constData().size, 8u);
    EXPECT_EQ(announced(), std::vector<std::uint64_t>{11});
    QCoreApplication::processEvents();
    EXPECT_EQ(wrapper.draws().size(), 1u) << "nothing was queued for the GUI thread";
}

// A frame is reported displayed only once its draw has ended, on either thread, and a frame that close
// released before its draw is not reported.
TEST_F(ViewerSinkTest, AFrameIsReportedDisplayedAfterItsDraw)
{
    OutputThread output(sink);
    output.push(1);
    waitForAnnouncement(1);
    EXPECT_TRUE(displayed().empty()) << "reported before its draw";
    ASSERT_TRUE(processEventsUntil([&] { return output.returned(1); }));

    // Frame 2 is announced but released by close before its draw, so it must appear neither as
    // displayed nor as not shown.
    output.push(2);
    waitForAnnouncement(2);
    sink.close();
    ASSERT_TRUE(output.returnsWithin(2, std::chrono::seconds(10)));
    sink.open(DalvLib::StaticMetadata{});

    // From here the push draws by itself and no more events are processed. The queued draw of 2
    // therefore does not run before the checks, and the draws seen with frame 3 are {1, 3}.
    wrapper.anyThread = true;
    output.push(3);
    ASSERT_TRUE(output.returnsWithin(3, std::chrono::seconds(10)));

    const auto reports = displayed();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].frameNo, 1u);
    EXPECT_EQ(reports[0].drawnBefore, std::vector<std::uint64_t>{1});
    EXPECT_EQ(reports[1].frameNo, 3u);
    EXPECT_EQ(reports[1].drawnBefore, (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(announced(), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_TRUE(notShown().empty()) << "frame 2 was released without its draw";
}

TEST_P(ViewerSinkFailingWrapperTest, OnTheOutputThreadTheSameWarningAndThePushReturns)
{
    // The draw now fails inside the push. No events are processed, so the warning and the report
    // have to come from the output thread before the push returns.
    wrapper.anyThread = true;
    wrapper.answer = GetParam().answer;
    MessageLog log;
    OutputThread output(sink);
    output.push(12);
    ASSERT_TRUE(output.returnsWithin(12, std::chrono::seconds(10)));
    EXPECT_EQ(wrapper.draws().size(), 1u);
    EXPECT_EQ(log.warnings(), QStringList{QString::fromUtf8(GetParam().warning)});
    EXPECT_TRUE(displayed().empty());
    EXPECT_EQ(notShown(), std::vector<std::uint64_t>{12});
}

TEST_F(ViewerSinkTest, CloseWaitsForADrawThatHasBegunOnTheOutputThread)
{
    wrapper.anyThread = true;
    std::mutex gate;
    std::condition_variable changed;
    bool drawing = false;
    bool open = false;
    // Holds the draw open: it signals that it has begun, then waits for the test to open the gate.
    // The wait gives up the mutex meanwhile, so the test can lock it.
    wrapper.answer = [&](const FakeRenderWrapper::Draw&) {
        std::unique_lock lock(gate);
        drawing = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        return true;
    };
    OutputThread output(sink);
    output.push(13);
    {
        // Makes sure the draw has really begun before close is called; otherwise close could win
        // the race and the frame would be dropped.
        std::unique_lock lock(gate);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return drawing; }));
    }
    std::atomic<bool> closed{false};
    // close is expected to block, so it runs on its own thread and leaves this one free to open
    // the gate.
    std::thread closer([&] {
        sink.close();
        closed = true;
    });
    // Leaves close time to return too early, which the next check would catch.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(closed.load()) << "close returned while the wrapper was drawing";
    {
        // Changed under the mutex so that the waiting draw cannot miss it between checking its
        // condition and going to sleep.
        std::lock_guard lock(gate);
        open = true;
    }
    changed.notify_all();
    closer.join();
    EXPECT_TRUE(closed.load());
    EXPECT_TRUE(output.returnsWithin(13, std::chrono::seconds(10)));

    // Closed: the next push draws nothing.
    output.push(14);
    // The gate is open now, so a draw of 14 would finish at once and raise the count to 2.
    EXPECT_TRUE(output.returnsWithin(14, std::chrono::seconds(10)));
    EXPECT_EQ(wrapper.draws().size(), 1u);
}

// A push from the thread that should run the draw would wait for itself. The sink logs one
// critical message instead and returns without announcing, drawing or queueing the frame.
TEST_F(ViewerSinkTest, PushOnTheSinksOwnThreadLogsCriticallyAndReturns)
{
    MessageLog log;
    DalvLib::DynamicMetadata dm;
    dm.frameNo = 2;
    std::uint8_t bytes[8] = {};
    sink.push(2, std::make_shared<DalvLib::HostMemBlock>(bytes, sizeof(bytes)), {}, dm, DalvLib::StaticMetadata{});
    QCoreApplication::processEvents();
    EXPECT_EQ(log.criticals().size(), 1);
    EXPECT_TRUE(announced().empty());
    EXPECT_TRUE(wrapper.draws().empty());
}

TEST_F(ViewerSinkTest, FormatsAndPlatform)
{
    // The order of the formats counts in this comparison.
    EXPECT_EQ(sink.supportedPixelFormats(),
        (std::vector<DalvLib::PixelFormat>{
            DalvLib::PixelFormat::RgbaUShortInterleaved, DalvLib::PixelFormat::MonochromeUShort}));
    EXPECT_EQ(sink.platform(), DalvLib::Platform::CPU);
    EXPECT_FALSE(sink.isUnboxedOutput());
    sink.setPlatform(DalvLib::Platform::Metal);
    EXPECT_EQ(sink.platform(), DalvLib::Platform::Metal);
    // Choosing another platform leaves the number of formats unchanged, and the sink is open
    // without a call to open.
    EXPECT_EQ(sink.supportedPixelFormats().size(), 2u);
    EXPECT_TRUE(sink.isOpen());
}

} // namespace

// The shown-frame listener gets each shown frame's block after frameDisplayed, not a frame that drew nothing,
// and nothing once removed.
TEST_F(ViewerSinkTest, TheShownFrameListenerGetsShownFramesOnlyAndNothingOnceRemoved)
{
    wrapper.anyThread = true;
    // Frame 2 draws nothing.
    wrapper.answer = [](const FakeRenderWrapper::Draw& draw) { return draw.frameNo != 2; };
    // The listener runs on the output thread while the test reads its lists, so they need a lock
    // of their own.
    std::mutex mutex;
    std::vector<std::uint64_t> heard; // guarded by mutex
    std::vector<std::shared_ptr<DalvLib::IMemBlock>> kept; // guarded by mutex
    sink.setShownFrameListener([&](const std::shared_ptr<DalvLib::IMemBlock>& image, const DalvLib::DynamicMetadata& dm,
                                   const DalvLib::StaticMetadata&) {
        // Fetched before the lock is taken, so the two mutexes are not held together. The last
        // report must already be this very frame, which proves that frameDisplayed came first.
        const auto reports = displayed();
        std::lock_guard lock(mutex);
        EXPECT_TRUE(!reports.empty() && reports.back().frameNo == dm.frameNo) << "heard before frameDisplayed";
        heard.push_back(dm.frameNo);
        // Holding the shared pointer keeps the block alive after the push, so its size can still
        // be checked below.
        kept.push_back(image);
    });
    OutputThread output(sink);
    for (std::uint64_t frame : {1, 2, 3}) {
        output.push(frame);
        // Waiting for each push keeps the frames in order, so the lists can be compared exactly.
        ASSERT_TRUE(output.returnsWithin(frame, std::chrono::seconds(10)));
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(heard, (std::vector<std::uint64_t>{1, 3}));
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept[0]->constData().size, 8u);
    }

    // An empty function removes the listener. Frame 4 would be drawn and shown, so a listener
    // still in place would have raised the count to 3.
    sink.setShownFrameListener({});
    output.push(4);
    ASSERT_TRUE(output.returnsWithin(4, std::chrono::seconds(10)));
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard.size(), 2u) << "a removed listener was called";
}

// A receiver of aboutToDrawFrame learns whether the pusher's next frame is ready: the pusher's answer, asked
// then, and yes from a pusher that does not say (a plain push), also after a push that said no.
TEST_F(ViewerSinkTest, AReceiverOfTheFrameAboutToDrawLearnsWhetherTheNextIsReady)
{
    std::vector<int> heard; // the output thread's, read after it is joined
    // The direct connection lets the receiver ask within the signal, while the answer for that
    // frame still applies.
    QObject::connect(
        &sink, &ViewerSink::aboutToDrawFrame, &sink,
        [&](std::uint64_t, const DalvLib::StaticMetadata&) { heard.push_back(sink.nextPictureReady() ? 1 : 0); },
        Qt::DirectConnection);
    wrapper.anyThread = true;
    std::thread output([&] {
        std::uint8_t bytes[8] = {};
        bool ready = false;
        // Captures the flag by reference, so the probe gives the value at the moment it is asked.
        const std::function<bool()> probe = [&ready] { return ready; };
        for (const int step : {0, 1, 2, 3}) {
            DalvLib::DynamicMetadata dm;
            dm.frameNo = static_cast<std::uint64_t>(step);
            auto block = std::make_shared<DalvLib::HostMemBlock>(bytes, sizeof(bytes));
            // Only step 2 has a next frame ready. Step 0 hears no, the plain push of step 1 hears
            // yes although the flag is false, step 2 hears yes and step 3 no, which gives 0, 1, 1,
            // 0.
            ready = step == 2;
            if (step == 1)
                sink.push(dm.frameNo, block, {}, dm, DalvLib::StaticMetadata{});
            else
                sink.pushWithNext(dm.frameNo, block, {}, dm, DalvLib::StaticMetadata{}, probe);
        }
    });
    // Joining first makes it valid to read heard here without a lock.
    output.join();
    EXPECT_EQ(heard, (std::vector<int>{0, 1, 1, 0}));
    EXPECT_EQ(wrapper.draws().size(), 4u);
}

// A receiver of aboutToDrawFrame that gives the frame up (too late to show): the frame is not drawn, on
// either thread, and is reported not shown; the frames before and after it are drawn as always.
TEST_F(ViewerSinkTest, AFrameGivenUpBeforeItsDrawIsNotDrawnAndIsReportedNotShown)
{
    // Gives up the frames whose number ends in 2, which are 2 in the first round and 12 in the
    // second. The slot has to run directly, because the decision must be made before the draw.
    QObject::connect(
        &sink, &ViewerSink::aboutToDrawFrame, &sink,
        [this](std::uint64_t frameNumber, const DalvLib::StaticMetadata&) {
            if (frameNumber % 10 == 2)
                sink.dropFrameAboutToDraw();
        },
        Qt::DirectConnection);
    for (const bool anyThread : {false, true}) {
        SCOPED_TRACE(anyThread ? "drawn on the output thread" : "drawn on the GUI thread");
        wrapper.anyThread = anyThread;
        // Numbers the rounds 1 to 3 and 11 to 13, so the combined lists tell which way of drawing
        // a frame took.
        const std::uint64_t base = anyThread ? 10 : 0;
        OutputThread output(sink);
        for (std::uint64_t f = base + 1; f <= base + 3; ++f) {
            output.push(f);
            // The first round needs the events for its draws; in the second this merely waits for
            // the push. The given-up frame must release its push as well.
            ASSERT_TRUE(processEventsUntil([&] { return output.returned(f); }));
        }
    }
    std::vector<std::uint64_t> drawn;
    for (const auto& draw : wrapper.draws())
        drawn.push_back(draw.frameNo);
    // Drawn and displayed frames have to agree, and each frame missing from them must be reported
    // not shown exactly once.
    EXPECT_EQ(drawn, (std::vector<std::uint64_t>{1, 3, 11, 13}));
    EXPECT_EQ(notShown(), (std::vector<std::uint64_t>{2, 12}));
    std::vector<std::uint64_t> shown;
    for (const auto& d : displayed())
        shown.push_back(d.frameNo);
    EXPECT_EQ(shown, (std::vector<std::uint64_t>{1, 3, 11, 13}));
}
