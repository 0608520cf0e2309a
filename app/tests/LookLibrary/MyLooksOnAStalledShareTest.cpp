// My Looks kept on a share that stops answering: painting the panel, laying it out, asking for its
// tool tips and thumbnails, clicking a look and looking at the folder again touch no file from the GUI
// thread.
#include "BoundaryTestSupport.h"
#include "GuiHeartbeat.h"
#include "LookLibraryTestSupport.h"
#include "StallingShare.h"
#include "TestHome.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Core/Clip/UlvoClipInfo.h"
#include "Core/EmbeddedResources.h"
#include "Managers/LookFolderWatch.h"
#include "Managers/LookLibraryManager.h"
#include "Presentation/LookLibrary/LookItemDelegate.h"
#include "Presentation/LookLibrary/LookFileFilterProxyModel.h"
#include "Presentation/LookLibrary/LookThumbnailProvider.h"
#include "Presentation/LookLibrary/MyLooksView.h"
#include "Utils/AppSettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileSystemModel>
#include <QLabel>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace LookLibraryTesting;

class MyLooksOnAStalledShareTest : public ::testing::Test {
protected:
    void SetUp() override { registerEmbeddedResources(); }

    struct ApplicationFirst {
        ApplicationFirst() { ensureApplication(); }
    } application;
    TestHome home;
    LookFolder source;
    LookFolder library;
    // No space in the mount point: the share mounts on plain paths only.
    QTemporaryDir mounts{QDir::tempPath() + QStringLiteral("/dalvshare-XXXXXX")};
    LookFileSdk sdk;
    QMainWindow window;

