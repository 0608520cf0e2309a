/*
 * Drives the file browser's widgets and models with real files in scratch folders and checks what
 * the user would see: menu entries, inline renaming, copies on disk, selection and pane heights.
 * The fixture chains a file system model, a proxy and a selection model into one tree, and
 * replaces the menu's run with a callback that records the entries and picks one by its text.
 * Listing, clip state and editors arrive through the event loop, so tests poll with
 * processEventsUntil before they rely on them. The later tests build their own smaller set-ups,
 * without the fixture.
 */
#include "BoundaryTestSupport.h"
#include "DialogSupport.h"
#include "FileBrowserTestSupport.h"
#include "QtPrinters.h"
#include "Presentation/FileSystem/FileSelectionCoordinator.h"
#include "Presentation/FileSystem/FileSelectionModel.h"
#include "Presentation/FileSystem/FileSystemDelegate.h"
#include "Presentation/FileSystem/FileSystemDockWidget.h"
#include "Presentation/FileSystem/FileSystemPresenter.h"
#include "Presentation/FileSystem/FileSystemProxyModel.h"
#include "Presentation/FileSystem/FileSystemView.h"
#include "TestHome.h"
#include "Utils/FileReveal.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using BoundaryTesting::processEventsUntil;
using BoundaryTesting::ScratchFolder;
using namespace FileBrowserTesting;

// One entry of a context menu as the user would see it. The defaulted comparison lets a whole menu
// be checked against a vector, order included.
struct MenuEntry {
    QString text;
    bool enabled;
    bool operator==(const MenuEntry&) const = default;
};

// Googletest prints this when two menus differ, so a disabled entry reads as "Rename (disabled)".
std::ostream& operator<<(std::ostream& out, const MenuEntry& e)
{
    return out << e.text.toStdString() << (e.enabled ? "" : " (disabled)");
}

// One tree of the view over a scratch folder, its menus answered by the test.
class FileSystemViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureBrowserApplication();
        FileSystemPresenter::configureFileSystemModel(&model);
        // The proxy only announces a frame file; this handler records it, split into folder and
        // file name, in the same map the proxy was given.
        QObject::connect(&proxy, &FileSystemProxyModel::sequenceFileDetected, &proxy, [this](const QString& path) {
            const QFileInfo file(path);
            FileSequence::addFrameFile(map, file.path().toStdString(), file.fileName().toStdString());
        });
        // Stands in for running the menu, which would otherwise wait for a user. It records every
        // entry but the separators, then returns the enabled action whose text equals choice, or
        // null, which means nothing was picked. The loop goes on after a match so that the
        // recorded menu is complete.
        view.setMenuRunner([this](QMenu& menu, const QPoint&) -> QAction* {
            shownMenu.clear();
            QAction* chosen = nullptr;
            for (QAction* action : menu.actions()) {
                if (action->isSeparator())
                    continue;
                shownMenu.push_back({action->text(), action->isEnabled()});
                if (action->text() == choice && action->isEnabled())
                    chosen = action;
            }
            return chosen;
        });
        view.resize(400, 600);
        view.show();
    }
    // A test may install a handler that captures its local variables by reference, so it must be
    // gone before the next test runs.
    void TearDown() override { FileReveal::setRevealHandler({}); }

    // Lists the scratch folder and puts it into the tree. The count is that of the entries in the
    // source model, before the proxy folds or hides any, so each frame file of a sequence counts.
    void list(int rows)
    {
        model.setRootPath(dir.path());
        ASSERT_TRUE(waitForRows(model, dir.path(), rows));
        view.setUserDirTreeModel(&proxy, &selection, proxy.mapFromSource(model.index(dir.path())));
        // The menus of its files need the root's writability, learnt off the GUI thread.
        ASSERT_TRUE(processEventsUntil(
            [&] { return proxy.rowCount(tree()->rootIndex()) >= 1 && proxy.folderWritable(dir.path()).has_value(); }));
    }
    QTreeView* tree() const { return view.userDirTree(); }
    // Gives the proxy's index for a path, which is invalid if the proxy shows no row for that
    // file. Look it up anew after the folder changes instead of keeping it.
    QModelIndex row(const QString& path) const { return proxy.mapFromSource(model.index(path)); }
    // Opens the row's context menu and picks the entry with the text (none for an empty text).
    std::vector<MenuEntry> menuOf(const QString& path, const QString& pick = {})
    {
        choice = pick;
        // Cleared here as well as in the runner, so that a menu that never opens gives an empty
        // list and not the entries of the previous one.
        shownMenu.clear();
        // The menu is asked for at a point in the viewport, so the row has to be scrolled into
        // view before its rectangle is taken.
        tree()->scrollTo(row(path));
        view.showContextMenu(tree(), tree()->visualRect(row(path)).center());
        return shownMenu;
    }

    // Widgets need a QApplication when they are constructed, and SetUp runs only after all members
    // exist. Keep this member ahead of the model and the view.
    struct Application {
        Application() { ensureBrowserApplication(); }
    } application;
    TestHome home;
    ScratchFolder dir{"fileview"};
    // The order of these members matters: the proxy takes pointers to the model and the map, and
    // the selection takes pointers to the proxy and the coordinator. Destruction runs in reverse,
    // so the view goes before the models it shows.
    QFileSystemModel model;
    FileSequence::SequenceMap map;
    FileSystemProxyModel proxy{&model, &map};
    FileSelectionCoordinator coordinator;
    FileSelectionModel selection{&proxy, &coordinator};
    FileSystemView view;
    QString choice;
    std::vector<MenuEntry> shownMenu;
};

