#include "Presentation/FileSystem/FileSystemPresenter.h"
#include "Presentation/FileSystem/FileKindProbe.h"
#include "BoundaryLayer/Caches/ClipCache.h"
#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "BoundaryTestSupport.h"
#include "Core/Rendering/RenderEngine.h"
#include "DialogSupport.h"
#include "FileBrowserTestSupport.h"
#include "Input/MxfClipSupport.h"
#include "Managers/VerificationManager.h"
#include "Presentation/FileSystem/FileSystemProxyModel.h"
#include "Presentation/FileSystem/FileSystemView.h"
#include "Presentation/FileSystem/MountedVolumes.h"
#include "Presentation/FileSystem/MountedVolumesWatcher.h"
#include "QtPrinters.h"
#include "TestHome.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QFileSystemModel>
#include <QFont>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/mount.h>
#include <unistd.h>

namespace {

using BoundaryTesting::processEventsUntil;
using namespace FileBrowserTesting;

QString rootPathOf(const QTreeView* tree) { return tree->rootIndex().data(QFileSystemModel::FilePathRole).toString(); }

QStringList rowNames(const QTreeView* tree)
{
    QStringList names;
    for (int row = 0; row < tree->model()->rowCount(tree->rootIndex()); ++row)
        names << tree->model()->index(row, 0, tree->rootIndex()).data().toString();
    names.sort();
    return names;
}

// A read that stalls, as on a mount that does not answer, until the case releases it. The read's state is
// shared with the provider that waits on it, so a case that ends early (a failed ASSERT) leaves nothing
// on its stack for the volume thread to touch; the read is released when the case ends, however it ends.
class StalledRead {
public:
    struct State {
        // On the volume thread: waits until released, at most 30 s.
        void wait()
        {
            std::unique_lock lock(mutex);
            opened.wait_for(lock, std::chrono::seconds(30), [this] { return released; });
        }
        void release()
        {
            const std::lock_guard lock(mutex);
            released = true;
            opened.notify_all();
        }

        std::atomic<int> guiThreadCalls{0};
        std::atomic<int> reads{0};
        std::atomic<int> concurrent{0};
        std::atomic<int> mostConcurrent{0};

    private:
        std::mutex mutex;
        std::condition_variable opened;
        bool released = false;
    };

    StalledRead() = default;
    StalledRead(const StalledRead&) = delete;
    StalledRead& operator=(const StalledRead&) = delete;
    ~StalledRead() { mState->release(); }

    // For the provider to hold.
    std::shared_ptr<State> state() const { return mState; }
    State* operator->() const { return mState.get(); }

private:
    std::shared_ptr<State> mState = std::make_shared<State>();
};

// The presenter over a view in a temporary home, with two fake volumes.
class FileSystemPresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString media = home.root() + QStringLiteral("/media/u");
        for (const char* volume : {"CARD", "SPARE"})
            QDir().mkpath(media + QLatin1Char('/') + QLatin1String(volume));
        QDir().mkpath(media + QStringLiteral("/NOT_MOUNTED"));
        volumes = {media + QStringLiteral("/CARD"), media + QStringLiteral("/SPARE")};
        MountedVolumes::setProvider([this] {
            const std::lock_guard lock(volumesMutex);
            return volumes;
        });
    }
    void TearDown() override
    {
        MountedVolumes::setProvider({});
        MountedVolumes::setMountTableProvider({});
    }

    void make(bool withView = true)
    {
        presenter = std::make_unique<FileSystemPresenter>(withView ? &view : nullptr);
        QObject::connect(presenter.get(), &FileSystemPresenter::currentClipChanged,
            [this](const QString& path) { opened << path; });
        QObject::connect(presenter.get(), &FileSystemPresenter::clipToRecoverRequested,
            [this](const QString& clip, const QString& output) { requests << clip + QStringLiteral(" -> ") + output; });
        QObject::connect(presenter.get(), &FileSystemPresenter::recoveryPossible,
            [this](bool possible) { recoveryFlags << possible; });
    }
    QString homeFile(const QString& name) const { return QDir::homePath() + QLatin1Char('/') + name; }
    // Waits until the tree's model lists the file (its folder fetched).
    bool listed(QFileSystemModel* model, FileSystemProxyModel* proxy, const QString& path)
    {
        return processEventsUntil([&] {
            const QModelIndex parent = model->index(QFileInfo(path).path());
            if (model->canFetchMore(parent))
                model->fetchMore(parent);
            return proxy->mapFromSource(model->index(path)).isValid();
        });
    }
    // Paints the row until its clip state is known.
    bool stateKnown(const QString& path)
    {
        return processEventsUntil([&] {
            const QModelIndex row = presenter->userDirProxy()->mapFromSource(presenter->userDirModel()->index(path));
            return row.data(Qt::ToolTipRole).isValid();
        });
    }
    // Runs the folder dialog of "Save recovered Clip", answering it with the folder (empty: cancel).
    void saveRecovered(const QString& folder, QString* caption = nullptr)
    {
        driveModal(
            [&] {
                presenter->onSaveSelectedRecoveryClip();
                return 0;
            },
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                ASSERT_NE(dialog, nullptr);
                if (caption != nullptr)
                    *caption = dialog->windowTitle();
                if (folder.isEmpty()) {
                    dialog->reject();
                    return;
                }
                dialog->setDirectory(folder);
                static_cast<QDialog*>(dialog)->accept();
            });
    }

    struct Application {
        Application() { ensureBrowserApplication(); }
    } application;
    TestHome home;
    std::mutex volumesMutex; // the provider is asked on the presenter's volume thread
    QStringList volumes;
    FileSystemView view;
    std::unique_ptr<FileSystemPresenter> presenter;
    QStringList opened;
    QStringList requests;
    QList<bool> recoveryFlags;
};

