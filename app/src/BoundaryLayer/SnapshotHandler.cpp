#include "BoundaryLayer/SnapshotHandler.h"

#include "BoundaryLayer/ISdkAdapter.h"
#include "BoundaryLayer/LibraryErrorTranslation.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/Output/TifWriter.h"

#include <optional>
#include <stdexcept>

namespace DalvQt {

SnapshotHandler::SnapshotHandler(ISdkAdapter* adapter, QObject* parent)
    : QObject(parent)
    , mAdapter(adapter)
{
}

void SnapshotHandler::saveSnapshot(const QString& path, std::shared_ptr<const DalvLib::HostMemBlock> image)
{
    std::optional<DalvLib::Output::TifWriter> writer;
    translateLibraryCall({}, __FILE__, __LINE__, [&] {
        // The writer reads '%' as a frame-number pattern: the user's path is taken literally.
        writer.emplace(DalvLib::IoUtils::escapePercent(path.toStdString()));
        if (!mAdapter)
            throw std::logic_error("SnapshotHandler: no SDK adapter");
        DalvLib::StaticMetadata metadata;
        mAdapter->lastImageMetadata(metadata);
        writer->open(metadata);
        DalvLib::DynamicMetadata frame;
        // The writer only reads the block; its interface takes a writable one.
        writer->push(0, std::const_pointer_cast<DalvLib::HostMemBlock>(std::move(image)), {}, frame, metadata);
    });
    translateLibraryCall({}, __FILE__, __LINE__, [&] { writer->close(); });
}

} // namespace DalvQt
