/*
 * Turns clip metadata into JSON text and passes it to MetadataItemBuilder, which fills a new model
 * or refreshes an existing one. Both create functions remember the clip path, and updateFrameItems
 * reads its frame from that remembered clip, so a model has to be created before its frame values
 * can follow the display.
 */
#include "BoundaryLayer/MetadataItemModelHandler.h"

#include "BoundaryLayer/Caches/IClipCache.h"
#include "BoundaryLayer/LibraryErrorTranslation.h"
#include "BoundaryLayer/MetadataItemBuilder.h"
#include "DalvLib/Output/JsonMetadataWriter.h"
#include "Presentation/MetadataBrowser/MetadataItemModel.h"

#include <sstream>

namespace DalvQt {

MetadataItemModelHandler::MetadataItemModelHandler(IClipCache* clipCache, QObject* parent)
    : QObject(parent)
    , mClipCache(clipCache)
{
}

MetadataItemModel* MetadataItemModelHandler::createMetadataItems(const QString& clipPath)
{
    if (!mClipCache)
        return nullptr;
    mCurrentClipPath = clipPath;
    const DalvLib::StaticMetadata metadata = mClipCache->getStaticMetadata(clipPath);
    std::vector<DalvLib::DynamicMetadata> frames;
    // Frame 0 is optional: when the cache throws, the list stays empty and the model is built from
    // the static metadata alone.
    try {
        frames.push_back(mClipCache->getDynamicMetadata(clipPath, 0));
    } catch (...) {
        frames.clear();
    }
    // The text is finished before the model is allocated, so a throwing write leaves no model
    // behind.
    const QByteArray json = translateLibraryCall({}, __FILE__, __LINE__, [&] {
        std::ostringstream text;
        DalvLib::Output::JsonMetadataWriter().write(text, metadata, frames);
        return QByteArray::fromStdString(text.str());
    });
    auto* model = new MetadataItemModel(nullptr);
    MetadataItemBuilder::buildClipItemsUtf8(json, model);
    return model;
}

MetadataItemModel* MetadataItemModelHandler::createItemsFromFullMetadata(
    const QString& clipPath, const DalvLibUtils::FullClipMetadata& metadata)
{
    if (metadata.json.isEmpty())
        return nullptr;
    // Set only after the empty check, so an empty document leaves updateFrameItems on the earlier
    // clip.
    mCurrentClipPath = clipPath;
    auto* model = new MetadataItemModel(nullptr);
    MetadataItemBuilder::buildClipItems(metadata.json, model);
    return model;
}

void MetadataItemModelHandler::storeDynamicMetadata(
    const QString& clipPath, const std::vector<DalvLib::DynamicMetadata>& frames)
{
    if (!mClipCache)
        return;
    for (std::size_t i = 0; i < frames.size(); ++i)
        mClipCache->setDynamicMetadata(clipPath, i, frames[i]);
}

void MetadataItemModelHandler::updateFrameItems(MetadataItemModel* model, std::uint64_t frameNumber)
{
    if (!model || !mClipCache)
        return;
    std::vector<DalvLib::DynamicMetadata> frames;
    try {
        frames.push_back(mClipCache->getDynamicMetadata(mCurrentClipPath, frameNumber));
    } catch (...) {
        // Leaving here matters because a refresh first sets every per-frame value to "-", which
        // would blank the model.
        return;
    }
    QByteArray json;
    try {
        json = translateLibraryCall({}, __FILE__, __LINE__, [&] {
            std::ostringstream text;
            DalvLib::Output::JsonMetadataWriter().writeDynamic(text, frames, DalvLib::Metadata::UlvoJsonHeader{});
            return QByteArray::fromStdString(text.str());
        });
    } catch (const DalvQtErrorValue&) {
        return; // logged by the translation; the model keeps the values it shows
    }
    MetadataItemBuilder::refreshFrameItemsUtf8(json, model);
}

} // namespace DalvQt