TEST_F(FileSystemPresenterTest, ThreeTreesShowTheDefaultClipsTheHomeFolderAndTheVolumes)
{
    make();
    EXPECT_EQ(rootPathOf(view.defaultClipsTree()), AppPaths::defaultClipsDirectory());
    // The home folder's row is found once the folders on its way are listed (off the GUI thread).
    EXPECT_TRUE(processEventsUntil([&] { return rootPathOf(view.userDirTree()) == QDir::homePath(); }))
        << rootPathOf(view.userDirTree()).toStdString();
    // The volumes are read off the GUI thread: the drives tree is rooted once they arrive.
    EXPECT_TRUE(processEventsUntil([&] { return rootPathOf(view.drivesTree()) == home.root() + QStringLiteral("/media/u"); }))
        << rootPathOf(view.drivesTree()).toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return rowNames(view.drivesTree()).size() == 2; }));
    EXPECT_EQ(rowNames(view.drivesTree()), (QStringList{QStringLiteral("CARD"), QStringLiteral("SPARE")}));
    // The default clip becomes the current clip shortly after the start.
    EXPECT_TRUE(processEventsUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{AppPaths::defaultClipPath()});

    {
        const std::lock_guard lock(volumesMutex);
        volumes.removeLast();
    }
    presenter->refreshVolumes();
    EXPECT_TRUE(processEventsUntil([&] { return rowNames(view.drivesTree()) == QStringList{QStringLiteral("CARD")}; }));
}

// Whether this process has a mount namespace other than its parent's (a mount made here is seen by nothing
// else and goes with the process), as the test runner gives each program where it may.
bool inOwnMountNamespace()
{
    if (geteuid() != 0)
        return false;
    const QString own = QFile::symLinkTarget(QStringLiteral("/proc/self/ns/mnt"));
    const QString parent = QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/mnt").arg(getppid()));
    return !own.isEmpty() && !parent.isEmpty() && own != parent;
}

