#include "BoundaryLayer/Caches/ClipCache.h"
#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "BoundaryTestSupport.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/MxfInitializer.h"
#include "DialogSupport.h"
#include "GlobalPoolSupport.h"
#include "GuiHeartbeat.h"
#include "Input/MxfClipSupport.h"
#include "Managers/RecoveryManager.h"
#include "Presentation/Recovery/RecoveryDockWidget.h"
#include "Presentation/Recovery/RecoveryProgressModel.h"
#include "Presentation/Recovery/RecoveryProgressPresenter.h"
#include "Presentation/Recovery/RecoveryProgressView.h"
#include "RecoveryTestSupport.h"
#include "StallingShare.h"
#include "TestHome.h"
#include "ThreadCpuWaits.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QMainWindow>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QStandardItemModel>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <optional>
#include <future>
#include <mutex>
#include <thread>

#include <sched.h>

namespace {

using BoundaryTesting::ScratchFolder;
using RecoveryTesting::PacedClipCache;

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The bytes a running job has written so far: the hidden files beside the output (the job's and its
// writer's); -1 when there is none.
// Where each picture of an MXF file begins, as ffprobe reads them; empty when ffprobe is not there or fails.
std::vector<qint64> picturePositions(const QString& path)
{
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty())
        return {};
    QProcess probe;
    probe.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                          QStringLiteral("-show_entries"), QStringLiteral("packet=pos"), QStringLiteral("-of"),
                          QStringLiteral("csv=p=0"), path});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return {};
    std::vector<qint64> positions;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const qint64 pos = line.trimmed().toLongLong(&ok);
        if (ok)
            positions.push_back(pos);
    }
    return positions;
}

qint64 writtenBytes(const QString& output)
{
    const QFileInfo info(output);
    const QDir folder(info.absolutePath());
    qint64 bytes = -1;
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (file.fileName().startsWith(QLatin1Char('.')) && file.fileName().contains(info.completeBaseName()))
            bytes = std::max<qint64>(bytes, 0) + file.size();
    }
    return bytes;
}

using RecoveryTesting::pictures;

RenderEngine::RenderJob job(const char* output, int status, std::uint64_t frame = 0, std::uint64_t frames = 10)
{
    return RenderEngine::RenderJob{QString::fromLatin1(output), QStringLiteral("/s/clip.mxf"), status, frames, 5, frame, {}, false};
}

// The test program as on a two-core machine while it lives: the GUI thread and every thread it starts
// meanwhile (the jobs' among them) on two cores, and Qt's global pool bounded to two threads.
class TwoCores {
public:
    TwoCores() : mPool(2)
    {
        CPU_ZERO(&mEarlier);
        if (sched_getaffinity(0, sizeof(mEarlier), &mEarlier) != 0)
            return;
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET(cpu, &mEarlier)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        mPinned = sched_setaffinity(0, sizeof(two), &two) == 0;
    }
    ~TwoCores()
    {
        if (mPinned)
            sched_setaffinity(0, sizeof(mEarlier), &mEarlier);
    }
    TwoCores(const TwoCores&) = delete;
    TwoCores& operator=(const TwoCores&) = delete;

private:
    GlobalPoolTesting::Bound mPool;
    cpu_set_t mEarlier;
    bool mPinned = false;
};

// The name the kernel shows for the threads of Qt's pools.
const std::string kPooledThread = "Thread (pooled)";

qint64 msBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// What a delay held on a loaded machine: the wall time less the time the threads it waited for only
// waited for a CPU.
qint64 heldPart(qint64 wallMs, qint64 cpuWaitNs)
{
    return std::clamp<qint64>(wallMs - cpuWaitNs / 1000000, 0, wallMs);
}

// How long a task started on Qt's global pool now waited to run, less the time the thread that ran it
// only waited for a CPU; the limit when it did not run within it (it runs later).
qint64 globalPoolHeldMs(std::chrono::milliseconds limit)
{
    struct Ran {
        QSemaphore done;
        pid_t thread = 0;
        qint64 cpuWaitNs = 0;
        std::chrono::steady_clock::time_point at;
    };
    auto ran = std::make_shared<Ran>();
    const ThreadCpuWaits waits;
    const auto started = std::chrono::steady_clock::now();
    QThreadPool::globalInstance()->start([ran] {
        ran->at = std::chrono::steady_clock::now();
        ran->thread = ThreadCpuWaits::currentThread();
        ran->cpuWaitNs = ThreadCpuWaits::currentWaitNs();
        ran->done.release();
    });
    if (!ran->done.tryAcquire(1, static_cast<int>(limit.count())))
        return limit.count();
    return heldPart(msBetween(started, ran->at), ran->cpuWaitNs - waits.atStartNs(ran->thread));
}

// A fill the raster engine splits over Qt's global pool (a large translucent rectangle), made on a thread
// of its own. The thread is joined by the destructor.
class ThreadedFill {
public:
    ThreadedFill()
        : mThread([this] {
              QImage image(2048, 2048, QImage::Format_ARGB32_Premultiplied);
              QPainter painter(&image);
              painter.fillRect(image.rect(), QColor(0, 0, 255, 128));
              painter.end();
              mFinished = std::chrono::steady_clock::now();
              mCpuWaitNs = ThreadCpuWaits::currentWaitNs();
              mDone.set_value();
          })
    {
    }
    ~ThreadedFill() { mThread.join(); }
    // How long the fill took, less the time its thread and the pool's thread that waited most only waited
    // for a CPU; the limit when it was not done within it. Once.
    qint64 heldMs(std::chrono::milliseconds limit)
    {
        if (mDone.get_future().wait_until(mStarted + limit) != std::future_status::ready)
            return limit.count();
        return heldPart(msBetween(mStarted, mFinished), mCpuWaitNs + mWaits.longestSinceNs(kPooledThread));
    }

private:
    std::promise<void> mDone;
    const ThreadCpuWaits mWaits;
    const std::chrono::steady_clock::time_point mStarted = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point mFinished; // set by the fill's thread before mDone
    qint64 mCpuWaitNs = 0;                           // likewise; the thread's whole wait, it started with the fill
    std::thread mThread;                             // last: starts once the rest is set up
};

class RecoveryManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        manager.setNoticeHandler([this](RenderEngine::NoticeType, const QString& title, const QString& text) {
            notices << title + QStringLiteral(" | ") + text;
        });
        manager.init(&window);
    }

    // A recording cut before its footer, written under the name.
    QString cutClip(const QString& name, bool finalise = false)
    {
        DalvTools::SynthOptions o = DalvLib::Testing::smallClip(DalvTools::SynthPicture::Vrx, 1, 3, 4);
        o.finalise = finalise;
        const QString path = dir.file(name);
        DalvLib::Testing::writeMxfClip(path.toStdString(), o);
        return path;
    }
    // A cut recording long enough that its recovery still writes while the panel's buttons are clicked.
    QString longCutClip(const QString& name, std::uint32_t frames = kLongFrames)
    {
        DalvTools::SynthOptions o = DalvLib::Testing::smallClip(DalvTools::SynthPicture::Vrx, 1, 3, frames);
        o.finalise = false;
        o.distinctPictures = 8;
        const QString path = dir.file(name);
        const std::vector<DalvLib::Testing::WrittenFrame> written = DalvLib::Testing::writeMxfClip(path.toStdString(), o);
        EXPECT_EQ(written.size(), frames);
        // The most bytes one frame adds to the file, a partition that begins with it included.
        for (std::size_t f = 1; f < written.size(); ++f)
            longFrameBytes = std::max<qint64>(longFrameBytes,
                                              static_cast<qint64>(written[f].packageOffset - written[f - 1].packageOffset));
        return path;
    }
    int rowState(const QString& output) const
    {
        const QModelIndex row = manager.view()->indexOfOutputPath(output);
        return row.isValid() ? row.data(RecoveryEnums::PROGRESS_STATE).toInt() : -1;
    }
    bool waitForRowState(const QString& output, RecoveryEnums::ProgressState state)
    {
        return BoundaryTesting::processEventsUntil([&] { return rowState(output) == state; });
    }
    QPushButton* button(const char* name) const
    {
        return manager.view()->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // "Add Clip" on the path, and its inspection of the clip awaited.
    void addClip(const QString& path)
    {
        manager.setClipChooser([path] { return path; });
        manager.dock()->addClipButton()->click();
        ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !manager.isInspecting(); }));
    }
    // Waits until the bytes written for the output exceed what they were when called, twice over.
    bool grows(const QString& output)
    {
        for (int turn = 0; turn < 2; ++turn) {
            const qint64 before = writtenBytes(output);
            if (!BoundaryTesting::processEventsUntil([&] { return writtenBytes(output) > before; }))
                return false;
        }
        return true;
    }
    QString activeTasks() const
    {
        auto* label = manager.view()->findChild<QLabel*>(QStringLiteral("activeTasksValue"));
        return label ? label->text() : QString();
    }
    QAction* action(const char* text) const
    {
        for (QAction* a : manager.dock()->menuActions())
            if (a->text() == QString::fromLatin1(text))
                return a;
        return nullptr;
    }

    // Made before the widgets below.
    struct Application {
        Application() { ensureApplication(); }
    } application;
    TestHome home;
    ScratchFolder dir{"recoverymanager"};
    DalvQt::ClipSourceCache sources;
    std::shared_ptr<DalvQt::ClipCache> cache = std::make_shared<DalvQt::ClipCache>(&sources);
    std::shared_ptr<PacedClipCache> paced = std::make_shared<PacedClipCache>(cache);
    RenderEngine engine{paced, nullptr};
    QMainWindow window;
    RecoveryManager manager{&engine, nullptr};
    QStringList notices;
    qint64 longFrameBytes = 0;
    static constexpr std::uint32_t kLongFrames = 3000;
};

