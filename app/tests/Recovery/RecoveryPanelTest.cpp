/*
 * Checks the recovery progress panel from its data model up to the whole application window. Most
 * tests feed rows either to the model, whose changes reach the view through the presenter, or
 * straight to the view's row setters, and then read labels, buttons and item roles back by object
 * name. Nothing here runs a recovery: rows change state when a test reports it, so signals sent by
 * Pause or Abort have to be answered by hand. Rows are identified by output path throughout. The
 * layout tests show real windows and measure widgets, and the last tests take the dock and the
 * model on their own.
 */
#include "BoundaryTestSupport.h"
#include "DialogSupport.h"
#include "Managers/ColorPanelManager.h"
#include "Managers/FakeApplicationBuilder.h"
#include "Presentation/LookInfo/LookInfoController.h"
#include "Managers/RecoveryManager.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Recovery/RecoveryDockWidget.h"
#include "Presentation/Recovery/RecoveryProgressModel.h"
#include "Presentation/Recovery/RecoveryProgressPresenter.h"
#include "Presentation/Recovery/RecoveryProgressView.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"
#include "Utils/FileReveal.h"
#include "Utils/UiHelpers.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QToolButton>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTime>
#include <QSignalSpy>
#include <QTest>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <gtest/gtest.h>

#include <functional>

namespace {

using RecoveryEnums::ProgressState;

// The parameters take the frame before the speed, while the struct is filled with the speed first.
// The frame is a zero-based index of the last one written, so frame 49 of 100 means 50 written and
// 50 left. Defaults describe a clip of 100 frames with no speed yet.
ClipProgress row(const QString& output, ProgressState state, int frame = 0, int fps = 0, std::uint64_t frames = 100)
{
    // The source is the output path with "/src/" put in front, so an absolute output such as
    // /x/A.mxf gives /src//x/A.mxf, with two slashes.
    return ClipProgress{QStringLiteral("/src/") + output, output, state, fps, frame, frames};
}

// Holds a model, a view and the presenter that joins them, so a change made to the model shows in
// the view's labels. The main window stays unshown unless a test shows it.
class RecoveryPanelTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }
    // A test's reveal handler captures that test's locals by reference and is set through a static
    // call, so it would outlive them if it stayed installed.
    void TearDown() override { FileReveal::setRevealHandler({}); }

    // A missing label yields a text that no expectation uses, so the comparison fails with a
    // readable message and no null pointer is followed.
    QString text(const char* name) const
    {
        auto* label = view->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Asks for the explicit hidden flag and not isVisible(), which is false for every child of a
    // window that has not been shown. A name that finds no widget counts as not shown.
    bool shown(const char* name) const
    {
        auto* widget = view->findChild<QWidget*>(QString::fromLatin1(name));
        return widget && !widget->isHidden();
    }
    // Reads the view's copy of the state, which can differ from the model's: the view turns a row
    // to succeeded once its last frame is reported.
    int state(const QString& output) const
    {
        return view->indexOfOutputPath(output).data(RecoveryEnums::PROGRESS_STATE).toInt();
    }
    // Adds rows one at a time to what is already selected, so the order of the arguments becomes
    // the order of selection. Several tests rely on that order; those that need a fresh selection
    // clear the old one first.
    void select(std::initializer_list<int> rows)
    {
        for (int r : rows)
            view->listView()->selectionModel()->select(view->itemModel()->index(r, 0), QItemSelectionModel::Select);
    }

    // Made before the widgets below.
    struct Application {
        // googletest constructs the fixture's members before it calls SetUp, and Qt needs an
        // application object before the first widget. Members are built in declaration order, so
        // this one has to stay above the window and the view.
        Application() { ensureApplication(); }
    } application;
    QMainWindow window;
    RecoveryProgressModel model{nullptr};
    // The window is the parent and deletes the view, so the fixture keeps a plain pointer. The
    // presenter and the model, declared later than the window, are destroyed before it and so
    // before the view.
    RecoveryProgressView* view = new RecoveryProgressView(&window);
    RecoveryProgressPresenter presenter{&model, view, nullptr};
};

// Follows one clip from the model through the presenter into the view's item roles, before any
// progress has been reported.
TEST_F(RecoveryPanelTest, ARowCarriesItsPathsAndStartsNotStarted)
{
    EXPECT_TRUE(shown("emptyLabel"));
    EXPECT_EQ(view->minimumSizeHint(), QSize(250, 200));
    model.addClipProgress(row(QStringLiteral("/x/A001_recovered.mxf"), RecoveryEnums::NOTSTARTED));
    const QModelIndex index = view->indexOfOutputPath(QStringLiteral("/x/A001_recovered.mxf"));
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(index.data(Qt::DisplayRole).toString(), QStringLiteral("A001_recovered.mxf"));
    EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), QStringLiteral("/x/A001_recovered.mxf"));
    EXPECT_EQ(index.data(RecoveryEnums::SOURCE_PATH).toString(), QStringLiteral("/src//x/A001_recovered.mxf"));
    EXPECT_EQ(index.data(RecoveryEnums::PROGRESS_STATE).toInt(), RecoveryEnums::NOTSTARTED);
    // The clip came with frame 0 of 100, yet the view's row holds -1 for both numbers while the
    // job has not started. That keeps "nothing known yet" apart from a real 0.
    EXPECT_EQ(index.data(RecoveryEnums::FRAME_COUNT).toInt(), -1);
    EXPECT_EQ(index.data(RecoveryEnums::PROGRESS).toInt(), -1);
    EXPECT_EQ(index.data(RecoveryEnums::SPEED).toInt(), 0);
    // Waiting: the list without the progress part.
    EXPECT_FALSE(shown("emptyLabel"));
    EXPECT_FALSE(shown("totalRow"));
    // This label counts paused rows. A row that waits for its first frame counts as active, so it
    // adds nothing here.
    EXPECT_EQ(text("remainingTasksValue"), QStringLiteral("0"));
}

// Paths must match as whole strings and with their case: the second path differs from the first in
// both case and ending, and a state set on the first must not reach it.
TEST_F(RecoveryPanelTest, OutputPathsAreComparedExactly)
{
    view->addClip(QStringLiteral("/s/a.mxf"), QStringLiteral("/x/a.mxf"));
    view->addClip(QStringLiteral("/s/b.mxf"), QStringLiteral("/X/A.MXF.bak"));
    ASSERT_EQ(view->itemModel()->rowCount(), 2);
    view->setRowState(QStringLiteral("/x/a.mxf"), RecoveryEnums::INPROGRESS);
    EXPECT_EQ(state(QStringLiteral("/x/a.mxf")), RecoveryEnums::INPROGRESS);
    EXPECT_EQ(state(QStringLiteral("/X/A.MXF.bak")), RecoveryEnums::NOTSTARTED);
    // This path is a prefix of the first row's. A prefix match would find that running row and add
    // nothing, leaving the count at 2.
    view->addClip(QStringLiteral("/s/c.mxf"), QStringLiteral("/x/a"));
    EXPECT_EQ(view->itemModel()->rowCount(), 3);
}