    // The My Looks dock alone in the window, shown (after the manager's init).
    void showDock(int size, QDockWidget*& dock)
    {
        dock = window.findChild<QDockWidget*>("MyLooksDock");
        ASSERT_NE(dock, nullptr);
        window.setCentralWidget(new QWidget);
        window.addDockWidget(Qt::LeftDockWidgetArea, dock);
        window.resize(size, size);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

// Held for seconds a call while the panel is painted, relaid out, and asked for its tool tips and
// thumbnails again and again through more than one check of its files: the window never waits.
TEST_F(MyLooksOnAStalledShareTest, ThePanelPaintsWithoutTouchingTheShare)
{
    QStringList looks;
    for (const char* name : {"Warm.qvk4", "Cool.qvk4", "Custom.qvk4c", "sub/Deep.qvk4"})
        looks << name;
    source.writeLook("Warm.qvk4", qvk4Look("warm-lut"));
    source.writeLook("Cool.qvk4", qvk4Look("cool-lut", false));
    source.writeLook("Custom.qvk4c", qvk4cLook());
    source.writeLook("sub/Deep.qvk4", qvk4Look());
    source.writeBytes("Broken.qvk4", QByteArray(40, 'x'));
    looks << "Broken.qvk4";
    source.makeFolder("Folder.qvk4");

    StallingShare share(source.path(), mounts.filePath(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    AppSettings::setMyLooksRoot(share.mountPoint());
    LookLibraryManager manager(library.path(), &sdk);
    recordLoadedFolders(manager.myLooksModel());
    manager.init(&window);
    QDockWidget* dock = nullptr;
    ASSERT_NO_FATAL_FAILURE(showDock(900, dock));
    QTreeView* tree = manager.myLooksView()->treeView();
    const auto* delegate = qobject_cast<LookItemDelegate*>(tree->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    ASSERT_TRUE(waitUntilLoaded(manager.myLooksModel(), share.mountPoint()));
    ASSERT_TRUE(waitUntilLoaded(manager.myLooksModel(), share.mountPoint() + QStringLiteral("/sub")));
    tree->expandAll();

    const auto indexOf = [&](const QString& look) {
        return manager.myLooksProxy()->mapFromSource(
            manager.myLooksModel()->index(share.mountPoint() + QLatin1Char('/') + look));
    };
    // Every look read and its thumbnail made (or found broken) before the share stalls.
    const QImage placeholder = LookThumbnailProvider::placeholder(QSize(100, 69)).toImage();
    const auto allShown = [&] {
        for (const QString& look : looks) {
            const QString path = share.mountPoint() + QLatin1Char('/') + look;
            const QModelIndex index = indexOf(look);
            if (!index.isValid())
                return false;
            const bool read = delegate->isBrokenLookFile(path) || delegate->lookInfoRows(path).first().second != "-";
            const QImage thumbnail = index.data(Qt::DecorationRole).value<QPixmap>().toImage();
            if (!read || thumbnail.isNull() || thumbnail == placeholder)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] {
        tree->viewport()->update();
        return allShown();
    }));

    const pid_t gui = currentThreadId();
    share.clearCalls();
    share.setDelay(4000);
    GuiHeartbeat heartbeat;
    heartbeat.start();
    // As a user would meanwhile: the panel repainted, tool tips and thumbnails asked for, the mode
    // switched (every row laid out again), while the event loop runs.
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, [&] {
        tree->viewport()->update();
        for (const QString& look : looks) {
            indexOf(look).data(Qt::ToolTipRole);
            indexOf(look).data(Qt::DecorationRole);
        }
    });
    repaint.start(20);
    bool preview = true;
    QTimer switchMode;
    QObject::connect(&switchMode, &QTimer::timeout, [&] {
        preview = !preview;
        manager.setMyLooksPreviewMode(preview);
    });
    switchMode.start(600);
    // Through more than one of the delegate's checks of its files, each of which waits on the share.
    QEventLoop stalled;
    QTimer::singleShot(2500, &stalled, &QEventLoop::quit);
    stalled.exec();
    repaint.stop();
    switchMode.stop();
    heartbeat.stop();
    const int guiCalls = share.callsFromThread(gui);
    const QStringList calls = share.calls();
    share.setDelay(0);

    EXPECT_EQ(guiCalls, 0) << calls.join('\n').toStdString();
    EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    RecordProperty("longestGapMs", static_cast<int>(heartbeat.longestGapMs()));
    // The delegate's check of its files did wait on the share meanwhile.
    EXPECT_FALSE(calls.isEmpty());
    EXPECT_GT(heartbeat.ticks(), 100);
}

// The window closes while a thumbnail is held by the share: the provider's end waits a second at most.
TEST_F(MyLooksOnAStalledShareTest, AThumbnailHeldByTheShareDoesNotHoldTheProvidersEnd)
{
    source.writeLook("Warm.qvk4", qvk4Look());
    StallingShare share(source.path(), mounts.filePath(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    auto provider = std::make_unique<LookThumbnailProvider>(&sdk);
    share.setDelay(8000);
    provider->thumbnail(share.mountPoint() + QStringLiteral("/Warm.qvk4"), QSize(100, 69));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil(
        [&] { return !share.calls().filter(QStringLiteral("/Warm.qvk4")).isEmpty(); }));
    QElapsedTimer clock;
    clock.start();
    provider.reset();
    const qint64 took = clock.elapsed();
    share.setDelay(0);
    EXPECT_LT(took, 4000);
    RecordProperty("providerEndMs", static_cast<int>(took));
}

// The model sorts its rows again, as it does when the facts of its files come in after the folder's listing:
// the proxy's row mappings are made anew, and only persistent indexes of it stay usable.
void resortRows(QFileSystemModel* model)
{
    model->sort(0, Qt::DescendingOrder);
    model->sort(0, Qt::AscendingOrder);
}

// The event loop runs for that long, as the window's would.
void runEventLoopFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// A look clicked while the share holds its calls: the click answers at once, the look reaches the look
// manager once the share answers; a look clicked meanwhile on a working part of the share is applied at
// once and stays, the held one arriving later changes nothing.
ClipDescription clipAt(const QString& path)
{
    ClipDescription d;
    d.name = QFileInfo(path).fileName();
    d.path = path;
    d.frameRate = 24.0;
    d.frameCount = 10;
    return d;
}

// A look clicked on the held share, then another clip chosen before its read ends: the read is not
// applied to that clip, and the look's row is no longer selected; a look clicked then is applied.
TEST_F(MyLooksOnAStalledShareTest, ALookReadForAClipNoLongerShownIsDropped)
{
    source.writeLook("Warm.qvk4", qvk4Look("warm-lut"));
    source.writeLook("Cool.qvk4", qvk4Look("cool-lut"));
    StallingShare share(source.path(), mounts.filePath(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    AppSettings::setMyLooksRoot(share.mountPoint());
    LookLibraryManager manager(library.path(), &sdk);
    recordLoadedFolders(manager.myLooksModel());
    QStringList received;
    QObject::connect(&manager, &LookLibraryManager::lookFileRead,
        [&](const QString& path, std::shared_ptr<const DalvLib::Sdk::LookDescriptor>) {
            received << QFileInfo(path).fileName();
        });
    QObject::connect(
        &manager, &LookLibraryManager::applyLookFileRequested, &manager, &LookLibraryManager::onLookApplied);
    manager.init(&window);
    ASSERT_TRUE(waitUntilLoaded(manager.myLooksModel(), share.mountPoint()));
    QTreeView* tree = manager.myLooksView()->treeView();
    const auto indexOf = [&](const char* look) {
        return manager.myLooksProxy()->mapFromSource(
            manager.myLooksModel()->index(share.mountPoint() + QLatin1Char('/') + look));
    };
    // Kept across turns of the event loop, in which the file model sorts its rows again.
    const QPersistentModelIndex warm = indexOf("Warm.qvk4");
    const QPersistentModelIndex cool = indexOf("Cool.qvk4");
    ASSERT_TRUE(warm.isValid() && cool.isValid());
    resortRows(manager.myLooksModel());
    const UlvoClipInfo first(clipAt(QStringLiteral("/clips/A001.mxf")));
    const UlvoClipInfo second(clipAt(QStringLiteral("/clips/B001.mxf")));
    manager.onActiveClipInfoChanged(&first);

    share.setDelay(3000, QStringLiteral("Warm.qvk4"));
    tree->setCurrentIndex(warm);
    emit tree->clicked(warm);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil(
        [&] { return !share.calls().filter(QStringLiteral("/Warm.qvk4")).isEmpty(); }));
    ASSERT_TRUE(manager.isReadingLook());
    manager.onActiveClipInfoChanged(&second);
    share.setDelay(0);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !manager.isReadingLook(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty()) << received.join(", ").toStdString();
    EXPECT_TRUE(manager.appliedLookPath().isEmpty());
    EXPECT_FALSE(tree->selectionModel()->isSelected(warm));

    emit tree->clicked(cool);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{QStringLiteral("Cool.qvk4")});
}

TEST_F(MyLooksOnAStalledShareTest, AClickedLookIsReadOffTheWindowAndTheLookChosenLastWins)
{
    source.writeLook("Warm.qvk4", qvk4Look("warm-lut"));
    source.writeLook("Cool.qvk4", qvk4Look("cool-lut"));
    source.writeLook("Soft.qvk4", qvk4Look("soft-lut"));
    StallingShare share(source.path(), mounts.filePath(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    AppSettings::setMyLooksRoot(share.mountPoint());
    LookLibraryManager manager(library.path(), &sdk);
    recordLoadedFolders(manager.myLooksModel());
    // What the look manager is handed, as file name and 3D LUT name, then what the library announces.
    QStringList received;
    QObject::connect(&manager, &LookLibraryManager::lookFileRead,
        [&](const QString& path, std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look) {
            const auto summary = look ? DalvQt::LookDescriptorUtils::summarize(*look)
                                      : DalvQt::LookDescriptorUtils::LookSummary{};
            received << QFileInfo(path).fileName() + " "
                    + (look ? QString::fromStdString(summary.lut3dName.value_or("")) : QStringLiteral("none"));
        });
    QObject::connect(
        &manager, &LookLibraryManager::applyLookFileRequested, &manager, &LookLibraryManager::onLookApplied);
    QStringList selected;
    QObject::connect(&manager, &LookLibraryManager::libraryLookSelected,
        [&](const QString& id, const QString& path) { selected << id + " " + QFileInfo(path).fileName(); });
    manager.init(&window);
    ASSERT_TRUE(waitUntilLoaded(manager.myLooksModel(), share.mountPoint()));
    QTreeView* tree = manager.myLooksView()->treeView();
    const auto pathOf = [&](const char* look) { return share.mountPoint() + QLatin1Char('/') + look; };
    const auto indexOf = [&](const char* look) {
        return manager.myLooksProxy()->mapFromSource(manager.myLooksModel()->index(pathOf(look)));
    };
    const QPersistentModelIndex warm = indexOf("Warm.qvk4");
    const QPersistentModelIndex cool = indexOf("Cool.qvk4");
    const QPersistentModelIndex soft = indexOf("Soft.qvk4");
    ASSERT_TRUE(warm.isValid() && cool.isValid() && soft.isValid());
    resortRows(manager.myLooksModel());
    const pid_t gui = currentThreadId();
    constexpr int kStallMs = 3000;

    // The whole share held.
    share.clearCalls();
    share.setDelay(kStallMs);
    GuiHeartbeat heartbeat;
    heartbeat.start();
    emit tree->clicked(warm);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil(
        [&] { return !share.calls().filter(QStringLiteral("/Warm.qvk4")).isEmpty(); }));
    runEventLoopFor(kStallMs / 2);
    heartbeat.stop();
    int guiCalls = share.callsFromThread(gui);
    QStringList calls = share.calls();
    EXPECT_TRUE(received.isEmpty()) << received.join(", ").toStdString();
    share.setDelay(0);
    EXPECT_EQ(guiCalls, 0) << calls.join('\n').toStdString();
    EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    RecordProperty("heldClickLongestGapMs", static_cast<int>(heartbeat.longestGapMs()));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !manager.isReadingLook(); }));
    EXPECT_EQ(received, QStringList{"Warm.qvk4 warm-lut"});
    EXPECT_EQ(selected, QStringList{"my-looks Warm.qvk4"});
    EXPECT_EQ(manager.appliedLookPath(), pathOf("Warm.qvk4"));

    // Only one file held: the look clicked after it wins.
    received.clear();
    selected.clear();
    share.clearCalls();
    share.setDelay(kStallMs, QStringLiteral("/Cool.qvk4"));
    GuiHeartbeat second;
    second.start();
    emit tree->clicked(cool);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil(
        [&] { return !share.calls().filter(QStringLiteral("/Cool.qvk4")).isEmpty(); }));
    emit tree->clicked(soft);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !received.isEmpty(); }));
    second.stop();
    guiCalls = share.callsFromThread(gui);
    calls = share.calls();
    EXPECT_TRUE(manager.isReadingLook()) << "the held read ended before the share answered";
    share.setDelay(0);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !manager.isReadingLook(); }));
    EXPECT_EQ(guiCalls, 0) << calls.join('\n').toStdString();
    EXPECT_LE(second.longestGapMs(), kGuiGapBoundMs);
    EXPECT_EQ(received, QStringList{"Soft.qvk4 soft-lut"});
    EXPECT_EQ(selected, QStringList{"my-looks Soft.qvk4"});
    EXPECT_EQ(manager.appliedLookPath(), pathOf("Soft.qvk4"));
    // A second click on the applied look still switches it off, at once.
    emit tree->clicked(soft);
    EXPECT_TRUE(manager.appliedLookPath().isEmpty());
    EXPECT_EQ(sdk.loadsOnGuiThread(), 0);
}

