#pragma once

#include "Presentation/Viewer/GpuDevice.h"

#include <QObject>
#include <QSet>

class GpuDeviceModel;
class GpuDeviceView;

// Keeps the device combo box and the device model in step. Owns neither; forgets each when it is
// destroyed, and disables the view when the model goes. It does not copy the model's state at start.
class GpuDevicePresenter : public QObject {
    Q_OBJECT

public:
    GpuDevicePresenter(GpuDeviceView* view, GpuDeviceModel* model, QObject* parent = nullptr);

public slots:
    void onGuiDestroyed(QObject* deadObj);
    void onModelDestroyed(QObject* deadObj);
    void onSelectedDeviceChanged(GpuDevice newVal);
    void onAvailableDevicesChanged(QSet<GpuDevice> newVal);
    void onSelectedDeviceEdited(GpuDevice newVal);

private:
    GpuDeviceView* mView;
    GpuDeviceModel* mModel;
};
