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

#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QToolButton>

#include <memory>

namespace {

using DalvQt::MetadataItemModel;
using DalvQt::TreeItem;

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
    EXPECT_EQ(tree->expandedPaths(), (QSet<QString>{"/Optic", "/Optic/Lens State"}));

    auto second = lensModel(3000);
    DalvQt::MetadataItemProxyModel secondProxy(second.get(), nullptr);
    view.setModel(&secondProxy);
    EXPECT_TRUE(tree->isExpanded(find(&secondProxy, "Optic")));
    EXPECT_TRUE(tree->isExpanded(find(&secondProxy, "Lens State")));
    EXPECT_FALSE(tree->isExpanded(find(&secondProxy, "Camera Device")));

    tree->collapse(find(&secondProxy, "Optic"));
    EXPECT_TRUE(tree->expandedPaths().isEmpty());
    view.expandAll();
    EXPECT_TRUE(tree->expandedPaths().isEmpty());
}

TEST_F(MetadataViewTest, CopyTakesThePreciseToolTip)
{
    auto model = lensModel(120000);
    const QModelIndex value = find(model.get(), "lensFocusDistanceImperial").siblingAtColumn(1);
    EXPECT_EQ(value.data().toString(), "3.33 yd");
    EXPECT_EQ(MetadataTreeView::copyText(value), "3.3333333333333335 yd");
    EXPECT_EQ(MetadataTreeView::copyText(find(model.get(), "cameraModel").siblingAtColumn(1)), "Dalv");
}

TEST_F(MetadataViewTest, ANullModelHidesTheTreeAndGivesTheEmptySize)
{
    MetadataView view(nullptr);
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
    auto* view = new MetadataView(&window);
    auto* dock = new MetadataDockWidget("Metadata", view, &window);
    EXPECT_EQ(window.dockWidgetArea(dock), Qt::RightDockWidgetArea);
    EXPECT_FALSE(dock->exportButton()->isEnabled());
    EXPECT_EQ(dock->exportButton()->toolTip(), "Export Metadata");
    QSignalSpy spy(dock, &MetadataDockWidget::triggerExportMetadata);
    dock->setExportEnabled(true);
    dock->exportButton()->click();
    EXPECT_EQ(spy.count(), 1);
}

} // namespace