// A look deleted from the panel while the share holds its calls: once the question is answered the
// window never waits, and the file goes when the share answers.
// Right-clicking a look while every call on the share waits: the menu opens at once from what the listing
// learnt, with its entries, and the GUI thread asks the share nothing; a folder's row has no menu.
TEST_F(MyLooksOnAStalledShareTest, TheLooksMenuOpensAtOnceWhileTheShareStalls)
{
    source.writeLook("Warm.qvk4", qvk4Look("warm-lut"));
    ASSERT_TRUE(QDir().mkpath(source.path() + QStringLiteral("/Folder")));
    StallingShare share(source.path(), mounts.filePath(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    AppSettings::setMyLooksRoot(share.mountPoint());
    LookLibraryManager manager(library.path(), &sdk);
    recordLoadedFolders(manager.myLooksModel());
    manager.init(&window);
    window.show();
    ASSERT_TRUE(waitUntilLoaded(manager.myLooksModel(), share.mountPoint()));
    QTreeView* tree = manager.myLooksView()->treeView();
    const auto rowOf = [&](const char* name) {
        return manager.myLooksProxy()->mapFromSource(
            manager.myLooksModel()->index(share.mountPoint() + QLatin1Char('/') + name));
    };
    const QModelIndex warm = rowOf("Warm.qvk4");
    const QModelIndex folder = rowOf("Folder");
    ASSERT_TRUE(warm.isValid() && folder.isValid());
    const QPoint warmAt = tree->visualRect(warm).center();
    const QPoint folderAt = tree->visualRect(folder).center();
    const pid_t gui = currentThreadId();

    share.clearCalls();
    share.setDelay(10000);
    // Each menu shown is recorded and closed.
    QStringList shown;
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        for (QAction* action : menu->actions())
            shown << action->text();
        menu->close();
    });
    closer.start();
    HeldClock clock;
    emit tree->customContextMenuRequested(warmAt);
    const qint64 took = clock.elapsedMs();
    emit tree->customContextMenuRequested(folderAt);
    closer.stop();
    const int guiCalls = share.callsFromThread(gui);
    const QStringList calls = share.calls();
    share.setDelay(0);
    EXPECT_LT(took, kGuiGapBoundMs);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Show in File Manager"), QStringLiteral("Delete")}));
    EXPECT_EQ(guiCalls, 0) << calls.join('\n').toStdString();
}