TEST(RecoveryManagerMappingTest, JobStatusesMapToRowStates)
{
    const std::vector<std::pair<int, RecoveryEnums::ProgressState>> cases{
        {0, RecoveryEnums::NOTSTARTED}, {1, RecoveryEnums::INPROGRESS}, {2, RecoveryEnums::PAUSED},
        {3, RecoveryEnums::FAILED},     {4, RecoveryEnums::SUCCEEDED},  {5, RecoveryEnums::NOTSTARTED},
        {-1, RecoveryEnums::NOTSTARTED}};
    for (const auto& [status, state] : cases)
        EXPECT_EQ(RecoveryManager::progressState(status), state) << status;
}

TEST_F(RecoveryManagerTest, AddClipRecoversBesideTheClipUnderAFreeName)
{
    const QString source = cutClip(QStringLiteral("A001.mxf"));
    const QString existing = dir.file(QStringLiteral("A001_recovered.mxf"));
    writeFile(existing, "an earlier recovery");
    const QByteArray before = contents(source);
    const QString output = dir.file(QStringLiteral("A001_recovered_2.mxf"));

    addClip(source);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] {
        return !engine.hasJob(output) && manager.model()->hasState(RecoveryEnums::SUCCEEDED);
    })) << notices.join('\n').toStdString();
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
    EXPECT_EQ(contents(existing), QByteArray("an earlier recovery"));
    EXPECT_EQ(contents(source), before);
    EXPECT_TRUE(QFileInfo::exists(output));
    const QModelIndex row = manager.view()->indexOfOutputPath(output);
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.data(Qt::DisplayRole).toString(), QStringLiteral("A001_recovered_2.mxf"));
    EXPECT_EQ(row.data(RecoveryEnums::PROGRESS_STATE).toInt(), RecoveryEnums::SUCCEEDED);
    EXPECT_FALSE(manager.dock()->isHidden());
    EXPECT_TRUE(action("Remove Successfull")->isEnabled());
    EXPECT_FALSE(action("Pause All")->isEnabled());
}

// The chosen clip is opened and, when cut, scanned on a thread of its own: the click returns at once, and
// the job or the refusal follows when the inspection is done.
TEST_F(RecoveryManagerTest, AddClipInspectsTheClipOffTheGuiThread)
{
    const QString source = cutClip(QStringLiteral("A001.mxf"));
    const QString output = dir.file(QStringLiteral("A001_recovered.mxf"));
    const QString garbage = dir.file(QStringLiteral("garbage.mxf"));
    writeFile(garbage, QByteArray(4096, 'x'));
    for (const QString& path : {source, garbage}) {
        manager.setClipChooser([path] { return path; });
        manager.dock()->addClipButton()->click();
        EXPECT_FALSE(engine.hasJob(output)) << path.toStdString();
        EXPECT_TRUE(notices.isEmpty()) << path.toStdString();
    }
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !manager.isInspecting(); }));
    EXPECT_EQ(notices.size(), 1);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return rowState(output) == RecoveryEnums::SUCCEEDED; }));
}

TEST_F(RecoveryManagerTest, AddClipNeverWritesToTheNameOfAnOpenClip)
{
    // The viewer holds "A001_recovered.mxf" open although no file is there (yet): the name is taken.
    const QString source = cutClip(QStringLiteral("A001.mxf"));
    const QString open = dir.file(QStringLiteral("A001_recovered.mxf"));
    const QString output = dir.file(QStringLiteral("A001_recovered_2.mxf"));
    manager.setOpenClipCheck([open](const QString& path) { return path == open; });
    addClip(source);
    EXPECT_TRUE(engine.hasJob(output));
    EXPECT_FALSE(engine.hasJob(open));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !engine.hasJob(output); }));
    EXPECT_TRUE(QFileInfo::exists(output));
    EXPECT_FALSE(QFileInfo::exists(open));
}

TEST_F(RecoveryManagerTest, AddClipKeepsInnerDotsOfTheName)
{
    const QString source = cutClip(QStringLiteral("Take.2.mxf"));
    const QString output = dir.file(QStringLiteral("Take.2_recovered.mxf"));
    addClip(source);
    EXPECT_TRUE(engine.hasJob(output));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !engine.hasJob(output); }));
    EXPECT_TRUE(QFileInfo::exists(output));
}

// The bad-input folder: each refusal keeps its title and text and, where the reason is known, says it in
// the user's words; nothing is recovered.
TEST_F(RecoveryManagerTest, AddClipRefusesClipsThatAreBrokenOrWholeSayingWhyInTheUsersWords)
{
    // A cut recording of three frames, and pieces of it: the header partition, and the header with half
    // of the first frame.
    DalvTools::SynthOptions o = DalvLib::Testing::smallClip(DalvTools::SynthPicture::Vrx, 1, 3, 3);
    o.finalise = false;
    const QString cut = dir.file(QStringLiteral("cut.mxf"));
    const std::vector<DalvLib::Testing::WrittenFrame> frames = DalvLib::Testing::writeMxfClip(cut.toStdString(), o);
    ASSERT_EQ(frames.size(), 3u);
    const QByteArray recording = contents(cut);
    const auto firstFrame = static_cast<qsizetype>(frames[0].packageOffset);
    const auto secondFrame = static_cast<qsizetype>(frames[1].packageOffset);
    ASSERT_LT(firstFrame, secondFrame);
    const QString empty = dir.file(QStringLiteral("empty.mxf"));
    writeFile(empty, {});
    const QString random = dir.file(QStringLiteral("random.mxf"));
    QByteArray noise(4096, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : noise) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    writeFile(random, noise);
    const QString header = dir.file(QStringLiteral("header.mxf"));
    writeFile(header, recording.left(firstFrame));
    const QString halfFrame = dir.file(QStringLiteral("halfframe.mxf"));
    writeFile(halfFrame, recording.left(firstFrame + (secondFrame - firstFrame) / 2));
    const QString whole = cutClip(QStringLiteral("whole.mxf"), true);

    const QString broken = QStringLiteral("Clip is broken | The selected clip is damaged and cannot be restored.");
    struct Case {
        QString path;
        QString notice;
    };
    const std::vector<Case> cases{
        {empty, broken + QStringLiteral("\nThe file is empty.")},
        {random, broken + QStringLiteral("\nThe file is not an MXF clip.")},
        {header, broken + QStringLiteral("\nThere is no complete frame in the file.")},
        {halfFrame, broken + QStringLiteral("\nThere is no complete frame in the file.")},
        {dir.file(QStringLiteral("missing.mxf")), broken + QStringLiteral("\nThe file can no longer be found.")},
        {whole, QStringLiteral("No Recovery Needed | The selected clip does not require recovery.")},
    };
    for (const Case& c : cases) {
        notices.clear();
        addClip(c.path);
        EXPECT_EQ(notices, QStringList{c.notice}) << c.path.toStdString();
    }
    EXPECT_EQ(manager.model()->clipProgressList().size(), 0);
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.contains(QStringLiteral("_recovered"))) << name.toStdString();
    manager.setClipChooser([] { return QString(); });
    manager.dock()->addClipButton()->click();
    EXPECT_EQ(notices.size(), 1);
}

