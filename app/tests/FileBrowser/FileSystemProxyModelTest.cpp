/*
 * Tests how a file browser's proxy model shows clips: icon, tooltip, text colour, recovery role,
 * merged frame sequences and hidden rows. Each test writes files into a scratch folder, lists it
 * in a QFileSystemModel and reads the rows back through the proxy. Clip states arrive while events
 * run, so the tests paint a row and pump events until the row info provider knows the file. The
 * provider gets its file stamps through a gate that records each path and can hold a stat, which
 * shows what is checked and what a stall blocks. Counts of how often an MXF was opened separate a
 * remembered state from a fresh probe.
 */
#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "BoundaryTestSupport.h"
#include "FileBrowserTestSupport.h"
#include "StallingShare.h"
#include "Input/MxfClipSupport.h"
#include "Presentation/FileSystem/ClipSourceRowInfoProvider.h"
#include "Presentation/FileSystem/FileSystemPresenter.h"
#include "Presentation/FileSystem/FileSystemProxyModel.h"
#include "Presentation/Style/Icons.h"
#include "TestHome.h"

#include <QBrush>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QFileSystemModel>
#include <QElapsedTimer>
#include <QIcon>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using BoundaryTesting::processEventsUntil;
using BoundaryTesting::ScratchFolder;
using namespace FileBrowserTesting;

// These texts are compared word for word with the tooltips, so a change of wording in the rows has
// to be made here too.
const QString kNeedsRecovery = QStringLiteral("This clip needs recovery: its metadata is damaged but can be repaired.");
const QString kBroken = QStringLiteral("This clip is broken and cannot be recovered.");

// QIcon has no equality operator, so icons are compared by cache key, which copies of one icon
// share. The comparisons therefore need Icons::clipFormat to give back the same shared icon for a
// format. A variant without an icon gives the key of a null icon.
qint64 iconKey(const QVariant& value) { return value.value<QIcon>().cacheKey(); }

// The provider's stat: the real one, recorded, and held while the gate is closed (as a stalled mount
// holds it). A held stat gives up after a while, so a stat that blocks its caller ends the test.
class StatGate {
public:
    FileStampReader::Stamp stat(const QString& path)
    {
        std::unique_lock lock(mMutex);
        // Recorded before the wait, so a path counts as checked even while its stat is still held.
        mStatted << path;
        if (mClosed) {
            mHolding = true;
            // The wait releases the mutex, which lets the test thread call holding() and open()
            // meanwhile. The predicate guards against spurious wakeups, and after five seconds the
            // stat goes on even with the gate still closed.
            mWake.wait_for(lock, std::chrono::seconds(5), [&] { return !mClosed; });
            mHolding = false;
        }
        // The real stat runs without the lock, so a slow file system cannot block the test thread
        // in the other methods.
        lock.unlock();
        return FileStampReader::statFile(path);
    }
    void close()
    {
        const std::lock_guard lock(mMutex);
        mClosed = true;
    }
    void open()
    {
        const std::lock_guard lock(mMutex);
        mClosed = false;
        mWake.notify_all();
    }
    // True just while a stat waits at the closed gate, which lets a test count only what happens
    // during a stall.
    bool holding() const
    {
        const std::lock_guard lock(mMutex);
        return mHolding;
    }
    QStringList takeStatted()
    {
        const std::lock_guard lock(mMutex);
        // Leaves an empty list behind, so each call returns the paths stated since the previous
        // one.
        return std::exchange(mStatted, {});
    }

private:
    mutable std::mutex mMutex; // guards everything below
    std::condition_variable mWake;
    bool mClosed = false;
    bool mHolding = false;
    QStringList mStatted;
};

class FileSystemProxyModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureBrowserApplication();
        FileSystemPresenter::configureFileSystemModel(&model);
        connect();
    }

    // The proxy only reports a sequence file; this listener puts it, split into folder and name,
    // into the map the proxy was given a pointer to. Without it the map would stay empty. The
    // proxy is also the context object, so the connection ends with it.
    void connect()
    {
        QObject::connect(&proxy, &FileSystemProxyModel::sequenceFileDetected, &proxy, [this](const QString& path) {
            const QFileInfo file(path);
            FileSequence::addFrameFile(map, file.path().toStdString(), file.fileName().toStdString());
        });
    }

    // Lists the folder (its files written before) and waits for its rows.
    void list(const QString& folder, int rows)
    {
        // The function returns void because a fatal gtest assertion needs that. The rows awaited
        // are those of the source model, before the proxy merges or hides any.
        model.setRootPath(folder);
        ASSERT_TRUE(waitForRows(model, folder, rows));
    }
    // Gives an invalid index when the proxy does not show the path, which tests use to tell that a
    // row is hidden or gone. Look it up again after events have run, or keep it as a persistent
    // index.
    QModelIndex row(const QString& path) const { return proxy.mapFromSource(model.index(path)); }
    // What a paint of the row asks for.
    void paint(const QModelIndex& index) const
    {
        // The values are dropped; what matters is that the roles were asked for.
        for (int role : {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole, Qt::ForegroundRole})
            (void)index.data(role);
    }
    bool waitForState(const QString& path)
    {
        // Paints on every pass, as a view would, until the provider has some state for the file. A
        // broken clip counts as known too, so callers must still check which state it is.
        return processEventsUntil([&] {
            paint(row(path));
            return provider()->rowInfo(path).has_value();
        });
    }
    // Opened that many times and its state known.
    bool waitForOpens(const QString& path, int opens)
    {
        return processEventsUntil([&] {
            paint(row(path));
            // Both conditions are needed, since the count alone does not say that the new state
            // has arrived. The count must match exactly, so one open too many makes the wait run
            // out and fail.
            return mxfOpens(path) == opens && provider()->rowInfo(path).has_value();
        });
    }
    // One check of the files, until its sizes and times were compared.
    bool checkFiles()
    {
        // The spy has to exist before the check is started, or a quick signal could be missed.
        QSignalSpy checked(provider()->changeTracker(), &FileChangeTracker::checked);
        provider()->purgeRecoveredClips();
        return processEventsUntil([&] { return !checked.isEmpty(); });
    }
    ClipSourceRowInfoProvider* provider() const
    {
        // The cast holds because the fixture itself hands the proxy a provider of this type.
        return static_cast<ClipSourceRowInfoProvider*>(proxy.rowInfoProvider());
    }
    QStringList visibleNames(const QString& folder) const
    {
        QStringList names;
        // The folder must be shown by the proxy. For a hidden one the index is invalid, and an
        // invalid parent means the top level of the model.
        const QModelIndex parent = row(folder);
        for (int r = 0; r < proxy.rowCount(parent); ++r)
            names << proxy.index(r, 0, parent).data().toString();
        // Sorted by character code, so the expected lists do not depend on the order of the
        // proxy's rows.
        names.sort();
        return names;
    }

    // Before the provider's timers.
    struct Application {
        Application() { ensureBrowserApplication(); }
    } application;
    TestHome home;
    ScratchFolder dir{"fileproxy"};
    QFileSystemModel model;
    FileSequence::SequenceMap map;
    StatGate gate;
    // Declared last so that it is destroyed first: the proxy points to the model and the map, and
    // the provider's stat function uses the gate through this fixture. Moving any of those below
    // it would leave it with dangling references during teardown.
    FileSystemProxyModel proxy{&model, &map,
        std::make_unique<ClipSourceRowInfoProvider>(nullptr, [this](const QString& path) { return gate.stat(path); })};
};

TEST_F(FileSystemProxyModelTest, ClipStatesShowAsColourTooltipAndRecoveryRole)
{
    const QString plain = dir.file(QStringLiteral("A001.mxf"));
    const QString cut = dir.file(QStringLiteral("A002.mxf"));
    // The flag tells a whole clip (true) from one cut short (false), which then shows as needing
    // recovery.
    writeClip(plain, true);
    writeClip(dir.file(QStringLiteral("cut.tmp")), false);
    // The clip is cut under a .tmp name and copied to its .mxf name. The folder then holds three
    // files, but only the two .mxf ones are awaited as rows.
    ASSERT_TRUE(QFile::copy(dir.file(QStringLiteral("cut.tmp")), cut));
    list(dir.path(), 2);

    // Persistent, because events run between the checks and a plain index may not be kept across
    // changes of the model.
    const QPersistentModelIndex cutRow = row(cut);
    ASSERT_TRUE(cutRow.isValid());
    // Drawn plainly while the probe runs; the role stays false until the state was shown.
    EXPECT_EQ(iconKey(cutRow.data(Qt::DecorationRole)), Icons::clipFormat(ClipFormat::Unknown).cacheKey());
    EXPECT_FALSE(cutRow.data(Qt::ToolTipRole).isValid());
    EXPECT_FALSE(cutRow.data(FileSystemProxyModel::RecoveryRole).toBool());

    ASSERT_TRUE(waitForState(cut));
    ASSERT_TRUE(waitForState(plain));
    EXPECT_EQ(cutRow.data(Qt::ToolTipRole).toString(), kNeedsRecovery);
    EXPECT_EQ(cutRow.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 127, 0));
    EXPECT_TRUE(cutRow.data(FileSystemProxyModel::RecoveryRole).toBool());
    EXPECT_TRUE(proxy.isRecoveryPossible(cut));

    const QModelIndex plainRow = row(plain);
    // An invalid variant, not an empty text or a default brush, is what leaves the view to its own
    // drawing.
    EXPECT_FALSE(plainRow.data(Qt::ToolTipRole).isValid());
    EXPECT_FALSE(plainRow.data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(iconKey(plainRow.data(Qt::DecorationRole)), Icons::clipFormat(ClipFormat::VrxFrames).cacheKey());
    EXPECT_FALSE(plainRow.data(FileSystemProxyModel::RecoveryRole).toBool());
    // Painting during the waits and reading the roles since then must not have opened either file
    // a second time.
    EXPECT_EQ(mxfOpens(plain), 1);
    EXPECT_EQ(mxfOpens(cut), 1);
    EXPECT_EQ(proxy.roleNames().value(FileSystemProxyModel::RecoveryRole), QByteArray("recovery"));
    EXPECT_EQ(FileSystemProxyModel::recoveryCacheKey(QStringLiteral("/a/A001.mxf")), QStringLiteral("/a/A001.mxf|/260"));
}