TEST_F(FileSystemViewTest, MenusOfFoldersFilesSequencesAndClipsThatNeedRecovery)
{
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("folder"))));
    writeBytes(dir.file(QStringLiteral("B001.mov")), "mov");
    writeClip(dir.file(QStringLiteral("A002.mxf")), false);
    for (const char* name : {"A001C001.0000001.qrv", "A001C001.0000002.qrv"})
        writeBytes(dir.file(QLatin1String(name)), "frame");
    // Five entries on disk: the folder, two clips and two frames.
    list(5);
    // Each pass reads the tooltip, drops the value and then asks for the recovery flag. The flag
    // must be set before the menus are opened, as the recovery entry checked below depends on it.
    ASSERT_TRUE(processEventsUntil([&] {
        (void)row(dir.file(QStringLiteral("A002.mxf"))).data(Qt::ToolTipRole);
        return row(dir.file(QStringLiteral("A002.mxf"))).data(FileSystemProxyModel::RecoveryRole).toBool();
    }));

    EXPECT_EQ(menuOf(dir.file(QStringLiteral("folder"))),
        (std::vector<MenuEntry>{{"Show in File Manager", true}, {"Verify Clips", true}, {"Create Hash List", true},
            {"Check Hash List", true}}));
    EXPECT_EQ(menuOf(dir.file(QStringLiteral("B001.mov"))),
        (std::vector<MenuEntry>{{"Show in File Manager", true}, {"Rename", true}, {"Duplicate", true},
            {"Verify Clip", true}, {"Compare with…", true}}));
    EXPECT_EQ(menuOf(dir.file(QStringLiteral("A002.mxf"))),
        (std::vector<MenuEntry>{{"Show in File Manager", true}, {"Rename", true}, {"Duplicate", true},
            {"Save recovered Clip", true}, {"Verify Clip", true}, {"Compare with…", true}}));
    // Does not presume which frame stands for the sequence: the last one that has a row in the
    // proxy is taken.
    QString sequence;
    for (const char* name : {"A001C001.0000001.qrv", "A001C001.0000002.qrv"})
        if (row(dir.file(QLatin1String(name))).isValid())
            sequence = dir.file(QLatin1String(name));
    ASSERT_FALSE(sequence.isEmpty());
    // A sequence keeps the Rename entry but shows it disabled, whereas the folder's menu lacks it
    // altogether.
    EXPECT_EQ(menuOf(sequence),
        (std::vector<MenuEntry>{{"Show in File Manager", true}, {"Rename", false}, {"Duplicate", true},
            {"Verify Clip", true}, {"Compare with…", true}}));

    QStringList revealed;
    FileReveal::setRevealHandler([&](const QString& path) { revealed << path; });
    QStringList recover;
    QObject::connect(&view, &FileSystemView::clipToRecoverSelected, [&](const QString& path) { recover << path; });
    // The two picks leave by different routes, the reveal handler and a signal of the view.
    // Exactly one path in each list shows that neither pick set off the other.
    menuOf(dir.file(QStringLiteral("folder")), QStringLiteral("Show in File Manager"));
    menuOf(dir.file(QStringLiteral("A002.mxf")), QStringLiteral("Save recovered Clip"));
    EXPECT_EQ(revealed, QStringList{dir.file(QStringLiteral("folder"))});
    EXPECT_EQ(recover, QStringList{dir.file(QStringLiteral("A002.mxf"))});
}