// A second add for an output that is running or paused leaves the row as it was. For one that has
// ended, the old row goes and a new one is appended in the starting state.
TEST_F(RecoveryPanelTest, AddingARunningRowAddsNothingAFinishedOneIsReplacedAtTheEnd)
{
    for (const char* name : {"/o/run.mxf", "/o/paused.mxf", "/o/done.mxf", "/o/failed.mxf"})
        view->addClip(QStringLiteral("/s/x.mxf"), QString::fromLatin1(name));
    view->setRowState(QStringLiteral("/o/run.mxf"), RecoveryEnums::INPROGRESS);
    view->setRowState(QStringLiteral("/o/paused.mxf"), RecoveryEnums::PAUSED);
    view->setRowState(QStringLiteral("/o/done.mxf"), RecoveryEnums::SUCCEEDED);
    view->setRowState(QStringLiteral("/o/failed.mxf"), RecoveryEnums::FAILED);
    // The second round uses another source path, which is how the checks below tell a kept row
    // from a replaced one.
    for (const char* name : {"/o/run.mxf", "/o/paused.mxf", "/o/done.mxf", "/o/failed.mxf"})
        view->addClip(QStringLiteral("/s/new.mxf"), QString::fromLatin1(name));
    QStringList order;
    for (int r = 0; r < view->itemModel()->rowCount(); ++r)
        order << view->itemModel()->index(r, 0).data(RecoveryEnums::OUTPUT_PATH).toString();
    // The order looks untouched, but two rows moved. Replacing done gives run, paused, failed,
    // done; replacing failed then moves that one behind it, which restores the first order.
    EXPECT_EQ(order, (QStringList{"/o/run.mxf", "/o/paused.mxf", "/o/done.mxf", "/o/failed.mxf"}));
    EXPECT_EQ(state(QStringLiteral("/o/done.mxf")), RecoveryEnums::NOTSTARTED);
    EXPECT_EQ(view->indexOfOutputPath(QStringLiteral("/o/run.mxf")).data(RecoveryEnums::SOURCE_PATH).toString(),
              QStringLiteral("/s/x.mxf"));
    EXPECT_EQ(view->indexOfOutputPath(QStringLiteral("/o/failed.mxf")).data(RecoveryEnums::SOURCE_PATH).toString(),
              QStringLiteral("/s/new.mxf"));
}

// Three clips go through different states, and the counters, the total, the speed and the time
// left are read after the steps that change them.
TEST_F(RecoveryPanelTest, TheSummaryFollowsTheRunningRows)
{
    model.addClipProgress(row(QStringLiteral("/o/a.mxf"), RecoveryEnums::NOTSTARTED));
    model.addClipProgress(row(QStringLiteral("/o/b.mxf"), RecoveryEnums::NOTSTARTED));
    model.addClipProgress(row(QStringLiteral("/o/c.mxf"), RecoveryEnums::NOTSTARTED));
    // A row comes with its job's start: it runs before its first frame is written.
    EXPECT_EQ(text("activeTasksValue"), QStringLiteral("3"));
    EXPECT_EQ(text("remainingTasksValue"), QStringLiteral("0"));
    // This clip ends without having reported a frame. It leaves the active count at once and takes
    // no part in the total below.
    model.updateClipProgress(row(QStringLiteral("/o/c.mxf"), RecoveryEnums::SUCCEEDED));
    model.updateClipProgress(row(QStringLiteral("/o/a.mxf"), RecoveryEnums::INPROGRESS, 49, 10));
    EXPECT_EQ(text("activeTasksValue"), QStringLiteral("2"));
    EXPECT_EQ(text("remainingTasksValue"), QStringLiteral("0"));
    model.updateClipProgress(row(QStringLiteral("/o/b.mxf"), RecoveryEnums::PAUSED));
    EXPECT_EQ(text("activeTasksValue"), QStringLiteral("1"));
    EXPECT_EQ(text("remainingTasksValue"), QStringLiteral("1"));
    // Index 99 is the last of 100 frames, so this one update both resumes the paused clip and
    // completes it.
    model.updateClipProgress(row(QStringLiteral("/o/b.mxf"), RecoveryEnums::INPROGRESS, 99, 30));
    // The total is 150 of 200 frames, from a at 50 % and b at 100 %. Counting c as well would give
    // 50 if it stood at 0 %, or 83 if it stood at 100 %.
    EXPECT_EQ(view->findChild<QProgressBar*>(QStringLiteral("totalProgressBar"))->value(), 75);
    EXPECT_EQ(text("percentLabel"), QStringLiteral("75 %"));
    // The finished rows neither slow the average down nor add to the time left: 50 frames at 10 fps.
    EXPECT_EQ(text("averageSpeedValue"), QStringLiteral("10.0 fps"));
    EXPECT_EQ(text("timeRemainingValue"), QStringLiteral("00:00:05"));
    // The row whose last frame was written shows as succeeded before the job's last update.
    EXPECT_EQ(state(QStringLiteral("/o/b.mxf")), RecoveryEnums::SUCCEEDED);
    // The finished row keeps its last speed of 30 for display, though the average leaves it out:
    // with it, the mean of 10 and 30 would read 20.0.
    EXPECT_EQ(view->indexOfOutputPath(QStringLiteral("/o/b.mxf")).data(RecoveryEnums::SPEED).toInt(), 30);
}

// The speed is the mean rate of the rows that write; the jobs write side by side, so the time left is the
// longest of theirs. Finished, failed, paused and waiting rows count for neither.
TEST_F(RecoveryPanelTest, TheSpeedAndTimeLeftComeFromTheRowsThatWrite)
{
    // One job that is writing. It has frames - frame - 1 frames left, and dividing that by fps
    // gives its own time left in seconds.
    struct Writing {
        int frame;
        int fps;
        std::uint64_t frames;
    };
    struct Case {
        const char* name;
        int finished;   // rows that ended before
        int paused;     // rows paused, and rows waiting for their first frame
        std::vector<Writing> writing;
        const char* speed;
        const char* left;
    };
    // In the first case 130 / 52 is 2.5 seconds, shown as 2 because the fraction is dropped. With
    // two writing, 50 frames at 10 fps take 5 seconds and 40 at 30 fps take 1.3, so 5 is shown
    // beside the mean speed of 20. In the last, 3600 frames at 1 fps make the hour.
    const std::vector<Case> cases{
        // One 260-frame job after twenty recoveries: 130 frames left at 52 fps.
        {"after many recoveries", 20, 0, {{129, 52, 260}}, "52.0 fps", "00:00:02"},
        {"two writing", 3, 2, {{49, 10, 100}, {59, 30, 100}}, "20.0 fps", "00:00:05"},
        {"one of an hour", 1, 1, {{0, 1, 3601}}, "1.0 fps", "01:00:00"},
    };
    for (const Case& c : cases) {
        // Empties the view and, through the presenter, the model, so rows from the case before
        // cannot enter this case's averages.
        view->onRemoveAllRequested();
        int n = 0;
        // Counts up on each call, so every row of a case gets its own output path. A repeated path
        // would update or replace a row where a new one is wanted.
        const auto name = [&] { return QStringLiteral("/o/%1_%2.mxf").arg(QString::fromLatin1(c.name)).arg(n++); };
        for (int i = 0; i < c.finished; ++i) {
            const QString out = name();
            model.addClipProgress(row(out, RecoveryEnums::NOTSTARTED));
            // Finished rows carry 500 fps, far above the speeds expected, so that even one of them
            // slipping into the average would change the text.
            model.updateClipProgress(row(out, RecoveryEnums::INPROGRESS, 99, 500));
            // Even rows end as succeeded and odd ones as failed, so a case with two or more covers
            // both endings.
            model.updateClipProgress(row(out, i % 2 ? RecoveryEnums::FAILED : RecoveryEnums::SUCCEEDED, 99, 500));
        }
        // Even rows stay waiting and odd ones are paused at 400 fps. A count of 1 therefore gives
        // one waiting row, and a count of 2 gives one of each.
        for (int i = 0; i < c.paused; ++i) {
            const QString out = name();
            model.addClipProgress(row(out, RecoveryEnums::NOTSTARTED));
            if (i % 2)
                model.updateClipProgress(row(out, RecoveryEnums::PAUSED, 5, 400));
        }
        for (const Writing& w : c.writing) {
            const QString out = name();
            model.addClipProgress(row(out, RecoveryEnums::NOTSTARTED, 0, 0, w.frames));
            model.updateClipProgress(row(out, RecoveryEnums::INPROGRESS, w.frame, w.fps, w.frames));
        }
        EXPECT_EQ(text("averageSpeedValue"), QString::fromLatin1(c.speed)) << c.name;
        EXPECT_EQ(text("timeRemainingValue"), QString::fromLatin1(c.left)) << c.name;
    }
}

