/*
 * Drives two look views with a plain item model and checks which clicks and menu choices become
 * signals. The tests address the fixture's rows by number: 0 is a look file, 1 a text file, 2 a
 * folder and 3 a path with nothing on disk. Menus are answered by a timer, since it can still fire
 * in an event loop that an open popup runs.
 */
#include "LookLibraryTestSupport.h"

#include "Presentation/LookLibrary/LookLibraryView.h"
#include "Presentation/LookLibrary/MyLooksView.h"
#include "TestHome.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using namespace LookLibraryTesting;

// Rows named by their paths, as a file-system model gives them.
void addRow(QStandardItemModel& model, const QString& path)
{
    auto* item = new QStandardItem(QFileInfo(path).fileName());
    item->setData(path, QFileSystemModel::FilePathRole);
    model.appendRow(item);
}

class LookLibraryViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        addRow(model, folder.writeLook("Night.QVK4C", qvk4cLook()));
        addRow(model, folder.writeBytes("notes.txt", "text"));
        // A folder named like a look file, so the extension alone cannot pass for one.
        addRow(model, folder.makeFolder("Grades.zorv"));
        // Only the path is built here; nothing is written.
        addRow(model, folder.file("gone.zorv"));
    }

    LookFolder folder;
    QStandardItemModel model;
};

TEST_F(LookLibraryViewTest, OnlyClicksOnExistingLookFilesAreReportedWhateverTheCase)
{
    LookLibraryView view;
    QSignalSpy selected(&view, &LookLibraryView::lookFileSelected);
    // No model is set yet, so this click must add nothing to the count below.
    view.onTreeViewClicked(model.index(0, 0));
    view.setModel(&model, QModelIndex());
    for (int row = 0; row < model.rowCount(); ++row)
        view.onTreeViewClicked(model.index(row, 0));
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].at(0).toString(), folder.file("Night.QVK4C"));
}

// Right-clicks the row and returns the menu's entries (empty when none opened), triggering the one named.
QStringList contextMenu(MyLooksView& view, int row, const QString& trigger)
{
    QStringList entries;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped first, so the entries are gathered once.
        poll.stop();
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            entries << action->text();
            if (action->text() == trigger)
                chosen = action;
        }
        if (chosen)
            chosen->trigger();
        // Closed whether or not an entry was chosen; a menu that blocks its caller would otherwise
        // never let the emit below return.
        menu->close();
    });
    poll.start();
    QTreeView* tree = view.treeView();
    // A negative row stands for an empty spot, taken two pixels in from the viewport's lower right
    // corner, away from the few rows at the top.
    const QPoint point = row < 0 ? QPoint(tree->viewport()->width() - 2, tree->viewport()->height() - 2)
                                 : tree->visualRect(tree->model()->index(row, 0)).center();
    emit tree->customContextMenuRequested(point);
    QCoreApplication::processEvents();
    return entries;
}

TEST_F(LookLibraryViewTest, TheMyLooksMenuOpensOnFilesOnlyAndReportsTheChoice)
{
    MyLooksView view;
    view.treeView()->setModel(&model);
    // The view needs a size and must be shown for its rows to have places to click on.
    view.resize(400, 400);
    view.show();
    QSignalSpy reveal(&view, &MyLooksView::revealInFinderRequested);
    QSignalSpy remove(&view, &MyLooksView::deleteFileRequested);
    EXPECT_TRUE(contextMenu(view, 2, "Delete").isEmpty());
    EXPECT_TRUE(contextMenu(view, -1, "Delete").isEmpty());
    // The text file gets the menu too: here being a file is enough, it need not be a look.
    EXPECT_EQ(contextMenu(view, 1, "Delete"), (QStringList{"Show in File Manager", "Delete"}));
    EXPECT_EQ(contextMenu(view, 0, "Show in File Manager"), (QStringList{"Show in File Manager", "Delete"}));
    // One signal from four right-clicks: an entry raises its own signal and not the other's.
    ASSERT_EQ(remove.size(), 1);
    EXPECT_EQ(remove[0].at(0).toString(), folder.file("notes.txt"));
    ASSERT_EQ(reveal.size(), 1);
    EXPECT_EQ(reveal[0].at(0).toString(), folder.file("Night.QVK4C"));
}

} // namespace