// A small tmpfs mounted at a folder for the case, unmounted when it ends.
class TmpfsMount {
public:
    explicit TmpfsMount(const QString& point) : mPoint(point.toLocal8Bit())
    {
        mMounted = ::mount("tmpfs", mPoint.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
    }
    ~TmpfsMount() { unmount(); }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool ok() const { return mMounted; }
    bool unmount()
    {
        if (mMounted && ::umount2(mPoint.constData(), MNT_DETACH) == 0)
            mMounted = false;
        return !mMounted;
    }

private:
    QByteArray mPoint;
    bool mMounted = false;
};

// A card taken out and another put in at the same mount point (real mounts in the test's own mount namespace):
// the card's row goes with its volume and comes back with its arrow and the new card's rows, without a
// restart; a folder on both cards shows the new card's files when expanded again.
TEST_F(FileSystemPresenterTest, ACardInsertedAgainIsListedAsItIsNow)
{
    if (!inOwnMountNamespace())
        GTEST_SKIP() << "needs root in a mount namespace of its own (the tests' runner gives one: scripts/private-mounts.sh)";
    const QString card = volumes.first();
    std::optional<TmpfsMount> first(std::in_place, card);
    ASSERT_TRUE(first->ok()) << "tmpfs mount failed";
    ASSERT_TRUE(QDir().mkpath(card + QStringLiteral("/F")));
    writeBytes(card + QStringLiteral("/A.mxf"), "clip");
    writeBytes(card + QStringLiteral("/F/B.mxf"), "clip");
    make();
    QTreeView* tree = view.drivesTree();
    const auto cardRow = [&]() -> QModelIndex {
        for (int row = 0; row < tree->model()->rowCount(tree->rootIndex()); ++row) {
            const QModelIndex index = tree->model()->index(row, 0, tree->rootIndex());
            if (index.data(QFileSystemModel::FilePathRole).toString() == card)
                return index;
        }
        return {};
    };
    const auto namesIn = [&](const QModelIndex& folder) {
        QStringList names;
        for (int row = 0; row < tree->model()->rowCount(folder); ++row)
            names << tree->model()->index(row, 0, folder).data(QFileSystemModel::FileNameRole).toString();
        names.sort();
        return names;
    };
    const auto expandedNames = [&](const QString& relative, const QStringList& names) {
        return processEventsUntil([&] {
            QModelIndex row = cardRow();
            for (const QString& name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
                const QModelIndex parent = row;
                row = {};
                for (int i = 0; parent.isValid() && i < tree->model()->rowCount(parent); ++i)
                    if (tree->model()->index(i, 0, parent).data(QFileSystemModel::FileNameRole).toString() == name)
                        row = tree->model()->index(i, 0, parent);
            }
            if (!row.isValid())
                return false;
            if (!tree->isExpanded(row))
                tree->expand(row);
            return namesIn(row) == names;
        });
    };
    ASSERT_TRUE(expandedNames({}, {QStringLiteral("A.mxf"), QStringLiteral("F")})) << namesIn(cardRow()).join(' ').toStdString();
    ASSERT_TRUE(expandedNames(QStringLiteral("F"), {QStringLiteral("B.mxf")}));

    // Taken out: the volume goes from the list.
    ASSERT_TRUE(first->unmount());
    {
        const std::lock_guard lock(volumesMutex);
        volumes.removeFirst();
    }
    presenter->refreshVolumes();
    ASSERT_TRUE(processEventsUntil([&] { return !cardRow().isValid(); }));

    // Another card at the same place.
    const TmpfsMount second(card);
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(QDir().mkpath(card + QStringLiteral("/F")));
    ASSERT_TRUE(QDir().mkpath(card + QStringLiteral("/G")));
    writeBytes(card + QStringLiteral("/X.mov"), "clip");
    writeBytes(card + QStringLiteral("/F/Z.mxf"), "clip");
    {
        const std::lock_guard lock(volumesMutex);
        volumes.prepend(card);
    }
    presenter->refreshVolumes();
    ASSERT_TRUE(processEventsUntil([&] { return cardRow().isValid(); }));
    // Its arrow comes back (once the model's listing is in when the folder had been listed before).
    EXPECT_TRUE(processEventsUntil([&] { return tree->model()->hasChildren(cardRow()); }));
    EXPECT_TRUE(expandedNames({}, {QStringLiteral("F"), QStringLiteral("G"), QStringLiteral("X.mov")}))
        << namesIn(cardRow()).join(' ').toStdString();
    EXPECT_TRUE(expandedNames(QStringLiteral("F"), {QStringLiteral("Z.mxf")}));
}

// A volume read that stalls (a network mount that does not answer) never reaches the GUI thread, which
// goes on handling events and selections; the drives tree follows once the read ends.
TEST_F(FileSystemPresenterTest, AStalledVolumeReadNeverBlocksTheGuiThread)
{
    const StalledRead stall;
    MountedVolumes::setProvider([read = stall.state(), fast = volumes] {
        if (QThread::currentThread() == qApp->thread()) {
            ++read->guiThreadCalls; // answered at once, so the old way fails instead of hanging
            return fast;
        }
        read->mostConcurrent = std::max(read->mostConcurrent.load(), ++read->concurrent);
        ++read->reads;
        read->wait();
        --read->concurrent;
        return fast;
    });

    make();
    ASSERT_TRUE(processEventsUntil([&] { return stall->reads.load() == 1; }));
    // While the read hangs, the event loop runs, selections work and refreshes do not pile up.
    const QString clip = homeFile(QStringLiteral("A.mxf"));
    writeBytes(clip, "clip");
    ASSERT_TRUE(listed(presenter->userDirModel(), presenter->userDirProxy(), clip));
    presenter->selectFileInUserDirTree(clip);
    EXPECT_EQ(presenter->selectedPath(), clip);
    for (int i = 0; i < 3; ++i)
        presenter->refreshVolumes();
    bool ticked = false;
    QObject tickContext; // the tick goes with the case
    QTimer::singleShot(0, &tickContext, [&] { ticked = true; });
    EXPECT_TRUE(processEventsUntil([&] { return ticked; }));
    EXPECT_EQ(stall->reads.load(), 1);
    EXPECT_EQ(stall->guiThreadCalls.load(), 0);

    stall->release();
    EXPECT_TRUE(processEventsUntil([&] { return rowNames(view.drivesTree()).size() == 2; }));
    EXPECT_EQ(rootPathOf(view.drivesTree()), home.root() + QStringLiteral("/media/u"));
    EXPECT_EQ(rowNames(view.drivesTree()), (QStringList{QStringLiteral("CARD"), QStringLiteral("SPARE")}));
    EXPECT_EQ(stall->guiThreadCalls.load(), 0);
    EXPECT_EQ(stall->mostConcurrent.load(), 1);
    presenter.reset();
    MountedVolumes::setProvider({});
}

// The trees learn which mounts are ready from the volume thread only: a stalled mount table never blocks
// the GUI thread, and once it arrives the rows on a mount it reports not ready are hidden.
TEST_F(FileSystemPresenterTest, MountReadinessIsReadOffTheGuiThreadAndHidesRowsOfStalledMounts)
{
    const QString stalled = homeFile(QStringLiteral("net"));
    ASSERT_TRUE(QDir().mkpath(stalled));
    const QString clip = stalled + QStringLiteral("/A.mxf");
    writeBytes(clip, "clip");
    const StalledRead stall;
    MountedVolumes::setMountTableProvider([read = stall.state(), stalled] {
        const MountedVolumes::MountTable table{{QStringLiteral("/"), true}, {stalled, false}};
        if (QThread::currentThread() == qApp->thread()) {
            ++read->guiThreadCalls;
            return table;
        }
        ++read->reads;
        read->wait();
        return table;
    });

    make();
    ASSERT_TRUE(processEventsUntil([&] { return stall->reads.load() == 1; }));
    // Until the table arrives the row is shown, and listing it asks nothing of the GUI thread.
    ASSERT_TRUE(listed(presenter->userDirModel(), presenter->userDirProxy(), clip));
    EXPECT_EQ(stall->guiThreadCalls.load(), 0);
    stall->release();
    EXPECT_TRUE(processEventsUntil([&] {
        return !presenter->userDirProxy()->mapFromSource(presenter->userDirModel()->index(clip)).isValid();
    }));
    EXPECT_FALSE(presenter->userDirProxy()->mapFromSource(presenter->userDirModel()->index(stalled)).isValid());
    EXPECT_EQ(stall->guiThreadCalls.load(), 0);
    presenter.reset();
}

TEST_F(FileSystemPresenterTest, AFrameFileOnAVolumeOpensItsSequencePattern)
{
    const QString card = volumes.first();
    for (const char* name : {"A001C001.0000001.qrv", "A001C001.0000002.qrv", "A001C001.0000003.qrv"})
        writeBytes(card + QLatin1Char('/') + QLatin1String(name), "frame");
    make(false);
    const QString first = card + QStringLiteral("/A001C001.0000001.qrv");
    ASSERT_TRUE(listed(presenter->drivesModel(), presenter->drivesProxy(), first));
    ASSERT_TRUE(processEventsUntil([&] { return presenter->sequenceMap().size() == 1; }));
    QString visible;
    for (const char* name : {"A001C001.0000001.qrv", "A001C001.0000002.qrv", "A001C001.0000003.qrv"}) {
        const QString path = card + QLatin1Char('/') + QLatin1String(name);
        if (presenter->drivesProxy()->mapFromSource(presenter->drivesModel()->index(path)).isValid())
            visible = path;
    }
    BoundaryTesting::MessageLog log;
    presenter->triggerSelectFileInTree(visible, false);
    const QString pattern = card + QStringLiteral("/A001C001.%07d.qrv");
    // The file is found to be one off the GUI thread; then it opens.
    EXPECT_TRUE(processEventsUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{pattern});
    EXPECT_TRUE(log.debugs().join('\n').contains(QStringLiteral("Current clip changed to ") + pattern))
        << log.debugs().join('\n').toStdString();
    EXPECT_EQ(recoveryFlags, QList<bool>{false});
}

TEST_F(FileSystemPresenterTest, AFolderOnlyUpdatesTheRecoveryFlag)
{
    make(false);
    presenter->selectFileInUserDirTree(volumes.first());
    // Selected once the tree has listed its way to the folder.
    ASSERT_TRUE(processEventsUntil([&] { return !presenter->isSelectionPending(); }));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(recoveryFlags, QList<bool>{false});
    EXPECT_EQ(presenter->selectedPath(), volumes.first());
}

TEST_F(FileSystemPresenterTest, DroppedFilesAreSelectedInTurnAndHiddenFramesIgnored)
{
    QStringList clips;
    for (const char* name : {"A.mxf", "B.mov", "C.mxf"}) {
        clips << homeFile(QLatin1String(name));
        writeBytes(clips.last(), "clip");
    }
    for (const char* name : {"S.0000001.qrv", "S.0000002.qrv"})
        writeBytes(homeFile(QLatin1String(name)), "frame");
    make();
    ASSERT_TRUE(listed(presenter->userDirModel(), presenter->userDirProxy(), clips.last()));
    ASSERT_TRUE(processEventsUntil([&] { return !opened.isEmpty(); }));
    opened.clear();

    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& clip : clips)
        urls << QUrl::fromLocalFile(clip);
    // A frame file that does not stand for its sequence has no row.
    QString hidden;
    for (const char* name : {"S.0000001.qrv", "S.0000002.qrv"})
        if (!presenter->userDirProxy()->mapFromSource(presenter->userDirModel()->index(homeFile(QLatin1String(name)))).isValid())
            hidden = homeFile(QLatin1String(name));
    ASSERT_FALSE(hidden.isEmpty());
    urls << QUrl::fromLocalFile(hidden);
    mime.setUrls(urls);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    presenter->onFilesDropped(&drop);
    EXPECT_EQ(presenter->selectedPath(), clips.last());
    // Each is selected in turn; the one selected last is the clip opened (the files are looked at off the
    // GUI thread, and an earlier answer never opens a clip after a later selection).
    EXPECT_TRUE(processEventsUntil([&] { return opened.contains(clips.last()); }));
    EXPECT_EQ(opened, QStringList{clips.last()});
}

