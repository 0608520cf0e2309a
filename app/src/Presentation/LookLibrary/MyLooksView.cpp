#include "Presentation/LookLibrary/MyLooksView.h"

#include <QAbstractProxyModel>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

MyLooksView::MyLooksView(QWidget* parent)
    : QWidget(parent)
    , mTreeView(new QTreeView(this))
    , mNotice(new QLabel(this))
    , mEmptyLabel(new QLabel(this))
{
    mTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mTreeView, &QTreeView::customContextMenuRequested, this, &MyLooksView::showContextMenu);
    mEmptyLabel->setObjectName(QStringLiteral("myLooksEmptyText"));
    mEmptyLabel->setWordWrap(true);
    mEmptyLabel->setAlignment(Qt::AlignCenter);
    mEmptyLabel->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(mTreeView);
    mNotice->setObjectName(QStringLiteral("lookNotice"));
    mNotice->setWordWrap(true);
    mNotice->setStyleSheet(QStringLiteral("color: #de0000;"));
    mNotice->hide();
    layout->addWidget(mNotice);
    layout->addWidget(mEmptyLabel);
}

void MyLooksView::setEmptyText(const QString& text)
{
    mEmptyLabel->setText(text);
    mEmptyLabel->setVisible(!text.isEmpty());
    mTreeView->setVisible(text.isEmpty());
}

void MyLooksView::clearSelection()
{
    mTreeView->clearSelection();
}

bool MyLooksView::isNoFile(const QModelIndex& index)
{
    QModelIndex source = index;
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source.model()))
        source = proxy->mapToSource(source);
    if (const auto* files = qobject_cast<const QFileSystemModel*>(source.model()))
        return files->isDir(source);
    // Rows of another model name their files only.
    return !QFileInfo(index.data(QFileSystemModel::FilePathRole).toString()).isFile();
}

void MyLooksView::showContextMenu(const QPoint& point)
{
    const QModelIndex index = mTreeView->indexAt(point);
    if (!index.isValid() || !index.model())
        return;
    const QString path = index.data(QFileSystemModel::FilePathRole).toString();
    // A folder is known from the listing: the file is not asked (it may lie on a share that stalls).
    if (path.isEmpty() || isNoFile(index))
        return;
    QMenu menu(this);
    connect(menu.addAction(tr("Show in File Manager")), &QAction::triggered, this,
        [this, path] { emit revealInFinderRequested(path); });
    connect(menu.addAction(tr("Delete")), &QAction::triggered, this, [this, path] { emit deleteFileRequested(path); });
    menu.exec(mTreeView->viewport()->mapToGlobal(point));
}

void MyLooksView::setNotice(const QString& text)
{
    mNotice->setText(text);
    mNotice->setVisible(!text.isEmpty());
}
