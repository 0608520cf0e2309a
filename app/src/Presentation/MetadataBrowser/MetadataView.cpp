/*
 * Stacks a label, a toolbar and a tree in one column, with the tree hidden until a model is set. A
 * new model goes to the tree first, then the expanded rows are restored, then the tree is shown.
 * The label is switched separately, so callers keep the two in step.
 */
#include "Presentation/MetadataBrowser/MetadataView.h"

#include "Presentation/MetadataBrowser/MetadataTreeView.h"
#include "Presentation/Style/CustomStyle.h"

#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolBar>
#include <QVBoxLayout>

MetadataView::MetadataView(QWidget* parent)
    : QFrame(parent)
    , mNoClipLabel(new QLabel(tr("No clip selected"), this))
    , mToolBar(new QToolBar(this))
    , mTree(nullptr)
    , mLayout(new QVBoxLayout(this))
{
    mLayout->setContentsMargins(5, 5, 5, 5);
    mNoClipLabel->setPalette(CustomStyle::secondaryTextPalette());
    mNoClipLabel->setAlignment(Qt::AlignCenter);
    mLayout->addWidget(mNoClipLabel);
    mToolBar->setObjectName(QStringLiteral("MetadataDockWidget"));
    mToolBar->setMovable(false);
    mLayout->insertWidget(1, mToolBar);

    mTree = new MetadataTreeView(this);
    mTree->setObjectName(QStringLiteral("MetadataTree"));
    mTree->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    mTree->header()->setStretchLastSection(true);
    mTree->header()->setSectionResizeMode(QHeaderView::Stretch);
    mTree->header()->hide();
    mTree->setWordWrap(true);
    mTree->hide();
    // The tree is already hidden here, so the hint is the fixed 252 by 200 and the minimum width
    // becomes 252.
    mTree->setMinimumWidth(minimumSizeHint().width());
    mTree->setColumnWidth(0, 160);
    mTree->setContextMenuPolicy(Qt::CustomContextMenu);
    mLayout->insertWidget(2, mTree, 2);
    mLayout->addStretch();
}

QSize MetadataView::minimumSizeHint() const
{
    // The null test covers calls made before the constructor has created the tree.
    if (!mTree || mTree->isHidden())
        return {252, 200};
    return mLayout->minimumSize();
}

void MetadataView::setModel(QAbstractItemModel* model)
{
    mTree->setModel(model);
    // Must follow setModel, since QTreeView drops its expanded rows when the model changes.
    mTree->restoreExpandedState(mTree->model());
    mTree->setVisible(model != nullptr);
}

void MetadataView::showNoClipLabel(bool show)
{
    mNoClipLabel->setVisible(show);
}

void MetadataView::expandAll()
{
    // Rows expanded all at once are not the user's choice: no paths are recorded.
    const QSignalBlocker blocker(mTree);
    mTree->expandAll();
}