// With two frames, index 0 is half of the clip and index 1 is all of it. Reaching the last index
// is enough to swap the progress part for the outcome, although the update still says in progress.
TEST_F(RecoveryPanelTest, ARunThatReachesItsLastFrameShowsTheElapsedTimeAndFinished)
{
    model.addClipProgress(row(QStringLiteral("/o/a.mxf"), RecoveryEnums::NOTSTARTED, 0, 0, 2));
    model.updateClipProgress(row(QStringLiteral("/o/a.mxf"), RecoveryEnums::INPROGRESS, 0, 5, 2));
    EXPECT_TRUE(shown("totalRow"));
    EXPECT_FALSE(shown("finalRow"));
    EXPECT_EQ(text("percentLabel"), QStringLiteral("50 %"));
    model.updateClipProgress(row(QStringLiteral("/o/a.mxf"), RecoveryEnums::INPROGRESS, 1, 5, 2));
    EXPECT_EQ(text("percentLabel"), QStringLiteral("100 %"));
    // The elapsed time is measured from the run itself, which lasts far less than a second here,
    // so it reads zero and not dashes.
    EXPECT_EQ(text("timeAbsoluteValue"), QStringLiteral("00:00:00"));
    EXPECT_TRUE(shown("finalRow"));
    EXPECT_FALSE(shown("totalRow"));
    EXPECT_FALSE(shown("logRow"));
    auto* status = view->findChild<QLabel*>(QStringLiteral("finalStatusLabel"));
    EXPECT_EQ(status->text(), QStringLiteral("Recovery finished"));
    // Naming the palette's Active group makes the result independent of whether the window has
    // focus.
    EXPECT_EQ(status->palette().color(QPalette::Active, QPalette::WindowText), QColor(0, 179, 59));
}

