// The File System dock on a share that stops answering (a FUSE pass-through whose calls wait): a row
// click, a folder expand, the listing of frame folders and the selection of a file by its path never
// wait for it on the GUI thread.
#include "BoundaryLayer/Caches/ClipCache.h"
#include "BoundaryLayer/Caches/ClipSourceCache.h"
#include "BoundaryLayer/ClipInfoFactory.h"
#include "BoundaryLayer/Caches/CachingClipSource.h"
#include "BoundaryLayer/ClipSettingsModelHandler.h"
#include "BoundaryLayer/FakeSdkAdapter.h"
#include "BoundaryLayer/SdkConfigHandler.h"
#include "BoundaryTestSupport.h"
#include "FileBrowserTestSupport.h"
#include "GuiHeartbeat.h"
#include "Input/MxfClipSupport.h"
#include "Core/Verification/VerificationJobs.h"
#include "Managers/VerificationManager.h"
#include "Presentation/Verification/VerificationModel.h"
#include "Presentation/Verification/VerificationView.h"
#include "Managers/ClipManager.h"
#include "Presentation/FileSystem/ExpandedFolderPoller.h"
#include "Presentation/FileSystem/FileSelectionCoordinator.h"
#include "Presentation/FileSystem/FileSelectionModel.h"
#include "Presentation/FileSystem/FileSystemPresenter.h"
#include "Presentation/FileSystem/FileSystemProxyModel.h"
#include "Presentation/FileSystem/FileSystemView.h"
#include "Presentation/FileSystem/MountedVolumes.h"
#include "QtPrinters.h"
#include "StallingShare.h"
#include "TestHome.h"
#include "Utils/AppSettings.h"
#include "Utils/VolumeLanes.h"

#include <QTemporaryDir>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFileOpenEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QMainWindow>
#include <QMenu>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <QTableView>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using BoundaryTesting::processEventsUntil;
using namespace FileBrowserTesting;

// The GUI thread's calls on the share, as its log names them; `except`: calls on that path left out.
QStringList guiThreadCalls(const StallingShare& share, const QString& except = {})
{
    const QString gui = QStringLiteral("\t%1\t").arg(currentThreadId());
    QStringList calls;
    for (const QString& line : share.calls())
        if (line.contains(gui) && (except.isEmpty() || !line.endsWith(QLatin1Char('\t') + except)))
            calls << line;
    return calls;
}

bool anyCallOn(const StallingShare& share, const QString& path)
{
    for (const QString& line : share.calls())
        if (line.endsWith(QLatin1Char('\t') + path))
            return true;
    return false;
}

// A stall long against the bound, so that a GUI thread that waits for the share cannot pass on a slow machine.
constexpr int kStallMs = 3000;
constexpr int kRecoveryAnswerMs = 30000;

// Each menu the view opens is recorded as its entries ("(disabled)" after one greyed out) and closed.
void recordMenus(FileSystemView& view, QStringList& shown)
{
    view.setMenuRunner([&shown](QMenu& menu, const QPoint&) -> QAction* {
        for (QAction* action : menu.actions())
            if (!action->isSeparator())
                shown << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        return nullptr;
    });
}

// Processes events until the condition holds or the time passed; the condition's last answer.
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

// The presenter over a shown view, its home holding the share's mount point; the mounts are all ready.
class StalledShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MountedVolumes::setProvider([] { return QStringList{}; });
        MountedVolumes::setMountTableProvider([] { return MountedVolumes::MountTable{{QStringLiteral("/"), true}}; });
        source = home.root() + QStringLiteral("/source");
        ASSERT_TRUE(QDir().mkpath(source + QStringLiteral("/F")));
        writeBytes(source + QStringLiteral("/A.mxf"), "clip");
        writeBytes(source + QStringLiteral("/F/B.mxf"), "clip");
        mountPoint = QDir::homePath() + QStringLiteral("/share");
    }
    void TearDown() override
    {
        if (mShare)
            mShare->setDelay(0);
        presenter.reset();
        viewer.reset();
        MountedVolumes::setProvider({});
        MountedVolumes::setMountTableProvider({});
    }
    // Shows the dock's trees with the share's folder listed. Rows are looked up among the rows listed,
    // never by path (a path the model does not know yet is looked at on the GUI thread).
    // asTheViewer: the dock as the clip manager builds it in the main window, which opens the clip selected.
    void start(StallingShare& share, int shareRows = 2, bool asTheViewer = false)
    {
        FileSystemView* shownView = &view;
        if (asTheViewer) {
            viewer = std::make_unique<Viewer>();
            viewer->manager.setFrameCacheSizeGiB(0);
            viewer->manager.init(&viewer->window);
            shown = viewer->manager.fileSystemPresenter();
            shownView = viewer->window.findChild<FileSystemView*>();
            ASSERT_NE(shownView, nullptr);
            viewer->window.resize(800, 800);
            viewer->window.show();
        } else {
            presenter = std::make_unique<FileSystemPresenter>(&view);
            shown = presenter.get();
            view.resize(500, 800);
            view.show();
        }
        QObject::connect(shown, &FileSystemPresenter::currentClipChanged, [this](const QString& path) { opened << path; });
        shown->cancelDefaultClipSelection();
        tree = shownView->userDirTree();
        ASSERT_TRUE(processEventsUntil([&] { return child(tree->rootIndex(), QStringLiteral("share")).isValid(); }));
        shareRow = child(tree->rootIndex(), QStringLiteral("share"));
        ASSERT_EQ(shareRow.data(QFileSystemModel::FilePathRole).toString(), share.mountPoint());
        tree->expand(shareRow);
        ASSERT_TRUE(listed(shareRow, shareRows)) << shareRow.model()->rowCount(shareRow) << " rows, can fetch more "
                                         << shareRow.model()->canFetchMore(shareRow) << ", being read "
                                         << shareRow.data(FileSystemProxyModel::BeingReadRole).toBool();
    }
    // The folder's rows are all in and the model is done with it.
    bool listed(const QPersistentModelIndex& folder, int rows)
    {
        return processEventsUntil([&] {
            return folder.model()->rowCount(folder) == rows && !folder.model()->canFetchMore(folder)
                && !folder.data(FileSystemProxyModel::BeingReadRole).toBool();
        });
    }
    static QModelIndex child(const QModelIndex& parent, const QString& name)
    {
        const QAbstractItemModel* model = parent.model();
        if (model == nullptr)
            return {};
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (index.data(QFileSystemModel::FileNameRole).toString() == name)
                return index;
        }
        return {};
    }

public:
    FileSystemPresenter* shownPresenter() const { return shown; }
    ClipManager* clipManager() const { return viewer ? &viewer->manager : nullptr; }
    QTreeView* userDirTree() const { return tree; }
    // The row of a path the user-directory tree has listed, found among its rows.
    QModelIndex rowOf(const QString& path) const
    {
        const QString home = tree->rootIndex().data(QFileSystemModel::FilePathRole).toString();
        if (!path.startsWith(home + QLatin1Char('/')))
            return {};
        QModelIndex row = tree->rootIndex();
        for (const QString& name : path.mid(home.size() + 1).split(QLatin1Char('/')))
            row = child(row, name);
        return row;
    }

protected:
    // The share outlives the trees, which watch its folders.
    StallingShare& mount()
    {
        mShare.emplace(source, mountPoint);
        return *mShare;
    }

    // The clip manager with what it needs to open a clip; no device.
    struct Viewer {
        DalvQt::FakeSdkAdapter adapter;
        DalvQt::ClipSourceCache sources;
        DalvQt::ClipCache cache{&sources};
        DalvQt::SdkConfigHandler config{&adapter};
        DalvQt::ClipSettingsModelHandler handler{&adapter, &cache};
        DalvQt::ClipInfoFactory factory{&cache};
        QMainWindow window;
        ClipManager manager{&config, &handler, &factory, &sources, &cache};
    };

    struct Application {
        Application() { ensureBrowserApplication(); }
    } application;
    TestHome home;
    QString source;
    QString mountPoint;
    std::optional<StallingShare> mShare;
    FileSystemView view;
    std::unique_ptr<FileSystemPresenter> presenter;
    std::unique_ptr<Viewer> viewer;
    // The presenter of the dock shown (the test's or the clip manager's).
    FileSystemPresenter* shown = nullptr;
    QTreeView* tree = nullptr;
    QPersistentModelIndex shareRow;
    QStringList opened;
};

