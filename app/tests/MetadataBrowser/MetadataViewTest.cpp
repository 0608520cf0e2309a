/*
 * Exercises the metadata panel from model to dock: item models are built in memory, shown through
 * a view and its tree, and checked for expansion state, copied text, sizes and the export button.
 * One helper builds a small grouped model and another walks any item model by key, so the tests
 * name rows by key and never by position. The expansion test swaps proxies under one view, while
 * the clipboard test drives a real context menu and therefore needs an exposed window. Every
 * fixture test relies on the application object that is set up first.
 */
#include "../QtPrinters.h"
#include "../TestHome.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/MetadataBrowser/MetadataDockWidget.h"
#include "Presentation/MetadataBrowser/MetadataItemModel.h"
#include "Presentation/MetadataBrowser/MetadataItemProxyModel.h"
#include "Presentation/MetadataBrowser/MetadataTreeView.h"
#include "Presentation/MetadataBrowser/MetadataView.h"
#include "Presentation/MetadataBrowser/TreeItem.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

using DalvQt::MetadataItemModel;
using DalvQt::TreeItem;

// Items are registered flat, without a parent; the grouping appears once rebuildTree() has run,
// which is why the tests can expect "Lens State" beneath "Optic". Only the focus value differs
// between two models, so their keys and paths match.
std::unique_ptr<MetadataItemModel> lensModel(int focus)
{
    auto model = std::make_unique<MetadataItemModel>();
    for (const char* key : {"Optic", "Lens State", "Uncompensated Lens State", "Camera Device"})
        model->registerItem(new TreeItem(QString::fromUtf8(key), QVariant(), nullptr));
    model->registerItem(new TreeItem("lensFocusDistanceImperial", focus, nullptr));
    model->registerItem(new TreeItem("lensUncompensatedIris", 4000, nullptr));
    model->registerItem(new TreeItem("cameraModel", "Dalv", nullptr));
    model->rebuildTree();
    return model;
}

// Depth-first search that checks a row before its children and returns the first match, so a
// duplicate key further down is not reached. The key is read from column 0 under Qt::UserRole;
// callers take siblingAtColumn(1) for the value. An unknown key gives an invalid index.
QModelIndex find(const QAbstractItemModel* model, const QString& key, const QModelIndex& parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data(Qt::UserRole).toString() == key)
            return index;
        if (const QModelIndex inner = find(model, key, index); inner.isValid())
            return inner;
    }
    return {};
}

class MetadataViewTest : public testing::Test {
protected:
    void SetUp() override { ensureApplication(); }
};

TEST_F(MetadataViewTest, ExpandedGroupsSurviveAClipSwitchAndCollapsingForgetsDescendants)
{
    MetadataView view(nullptr);
    auto first = lensModel(120000);
    DalvQt::MetadataItemProxyModel firstProxy(first.get(), nullptr);
    view.setModel(&firstProxy);
    MetadataTreeView* tree = view.tree();
    tree->expand(find(&firstProxy, "Optic"));
    tree->expand(find(&firstProxy, "Lens State"));
    // Paths are made of keys, not of model indexes, so they still have a meaning after the model
    // is replaced.
    EXPECT_EQ(tree->expandedPaths(), (QSet<QString>{"/Optic", "/Optic/Lens State"}));

    auto second = lensModel(3000);
    DalvQt::MetadataItemProxyModel secondProxy(second.get(), nullptr);
    view.setModel(&secondProxy);
    EXPECT_TRUE(tree->isExpanded(find(&secondProxy, "Optic")));
    EXPECT_TRUE(tree->isExpanded(find(&secondProxy, "Lens State")));
    // A group that was never opened must stay closed, or a view that simply expands everything
    // would pass the two checks above.
    EXPECT_FALSE(tree->isExpanded(find(&secondProxy, "Camera Device")));

    tree->collapse(find(&secondProxy, "Optic"));
    // Closing "Optic" must drop "/Optic/Lens State" as well as "/Optic"; the set would otherwise
    // still hold the child's path.
    EXPECT_TRUE(tree->expandedPaths().isEmpty());
    view.expandAll();
    // Expanding everything through the view is not recorded as the user's own choice of open
    // groups.
    EXPECT_TRUE(tree->expandedPaths().isEmpty());
}