TEST_F(FileSystemPresenterTest, FileOpenEventsWithoutAFileAreNotConsumed)
{
    make(false);
    QFileOpenEvent empty{QString()};
    EXPECT_FALSE(presenter->eventFilter(qApp, &empty));
    writeBytes(homeFile(QStringLiteral("D.mxf")), "clip");
    QFileOpenEvent file(homeFile(QStringLiteral("D.mxf")));
    EXPECT_TRUE(presenter->eventFilter(qApp, &file));
}

TEST_F(FileSystemPresenterTest, WithoutAViewTheModelsStandButNothingIsShownOrSelected)
{
    make(false);
    EXPECT_NE(presenter->defaultClipsProxy(), nullptr);
    EXPECT_NE(presenter->userDirProxy(), nullptr);
    EXPECT_NE(presenter->drivesProxy(), nullptr);
    QTest::qWait(FileSystemPresenter::kDefaultClipSelectDelayMs + 100);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(view.userDirTree()->model(), nullptr);
}

TEST_F(FileSystemPresenterTest, SaveRecoveredClipStartsJobsUnderFreeNamesAndKeepsTheSources)
{
    const QString take = homeFile(QStringLiteral("A001.take.mxf"));
    const QString alt = homeFile(QStringLiteral("A001.alt.mxf"));
    writeClip(take, false);
    writeClip(alt, false);
    const QByteArray takeHash = sha256Of(take);
    const QByteArray altHash = sha256Of(alt);
    const QString out = homeFile(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));

    DalvQt::ClipSourceCache sources;
    RenderEngine engine(std::make_shared<DalvQt::ClipCache>(&sources), nullptr);
    QStringList notices;
    engine.setNoticeHandler([&](RenderEngine::NoticeType, const QString& title, const QString& text) {
        notices << title + QStringLiteral(": ") + text;
    });
    make(false);
    presenter->setRecoveryOutputCheck([&engine](const QString& path) { return engine.hasJob(path); });
    QObject::connect(presenter.get(), &FileSystemPresenter::clipToRecoverRequested, &engine,
        &RenderEngine::onClipToRecoverRequested);

    ASSERT_TRUE(listed(presenter->userDirModel(), presenter->userDirProxy(), alt));
    // A folder first: nothing to save, whatever was selected before.
    presenter->selectFileInUserDirTree(out);
    presenter->onSaveSelectedRecoveryClip();
    EXPECT_TRUE(requests.isEmpty());

    QString caption;
    for (const QString& clip : {take, alt}) {
        ASSERT_TRUE(stateKnown(clip));
        presenter->selectFileInUserDirTree(clip);
        ASSERT_TRUE(presenter->recoveryFlag()) << clip.toStdString();
        const qsizetype before = requests.size();
        saveRecovered(out, &caption);
        // The folder and the names are looked at off the GUI thread: the request follows.
        ASSERT_TRUE(processEventsUntil([&] { return requests.size() > before; })) << clip.toStdString();
    }
    EXPECT_EQ(caption, QStringLiteral("MXF Clip Recovery"));
    EXPECT_EQ(requests, (QStringList{take + QStringLiteral(" -> ") + out + QStringLiteral("/A001_recovered.mxf"),
                            alt + QStringLiteral(" -> ") + out + QStringLiteral("/A001_recovered_2.mxf")}));
    EXPECT_EQ(AppSettings::lastUsedDirectory(), out);
    ASSERT_TRUE(processEventsUntil([&] {
        return !engine.hasJob(out + QStringLiteral("/A001_recovered.mxf"))
            && !engine.hasJob(out + QStringLiteral("/A001_recovered_2.mxf"));
    }));
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/A001_recovered.mxf")));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/A001_recovered_2.mxf")));
    EXPECT_EQ(sha256Of(take), takeHash);
    EXPECT_EQ(sha256Of(alt), altHash);

    // Cancelling asks nothing more and leaves the last folder.
    requests.clear();
    AppSettings::setLastUsedDirectory(QDir::homePath());
    saveRecovered(QString());
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(AppSettings::lastUsedDirectory(), QDir::homePath());
}