TEST_F(FileSystemProxyModelTest, GarbageIsBrokenOpenedOnceAndProbedAgainWhenRewritten)
{
    const QString garbage = dir.file(QStringLiteral("garbage.mxf"));
    writeBytes(garbage, QByteArray(4096, 'x'));
    list(dir.path(), 1);

    ASSERT_TRUE(waitForState(garbage));
    // Each round paints and lets events run, so a broken result that was not remembered would lead
    // to another open and push the count above one.
    for (int paints = 0; paints < 50; ++paints) {
        paint(row(garbage));
        QCoreApplication::processEvents();
    }
    // A check that finds the file unchanged must not cause another probe either.
    ASSERT_TRUE(checkFiles());
    paint(row(garbage));
    QCoreApplication::processEvents();
    EXPECT_EQ(mxfOpens(garbage), 1);
    const QModelIndex garbageRow = row(garbage);
    EXPECT_EQ(garbageRow.data(Qt::ToolTipRole).toString(), kBroken);
    EXPECT_EQ(garbageRow.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(222, 0, 0));
    EXPECT_EQ(iconKey(garbageRow.data(Qt::DecorationRole)), Icons::clipFormat(ClipFormat::Unknown).cacheKey());
    EXPECT_FALSE(garbageRow.data(FileSystemProxyModel::RecoveryRole).toBool());

    // The size goes from 4096 to 8192 bytes, so the change shows even if both writes fall within
    // one step of the file system's clock.
    writeBytes(garbage, QByteArray(8192, 'y'));
    ASSERT_TRUE(checkFiles());
    EXPECT_TRUE(waitForOpens(garbage, 2));
}

// An MXF file that opens but whose camera metadata cannot be read shows no picture either: broken.
TEST_F(FileSystemProxyModelTest, AnMxfWithoutTheCameraSubDescriptorsIsBroken)
{
    const QString foreign = dir.file(QStringLiteral("foreign.mxf"));
    DalvTools::SynthOptions options = DalvLib::Testing::smallClip(DalvTools::SynthPicture::ProRes, 0, 3, 3);
    options.cameraMetadata = false;
    DalvLib::Testing::writeMxfClip(foreign.toStdString(), options);
    // The hash is taken before the listing and compared at the end, to show that probing a clip
    // leaves its bytes untouched.
    const QByteArray before = sha256Of(foreign);
    list(dir.path(), 1);

    ASSERT_TRUE(waitForState(foreign));
    const QModelIndex foreignRow = row(foreign);
    EXPECT_EQ(foreignRow.data(Qt::ToolTipRole).toString(), kBroken);
    EXPECT_EQ(foreignRow.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(222, 0, 0));
    EXPECT_EQ(iconKey(foreignRow.data(Qt::DecorationRole)), Icons::clipFormat(ClipFormat::Unknown).cacheKey());
    EXPECT_FALSE(foreignRow.data(FileSystemProxyModel::RecoveryRole).toBool());
    EXPECT_EQ(sha256Of(foreign), before);
}