TEST_F(FileSystemViewTest, RenameRenamesTheFileOnDisk)
{
    writeBytes(dir.file(QStringLiteral("A001C001.mxf")), "clip");
    list(1);
    // The file system model renames once it knows the file's permissions.
    ASSERT_TRUE(processEventsUntil(
        [&] { return model.flags(model.index(dir.file(QStringLiteral("A001C001.mxf")))) & Qt::ItemIsEditable; }));
    menuOf(dir.file(QStringLiteral("A001C001.mxf")), QStringLiteral("Rename"));
    QLineEdit* editor = nullptr;
    // Item views parent their inline editor to the viewport, so it is searched for there. Waiting
    // for the selected text too makes sure the preselection is done before the text is replaced.
    ASSERT_TRUE(processEventsUntil([&] {
        editor = tree()->viewport()->findChild<QLineEdit*>();
        return editor != nullptr && editor->selectedText() == QLatin1String("A001C001");
    }));
    EXPECT_EQ(editor->text(), QStringLiteral("A001C001.mxf"));
    editor->setText(QStringLiteral("B002C003.mxf"));
    // A row update while editing (its clip state arriving) keeps what was typed.
    const QModelIndex editing = row(dir.file(QStringLiteral("A001C001.mxf")));
    // Emitted by hand to imitate such an update, with the decoration as the only changed role.
    emit proxy.dataChanged(editing, editing, {Qt::DecorationRole});
    EXPECT_EQ(editor->text(), QStringLiteral("B002C003.mxf"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(processEventsUntil([&] { return QFileInfo::exists(dir.file(QStringLiteral("B002C003.mxf"))); }));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("A001C001.mxf"))));
}

TEST_F(FileSystemViewTest, DuplicateCopiesBesideTheFileUnderAFreeName)
{
    writeBytes(dir.file(QStringLiteral("A001.mxf")), "clip bytes");
    writeBytes(dir.file(QStringLiteral("A001.0000001.qrv")), "frame");
    list(2);
    // Each round duplicates the original again, so the free names come out as A001_copy.mxf,
    // A001_copy1.mxf and A001_copy2.mxf.
    for (int copy = 0; copy < 3; ++copy) {
        menuOf(dir.file(QStringLiteral("A001.mxf")), QStringLiteral("Duplicate"));
        // If an inline editor is open after the copy, Escape closes it without a rename. The wait
        // then lets it vanish, so that the next round does not find the old editor.
        if (QWidget* editor = tree()->viewport()->findChild<QLineEdit*>())
            QTest::keyClick(editor, Qt::Key_Escape);
        processEventsUntil([&] {
            auto* open = tree()->viewport()->findChild<QLineEdit*>();
            return open == nullptr || !open->isVisible();
        });
    }
    for (const char* name : {"A001_copy.mxf", "A001_copy1.mxf", "A001_copy2.mxf"}) {
        QFile copy(dir.file(QLatin1String(name)));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(copy.readAll(), QByteArray("clip bytes"));
    }
    ASSERT_TRUE(processEventsUntil([&] { return row(dir.file(QStringLiteral("A001.0000001.qrv"))).isValid(); }));
    menuOf(dir.file(QStringLiteral("A001.0000001.qrv")), QStringLiteral("Duplicate"));
    // Checked without waiting: the copy has to be on disk by the time the menu pick returns.
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("A001.0000001_copy.qrv"))));
    // The copy is no frame file and shows as a row of its own.
    EXPECT_TRUE(processEventsUntil([&] { return row(dir.file(QStringLiteral("A001.0000001_copy.qrv"))).isValid(); }));
}