TEST_F(MyLooksOnAStalledShareTest, ALookIsDeletedOffTheWindow)
{
    source.writeLook("Warm.qvk4", qvk4Look("warm-lut"));
    StallingShare share(source.path(), mounts.filePath(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    AppSettings::setMyLooksRoot(share.mountPoint());
    LookLibraryManager manager(library.path(), &sdk);
    recordLoadedFolders(manager.myLooksModel());
    manager.init(&window);
    ASSERT_TRUE(waitUntilLoaded(manager.myLooksModel(), share.mountPoint()));
    const QString warm = share.mountPoint() + QStringLiteral("/Warm.qvk4");
    const pid_t gui = currentThreadId();
    constexpr int kStallMs = 3000;

    share.clearCalls();
    share.setDelay(kStallMs, QStringLiteral("/Warm.qvk4"));
    // Measured from the answer to the question on.
    std::optional<GuiHeartbeat> heartbeat;
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || heartbeat)
            return;
        heartbeat.emplace();
        box->button(QMessageBox::Yes)->click();
    });
    answer.start();
    manager.deleteLookFile(warm);
    answer.stop();
    ASSERT_TRUE(heartbeat.has_value()) << "no question was asked";
    ASSERT_TRUE(BoundaryTesting::processEventsUntil(
        [&] { return !share.calls().filter(QStringLiteral("/Warm.qvk4")).isEmpty(); }));
    runEventLoopFor(kStallMs / 2);
    heartbeat->stop();
    const int guiCalls = share.callsFromThread(gui);
    const QStringList calls = share.calls();
    EXPECT_TRUE(manager.isDeletingLook()) << "the deletion ended before the share answered";
    share.setDelay(0);
    EXPECT_EQ(guiCalls, 0) << calls.join('\n').toStdString();
    EXPECT_LE(heartbeat->longestGapMs(), kGuiGapBoundMs);
    RecordProperty("deleteLongestGapMs", static_cast<int>(heartbeat->longestGapMs()));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !manager.isDeletingLook(); }));
    EXPECT_FALSE(QFileInfo::exists(source.path() + QStringLiteral("/Warm.qvk4")));
}