// Both runs end with the same failed state. What tells them apart is whether Abort was used before
// the failure came in, which the view has to remember until then.
TEST_F(RecoveryPanelTest, FailedAndAbortedRunsSayWhichAndOfferTheLog)
{
    struct Case {
        bool aborted;
        const char* text;
    };
    for (const Case c : {Case{false, "Recovery finished with Errors"}, Case{true, "Recovery aborted"}}) {
        view->onRemoveAllRequested();
        view->addClip(QStringLiteral("/s/a.mxf"), QStringLiteral("/o/a.mxf"));
        view->setRowState(QStringLiteral("/o/a.mxf"), RecoveryEnums::INPROGRESS);
        // This slot aborts without asking; the question belongs to the simulated click used
        // further down. The row stays in progress until the failure is set on the next line.
        if (c.aborted)
            view->onAbortRecoverClicked();
        view->setRowState(QStringLiteral("/o/a.mxf"), RecoveryEnums::FAILED);
        auto* status = view->findChild<QLabel*>(QStringLiteral("finalStatusLabel"));
        EXPECT_EQ(status->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(status->palette().color(QPalette::Active, QPalette::WindowText), QColor(255, 0, 0));
        EXPECT_TRUE(shown("logRow"));
        EXPECT_TRUE(shown("finalRow"));
        EXPECT_FALSE(shown("buttonRow"));
    }
}

// A row that ends while another is paused or running leaves the progress part, with Pause (then reading
// "Resume") and Abort, in view; the outcome shows when the last row has ended.
TEST_F(RecoveryPanelTest, TheButtonsStayWhileAnyRowIsUnfinished)
{
    // The button is looked up once, as clearing the rows between cases does not replace it.
    auto* pause = view->findChild<QPushButton*>(QStringLiteral("pauseButton"));
    struct Case {
        const char* name;
        ProgressState other; // the state of the row that has not ended
        ProgressState last;  // how that row ends
        const char* outcome;
    };
    const std::vector<Case> cases{
        {"paused", RecoveryEnums::PAUSED, RecoveryEnums::SUCCEEDED, "Recovery finished"},
        {"running", RecoveryEnums::INPROGRESS, RecoveryEnums::FAILED, "Recovery finished with Errors"},
        {"waiting", RecoveryEnums::NOTSTARTED, RecoveryEnums::SUCCEEDED, "Recovery finished"},
    };
    for (const Case& c : cases) {
        view->onRemoveAllRequested();
        for (const char* name : {"/o/a.mxf", "/o/b.mxf"}) {
            view->addClip(QStringLiteral("/s/x.mxf"), QString::fromLatin1(name));
            view->setRowState(QString::fromLatin1(name), RecoveryEnums::INPROGRESS);
        }
        // Both rows start out running, so the first case goes on to paused and the third goes back
        // to waiting, while the other row ends.
        view->setRowState(QStringLiteral("/o/a.mxf"), c.other);
        view->setRowState(QStringLiteral("/o/b.mxf"), RecoveryEnums::SUCCEEDED);
        EXPECT_TRUE(shown("buttonRow")) << c.name;
        EXPECT_FALSE(shown("finalRow")) << c.name;
        // One paused row is enough for "Resume". Running and waiting rows both leave the button at
        // "Pause".
        EXPECT_EQ(pause->text(), c.other == RecoveryEnums::PAUSED ? QStringLiteral("Resume") : QStringLiteral("Pause"))
            << c.name;
        // Ending the last open row is what brings up the outcome. A failure in either row would
        // decide its wording, so the second case reads "with Errors" though the other row
        // succeeded.
        view->setRowState(QStringLiteral("/o/a.mxf"), c.last);
        EXPECT_FALSE(shown("buttonRow")) << c.name;
        EXPECT_TRUE(shown("finalRow")) << c.name;
        EXPECT_EQ(text("finalStatusLabel"), QString::fromLatin1(c.outcome)) << c.name;
    }
}

TEST_F(RecoveryPanelTest, TimesOfADayOrMoreShowDashes)
{
    // A default QTime is invalid, which is how an unknown time is passed to the view.
    view->setTimeRemaining(QTime());
    EXPECT_EQ(text("timeRemainingValue"), QStringLiteral("--"));
    view->setTimeRemaining(QTime(23, 59, 59));
    EXPECT_EQ(text("timeRemainingValue"), QStringLiteral("23:59:59"));
    // 24 hours of frames left at 1 fps.
    model.addClipProgress(row(QStringLiteral("/o/a.mxf"), RecoveryEnums::NOTSTARTED, 0, 0, 86402));
    // Index 0 of 86402 leaves 86401 frames, so 86401 seconds at 1 fps. QTime ends at 23:59:59, or
    // 86399 seconds, so such a time cannot be held and dashes are shown.
    model.updateClipProgress(row(QStringLiteral("/o/a.mxf"), RecoveryEnums::INPROGRESS, 0, 1, 86402));
    EXPECT_EQ(text("timeRemainingValue"), QStringLiteral("--"));
    // A speed of zero is a real value and prints as a number, unlike a time that is not known.
    view->setAverageSpeed(0);
    EXPECT_EQ(text("averageSpeedValue"), QStringLiteral("0.0 fps"));
}

// The question holds the jobs while it is open. "Continue Saving" resumes them and "Abort" ends
// them, and the spies count across both rounds.
TEST_F(RecoveryPanelTest, AbortAsksFirstPausingTheJobsMeanwhile)
{
    for (const char* name : {"/o/a.mxf", "/o/b.mxf"}) {
        view->addClip(QStringLiteral("/s/x.mxf"), QString::fromLatin1(name));
        view->setRowState(QString::fromLatin1(name), RecoveryEnums::INPROGRESS);
        // The question lists a file for a row once frames have been written for it, so both rows
        // need a count above zero.
        view->setRowFramesWritten(QString::fromLatin1(name), 2);
    }
    QSignalSpy pauses(&presenter, &RecoveryProgressPresenter::pause);
    QSignalSpy resumes(&presenter, &RecoveryProgressPresenter::resume);
    QSignalSpy aborts(&presenter, &RecoveryProgressPresenter::abortAll);
    auto* pause = view->findChild<QPushButton*>(QStringLiteral("pauseButton"));

    // Opening the question blocks until it is answered, so the checks run in the second function,
    // which is handed the open box and must click a button to let the first one return.
    driveModal([&] { view->simulateAbortRecoverClick(); return 0; }, [&](QWidget* box) {
        // The jobs report that they hold.
        ASSERT_EQ(pauses.count(), 2);
        // Sending pause does not change a row. The recorded signals are answered here as the jobs
        // would do it, and that turns the button behind the box to "Resume".
        for (const auto& args : std::as_const(pauses))
            view->setRowState(args.at(0).toString(), RecoveryEnums::PAUSED);
        EXPECT_NE(box->findChild<QLabel*>(), nullptr);
        QStringList texts;
        for (auto* label : box->findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("Abort Saving Process?")));
        // Nothing is lost: the question says that the frames stay and where.
        EXPECT_TRUE(texts.contains(QStringLiteral("The file recovery process is still in progress.\nIf you abort now, the "
                                                  "frames written so far are kept in these files:\n/o/a_partial.mxf\n"
                                                  "/o/b_partial.mxf")))
            << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Do you want to abort the saving process?")));
        EXPECT_EQ(pause->text(), QStringLiteral("Resume"));
        // Buttons are found by their text, so a change of wording in the box would leave it
        // unanswered.
        for (auto* button : box->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Continue Saving"))
                button->click();
    });
    EXPECT_EQ(pauses.count(), 2);
    // "Continue Saving" wakes the jobs the question held.
    ASSERT_EQ(resumes.count(), 2);
    // The resume signals follow the order of the rows.
    EXPECT_EQ(resumes.at(0).at(0).toString(), QStringLiteral("/o/a.mxf"));
    EXPECT_EQ(resumes.at(1).at(0).toString(), QStringLiteral("/o/b.mxf"));
    EXPECT_EQ(aborts.count(), 0);
    // The jobs report that they run again. Without this the rows would still count as paused, and
    // the next question would have nothing to hold.
    for (const char* name : {"/o/a.mxf", "/o/b.mxf"})
        view->setRowState(QString::fromLatin1(name), RecoveryEnums::INPROGRESS);
    EXPECT_EQ(pause->text(), QStringLiteral("Pause"));

    driveModal([&] { view->simulateAbortRecoverClick(); return 0; }, [&](QWidget* box) {
        for (auto* button : box->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Abort"))
                button->click();
    });
    // The second question pauses both rows again, which makes 2 + 2. Confirming the abort resumes
    // nothing, and with no row selected it goes out as a single signal for all jobs.
    EXPECT_EQ(pauses.count(), 4);
    EXPECT_EQ(resumes.count(), 2);
    EXPECT_EQ(aborts.count(), 1);
}

// Checks the wording of the question against the rows it reaches, the frames they have written and
// the names already taken on disk.
TEST_F(RecoveryPanelTest, TheAbortQuestionNamesTheFilesThatKeepTheFramesOfTheRowsItReaches)
{
    // A real folder is needed, because the names in the question depend on which partial files
    // exist.
    BoundaryTesting::ScratchFolder dir{"abortquestion"};
    const QString head = QStringLiteral("The file recovery process is still in progress.\nIf you abort now, ");
    const QString inOne = head + QStringLiteral("the frames written so far are kept in:\n");
    const QString inMany = head + QStringLiteral("the frames written so far are kept in these files:\n");
    const auto out = [&](int r) { return dir.file(QStringLiteral("A%1_recovered.mxf").arg(r)); };
    // The expected name puts "_partial" after the clip's base name. The suffix is the number added
    // when that name is taken, such as "_2".
    const auto partial = [&](int r, const char* suffix = "") {
        return dir.file(QStringLiteral("A%1_recovered_partial%2.mxf").arg(r).arg(QString::fromLatin1(suffix)));
    };
    struct Case {
        const char* name;
        // Row 0 counts here too but has finished, so a case has one unfinished row fewer than this
        // number.
        int rows;
        // Row numbers; an empty list means that the abort reaches all unfinished rows.
        std::vector<int> selected;
        std::vector<int> wroteNothing; // running rows whose job has not written a frame yet
        QStringList standing;          // partial files on disk before the question
        QString question;
    };
    // With 8 rows, 7 are unfinished: five are listed and the other 2 are counted. For taken names,
    // row 1 finds both the plain name and "_2" in use and gets "_3", while row 2 gets "_2". A row
    // without frames is left out, which can bring back the wording for one file.
    const std::vector<Case> cases{
        {"one selected", 3, {1}, {}, {}, inOne + partial(1)},
        {"every unfinished", 3, {}, {}, {}, inMany + partial(1) + "\n" + partial(2)},
        // A finished row in the selection is no target; with no other, the abort reaches every job.
        {"finished selected", 3, {0}, {}, {}, inMany + partial(1) + "\n" + partial(2)},
        {"finished and running selected", 3, {0, 2}, {}, {}, inOne + partial(2)},
        {"many", 8, {}, {}, {},
         inMany + partial(1) + "\n" + partial(2) + "\n" + partial(3) + "\n" + partial(4) + "\n" + partial(5) +
             QStringLiteral("\nand 2 more beside their recovered clips")},
        {"taken names", 3, {}, {}, {partial(1), partial(1, "_2"), partial(2)},
         inMany + partial(1, "_3") + "\n" + partial(2, "_2")},
        {"one wrote nothing", 3, {}, {1}, {}, inOne + partial(2)},
        {"none wrote anything", 3, {}, {1, 2}, {},
         head + QStringLiteral("no file is kept, as no frame has been written yet.")},
        {"none running", 1, {}, {}, {},
         head + QStringLiteral("the frames written so far are kept beside the recovered clip, in a file whose name "
                               "ends in \"_partial\".")},
    };
    for (const Case& c : cases) {
        view->onRemoveAllRequested();
        for (const QString& path : c.standing) {
            // Opening for writing creates an empty file, and the QFile closes it when it goes out
            // of scope. It is the name that counts, not the contents.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
        }
        // Row 0 has finished; the others run.
        for (int r = 0; r < c.rows; ++r) {
            view->addClip(QStringLiteral("/s/x.mxf"), out(r));
            view->setRowState(out(r), r == 0 ? RecoveryEnums::SUCCEEDED : RecoveryEnums::INPROGRESS);
            // Rows that are to have written nothing keep the count they start with. The 3 is just
            // a number above zero.
            if (r > 0 && std::find(c.wroteNothing.begin(), c.wroteNothing.end(), r) == c.wroteNothing.end())
                view->setRowFramesWritten(out(r), 3);
        }
        view->listView()->selectionModel()->clearSelection();
        for (int r : c.selected)
            select({r});
        // The text is asked for directly, so no box opens and no job is paused.
        EXPECT_EQ(view->abortQuestion(), c.question) << c.name;
        // These files have to go before the next case, which uses the same clip names and would
        // otherwise find them taken.
        for (const QString& path : c.standing)
            QFile::remove(path);
    }
}

// The panel in its dock in a full-HD main window, at the size the dock got when it was opened empty; a
// run then fills the panel with its statistics, buttons and outcome. Every control stays whole and
// inside the dock, with no horizontal scroll bar.
TEST(RecoveryPanelLayoutTest, EveryControlShowsAtTheDefaultDockSize)
{
    ensureApplication();
    QMainWindow main;
    main.setCentralWidget(new QWidget(&main));
    auto* panel = new RecoveryProgressView(&main);
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* dock = new RecoveryDockWidget(QStringLiteral("Recovery Progress"), panel, &main);
    main.resize(1920, 1080);
    main.show();
    // Opened from the Window menu before any recovery: the empty panel gives the dock its size, which
    // the window keeps from then on.
    dock->show();
    // Layout changes travel as posted events, and handling one can post another, so several turns
    // are run before sizes are read.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    const int defaultWidth = dock->width();
    main.resizeDocks({dock}, {defaultWidth}, Qt::Horizontal);
    const QString output = QStringLiteral("/Volumes/CARD/A001C001_20261216_recovered.mxf");
    panel->addClip(QStringLiteral("/Volumes/CARD/A001C001_20261216.mxf"), output);
    auto* area = dock->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);

    // Run after each stage of the recovery. The dock must keep the width it had when empty, and
    // whatever the stage shows must fit into that width.
    const auto check = [&](const char* step) {
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        EXPECT_EQ(dock->width(), defaultWidth) << step;
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << step << " dock width " << dock->width();
        const QRect viewport = area->viewport()->rect();
        // Counts the controls looked at. Without it, a panel that shows nothing would pass every
        // check in the loop.
        int checked = 0;
        for (QWidget* w : panel->findChildren<QWidget*>()) {
            if (!w->isVisible() || !(qobject_cast<QPushButton*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QProgressBar*>(w)))
                continue;
            ++checked;
            // Positions are translated to the scroll area's viewport, so a control that is
            // scrolled or cut off at an edge fails even though it lies inside the panel.
            const QRect at(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
            // Labels without an object name are reported by their text, so a failure can still be
            // traced to a control.
            const QString name = w->objectName().isEmpty() ? w->property("text").toString() : w->objectName();
            EXPECT_TRUE(viewport.contains(at)) << step << ": " << name.toStdString() << " at " << at.x() << "," << at.y()
                                               << " " << at.width() << "x" << at.height() << " in " << viewport.width();
            // A control can lie inside the viewport and still be squeezed until its text is cut,
            // so its width is compared with its own minimum too.
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << step << ": " << name.toStdString();
        }
        EXPECT_GT(checked, 0) << step;
    };

    panel->setRowState(output, RecoveryEnums::INPROGRESS);
    // Three digits of percent, a four-digit speed and the longest time that can be shown make the
    // labels wide, so the fit is tested near its limit.
    panel->setTotalProgress(100);
    panel->setAverageSpeed(1234.5);
    panel->setTimeRemaining(QTime(23, 59, 59));
    check("running");
    EXPECT_TRUE(panel->findChild<QPushButton*>(QStringLiteral("abortButton"))->isVisible());
    panel->onPauseRecoverClicked();
    // This panel has no presenter and no jobs behind it, so the paused state has to be set by hand
    // after the click.
    panel->setRowState(output, RecoveryEnums::PAUSED);
    check("paused");
    panel->setTimeAbsolute(QTime(23, 59, 59));
    panel->setRowState(output, RecoveryEnums::FAILED);
    check("finished with errors");
    EXPECT_TRUE(panel->findChild<QPushButton*>(QStringLiteral("openLogButton"))->isVisible());
}

// The whole window at its default size and layout, in the application's font as main sets it, with a fake
// application built into it.
class RecoveryPanelInTheWindowTest : public ::testing::Test {
protected:
    // The order matters: the managers are set up on the window before its settings are restored,
    // and the window is shown before the restored state is applied. Waiting until it is exposed
    // lets the tests measure a window that is really on screen.
    void SetUp() override
    {
        ensureApplication();
        AppSettings::setLastWelcomeVersion(QLatin1String(AppPaths::kVersion));
        mPreviousFont = QApplication::font();
        ASSERT_GE(loadApplicationFonts(), 0);
        // TearDown runs even when a check in SetUp fails. The flag tells it whether the
        // application font was changed and so has to be put back.
        mFontSet = true;
        // Text widths and row heights follow the font, so the fit is measured in the one the
        // application uses and not in the platform's default.
        QApplication::setFont(
            QFontDatabase::font(QStringLiteral("Roboto"), QStringLiteral("Regular"), scaledFontSize(12)));
        mWindow = std::make_unique<DalvMainWindow>();
        builder = std::make_unique<FakeApplicationBuilder>();
        builder->build();
        builder->setup(mWindow.get());
        mWindow->restoreSettings();
        mWindow->show();
        mWindow->applyRestoredWindowState();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mWindow.get()));
        // Found among the builder's children and owned there, so the pointer is valid until
        // TearDown destroys the builder.
        manager = builder->findChild<RecoveryManager*>();
        ASSERT_NE(manager, nullptr);
    }

    // The builder goes first, because what it built was set up on the window. The font is restored
    // last, when no widget of the test is left to be laid out again. Both resets do nothing if
    // SetUp stopped early.
    void TearDown() override
    {
        builder.reset();
        mWindow.reset();
        if (mFontSet)
            QApplication::setFont(mPreviousFont);
    }

    // Declared first, so it exists before SetUp writes settings and is destroyed after the window
    // and the builder.
    TestHome mHome;
    QFont mPreviousFont;
    bool mFontSet = false;
    std::unique_ptr<DalvMainWindow> mWindow;
    std::unique_ptr<FakeApplicationBuilder> builder;
    RecoveryManager* manager = nullptr;
};

