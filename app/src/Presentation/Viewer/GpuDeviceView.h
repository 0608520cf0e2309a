#pragma once

#include "Presentation/Viewer/GpuDevice.h"

#include <QSet>
#include <QWidget>

class QComboBox;

// The viewer toolbar's device combo box. Programmatic changes emit nothing; a user's pick emits
// selectedGpuDeviceChanged with the entry's device.
class GpuDeviceView : public QWidget {
    Q_OBJECT

public:
    explicit GpuDeviceView(QWidget* parent = nullptr);

    // Appends one entry per device (display name as text, the device as item data); entries stay.
    void addDevices(const QSet<GpuDevice>& devices);
    // Makes the entry with the device's display name current; without such an entry nothing changes.
    void setSelectedDevice(const GpuDevice& device);

    QComboBox* comboBox() const { return mComboBox; }

signals:
    void selectedGpuDeviceChanged(GpuDevice val);

private:
    QComboBox* mComboBox;
};
