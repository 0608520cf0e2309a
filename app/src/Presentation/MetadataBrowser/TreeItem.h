#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace DalvQt {

// A node of the two-column trees: key in column 0, raw value in column 1. An item owns its children;
// an item not yet appended belongs to whoever made it. GUI thread only.
class TreeItem {
public:
    // Only stores the parent pointer: the item is not added to the parent's children.
    TreeItem(const QString& key, const QVariant& value, TreeItem* parent);
    ~TreeItem();
    TreeItem(const TreeItem&) = delete;
    TreeItem& operator=(const TreeItem&) = delete;

    TreeItem* parentItem() const { return mParent; }
    bool isFrameBased() const { return mFrameBased; }
    void setFrameBased(bool frameBased) { mFrameBased = frameBased; }
    QString key() const { return mKey; }
    QVariant* value() { return &mValue; }
    const QVariant* value() const { return &mValue; }
    void setValue(const QVariant& value) { mValue = value; }
    QString toolTip() const { return mToolTip; }
    void setToolTip(const QString& toolTip) { mToolTip = toolTip; }

    int childCount() const;
    // Null outside 0 .. childCount() - 1.
    TreeItem* child(int row) const;
    // Index in the parent's children; -1 without a parent or when the parent does not list this item.
    int row() const;
    // Ignores null; the child's parent becomes this item, which now owns it.
    void appendChild(TreeItem* child);
    // Forgets the children without deleting them or resetting their parent pointers.
    void clearChildren();
    // Removes the child at row and clears its parent pointer; the caller owns it. Null outside the rows.
    TreeItem* takeChild(int row);
    // Column 0 the key, any other column the value.
    QVariant data(int column) const;

private:
    QList<TreeItem*> mChildren;
    QString mKey;
    QVariant mValue;
    QString mToolTip;
    TreeItem* mParent;
    bool mFrameBased = false;
};

} // namespace DalvQt
