#include "Presentation/LookLibrary/MyLooksView.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

MyLooksView::MyLooksView(QWidget* parent)
    : QWidget(parent)
    , mTreeView(new QTreeView(this))
{
    mTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mTreeView, &QTreeView::customContextMenuRequested, this, &MyLooksView::showContextMenu);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(mTreeView);
}

void MyLooksView::clearSelection()
{
    mTreeView->clearSelection();
}

void MyLooksView::showContextMenu(const QPoint& point)
{
    const QModelIndex index = mTreeView->indexAt(point);
    if (!index.isValid() || !index.model())
        return;
    const QString path = index.data(QFileSystemModel::FilePathRole).toString();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    QMenu menu(this);
    connect(menu.addAction(tr("Reveal in Finder")), &QAction::triggered, this,
        [this, path] { emit revealInFinderRequested(path); });
    connect(menu.addAction(tr("Delete")), &QAction::triggered, this, [this, path] { emit deleteFileRequested(path); });
    menu.exec(mTreeView->viewport()->mapToGlobal(point));
}