// Pause and Abort reach the running job whether or not a finished row is selected (a finished row has no
// job to pause): nothing is written while it is paused, Resume goes on from the frame it stopped at, and
// the abort question, asked while the job holds still, names the file that then keeps its frames.
TEST_F(RecoveryManagerTest, PauseAndAbortReachTheRunningJobWhateverFinishedRowIsSelected)
{
    // A finished recovery in another folder, its row selected as a user does to open its clip.
    QDir(dir.path()).mkdir(QStringLiteral("earlier"));
    const QString earlier = cutClip(QStringLiteral("earlier/E001.mxf"));
    addClip(earlier);
    const QString earlierOutput = dir.file(QStringLiteral("earlier/E001_recovered.mxf"));
    ASSERT_TRUE(waitForRowState(earlierOutput, RecoveryEnums::SUCCEEDED));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !engine.hasJob(earlierOutput); }));

    for (const bool finishedSelected : {false, true}) {
        SCOPED_TRACE(finishedSelected ? "the finished row selected" : "nothing selected");
        QItemSelectionModel* selection = manager.view()->listView()->selectionModel();
        selection->clearSelection();
        if (finishedSelected)
            selection->select(manager.view()->indexOfOutputPath(earlierOutput), QItemSelectionModel::Select);
        const QString name = finishedSelected ? QStringLiteral("B001") : QStringLiteral("A001");
        const QString source = longCutClip(name + QStringLiteral(".mxf"));
        const QString output = dir.file(name + QStringLiteral("_recovered.mxf"));
        addClip(source);
        ASSERT_TRUE(waitForRowState(output, RecoveryEnums::INPROGRESS));

        button("pauseButton")->click();
        ASSERT_TRUE(waitForRowState(output, RecoveryEnums::PAUSED));
        EXPECT_EQ(button("pauseButton")->text(), QStringLiteral("Resume"));
        const qint64 paused = writtenBytes(output);
        ASSERT_GT(paused, 0);
        // Reading the whole recording takes about as long as writing it: a job that did not hold would grow.
        const std::vector<QByteArray> expected = pictures(source);
        ASSERT_EQ(expected.size(), kLongFrames);
        EXPECT_EQ(writtenBytes(output), paused);
        EXPECT_TRUE(engine.hasJob(output));

        if (!finishedSelected) {
            button("pauseButton")->click();
            ASSERT_TRUE(waitForRowState(output, RecoveryEnums::SUCCEEDED));
            ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !engine.hasJob(output); }));
            EXPECT_EQ(pictures(output), expected);
            continue;
        }
        // Abort asks while the job stays paused, and names the file that will keep its frames.
        const QString partial = dir.file(name + QStringLiteral("_recovered_partial.mxf"));
        driveModal([&] { button("abortButton")->click(); return 0; }, [&](QWidget* box) {
            QStringList texts;
            for (auto* label : box->findChildren<QLabel*>())
                texts << label->text();
            EXPECT_TRUE(texts.contains(QStringLiteral("The file recovery process is still in progress.\nIf you abort "
                                                      "now, the frames written so far are kept in:\n") +
                                       partial))
                << texts.join('|').toStdString();
            EXPECT_EQ(rowState(output), RecoveryEnums::PAUSED);
            EXPECT_EQ(writtenBytes(output), paused);
            for (auto* b : box->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Abort"))
                    b->click();
        });
        ASSERT_TRUE(waitForRowState(output, RecoveryEnums::PARTIAL));
        ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !engine.hasJob(output); }));
        EXPECT_FALSE(QFileInfo::exists(output));
        ASSERT_TRUE(QFileInfo::exists(partial));
        // The paused frame is written when the job wakes to its cancel.
        const std::vector<QByteArray> kept = pictures(partial);
        ASSERT_FALSE(kept.empty());
        ASSERT_LT(kept.size(), expected.size());
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), expected.begin()));
    }
    EXPECT_TRUE(QFileInfo::exists(earlierOutput));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("earlier/E001_recovered_partial.mxf"))));
}

// Mixed jobs, one paused and one running: the Pause button and the dock's first menu item read what a
// press does to the jobs they reach (the selected unfinished rows, else every row). "Resume" resumes the
// paused ones and leaves running ones running; "Pause" pauses the running ones and leaves paused ones
// paused. Each output then grows or holds as the press said, through the button and the menu, with and
// without a selection.
TEST_F(RecoveryManagerTest, PauseAndResumeDoWhatTheyReadOnMixedJobs)
{
    paced->setFrameDelay(std::chrono::milliseconds(4));
    const std::array<QString, 2> names{QStringLiteral("A001"), QStringLiteral("B001")};
    std::array<QString, 2> outputs;
    for (std::size_t j = 0; j < names.size(); ++j) {
        addClip(longCutClip(names[j] + QStringLiteral(".mxf")));
        outputs[j] = dir.file(names[j] + QStringLiteral("_recovered.mxf"));
    }
    for (const QString& output : outputs)
        ASSERT_TRUE(waitForRowState(output, RecoveryEnums::INPROGRESS));

    struct Press {
        const char* name;
        std::vector<int> selected;
        bool viaMenu;
        const char* reads;
        std::array<bool, 2> pausedAfter;
    };
    const std::vector<Press> presses{
        {"A selected, Pause", {0}, false, "Pause", {true, false}},
        {"nothing selected, Resume All", {}, true, "Resume", {false, false}},
        {"B selected, Pause All", {1}, true, "Pause", {false, true}},
        {"nothing selected, Resume", {}, false, "Resume", {false, false}},
        {"A selected, Pause All", {0}, true, "Pause", {true, false}},
        {"both selected, Resume", {1, 0}, false, "Resume", {false, false}},
        {"B selected, Pause", {1}, false, "Pause", {false, true}},
        {"both selected, Resume All", {0, 1}, true, "Resume", {false, false}},
    };
    QItemSelectionModel* selection = manager.view()->listView()->selectionModel();
    for (const Press& press : presses) {
        SCOPED_TRACE(press.name);
        selection->clearSelection();
        for (int j : press.selected)
            selection->select(manager.view()->indexOfOutputPath(outputs[j]), QItemSelectionModel::Select);
        const QString reads = QString::fromLatin1(press.reads);
        EXPECT_EQ(button("pauseButton")->text(), reads);
        QAction* item = manager.dock()->menuActions().at(0);
        EXPECT_EQ(item->text(), reads + QStringLiteral(" All"));
        ASSERT_TRUE(item->isEnabled());

        QSignalSpy states(manager.model(), &RecoveryProgressModel::clipProgressStateChanged);
        if (press.viaMenu)
            item->trigger();
        else
            button("pauseButton")->click();
        for (std::size_t j = 0; j < outputs.size(); ++j)
            ASSERT_TRUE(waitForRowState(outputs[j], press.pausedAfter[j] ? RecoveryEnums::PAUSED
                                                                        : RecoveryEnums::INPROGRESS))
                << names[j].toStdString();
        std::array<qint64, 2> held{};
        for (std::size_t j = 0; j < outputs.size(); ++j)
            if (press.pausedAfter[j])
                held[j] = writtenBytes(outputs[j]);
        // The running jobs write on, while the paused ones hold.
        for (std::size_t j = 0; j < outputs.size(); ++j)
            if (!press.pausedAfter[j]) {
                EXPECT_TRUE(grows(outputs[j])) << names[j].toStdString() << " does not grow";
            }
        for (std::size_t j = 0; j < outputs.size(); ++j) {
            if (press.pausedAfter[j]) {
                EXPECT_EQ(writtenBytes(outputs[j]), held[j]) << names[j].toStdString() << " grows";
            } else {
                EXPECT_EQ(rowState(outputs[j]), RecoveryEnums::INPROGRESS) << names[j].toStdString();
            }
        }
        for (const QList<QVariant>& change : std::as_const(states)) {
            const auto j = static_cast<std::size_t>(std::find(outputs.begin(), outputs.end(), change.at(0).toString()) -
                                                    outputs.begin());
            ASSERT_LT(j, outputs.size());
            if (change.at(1).value<RecoveryEnums::ProgressState>() == RecoveryEnums::PAUSED) {
                EXPECT_TRUE(press.pausedAfter[j]) << names[j].toStdString() << " was paused";
            }
        }
    }
    selection->clearSelection();
    EXPECT_EQ(button("pauseButton")->text(), QStringLiteral("Pause"));
    EXPECT_EQ(manager.dock()->menuActions().at(0)->text(), QStringLiteral("Pause All"));
    for (const QString& output : outputs)
        EXPECT_NE(rowState(output), RecoveryEnums::SUCCEEDED) << "a job ended before the presses did";
}