// A click on a clip row of the stalled share: the window answers at once, the row says it is being read,
// and the clip is handed on once the share answered; the GUI thread makes no call on the share.
TEST_F(StalledShareTest, AClipRowClickAnswersAtOnceAndTheRowSaysItIsBeingRead)
{
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(start(share));
    const QString clip = share.mountPoint() + QStringLiteral("/A.mxf");
    const QPersistentModelIndex clipRow = child(shareRow, QStringLiteral("A.mxf"));
    ASSERT_TRUE(clipRow.isValid());
    tree->scrollTo(clipRow);
    const QPoint at = tree->visualRect(clipRow).center();

    share.setDelay(kStallMs, QStringLiteral("A.mxf"));
    share.clearCalls();
    {
        HeldClock click;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_LT(click.elapsedMs(), kGuiGapBoundMs);
        // Then the window keeps answering while the share holds the answer.
        GuiHeartbeat heartbeat;
        EXPECT_EQ(presenter->selectedPath(), clip);
        EXPECT_TRUE(clipRow.data(FileSystemProxyModel::BeingReadRole).toBool());
        EXPECT_EQ(clipRow.data(Qt::ToolTipRole).toString(), QStringLiteral("This item is being read."));
        // The share is asked, off the GUI thread, and holds the answer.
        ASSERT_TRUE(processEventsUntil([&] { return anyCallOn(share, QStringLiteral("/A.mxf")); }));
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_TRUE(clipRow.data(FileSystemProxyModel::BeingReadRole).toBool());
        // Held a second with the window answering, then let go (a GUI thread stuck in the call could not
        // let it go, and shows the whole stall as a gap).
        processEventsWithin(1000, [] { return false; });
        EXPECT_TRUE(opened.isEmpty());
        share.setDelay(0);
        EXPECT_TRUE(processEventsUntil([&] { return !opened.isEmpty(); }));
        EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    }
    EXPECT_EQ(opened, QStringList{clip});
    EXPECT_FALSE(clipRow.data(FileSystemProxyModel::BeingReadRole).toBool());
    EXPECT_EQ(guiThreadCalls(share), QStringList{});
}

// Expanding a folder of the stalled share for the first time: the window answers at once and the row says
// it is being read; the folder is listed once it answers again. While it stalls the GUI thread makes no
// call on it (once it answers, the file-system model watches it for changes, from the GUI thread).
TEST_F(StalledShareTest, AFolderExpandAnswersAtOnceAndTheRowSaysItIsBeingRead)
{
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(start(share));
    const QPersistentModelIndex folderRow = child(shareRow, QStringLiteral("F"));
    ASSERT_TRUE(folderRow.isValid());

    share.setDelay(kStallMs, QStringLiteral("F"));
    share.clearCalls();
    HeldClock expand;
    tree->expand(folderRow);
    EXPECT_LT(expand.elapsedMs(), kGuiGapBoundMs);
    GuiHeartbeat heartbeat;
    EXPECT_TRUE(tree->isExpanded(folderRow));
    EXPECT_TRUE(folderRow.data(FileSystemProxyModel::BeingReadRole).toBool());
    EXPECT_EQ(folderRow.data(Qt::ToolTipRole).toString(), QStringLiteral("This item is being read."));
    ASSERT_TRUE(processEventsUntil([&] { return anyCallOn(share, QStringLiteral("/F")); }));
    // A folder that answers slowly is not listed yet: it is asked again.
    ASSERT_TRUE(processEventsUntil([&] {
        return share.calls().filter(QRegularExpression(QStringLiteral("\t/F$"))).size() >= 2;
    }));
    EXPECT_EQ(folderRow.model()->rowCount(folderRow), 0);
    EXPECT_TRUE(folderRow.data(FileSystemProxyModel::BeingReadRole).toBool());
    EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    EXPECT_EQ(guiThreadCalls(share), QStringList{});

    share.setDelay(0);
    EXPECT_TRUE(listed(folderRow, 1));
    EXPECT_EQ(child(folderRow, QStringLiteral("B.mxf")).data(QFileSystemModel::FilePathRole).toString(),
        share.mountPoint() + QStringLiteral("/F/B.mxf"));
    // What is left on the GUI thread is the model's watch of the folder, once it answered at once.
    EXPECT_EQ(guiThreadCalls(share, QStringLiteral("/F")), QStringList{});
}

// The names of a folder's rows, sorted.
QStringList childNames(const QModelIndex& folder)
{
    QStringList names;
    for (int row = 0; row < folder.model()->rowCount(folder); ++row)
        names << folder.model()->index(row, 0, folder).data(QFileSystemModel::FileNameRole).toString();
    names.sort();
    return names;
}

// The GUI thread's calls on the share but those on the folders named (the model's watch of a folder it lists).
QStringList guiThreadCallsBut(const StallingShare& share, const QStringList& folders)
{
    QStringList calls;
    for (const QString& line : guiThreadCalls(share)) {
        const QString path = line.section(QLatin1Char('\t'), -1);
        if (!folders.contains(path))
            calls << line;
    }
    return calls;
}

// Files and folders made on the share behind the kernel's back (as another machine does; the model's watch sees
// nothing) and one removed: collapsing and expanding each listed folder lists what it holds now, its probes off
// the GUI thread, the window answering meanwhile.
TEST_F(StalledShareTest, AFolderCollapsedAndExpandedListsWhatTheShareHoldsNow)
{
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(start(share));
    const QPersistentModelIndex folderRow = child(shareRow, QStringLiteral("F"));
    ASSERT_TRUE(folderRow.isValid());
    tree->expand(folderRow);
    ASSERT_TRUE(listed(folderRow, 1));
    ASSERT_EQ(childNames(shareRow), (QStringList{QStringLiteral("A.mxf"), QStringLiteral("F")}));

    writeBytes(source + QStringLiteral("/C.mov"), "clip");
    ASSERT_TRUE(QDir().mkpath(source + QStringLiteral("/G")));
    ASSERT_TRUE(QFile::remove(source + QStringLiteral("/A.mxf")));
    writeBytes(source + QStringLiteral("/F/D.mxf"), "clip");
    share.clearCalls();
    struct Case {
        QPersistentModelIndex row;
        QStringList names;
    };
    for (const Case& expected : {Case{shareRow, {QStringLiteral("C.mov"), QStringLiteral("F"), QStringLiteral("G")}},
             Case{folderRow, {QStringLiteral("B.mxf"), QStringLiteral("D.mxf")}}}) {
        GuiHeartbeat heartbeat;
        tree->collapse(expected.row);
        tree->expand(expected.row);
        EXPECT_TRUE(processEventsUntil([&] {
            return childNames(expected.row) == expected.names
                && !expected.row.data(FileSystemProxyModel::BeingReadRole).toBool();
        })) << childNames(expected.row).join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(tree->isExpanded(expected.row));
        EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    }
    EXPECT_EQ(guiThreadCallsBut(share, {QStringLiteral("/"), QStringLiteral("/F")}), QStringList{});
}

// The dock's poller of a tree's expanded share folders.
ExpandedFolderPoller* pollerOf(const FileSystemPresenter& presenter, const QTreeView* tree)
{
    for (ExpandedFolderPoller* poller : presenter.findChildren<ExpandedFolderPoller*>())
        if (poller->tree() == tree)
            return poller;
    return nullptr;
}

// The share's calls of an operation on a path made by threads other than this one.
qsizetype callsOffThisThread(const StallingShare& share, const QString& op, const QString& path)
{
    const QRegularExpression line(QStringLiteral("^%1\t(\\d+)\t%2$")
            .arg(QRegularExpression::escape(op), QRegularExpression::escape(path)));
    qsizetype calls = 0;
    for (const QString& call : share.calls())
        if (const QRegularExpressionMatch match = line.match(call); match.hasMatch() && match.captured(1).toInt() != currentThreadId())
            ++calls;
    return calls;
}

