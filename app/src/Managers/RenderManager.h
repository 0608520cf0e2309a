#pragma once

#include "Presentation/Viewer/GpuDevice.h"

#include <QObject>

#include <cstdint>

class ClipSettingsModel;
class LookModel;

namespace DalvQt {
class RenderChainHandler;
class SettingsParameterizer;
} // namespace DalvQt

// Between the viewer and the render chain: render requests, clip settings, looks and the device choice
// go on to the boundary layer. The services are not owned. Lives on the GUI thread.
class RenderManager : public QObject {
    Q_OBJECT
public:
    RenderManager(DalvQt::RenderChainHandler* renderChainHandler, DalvQt::SettingsParameterizer* settingsParameterizer,
        QObject* parent = nullptr);
    ~RenderManager() override;

signals:
    void newParametrization();

public slots:
    void onRenderFrames(std::uint64_t startFrame = 0, std::uint64_t frameCount = 1, std::int64_t stepSize = 1);
    void onStopRendering();
    void onClipSettingsUpdated(const ClipSettingsModel* settings);
    void onLookModelUpdated(const LookModel* lookModel);
    void onSelectedGpuDeviceChanged(GpuDevice gpuDevice);

private:
    DalvQt::RenderChainHandler* mRenderChainHandler;
    DalvQt::SettingsParameterizer* mSettingsParameterizer;
};