TEST_F(FileSystemPresenterTest, AClipThatVanishedBeforeItsFolderWasChosenIsNotRequested)
{
    const QString clip = homeFile(QStringLiteral("B001.mxf"));
    writeClip(clip, false);
    const QString out = homeFile(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    make(false);
    ASSERT_TRUE(listed(presenter->userDirModel(), presenter->userDirProxy(), clip));
    ASSERT_TRUE(stateKnown(clip));
    presenter->selectFileInUserDirTree(clip);
    ASSERT_TRUE(presenter->recoveryFlag());
    ASSERT_TRUE(QFile::remove(clip));

    // The folder dialog, then the warning box.
    QStringList boxTexts;
    QPointer<QWidget> handled;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == handled)
            return;
        handled = modal;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            dialog->setDirectory(out);
            static_cast<QDialog*>(dialog)->accept();
            return;
        }
        for (const QLabel* label : modal->findChildren<QLabel*>())
            boxTexts << label->text();
        static_cast<QDialog*>(modal)->accept();
    });
    poll.start();
    presenter->onSaveSelectedRecoveryClip();
    // The clip is looked for off the GUI thread: the box follows.
    EXPECT_TRUE(processEventsUntil([&] { return !boxTexts.isEmpty(); }));
    poll.stop();
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_TRUE(boxTexts.contains(QStringLiteral("Selected clip not found"))) << boxTexts.join('|').toStdString();
}