TEST_F(MetadataViewTest, CopyTakesThePreciseToolTip)
{
    auto model = lensModel(120000);
    const QModelIndex value = find(model.get(), "lensFocusDistanceImperial").siblingAtColumn(1);
    // The stored 120000 is displayed as 3.33 yd, a ratio of 36000 to the yard; the copy keeps the
    // unrounded quotient 3.3333333333333335.
    EXPECT_EQ(value.data().toString(), "3.33 yd");
    EXPECT_EQ(MetadataTreeView::copyText(value), "3.3333333333333335 yd");
    EXPECT_EQ(MetadataTreeView::copyText(find(model.get(), "cameraModel").siblingAtColumn(1)), "Dalv");
}

// Right-clicks at the point in the tree's viewport; "Copy" is chosen when the menu opens. The menu's
// action texts, or nothing when no menu opened.
QStringList chooseCopyAt(MetadataTreeView* tree, const QPoint& point)
{
    QStringList actions;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped before the keys are sent, so that a further tick cannot handle the same menu
        // twice.
        poll.stop();
        for (const QAction* action : menu->actions())
            actions << action->text();
        // Down highlights the first entry and Return triggers it. The texts were gathered
        // beforehand because the menu closes here.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // Must run before the signal is emitted: if the handler runs the menu in its own event loop,
    // the emit does not return until this timer has closed it.
    poll.start();
    emit tree->customContextMenuRequested(point);
    // A menu that never opened returns at once; let a late one show and close.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 100)
        QApplication::processEvents();
    return actions;
}

TEST_F(MetadataViewTest, CopyFromTheMenuPutsThePreciseTextOnTheClipboardAndEmptySpaceOpensNoMenu)
{
    MetadataView view(nullptr);
    auto model = lensModel(120000);
    view.setModel(model.get());
    view.expandAll();
    view.resize(400, 600);
    view.show();
    MetadataTreeView* tree = view.tree();
    // Row rectangles and the viewport height used below are only meaningful once the window has
    // been laid out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QModelIndex value = find(model.get(), "lensFocusDistanceImperial").siblingAtColumn(1);
    const QRect rect = tree->visualRect(value);
    ASSERT_FALSE(rect.isEmpty());

    // A known marker on the clipboard tells a real copy from text left by an earlier step.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_EQ(chooseCopyAt(tree, rect.center()), QStringList{"Copy"});
    EXPECT_EQ(QApplication::clipboard()->text(), "3.3333333333333335 yd");

    QApplication::clipboard()->setText(QStringLiteral("before"));
    const QPoint below(rect.center().x(), tree->viewport()->height() - 2);
    // Confirms that the point, two pixels above the viewport's bottom, really lies under the last
    // row.
    ASSERT_FALSE(tree->indexAt(below).isValid());
    EXPECT_TRUE(chooseCopyAt(tree, below).isEmpty());
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
}

TEST_F(MetadataViewTest, ANullModelHidesTheTreeAndGivesTheEmptySize)
{
    MetadataView view(nullptr);
    // isHidden() reports the explicit hidden flag, so it can be checked although the view itself
    // is never shown.
    EXPECT_TRUE(view.tree()->isHidden());
    EXPECT_EQ(view.minimumSizeHint(), QSize(252, 200));
    EXPECT_EQ(view.noClipLabel()->text(), "No clip selected");
    auto model = lensModel(1);
    view.setModel(model.get());
    EXPECT_FALSE(view.tree()->isHidden());
    view.setModel(nullptr);
    EXPECT_TRUE(view.tree()->isHidden());
    EXPECT_EQ(view.minimumSizeHint(), QSize(252, 200));
}

TEST_F(MetadataViewTest, TheDockJoinsTheRightAreaAndItsButtonExports)
{
    QMainWindow window;
    // The window is the parent of both widgets and deletes them.
    auto* view = new MetadataView(&window);
    auto* dock = new MetadataDockWidget("Metadata", view, &window);
    // No addDockWidget() call is made here: constructing the dock is enough to place it.
    EXPECT_EQ(window.dockWidgetArea(dock), Qt::RightDockWidgetArea);
    EXPECT_FALSE(dock->exportButton()->isEnabled());
    EXPECT_EQ(dock->exportButton()->toolTip(), "Export Metadata");
    QSignalSpy spy(dock, &MetadataDockWidget::triggerExportMetadata);
    // click() does nothing on a disabled button, so enabling has to come first.
    dock->setExportEnabled(true);
    dock->exportButton()->click();
    EXPECT_EQ(spy.count(), 1);
}

} // namespace
