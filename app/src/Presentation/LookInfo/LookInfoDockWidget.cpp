/*
 * Shows a look info tree in a dockable panel: the dock owns the model, and a framed tree view
 * displays it. Content arrives only through setRoot, which hands the tree to the model and then
 * opens its nodes.
 */
#include "Presentation/LookInfo/LookInfoDockWidget.h"

#include "Presentation/LookInfo/LookInfoTreeModel.h"
#include "Presentation/MetadataBrowser/MetadataTreeView.h"
#include "Presentation/MetadataBrowser/TreeItem.h"

#include <QFrame>
#include <QHeaderView>
#include <QVBoxLayout>

LookInfoDockWidget::LookInfoDockWidget(QWidget* parent)
    : ToolbarDockWidget(tr("Look Info"), parent)
    , mModel(new LookInfoTreeModel(this))
    , mView(nullptr)
{
    // QMainWindow identifies docks by object name when it saves and restores its layout, so
    // changing it detaches stored layouts.
    setObjectName(QStringLiteral("LookInfoDock"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);

    auto* frame = new QFrame(this);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(5, 5, 5, 5);
    mView = new MetadataTreeView(frame);
    mView->setModel(mModel);
    mView->setHeaderHidden(true);
    mView->setWordWrap(true);
    mView->header()->setStretchLastSection(true);
    mView->header()->setSectionResizeMode(QHeaderView::Stretch);
    mView->setColumnWidth(0, 160);
    layout->addWidget(mView);
    setWidget(frame);
    centerTitle();
}

void LookInfoDockWidget::setRoot(std::unique_ptr<DalvQt::TreeItem> root)
{
    mModel->setRoot(std::move(root));
    // Has to follow the model's update, since it expands the rows present at the time; nodes the
    // user had collapsed open again with each new tree.
    mView->expandAll();
}