// The whole window at its default size and layout, the recovery dock brought up by a job's first update as
// the manager does: through a run, every control of the panel lies inside the dock, with no scroll bar, and
// the rows hold their line of text.
TEST_F(RecoveryPanelInTheWindowTest, EveryControlIsReachableInTheDefaultWindowLayout)
{
    RecoveryDockWidget* dock = manager->dock();
    RecoveryProgressView* panel = manager->view();
    auto* area = dock->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    const QString first = QStringLiteral("/Volumes/CARD/A001C001_20261216_recovered.mxf");
    const QString second = QStringLiteral("/Volumes/CARD/A001C002_20261216_recovered.mxf");
    // Reports go in through the manager's own entry point, as job updates with raw status numbers,
    // so the path from manager to panel is covered as well. The clip has 260 frames and runs at 52
    // fps in each of them.
    const auto update = [&](const QString& output, int status, std::uint64_t frame) {
        manager->onRenderJobUpdated(RenderEngine::RenderJob{output, QStringLiteral("/Volumes/CARD/clip.mxf"), status,
                                                            260, 52, frame, {}, false});
    };

    const auto check = [&](const char* step) {
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        EXPECT_TRUE(dock->isVisible()) << step;
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << step;
        // Stricter than the test of the dock alone: in this window the panel must also fit in
        // height, with nothing to scroll.
        EXPECT_FALSE(area->verticalScrollBar()->isVisible())
            << step << ": dock " << dock->width() << "x" << dock->height();
        const QRect viewport = area->viewport()->rect();
        int checked = 0;
        for (QWidget* w : panel->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QPushButton*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QProgressBar*>(w);
            if (!w->isVisible() || !control)
                continue;
            ++checked;
            const QRect at(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
            const QString name = w->objectName().isEmpty() ? w->property("text").toString() : w->objectName();
            EXPECT_TRUE(viewport.contains(at)) << step << ": " << name.toStdString() << " at " << at.y() << "+"
                                               << at.height() << " in " << viewport.height();
        }
        EXPECT_GT(checked, 0) << step;
        QListView* list = panel->listView();
        for (int r = 0; r < panel->itemModel()->rowCount(); ++r) {
            const QModelIndex index = panel->itemModel()->index(r, 0);
            const QRect row = list->visualRect(index);
            // What Qt's own delegate needs for the row's icon and text.
            QStandardItemModel plain;
            plain.appendRow(new QStandardItem(index.data(Qt::DecorationRole).value<QIcon>(), index.data().toString()));
            QStyleOptionViewItem option;
            // Takes over the list's font and metrics. The icon size is not part of that and is set
            // separately.
            option.initFrom(list);
            option.decorationSize = list->iconSize();
            option.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
            const int needed = QStyledItemDelegate().sizeHint(option, plain.index(0, 0)).height();
            EXPECT_GE(row.height(), needed) << step << ": row " << r;
            // Each row must lie whole within the list, so both clips can be read without scrolling
            // it.
            EXPECT_TRUE(list->viewport()->rect().contains(row)) << step << ": row " << r << " at " << row.y();
        }
    };

    // Each job is announced with status 0 before it reports frames. The first of these updates is
    // what brings up the dock.
    update(first, 0, 0);
    update(first, 1, 10);
    update(second, 0, 0);
    update(second, 1, 3);
    check("running");
    panel->simulatePauseRecoverClick();
    update(first, 2, 11);
    update(second, 2, 4);
    check("paused");
    update(first, 3, 11);
    // The first job reports its end twice, the second time with frame 0. The panel must hold its
    // outcome through that repeat.
    update(first, 3, 0);
    update(second, 4, 0);
    check("finished");
}

// Look Info docks into the recovery dock's column. Whatever the docks and the window allow then (the
// other dock given the whole column, the recovery dock dragged as small as it goes, either way, a small
// window), Pause, Abort and the title bar's menu button lie inside the recovery dock's visible part:
// the list gives up its rows, the buttons never scroll out of view.
TEST_F(RecoveryPanelInTheWindowTest, PauseAbortAndTheMenuStayInViewWhenAnotherDockSharesTheColumn)
{
    DalvMainWindow& window = *mWindow;
    auto* colours = builder->findChild<ColorPanelManager*>();
    ASSERT_NE(colours, nullptr);
    RecoveryDockWidget* dock = manager->dock();
    auto* area = dock->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    // Six running rows give the list a height it can lose when the column gets tight.
    for (int r = 0; r < 6; ++r) {
        const QString output = QStringLiteral("/Volumes/CARD/A001C00%1_20261216_recovered.mxf").arg(r);
        for (int status : {0, 1})
            manager->onRenderJobUpdated(
                RenderEngine::RenderJob{output, QStringLiteral("/Volumes/CARD/clip.mxf"), status, 260, 52, 10, {}, false});
    }
    // The dock is looked up after this call, since showing the panel is what puts it into the
    // window.
    colours->lookInfoController()->show();
    auto* lookInfo = window.findChild<QDockWidget*>(QStringLiteral("LookInfoDock"));
    ASSERT_NE(lookInfo, nullptr);
    QToolButton* menuButton = nullptr;
    // The button is recognised by having a menu, which tells it from the other tool buttons in the
    // title bar.
    for (auto* b : dock->titleBarWidget()->findChildren<QToolButton*>())
        if (b->menu())
            menuButton = b;
    ASSERT_NE(menuButton, nullptr);
    QWidget* pause = manager->view()->findChild<QPushButton*>(QStringLiteral("pauseButton"));
    QWidget* abort = manager->view()->findChild<QPushButton*>(QStringLiteral("abortButton"));

    struct Layout {
        const char* name;
        std::function<void()> apply;
    };
    // The layouts are applied one after another to the same window, so each starts from what the
    // one before left. Asking for 1 pixel gives the smallest size the dock's minimum allows, and
    // asking for the window's height gives the other dock as much as the column can spare.
    const std::vector<Layout> layouts{
        {"Look Info opened", [] {}},
        {"Look Info given the column", [&] { window.resizeDocks({lookInfo}, {window.height()}, Qt::Vertical); }},
        {"recovery dock dragged small", [&] { window.resizeDocks({dock}, {1}, Qt::Vertical); }},
        {"recovery dock dragged narrow", [&] { window.resizeDocks({dock}, {1}, Qt::Horizontal); }},
        {"small window", [&] { window.showNormal(); window.resize(640, 480); }},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        layout.apply();
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        ASSERT_TRUE(dock->isVisible());
        ASSERT_TRUE(lookInfo->isVisible());
        // A floating dock would take no room from the column, and the checks below would then
        // prove nothing.
        ASSERT_FALSE(lookInfo->isFloating());
        // What shows of the dock: inside the window, the dock and, for the panel, the scroll area's viewport.
        const QRect inWindow = QRect(dock->mapFrom(&window, QPoint(0, 0)), window.size()).intersected(dock->rect());
        const QRect viewport(area->viewport()->mapTo(dock, QPoint(0, 0)), area->viewport()->size());
        for (QWidget* w : {pause, abort}) {
            ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
            const QRect at(w->mapTo(dock, QPoint(0, 0)), w->size());
            // The buttons scroll with the panel, so they must lie inside the viewport as well as
            // inside the visible part of the dock.
            EXPECT_TRUE(inWindow.intersected(viewport).contains(at))
                << w->objectName().toStdString() << " at " << at.x() << "," << at.y() << " " << at.width() << "x"
                << at.height() << " in a dock of " << dock->width() << "x" << dock->height() << ", viewport "
                << viewport.y() << "+" << viewport.height();
        }
        ASSERT_TRUE(menuButton->isVisible());
        const QRect menuAt(menuButton->mapTo(dock, QPoint(0, 0)), menuButton->size());
        // The title bar is outside the scroll area, so the viewport has no say in where the menu
        // button may be.
        EXPECT_TRUE(inWindow.contains(menuAt)) << "menu at " << menuAt.x() << " in a dock of " << dock->width();
    }
}

TEST_F(RecoveryPanelTest, PauseAndAbortWorkOnTheSelectedRows)
{
    for (const char* name : {"/o/a.mxf", "/o/b.mxf", "/o/c.mxf"})
        view->addClip(QStringLiteral("/s/x.mxf"), QString::fromLatin1(name));
    // Row 2 is selected before row 0, and the signals below come in that order: c, then a.
    select({2, 0});
    QSignalSpy pauses(&presenter, &RecoveryProgressPresenter::pause);
    QSignalSpy aborts(&presenter, &RecoveryProgressPresenter::abort);
    view->simulatePauseRecoverClick();
    ASSERT_EQ(pauses.count(), 2);
    EXPECT_EQ(pauses.at(0).at(0).toString(), QStringLiteral("/o/c.mxf"));
    EXPECT_EQ(pauses.at(1).at(0).toString(), QStringLiteral("/o/a.mxf"));
    // With unfinished rows selected, the abort goes out once per row and not as one signal for
    // all.
    view->onAbortRecoverClicked();
    EXPECT_EQ(aborts.count(), 2);

    // Finished rows in the selection take no part; a selection of finished rows only reaches every row.
    QSignalSpy abortAll(&presenter, &RecoveryProgressPresenter::abortAll);
    view->setRowState(QStringLiteral("/o/a.mxf"), RecoveryEnums::SUCCEEDED);
    view->setRowState(QStringLiteral("/o/b.mxf"), RecoveryEnums::FAILED);
    // Rows 2 and 0 are still selected, but a has finished, so c alone is paused.
    view->onPauseRecoverClicked();
    ASSERT_EQ(pauses.count(), 3);
    EXPECT_EQ(pauses.at(2).at(0).toString(), QStringLiteral("/o/c.mxf"));
    view->listView()->selectionModel()->clearSelection();
    // Both selected rows have ended, so the buttons fall back to all rows. Pause then signals the
    // one unfinished row, c, by its path, while Abort sends its single signal for all and leaves
    // the count per row at 2.
    select({0, 1});
    view->onPauseRecoverClicked();
    view->onAbortRecoverClicked();
    ASSERT_EQ(pauses.count(), 4);
    EXPECT_EQ(pauses.at(3).at(0).toString(), QStringLiteral("/o/c.mxf"));
    EXPECT_EQ(aborts.count(), 2);
    EXPECT_EQ(abortAll.count(), 1);
}

// The Pause button reads what a press does to the rows it reaches (the selected unfinished rows, else
// every row): "Resume" when one of them is paused, which resumes the paused ones only; "Pause" otherwise,
// which pauses the running ones only. The dock's first menu item reads the same.
TEST_F(RecoveryPanelTest, PauseReadsAndDoesWhatItsRowsNeed)
{
    RecoveryDockWidget dock(QStringLiteral("Recovery Progress"), new QWidget(), &window);
    // Connected before the rows get their states, so the dock hears of each change of the button's
    // text from the start.
    QObject::connect(view, &RecoveryProgressView::pauseButtonChanged, &dock, &RecoveryDockWidget::setResumeAll);
    const QStringList out{"/o/a.mxf", "/o/b.mxf", "/o/c.mxf", "/o/d.mxf"};
    const std::vector<ProgressState> states{RecoveryEnums::PAUSED, RecoveryEnums::INPROGRESS,
                                            RecoveryEnums::NOTSTARTED, RecoveryEnums::SUCCEEDED};
    for (int r = 0; r < out.size(); ++r) {
        view->addClip(QStringLiteral("/s/x.mxf"), out[r]);
        view->setRowState(out[r], states[r]);
    }
    // The expected lists hold output paths in the order of selection, so selecting {2, 1} pauses c
    // before b.
    struct Case {
        const char* name;
        std::vector<int> selected;
        const char* reads;
        QStringList paused;
        QStringList resumed;
    };
    // Row a is paused, b runs, c waits and d has finished. Selecting a and b reads "Resume" and
    // leaves b alone. Selecting d, which has ended, works like no selection: all rows are
    // considered, a is paused, so the button resumes a.
    const std::vector<Case> cases{
        {"nothing selected", {}, "Resume", {}, {"/o/a.mxf"}},
        {"the paused row", {0}, "Resume", {}, {"/o/a.mxf"}},
        {"paused and running rows", {1, 0}, "Resume", {}, {"/o/a.mxf"}},
        {"running rows", {2, 1}, "Pause", {"/o/c.mxf", "/o/b.mxf"}, {}},
        {"a running and a finished row", {3, 1}, "Pause", {"/o/b.mxf"}, {}},
        {"the finished row", {3}, "Resume", {}, {"/o/a.mxf"}},
    };
    auto* pause = view->findChild<QPushButton*>(QStringLiteral("pauseButton"));
    for (const Case& c : cases) {
        view->listView()->selectionModel()->clearSelection();
        for (int r : c.selected)
            select({r});
        const QString reads = QString::fromLatin1(c.reads);
        EXPECT_EQ(pause->text(), reads) << c.name;
        EXPECT_EQ(dock.menuActions().at(0)->text(), reads + QStringLiteral(" All")) << c.name;
        // New spies for each case start at zero, so signals from earlier presses do not count.
        QSignalSpy pauses(&presenter, &RecoveryProgressPresenter::pause);
        QSignalSpy resumes(&presenter, &RecoveryProgressPresenter::resume);
        QSignalSpy pauseAll(&presenter, &RecoveryProgressPresenter::pauseAll);
        QSignalSpy resumeAll(&presenter, &RecoveryProgressPresenter::resumeAll);
        pause->click();
        QStringList paused, resumed;
        for (const auto& args : std::as_const(pauses))
            paused << args.at(0).toString();
        for (const auto& args : std::as_const(resumes))
            resumed << args.at(0).toString();
        EXPECT_EQ(paused, c.paused) << c.name;
        EXPECT_EQ(resumed, c.resumed) << c.name;
        // Even with nothing selected, the button names the rows one by one; the signals for all
        // jobs are not used.
        EXPECT_EQ(pauseAll.count() + resumeAll.count(), 0) << c.name;
        // Nothing reported back: the rows and so the text stay.
        EXPECT_EQ(pause->text(), reads) << c.name;
    }
}

// Removing a row from the list also removes it from the model, and what is removed depends on the
// command: the selection, the succeeded rows or everything.
TEST_F(RecoveryPanelTest, RemovingRowsGoesFromTheBottomAndKeepsFailedRows)
{
    for (const char* name : {"/o/0.mxf", "/o/1.mxf", "/o/2.mxf", "/o/3.mxf"}) {
        model.addClipProgress(row(QString::fromLatin1(name), RecoveryEnums::NOTSTARTED));
    }
    QList<int> removed;
    QObject::connect(view->itemModel(), &QAbstractItemModel::rowsAboutToBeRemoved,
                     [&](const QModelIndex&, int first, int) { removed << first; });
    select({1, 3});
    view->onRemoveSelectionRequested();
    // Going from the bottom keeps the remaining row numbers valid. Taking row 1 out first would
    // move row 3 up to 2, and the second removal would miss it.
    EXPECT_EQ(removed, (QList<int>{3, 1}));
    EXPECT_EQ(model.clipProgressList().size(), 2);

    view->setRowState(QStringLiteral("/o/0.mxf"), RecoveryEnums::SUCCEEDED);
    view->setRowState(QStringLiteral("/o/2.mxf"), RecoveryEnums::FAILED);
    // Of the two rows left, one has succeeded and one has failed. The failed one stays, so the
    // user can still see it; removing all takes it too.
    view->onRemoveFinishedRequested();
    ASSERT_EQ(view->itemModel()->rowCount(), 1);
    EXPECT_EQ(state(QStringLiteral("/o/2.mxf")), RecoveryEnums::FAILED);

    view->onRemoveAllRequested();
    EXPECT_EQ(view->itemModel()->rowCount(), 0);
    EXPECT_TRUE(model.clipProgressList().isEmpty());
    EXPECT_TRUE(shown("emptyLabel"));
}

// A row's source clip can be opened while its job runs, but the output is offered for opening or
// revealing once the job has succeeded.
TEST_F(RecoveryPanelTest, TheContextMenuRevealsAndOpensOnlyFinishedOutputs)
{
    QStringList revealed;
    FileReveal::setRevealHandler([&](const QString& path) { revealed << path; });
    view->addClip(QStringLiteral("/s/run.mxf"), QStringLiteral("/o/run_recovered.mxf"));
    view->addClip(QStringLiteral("/s/done.mxf"), QStringLiteral("/o/done_recovered.mxf"));
    view->setRowState(QStringLiteral("/o/run_recovered.mxf"), RecoveryEnums::INPROGRESS);
    view->setRowState(QStringLiteral("/o/done_recovered.mxf"), RecoveryEnums::SUCCEEDED);
    // The menu is asked for by position, and rows have positions after the list has been shown and
    // laid out.
    window.setCentralWidget(view);
    window.resize(600, 800);
    window.show();
    QCoreApplication::processEvents();
    const auto menuAt = [&](int r) {
        const QRect rect = view->listView()->visualRect(view->itemModel()->index(r, 0));
        // The caller owns the menu, so it is kept in a unique_ptr that deletes it at the end of
        // the test.
        return std::unique_ptr<QMenu>(view->createContextMenu(rect.center()));
    };
    const auto actions = [](QMenu& menu) {
        // Looking actions up by text makes the checks independent of their order in the menu.
        QHash<QString, QAction*> byText;
        for (QAction* a : menu.actions())
            byText.insert(a->text(), a);
        return byText;
    };
    QSignalSpy opened(view, &RecoveryProgressView::openClipInViewer);

    auto running = menuAt(0);
    ASSERT_TRUE(running);
    auto runningActions = actions(*running);
    EXPECT_TRUE(runningActions.value(QStringLiteral("Open Source Clip"))->isEnabled());
    EXPECT_FALSE(runningActions.value(QStringLiteral("Open Recovered Clip"))->isEnabled());
    EXPECT_FALSE(runningActions.value(QStringLiteral("Show in Finder"))->isEnabled());
    runningActions.value(QStringLiteral("Open Source Clip"))->trigger();
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), QStringLiteral("/s/run.mxf"));

    auto done = menuAt(1);
    ASSERT_TRUE(done);
    auto doneActions = actions(*done);
    EXPECT_TRUE(doneActions.value(QStringLiteral("Show in Finder"))->isEnabled());
    doneActions.value(QStringLiteral("Show in Finder"))->trigger();
    EXPECT_EQ(revealed, QStringList{QStringLiteral("/o/done_recovered.mxf")});
    doneActions.value(QStringLiteral("Open Recovered Clip"))->trigger();
    EXPECT_EQ(opened.at(1).at(0).toString(), QStringLiteral("/o/done_recovered.mxf"));
    // This point lies on no row, and there a null pointer is returned in place of a menu.
    EXPECT_EQ(view->createContextMenu(QPoint(5, 290)), nullptr);
}