// Files added and removed on the share behind the kernel's back (as another machine does; the model's watch
// sees nothing) show in the folders that stay expanded, found from the share's type in the mount table;
// a folder read again that holds what it held is not listed again; a hidden tree reads nothing.
TEST_F(StalledShareTest, AnExpandedShareFolderFollowsWhatTheShareHoldsAndIsListedAgainOnlyWhenItChanged)
{
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    // The type the mount table gives the share, as findmnt reads it.
    if (const QString findmnt = QStandardPaths::findExecutable(QStringLiteral("findmnt")); !findmnt.isEmpty()) {
        QProcess process;
        process.start(findmnt, {QStringLiteral("-n"), QStringLiteral("-o"), QStringLiteral("FSTYPE"), share.mountPoint()});
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(VolumeLanes::shared().fileSystemTypeOf(share.mountPoint() + QStringLiteral("/F")),
            QString::fromUtf8(process.readAllStandardOutput()).trimmed());
    }
    ASSERT_NO_FATAL_FAILURE(start(share));
    ExpandedFolderPoller* poller = pollerOf(*shown, tree);
    ASSERT_NE(poller, nullptr);
    poller->setPeriod(200);
    QHash<QString, int> loads;
    QObject::connect(shown->userDirModel(), &QFileSystemModel::directoryLoaded,
        [&](const QString& folder) { ++loads[folder]; });
    const QPersistentModelIndex folderRow = child(shareRow, QStringLiteral("F"));
    ASSERT_TRUE(folderRow.isValid());
    tree->expand(folderRow);
    ASSERT_TRUE(listed(folderRow, 1));
    const QString folder = share.mountPoint() + QStringLiteral("/F");
    ASSERT_TRUE(processEventsUntil([&] { return loads.value(folder) >= 1; }));

    GuiHeartbeat heartbeat;
    share.clearCalls();
    // Read again several times, holding the same: no listing again.
    const int relists = poller->relists();
    const QHash<QString, int> loadsBefore = loads;
    const int reads = poller->readsAnswered();
    ASSERT_TRUE(processEventsUntil([&] { return poller->readsAnswered() >= reads + 6; }));
    EXPECT_EQ(poller->relists(), relists);
    for (const QString& shareFolder : {share.mountPoint(), folder})
        EXPECT_EQ(loads.value(shareFolder), loadsBefore.value(shareFolder)) << shareFolder.toStdString();
    EXPECT_GE(callsOffThisThread(share, QStringLiteral("readdir"), QStringLiteral("/F")), 1);

    struct Case {
        const char* what;
        std::function<void()> change;
        QPersistentModelIndex row;
        QStringList names;
    };
    const Case cases[] = {
        {"a file added", [&] { writeBytes(source + QStringLiteral("/F/D.mxf"), "clip"); }, folderRow,
            {QStringLiteral("B.mxf"), QStringLiteral("D.mxf")}},
        {"a file removed", [&] { ASSERT_TRUE(QFile::remove(source + QStringLiteral("/A.mxf"))); }, shareRow,
            {QStringLiteral("F")}},
        {"a folder added", [&] { ASSERT_TRUE(QDir().mkpath(source + QStringLiteral("/G"))); }, shareRow,
            {QStringLiteral("F"), QStringLiteral("G")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The test's own writes on the disk beneath the share.
            GuiHeartbeat::Aside aside(heartbeat);
            c.change();
        }
        EXPECT_TRUE(processEventsUntil([&] {
            return childNames(c.row) == c.names && !c.row.data(FileSystemProxyModel::BeingReadRole).toBool();
        })) << childNames(c.row).join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(tree->isExpanded(c.row));
    }
    EXPECT_GE(poller->relists(), relists + 3);

    // Collapsed, a folder is read no more; the folder above it still is.
    tree->collapse(folderRow);
    share.clearCalls();
    const int readsCollapsed = poller->readsAnswered();
    ASSERT_TRUE(processEventsUntil([&] { return poller->readsAnswered() >= readsCollapsed + 4; }));
    EXPECT_EQ(callsOffThisThread(share, QStringLiteral("readdir"), QStringLiteral("/F")), 0);
    EXPECT_GE(callsOffThisThread(share, QStringLiteral("readdir"), QStringLiteral("/")), 2);

    // A hidden tree reads nothing; shown again, it is read again.
    view.hide();
    EXPECT_TRUE(processEventsUntil([&] { return !poller->isActive(); }));
    const int readsHidden = poller->readsAnswered();
    share.clearCalls();
    processEventsWithin(1000, [] { return false; });
    EXPECT_EQ(share.calls().filter(QRegularExpression(QStringLiteral("^(opendir|readdir)\t"))), QStringList{});
    view.show();
    EXPECT_TRUE(processEventsUntil([&] { return poller->readsAnswered() >= readsHidden + 2; }));

    EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    EXPECT_EQ(guiThreadCallsBut(share, {QStringLiteral("/"), QStringLiteral("/F")}), QStringList{});
}

// The share stops answering while a folder of it is expanded: its reads hold the share's lane only, one at a
// time, the window keeps answering and a local folder is listed; once the share answers, a file added meanwhile
// shows.
TEST_F(StalledShareTest, AnExpandedFolderOfAStalledShareHoldsNeitherTheWindowNorALocalFolder)
{
    const QString local = QDir::homePath() + QStringLiteral("/local");
    ASSERT_TRUE(QDir().mkpath(local));
    writeBytes(local + QStringLiteral("/L.mxf"), "clip");
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(start(share));
    ExpandedFolderPoller* poller = pollerOf(*shown, tree);
    ASSERT_NE(poller, nullptr);
    poller->setPeriod(50);
    const QPersistentModelIndex localRow = child(tree->rootIndex(), QStringLiteral("local"));
    ASSERT_TRUE(localRow.isValid());
    const int reads = poller->readsAnswered();
    ASSERT_TRUE(processEventsUntil([&] { return poller->readsAnswered() > reads; }));

    share.setDelay(kStallMs);
    share.clearCalls();
    GuiHeartbeat heartbeat;
    ASSERT_TRUE(processEventsUntil([&] { return callsOffThisThread(share, QStringLiteral("opendir"), QStringLiteral("/")) >= 1; }));
    tree->expand(localRow);
    EXPECT_TRUE(listed(localRow, 1));
    {
        GuiHeartbeat::Aside aside(heartbeat);
        writeBytes(source + QStringLiteral("/C.mov"), "clip");
    }
    // Many periods pass while the read is held: no second read is started beside it.
    processEventsWithin(1000, [] { return false; });
    EXPECT_EQ(callsOffThisThread(share, QStringLiteral("opendir"), QStringLiteral("/")), 1);
    EXPECT_EQ(childNames(shareRow), (QStringList{QStringLiteral("A.mxf"), QStringLiteral("F")}));
    EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    EXPECT_EQ(guiThreadCalls(share), QStringList{});

    share.setDelay(0);
    EXPECT_TRUE(processEventsUntil([&] {
        return childNames(shareRow) == QStringList{QStringLiteral("A.mxf"), QStringLiteral("C.mov"), QStringLiteral("F")};
    })) << childNames(shareRow).join(QLatin1Char(' ')).toStdString();
    EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
}

// A folder listed again while its share stalls: the expand answers at once, the row says it is being read,
// a local folder is listed meanwhile, and the GUI thread makes no call on the share; once the share answers,
// the folder shows what it holds now.
TEST_F(StalledShareTest, AFolderListedAgainOnAStalledShareHoldsNeitherTheWindowNorALocalFolder)
{
    const QString local = QDir::homePath() + QStringLiteral("/local");
    ASSERT_TRUE(QDir().mkpath(local));
    writeBytes(local + QStringLiteral("/L.mxf"), "clip");
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(start(share));
    const QPersistentModelIndex localRow = child(tree->rootIndex(), QStringLiteral("local"));
    ASSERT_TRUE(localRow.isValid());
    writeBytes(source + QStringLiteral("/C.mov"), "clip");

    share.setDelay(kStallMs);
    share.clearCalls();
    tree->collapse(shareRow);
    HeldClock expand;
    tree->expand(shareRow);
    EXPECT_LT(expand.elapsedMs(), kGuiGapBoundMs);
    {
        GuiHeartbeat heartbeat;
        EXPECT_TRUE(shareRow.data(FileSystemProxyModel::BeingReadRole).toBool());
        ASSERT_TRUE(processEventsUntil([&] { return anyCallOn(share, QStringLiteral("/")); }));
        tree->expand(localRow);
        EXPECT_TRUE(listed(localRow, 1));
        EXPECT_TRUE(shareRow.data(FileSystemProxyModel::BeingReadRole).toBool());
        EXPECT_EQ(childNames(shareRow), (QStringList{QStringLiteral("A.mxf"), QStringLiteral("F")}));
        EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    }
    EXPECT_EQ(guiThreadCalls(share), QStringList{});

    share.setDelay(0);
    EXPECT_TRUE(processEventsUntil([&] {
        return childNames(shareRow) == QStringList{QStringLiteral("A.mxf"), QStringLiteral("C.mov"), QStringLiteral("F")}
            && !shareRow.data(FileSystemProxyModel::BeingReadRole).toBool();
    })) << childNames(shareRow).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(guiThreadCallsBut(share, {QStringLiteral("/")}), QStringList{});
}

// The share unmounted and another mounted at the same point (a card re-inserted, a share re-mounted) with
// other files: the listed folders, the share's and one below it that is on both, show what the new mount
// holds, without a restart and with the window answering; while it is unmounted its folder is empty.
TEST_F(StalledShareTest, AShareMountedAgainIsListedAsItIsNow)
{
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(start(share));
    const QPersistentModelIndex folderRow = child(shareRow, QStringLiteral("F"));
    ASSERT_TRUE(folderRow.isValid());
    tree->expand(folderRow);
    ASSERT_TRUE(listed(folderRow, 1));

    const QString other = home.root() + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(other + QStringLiteral("/F")));
    ASSERT_TRUE(QDir().mkpath(other + QStringLiteral("/H")));
    writeBytes(other + QStringLiteral("/X.mov"), "clip");
    writeBytes(other + QStringLiteral("/F/Z.mxf"), "clip");

    GuiHeartbeat heartbeat;
    QString why;
    // As a file manager's eject: a folder still being read right after its listing keeps the mount busy a moment.
    ASSERT_TRUE(processEventsUntil([&] { return share.unmount(&why); })) << why.toStdString();
    shown->refreshVolumes();
    EXPECT_TRUE(processEventsUntil([&] { return shareRow.model()->rowCount(shareRow) == 0; }))
        << childNames(shareRow).join(QLatin1Char(' ')).toStdString();

    mShare.reset();
    mShare.emplace(other, mountPoint);
    ASSERT_TRUE(mShare->ok()) << mShare->why().toStdString();
    shown->refreshVolumes();
    EXPECT_TRUE(processEventsUntil([&] {
        return childNames(shareRow) == QStringList{QStringLiteral("F"), QStringLiteral("H"), QStringLiteral("X.mov")};
    })) << childNames(shareRow).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(tree->isExpanded(shareRow));
    const QPersistentModelIndex newFolder = child(shareRow, QStringLiteral("F"));
    ASSERT_TRUE(newFolder.isValid());
    if (!tree->isExpanded(newFolder))
        tree->expand(newFolder);
    EXPECT_TRUE(processEventsUntil([&] { return childNames(newFolder) == QStringList{QStringLiteral("Z.mxf")}; }))
        << childNames(newFolder).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(child(newFolder, QStringLiteral("Z.mxf")).data(QFileSystemModel::FilePathRole).toString(),
        mountPoint + QStringLiteral("/F/Z.mxf"));
    EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    EXPECT_EQ(guiThreadCallsBut(*mShare, {QStringLiteral("/"), QStringLiteral("/F")}), QStringList{});
}