// A clip row whose file does not answer (a share that stalls): the click answers at once, the row says it
// is being read, and the clip opens once its file was found off the GUI thread; the folder is looked at
// nowhere else.
TEST_F(FileSystemPresenterTest, ARowWhoseFileStallsSaysItIsBeingReadAndOpensOnceItAnswers)
{
    const QString clip = homeFile(QStringLiteral("S.mxf"));
    const QString other = homeFile(QStringLiteral("T.mov"));
    writeBytes(clip, "clip");
    writeBytes(other, "clip");
    const StalledRead stall;
    make(false);
    presenter->setClipProbe([read = stall.state(), clip](const QString& path) {
        if (QThread::currentThread() == qApp->thread())
            ++read->guiThreadCalls;
        else if (path == clip) {
            ++read->reads;
            read->wait();
        }
        return FileKindProbe::statPath(path);
    });
    ASSERT_TRUE(listed(presenter->userDirModel(), presenter->userDirProxy(), clip));
    ASSERT_TRUE(listed(presenter->userDirModel(), presenter->userDirProxy(), other));
    const auto rowOf = [&](const QString& path) {
        return presenter->userDirProxy()->mapFromSource(presenter->userDirModel()->index(path));
    };

    presenter->selectFileInUserDirTree(clip);
    EXPECT_EQ(presenter->selectedPath(), clip);
    EXPECT_EQ(recoveryFlags, QList<bool>{false});
    EXPECT_TRUE(rowOf(clip).data(FileSystemProxyModel::BeingReadRole).toBool());
    EXPECT_EQ(rowOf(clip).data(Qt::ToolTipRole).toString(), QStringLiteral("This item is being read."));
    EXPECT_TRUE(rowOf(clip).data(Qt::FontRole).value<QFont>().italic());
    ASSERT_TRUE(processEventsUntil([&] { return stall->reads.load() == 1; }));
    EXPECT_TRUE(opened.isEmpty());

    // A file that answers, clicked meanwhile, opens at once; the stalled one, clicked again, is not asked
    // for again, and opens once it answers, as it was clicked last.
    presenter->selectFileInUserDirTree(other);
    EXPECT_TRUE(processEventsUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{other});
    presenter->selectFileInUserDirTree(clip);
    EXPECT_TRUE(rowOf(clip).data(FileSystemProxyModel::BeingReadRole).toBool());
    stall->release();
    EXPECT_TRUE(processEventsUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened, (QStringList{other, clip}));
    EXPECT_EQ(stall->reads.load(), 1);
    EXPECT_FALSE(rowOf(clip).data(FileSystemProxyModel::BeingReadRole).toBool());
    EXPECT_FALSE(rowOf(clip).data(Qt::FontRole).value<QFont>().italic());

    // A file gone since it was listed opens nothing; the row stops saying it is being read.
    ASSERT_TRUE(QFile::remove(other));
    presenter->selectFileInUserDirTree(other);
    const QPersistentModelIndex otherRow = rowOf(other);
    EXPECT_TRUE(processEventsUntil([&] {
        return !otherRow.isValid() || !otherRow.data(FileSystemProxyModel::BeingReadRole).toBool();
    }));
    EXPECT_EQ(opened, (QStringList{other, clip}));
    EXPECT_EQ(stall->guiThreadCalls.load(), 0);
}

