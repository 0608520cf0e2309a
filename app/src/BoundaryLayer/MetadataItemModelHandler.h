#pragma once

#include "BoundaryLayer/DalvLibUtils.h"
#include "DalvLib/DynamicMetadata.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace DalvQt {

class IClipCache;
class MetadataItemModel;

// Builds the metadata browser's item models from the clip cache and keeps their per-frame values in
// step with the displayed frame. Without a clip cache every operation does nothing. GUI thread.
class MetadataItemModelHandler : public QObject {
    Q_OBJECT

public:
    MetadataItemModelHandler(IClipCache* clipCache, QObject* parent);

    // A new model of the clip with frame 0's values, owned by the caller; null without a clip cache.
    // A failing metadata write throws DalvQtErrorValue.
    MetadataItemModel* createMetadataItems(const QString& clipPath);
    // A model of a finished scan's document, owned by the caller; null for an empty document.
    MetadataItemModel* createItemsFromFullMetadata(
        const QString& clipPath, const DalvLibUtils::FullClipMetadata& metadata);
    // The records become frames 0, 1, ... of the clip in the cache; cache failures throw DalvQtErrorValue.
    void storeDynamicMetadata(const QString& clipPath, const std::vector<DalvLib::DynamicMetadata>& frames);
    // The frame's values of the last built clip; when the frame cannot be read the model keeps its values.
    void updateFrameItems(MetadataItemModel* model, std::uint64_t frameNumber);

private:
    IClipCache* mClipCache;
    QString mCurrentClipPath;
};

} // namespace DalvQt