// Listing frame folders of a share, each call of which takes a while: their frames join their sequences
// from what the listing learnt, with no call on the GUI thread; the window never hitches.
TEST_F(StalledShareTest, FrameFoldersAreListedWithoutACallPerFrameOnTheGuiThread)
{
    struct Folder {
        const char* name;
        int frames;
    };
    const Folder folders[] = {{"R1", 10}, {"R2", 300}};
    for (const Folder& folder : folders) {
        const QString path = source + QLatin1Char('/') + QLatin1String(folder.name);
        ASSERT_TRUE(QDir().mkpath(path));
        for (int frame = 1; frame <= folder.frames; ++frame)
            writeBytes(path + QStringLiteral("/A001C001.%1.qrv").arg(frame, 7, 10, QLatin1Char('0')), "frame");
    }
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(start(share, 4));

    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.name);
        const QString name = QLatin1String(folder.name);
        const QPersistentModelIndex folderRow = child(shareRow, name);
        ASSERT_TRUE(folderRow.isValid());
        // Small folder: every call 20 ms, as on a distant share (a call per frame on the GUI thread would
        // hold it for a batch of frames at a time).
        share.setDelay(folder.frames < 100 ? 20 : 0, name);
        share.clearCalls();
        tree->expand(folderRow);
        // From the start of the listing on, which follows the model's watch of the folder.
        ASSERT_TRUE(processEventsUntil([&] { return !folderRow.data(FileSystemProxyModel::BeingReadRole).toBool(); }));
        GuiHeartbeat heartbeat;
        ASSERT_TRUE(processEventsUntil([&] {
            return folderRow.model()->rowCount(folderRow) == 1
                && folderRow.model()->index(0, 0, folderRow).data().toString()
                == QStringLiteral("A001C001.[0000001-%1].qrv").arg(folder.frames, 7, 10, QLatin1Char('0'));
        })) << folderRow.model()->rowCount(folderRow) << " rows, the first "
            << folderRow.model()->index(0, 0, folderRow).data().toString().toStdString();
        EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
        EXPECT_EQ(guiThreadCalls(share, QLatin1Char('/') + name), QStringList{});
        share.setDelay(0);
    }
}

// The context menu of a clip row and of a folder of the stalled share: it opens at once with its entries
// as for a working share, and the GUI thread makes no call on the share.
TEST_F(StalledShareTest, AContextMenuOpensAtOnceWithItsEntries)
{
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(start(share));
    QStringList shown;
    recordMenus(view, shown);
    const struct {
        const char* name;
        QStringList entries;
    } cases[] = {
        {"A.mxf", {"Show in File Manager", "Rename", "Duplicate", "Verify Clip", "Compare with…"}},
        {"F", {"Show in File Manager", "Verify Clips", "Create Hash List", "Check Hash List"}},
    };
    for (const auto& c : cases) {
        const QPersistentModelIndex row = child(shareRow, QLatin1String(c.name));
        ASSERT_TRUE(row.isValid()) << c.name;
        tree->scrollTo(row);
        const QPoint at = tree->visualRect(row).center();
        share.setDelay(kStallMs);
        share.clearCalls();
        shown.clear();
        HeldClock clock;
        view.showContextMenu(tree, at);
        const qint64 took = clock.elapsedMs();
        const QStringList calls = guiThreadCalls(share);
        share.setDelay(0);
        EXPECT_LT(took, kGuiGapBoundMs) << c.name;
        EXPECT_EQ(calls, QStringList{}) << c.name;
        EXPECT_EQ(shown, c.entries) << c.name;
    }
}

// The roads that select a file by its path.
enum class Road { Drop, FileOpenEvent, OpenInViewer, Click };

// Asks for the file the way the road does: dropped on the dock, handed to the application by the system,
// opened in the viewer from the recovery panel, or its row clicked (a row the tree shows).
void ask(StalledShareTest& test, Road road, const QString& path);

class StalledShareRoadTest : public StalledShareTest, public ::testing::WithParamInterface<std::pair<const char*, Road>> {
};

void ask(StalledShareTest& test, Road road, const QString& path)
{
    switch (road) {
    case Road::Drop: {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        test.shownPresenter()->onFilesDropped(&drop);
        return;
    }
    case Road::FileOpenEvent: {
        QFileOpenEvent event(path);
        QCoreApplication::sendEvent(qApp, &event);
        return;
    }
    case Road::OpenInViewer:
        test.clipManager()->onOpenClipInViewer(path);
        return;
    case Road::Click: {
        QTreeView* tree = test.userDirTree();
        const QModelIndex row = test.rowOf(path);
        ASSERT_TRUE(row.isValid()) << path.toStdString();
        tree->scrollTo(row);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(row).center());
        return;
    }
    }
}

