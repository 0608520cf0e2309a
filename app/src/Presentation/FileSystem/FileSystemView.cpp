#include "Presentation/FileSystem/FileSystemView.h"

#include <QHeaderView>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

QTreeView* makeTree(const QString& objectName, QWidget* parent)
{
    auto* tree = new QTreeView(parent);
    tree->setObjectName(objectName);
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setUniformRowHeights(true);
    return tree;
}

} // namespace

FileSystemView::FileSystemView(QWidget* parent)
    : QFrame(parent)
    , mDefaultClipsTree(makeTree(QStringLiteral("DefaultClipsTree"), this))
    , mHomeTree(makeTree(QStringLiteral("HomeTree"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mDefaultClipsTree, 1);
    layout->addWidget(mHomeTree, 3);
}
