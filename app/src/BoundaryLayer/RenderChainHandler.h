#pragma once

#include "DalvLib/Output/IClipSink.h"
#include "DalvLib/PixelFormat.h"
#include "DalvLib/Platform.h"
#include "Presentation/Viewer/GpuDevice.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class IRenderWrapperAdapter;

namespace DalvQt {

class AsyncErrorHandler;
class ISdkAdapter;

// Connects the SDK adapter, the viewer sink and the viewer's render wrapper: a device choice reaches all
// three, and render requests go on to the adapter. Lives on the GUI thread; adapter and wrapper are not
// owned. Failures of the adapter and the wrapper pass through.
class RenderChainHandler : public QObject {
    Q_OBJECT

public:
    RenderChainHandler(ISdkAdapter* sdkAdapter, IRenderWrapperAdapter* renderWrapper,
        std::shared_ptr<DalvLib::Output::IClipSink> sink, QObject* parent = nullptr);
    ~RenderChainHandler() override;

    // On OpenCL and CUDA the output is reconfigured first when the chain's pixel format changed.
    void render(std::uint64_t firstFrame, std::uint64_t frameCount, std::int64_t step);
    void stopRendering();
    // Installs the sink with an allocator over the current renderer's memory.
    void configureOutput(bool force);

public slots:
    void onSelectedGpuDeviceChanged(GpuDevice device);

signals:
    // A render thread failed; code is the clip library's result code; clipPath names the clip whose frame
    // could not be read (empty when the error belongs to no read). Arrives queued on the GUI thread.
    void renderFailed(int code, QString message, QString clipPath);

private:
    ISdkAdapter* mSdkAdapter;
    std::shared_ptr<DalvLib::Output::IClipSink> mSink;
    std::shared_ptr<AsyncErrorHandler> mErrorHandler;
    IRenderWrapperAdapter* mRenderWrapper;
    DalvLib::Platform mPlatform = DalvLib::Platform::CPU;
    DalvLib::PixelFormat mLastOutputPixelFormat = DalvLib::PixelFormat::None;
    std::uint64_t mRequests = 0;
};

} // namespace DalvQt