TEST_F(RecoveryPanelTest, OpenLogShowsTheLogDockFloating)
{
    auto* log = new QDockWidget(QStringLiteral("Application Log"), &window);
    // The panel is not handed this dock. The object name and the shared window are what connect
    // the two, so the name must stay as it is.
    log->setObjectName(QStringLiteral("LogWidget"));
    window.addDockWidget(Qt::BottomDockWidgetArea, log);
    log->hide();
    view->findChild<QPushButton*>(QStringLiteral("openLogButton"))->click();
    EXPECT_FALSE(log->isHidden());
    EXPECT_TRUE(log->isFloating());
}

// The order of the actions is part of the contract, since callers pick them by index. They start
// disabled, and the texts are compared letter by letter.
TEST(RecoveryDockTest, TheMenuHoldsTheCommandsInOrderAllDisabled)
{
    ensureApplication();
    QMainWindow window;
    auto* content = new QWidget;
    RecoveryDockWidget dock(QStringLiteral("Recovery Progress"), content, &window);
    EXPECT_TRUE(dock.isHidden());
    EXPECT_EQ(window.dockWidgetArea(&dock), Qt::RightDockWidgetArea);
    QStringList texts;
    for (QAction* a : dock.menuActions()) {
        texts << a->text();
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    }
    EXPECT_EQ(texts, (QStringList{"Pause All", "Abort All", "Recover Selection", "Recover Failed", "Recover All",
                                  "Remove Selection", "Remove Successfull", "Remove All"}));
    // Two of the commands, "Recover Selection" and "Recover All", keep their places in the list
    // but are hidden, so the indexes of the others do not shift.
    EXPECT_FALSE(dock.menuActions()[2]->isVisible());
    EXPECT_FALSE(dock.menuActions()[4]->isVisible());
    EXPECT_EQ(dock.addClipButton()->toolTip(), QStringLiteral("Add Clip"));
    dock.setResumeAll(true);
    EXPECT_EQ(dock.menuActions()[0]->text(), QStringLiteral("Resume All"));
    dock.setResumeAll(false);
    EXPECT_EQ(dock.menuActions()[0]->text(), QStringLiteral("Pause All"));

    QSignalSpy finished(&dock, &RecoveryDockWidget::triggerRemoveFinished);
    // Triggering a disabled QAction does nothing in Qt, so the command has to be enabled before
    // its signal can be expected.
    dock.setRemoveFinishedEnabled(true);
    dock.menuActions()[6]->trigger();
    EXPECT_EQ(finished.count(), 1);
    QSignalSpy add(&dock, &RecoveryDockWidget::triggerAddClip);
    dock.addClipButton()->click();
    EXPECT_EQ(add.count(), 1);
}

