/*
 * Checks how a flat collection of registered items becomes the tree that views show. Items are
 * registered by key in whatever order they arrive; rebuildTree then hangs them under their parents
 * as the static group table says, and keys without a place there stay outside the tree. Later
 * rebuilds may add rows but must leave placed items where they are, so attached views need no
 * reset. The remaining tests cover the containers that are dissolved into their parent, the index
 * functions and a document whose keys would form a loop.
 */
#include "Presentation/MetadataBrowser/MetadataItemModel.h"
#include "Presentation/MetadataBrowser/MetadataGroupTree.h"
#include "Presentation/MetadataBrowser/TreeItem.h"

#include <gtest/gtest.h>

#include <QSet>

#include <set>
#include <string_view>

namespace {

using DalvQt::MetadataItemModel;
using DalvQt::TreeItem;

// Makes an item without a parent. It gets one when a test appends it to another item or when
// rebuildTree places it, which is why a null parentItem later means "not placed".
TreeItem* item(const char* key, QVariant value = {})
{
    return new TreeItem(QString::fromUtf8(key), value, nullptr);
}

QStringList childKeys(const TreeItem* parent)
{
    QStringList keys;
    for (int row = 0; row < parent->childCount(); ++row)
        keys << parent->child(row)->key();
    return keys;
}

TEST(MetadataGroupTree, EveryNodeOnceAndEveryParentPlacedBeforeItsChildren)
{
    // Starting with "root", each pair must name a parent that is already in the set, and inserting
    // its node must succeed. A child listed before its parent fails the first check, a node listed
    // twice the second.
    std::set<std::string_view> seen{"root"};
    std::size_t count = 0;
    for (const auto& pair : DalvQt::metadataGroupTree()) {
        EXPECT_TRUE(seen.count(pair.parent)) << pair.node << " under " << pair.parent;
        EXPECT_TRUE(seen.insert(pair.node).second) << pair.node;
        ++count;
    }
    // Adding or removing a node in the table means changing this number too.
    EXPECT_EQ(count, 219u);
}

TEST(MetadataItemModel, ASecondRegistrationOnlyPassesItsValue)
{
    MetadataItemModel model;
    TreeItem* first = item("cameraModel", "A");
    model.registerItem(first);
    // Lives on the stack and is destroyed before the model, so the model must copy its value into
    // the first item and not keep a pointer to it.
    TreeItem second("cameraModel", QStringLiteral("B"), nullptr);
    model.registerItem(&second);
    EXPECT_EQ(model.itemForKey("cameraModel"), first);
    EXPECT_EQ(first->value()->toString(), "B");
    EXPECT_EQ(model.itemForKey("root"), model.root());
    EXPECT_EQ(model.itemForKey("missing"), nullptr);
}

TEST(MetadataItemModel, FrameBasedKeysShowADashAfterAReset)
{
    MetadataItemModel model;
    model.registerItem(item("lensIris", 2.8));
    model.registerItem(item("lensModel", "Prime"));
    model.addFrameBasedKey("lensIris");
    // A key may be marked before an item exists for it; the reset has to pass over it.
    model.addFrameBasedKey("notRegistered");
    model.resetFrameBasedValues();
    EXPECT_EQ(model.itemForKey("lensIris")->value()->toString(), "-");
    EXPECT_EQ(model.itemForKey("lensModel")->value()->toString(), "Prime");
}

TEST(MetadataItemModel, RebuildPlacesAlongTheGroupTreeAndKeepsPlaces)
{
    MetadataItemModel model;
    // sensorName and Sensor Device come before their parents here, so the nesting checked below
    // cannot depend on the order of registration.
    for (const char* key : {"sensorName", "Sensor Device", "Sensor", "exposureTime", "Sensor State", "orphanKey"})
        model.registerItem(item(key));
    int inserts = 0, resets = 0, changes = 0;
    QObject::connect(&model, &MetadataItemModel::rowsInserted, [&] { ++inserts; });
    QObject::connect(&model, &MetadataItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &MetadataItemModel::dataChanged, [&] { ++changes; });
    model.rebuildTree();
    // New rows have to be announced as insertions. A model reset would make views drop their
    // expanded state and persistent indexes.
    EXPECT_GT(inserts, 0);
    EXPECT_EQ(resets, 0);
    const int placed = inserts;
    EXPECT_EQ(childKeys(model.root()), QStringList{"Sensor"});
    EXPECT_EQ(childKeys(model.itemForKey("Sensor")), (QStringList{"Sensor Device", "Sensor State"}));
    EXPECT_EQ(childKeys(model.itemForKey("Sensor State")), QStringList{"exposureTime"});
    EXPECT_EQ(model.itemForKey("orphanKey")->parentItem(), nullptr);

    // With nothing new registered, no row may be inserted again; existing rows are refreshed
    // through dataChanged.
    model.rebuildTree();
    EXPECT_EQ(inserts, placed);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(childKeys(model.itemForKey("Sensor")), (QStringList{"Sensor Device", "Sensor State"}));

    // A key seen only now is a new row: attached views are told about the inserted row.
    model.registerItem(item("sensorPixelPitch"));
    model.rebuildTree();
    EXPECT_EQ(inserts, placed + 1);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(childKeys(model.itemForKey("Sensor Device")), (QStringList{"sensorName", "sensorPixelPitch"}));
}

TEST(MetadataItemModel, Lut3DEntriesGoToTheParentInSubKeyOrder)
{
    MetadataItemModel model;
    model.registerItem(item("Processing"));
    TreeItem* lut = item("lut3D");
    for (const char* label : {"3D LUT", "3D LUT \u2022 CDL"}) {
        TreeItem* entry = item(label);
        // The keys are appended in another order than the one expected. After the rebuild each
        // entry lists scaling factor, mesh points and target color space, and lut3DID is gone from
        // the row list. The entries themselves move up to Processing, leaving the lut3D container
        // empty and without a parent.
        for (const char* key : {"lut3DID", "lut3DTargetColorSpace", "lut3DMeshPoints", "lut3DScalingFactor"})
            entry->appendChild(item(key, 1));
        lut->appendChild(entry);
    }
    model.registerItem(lut);
    model.rebuildTree();
    const TreeItem* processing = model.itemForKey("Processing");
    EXPECT_EQ(childKeys(processing), (QStringList{"3D LUT", "3D LUT \u2022 CDL"}));
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(childKeys(processing->child(row)),
            (QStringList{"lut3DScalingFactor", "lut3DMeshPoints", "lut3DTargetColorSpace"}));
    EXPECT_EQ(lut->childCount(), 0);
    EXPECT_EQ(lut->parentItem(), nullptr);
}

TEST(MetadataItemModel, UserInfoChildrenGoStraightIntoSlateInfo)
{
    MetadataItemModel model;
    model.registerItem(item("Slate Info"));
    // A container like lut3D: its children take their place directly in the group, in their own
    // order, and it ends up empty.
    TreeItem* userInfo = item("userInfo");
    for (const char* key : {"User Info 1", "User Info 2", "User Info 3"})
        userInfo->appendChild(item(key, key));
    model.registerItem(userInfo);
    model.rebuildTree();
    EXPECT_EQ(childKeys(model.itemForKey("Slate Info")), (QStringList{"User Info 1", "User Info 2", "User Info 3"}));
    EXPECT_EQ(userInfo->childCount(), 0);
}

TEST(MetadataItemModel, TheCoordinateGroupIsMarkedFrameBased)
{
    MetadataItemModel model;
    for (const char* key : {"Positional", "position", "Coordinate (X | Y | Z)"})
        model.registerItem(item(key));
    // Nothing marks an item as frame-based before this call, so the mark on the coordinate group
    // has to come from the rebuild.
    model.rebuildTree();
    EXPECT_TRUE(model.itemForKey("Coordinate (X | Y | Z)")->isFrameBased());
    EXPECT_FALSE(model.itemForKey("position")->isFrameBased());
}

TEST(MetadataItemModel, IndexParentAndRowCountFollowTheItems)
{
    MetadataItemModel model;
    for (const char* key : {"Camera Device", "cameraModel", "cameraVariant"})
        model.registerItem(item(key, key));
    model.rebuildTree();
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex group = model.index(0, 0);
    EXPECT_EQ(model.data(group).toString(), "Camera");
    EXPECT_EQ(model.data(group, Qt::UserRole).toString(), "Camera Device");
    EXPECT_EQ(model.rowCount(group), 2);
    // By Qt convention the children of a row hang on column 0, so the value column reports none.
    EXPECT_EQ(model.rowCount(model.index(0, 1)), 0);
    // Row 1 in the value column. The raw role returns the value there, which equals the key
    // because the items were made with item(key, key). Its parent must still be the column 0 index
    // of the group.
    const QModelIndex leaf = model.index(1, 1, group);
    EXPECT_EQ(model.data(leaf, Qt::UserRole).toString(), "cameraVariant");
    EXPECT_EQ(model.parent(leaf), group);
    EXPECT_FALSE(model.parent(group).isValid());
    EXPECT_FALSE(model.index(2, 0, group).isValid());
    EXPECT_TRUE(model.flags(leaf).testFlag(Qt::ItemNeverHasChildren));
    EXPECT_FALSE(model.flags(group).testFlag(Qt::ItemNeverHasChildren));
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal).isValid());
}

// Keys of a document can name groups inside their own members; placing would close a loop.
TEST(MetadataItemModel, ANodeIsNeverPlacedInsideItsOwnSubtree)
{
    MetadataItemModel model;
    TreeItem* slope = item("cdlSlope");
    TreeItem* processing = item("Processing");
    slope->appendChild(processing);
    model.registerItem(slope);
    model.registerItem(processing);
    model.registerItem(item("cdl"));
    // The table puts cdl under Processing and cdlSlope under cdl. Once cdl is placed, the chain is
    // cdlSlope, Processing, cdl, and placing cdlSlope as well would make it its own ancestor.
    // Walks up or down the tree would then not end.
    model.rebuildTree();
    // cdl went under Processing (inside cdlSlope), so cdlSlope stays out of cdl.
    EXPECT_EQ(model.itemForKey("cdl")->parentItem(), processing);
    EXPECT_EQ(slope->parentItem(), nullptr);
    model.rebuildTree();
}

} // namespace