// The panel shown again and its folder's watcher firing while the share holds its calls: whether the
// folder is there is learnt off the GUI thread, and the panel follows once the share answers.
TEST_F(MyLooksOnAStalledShareTest, TheFolderIsLookedAtAgainOffTheWindow)
{
    source.writeLook("looks/Warm.qvk4", qvk4Look());
    StallingShare share(source.path(), mounts.filePath(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    const QString root = share.mountPoint() + QStringLiteral("/looks");
    AppSettings::setMyLooksRoot(root);
    LookLibraryManager manager(library.path(), &sdk);
    recordLoadedFolders(manager.myLooksModel());
    manager.init(&window);
    QDockWidget* dock = nullptr;
    ASSERT_NO_FATAL_FAILURE(showDock(600, dock));
    ASSERT_TRUE(waitUntilLoaded(manager.myLooksModel(), root));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !manager.isCheckingMyLooksFolder(); }));
    // The look's thumbnail made before the share stalls: only the folder's check is under test here.
    const QString warm = root + QStringLiteral("/Warm.qvk4");
    const QImage placeholder = LookThumbnailProvider::placeholder(QSize(100, 69)).toImage();
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] {
        const QImage thumbnail = manager.thumbnailProvider()->thumbnail(warm, QSize(100, 69)).toImage();
        return !manager.thumbnailProvider()->isPending(warm) && !thumbnail.isNull() && thumbnail != placeholder;
    }));
    QLabel* empty = manager.myLooksView()->emptyLabel();
    ASSERT_TRUE(empty->isHidden()) << empty->text().toStdString();
    auto* watch = manager.findChild<LookFolderWatch*>();
    ASSERT_NE(watch, nullptr);

    const pid_t gui = currentThreadId();
    constexpr int kStallMs = 3000;
    share.clearCalls();
    share.setDelay(kStallMs);
    // The folder goes behind the share's back (no call on the share), once nothing can learn it but
    // through the held share.
    ASSERT_TRUE(QDir(source.file(QStringLiteral("looks"))).removeRecursively());
    GuiHeartbeat heartbeat;
    heartbeat.start();
    dock->hide();
    dock->show();
    ASSERT_TRUE(QMetaObject::invokeMethod(watch, "changed"));
    EXPECT_TRUE(manager.isCheckingMyLooksFolder());
    runEventLoopFor(kStallMs / 2);
    heartbeat.stop();
    const int guiCalls = share.callsFromThread(gui);
    const QStringList calls = share.calls();
    EXPECT_TRUE(empty->isHidden()) << "learnt before the share answered";
    share.setDelay(0);
    EXPECT_EQ(guiCalls, 0) << calls.join('\n').toStdString();
    EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    RecordProperty("longestGapMs", static_cast<int>(heartbeat.longestGapMs()));
    // The checks did wait on the share meanwhile.
    EXPECT_FALSE(calls.filter(QStringLiteral("/looks")).isEmpty()) << calls.join('\n').toStdString();
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !manager.isCheckingMyLooksFolder(); }));
    EXPECT_FALSE(empty->isHidden());
    EXPECT_TRUE(empty->text().contains(QStringLiteral("does not exist"))) << empty->text().toStdString();
}