// The abort question asked in a job's last frames: when every job it concerns ends meanwhile, the question
// is withdrawn (it would name a partial file that is never written); while one is left, it names only
// the file of that one. It concerns the selected jobs, or every job when none is selected, as they were
// when it opened: a selected job that ends never turns it to the others, and its Abort then reaches only
// the selected jobs left ("*": every job).
TEST_F(RecoveryManagerTest, TheAbortQuestionIsWithdrawnWhenItsJobsEndWhole)
{
    struct Case {
        const char* name;
        QStringList outputs;
        QStringList selected;
        QStringList ending;   // jobs that write their last frames and end whole while the question is open
        QString stillAsks;    // what the question then says; empty when it has to be withdrawn
        bool pressAbort;      // pressed when the question is still there; else "Continue Saving"
        QStringList aborted;  // the jobs asked to abort ("*": every job)
    };
    const QString head = QStringLiteral("The file recovery process is still in progress.\nIf you abort now, "
                                        "the frames written so far are kept in:\n");
    const std::vector<Case> cases{
        {"one job ends", {"/o/a_recovered.mxf"}, {}, {"/o/a_recovered.mxf"}, {}, false, {}},
        {"both jobs end", {"/o/b_recovered.mxf", "/o/c_recovered.mxf"}, {}, {"/o/c_recovered.mxf", "/o/b_recovered.mxf"},
         {}, false, {}},
        {"one of two ends", {"/o/d_recovered.mxf", "/o/e_recovered.mxf"}, {}, {"/o/d_recovered.mxf"},
         head + QStringLiteral("/o/e_recovered_partial.mxf"), false, {}},
        {"one of two ends, Abort", {"/o/k_recovered.mxf", "/o/l_recovered.mxf"}, {}, {"/o/k_recovered.mxf"},
         head + QStringLiteral("/o/l_recovered_partial.mxf"), true, {"*"}},
        {"the selected of two ends", {"/o/f_recovered.mxf", "/o/g_recovered.mxf"}, {"/o/f_recovered.mxf"},
         {"/o/f_recovered.mxf"}, {}, true, {}},
        {"one of two selected ends, Abort", {"/o/h_recovered.mxf", "/o/i_recovered.mxf", "/o/j_recovered.mxf"},
         {"/o/h_recovered.mxf", "/o/i_recovered.mxf"}, {"/o/h_recovered.mxf"},
         head + QStringLiteral("/o/i_recovered_partial.mxf"), true, {"/o/i_recovered.mxf"}},
    };
    auto* presenter = manager.findChild<RecoveryProgressPresenter*>();
    ASSERT_NE(presenter, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.view()->onRemoveAllRequested();
        for (const QString& output : c.outputs) {
            const QByteArray path = output.toUtf8();
            manager.onRenderJobUpdated(job(path.constData(), 0));
            manager.onRenderJobUpdated(job(path.constData(), 1, 7));
        }
        QItemSelectionModel* selection = manager.view()->listView()->selectionModel();
        selection->clearSelection();
        for (const QString& output : c.selected)
            selection->select(manager.view()->indexOfOutputPath(output), QItemSelectionModel::Select);
        QSignalSpy abortAll(presenter, &RecoveryProgressPresenter::abortAll);
        QSignalSpy abortOne(presenter, &RecoveryProgressPresenter::abort);
        bool asked = false;
        QStringList texts;
        bool open = true;
        driveModal([&] { button("abortButton")->click(); return 0; }, [&](QWidget* box) {
            asked = true;
            for (const QString& output : c.ending) {
                const QByteArray path = output.toUtf8();
                manager.onRenderJobUpdated(job(path.constData(), 1, 8));
                manager.onRenderJobUpdated(job(path.constData(), 1, 9));
                manager.onRenderJobUpdated(job(path.constData(), 4, 0, 0));
            }
            QCoreApplication::processEvents();
            open = box->isVisible();
            for (auto* label : box->findChildren<QLabel*>())
                texts << label->text();
            if (box->isVisible()) {
                const QString press = c.pressAbort ? QStringLiteral("Abort") : QStringLiteral("Continue Saving");
                for (auto* b : box->findChildren<QPushButton*>())
                    if (b->text() == press)
                        b->click();
            }
        });
        EXPECT_TRUE(asked);
        EXPECT_EQ(open, !c.stillAsks.isEmpty()) << texts.join('|').toStdString();
        if (!c.stillAsks.isEmpty()) {
            EXPECT_TRUE(texts.contains(c.stillAsks)) << texts.join('|').toStdString();
        }
        for (const QString& output : c.ending)
            EXPECT_EQ(rowState(output), RecoveryEnums::SUCCEEDED) << output.toStdString();
        QStringList aborted;
        if (!abortAll.isEmpty())
            aborted << QStringLiteral("*");
        for (const QList<QVariant>& call : std::as_const(abortOne))
            aborted << call.at(0).toString();
        EXPECT_EQ(aborted, c.aborted);
    }
}

// Two jobs' progress flooding in from the engine, one update a frame each: the panel's model takes at most one
// update of each job per tick (about 20 a second) and shows each job's real last frame; a job's end, coming
// right after a progress not handed on yet, hands that progress on first, at once.
TEST_F(RecoveryManagerTest, AFloodOfProgressIsHandedOnAtMostOnceATickWithEachJobsLastFrame)
{
    const QString a = QStringLiteral("/o/flood_a.mxf");
    const QString b = QStringLiteral("/o/flood_b.mxf");
    constexpr int kFrames = 4000;
    emit engine.renderJobUpdated(job("/o/flood_a.mxf", 0, 0, kFrames + 10));
    emit engine.renderJobUpdated(job("/o/flood_b.mxf", 0, 0, kFrames + 10));
    QHash<QString, QList<int>> shown;
    QObject::connect(manager.model(), &RecoveryProgressModel::clipProgressChanged,
        [&](const QString& output, int frame, int) { shown[output] << frame; });
    QElapsedTimer clock;
    clock.start();
    for (int frame = 1; frame <= kFrames; ++frame) {
        emit engine.renderJobUpdated(job("/o/flood_a.mxf", 1, frame, kFrames + 10));
        if (frame <= kFrames / 2)
            emit engine.renderJobUpdated(job("/o/flood_b.mxf", 1, frame, kFrames + 10));
        if (frame % 8 == 0)
            QCoreApplication::processEvents();
    }
    const auto frameOf = [&](const QString& output) {
        const std::optional<ClipProgress> row = manager.model()->clipProgress(output);
        return row ? row->currentFrame : -1;
    };
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return frameOf(a) == kFrames && frameOf(b) == kFrames / 2; }))
        << frameOf(a) << " " << frameOf(b);
    const qint64 ticks = clock.elapsed() / RecoveryManager::kProgressIntervalMs + 2;
    for (const QString& output : {a, b}) {
        SCOPED_TRACE(output.toStdString());
        ASSERT_FALSE(shown[output].isEmpty());
        EXPECT_LE(shown[output].size(), ticks);
        EXPECT_TRUE(std::is_sorted(shown[output].begin(), shown[output].end()));
    }
    EXPECT_EQ(shown[a].last(), kFrames);
    EXPECT_EQ(shown[b].last(), kFrames / 2);

    emit engine.renderJobUpdated(job("/o/flood_a.mxf", 1, kFrames + 1, kFrames + 10));
    emit engine.renderJobUpdated(job("/o/flood_a.mxf", 4, 0, 0));
    EXPECT_EQ(shown[a].last(), kFrames + 1);
    EXPECT_EQ(rowState(a), RecoveryEnums::SUCCEEDED);
    // Nothing of it is handed on later: the next tick, which carries the other job's progress, has none of it.
    const qsizetype before = shown[a].size();
    emit engine.renderJobUpdated(job("/o/flood_b.mxf", 1, kFrames, kFrames + 10));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return shown[b].last() == kFrames; }));
    EXPECT_EQ(shown[a].size(), before);
}