// A share that answers every call, slowly (300 ms, a loaded VPN): a folder expanded on it says that the
// volume is too slow to list and is probed again less and less often, not without end; once the share is
// quick again, the folder is listed.
TEST_F(StalledShareTest, AFolderOfASlowShareSaysSoAndIsProbedLessOften)
{
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(start(share));
    const QPersistentModelIndex folderRow = child(shareRow, QStringLiteral("F"));
    ASSERT_TRUE(folderRow.isValid());
    share.setDelay(300);
    share.clearCalls();
    GuiHeartbeat heartbeat;
    // When each probe of the folder began: its calls come within its 300 ms answers, a wait of at least
    // 500 ms follows each probe.
    const QRegularExpression folderCall(QStringLiteral("^getattr\t\\d+\t/F$"));
    QElapsedTimer sinceExpand;
    QList<qint64> probeStarts;
    qsizetype probes = 0;
    qint64 lastCallMs = -1;
    const auto watchProbes = [&] {
        const qsizetype seen = share.calls().filter(folderCall).size();
        if (seen > probes) {
            const qint64 now = sinceExpand.elapsed();
            if (lastCallMs < 0 || now - lastCallMs > 400)
                probeStarts << now;
            lastCallMs = now;
            probes = seen;
        }
    };
    sinceExpand.start();
    tree->expand(folderRow);
    EXPECT_TRUE(processEventsUntil([&] {
        watchProbes();
        return folderRow.data(Qt::ToolTipRole).toString() == QStringLiteral("The volume is too slow to list.");
    }));
    // Four probes: waits of 0.5, 1 and 2 s between them, about 6.5 s.
    constexpr int kProbesWatched = 4;
    constexpr int kWindowMs = 8000;
    processEventsWithin(kWindowMs, [&] {
        watchProbes();
        return probeStarts.size() >= kProbesWatched;
    });
    RecordProperty("folderCallsWatched", static_cast<int>(probes));
    ASSERT_EQ(probeStarts.size(), kProbesWatched) << "the folder was not probed again within 8 s";
    // Each wait longer than the one before, the last (2 s after 1 s) by at least 300 ms (a probe
    // takes about a second, more or less with the load; the waits double from 500 ms).
    QStringList starts;
    for (const qint64 start : probeStarts)
        starts << QString::number(start);
    const std::string when = "probes began at " + starts.join(QStringLiteral(", ")).toStdString() + " ms";
    RecordProperty("probeStartsMs", starts.join(QStringLiteral(",")).toStdString());
    for (qsizetype i = 2; i < probeStarts.size(); ++i) {
        const qint64 longer = (probeStarts[i] - probeStarts[i - 1]) - (probeStarts[i - 1] - probeStarts[i - 2]);
        EXPECT_GT(longer, i + 1 == probeStarts.size() ? 300 : 0) << when;
    }
    // Probed without a pause, each probe of three calls at 300 ms each, it would be asked some 18 times
    // in that time; with the waits 11 or 12.
    EXPECT_LT(probes, 15);
    EXPECT_EQ(folderRow.model()->rowCount(folderRow), 0);

    share.setDelay(0);
    EXPECT_TRUE(processEventsWithin(
        FileSystemProxyModel::kSlowProbeMaxWaitMs + 5000, [&] { return folderRow.model()->rowCount(folderRow) == 1; }));
    EXPECT_TRUE(folderRow.data(Qt::ToolTipRole).toString().isEmpty()) << folderRow.data(Qt::ToolTipRole).toString().toStdString();
    const qint64 longestGap = heartbeat.longestGapMs();
    RecordProperty("longestGuiGapMs", static_cast<int>(longestGap));
    EXPECT_LE(longestGap, kGuiGapBoundMs) << heartbeat.told();
    EXPECT_EQ(guiThreadCalls(share, QStringLiteral("/F")), QStringList{});
}

// Whether the clip manager shows the clip (its caching source is the chain's).
bool showsClip(const ClipManager* manager, const QString& path)
{
    const auto& shownSource = manager->cachingClipSource();
    return shownSource && shownSource->clipPath() == path;
}

// Forty clip rows of a share that stopped answering, selected one after the other with the Down key, then a
// local clip clicked: the local clip is shown; once the share's calls stopped ending, a click on one of its
// rows says at once that its volume is not answering, in the row and in the viewer; when the share answers,
// its held calls end and open nothing.
TEST_F(StalledShareTest, FortyShareRowsSelectedInARowHoldNoLocalClip)
{
    constexpr int kShareClips = 40;
    QStringList names;
    for (int i = 0; i < kShareClips; ++i) {
        names << QStringLiteral("C%1.mxf").arg(i, 2, 10, QLatin1Char('0'));
        writeBytes(source + QLatin1Char('/') + names.last(), "clip");
    }
    const QString local = QDir::homePath() + QStringLiteral("/L.mxf");
    writeClip(local, true);
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(start(share, kShareClips + 2, true));
    ASSERT_TRUE(processEventsUntil([&] { return rowOf(local).isValid(); }));
    QList<QPersistentModelIndex> rows;
    for (const QString& name : std::as_const(names)) {
        rows << QPersistentModelIndex(child(shareRow, name));
        ASSERT_TRUE(rows.last().isValid()) << name.toStdString();
    }
    QStringList refusals;
    QObject::connect(clipManager(), &ClipManager::clipRefused,
        [&](const QString&, const QString& message) { refusals << message; });

    share.setDelay(300000);
    share.clearCalls();
    GuiHeartbeat heartbeat;
    tree->setFocus();
    tree->setCurrentIndex(rows.first());
    for (int i = 1; i < kShareClips; ++i) {
        // At a user's pace.
        processEventsWithin(50, [] { return false; });
        QTest::keyClick(tree, Qt::Key_Down);
    }
    ASSERT_EQ(tree->currentIndex().data(QFileSystemModel::FilePathRole).toString(),
        rows.last().data(QFileSystemModel::FilePathRole).toString());
    ASSERT_TRUE(processEventsUntil([&] { return !share.calls().isEmpty(); }));
    ASSERT_NO_FATAL_FAILURE(ask(*this, Road::Click, local));
    EXPECT_TRUE(processEventsUntil([&] { return showsClip(clipManager(), local); }));

    // The share's calls stopped ending: a click on one of its rows is answered at once.
    const QString asked = share.mountPoint() + QLatin1Char('/') + names[5];
    ASSERT_TRUE(processEventsUntil([&] { return !VolumeLanes::shared().isAnswering(asked); }));
    HeldClock clicked;
    ASSERT_NO_FATAL_FAILURE(ask(*this, Road::Click, asked));
    EXPECT_TRUE(processEventsWithin(1000, [&] { return !refusals.isEmpty(); }));
    EXPECT_LT(clicked.wallMs(), 1000);
    EXPECT_EQ(refusals, QStringList{QStringLiteral("\u201cC05.mxf\u201d cannot be shown: its volume is not answering.")});
    EXPECT_EQ(rows[5].data(Qt::ToolTipRole).toString(), QStringLiteral("The volume is not answering."));
    EXPECT_FALSE(rows[5].data(FileSystemProxyModel::BeingReadRole).toBool());

    // The share answers: what it held ends, and nothing of it is opened.
    share.setDelay(0);
    EXPECT_TRUE(processEventsUntil([&] { return VolumeLanes::shared().callsInHand() == 0; }));
    EXPECT_EQ(opened, (QStringList{local}));
    EXPECT_EQ(refusals.size(), 1);
    const qint64 longestGap = heartbeat.longestGapMs();
    RecordProperty("longestGuiGapMs", static_cast<int>(longestGap));
    EXPECT_LE(longestGap, kGuiGapBoundMs) << heartbeat.told();
    EXPECT_EQ(guiThreadCalls(share), QStringList{});
}

// A clip in a share folder not listed yet, asked for while every call on the share waits: the window
// answers at once and asks the share nothing; the row is selected, shown and opened once the share answers.
TEST_P(StalledShareRoadTest, AShareFileIsSelectedOnceTheShareAnswersAndTheWindowNeverWaits)
{
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(start(share, 2, true));
    const QString clip = share.mountPoint() + QStringLiteral("/F/B.mxf");
    const QPersistentModelIndex folderRow = child(shareRow, QStringLiteral("F"));
    ASSERT_TRUE(folderRow.isValid());
    ASSERT_TRUE(folderRow.model()->canFetchMore(folderRow));

    share.setDelay(kStallMs);
    share.clearCalls();
    GuiHeartbeat heartbeat;
    HeldClock asked;
    ask(*this, GetParam().second, clip);
    EXPECT_LT(asked.elapsedMs(), kGuiGapBoundMs);
    // The share is asked off the GUI thread and holds the answer; nothing is selected meanwhile.
    ASSERT_TRUE(processEventsUntil([&] { return !share.calls().isEmpty(); }));
    EXPECT_NE(shown->selectedPath(), clip);
    EXPECT_EQ(guiThreadCalls(share), QStringList{});

    share.setDelay(0);
    EXPECT_TRUE(processEventsUntil([&] { return shown->selectedPath() == clip; }));
    const QModelIndex current = tree->selectionModel()->currentIndex();
    EXPECT_EQ(current.data(QFileSystemModel::FilePathRole).toString(), clip);
    EXPECT_TRUE(tree->selectionModel()->isSelected(current));
    EXPECT_TRUE(tree->isExpanded(folderRow));
    EXPECT_TRUE(tree->viewport()->rect().intersects(tree->visualRect(current)));
    // The clip then opens through the selection, as a clicked row does.
    EXPECT_TRUE(processEventsUntil([&] { return opened.contains(clip); }));
    EXPECT_EQ(opened, QStringList{clip});
    const qint64 longestGap = heartbeat.longestGapMs();
    RecordProperty("longestGuiGapMs", static_cast<int>(longestGap));
    EXPECT_LE(longestGap, kGuiGapBoundMs) << heartbeat.told();
    // What is left on the GUI thread is the model's watch of the folder it listed, once it answered at once.
    EXPECT_EQ(guiThreadCalls(share, QStringLiteral("/F")), QStringList{});
    EXPECT_FALSE(shown->isSelectionPending());
}

