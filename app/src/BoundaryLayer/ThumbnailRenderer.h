#pragma once

#include "BoundaryLayer/LookExampleClipSource.h"
#include "Presentation/Viewer/GpuDevice.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

namespace DalvLib::Sdk {
class ImageSdkRenderer;
}

namespace DalvQt {

namespace Detail {
class ThumbnailSink;
}

// 100 x 69 previews of look files: the look applied to a built-in example picture (Tonra4 for qvk4 and
// qvk4c looks, Tonra3 for zorv looks) by one image-SDK renderer per example. Worker threads: one
// thumbnail at a time; failures give a null image and a warning.
class ThumbnailRenderer : public QObject {
public:
    explicit ThumbnailRenderer(QObject* parent = nullptr);
    ~ThumbnailRenderer() override;

    // Builds both example renderers once; later calls return at once. An example whose renderer cannot
    // be built has none until the process restarts.
    void warmUp();
    // Null for an empty or missing path, another suffix, a look that does not parse, or a failed render.
    QImage renderThumbnail(const QString& lookFilePath, const GpuDevice& device);
    // Scaled to cover 100 x 69 with the aspect ratio kept, then the centred 100 x 69 cut out.
    static QImage fitThumbnail(const QImage& frame);

private:
    void setUp();
    void createExampleRenderer(LookExampleClipSource::Example example,
        std::unique_ptr<DalvLib::Sdk::ImageSdkRenderer>& slot, std::uint8_t platform, int index, void* nativeDevice);
    // Caller holds mMutex.
    void selectDevice(const GpuDevice& device);

    std::unique_ptr<DalvLib::Sdk::ImageSdkRenderer> mTonra4Renderer;
    std::unique_ptr<DalvLib::Sdk::ImageSdkRenderer> mTonra3Renderer;
    std::shared_ptr<Detail::ThumbnailSink> mSink;
    GpuDevice mCurrentDevice;
    std::once_flag mWarmUp;
    QMutex mMutex; // one thumbnail at a time: renderers, sink and current device
};

} // namespace DalvQt