// A job has its row, and counts as active, before it writes its first byte, also while the GUI thread is
// busy when the job starts: the second job's file never grows while the list shows the first row alone.
TEST_F(RecoveryManagerTest, AJobHasItsRowAndCountsAsActiveFromItsFirstByte)
{
    paced->setFrameDelay(std::chrono::milliseconds(4));
    addClip(longCutClip(QStringLiteral("A001.mxf")));
    const QString first = dir.file(QStringLiteral("A001_recovered.mxf"));
    ASSERT_TRUE(waitForRowState(first, RecoveryEnums::INPROGRESS));
    EXPECT_EQ(activeTasks(), QStringLiteral("1"));
    const QString source = longCutClip(QStringLiteral("B001.mxf"));
    const QString second = dir.file(QStringLiteral("B001_recovered.mxf"));

    BoundaryTesting::MessageLog log;
    manager.onClipToRecoverRequested(source, second);
    // Busy: no event is handled until the job has written or holds for its row.
    const auto holds = [&] {
        for (const QString& line : log.debugs())
            if (line.contains(QStringLiteral("waits until its start is shown")) && line.contains(source))
                return true;
        return false;
    };
    QElapsedTimer busy;
    busy.start();
    while (writtenBytes(second) <= 0 && !holds() && busy.elapsed() < 10000)
        QThread::msleep(1);
    EXPECT_LE(writtenBytes(second), 0) << "written while the list shows " << manager.view()->itemModel()->rowCount()
                                       << " row(s)";
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return rowState(second) >= 0; }));
    EXPECT_EQ(activeTasks(), QStringLiteral("2"));
    EXPECT_TRUE(grows(second));
    EXPECT_EQ(manager.view()->itemModel()->rowCount(), 2);
}

// As many recoveries as the machine has cores, and one more, on two cores: each job gets its row at once
// and writes beside the others; the window answers throughout (a heartbeat on the GUI thread, a menu, a
// fill the raster engine hands to Qt's global pool); Pause holds every job within a frame and Resume
// wakes them; Abort, after its question, ends them all.
TEST_F(RecoveryManagerTest, AsManyJobsAsCoresAndOneMoreNeverHoldTheWindow)
{
    constexpr int kJobs = 3;
    paced->setFrameDelay(std::chrono::milliseconds(4));
    std::array<QString, kJobs> sources;
    std::array<QString, kJobs> outputs;
    for (int j = 0; j < kJobs; ++j) {
        const QString name = QStringLiteral("C%1").arg(j);
        sources[j] = longCutClip(name + QStringLiteral(".mxf"));
        outputs[j] = dir.file(name + QStringLiteral("_recovered.mxf"));
    }
    ASSERT_GT(longFrameBytes, 0);
    const TwoCores twoCores;
    // The window, the dock and the menu made and shown once before: what is measured is the window with
    // the jobs running, not the first showing of a widget.
    window.resize(1280, 800);
    window.show();
    manager.dock()->show();
    QMenu menu;
    for (QAction* a : manager.dock()->menuActions())
        menu.addAction(a);
    menu.popup(window.geometry().center());
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return menu.isVisible(); }));
    menu.close();
    QCoreApplication::processEvents();
    GuiHeartbeat heartbeat;
    const auto sizes = [&] {
        std::array<qint64, kJobs> now{};
        for (int j = 0; j < kJobs; ++j)
            now[j] = writtenBytes(outputs[j]);
        return now;
    };

    for (int j = 0; j < kJobs; ++j) {
        SCOPED_TRACE(j);
        addClip(sources[j]);
        const HeldClock requested;
        ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return rowState(outputs[j]) >= 0; }));
        EXPECT_LT(requested.elapsedMs(), 3000) << "the row came late";
        ASSERT_TRUE(waitForRowState(outputs[j], RecoveryEnums::INPROGRESS));
    }
    // Every job writes while the others do.
    for (int j = 0; j < kJobs; ++j)
        EXPECT_TRUE(grows(outputs[j])) << j;
    EXPECT_EQ(activeTasks(), QString::number(kJobs));

    {
        // The test's own waits on the GUI thread are not the window's.
        const GuiHeartbeat::Aside aside(heartbeat);
        // Held by the jobs, the pool answers once one ends, well past the bound.
        constexpr std::chrono::milliseconds kPoolLimit(20000);
        const qint64 poolHeld = globalPoolHeldMs(kPoolLimit);
        EXPECT_LT(poolHeld, 2000) << "Qt's global pool is held";
        std::optional<ThreadedFill> fill(std::in_place);
        const qint64 fillHeld = fill->heldMs(kPoolLimit);
        EXPECT_LT(fillHeld, 2000) << "a threaded fill waits for the jobs";
        if (fillHeld >= kPoolLimit.count())
            engine.cancelAll(); // frees the threads the fill waits for
        std::cout << "[ measured ] Qt's global pool held " << poolHeld << " ms, a threaded fill " << fillHeld << " ms"
                  << std::endl;
    }

    struct PaintSeen : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            seen = seen || event->type() == QEvent::Paint;
            return false;
        }
    } paint;
    menu.installEventFilter(&paint);
    const HeldClock opening;
    menu.popup(window.geometry().center());
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return paint.seen; }));
    EXPECT_LT(opening.elapsedMs(), 1000) << "the menu opened late";
    menu.close();

    // Pause: every output grows at most by the frame in flight in the two seconds after the press.
    button("pauseButton")->click();
    const std::array<qint64, kJobs> pressed = sizes();
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return held.elapsed() >= 2000; }));
    const std::array<qint64, kJobs> after = sizes();
    for (int j = 0; j < kJobs; ++j)
        EXPECT_EQ(rowState(outputs[j]), RecoveryEnums::PAUSED) << j;
    EXPECT_EQ(button("pauseButton")->text(), QStringLiteral("Resume"));
    button("pauseButton")->click();
    for (int j = 0; j < kJobs; ++j) {
        ASSERT_TRUE(waitForRowState(outputs[j], RecoveryEnums::INPROGRESS)) << j;
        EXPECT_TRUE(grows(outputs[j])) << j;
    }

    driveModal([&] { button("abortButton")->click(); return 0; }, [&](QWidget* box) {
        for (auto* b : box->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Abort"))
                b->click();
    });
    for (int j = 0; j < kJobs; ++j)
        EXPECT_TRUE(waitForRowState(outputs[j], RecoveryEnums::PARTIAL)) << j;
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] {
        return std::none_of(outputs.begin(), outputs.end(), [&](const QString& o) { return engine.hasJob(o); });
    }));
    EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told() << "the GUI thread stood still";
    std::cout << "[ measured ] longest GUI-thread gap " << heartbeat.longestGapMs() << " ms held, "
              << heartbeat.longestWallGapMs() << " ms on the clock" << std::endl;
    // The frames written in the two seconds after the press: at most the one in flight. Counted in the kept
    // file's pictures (ffprobe, waited for after the window was measured) that begin between the two sizes:
    // a frame that begins a segment also writes the header again and the segment's index, more bytes than
    // any frame of the source.
    for (int j = 0; j < kJobs; ++j) {
        SCOPED_TRACE(j);
        const QModelIndex row = manager.view()->indexOfOutputPath(outputs[j]);
        const QString kept = row.data(RecoveryEnums::KEPT_PATH).toString();
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()) {
            std::cout << "ffprobe is not installed (scripts/install-deps.sh): the growth after the pause is held to "
                         "the source's largest frame" << std::endl;
            EXPECT_LE(after[j] - pressed[j], longFrameBytes) << "grew after the pause";
            continue;
        }
        const std::vector<qint64> positions = kept.isEmpty() ? std::vector<qint64>{} : picturePositions(kept);
        ASSERT_FALSE(positions.empty()) << "no pictures read from the kept file \"" << kept.toStdString() << "\"";
        const auto begun = std::count_if(positions.begin(), positions.end(),
                                         [&](qint64 pos) { return pos >= pressed[j] && pos < after[j]; });
        EXPECT_LE(begun, 1) << "frames begun after the pause (" << after[j] - pressed[j] << " bytes)";
        EXPECT_GT(positions.size(), 1u);
    }
}