// The looks the My Looks panel lists under its root when that root is the folder; empty otherwise.
QStringList listedUnder(LookLibraryManager& manager, const QString& folder)
{
    const QModelIndex root = manager.myLooksView()->treeView()->rootIndex();
    if (!root.isValid() || root.data(QFileSystemModel::FilePathRole).toString() != folder)
        return {};
    return listedNames(manager.myLooksProxy(), root);
}

// A folder of a share that holds its calls chosen in the preferences: the choice answers at once and
// the window never waits on the share; the folder is handed to the panel only once the share answers.
// A My Looks folder on a share that answers every call slowly (300 ms): the panel says that the folder is
// too slow to be listed, and the folder is not asked about without a pause meanwhile.
TEST_F(MyLooksOnAStalledShareTest, ASlowFolderSaysSoAndIsNotAskedWithoutAPause)
{
    source.writeLook("looks/Warm.qvk4", qvk4Look("warm-lut"));
    StallingShare share(source.path(), mounts.filePath(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    const QString root = share.mountPoint() + QStringLiteral("/looks");
    LookFolder local;
    AppSettings::setMyLooksRoot(local.path());
    LookLibraryManager manager(library.path(), &sdk);
    recordLoadedFolders(manager.myLooksModel());
    manager.init(&window);
    QDockWidget* dock = nullptr;
    ASSERT_NO_FATAL_FAILURE(showDock(600, dock));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !manager.isCheckingMyLooksFolder(); }));

    share.setDelay(300);
    share.clearCalls();
    // The settings file is written by whoever chose the folder, before the manager is told.
    AppSettings::setMyLooksRoot(root);
    GuiHeartbeat heartbeat;
    heartbeat.start();
    manager.onMyLooksRootChanged();
    const QLabel* notice = manager.myLooksView()->noticeLabel();
    EXPECT_TRUE(BoundaryTesting::processEventsUntil([&] {
        return notice->text()
            == QStringLiteral("The My Looks folder answers too slowly to be listed; it is looked at again in a while.");
    }));
    runEventLoopFor(3000);
    heartbeat.stop();
    // Asked once every 600 ms without a pause, the folder would be asked some 25 times by now.
    const qsizetype asked = share.calls().filter(QRegularExpression(QStringLiteral("^getattr\t\\d+\t/looks$"))).size();
    RecordProperty("folderCalls", static_cast<int>(asked));
    EXPECT_LT(asked, 16);
    share.setDelay(0);
    EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
}