TEST_F(FileSystemProxyModelTest, RecoveredOutputsAreProbedAgainOnlyWhenTheyChange)
{
    const QString output = dir.file(QStringLiteral("A001C001_recovered.mxf"));
    writeClip(output, true);
    list(dir.path(), 1);
    ASSERT_TRUE(waitForState(output));
    // Three checks of an unchanged file, each followed by a paint, must leave the open count at
    // one.
    for (int tick = 0; tick < 3; ++tick) {
        ASSERT_TRUE(checkFiles());
        paint(row(output));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(mxfOpens(output), 1);

    writeClip(dir.file(QStringLiteral("other.tmp")), false);
    // QFile::rename does not overwrite an existing file, so the old output is removed first. The
    // path stays the same while the file behind it goes from whole to cut, so the row must turn
    // from plain to needing recovery.
    ASSERT_TRUE(QFile::remove(output));
    ASSERT_TRUE(QFile::rename(dir.file(QStringLiteral("other.tmp")), output));
    ASSERT_TRUE(checkFiles());
    ASSERT_TRUE(waitForOpens(output, 2));
    EXPECT_EQ(row(output).data(Qt::ToolTipRole).toString(), kNeedsRecovery);
}

// A clip listed while it was still being copied, and one whose metadata could not be read, are read again
// once their files change.
TEST_F(FileSystemProxyModelTest, EveryRowIsProbedAgainWhenItsFileChanges)
{
    const QString copied = dir.file(QStringLiteral("A003.mxf"));
    const QString unreadable = dir.file(QStringLiteral("A004.mxf"));
    writeClip(dir.file(QStringLiteral("cut.tmp")), false);
    ASSERT_TRUE(QFile::copy(dir.file(QStringLiteral("cut.tmp")), copied));
    DalvTools::SynthOptions foreign = DalvLib::Testing::smallClip(DalvTools::SynthPicture::ProRes, 0, 3, 3);
    foreign.cameraMetadata = false;
    DalvLib::Testing::writeMxfClip(unreadable.toStdString(), foreign);
    list(dir.path(), 2);
    ASSERT_TRUE(waitForState(copied));
    ASSERT_TRUE(waitForState(unreadable));
    ASSERT_EQ(row(copied).data(Qt::ToolTipRole).toString(), kNeedsRecovery);
    ASSERT_EQ(row(unreadable).data(Qt::ToolTipRole).toString(), kBroken);

    // The copy completes in place; the other file is written again as a camera clip.
    writeClip(dir.file(QStringLiteral("whole.tmp")), true);
    QFile whole(dir.file(QStringLiteral("whole.tmp")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // Writes the whole clip's bytes under the same path, as a finished copy would leave them. The
    // row is the same one, and only the changed file can make it be read again.
    writeBytes(copied, whole.readAll());
    writeClip(unreadable, true);
    // One check must pick up both changed files.
    ASSERT_TRUE(checkFiles());
    ASSERT_TRUE(waitForOpens(copied, 2));
    ASSERT_TRUE(waitForOpens(unreadable, 2));
    for (const QString& path : {copied, unreadable}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(row(path).data(Qt::ToolTipRole).isValid());
        EXPECT_FALSE(row(path).data(Qt::ForegroundRole).isValid());
        EXPECT_EQ(iconKey(row(path).data(Qt::DecorationRole)), Icons::clipFormat(ClipFormat::VrxFrames).cacheKey());
        EXPECT_EQ(mxfOpens(path), 2);
    }
}

// A stat that stalls (a network share gone) holds no one but the tracker's thread: the window keeps
// answering, and the row follows its file once the stat returns.
TEST_F(FileSystemProxyModelTest, AStalledStatLeavesTheWindowAnsweringAndTheRowFollowsOnceItReturns)
{
    const QString copied = dir.file(QStringLiteral("A005.mxf"));
    writeClip(dir.file(QStringLiteral("cut.tmp")), false);
    ASSERT_TRUE(QFile::copy(dir.file(QStringLiteral("cut.tmp")), copied));
    list(dir.path(), 1);
    ASSERT_TRUE(waitForState(copied));
    ASSERT_EQ(row(copied).data(Qt::ToolTipRole).toString(), kNeedsRecovery);

    // Closed before the file is rewritten, so that no stat begun from here on can report the new
    // size before the gate opens or the hold runs out.
    gate.close();
    writeClip(dir.file(QStringLiteral("whole.tmp")), true);
    QFile whole(dir.file(QStringLiteral("whole.tmp")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    writeBytes(copied, whole.readAll());

    // The checks run on their own timer; a timer of the window's keeps firing while one is held.
    QTimer ticker;
    // Ten ticks of 50 ms take about half a second, well inside the five seconds a stat may be
    // held.
    ticker.setInterval(50);
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticksWhileHeld = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (gate.holding()) {
            // The first tick during a hold is not measured, because the gap before it may have
            // begun before the hold. From the second on, sinceTick has been started and the gap
            // lies between two held ticks.
            if (ticksWhileHeld > 0)
                longestGap = std::max(longestGap, sinceTick.elapsed());
            ++ticksWhileHeld;
        }
        sinceTick.start();
    });
    ticker.start();
    const bool answered = processEventsUntil([&] { return ticksWhileHeld >= 10; });
    // The slot refers to local variables, so the timer must not fire once this function is done
    // with them.
    ticker.stop();
    EXPECT_TRUE(answered) << "the timer fired " << ticksWhileHeld << " times while a stat was held";
    // Loose: a busy machine may delay a tick, a held window misses every tick for as long as the stat.
    EXPECT_LT(longestGap, 500);
    RecordProperty("longestTickGapMs", static_cast<int>(longestGap));
    paint(row(copied));
    // While the stat is held the new size is unknown, so the row keeps its last state instead of
    // going blank.
    EXPECT_EQ(row(copied).data(Qt::ToolTipRole).toString(), kNeedsRecovery);

    gate.open();
    // Waits for the tooltip to go as well as for the second open, since the row has to show the
    // new state and not just have it fetched.
    EXPECT_TRUE(processEventsUntil([&] {
        paint(row(copied));
        return mxfOpens(copied) == 2 && provider()->rowInfo(copied).has_value()
            && !row(copied).data(Qt::ToolTipRole).isValid();
    })) << row(copied).data(Qt::ToolTipRole).toString().toStdString();
}

// Only the files of rows still listed are checked: a clip whose row went is forgotten.
TEST_F(FileSystemProxyModelTest, OnlyFilesOfListedRowsAreChecked)
{
    const QString kept = dir.file(QStringLiteral("A006.mxf"));
    const QString gone = dir.file(QStringLiteral("A007.mxf"));
    writeClip(kept, true);
    writeClip(gone, true);
    list(dir.path(), 2);
    ASSERT_TRUE(waitForState(kept));
    ASSERT_TRUE(waitForState(gone));
    ASSERT_TRUE(checkFiles());
    EXPECT_TRUE(gate.takeStatted().contains(gone));

    ASSERT_TRUE(QFile::remove(gone));
    // The row has to leave the proxy first, because the files to check are taken from the rows
    // still listed.
    ASSERT_TRUE(processEventsUntil([&] { return !row(gone).isValid(); }));
    ASSERT_TRUE(checkFiles());
    // Drops what was recorded up to the first check after the removal, which may still include the
    // old path. Only the next check is judged.
    gate.takeStatted();
    ASSERT_TRUE(checkFiles());
    const QStringList statted = gate.takeStatted();
    EXPECT_TRUE(statted.contains(kept)) << statted.join(' ').toStdString();
    EXPECT_FALSE(statted.contains(gone)) << statted.join(' ').toStdString();
    // Both the provider's state and the clip source cache must let go of the path, or a later file
    // of that name could meet a stale entry.
    EXPECT_FALSE(provider()->rowInfo(gone).has_value());
    EXPECT_FALSE(provider()->clipSourceCache()->cachedPaths().contains(gone));
}

// A listed clip's state is taken once and its file let go, so the volume that holds it can be ejected;
// the row keeps its state.
TEST_F(FileSystemProxyModelTest, AProbedClipHoldsNoOpenFile)
{
    const QString whole = dir.file(QStringLiteral("S1.mxf"));
    const QString cut = dir.file(QStringLiteral("S3_cut.mxf"));
    writeClip(whole, true);
    writeClip(cut, false);
    list(dir.path(), 2);
    ASSERT_TRUE(waitForState(whole));
    ASSERT_TRUE(waitForState(cut));
    // Polled, since the file may still be open for a moment after its state is known.
    EXPECT_TRUE(processEventsUntil([&] { return BoundaryTesting::openFilesUnder(dir.path()).isEmpty(); }))
        << BoundaryTesting::openFilesUnder(dir.path()).join('\n').toStdString();
    paint(row(cut));
    EXPECT_EQ(row(cut).data(Qt::ToolTipRole).toString(), kNeedsRecovery);
    // Painting after the file was closed must use the remembered state and not open the clip
    // again.
    EXPECT_EQ(mxfOpens(cut), 1);
}

// A card listed in the dock, its clips' rows shown with their states, can be unmounted (a plain
// unmount, which fails while a file on it is open), and its rows go with it.
TEST_F(FileSystemProxyModelTest, AListedShareCanBeUnmountedAndItsRowsGo)
{
    const QString card = dir.file(QStringLiteral("card"));
    ASSERT_TRUE(QDir().mkpath(card));
    // The clips are written into the folder behind the share before it is mounted, and then listed
    // through the mount point.
    writeClip(card + QStringLiteral("/S1_prores.mxf"), true);
    writeClip(card + QStringLiteral("/S3_cut.mxf"), false);
    StallingShare share(card, dir.file(QStringLiteral("mounted")));
    // Where the share cannot be mounted, the test is skipped with the reason and does not fail.
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    const QString whole = share.mountPoint() + QStringLiteral("/S1_prores.mxf");
    const QString cut = share.mountPoint() + QStringLiteral("/S3_cut.mxf");
    list(share.mountPoint(), 2);
    ASSERT_TRUE(waitForState(whole));
    ASSERT_TRUE(waitForState(cut));
    paint(row(cut));
    EXPECT_EQ(row(cut).data(Qt::ToolTipRole).toString(), kNeedsRecovery);

    QString why;
    // The readers close on a pool thread once the states are taken.
    EXPECT_TRUE(processEventsUntil([&] { return share.unmount(&why); })) << why.toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return !row(whole).isValid() && !row(cut).isValid(); }));
}