// Abort with one running job selected, asked while that job writes its last frame: when the job ends
// whole meanwhile, the question is withdrawn; it never turns to the job the user did not select, which
// writes on, never paused nor aborted.
// A job the pool cannot start yet has its row at once, waiting; Pause, Resume and Abort reach it as they
// reach the others, and started later it stays paused until resumed.
TEST_F(RecoveryManagerTest, AJobWaitingForAThreadHasItsRowAndObeysPauseAndAbort)
{
    engine.jobPool()->setMaxThreadCount(1);
    const QString runningSource = longCutClip(QStringLiteral("R001.mxf"), 40);
    const QString waitingSource = cutClip(QStringLiteral("W001.mxf"));
    const QString runningOutput = dir.file(QStringLiteral("R001_recovered.mxf"));
    const QString waitingOutput = dir.file(QStringLiteral("W001_recovered.mxf"));
    paced->holdFrame(runningSource, 2);
    struct ReleaseAtEnd {
        PacedClipCache& cache;
        ~ReleaseAtEnd() { cache.releaseHold(); }
    } releaseAtEnd{*paced};
    addClip(runningSource);
    ASSERT_TRUE(waitForRowState(runningOutput, RecoveryEnums::INPROGRESS));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return paced->holding(); }));

    addClip(waitingSource);
    EXPECT_EQ(rowState(waitingOutput), RecoveryEnums::NOTSTARTED);
    EXPECT_EQ(activeTasks(), QStringLiteral("2"));

    // Nothing selected: Pause holds both, the waiting one at once.
    EXPECT_EQ(button("pauseButton")->text(), QStringLiteral("Pause"));
    button("pauseButton")->click();
    EXPECT_EQ(rowState(waitingOutput), RecoveryEnums::PAUSED);
    paced->releaseHold();
    ASSERT_TRUE(waitForRowState(runningOutput, RecoveryEnums::PAUSED));

    // The running one resumed alone ends; the waiting one then starts and finds itself paused.
    QItemSelectionModel* selection = manager.view()->listView()->selectionModel();
    selection->select(manager.view()->indexOfOutputPath(runningOutput), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(button("pauseButton")->text(), QStringLiteral("Resume"));
    button("pauseButton")->click();
    ASSERT_TRUE(waitForRowState(runningOutput, RecoveryEnums::SUCCEEDED));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] {
        const std::optional<ClipProgress> row = manager.model()->clipProgress(waitingOutput);
        return row && row->frameCount == 4 && row->state == RecoveryEnums::PAUSED;
    }));
    EXPECT_EQ(rowState(waitingOutput), RecoveryEnums::PAUSED);

    // Nothing selected: Abort ends it before it writes a frame.
    selection->clearSelection();
    bool asked = false;
    driveModal([&] { button("abortButton")->click(); return 0; }, [&](QWidget* box) {
        for (auto* b : box->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Abort")) {
                asked = true;
                b->click();
            }
    });
    EXPECT_TRUE(asked);
    ASSERT_TRUE(waitForRowState(waitingOutput, RecoveryEnums::FAILED));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !engine.hasJob(waitingOutput); }));
    // No frame was written: nothing is kept, and the hidden file is gone.
    EXPECT_FALSE(QFileInfo::exists(waitingOutput));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("W001_recovered_partial.mxf"))));
    EXPECT_EQ(writtenBytes(waitingOutput), -1);
    EXPECT_TRUE(QFileInfo::exists(runningOutput));
}

// Selected, paused and aborted while it waits for the thread a running job holds: its row ends at once.
TEST_F(RecoveryManagerTest, AnAbortedJobWaitingForAThreadEndsAtOnce)
{
    engine.jobPool()->setMaxThreadCount(1);
    const QString runningSource = longCutClip(QStringLiteral("R001.mxf"), 40);
    const QString waitingSource = cutClip(QStringLiteral("W001.mxf"));
    const QString runningOutput = dir.file(QStringLiteral("R001_recovered.mxf"));
    const QString waitingOutput = dir.file(QStringLiteral("W001_recovered.mxf"));
    paced->holdFrame(runningSource, 2);
    struct ReleaseAtEnd {
        PacedClipCache& cache;
        ~ReleaseAtEnd() { cache.releaseHold(); }
    } releaseAtEnd{*paced};
    addClip(runningSource);
    ASSERT_TRUE(waitForRowState(runningOutput, RecoveryEnums::INPROGRESS));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return paced->holding(); }));
    addClip(waitingSource);
    ASSERT_EQ(rowState(waitingOutput), RecoveryEnums::NOTSTARTED);

    manager.view()->listView()->selectionModel()->select(manager.view()->indexOfOutputPath(waitingOutput),
                                                         QItemSelectionModel::ClearAndSelect);
    button("pauseButton")->click();
    ASSERT_EQ(rowState(waitingOutput), RecoveryEnums::PAUSED);
    auto* remaining = manager.view()->findChild<QLabel*>(QStringLiteral("remainingTasksValue"));
    ASSERT_NE(remaining, nullptr);
    ASSERT_EQ(remaining->text(), QStringLiteral("1"));
    bool asked = false;
    driveModal([&] { button("abortButton")->click(); return 0; }, [&](QWidget* box) {
        for (auto* b : box->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Abort")) {
                asked = true;
                b->click();
            }
    });
    ASSERT_TRUE(asked);
    // The running job still holds the only thread.
    EXPECT_TRUE(waitForRowState(waitingOutput, RecoveryEnums::FAILED));
    EXPECT_TRUE(paced->holding());
    EXPECT_EQ(remaining->text(), QStringLiteral("0"));
    EXPECT_EQ(button("pauseButton")->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return !engine.hasJob(waitingOutput); }));
    EXPECT_EQ(rowState(runningOutput), RecoveryEnums::INPROGRESS);

    // The thread freed, the aborted job does nothing and the running one ends whole.
    paced->releaseHold();
    EXPECT_TRUE(waitForRowState(runningOutput, RecoveryEnums::SUCCEEDED));
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return !engine.hasJob(runningOutput); }));
    EXPECT_EQ(rowState(waitingOutput), RecoveryEnums::FAILED);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(QLatin1Char(' ')),
              QStringLiteral("R001.mxf R001_recovered.mxf W001.mxf"));
}

TEST_F(RecoveryManagerTest, AbortWithOneJobSelectedNeverReachesTheOthers)
{
    constexpr std::uint32_t kShortFrames = 120;
    paced->setFrameDelay(std::chrono::milliseconds(4));
    const QString shortSource = longCutClip(QStringLiteral("S001.mxf"), kShortFrames);
    const QString longSource = longCutClip(QStringLiteral("L001.mxf"));
    const QString shortOutput = dir.file(QStringLiteral("S001_recovered.mxf"));
    const QString longOutput = dir.file(QStringLiteral("L001_recovered.mxf"));
    const TwoCores twoCores;
    paced->holdFrame(shortSource, kShortFrames - 1);
    struct ReleaseAtEnd {
        PacedClipCache& cache;
        ~ReleaseAtEnd() { cache.releaseHold(); }
    } releaseAtEnd{*paced};
    addClip(shortSource);
    addClip(longSource);
    ASSERT_TRUE(waitForRowState(longOutput, RecoveryEnums::INPROGRESS));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return paced->holding(); }));
    ASSERT_EQ(rowState(shortOutput), RecoveryEnums::INPROGRESS);
    ASSERT_TRUE(grows(longOutput));

    QSignalSpy states(manager.model(), &RecoveryProgressModel::clipProgressStateChanged);
    auto* presenter = manager.findChild<RecoveryProgressPresenter*>();
    ASSERT_NE(presenter, nullptr);
    QSignalSpy abortAll(presenter, &RecoveryProgressPresenter::abortAll);
    QSignalSpy abortOne(presenter, &RecoveryProgressPresenter::abort);
    manager.view()->listView()->selectionModel()->select(manager.view()->indexOfOutputPath(shortOutput),
                                                         QItemSelectionModel::ClearAndSelect);
    bool withdrawn = false;
    QStringList shown;
    driveModal([&] { button("abortButton")->click(); return 0; }, [&](QWidget* box) {
        paced->releaseHold();
        BoundaryTesting::processEventsUntil([&] { return rowState(shortOutput) == RecoveryEnums::SUCCEEDED; });
        BoundaryTesting::processEventsUntil([&] { return !engine.hasJob(shortOutput); });
        QCoreApplication::processEvents();
        withdrawn = !box->isVisible();
        if (withdrawn)
            return;
        // What a user would do with the question still there.
        for (auto* label : box->findChildren<QLabel*>())
            shown << label->text();
        for (auto* b : box->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Abort"))
                b->click();
    });
    EXPECT_TRUE(withdrawn) << "the question turned to: " << shown.join('|').toStdString();
    EXPECT_EQ(abortAll.count(), 0);
    EXPECT_EQ(abortOne.count(), 0);
    EXPECT_EQ(rowState(shortOutput), RecoveryEnums::SUCCEEDED);
    EXPECT_TRUE(QFileInfo::exists(shortOutput));
    EXPECT_EQ(rowState(longOutput), RecoveryEnums::INPROGRESS);
    EXPECT_TRUE(grows(longOutput)) << "the job not selected stopped";
    for (const QList<QVariant>& change : std::as_const(states))
        if (change.at(0).toString() == longOutput) {
            EXPECT_EQ(change.at(1).value<RecoveryEnums::ProgressState>(), RecoveryEnums::INPROGRESS);
        }
}

