#pragma once

#include "Presentation/Viewer/GpuDevice.h"

#include <QObject>

#include <cstdint>
#include <optional>

class ClipSettingsModel;
class LookModel;

namespace DalvQt {
class RenderChainHandler;
class SettingsParameterizer;
} // namespace DalvQt

// Passes the viewer's render requests to the render chain, stopping it first. While the parameterizer
// still turns settings or a look into decoder parameters, requests are held back and only the latest is
// replayed, once, when the parametrization is done, or failed with nothing else waiting (the chain then
// renders with its previous parameters). Neither service is owned. GUI thread.
class RenderManager : public QObject {
    Q_OBJECT

public:
    RenderManager(DalvQt::RenderChainHandler* renderChainHandler, DalvQt::SettingsParameterizer* settingsParameterizer,
        QObject* parent = nullptr);

    bool hasHeldRequest() const { return mHeld.has_value(); }

signals:
    // Declared for listeners; nothing emits them.
    void renderingStarted();
    void renderingFinished();
    // A parametrization finished with no request waiting for it.
    void newParametrization();

public slots:
    // A request the chain refuses is logged as a warning.
    void onRenderFrames(std::uint64_t startFrame = 0, std::uint64_t frameCount = 1, std::int64_t stepSize = 1);
    void onStopRendering();
    void onClipSettingsUpdated(const ClipSettingsModel* settings);
    void onLookModelUpdated(const LookModel* lookModel);
    void onSelectedGpuDeviceChanged(GpuDevice gpuDevice);
    void onNewParametrization();
    void onParametrizationFailed();

private:
    struct Request {
        std::uint64_t startFrame;
        std::uint64_t frameCount;
        std::int64_t stepSize;
    };

    void render(const Request& request);

    DalvQt::RenderChainHandler* mRenderChainHandler;
    DalvQt::SettingsParameterizer* mSettingsParameterizer;
    std::optional<Request> mHeld;
};
