#include "Presentation/MetadataBrowser/MetadataTreeView.h"

#include "Presentation/MetadataBrowser/GroupTitleDelegate.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>

MetadataTreeView::MetadataTreeView(QWidget* parent)
    : QTreeView(parent)
    , mDelegate(new GroupTitleDelegate(this))
{
    setItemDelegate(mDelegate);
    connect(this, &QTreeView::expanded, this, &MetadataTreeView::onItemExpanded);
    connect(this, &QTreeView::collapsed, this, &MetadataTreeView::onItemCollapsed);
    connect(this, &QWidget::customContextMenuRequested, this, &MetadataTreeView::showCopyMenu);
}

void MetadataTreeView::setModel(QAbstractItemModel* model)
{
    QTreeView::setModel(model);
    mDelegate->setModel(model);
}

QString MetadataTreeView::pathOf(QModelIndex index)
{
    QString path;
    for (; index.isValid(); index = index.parent())
        path.prepend(QLatin1Char('/') + index.siblingAtColumn(0).data(Qt::UserRole).toString());
    return path;
}

void MetadataTreeView::onItemExpanded(QModelIndex index)
{
    if (index.isValid() && model())
        mExpandedPaths.insert(pathOf(index));
}

void MetadataTreeView::onItemCollapsed(QModelIndex index)
{
    if (!index.isValid() || !model())
        return;
    const QString path = pathOf(index);
    mExpandedPaths.removeIf([&](const QString& each) { return each.startsWith(path); });
}

void MetadataTreeView::restoreExpandedState(QAbstractItemModel* model)
{
    if (model)
        restoreRows(model, QModelIndex(), QString());
}

void MetadataTreeView::restoreRows(QAbstractItemModel* model, const QModelIndex& parent, const QString& parentPath)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const QString path = parentPath + QLatin1Char('/') + index.data(Qt::UserRole).toString();
        if (mExpandedPaths.contains(path))
            expand(index);
        if (model->hasChildren(index))
            restoreRows(model, index, path);
    }
}

QString MetadataTreeView::copyText(const QModelIndex& index)
{
    const QString toolTip = index.data(Qt::ToolTipRole).toString();
    return toolTip.isEmpty() ? index.data(Qt::DisplayRole).toString() : toolTip;
}

void MetadataTreeView::showCopyMenu(const QPoint& position)
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return;
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("Copy"));
    if (menu.exec(viewport()->mapToGlobal(position)) == copy)
        QApplication::clipboard()->setText(copyText(index));
}