// Separates the two notifications: one for a changed state, one for changed numbers while the
// state remains in progress or is just becoming so.
TEST(RecoveryModelTest, UpdatesAnnounceOnlyWhatChanged)
{
    RecoveryProgressModel model(nullptr);
    QSignalSpy states(&model, &RecoveryProgressModel::clipProgressStateChanged);
    QSignalSpy progress(&model, &RecoveryProgressModel::clipProgressChanged);
    const QString out = QStringLiteral("/o/a.mxf");
    model.addClipProgress(row(out, RecoveryEnums::NOTSTARTED, 0, 0, 10));
    model.updateClipProgress(row(out, RecoveryEnums::INPROGRESS, 3, 10, 10));
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(progress.count(), 1);
    // The same values again. Neither signal may fire, or views would be redrawn for nothing.
    model.updateClipProgress(row(out, RecoveryEnums::INPROGRESS, 3, 10, 10));
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(progress.count(), 1);
    // The frame is unchanged and the speed goes from 10 to 12, which is enough to announce
    // progress.
    model.updateClipProgress(row(out, RecoveryEnums::INPROGRESS, 3, 12, 10));
    EXPECT_EQ(progress.count(), 2);
    // The frame moves from 3 to 4 together with the pause, yet just the state is announced.
    model.updateClipProgress(row(out, RecoveryEnums::PAUSED, 4, 12, 10));
    EXPECT_EQ(states.count(), 2);
    EXPECT_EQ(progress.count(), 2);
    EXPECT_TRUE(model.hasState(RecoveryEnums::PAUSED));
    EXPECT_FALSE(model.hasState(RecoveryEnums::INPROGRESS));
    // A cancelled job's second final update, with counts 0: stored, not announced.
    model.updateClipProgress(row(out, RecoveryEnums::FAILED, 4, 12, 10));
    model.updateClipProgress(row(out, RecoveryEnums::FAILED, 0, 0, 0));
    EXPECT_EQ(states.count(), 3);
    EXPECT_EQ(progress.count(), 2);
    EXPECT_EQ(model.clipProgressList().front().currentFrame, 0);
    // The current frame was overwritten with 0, but a reported total of 0 does not replace the
    // known 10, so the clip's length survives.
    EXPECT_EQ(model.clipProgressList().front().frameCount, 10u);
    // An update for an output the model does not hold is dropped: it adds no row and sends no
    // signal.
    model.updateClipProgress(row(QStringLiteral("/o/none.mxf"), RecoveryEnums::INPROGRESS, 1, 1));
    EXPECT_EQ(states.count(), 3);
    // Adding an output again replaces its entry, including the length, and the failed state
    // disappears with the old one.
    model.addClipProgress(row(out, RecoveryEnums::NOTSTARTED, 0, 0, 20));
    EXPECT_EQ(model.clipProgressList().front().frameCount, 20u);
    EXPECT_FALSE(model.hasState(RecoveryEnums::FAILED));
    EXPECT_TRUE(model.removeClipProgress(out));
    // The result says whether an entry was there to remove, so the second call for the same path
    // returns false.
    EXPECT_FALSE(model.removeClipProgress(out));
    EXPECT_FALSE(model.hasState(RecoveryEnums::NOTSTARTED));
}

} // namespace