INSTANTIATE_TEST_SUITE_P(Roads, StalledShareRoadTest,
    ::testing::Values(std::pair{"Drop", Road::Drop}, std::pair{"FileOpenEvent", Road::FileOpenEvent},
        std::pair{"OpenInViewer", Road::OpenInViewer}),
    [](const auto& info) { return std::string(info.param.first); });

struct LaterRequest {
    const char* name;
    Road first; // for the clip on the stalled share
    Road second; // for a local clip
};

class StalledShareLaterRequestTest : public StalledShareTest, public ::testing::WithParamInterface<LaterRequest> { };

// A request still waiting on the stalled share is overtaken by a later one for a local clip: the local
// clip is selected and opened at once, and the earlier answer, once the share answers, selects nothing.
TEST_P(StalledShareLaterRequestTest, TheLaterRequestWins)
{
    const LaterRequest& c = GetParam();
    writeBytes(QDir::homePath() + QStringLiteral("/L.mxf"), "clip");
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(start(share, 2, true));
    const QString clip = share.mountPoint() + QStringLiteral("/F/B.mxf");
    const QString local = QDir::homePath() + QStringLiteral("/L.mxf");
    ASSERT_TRUE(processEventsUntil([&] { return rowOf(local).isValid(); }));
    const QPersistentModelIndex folderRow = child(shareRow, QStringLiteral("F"));
    ASSERT_TRUE(folderRow.isValid());

    share.setDelay(kStallMs);
    share.clearCalls();
    GuiHeartbeat heartbeat;
    ask(*this, c.first, clip);
    ASSERT_TRUE(processEventsUntil([&] { return !share.calls().isEmpty(); }));
    ASSERT_NO_FATAL_FAILURE(ask(*this, c.second, local));
    EXPECT_TRUE(processEventsUntil([&] { return shown->selectedPath() == local && opened.contains(local); }));

    // The share answers: the earlier request's file is looked at to its end and its folder listed (here
    // as the user expands it), after which an earlier answer would have selected the share's clip.
    share.setDelay(0);
    if (c.first == Road::OpenInViewer) {
        ASSERT_TRUE(processEventsUntil([&] {
            return share.calls().filter(QRegularExpression(QStringLiteral("\t/F/B\\.mxf$"))).size() >= 1;
        }));
    }
    tree->expand(folderRow);
    ASSERT_TRUE(processEventsUntil([&] { return child(folderRow, QStringLiteral("B.mxf")).isValid(); }));
    bool turned = false;
    QObject turnContext;
    QTimer::singleShot(0, &turnContext, [&] { turned = true; });
    ASSERT_TRUE(processEventsUntil([&] { return turned; }));

    EXPECT_EQ(shown->selectedPath(), local);
    EXPECT_EQ(tree->selectionModel()->currentIndex().data(QFileSystemModel::FilePathRole).toString(), local);
    EXPECT_EQ(opened, QStringList{local});
    EXPECT_FALSE(shown->isSelectionPending());
    EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    EXPECT_EQ(guiThreadCalls(share, QStringLiteral("/F")), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Requests, StalledShareLaterRequestTest,
    ::testing::Values(LaterRequest{"DropThenDrop", Road::Drop, Road::Drop},
        LaterRequest{"DropThenClick", Road::Drop, Road::Click},
        LaterRequest{"OpenInViewerThenOpenInViewer", Road::OpenInViewer, Road::OpenInViewer},
        LaterRequest{"OpenInViewerThenDrop", Road::OpenInViewer, Road::Drop}),
    [](const ::testing::TestParamInfo<LaterRequest>& info) { return std::string(info.param.name); });

struct MissingPath {
    const char* name;
    const char* path; // under the mount
};

class StalledShareMissingPathTest : public StalledShareTest, public ::testing::WithParamInterface<MissingPath> { };

// A dropped path the tree does not hold, asked for while the share stalls: the window never waits, and
// once the share answers the request ends with nothing selected.
TEST_P(StalledShareMissingPathTest, SelectsNothingAndEnds)
{
    writeBytes(source + QStringLiteral("/F/notes.txt"), "not a clip");
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(start(share, 2, true));

    share.setDelay(kStallMs);
    share.clearCalls();
    GuiHeartbeat heartbeat;
    HeldClock asked;
    ask(*this, Road::Drop, share.mountPoint() + QLatin1String(GetParam().path));
    EXPECT_LT(asked.elapsedMs(), kGuiGapBoundMs);
    if (shown->isSelectionPending()) {
        ASSERT_TRUE(processEventsUntil([&] { return !share.calls().isEmpty(); }));
    }
    EXPECT_EQ(guiThreadCalls(share), QStringList{});
    share.setDelay(0);
    EXPECT_TRUE(processEventsUntil([&] { return !shown->isSelectionPending(); }));

    EXPECT_EQ(shown->selectedPath(), QString());
    EXPECT_FALSE(tree->selectionModel()->currentIndex().isValid());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    EXPECT_EQ(guiThreadCalls(share, QStringLiteral("/F")), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Paths, StalledShareMissingPathTest,
    ::testing::Values(MissingPath{"AFileMissingFromAListedFolder", "/NOPE.mxf"},
        MissingPath{"AFileMissingFromAFolderNotListedYet", "/F/NOPE.mxf"},
        MissingPath{"AFolderMissingOnTheWay", "/G/B.mxf"},
        MissingPath{"AFileTheNameFiltersHide", "/F/notes.txt"},
        MissingPath{"APathBelowAFile", "/A.mxf/B.mxf"}),
    [](const ::testing::TestParamInfo<MissingPath>& info) { return std::string(info.param.name); });

// The home folder of the settings on the stalled share, in a folder not listed yet: the window never
// waits, the tree keeps its root until the share answers, then shows the folder.
TEST_F(StalledShareTest, AHomeFolderOnTheShareIsShownOnceItAnswers)
{
    ASSERT_TRUE(QDir().mkpath(source + QStringLiteral("/F/H")));
    writeBytes(source + QStringLiteral("/F/H/C.mxf"), "clip");
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    ASSERT_NO_FATAL_FAILURE(start(share, 2, true));
    const QString folder = share.mountPoint() + QStringLiteral("/F/H");
    AppSettings::setHomeDirectory(folder);

    share.setDelay(kStallMs);
    share.clearCalls();
    GuiHeartbeat heartbeat;
    HeldClock asked;
    clipManager()->onAppSettingsChanged();
    EXPECT_LT(asked.elapsedMs(), kGuiGapBoundMs);
    ASSERT_TRUE(processEventsUntil([&] { return !share.calls().isEmpty(); }));
    EXPECT_EQ(tree->rootIndex().data(QFileSystemModel::FilePathRole).toString(), QDir::homePath());
    EXPECT_EQ(guiThreadCalls(share), QStringList{});

    share.setDelay(0);
    EXPECT_TRUE(processEventsUntil([&] {
        return tree->rootIndex().data(QFileSystemModel::FilePathRole).toString() == folder
            && child(tree->rootIndex(), QStringLiteral("C.mxf")).isValid();
    })) << tree->rootIndex().data(QFileSystemModel::FilePathRole).toString().toStdString();
    EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    // What is left on the GUI thread is the model's watch of the folders it listed, once each answered at once.
    QStringList calls = guiThreadCalls(share, QStringLiteral("/F"));
    calls.removeIf([](const QString& call) { return call.endsWith(QStringLiteral("\t/F/H")); });
    EXPECT_EQ(calls, QStringList{});
}

// "Save recovered Clip" of a clip on the stalled share into a folder on it: the window answers while the
// share holds the folder, the clip or a name (one step held in each case), and the GUI thread makes no
// call on the share at all. The request names the first free name, past names on disk and names in use;
// a folder that cannot be written is warned of and asked for again from there; a clip gone is warned of
// and not requested.
TEST_F(StalledShareTest, SaveRecoveredClipLooksAtTheShareOffTheGuiThread)
{
    constexpr int kHeldStepMs = 1000;
    ASSERT_TRUE(QDir().mkpath(source + QStringLiteral("/out")));
    writeBytes(source + QStringLiteral("/out/B_recovered.mxf"), "an earlier recovery");
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    const QString root = share.mountPoint();
    const QString readOnly = QStringLiteral("Read-only location: The selected location is read-only. Please choose "
                                            "another folder.");
    const QString notFound = QStringLiteral("Selected clip not found: The selected clip can no longer be found. "
                                            "Possible reasons for this could be that it has been renamed, moved, or "
                                            "deleted.");
    struct Case {
        const char* name;
        const char* clip;
        QStringList answers; // the folders chosen in turn, under the mount
        const char* inUse; // an output name a running job holds, under the mount
        const char* output; // the name requested, under the mount; empty: none
        QStringList warnings;
        const char* held; // the path whose calls the share holds
    };
    const Case cases[] = {
        {"NameInUse", "/A.mxf", {"/out"}, "/out/A_recovered.mxf", "/out/A_recovered_2.mxf", {},
            "/out/A_recovered_2.mxf"},
        {"NotAFolderThenNameOnDisk", "/F/B.mxf", {"/missing", "/out"}, "", "/out/B_recovered_2.mxf", {readOnly},
            "/missing"},
        {"ClipGone", "/gone.mxf", {"/out"}, "", "", {notFound}, "/gone.mxf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter = std::make_unique<FileSystemPresenter>(nullptr);
        QStringList starts;
        QStringList answers = c.answers;
        presenter->setRecoveryFolderChooser([&](const QString& start) -> std::optional<QString> {
            starts << start;
            if (answers.isEmpty())
                return std::nullopt;
            return root + answers.takeFirst();
        });
        QStringList warnings;
        presenter->setWarningHandler(
            [&](const QString& title, const QString& text) { warnings << title + QStringLiteral(": ") + text; });
        const QString inUse = QLatin1String(c.inUse).isEmpty() ? QString() : root + QLatin1String(c.inUse);
        presenter->setRecoveryOutputCheck([&](const QString& path) { return path == inUse; });
        QStringList requests;
        QObject::connect(presenter.get(), &FileSystemPresenter::clipToRecoverRequested,
            [&](const QString& clip, const QString& output) { requests << clip + QStringLiteral(" -> ") + output; });
        AppSettings::setLastUsedDirectory(QDir::homePath());
        const QString clip = root + QLatin1String(c.clip);

        // Each held call waits a second, far past the gap bound: a GUI thread making it shows that gap,
        // and the share names the thread of each call.
        share.setDelay(kHeldStepMs, QLatin1String(c.held));
        share.clearCalls();
        GuiHeartbeat heartbeat;
        presenter->onClipToRecoverSelected(clip);
        const int requested = QLatin1String(c.output).isEmpty() ? 0 : 1;
        const bool answered = processEventsWithin(
            kRecoveryAnswerMs, [&] { return requests.size() >= requested && warnings.size() >= c.warnings.size(); });
        heartbeat.stop();
        const QStringList gui = guiThreadCalls(share);
        share.setDelay(0);
        EXPECT_TRUE(answered) << share.calls().join('\n').toStdString();
        EXPECT_TRUE(anyCallOn(share, QLatin1String(c.held)));
        EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
        RecordProperty(std::string(c.name) + "LongestGapMs", static_cast<int>(heartbeat.longestGapMs()));
        EXPECT_EQ(gui, QStringList{});
        EXPECT_EQ(warnings, c.warnings);
        const QStringList expected = QLatin1String(c.output).isEmpty()
            ? QStringList{}
            : QStringList{clip + QStringLiteral(" -> ") + root + QLatin1String(c.output)};
        EXPECT_EQ(requests, expected);
        // Asked first in the last folder, and again from the folder that could not be written.
        QStringList expectedStarts{QDir::homePath()};
        for (int i = 0; i + 1 < c.answers.size(); ++i)
            expectedStarts << root + c.answers.at(i);
        EXPECT_EQ(starts, expectedStarts);
        EXPECT_EQ(AppSettings::lastUsedDirectory(), root + c.answers.last());
        presenter.reset();
    }
}

// The context menu of a file in a folder the file model holds without having listed that folder's parent
// (the model's root; the root of the home folder's tree): the folder is not looked at on the GUI thread
// (its writability was learnt off it), so the menu opens at once on the stalled share, with Rename and
// Duplicate as the folder allows.
TEST_F(StalledShareTest, AFileAtATreesRootHasItsMenuAtOnce)
{
    ASSERT_TRUE(QDir().mkpath(source + QStringLiteral("/R")));
    writeBytes(source + QStringLiteral("/R/C.mxf"), "clip");
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    const bool readOnlyHolds = ::geteuid() != 0;
    if (readOnlyHolds) {
        ASSERT_EQ(::chmod(QFile::encodeName(source + QStringLiteral("/R")).constData(), 0555), 0);
    }
    QStringList shown;
    recordMenus(view, shown);
    const struct {
        const char* name;
        bool home; // the presenter's tree with the home folder there, else a model rooted there
        const char* folder;
        const char* file;
        QStringList entries;
    } cases[] = {
        {"TheModelsRoot", false, "", "A.mxf",
            {"Show in File Manager", "Rename", "Duplicate", "Verify Clip", "Compare with…"}},
        {"TheHomeFolder", true, "", "A.mxf",
            {"Show in File Manager", "Rename", "Duplicate", "Verify Clip", "Compare with…"}},
        {"AReadOnlyHomeFolder", true, "/R", "C.mxf",
            {"Show in File Manager", "Rename (disabled)", "Duplicate (disabled)", "Verify Clip", "Compare with…"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!readOnlyHolds && std::string_view(c.folder) == "/R")
            continue; // root writes into read-only folders
        const QString folder = share.mountPoint() + QLatin1String(c.folder);
        QFileSystemModel model;
        FileSequence::SequenceMap map;
        FileSystemProxyModel proxy{&model, &map};
        FileSelectionCoordinator coordinator;
        FileSelectionModel selection{&proxy, &coordinator};
        FileSystemProxyModel* rows = &proxy;
        if (c.home) {
            AppSettings::setHomeDirectory(folder);
            presenter = std::make_unique<FileSystemPresenter>(&view);
            presenter->cancelDefaultClipSelection();
            rows = presenter->userDirProxy();
        } else {
            FileSystemPresenter::configureFileSystemModel(&model);
            model.setRootPath(folder);
            ASSERT_TRUE(waitForRows(model, folder, 2));
            view.setUserDirTreeModel(&proxy, &selection, proxy.mapFromSource(model.index(folder)));
        }
        view.resize(500, 800);
        view.show();
        QTreeView* files = view.userDirTree();
        ASSERT_TRUE(processEventsUntil([&] {
            return child(files->rootIndex(), QLatin1String(c.file)).isValid()
                && rows->folderWritable(folder).has_value();
        }));
        const QModelIndex row = child(files->rootIndex(), QLatin1String(c.file));
        files->scrollTo(row);
        const QPoint at = files->visualRect(row).center();
        share.setDelay(kStallMs);
        share.clearCalls();
        shown.clear();
        HeldClock clock;
        view.showContextMenu(files, at);
        const qint64 took = clock.elapsedMs();
        const QStringList calls = guiThreadCalls(share);
        share.setDelay(0);
        EXPECT_LT(took, kGuiGapBoundMs);
        EXPECT_EQ(calls, QStringList{});
        EXPECT_EQ(shown, c.entries);
        presenter.reset();
    }
    if (readOnlyHolds)
        ::chmod(QFile::encodeName(source + QStringLiteral("/R")).constData(), 0755);
}

// A verification of a clip whose reads the share holds: the window answers throughout and makes no call on
// the share, the panel's Cancel ends the job at once, and the end of the verification at quit waits for
// the held job a second at most.
TEST_F(StalledShareTest, AVerificationHeldByTheShareLeavesTheWindowAnsweringAndEndsOnCancelAndAtQuit)
{
    DalvLib::Testing::writeMxfClip((source + QStringLiteral("/V.mxf")).toStdString(),
        DalvLib::Testing::smallClip(DalvTools::SynthPicture::UlvoRaw, 0, 3, 6));
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    const QString clip = share.mountPoint() + QStringLiteral("/V.mxf");
    QMainWindow window;
    auto manager = std::make_unique<VerificationManager>(nullptr);
    manager->init(&window);
    window.resize(900, 700);
    window.show();
    const auto heldRead = [&] {
        for (const QString& line : share.calls())
            if (line.startsWith(QStringLiteral("read\t")) && line.endsWith(QStringLiteral("\t/V.mxf")))
                return true;
        return false;
    };
    const auto stateOf = [&](int id) {
        const VerificationJobs::Job* job = manager->model()->jobById(id);
        return job == nullptr ? VerificationJobs::State::Waiting : job->state;
    };

    // Cancel: every read of the clip is held for seconds.
    share.setDelay(kStallMs, QStringLiteral("V.mxf"), {QStringLiteral("read")});
    share.clearCalls();
    {
        GuiHeartbeat heartbeat;
        manager->onVerifyClipsRequested({clip});
        ASSERT_TRUE(processEventsUntil([&] { return heldRead(); }));
        ASSERT_TRUE(processEventsUntil([&] { return manager->model()->rowCount() == 1; }));
        const int id = manager->model()->job(0)->id;
        // The panel follows the jobs by their snapshots: the read held may come before the one that says so.
        EXPECT_TRUE(processEventsUntil([&] { return stateOf(id) == VerificationJobs::State::Running; }));
        manager->view()->table()->selectRow(0);
        ASSERT_TRUE(manager->view()->cancelButton()->isEnabled());
        QElapsedTimer cancelled;
        cancelled.start();
        QTest::mouseClick(manager->view()->cancelButton(), Qt::LeftButton);
        EXPECT_TRUE(processEventsWithin(1000, [&] { return stateOf(id) == VerificationJobs::State::Cancelled; }))
            << VerificationJobs::stateText(stateOf(id)).toStdString();
        EXPECT_LT(cancelled.elapsed(), kStallMs) << "not left to wait for the share";
        EXPECT_FALSE(manager->view()->cancelButton()->isEnabled());
        EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    }

    // Quit: a second verification is held on the share when the jobs end.
    share.clearCalls();
    {
        GuiHeartbeat heartbeat;
        manager->onVerifyClipsRequested({clip});
        ASSERT_TRUE(processEventsUntil([&] { return heldRead(); }));
        EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    }
    QElapsedTimer quit;
    quit.start();
    manager.reset();
    EXPECT_LT(quit.elapsed(), 2000) << "the end of the jobs waited for the share";
    EXPECT_EQ(guiThreadCalls(share), QStringList{});
}

// Save Report into a folder of a share that holds its calls: the window answers while the report is
// written on the jobs' threads, the GUI thread makes no call on the share, and the file is the job's
// report; a folder that cannot be written gives the warning.
TEST_F(StalledShareTest, SaveReportWritesOnTheJobsThreadsWhileTheWindowAnswers)
{
    ASSERT_TRUE(QDir().mkpath(source + QStringLiteral("/reports")));
    StallingShare& share = mount();
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    const QString card = home.root() + QStringLiteral("/card");
    ASSERT_TRUE(QDir().mkpath(card));
    writeBytes(card + QStringLiteral("/a.bin"), "bytes");
    QMainWindow window;
    VerificationManager manager(nullptr);
    manager.init(&window);
    QString target;
    manager.setPathChooser([&](VerificationManager::Choice choice, const QString&) {
        return choice == VerificationManager::Choice::ReportFile ? QStringList{target} : QStringList{};
    });
    QList<QVariantList> written;
    QObject::connect(&manager, &VerificationManager::reportWritten, [&](const QString& path, bool ok, const QString& error) {
        written << QVariantList{path, ok, error};
    });
    manager.onHashListRequested(card, false);
    ASSERT_TRUE(processEventsUntil([&] {
        const VerificationJobs::Job* job = manager.model()->job(0);
        return job != nullptr && job->finished();
    }));
    const VerificationJobs::Job job = *manager.model()->job(0);
    ASSERT_EQ(job.state, VerificationJobs::State::Passed) << job.summary.toStdString();
    manager.view()->table()->selectRow(0);
    ASSERT_TRUE(manager.view()->saveReportButton()->isEnabled());

    target = share.mountPoint() + QStringLiteral("/reports/check");
    // The file made beside the report is held, as on a share that stops answering.
    share.setDelay(kStallMs, QStringLiteral("reports"), {QStringLiteral("create")});
    share.clearCalls();
    {
        GuiHeartbeat heartbeat;
        QTest::mouseClick(manager.view()->saveReportButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return anyCallOn(share, QStringLiteral("/reports")); }));
        EXPECT_TRUE(written.isEmpty()) << "the share holds the write";
        // Held a second with the window answering, then let go (a GUI thread stuck in the call could not
        // let it go, and shows the whole stall as a gap).
        processEventsWithin(1000, [] { return false; });
        EXPECT_TRUE(written.isEmpty()) << "the share holds the write";
        share.setDelay(0);
        EXPECT_TRUE(processEventsWithin(kStallMs * 10, [&] { return !written.isEmpty(); }));
        EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    }
    EXPECT_EQ(guiThreadCalls(share), QStringList{});
    share.setDelay(0);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0][0].toString(), target + QStringLiteral(".json"));
    EXPECT_TRUE(written[0][1].toBool()) << written[0][2].toString().toStdString();
    QFile report(source + QStringLiteral("/reports/check.json"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray bytes = report.readAll();
    EXPECT_EQ(QString::fromUtf8(bytes), job.reportJson);
    EXPECT_FALSE(QJsonDocument::fromJson(bytes).isNull());

    // A folder that is not there: the warning, closed here.
    written.clear();
    target = home.root() + QStringLiteral("/absent/check.json");
    QStringList warnings;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            QStringList texts;
            for (const QLabel* label : box->findChildren<QLabel*>())
                texts << label->text();
            warnings << texts.join(QLatin1Char('|'));
            box->reject();
        }
    });
    closer.start(20);
    QTest::mouseClick(manager.view()->saveReportButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !written.isEmpty() && !warnings.isEmpty(); }));
    EXPECT_FALSE(written[0][1].toBool());
    EXPECT_FALSE(written[0][2].toString().isEmpty());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("Save Report"))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("could not be written to ") + target)) << warnings[0].toStdString();
}

