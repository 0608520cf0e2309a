#pragma once

#include "Presentation/Viewer/GpuDevice.h"

#include <QObject>
#include <QSet>

namespace DalvQt {

// Publishes the processing devices the viewer offers: the CPU and the (software) Metal device.
class GpuDeviceHandler : public QObject {
    Q_OBJECT

public:
    explicit GpuDeviceHandler(QObject* parent = nullptr);

    void updateAvailableGpuDevices();

signals:
    void availableGpuDevicesChanged(QSet<GpuDevice> gpuDevices);
};

} // namespace DalvQt