TEST_F(FileSystemProxyModelTest, MovFilesAreNeverProbedAndGetTheProResIcon)
{
    const QString mov = dir.file(QStringLiteral("B001.mov"));
    // The content is no movie at all, so the ProRes icon can only come from the file's name.
    writeBytes(mov, "not probed");
    list(dir.path(), 1);
    const QPersistentModelIndex movRow = row(mov);
    ASSERT_TRUE(movRow.isValid());
    paint(movRow);
    QCoreApplication::processEvents();
    EXPECT_EQ(iconKey(movRow.data(Qt::DecorationRole)), Icons::clipFormat(ClipFormat::ProRes).cacheKey());
    EXPECT_FALSE(provider()->rowInfo(mov).has_value());
    EXPECT_TRUE(movRow.flags() & Qt::ItemIsEditable);
    // Only the name column can be edited. The persistent index is converted first because
    // siblingAtColumn belongs to QModelIndex.
    EXPECT_FALSE(QModelIndex(movRow).siblingAtColumn(1).flags() & Qt::ItemIsEditable);
}

TEST_F(FileSystemProxyModelTest, ASequenceShowsAsOneRowNamedByItsRange)
{
    const QString whole = dir.file(QStringLiteral("whole"));
    const QString gap = dir.file(QStringLiteral("gap"));
    ASSERT_TRUE(QDir().mkpath(whole));
    ASSERT_TRUE(QDir().mkpath(gap));
    for (const char* name : {"A001C001.0000001.qrv", "A001C001.0000002.qrv", "A001C001.0000003.qrv"})
        writeBytes(whole + QLatin1Char('/') + QLatin1String(name), "frame");
    for (const char* name : {"A001C001.0000001.qrv", "A001C001.0000003.qrv", "A001C001.0000001_copy.qrv"})
        writeBytes(gap + QLatin1Char('/') + QLatin1String(name), "frame");
    list(dir.path(), 2);
    // The source model still has three rows in each folder; the merging into one row happens in
    // the proxy.
    ASSERT_TRUE(waitForRows(model, whole, 3));
    ASSERT_TRUE(waitForRows(model, gap, 3));

    EXPECT_EQ(visibleNames(whole), QStringList{QStringLiteral("A001C001.[0000001-0000003].qrv")});
    // The range names the first and last frame even though frame 2 is missing. The _copy file does
    // not fit the frame pattern and keeps its own row, which sorts first because the character 0
    // comes before the bracket.
    EXPECT_EQ(visibleNames(gap),
        (QStringList{QStringLiteral("A001C001.0000001_copy.qrv"), QStringLiteral("A001C001.[0000001-0000003].qrv")}));

    const QModelIndex wholeRow = proxy.index(0, 0, row(whole));
    EXPECT_EQ(iconKey(wholeRow.data(Qt::DecorationRole)), Icons::clipFormat(ClipFormat::RawFrames).cacheKey());
    EXPECT_FALSE(wholeRow.data(Qt::ToolTipRole).isValid());
    EXPECT_TRUE(proxy.isSequenceRow(wholeRow));
    // The row stands for several files, so there is no single name to edit.
    EXPECT_FALSE(wholeRow.flags() & Qt::ItemIsEditable);

    QModelIndex gapRow;
    // Found by the bracket in its name, because the test does not fix the order of the two rows.
    for (int r = 0; r < proxy.rowCount(row(gap)); ++r)
        if (proxy.index(r, 0, row(gap)).data().toString().contains(QLatin1Char('[')))
            gapRow = proxy.index(r, 0, row(gap));
    ASSERT_TRUE(gapRow.isValid());
    EXPECT_EQ(gapRow.data(Qt::ToolTipRole).toString(), kBroken);
    EXPECT_EQ(gapRow.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(222, 0, 0));
    EXPECT_NE(iconKey(gapRow.data(Qt::DecorationRole)), Icons::clipFormat(ClipFormat::RawFrames).cacheKey());
    // The gap is seen from the frame numbers; no MXF reader was opened for the folder.
    EXPECT_EQ(mxfOpens(gap), 0);
}