// The kernel's table as the volumes are read from it: the mount point field, its escapes decoded.
TEST(MountedVolumesTable, MountPointsAreTheFifthFieldWithTheirEscapesDecoded)
{
    const QByteArray table = "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
                             "41 28 0:42 / /media/u/CARD\\040A rw - vfat /dev/sdb1 rw\n"
                             "42 28 0:43 /sub /mnt/back\\134slash rw - ext4 /dev/sdc1 rw\n"
                             "43 28 0:44 / /mnt/odd\\04 rw - ext4 /dev/sdd1 rw\n"
                             "short line\n"
                             "\n";
    EXPECT_EQ(MountedVolumes::mountPointsOf(table),
        (QStringList{QStringLiteral("/proc"), QStringLiteral("/media/u/CARD A"), QStringLiteral("/mnt/back\\slash"),
            QStringLiteral("/mnt/odd\\04")}));
    // A mount stacked on another at the same point names the point's top one.
    const QByteArray stacked = QByteArray(table) + "57 41 0:50 / /media/u/CARD\\040A rw - fuse src rw\n";
    const MountedVolumes::MountIds ids = MountedVolumes::mountIdsOf(stacked);
    EXPECT_EQ(ids.size(), 4);
    EXPECT_EQ(ids.value(QStringLiteral("/proc")), QByteArray("22"));
    EXPECT_EQ(ids.value(QStringLiteral("/media/u/CARD A")), QByteArray("57"));
    EXPECT_EQ(ids.value(QStringLiteral("/mnt/back\\slash")), QByteArray("42"));
}

// A share outside the volume folders that stops answering holds no reading of the volumes: the drives tree and
// the mount table are read without asking it (before, every mount was asked with statfs and the read waited as
// long as the share).
TEST(MountedVolumesTable, AStalledMountOutsideTheVolumeFoldersIsNotAsked)
{
    QTemporaryDir scratch(QDir(qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath())).filePath(QStringLiteral("mv-XXXXXX")));
    ASSERT_TRUE(scratch.isValid());
    ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("source"))));
    StallingShare share(scratch.filePath(QStringLiteral("source")), scratch.filePath(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    share.setDelay(60000);
    share.clearCalls();
    auto read = std::async(std::launch::async, [] {
        MountedVolumes::list();
        return MountedVolumes::mountTable();
    });
    const bool answered = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    share.setDelay(0);
    ASSERT_TRUE(answered) << "the read waited on the stalled share";
    const MountedVolumes::MountTable mounts = read.get();
    EXPECT_TRUE(mounts.value(QDir::cleanPath(share.mountPoint()), false)) << "the share is in the table, counted ready";
    EXPECT_EQ(share.calls().filter(QStringLiteral("statfs")), QStringList{});
}

} // namespace
