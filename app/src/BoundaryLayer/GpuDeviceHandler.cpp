/*
 * Each update emits the same fixed set again; nothing is stored for late connections.
 */
#include "BoundaryLayer/GpuDeviceHandler.h"

namespace DalvQt {

GpuDeviceHandler::GpuDeviceHandler(QObject* parent)
    : QObject(parent)
{
}

void GpuDeviceHandler::updateAvailableGpuDevices()
{
    emit availableGpuDevicesChanged(QSet<GpuDevice>{GpuDevice::cpu(), GpuDevice::metal()});
}

} // namespace DalvQt