TEST_F(FileSystemViewTest, ARightButtonPressLeavesTheSelection)
{
    writeBytes(dir.file(QStringLiteral("A.mxf")), "a");
    writeBytes(dir.file(QStringLiteral("B.mxf")), "b");
    list(2);
    selection.setCurrentIndex(row(dir.file(QStringLiteral("A.mxf"))), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Sent to the viewport, where item views receive their mouse events, and aimed at the row that
    // is not selected.
    QTest::mousePress(tree()->viewport(), Qt::RightButton, {}, tree()->visualRect(row(dir.file(QStringLiteral("B.mxf")))).center());
    EXPECT_EQ(selection.currentIndex(), row(dir.file(QStringLiteral("A.mxf"))));
    EXPECT_TRUE(selection.isSelected(row(dir.file(QStringLiteral("A.mxf")))));
}

TEST(FileSystemDockTest, TheSaveButtonStartsDisabledAndFollowsTheRecoveryFlag)
{
    ensureBrowserApplication();
    TestHome home;
    QMainWindow window;
    auto* view = new FileSystemView();
    auto* dock = new FileSystemDockWidget(QStringLiteral("File System"), view, &window);
    EXPECT_EQ(window.dockWidgetArea(dock), Qt::RightDockWidgetArea);
    EXPECT_EQ(dock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    QToolButton* save = dock->saveRecoveryClipButton();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(save->toolTip(), QStringLiteral("Save recovered Clip"));
    int triggers = 0;
    QObject::connect(dock, &FileSystemDockWidget::triggerSaveRecoveryClip, [&] { ++triggers; });
    // A click on a disabled button does nothing, so of the two clicks only the one made while the
    // flag is true is counted.
    dock->onEnableSaveRecoveryClip(true);
    save->click();
    dock->onEnableSaveRecoveryClip(false);
    save->click();
    EXPECT_EQ(triggers, 1);
    EXPECT_TRUE(dock->isAncestorOf(view));
}

TEST(FileSystemDelegateTest, TheEditorPreselectsTheNameBeforeItsSuffix)
{
    ensureBrowserApplication();
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("A001C001.mxf")));
    model.appendRow(new QStandardItem(QStringLiteral("README")));
    FileSystemDelegate delegate;
    QWidget parent;
    // A name without a suffix is selected as a whole, as README shows.
    for (const auto& [row, selected] : {std::pair{0, "A001C001"}, std::pair{1, "README"}}) {
        // The pointer deletes the editor at the end of each pass, which also takes it off its
        // parent, so the parent does not delete it again.
        std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, {}, model.index(row, 0)));
        auto* line = qobject_cast<QLineEdit*>(editor.get());
        ASSERT_NE(line, nullptr);
        delegate.setEditorData(line, model.index(row, 0));
        // The selection is polled for, as it need not be there yet when setEditorData returns.
        ASSERT_TRUE(processEventsUntil([&] { return line->hasSelectedText(); }));
        EXPECT_EQ(line->selectedText(), QLatin1String(selected));
    }
}

