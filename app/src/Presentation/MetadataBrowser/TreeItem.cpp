/*
 * Keeps parent and child links in step for a tree of owned nodes: appending sets the child's
 * parent, taking clears it.
 */
#include "Presentation/MetadataBrowser/TreeItem.h"

namespace DalvQt {

TreeItem::TreeItem(const QString& key, const QVariant& value, TreeItem* parent)
    : mKey(key)
    , mValue(value)
    , mParent(parent)
{
}

TreeItem::~TreeItem()
{
    // Deletes the whole subtree. The item does not leave its own parent's list, so take it out
    // with takeChild before deleting it alone, or the parent would delete it again.
    qDeleteAll(mChildren);
}

int TreeItem::childCount() const
{
    return static_cast<int>(mChildren.size());
}

TreeItem* TreeItem::child(int row) const
{
    return row >= 0 && row < childCount() ? mChildren[row] : nullptr;
}

int TreeItem::row() const
{
    if (!mParent)
        return -1;
    return static_cast<int>(mParent->mChildren.indexOf(const_cast<TreeItem*>(this)));
}

void TreeItem::appendChild(TreeItem* child)
{
    if (!child)
        return;
    child->mParent = this;
    mChildren.append(child);
}

void TreeItem::clearChildren()
{
    mChildren.clear();
}

TreeItem* TreeItem::takeChild(int row)
{
    TreeItem* item = child(row);
    if (item) {
        mChildren.removeAt(row);
        item->mParent = nullptr;
    }
    return item;
}

QVariant TreeItem::data(int column) const
{
    return column == 0 ? QVariant(mKey) : mValue;
}

} // namespace DalvQt
