#pragma once

#include "Presentation/Viewer/GpuDevice.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

class ClipSettingsModel;
class IClipInfo;
class LookModel;

namespace DalvQt {
class RenderChainHandler;
class SettingsParameterizer;
} // namespace DalvQt

// Passes the viewer's render requests to the render chain, stopping it first. While the parameterizer
// still turns settings or a look into decoder parameters, requests are held back and only the latest is
// replayed, once, when the parametrization is done, or failed with nothing else waiting (the chain then
// renders with its previous parameters). A clip's settings follow its announcement in the same turn of
// the event loop: requests from the announcement on are held until that turn is over and then until
// nothing is left to parametrize, so no frame of the clip is made before its settings reach the chain.
// Neither service is owned. GUI thread.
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
    // The device could not be set up; the chain went back to kept (the no-device value when that failed
    // too). Sent after the selection's slot has returned.
    void gpuDeviceRefused(GpuDevice refused, GpuDevice kept, QString reason);

public slots:
    // A request the chain refuses is logged as a warning.
    void onRenderFrames(std::uint64_t startFrame = 0, std::uint64_t frameCount = 1, std::int64_t stepSize = 1);
    void onStopRendering();
    void onClipSettingsUpdated(const ClipSettingsModel* settings);
    void onLookModelUpdated(const LookModel* lookModel);
    // A device whose set-up fails is refused: the device in use before (the CPU at the start) is set up
    // again. The device in use is not set up a second time.
    void onSelectedGpuDeviceChanged(GpuDevice gpuDevice);
    void onNewParametrization();
    void onParametrizationFailed();
    // Connected before the viewer, which asks for the clip's first frames when it is announced.
    void onActiveClipInfoChanged(const IClipInfo* clip);

private:
    struct Request {
        std::uint64_t startFrame;
        std::uint64_t frameCount;
        std::int64_t stepSize;
    };

    void render(const Request& request);
    // The request held back while settings were on their way, if any.
    void renderHeld();
    // The turn of the clip's announcement is over: the held request goes unless a parametrization waits.
    void onClipAnnounced();
    // Empty when the chain took the device, else the reason it failed.
    QString setUpDevice(const GpuDevice& device);

    DalvQt::RenderChainHandler* mRenderChainHandler;
    DalvQt::SettingsParameterizer* mSettingsParameterizer;
    std::optional<Request> mHeld;
    // From a clip's announcement until its settings, if any, were parametrized.
    bool mAwaitingClipSettings = false;
    // The device the chain was last set up with; none before the first.
    std::optional<GpuDevice> mGpuDevice;
};
