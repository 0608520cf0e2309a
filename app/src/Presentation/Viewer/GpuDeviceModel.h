#pragma once

#include "Presentation/Viewer/GpuDevice.h"

#include <QObject>
#include <QSet>

// The devices the render chain can use and the one selected. The first published list that holds a
// METAL (else a CPU) device selects it; afterwards only setSelectedDevice changes the selection.
// GUI thread.
class GpuDeviceModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(GpuDevice selectedDevice READ selectedDevice WRITE setSelectedDevice NOTIFY selectedDeviceChanged)

public:
    explicit GpuDeviceModel(QObject* parent = nullptr);

    const GpuDevice& selectedDevice() const { return mSelectedDevice; }
    const QSet<GpuDevice>& availableDevices() const { return mAvailableDevices; }

public slots:
    // Ignored for a device outside the available set or equal to the selected one.
    void setSelectedDevice(const GpuDevice& device);
    void setAvailableDevices(const QSet<GpuDevice>& devices);

signals:
    void selectedDeviceChanged(GpuDevice newVal);
    void availableDevicesChanged(QSet<GpuDevice> newVal);

private:
    GpuDevice mSelectedDevice = GpuDevice::noDevice();
    QSet<GpuDevice> mAvailableDevices{GpuDevice::noDevice()};
    bool mFirstSelectionMade = false;
};