// Quitting while Add Clip's check of a clip waits on a share that stalls: the manager goes within its
// second's wait, and the check is left to end on its own.
TEST_F(RecoveryManagerTest, QuittingNeverWaitsForACheckHeldByAStalledShare)
{
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/dalvrecovery-XXXXXX"));
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("source"))));
    DalvTools::SynthOptions o = DalvLib::Testing::smallClip(DalvTools::SynthPicture::Vrx, 1, 3, 4);
    o.finalise = false;
    DalvLib::Testing::writeMxfClip(root.filePath(QStringLiteral("source/Q001.mxf")).toStdString(), o);
    StallingShare share(root.filePath(QStringLiteral("source")), root.filePath(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    const QString clip = share.mountPoint() + QStringLiteral("/Q001.mxf");
    auto quitting = std::make_unique<RecoveryManager>(nullptr, nullptr);
    quitting->setClipChooser([clip] { return clip; });
    share.setDelay(30000, QStringLiteral("/Q001.mxf"));
    quitting->onSelecteRecoveryClip();
    ASSERT_TRUE(BoundaryTesting::processEventsUntil(
        [&] { return !share.calls().filter(QStringLiteral("\t/Q001.mxf")).isEmpty(); }));
    ASSERT_TRUE(quitting->isInspecting());
    QElapsedTimer clock;
    clock.start();
    quitting.reset();
    const qint64 took = clock.elapsed();
    share.setDelay(0);
    EXPECT_LT(took, 5000) << "quitting waited for the share";
    RecordProperty("quitMs", static_cast<int>(took));
}

// A clip on a share that stops answering: the GUI thread never asks the share anything, so the window
// answers while the share is held, the job has its row, and it goes on when the share answers. Held are
// the output name Add Clip looks up, and the clip a request names.
TEST_F(RecoveryManagerTest, AddClipAndRequestsOnAStalledShareNeverHoldTheWindow)
{
    // No space in the paths: the share mounts on plain paths only.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/dalvrecovery-XXXXXX"));
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("source"))));
    for (const char* name : {"W001.mxf", "W002.mxf"}) {
        DalvTools::SynthOptions o = DalvLib::Testing::smallClip(DalvTools::SynthPicture::Vrx, 1, 3, 4);
        o.finalise = false;
        DalvLib::Testing::writeMxfClip(root.filePath(QStringLiteral("source/") + QString::fromLatin1(name)).toStdString(), o);
    }
    StallingShare share(root.filePath(QStringLiteral("source")), root.filePath(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    const QString mount = share.mountPoint();
    const QString local = root.filePath(QStringLiteral("local"));
    ASSERT_TRUE(QDir().mkpath(local));
    QHash<QString, int> lastFrame;
    QObject::connect(&engine, &RenderEngine::renderJobUpdated, manager.model(), [&](RenderEngine::RenderJob job) {
        if (job.status == 1)
            lastFrame[job.outputPath] = static_cast<int>(job.currentFrame);
    });

    struct Case {
        const char* name;
        const char* clip;
        const char* held; // the path on the share whose calls are held
        bool viaAddClip;
    };
    const std::vector<Case> cases{
        {"Add Clip", "/W001.mxf", "/W001_recovered.mxf", true},
        {"a request", "/W002.mxf", "/W002.mxf", false},
    };
    const pid_t gui = currentThreadId();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString clip = mount + QString::fromLatin1(c.clip);
        const QString output = (c.viaAddClip ? mount : local) + QStringLiteral("/") + QFileInfo(clip).completeBaseName() +
                               QStringLiteral("_recovered.mxf");
        const QString held = QString::fromLatin1(c.held);
        share.clearCalls();
        share.setDelay(6000, held);
        GuiHeartbeat heartbeat;
        heartbeat.start();
        if (c.viaAddClip) {
            manager.setClipChooser([clip] { return clip; });
            manager.dock()->addClipButton()->click();
        } else {
            manager.onClipToRecoverRequested(clip, output);
        }
        // The held call is made, and the window goes on answering while it waits.
        const bool madeHeldCall = BoundaryTesting::processEventsUntil([&] {
            for (const QString& call : share.calls())
                if (call.endsWith(QLatin1Char('\t') + held))
                    return true;
            return false;
        });
        heartbeat.stop();
        const int guiCalls = share.callsFromThread(gui);
        const QStringList calls = share.calls();
        share.setDelay(0);
        EXPECT_TRUE(madeHeldCall) << calls.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(guiCalls, 0) << calls.join(QLatin1Char('\n')).toStdString();
        EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
        RecordProperty(std::string(c.viaAddClip ? "addClip" : "request") + "LongestGapMs",
                       static_cast<int>(heartbeat.longestGapMs()));
        if (!c.viaAddClip) {
            EXPECT_EQ(rowState(output), RecoveryEnums::NOTSTARTED);
        }
        // The job goes on when the share answers and writes every frame. The share has no way to name a
        // file without replacing one, so only a clip written elsewhere is published.
        EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] { return !engine.hasJob(output) && !manager.isInspecting(); }));
        EXPECT_EQ(lastFrame.value(output, -1), 3);
        if (!c.viaAddClip) {
            EXPECT_EQ(rowState(output), RecoveryEnums::SUCCEEDED);
            EXPECT_TRUE(QFileInfo::exists(output));
        }
    }
    EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
}

// A clip that opens but whose clip metadata cannot be read (no clip sub-descriptor), cut or whole, is
// refused at once with the reason; nothing is written and no row appears.
TEST_F(RecoveryManagerTest, AddClipRefusesAClipWithoutItsClipMetadataSayingWhy)
{
    for (const bool finalise : {false, true}) {
        DalvTools::SynthOptions o = DalvLib::Testing::smallClip(DalvTools::SynthPicture::ProRes, 1, 3, 4);
        o.cameraMetadata = false;
        o.finalise = finalise;
        const QString name = finalise ? QStringLiteral("whole_prores.mxf") : QStringLiteral("cut_prores.mxf");
        const QString path = dir.file(name);
        DalvLib::Testing::writeMxfClip(path.toStdString(), o);
        notices.clear();
        addClip(path);
        EXPECT_EQ(notices, QStringList{QStringLiteral("Clip is broken | The selected clip is damaged and cannot be "
                                                      "restored.\nThis file has no camera metadata, so it cannot be "
                                                      "recovered.")})
            << name.toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(notices.size(), 1) << name.toStdString();
        EXPECT_FALSE(engine.hasJob(dir.file(QFileInfo(name).completeBaseName() + QStringLiteral("_recovered.mxf"))));
    }
    EXPECT_TRUE(manager.model()->clipProgressList().isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// A job whose frames were all read but whose clip could not be checked afterwards shows as partial, and
// its tool tip says why the frames were kept, not that the job was aborted.
TEST_F(RecoveryManagerTest, AKeptJobWhoseClipCouldNotBeCheckedSaysSo)
{
    manager.onRenderJobUpdated(job("/o/a_recovered.mxf", 0));
    manager.onRenderJobUpdated(job("/o/a_recovered.mxf", 1, 3));
    RenderEngine::RenderJob last = job("/o/a_recovered.mxf", 3, 3, 2);
    last.keptPath = QStringLiteral("/o/a_recovered_partial.mxf");
    last.keptUnchecked = true;
    manager.onRenderJobUpdated(last);

    const QModelIndex row = manager.view()->indexOfOutputPath(QStringLiteral("/o/a_recovered.mxf"));
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.data(RecoveryEnums::PROGRESS_STATE).toInt(), RecoveryEnums::PARTIAL);
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(),
              QStringLiteral("The clip could not be checked after its recovery, so whether its file was replaced "
                             "meanwhile is not known: the frames read are kept in /o/a_recovered_partial.mxf"));
}