TEST(FileSystemViewSplitterTest, TheDefaultClipsPaneGetsTheHeightOfItsRowsUpToAThird)
{
    ensureBrowserApplication();
    QStandardItemModel model;
    for (int row = 0; row < 3; ++row)
        model.appendRow(new QStandardItem(QStringLiteral("clip %1").arg(row)));
    FileSystemView view;
    // The splitter keeps a pane at its widget's minimum size; the rows alone decide here.
    view.defaultClipsTree()->setMinimumHeight(1);
    view.resize(300, 610);
    view.show();
    view.setDefaultClipsTreeModel(&model, nullptr, {});
    ASSERT_TRUE(processEventsUntil([&] { return view.splitter()->height() > 0; }));
    const QList<int> before = view.splitter()->sizes();
    // A view gives -1 as the hint for a row it cannot measure; the lower bound keeps the expected
    // height positive.
    const int rowHeight = std::max(view.defaultClipsTree()->sizeHintForRow(0), 1);
    view.onDefaultClipsTreeExpandedOrCollapsed();
    // With rows 20 high and a splitter of 600, 3 * 20 + 10 = 70 is below 600 / 3 = 200, so 70 is
    // wanted. Rows 70 high would ask for 220 and be held to 200.
    const int wanted = std::min(rowHeight * 3 + 10, view.splitter()->height() / 3);
    const QList<int> after = view.splitter()->sizes();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0], wanted);
    // The total stays the same: what the first pane gains or loses comes from the other two.
    EXPECT_EQ(after[0] + after[1] + after[2], before[0] + before[1] + before[2]);
}

TEST(FileSelectionTest, TheCurrentClipStaysHighlightedAndOneFolderAtATime)
{
    ensureBrowserApplication();
    TestHome home;
    ScratchFolder dir{"fileselection"};
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("drive"))));
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("home/folder"))));
    writeBytes(dir.file(QStringLiteral("drive/A.mxf")), "a");
    writeBytes(dir.file(QStringLiteral("home/B.mxf")), "b");
    QFileSystemModel model;
    FileSystemPresenter::configureFileSystemModel(&model);
    model.setRootPath(dir.path());
    ASSERT_TRUE(waitForRows(model, dir.file(QStringLiteral("drive")), 1));
    ASSERT_TRUE(waitForRows(model, dir.file(QStringLiteral("home")), 2));
    FileSequence::SequenceMap map;
    FileSystemProxyModel drivesProxy(&model, &map);
    FileSystemProxyModel homeProxy(&model, &map);
    // Both selection models share this coordinator, which is their only link: a choice in one tree
    // can thus change the selection in the other.
    FileSelectionCoordinator coordinator;
    FileSelectionModel drives(&drivesProxy, &coordinator);
    FileSelectionModel user(&homeProxy, &coordinator);
    // Both proxies sit on the same source model, but an index belongs to one proxy only, so the
    // caller names the proxy of the tree it selects in.
    auto rowIn = [&](FileSystemProxyModel& proxy, const char* path) {
        return proxy.mapFromSource(model.index(dir.file(QLatin1String(path))));
    };
    const auto pick = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;

    // Choosing a clip in the second tree takes the selection away from the first, leaving one
    // current clip across both.
    user.setCurrentIndex(rowIn(homeProxy, "home/B.mxf"), pick);
    drives.setCurrentIndex(rowIn(drivesProxy, "drive/A.mxf"), pick);
    EXPECT_FALSE(user.hasSelection());
    EXPECT_EQ(coordinator.lastSelectedClipPath(), dir.file(QStringLiteral("drive/A.mxf")));

    // Choosing a folder in the other tree does not replace the clip: A.mxf stays highlighted while
    // the folder is selected.
    user.setCurrentIndex(rowIn(homeProxy, "home/folder"), pick);
    EXPECT_TRUE(drives.isSelected(rowIn(drivesProxy, "drive/A.mxf")));
    EXPECT_TRUE(user.isSelected(rowIn(homeProxy, "home/folder")));
    // This folder lies in the clip's own tree. It displaces the folder chosen in the other one,
    // and ClearAndSelect would by itself drop the clip's highlight.
    drives.setCurrentIndex(rowIn(drivesProxy, "drive"), pick);
    EXPECT_FALSE(user.isSelected(rowIn(homeProxy, "home/folder")));
    // The tree of the current clip highlights it again beside its folder.
    EXPECT_TRUE(drives.isSelected(rowIn(drivesProxy, "drive/A.mxf")));
}

} // namespace
