/*
 * Checks how the handler moves metadata between a clip cache and the item model of the metadata
 * browser. An in-memory cache takes the place of a real one: storing writes frame records into its
 * map, while creating or updating a model reads static metadata and frames back out. A test either
 * fills the map through the handler or leaves it empty, so it decides which frames are missing.
 * The last test builds a model from a scanned JSON document with no cache at all.
 */
#include "BoundaryLayer/MetadataItemModelHandler.h"
#include "BoundaryLayer/Caches/IClipCache.h"
#include "Presentation/MetadataBrowser/MetadataItemModel.h"
#include "Presentation/MetadataBrowser/TreeItem.h"
#include "SampleMetadata.h"
#include "Utils/DalvQtErrorValue.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace {

using DalvQt::MetadataItemModel;
using DalvQt::MetadataItemModelHandler;

// One clip's metadata in memory; frames not set are missing.
class MemoryClipCache : public DalvQt::IClipCache {
public:
    std::shared_ptr<DalvQt::ExtendedClipSource> getClipSource(const QString&) override { return nullptr; }
    DalvLib::StaticMetadata getStaticMetadata(const QString& path) override
    {
        lastPath = path;
        return staticMetadata;
    }
    DalvLib::DynamicMetadata getDynamicMetadata(const QString& path, std::uint64_t frame) override
    {
        // Path and frame together form the key. A frame that was not stored is reported by an
        // exception, not by an empty record, so the handler has to catch it to pass the
        // missing-frame cases below.
        const auto found = frames.find({path, frame});
        if (found == frames.end())
            throw std::runtime_error("no such frame");
        return found->second;
    }
    void setDynamicMetadata(const QString& path, std::uint64_t frame, const DalvLib::DynamicMetadata& dm) override
    {
        frames[{path, frame}] = dm;
    }

    DalvLib::StaticMetadata staticMetadata = DalvLib::Testing::sampleStaticMetadata();
    std::map<std::pair<QString, std::uint64_t>, DalvLib::DynamicMetadata> frames;
    QString lastPath;
};

TEST(MetadataItemModelHandler, WithoutACacheNothingHappens)
{
    // With a null cache, creating has to return null, and storing and updating have to return
    // without using the cache or adding items to the model.
    MetadataItemModelHandler handler(nullptr, nullptr);
    EXPECT_EQ(handler.createMetadataItems("clip.mxf"), nullptr);
    handler.storeDynamicMetadata("clip.mxf", DalvLib::Testing::sampleFrames(2));
    MetadataItemModel model;
    handler.updateFrameItems(&model, 0);
    EXPECT_EQ(model.itemForKey("Sensor"), nullptr);
}

TEST(MetadataItemModelHandler, StoredRecordsBecomeFramesInListOrder)
{
    MemoryClipCache cache;
    MetadataItemModelHandler handler(&cache, nullptr);
    std::vector<DalvLib::DynamicMetadata> frames = DalvLib::Testing::sampleFrames(3);
    // frameNo is shifted away from the list position so that the two cannot be confused: the
    // record with frameNo 101 has to end up under frame 1, its place in the list.
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i].frameNo = 100 + i;
    handler.storeDynamicMetadata("clip.mxf", frames);
    ASSERT_EQ(cache.frames.size(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(cache.frames.at({"clip.mxf", i}).frameNo, 100 + i);
}

TEST(MetadataItemModelHandler, AClipModelHoldsItsSetsAndAUnicodeClipName)
{
    MemoryClipCache cache;
    // fromStdString decodes UTF-8, so the comparison below fails if a step on the way reads the
    // name in another encoding.
    const std::string name = "Škoda_\u65e5\u672c_A001";
    cache.staticMetadata.descriptiveMetadataSets.slateInfo->clipName = name;
    MetadataItemModelHandler handler(&cache, nullptr);
    // Frame 0 is missing: the model is built without frame values.
    std::unique_ptr<MetadataItemModel> model(handler.createMetadataItems("clip.mxf"));
    ASSERT_TRUE(model);
    EXPECT_EQ(cache.lastPath, "clip.mxf");
    const DalvQt::TreeItem* clipName = model->itemForKey("clipName");
    ASSERT_NE(clipName, nullptr);
    EXPECT_EQ(clipName->value()->toString(), QString::fromStdString(name));
    EXPECT_NE(model->itemForKey("Slate Info"), nullptr);
    EXPECT_GT(model->rowCount(), 0);
}

TEST(MetadataItemModelHandler, FrameUpdatesFollowTheCacheAndKeepValuesOnAMissingFrame)
{
    MemoryClipCache cache;
    std::vector<DalvLib::DynamicMetadata> frames = DalvLib::Testing::sampleFrames(2);
    MetadataItemModelHandler handler(&cache, nullptr);
    handler.storeDynamicMetadata("clip.mxf", frames);
    std::unique_ptr<MetadataItemModel> model(handler.createMetadataItems("clip.mxf"));
    ASSERT_TRUE(model);
    // Every frame-based value now comes from frame 1 or shows "-".
    handler.updateFrameItems(model.get(), 1);
    int frameBased = 0;
    // Holds copies of the values, because the same items are read again after the next update.
    // Keys that the sample does not supply are skipped.
    std::vector<std::pair<const DalvQt::TreeItem*, QVariant>> shown;
    for (const char* key :
        {"Lens State", "Sensor State", "Recording", "exposureTime", "lensIris", "acquisitionTimestamp"}) {
        if (const DalvQt::TreeItem* item = model->itemForKey(key)) {
            shown.emplace_back(item, *item->value());
            frameBased += item->isFrameBased() ? 1 : 0;
        }
    }
    // Without a frame-based item among those found, the unchanged values checked below would prove
    // nothing.
    EXPECT_GT(frameBased, 0);
    handler.updateFrameItems(model.get(), 9); // not in the cache
    for (const auto& [item, value] : shown)
        EXPECT_EQ(*item->value(), value) << item->key().toStdString();
    handler.updateFrameItems(nullptr, 1);
}

TEST(MetadataItemModelHandler, AFullScanDocumentBuildsAModelWithoutTheCache)
{
    MetadataItemModelHandler handler(nullptr, nullptr);
    EXPECT_EQ(handler.createItemsFromFullMetadata("clip.mxf", {}), nullptr);
    DalvQt::DalvLibUtils::FullClipMetadata scan;
    // The set name becomes the key of a group and its payload entry an item under it: cameraModel
    // below Camera Device.
    scan.json = R"({"descriptiveMetadataSets": [], "clipBasedMetadataSets": [
        {"metadataSetName": "Camera Device", "metadataSetPayload": {"cameraModel": "K2"}}],
        "frameBasedMetadata": {"frames": []}})";
    std::unique_ptr<MetadataItemModel> model(handler.createItemsFromFullMetadata("clip.mxf", scan));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->itemForKey("cameraModel")->value()->toString(), "K2");
    EXPECT_EQ(model->itemForKey("cameraModel")->parentItem(), model->itemForKey("Camera Device"));
}

} // namespace