// A failed verification marks the clip's row over its own state (a cut clip's orange, a frame folder's
// sequence row), repaints it, and its mark goes when it passes again.
TEST_F(FileSystemProxyModelTest, AFailedVerificationMarksTheClipRowUntilItPasses)
{
    const QString frames = dir.file(QStringLiteral("frames"));
    ASSERT_TRUE(QDir().mkpath(frames));
    for (const char* name : {"A001C001.0000001.qrv", "A001C001.0000002.qrv"})
        writeBytes(frames + QLatin1Char('/') + QLatin1String(name), "frame");
    const QString cut = dir.file(QStringLiteral("A002.mxf"));
    writeClip(cut, false);
    list(dir.path(), 2);
    ASSERT_TRUE(waitForRows(model, frames, 2));
    ASSERT_TRUE(waitForState(cut));
    const QPersistentModelIndex sequenceRow = proxy.index(0, 0, row(frames));
    ASSERT_TRUE(proxy.isSequenceRow(sequenceRow));
    const QPersistentModelIndex cutRow = row(cut);
    const QString failedTip = QStringLiteral("This clip failed verification: some of its frames do not match, or could "
                                             "not be read. The Verification panel lists them.");
    const QColor failedColour(225, 60, 200);

    // The two cases differ in what lies under the mark: the cut clip has a tooltip and colour that
    // must come back, the sequence has none. For frames the clip is the folder, while the row
    // marked is the sequence row inside it.
    const struct {
        QString clip;
        QPersistentModelIndex row;
        QString tipBefore;
    } cases[] = {
        {cut, cutRow, kNeedsRecovery},
        {frames, sequenceRow, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip.toStdString());
        // Kept as a variant so that having no colour at all, as on the sequence row, can be
        // compared as well.
        const QVariant colourBefore = c.row.data(Qt::ForegroundRole);
        EXPECT_EQ(c.row.data(Qt::ToolTipRole).toString(), c.tipBefore);
        QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
        // The mark is set with a trailing slash and removed without one, so both spellings must
        // name the same clip.
        proxy.setVerificationFailed(c.clip + QLatin1Char('/'), true);
        ASSERT_FALSE(changed.isEmpty()) << "the row is repainted";
        EXPECT_EQ(changed.last().at(0).toModelIndex(), QModelIndex(c.row));
        EXPECT_EQ(c.row.data(Qt::ToolTipRole).toString(), failedTip);
        EXPECT_EQ(c.row.data(Qt::ForegroundRole).value<QBrush>().color(), failedColour);
        changed.clear();
        proxy.setVerificationFailed(c.clip, false);
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_EQ(c.row.data(Qt::ToolTipRole).toString(), c.tipBefore);
        EXPECT_EQ(c.row.data(Qt::ForegroundRole), colourBefore);
    }
    EXPECT_FALSE(proxy.isVerificationFailed(dir.file(QStringLiteral("frames2/A001C001.0000001.qrv"))));
}

