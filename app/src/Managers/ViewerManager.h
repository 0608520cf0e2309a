#pragma once

#include "Core/Clip/ClipGeometries.h"
#include "Core/Look/TargetColorSpaceModel.h"
#include "Core/Look/Types.h"
#include "DalvLib/StaticMetadata.h"
#include "Presentation/Viewer/GpuDevice.h"

#include <QObject>

#include <cstdint>

class IClipInfo;
class IRenderWrapperAdapter;
class QMainWindow;

namespace DalvQt {
class GpuDeviceHandler;
class SnapshotHandler;
} // namespace DalvQt
namespace DalvQt::Look {
class LookSourceCoordinator;
}

// The viewer's manager: the viewer area, transport and toolbar, and the viewer's door to the other
// managers. The services are not owned. Lives on the GUI thread; onFrameDisplayed runs on the render
// chain's output thread.
class ViewerManager : public QObject {
    Q_OBJECT
public:
    ViewerManager(IRenderWrapperAdapter* renderWrapper, DalvQt::GpuDeviceHandler* gpuDeviceHandler,
        DalvQt::SnapshotHandler* snapshotHandler, QObject* parent = nullptr);
    ~ViewerManager() override;

    void setLookSourceCoordinator(DalvQt::Look::LookSourceCoordinator* coordinator);
    void init(QMainWindow* mainWindow);

signals:
    void renderFrames(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t stepSize);
    void frameDisplayed(std::uint64_t displayedFrameNumber);
    void playbackStopped();
    void changeViewerColorSpace(TargetColorSpaceModel targetColorSpaceModel);
    void selectedDeviceChanged(GpuDevice newVal);
    void lookAppliedChanged(bool lookApplied);

public slots:
    void onDualScreenActiveChanged(bool active);
    void onCanonicalLayoutRequired();
    void onExternalLookChanged(bool hasExternalLook);
    void onFrameDisplayed(std::uint64_t frameNumber, DalvLib::StaticMetadata sm);
    void onActiveClipInfoChanged(const IClipInfo* activeClipInfo);
    void onClipGeometryChanged(ClipGeometries geometry);
    void onViewerNeedsUpdate();
    void onViewerColorSpaceUpdated(TargetColorSpaceModel targetColorSpaceModel);
    void onApplyLookChanged(bool apply);
    void onLookTypeChanged(DalvQt::Types::LookType type, DalvQt::Types::ColorSpace sdr, DalvQt::Types::ColorSpace hdr);

private:
    IRenderWrapperAdapter* mRenderWrapper;
    DalvQt::GpuDeviceHandler* mGpuDeviceHandler;
    DalvQt::SnapshotHandler* mSnapshotHandler;
    DalvQt::Look::LookSourceCoordinator* mCoordinator = nullptr;
};