// A folder not listed yet is listed only once it answered off the GUI thread: expanding it on a share
// that stalls answers at once and the row says it is being read until its files come.
TEST_F(FileSystemPresenterTest, AFolderThatStallsIsListedOnlyOnceItAnswered)
{
    const QString folder = homeFile(QStringLiteral("share"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* name : {"A.mxf", "B.mov"})
        writeBytes(folder + QLatin1Char('/') + QLatin1String(name), "clip");
    const StalledRead stall;
    make();
    presenter->setFolderProbe([read = stall.state(), folder](const QString& path) {
        if (QThread::currentThread() == qApp->thread())
            ++read->guiThreadCalls;
        else if (path == folder) {
            ++read->reads;
            read->wait();
        }
        return FileKindProbe::statPath(path);
    });
    ASSERT_TRUE(listed(presenter->userDirModel(), presenter->userDirProxy(), folder));
    QTreeView* tree = view.userDirTree();
    ASSERT_TRUE(processEventsUntil([&] { return rootPathOf(tree) == QDir::homePath(); }));
    const QPersistentModelIndex row = presenter->userDirProxy()->mapFromSource(presenter->userDirModel()->index(folder));
    ASSERT_TRUE(row.isValid());

    tree->expand(row);
    ASSERT_TRUE(processEventsUntil([&] { return stall->reads.load() == 1; }));
    EXPECT_TRUE(row.data(FileSystemProxyModel::BeingReadRole).toBool());
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), QStringLiteral("This item is being read."));
    EXPECT_EQ(presenter->userDirProxy()->rowCount(row), 0);
    EXPECT_TRUE(presenter->userDirModel()->canFetchMore(presenter->userDirProxy()->mapToSource(row)));

    stall->release();
    EXPECT_TRUE(processEventsUntil([&] { return presenter->userDirProxy()->rowCount(row) == 2; }));
    EXPECT_FALSE(row.data(FileSystemProxyModel::BeingReadRole).toBool());
    EXPECT_TRUE(tree->isExpanded(row));
    EXPECT_EQ(stall->guiThreadCalls.load(), 0);
}

