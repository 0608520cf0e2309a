/*
 * Stores a published device list, announces it and, until a first choice is made, picks a device
 * from it through setSelectedDevice, so automatic and manual picks meet the same membership check.
 */
#include "Presentation/Viewer/GpuDeviceModel.h"

#include <algorithm>

GpuDeviceModel::GpuDeviceModel(QObject* parent)
    : QObject(parent)
{
}

void GpuDeviceModel::setSelectedDevice(const GpuDevice& device)
{
    if (!mAvailableDevices.contains(device) || device == mSelectedDevice) {
        return;
    }
    mSelectedDevice = device;
    emit selectedDeviceChanged(mSelectedDevice);
}

void GpuDeviceModel::setAvailableDevices(const QSet<GpuDevice>& devices)
{
    mAvailableDevices = devices;
    // Announced before the selection, since a combo box filled from this signal must hold the
    // entry before selectedDeviceChanged can make it current.
    emit availableDevicesChanged(mAvailableDevices);
    if (mFirstSelectionMade) {
        return;
    }
    for (const GpuEnums::Platform preferred : {GpuEnums::Platform::METAL, GpuEnums::Platform::CPU}) {
        const auto found = std::find_if(mAvailableDevices.cbegin(), mAvailableDevices.cend(),
            [preferred](const GpuDevice& device) { return device.platform() == preferred; });
        if (found != mAvailableDevices.cend()) {
            setSelectedDevice(*found);
            mFirstSelectionMade = true;
            return;
        }
    }
    // Neither a METAL nor a CPU device: the choice waits for a list that has one.
}
