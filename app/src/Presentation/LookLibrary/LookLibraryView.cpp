#include "Presentation/LookLibrary/LookLibraryView.h"

#include "Presentation/LookLibrary/LookFiles.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

LookLibraryView::LookLibraryView(QWidget* parent)
    : QFrame(parent)
    , mTreeView(new QTreeView(this))
    , mNotice(new QLabel(this))
{
    mTreeView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mTreeView->setHeaderHidden(true);
    mTreeView->header()->setStretchLastSection(true);
    mTreeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    mTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    mTreeView->setUniformRowHeights(true);
    mTreeView->setAnimated(true);
    connect(mTreeView, &QTreeView::clicked, this, &LookLibraryView::onTreeViewClicked);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(mTreeView);
    mNotice->setObjectName(QStringLiteral("lookNotice"));
    mNotice->setWordWrap(true);
    mNotice->setStyleSheet(QStringLiteral("color: #de0000;"));
    mNotice->hide();
    layout->addWidget(mNotice);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void LookLibraryView::setModel(QAbstractItemModel* model, const QModelIndex& root)
{
    mTreeView->setModel(model);
    mTreeView->setRootIndex(root);
    if (model) {
        const int columns = model->columnCount(QModelIndex());
        for (int column = 1; column < columns; ++column)
            mTreeView->hideColumn(column);
    }
    mTreeView->expandAll();
}

void LookLibraryView::clearSelection()
{
    mTreeView->clearSelection();
}

void LookLibraryView::onTreeViewClicked(const QModelIndex& index)
{
    if (!index.isValid() || !mTreeView->model())
        return;
    const QString path = index.data(QFileSystemModel::FilePathRole).toString();
    if (LookFiles::isLookFile(path))
        emit lookFileSelected(path);
}

void LookLibraryView::setNotice(const QString& text)
{
    mNotice->setText(text);
    mNotice->setVisible(!text.isEmpty());
}