TEST_F(MyLooksOnAStalledShareTest, AShareFolderChosenAsMyLooksIsLearntOffTheWindow)
{
    LookFolder local;
    local.writeLook("Local.qvk4", qvk4Look("local-lut"));
    source.writeLook("looks/Warm.qvk4", qvk4Look("warm-lut"));
    StallingShare share(source.path(), mounts.filePath(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    const QString root = share.mountPoint() + QStringLiteral("/looks");
    AppSettings::setMyLooksRoot(local.path());
    LookLibraryManager manager(library.path(), &sdk);
    recordLoadedFolders(manager.myLooksModel());
    manager.init(&window);
    QDockWidget* dock = nullptr;
    ASSERT_NO_FATAL_FAILURE(showDock(600, dock));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil(
        [&] { return listedUnder(manager, local.path()) == QStringList{"Local.qvk4"}; }));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !manager.isCheckingMyLooksFolder(); }));

    const pid_t gui = currentThreadId();
    constexpr int kStallMs = 3000;
    share.clearCalls();
    share.setDelay(kStallMs);
    AppSettings::setMyLooksRoot(root);
    GuiHeartbeat heartbeat;
    heartbeat.start();
    manager.onMyLooksRootChanged();
    EXPECT_TRUE(manager.isCheckingMyLooksFolder());
    // Past the first held call: what it learnt comes back while the share still holds its calls.
    runEventLoopFor(kStallMs * 3 / 2);
    heartbeat.stop();
    const int guiCalls = share.callsFromThread(gui);
    const QStringList calls = share.calls();
    EXPECT_TRUE(listedUnder(manager, root).isEmpty()) << "shown before the share answered";
    share.setDelay(0);
    EXPECT_EQ(guiCalls, 0) << calls.join('\n').toStdString();
    EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    RecordProperty("longestGapMs", static_cast<int>(heartbeat.longestGapMs()));
    EXPECT_FALSE(calls.filter(QStringLiteral("/looks")).isEmpty()) << calls.join('\n').toStdString();

    share.clearCalls();
    ASSERT_TRUE(BoundaryTesting::processEventsUntil(
        [&] { return listedUnder(manager, root) == QStringList{"Warm.qvk4"}; }));
    EXPECT_TRUE(manager.myLooksView()->emptyLabel()->isHidden());
    EXPECT_FALSE(manager.myLooksView()->treeView()->isHidden());
    // What the file model itself still does on the GUI thread once the share answers.
    RecordProperty("guiCallsOnceAnswered", share.callsFromThread(gui));
}

// The folder removed and made again behind the share's back while the share holds its calls, each
// time looked at again (the panel shown again): the panel says it is gone, and lists it again once the
// share answers, and the window never waits on the share meanwhile.
TEST_F(MyLooksOnAStalledShareTest, AFolderGoneAndBackIsFollowedOffTheWindow)
{
    source.writeLook("looks/Warm.qvk4", qvk4Look("warm-lut"));
    StallingShare share(source.path(), mounts.filePath(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    const QString root = share.mountPoint() + QStringLiteral("/looks");
    AppSettings::setMyLooksRoot(root);
    LookLibraryManager manager(library.path(), &sdk);
    recordLoadedFolders(manager.myLooksModel());
    manager.init(&window);
    QDockWidget* dock = nullptr;
    ASSERT_NO_FATAL_FAILURE(showDock(600, dock));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil(
        [&] { return listedUnder(manager, root) == QStringList{"Warm.qvk4"}; }));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !manager.isCheckingMyLooksFolder(); }));
    QLabel* empty = manager.myLooksView()->emptyLabel();
    const pid_t gui = currentThreadId();
    constexpr int kStallMs = 1000;
    const auto lookAgain = [&] {
        dock->hide();
        dock->show();
    };

    // Gone: learnt through the held share; the panel says so with no call of its own on the share.
    share.clearCalls();
    share.setDelay(kStallMs);
    ASSERT_TRUE(QDir(source.file(QStringLiteral("looks"))).removeRecursively());
    GuiHeartbeat gone;
    gone.start();
    lookAgain();
    // Each of the folder check's calls is held a second, and a loaded machine makes a dozen or more of them.
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] {
        return !manager.isCheckingMyLooksFolder() && empty->text().contains(QStringLiteral("does not exist"));
    }, 40000)) << empty->text().toStdString() << " checking: " << manager.isCheckingMyLooksFolder() << "\n"
        << share.calls().join('\n').toStdString();
    // Whatever it does next with what it learnt, still under the held share.
    runEventLoopFor(kStallMs * 2);
    gone.stop();
    int guiCalls = share.callsFromThread(gui);
    QStringList calls = share.calls();
    EXPECT_EQ(guiCalls, 0) << calls.join('\n').toStdString();
    EXPECT_LE(gone.longestGapMs(), kGuiGapBoundMs);
    RecordProperty("goneLongestGapMs", static_cast<int>(gone.longestGapMs()));
    EXPECT_FALSE(empty->isHidden());
    EXPECT_TRUE(manager.myLooksView()->treeView()->isHidden());

    // Back: the share still holds its calls, so it is not handed to the panel yet.
    share.setDelay(0);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !manager.isCheckingMyLooksFolder(); }));
    share.clearCalls();
    share.setDelay(kStallMs);
    source.writeLook("looks/Warm.qvk4", qvk4Look("warm-lut"));
    GuiHeartbeat back;
    back.start();
    lookAgain();
    // Past the first check of the folder, which comes back while the share still holds its calls.
    runEventLoopFor(kStallMs * 6);
    back.stop();
    guiCalls = share.callsFromThread(gui);
    calls = share.calls();
    EXPECT_TRUE(manager.myLooksView()->treeView()->isHidden()) << "shown before the share answered";
    share.setDelay(0);
    EXPECT_EQ(guiCalls, 0) << calls.join('\n').toStdString();
    EXPECT_LE(back.longestGapMs(), kGuiGapBoundMs);
    RecordProperty("backLongestGapMs", static_cast<int>(back.longestGapMs()));
    EXPECT_FALSE(calls.filter(QStringLiteral("/looks")).isEmpty()) << calls.join('\n').toStdString();
    // The model still holds the rows it read before the folder went: the panel shows them again.
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] {
        return !manager.myLooksView()->treeView()->isHidden() && listedUnder(manager, root) == QStringList{"Warm.qvk4"};
    })) << empty->text().toStdString();
    EXPECT_TRUE(empty->isHidden());
}