// An aborted job whose frames were kept shows as partial, names the kept file and offers it.
TEST_F(RecoveryManagerTest, AnAbortedJobWithKeptFramesShowsAsPartial)
{
    manager.onRenderJobUpdated(job("/o/a_recovered.mxf", 0));
    manager.onRenderJobUpdated(job("/o/a_recovered.mxf", 1, 3));
    manager.onRenderJobUpdated(job("/o/a_recovered.mxf", 3, 3));
    RenderEngine::RenderJob last = job("/o/a_recovered.mxf", 3, 0, 0);
    last.keptPath = QStringLiteral("/o/a_recovered_partial.mxf");
    manager.onRenderJobUpdated(last);

    const QModelIndex row = manager.view()->indexOfOutputPath(QStringLiteral("/o/a_recovered.mxf"));
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.data(RecoveryEnums::PROGRESS_STATE).toInt(), RecoveryEnums::PARTIAL);
    EXPECT_EQ(row.data(Qt::DisplayRole).toString(), QStringLiteral("a_recovered_partial.mxf"));
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(),
              QStringLiteral("Recovery aborted: the frames written so far are kept in /o/a_recovered_partial.mxf"));
    EXPECT_EQ(row.data(RecoveryEnums::KEPT_PATH).toString(), QStringLiteral("/o/a_recovered_partial.mxf"));
    EXPECT_TRUE(manager.model()->hasState(RecoveryEnums::PARTIAL));
    EXPECT_FALSE(manager.model()->hasState(RecoveryEnums::FAILED));
    EXPECT_TRUE(action("Remove All")->isEnabled());
    EXPECT_FALSE(action("Remove Successfull")->isEnabled());
    EXPECT_FALSE(action("Abort All")->isEnabled());

    // A job that failed without keeping anything stays failed.
    manager.onRenderJobUpdated(job("/o/b_recovered.mxf", 0));
    manager.onRenderJobUpdated(job("/o/b_recovered.mxf", 3, 0, 0));
    EXPECT_EQ(manager.view()->indexOfOutputPath(QStringLiteral("/o/b_recovered.mxf")).data(RecoveryEnums::PROGRESS_STATE).toInt(),
              RecoveryEnums::FAILED);

    QSignalSpy open(&manager, &RecoveryManager::openClipInViewer);
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();
    const QRect rect = manager.view()->listView()->visualRect(row);
    std::unique_ptr<QMenu> menu(manager.view()->createContextMenu(rect.center()));
    ASSERT_NE(menu, nullptr);
    QAction* openRecovered = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Open Recovered Clip"))
            openRecovered = a;
    ASSERT_NE(openRecovered, nullptr);
    EXPECT_TRUE(openRecovered->isEnabled());
    openRecovered->trigger();
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open.at(0).at(0).toString(), QStringLiteral("/o/a_recovered_partial.mxf"));
}

// Quitting waits for the jobs a bounded time: one held inside a read (a stalled share) is left running,
// and shutDown says so within its time; nothing new starts; once the read returns the job still ends as
// Abort ends it, its frames kept as the partial and nothing hidden left.
TEST_F(RecoveryManagerTest, ShuttingDownWaitsABoundedTimeForAJobHeldInARead)
{
    const QString source = longCutClip(QStringLiteral("H001.mxf"), 40);
    const QString output = dir.file(QStringLiteral("H001_recovered.mxf"));
    paced->holdFrame(source, 3);
    struct ReleaseAtEnd {
        PacedClipCache& cache;
        ~ReleaseAtEnd() { cache.releaseHold(); }
    } releaseAtEnd{*paced};
    addClip(source);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return paced->holding(); }));

    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(engine.shutDown(300));
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_TRUE(engine.hasJob(output));
    const QString later = cutClip(QStringLiteral("L001.mxf"));
    engine.onClipToRecoverRequested(later, dir.file(QStringLiteral("L001_recovered.mxf")));
    EXPECT_FALSE(engine.hasJob(dir.file(QStringLiteral("L001_recovered.mxf"))));

    paced->releaseHold();
    ASSERT_TRUE(engine.jobPool()->waitForDone(60000));
    const QString partial = dir.file(QStringLiteral("H001_recovered_partial.mxf"));
    ASSERT_TRUE(QFileInfo::exists(partial));
    const std::vector<QByteArray> kept = pictures(partial);
    const std::vector<QByteArray> all = pictures(source);
    ASSERT_EQ(kept.size(), 4u); // frames 0-2, and 3, whose read was held
    for (std::size_t f = 0; f < kept.size(); ++f)
        EXPECT_EQ(kept[f], all[f]) << f;
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_EQ(writtenBytes(output), -1);
}

// A job whose read takes longer than the quit's still time but is answered all along, request after
// request (a share that answers slowly): the quit waits for it, within its whole bound, and it ends as
// Abort ends it, its frames kept as the partial.
TEST_F(RecoveryManagerTest, ShuttingDownWaitsForAJobWhoseReadIsAnsweredSlowly)
{
    const QString source = longCutClip(QStringLiteral("S001.mxf"), 40);
    const QString output = dir.file(QStringLiteral("S001_recovered.mxf"));
    paced->holdFrame(source, 3);
    struct ReleaseAtEnd {
        PacedClipCache& cache;
        ~ReleaseAtEnd() { cache.releaseHold(); }
    } releaseAtEnd{*paced};
    QSignalSpy updates(&engine, &RenderEngine::renderJobUpdated);
    addClip(source);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return paced->holding(); }));
    // Frame 3 goes on at once; frame 4's read takes 1.2 s in 60 requests.
    constexpr int kStillMs = 200;
    paced->setFrameDelay(std::chrono::milliseconds(1200), 60);
    paced->releaseHold();
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] {
        for (const QList<QVariant>& update : std::as_const(updates)) {
            const auto job = update.at(0).value<RenderEngine::RenderJob>();
            if (job.status == 1 && job.currentFrame == 3)
                return true;
        }
        return false;
    }));

    EXPECT_TRUE(engine.shutDown(20000, kStillMs)) << "the quit left a job whose read was answered";
    ASSERT_TRUE(engine.jobPool()->waitForDone(60000));
    const QString partial = dir.file(QStringLiteral("S001_recovered_partial.mxf"));
    ASSERT_TRUE(QFileInfo::exists(partial));
    const std::vector<QByteArray> kept = pictures(partial);
    const std::vector<QByteArray> all = pictures(source);
    // Frames 0-4 at least: 4 was being read when the quit came.
    ASSERT_GE(kept.size(), 5u);
    ASSERT_LT(kept.size(), all.size());
    for (std::size_t f = 0; f < kept.size(); ++f)
        EXPECT_EQ(kept[f], all[f]) << f;
    EXPECT_FALSE(QFileInfo::exists(output));
}

TEST_F(RecoveryManagerTest, DockActionsFollowTheRowStates)
{
    manager.onRenderJobUpdated(job("/o/a.mxf", 0));
    manager.onRenderJobUpdated(job("/o/b.mxf", 0));
    EXPECT_FALSE(manager.dock()->isHidden());
    EXPECT_TRUE(action("Remove All")->isEnabled());
    manager.onRenderJobUpdated(job("/o/a.mxf", 1, 3));
    manager.onRenderJobUpdated(job("/o/b.mxf", 2, 4));
    EXPECT_EQ(manager.dock()->menuActions()[0]->text(), QStringLiteral("Resume All"));
    EXPECT_TRUE(action("Resume All")->isEnabled());
    EXPECT_TRUE(action("Abort All")->isEnabled());
    EXPECT_FALSE(action("Remove All")->isEnabled());

    manager.onRenderJobUpdated(job("/o/a.mxf", 4, 0, 0));
    manager.onRenderJobUpdated(job("/o/b.mxf", 3, 4));
    manager.onRenderJobUpdated(job("/o/b.mxf", 3, 0, 0));
    EXPECT_EQ(manager.dock()->menuActions()[0]->text(), QStringLiteral("Pause All"));
    EXPECT_FALSE(action("Pause All")->isEnabled());
    EXPECT_FALSE(action("Abort All")->isEnabled());
    EXPECT_TRUE(action("Remove All")->isEnabled());
    EXPECT_TRUE(action("Remove Successfull")->isEnabled());
    EXPECT_FALSE(action("Remove Selection")->isEnabled());
    // The recover actions are hidden, and a hidden action never reports itself enabled.

    manager.view()->listView()->selectAll();
    EXPECT_TRUE(action("Remove Selection")->isEnabled());
    action("Remove Selection")->trigger();
    EXPECT_EQ(manager.view()->itemModel()->rowCount(), 0);
    EXPECT_TRUE(manager.model()->clipProgressList().isEmpty());
    // A job whose row was removed changes nothing.
    manager.onRenderJobUpdated(job("/o/a.mxf", 1, 5));
    EXPECT_TRUE(manager.model()->clipProgressList().isEmpty());
}

TEST_F(RecoveryManagerTest, ASecondInitChangesNothingAndTheViewersRequestIsPassedOn)
{
    RecoveryDockWidget* dock = manager.dock();
    manager.init(&window);
    EXPECT_EQ(manager.dock(), dock);
    EXPECT_EQ(window.findChildren<RecoveryDockWidget*>().size(), 1);
    EXPECT_EQ(dock->objectName(), QStringLiteral("RecoveryProgressDock"));
    EXPECT_EQ(manager.view()->objectName(), QStringLiteral("RecoveryProgressPanel"));
    QSignalSpy open(&manager, &RecoveryManager::openClipInViewer);
    emit manager.view()->openClipInViewer(QStringLiteral("/o/a.mxf"));
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open.at(0).at(0).toString(), QStringLiteral("/o/a.mxf"));
}

} // namespace