TEST_F(FileSystemProxyModelTest, VolumeRootsLimitTheTreeToTheVolumesAndTheWayDown)
{
    for (const char* folder : {"media/u/CARD", "media/u/OTHER", "mnt/usb"})
        ASSERT_TRUE(QDir().mkpath(dir.file(QLatin1String(folder))));
    // The folders above a volume, media and media/u, must stay visible or the volume could not be
    // reached. OTHER lies beside CARD and is no volume, so it is hidden although the source model
    // lists both.
    proxy.setVolumeRoots({dir.file(QStringLiteral("media/u/CARD")), dir.file(QStringLiteral("mnt/usb"))});
    list(dir.path(), 2);
    ASSERT_TRUE(waitForRows(model, dir.file(QStringLiteral("media/u")), 2));
    EXPECT_EQ(visibleNames(dir.path()), (QStringList{QStringLiteral("media"), QStringLiteral("mnt")}));
    EXPECT_EQ(visibleNames(dir.file(QStringLiteral("media/u"))), QStringList{QStringLiteral("CARD")});
}

// A row's readiness comes from the nearest mount above it in the table handed in: rows on a mount that is
// not ready are hidden, a ready mount inside it shows again, a path under no mount is on the root.
TEST_F(FileSystemProxyModelTest, RowsOnAMountThatIsNotReadyAreHidden)
{
    for (const char* folder : {"STALLED/inner", "STALLED/NESTED", "HEALTHY"})
        ASSERT_TRUE(QDir().mkpath(dir.file(QLatin1String(folder))));
    writeBytes(dir.file(QStringLiteral("STALLED/A.mxf")), "clip");
    writeBytes(dir.file(QStringLiteral("HEALTHY/B.mov")), "clip");
    list(dir.path(), 2);
    ASSERT_TRUE(waitForRows(model, dir.file(QStringLiteral("STALLED")), 3));
    ASSERT_TRUE(waitForRows(model, dir.file(QStringLiteral("HEALTHY")), 1));
    EXPECT_EQ(visibleNames(dir.path()), (QStringList{QStringLiteral("HEALTHY"), QStringLiteral("STALLED")}));

    // Set after the rows were listed, so the proxy has to filter again at once: STALLED and the
    // clip in it disappear while HEALTHY, which falls to the ready root, stays.
    proxy.setMountTable({{QStringLiteral("/"), true}, {dir.file(QStringLiteral("STALLED")), false},
        {dir.file(QStringLiteral("STALLED/NESTED")), true}});
    EXPECT_EQ(visibleNames(dir.path()), QStringList{QStringLiteral("HEALTHY")});
    EXPECT_FALSE(row(dir.file(QStringLiteral("STALLED/A.mxf"))).isValid());
    EXPECT_EQ(visibleNames(dir.file(QStringLiteral("HEALTHY"))), QStringList{QStringLiteral("B.mov")});

    // The nearest mount decides by whole path parts. For /mnt/network the entry /mnt/net does not
    // match, so the ready root counts; for /mnt/net/usb/x the ready inner mount wins over the
    // stalled outer one. A path with no mount above it counts as ready.
    const struct {
        MountedVolumes::MountTable mounts;
        QString path;
        bool ready;
    } cases[] = {
        {{{QStringLiteral("/"), true}, {QStringLiteral("/mnt/net"), false}}, QStringLiteral("/mnt/net/a/b.mxf"), false},
        {{{QStringLiteral("/"), true}, {QStringLiteral("/mnt/net"), false}}, QStringLiteral("/mnt/net"), false},
        {{{QStringLiteral("/"), true}, {QStringLiteral("/mnt/net"), false}}, QStringLiteral("/mnt/network"), true},
        {{{QStringLiteral("/mnt/net"), false}, {QStringLiteral("/mnt/net/usb"), true}}, QStringLiteral("/mnt/net/usb/x"), true},
        {{{QStringLiteral("/"), false}}, QStringLiteral("/home/u"), false},
        {{{QStringLiteral("/mnt/net"), false}}, QStringLiteral("/home/u"), true},
        {{}, QStringLiteral("/home/u"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MountedVolumes::isReady(c.mounts, c.path), c.ready) << c.path.toStdString();

    // The new table replaces the old one entirely. STALLED is ready again, and HEALTHY, now under
    // no listed mount, is ready by default.
    proxy.setMountTable({{dir.file(QStringLiteral("STALLED")), true}});
    EXPECT_EQ(visibleNames(dir.path()), (QStringList{QStringLiteral("HEALTHY"), QStringLiteral("STALLED")}));
}

} // namespace

// The frames an aborted recovery kept are marked as such; other names, recovered or not, are not.
TEST_F(FileSystemProxyModelTest, PartialRecoveriesAreMarkedByTheirRowState)
{
    const QString kPartial = QStringLiteral(
        "This clip is a partial recovery: it holds only the frames written before its recovery was aborted.");
    struct Case {
        const char* name;
        bool partial;
    };
    // The mark needs _recovered followed by _partial at the end of the base name, in any letter
    // case, and each may carry a number, as in A001_recovered_2_partial_3. A name with only one of
    // the two, or with .take after them, stays plain.
    const std::vector<Case> cases{
        {"A001_recovered_partial.mxf", true},
        {"A001_recovered_2_partial_3.mxf", true},
        {"A002_RECOVERED_PARTIAL.mxf", true},
        {"A001_recovered.mxf", false},
        {"B001_partial.mxf", false},
        {"A001_recovered_partial.take.mxf", false},
    };
    // All the clips are written whole, so any difference between their rows can only come from
    // their names.
    for (const Case& c : cases)
        writeClip(dir.file(QLatin1String(c.name)), true);
    list(dir.path(), static_cast<int>(cases.size()));
    for (const Case& c : cases) {
        const QString path = dir.file(QLatin1String(c.name));
        ASSERT_TRUE(waitForState(path)) << c.name;
        const QModelIndex index = row(path);
        if (c.partial) {
            EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), kPartial) << c.name;
            EXPECT_EQ(index.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(230, 200, 0)) << c.name;
        } else {
            EXPECT_FALSE(index.data(Qt::ToolTipRole).isValid()) << c.name;
            EXPECT_FALSE(index.data(Qt::ForegroundRole).isValid()) << c.name;
        }
        // A partial recovery is itself an intact clip, so it is marked but not offered for
        // recovery again.
        EXPECT_FALSE(index.data(FileSystemProxyModel::RecoveryRole).toBool()) << c.name;
    }
}
