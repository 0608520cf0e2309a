/*
 * Tests the tree node behind the metadata browser: how children are appended, listed, cleared and
 * taken, and how key and value are read.
 */
#include "Presentation/MetadataBrowser/TreeItem.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using DalvQt::TreeItem;

TEST(TreeItem, ChildOutsideTheRowsIsNull)
{
    TreeItem root("root", {}, nullptr);
    // The child is built without a parent; appendChild is what sets it, as the parentItem check
    // below shows.
    root.appendChild(new TreeItem("a", 1, nullptr));
    EXPECT_EQ(root.child(-1), nullptr);
    EXPECT_EQ(root.child(1), nullptr);
    ASSERT_NE(root.child(0), nullptr);
    EXPECT_EQ(root.child(0)->parentItem(), &root);
    EXPECT_EQ(root.child(0)->row(), 0);
}

TEST(TreeItem, TheConstructorDoesNotAppendAndRowIsMinusOneWhenNotListed)
{
    TreeItem parent("p", {}, nullptr);
    // Naming a parent links upwards only, so the parent does not list the item and its row is -1.
    TreeItem item("a", 1, &parent);
    EXPECT_EQ(parent.childCount(), 0);
    EXPECT_EQ(item.parentItem(), &parent);
    EXPECT_EQ(item.row(), -1);
    TreeItem orphan("o", {}, nullptr);
    EXPECT_EQ(orphan.row(), -1);
}

TEST(TreeItem, ClearChildrenKeepsThemAliveWithTheirParent)
{
    TreeItem parent("p", {}, nullptr);
    // The test owns this child because clearChildren drops it from the list without deleting it.
    auto child = std::make_unique<TreeItem>("c", QStringLiteral("v"), nullptr);
    parent.appendChild(child.get());
    // Appending null is ignored, so the count stays at 1.
    parent.appendChild(nullptr);
    EXPECT_EQ(parent.childCount(), 1);
    parent.clearChildren();
    EXPECT_EQ(parent.childCount(), 0);
    EXPECT_EQ(child->parentItem(), &parent);
    EXPECT_EQ(child->row(), -1);
}

TEST(TreeItem, TakeChildHandsItOverWithoutParent)
{
    TreeItem parent("p", {}, nullptr);
    parent.appendChild(new TreeItem("a", {}, nullptr));
    parent.appendChild(new TreeItem("b", {}, nullptr));
    // takeChild passes ownership to the caller, and the remaining sibling moves up to row 0.
    std::unique_ptr<TreeItem> taken(parent.takeChild(0));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->key(), "a");
    EXPECT_EQ(taken->parentItem(), nullptr);
    EXPECT_EQ(parent.childCount(), 1);
    EXPECT_EQ(parent.child(0)->row(), 0);
    EXPECT_EQ(parent.takeChild(5), nullptr);
}

TEST(TreeItem, DataGivesKeyThenValue)
{
    TreeItem item("exposureTime", QStringLiteral("1/48"), nullptr);
    EXPECT_EQ(item.data(0).toString(), "exposureTime");
    EXPECT_EQ(item.data(1).toString(), "1/48");
    // Column 0 is the key; another column, even 7, gives the value.
    EXPECT_EQ(item.data(7).toString(), "1/48");
    item.value()->setValue(QStringLiteral("1/50"));
    EXPECT_EQ(item.data(1).toString(), "1/50");
    EXPECT_FALSE(item.isFrameBased());
    EXPECT_TRUE(item.toolTip().isEmpty());
    EXPECT_FALSE(TreeItem("g", {}, nullptr).value()->isValid());
}

} // namespace