// A watcher stopped while its read stalls: once the read returns, its thread ends without reading the
// mount table (which at exit would use the providers while the statics go).
TEST(MountedVolumesWatcherTest, AReadStalledAtTheStopReadsNothingMore)
{
    ensureBrowserApplication();
    std::mutex gate;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<int> tableReads{0};
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> threadEnded = ended->get_future();
    // Destroyed when the watcher's thread ends.
    struct AtThreadEnd {
        std::shared_ptr<std::promise<void>> ended;
        ~AtThreadEnd() { ended->set_value(); }
    };
    MountedVolumes::setProvider([&, ended] {
        thread_local AtThreadEnd atEnd{ended};
        std::unique_lock lock(gate);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
        return QStringList{};
    });
    MountedVolumes::setMountTableProvider([&] {
        ++tableReads;
        return MountedVolumes::MountTable{};
    });
    auto watcher = std::make_unique<MountedVolumesWatcher>(60000);
    {
        std::unique_lock lock(gate);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    watcher.reset();
    {
        const std::lock_guard lock(gate);
        released = true;
        changed.notify_all();
    }
    ASSERT_EQ(threadEnded.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(tableReads.load(), 0);
    MountedVolumes::setProvider({});
    MountedVolumes::setMountTableProvider({});
}

// Verify a copy whose frame was damaged: its row takes the failed-verification colour and tool tip (over
// its usual look); the copy put right and verified again: the mark goes. As the composition root wires it.
TEST_F(FileSystemPresenterTest, AClipWhoseFramesFailVerificationIsMarkedUntilItPassesAgain)
{
    const QString original = homeFile(QStringLiteral("V001C001.mxf"));
    const auto frames = DalvLib::Testing::writeMxfClip(original.toStdString(),
        DalvLib::Testing::smallClip(DalvTools::SynthPicture::UlvoRaw, 0, 3, 4));
    QFile in(original);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray good = in.readAll();
    const QByteArray probe(reinterpret_cast<const char*>(frames[1].picture.data()), 64);
    const qsizetype at = good.indexOf(probe, static_cast<qsizetype>(frames[1].packageOffset));
    ASSERT_GE(at, 0);
    QByteArray bad = good;
    bad[at + 100] = static_cast<char>(bad[at + 100] ^ 0x20);
    const QString copy = homeFile(QStringLiteral("V001C001_copy.mxf"));
    const auto write = [&](const QByteArray& bytes) {
        QFile out(copy);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(bytes), bytes.size());
    };
    write(bad);

    make();
    FileSystemProxyModel* proxy = presenter->userDirProxy();
    ASSERT_TRUE(listed(presenter->userDirModel(), proxy, copy));
    ASSERT_TRUE(listed(presenter->userDirModel(), proxy, original));
    const auto row = [&](const QString& path) { return proxy->mapFromSource(presenter->userDirModel()->index(path)); };
    // Its plain state first: a healthy clip has no tool tip of its own.
    ASSERT_TRUE(processEventsUntil([&] {
        (void)row(copy).data(Qt::ForegroundRole);
        return proxy->rowInfoProvider()->rowInfo(copy).has_value();
    }));
    EXPECT_FALSE(row(copy).data(Qt::ToolTipRole).isValid());
    const QVariant plainColour = row(copy).data(Qt::ForegroundRole);

    QMainWindow window;
    VerificationManager manager(nullptr);
    manager.init(&window);
    QObject::connect(&manager, &VerificationManager::clipsVerified, presenter.get(), &FileSystemPresenter::onClipsVerified);
    QSignalSpy verified(&manager, &VerificationManager::clipsVerified);
    const auto verify = [&] {
        verified.clear();
        manager.onVerifyClipsRequested({copy, original});
        return processEventsUntil([&] { return !verified.isEmpty(); });
    };
    const QString failedTip = QStringLiteral("This clip failed verification: some of its frames do not match, or could "
                                             "not be read. The Verification panel lists them.");

    ASSERT_TRUE(verify());
    EXPECT_EQ(verified.at(0).at(0).toStringList(), QStringList{original});
    EXPECT_EQ(verified.at(0).at(1).toStringList(), QStringList{copy});
    EXPECT_EQ(row(copy).data(Qt::ToolTipRole).toString(), failedTip);
    EXPECT_EQ(row(copy).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(225, 60, 200));
    EXPECT_FALSE(row(original).data(Qt::ToolTipRole).isValid()) << "the original passed";
    EXPECT_TRUE(proxy->isVerificationFailed(copy));
    // Every tree marks it.
    EXPECT_TRUE(presenter->drivesProxy()->isVerificationFailed(copy));
    EXPECT_TRUE(presenter->defaultClipsProxy()->isVerificationFailed(copy));

    write(good);
    ASSERT_TRUE(verify());
    EXPECT_EQ(verified.at(0).at(1).toStringList(), QStringList{});
    EXPECT_FALSE(proxy->isVerificationFailed(copy));
    EXPECT_FALSE(row(copy).data(Qt::ToolTipRole).isValid());
    EXPECT_EQ(row(copy).data(Qt::ForegroundRole), plainColour);
}

} // namespace
