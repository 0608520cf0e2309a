// The Verification panel in a window, driven by its Pause, Resume and Cancel buttons, over a clip on a
// share whose every read waits a little (so a job runs for seconds): the share's own log of the reads it
// served tells whether the job reads, from outside the process.
#include "BoundaryTestSupport.h"
#include "ClipSynth.h"
#include "Core/Verification/VerificationJobs.h"
#include "Input/MxfClipSupport.h"
#include "Managers/VerificationManager.h"
#include "Presentation/Verification/VerificationModel.h"
#include "Presentation/Verification/VerificationView.h"
#include "StallingShare.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using BoundaryTesting::processEventsUntil;
using State = VerificationJobs::State;

constexpr int kReadMs = 40;       // each read of the clip on the share waits this long
constexpr int kQuietMs = 20 * kReadMs; // a running job reads many times over in this window
constexpr std::uint32_t kFrames = 12;
constexpr int kPieceReads = 4; // the share's reads of the one piece a job may be reading when told to stop

// Processes events for `milliseconds` at most; whether the condition came true meanwhile.
bool processEventsWithin(int milliseconds, const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

class VerificationPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        source = home.root() + QStringLiteral("/source");
        ASSERT_TRUE(QDir().mkpath(source));
        // 2048 x 512 pictures: each frame several pieces, a dozen of the share's reads.
        DalvTools::SynthOptions clip = DalvLib::Testing::smallClip(DalvTools::SynthPicture::UlvoRaw, 0, 3, kFrames);
        clip.width = 2048;
        clip.height = 512;
        DalvLib::Testing::writeMxfClip((source + QStringLiteral("/V.mxf")).toStdString(), clip);
    }

    TestHome home;
    QString source;
};

// The share's reads of the clip so far.
int clipReads(const StallingShare& share)
{
    int n = 0;
    for (const QString& line : share.calls())
        if (line.startsWith(QStringLiteral("read\t")) && line.endsWith(QStringLiteral("\t/V.mxf")))
            ++n;
    return n;
}

// Each case: a verification started, then paused (or not), then resumed or cancelled by the panel's buttons.
TEST_F(VerificationPanelTest, PauseStopsTheReadsResumeFinishesAndCancelEndsTheJob)
{
    StallingShare share(source, home.root() + QStringLiteral("/share"));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    const QString clip = share.mountPoint() + QStringLiteral("/V.mxf");
    QMainWindow window;
    VerificationManager manager(nullptr);
    manager.init(&window);
    window.resize(900, 700);
    window.show();
    VerificationView* view = manager.view();
    VerificationModel* model = manager.model();

    enum class End { Resume, Cancel };
    struct Case {
        const char* name;
        bool pause;
        End end;
    };
    const Case cases[] = {
        {"paused, then resumed", true, End::Resume},
        {"cancelled while running", false, End::Cancel},
        {"paused, then cancelled", true, End::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        share.setDelay(kReadMs, QStringLiteral("V.mxf"), {QStringLiteral("read")});
        share.clearCalls();
        const int row = model->rowCount();
        manager.onVerifyClipsRequested({clip});
        ASSERT_TRUE(processEventsUntil([&] { return model->rowCount() == row + 1; }));
        const int id = model->job(row)->id;
        const auto job = [&] { return *model->jobById(id); };
        view->table()->selectRow(row);
        // Under way: a frame's progress shown and the share serving its reads.
        ASSERT_TRUE(processEventsUntil([&] { return job().state == State::Running && job().framesDone > 0; }))
            << VerificationJobs::stateText(job().state).toStdString();
        ASSERT_LT(job().framesDone, kFrames) << "the job ended before it could be paused";

        int readsHeld = 0;
        if (c.pause) {
            ASSERT_TRUE(view->pauseButton()->isEnabled());
            const int readsAtClick = clipReads(share);
            QTest::mouseClick(view->pauseButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return job().state == State::Paused; }))
                << VerificationJobs::stateText(job().state).toStdString();
            // It stopped within the piece it was reading, not at the end of its frame.
            EXPECT_LE(clipReads(share) - readsAtClick, kPieceReads);
            EXPECT_TRUE(processEventsUntil([&] { return view->resumeButton()->isEnabled(); }));
            EXPECT_FALSE(view->pauseButton()->isEnabled());
            EXPECT_TRUE(view->cancelButton()->isEnabled());
            // Paused: the share serves no read and the bytes shown stay where they stopped.
            readsHeld = clipReads(share);
            const std::uint64_t bytesHeld = job().bytesDone;
            EXPECT_GT(readsHeld, 0);
            EXPECT_FALSE(processEventsWithin(kQuietMs, [&] {
                return clipReads(share) != readsHeld || job().bytesDone != bytesHeld;
            })) << clipReads(share) - readsHeld << " reads while paused";
            EXPECT_EQ(job().state, State::Paused);
        }

        if (c.end == End::Resume) {
            QTest::mouseClick(view->resumeButton(), Qt::LeftButton);
            EXPECT_TRUE(processEventsUntil([&] { return clipReads(share) > readsHeld; })) << "no read after Resume";
            EXPECT_TRUE(processEventsUntil([&] { return job().state == State::Running || job().finished(); }));
            share.setDelay(0);
            ASSERT_TRUE(processEventsUntil([&] { return job().finished(); }));
            EXPECT_EQ(job().state, State::Passed) << job().summary.toStdString();
            EXPECT_EQ(job().framesDone, kFrames);
            EXPECT_EQ(job().summary, QStringLiteral("Passed: every frame matches its camera checksum."));
            continue;
        }

        ASSERT_TRUE(view->cancelButton()->isEnabled());
        QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
        EXPECT_TRUE(processEventsWithin(1000, [&] { return job().state == State::Cancelled; }))
            << VerificationJobs::stateText(job().state).toStdString();
        EXPECT_FALSE(view->cancelButton()->isEnabled());
        EXPECT_FALSE(view->pauseButton()->isEnabled());
        EXPECT_FALSE(view->resumeButton()->isEnabled());
        // Ended: a paused job reads nothing more; a running one at most the piece it was reading.
        const int readsAtCancel = clipReads(share);
        const int allowed = c.pause ? 0 : kPieceReads;
        EXPECT_FALSE(processEventsWithin(kQuietMs, [&] { return clipReads(share) > readsAtCancel + allowed; }))
            << clipReads(share) - readsAtCancel << " reads after Cancel";
        EXPECT_LT(job().framesDone, kFrames);
    }
    share.setDelay(0);
}

} // namespace