// One thumbnail provider serves both panels: looks of the share made again (their files changed) while
// the share holds its calls refresh the share's rows and touch no file from the GUI thread, neither in
// the panel of the share nor in the other panel, nor for a look of a folder the panel has not listed.
TEST_F(MyLooksOnAStalledShareTest, AThumbnailMadeAgainFindsItsRowWithoutTheShare)
{
    source.writeLook("Warm.qvk4", qvk4Look("warm-lut"));
    source.writeLook("a/b/c/Deep.qvk4", qvk4Look("deep-lut"));
    library.writeLook("Local.qvk4", qvk4Look("local-lut"));
    StallingShare share(source.path(), mounts.filePath(QStringLiteral("share")));
    if (!share.ok())
        GTEST_SKIP() << share.why().toStdString();
    LookThumbnailProvider provider(&sdk);
    QFileSystemModel shareFiles;
    QFileSystemModel localFiles;
    LookFileFilterProxyModel mine(&sdk);
    LookFileFilterProxyModel others(&sdk);
    for (auto [files, proxy, root] : {std::tuple{&shareFiles, &mine, share.mountPoint()},
             std::tuple{&localFiles, &others, library.path()}}) {
        recordLoadedFolders(files);
        files->setRootPath(root);
        files->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
        proxy->setSourceModel(files);
        proxy->setThumbnailProvider(&provider);
        ASSERT_TRUE(waitUntilLoaded(files, root));
    }
    const QString look = share.mountPoint() + QStringLiteral("/Warm.qvk4");
    const QPersistentModelIndex row = mine.mapFromSource(shareFiles.index(look));
    ASSERT_TRUE(row.isValid());
    QSignalSpy changed(&mine, &QAbstractItemModel::dataChanged);
    row.data(Qt::DecorationRole);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !changed.isEmpty(); }));
    EXPECT_EQ(changed.first().at(0).toModelIndex(), QModelIndex(row));
    row.data(Qt::DecorationRole);
    // A look of a folder not listed here, its thumbnail asked for as another view would.
    const QString deep = share.mountPoint() + QStringLiteral("/a/b/c/Deep.qvk4");
    QSignalSpy ready(&provider, &LookThumbnailProvider::thumbnailReady);
    provider.thumbnail(deep, QSize(100, 69));
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return ready.contains(QVariantList{deep}); }));
    changed.clear();

    const pid_t gui = currentThreadId();
    share.clearCalls();
    share.setDelay(3000);
    GuiHeartbeat heartbeat;
    heartbeat.start();
    // As the delegate does when it sees the look file change.
    QTimer::singleShot(50, &provider, [&] {
        provider.forget(look);
        provider.forget(deep);
    });
    runEventLoopFor(800);
    heartbeat.stop();
    const int guiCalls = share.callsFromThread(gui);
    const QStringList calls = share.calls();
    share.setDelay(0);

    EXPECT_EQ(guiCalls, 0) << calls.join('\n').toStdString();
    EXPECT_LE(heartbeat.longestGapMs(), kGuiGapBoundMs) << heartbeat.told();
    RecordProperty("longestGapMs", static_cast<int>(heartbeat.longestGapMs()));
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.first().at(0).toModelIndex(), QModelIndex(row));
    EXPECT_EQ(changed.first().at(2).value<QList<int>>(), QList<int>{Qt::DecorationRole});
}

} // namespace
