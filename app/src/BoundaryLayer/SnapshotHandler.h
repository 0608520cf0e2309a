#pragma once

#include "DalvLib/HostMemBlock.h"

#include <QObject>
#include <QString>

#include <memory>

namespace DalvQt {

class ISdkAdapter;

// Saves the displayed frame as a TIFF file, described by the last image the render chain delivered.
// The adapter is not owned. GUI thread.
class SnapshotHandler : public QObject {
    Q_OBJECT

public:
    SnapshotHandler(ISdkAdapter* adapter, QObject* parent);

    // Writes the image at exactly this path, replacing a file there; keeps no reference to the image.
    // Any failure throws DalvQtErrorValue; a file created before the failure may stay behind.
    void saveSnapshot(const QString& path, std::shared_ptr<const DalvLib::HostMemBlock> image);

private:
    ISdkAdapter* mAdapter;
};

} // namespace DalvQt
