#pragma once

#include "Presentation/Viewer/IRenderWrapperAdapter.h"

#include <QImage>
#include <QObject>

#include <memory>
#include <mutex>

// Keeps each rendered frame as a QImage over the frame's own memory (four 16-bit channels, the fourth
// ignored) and announces it. render runs on the GUI thread; image may be called from any thread.
class ImageRenderWrapper : public QObject, public IRenderWrapperAdapter {
    Q_OBJECT

public:
    explicit ImageRenderWrapper(QObject* parent = nullptr);
    ~ImageRenderWrapper() override;

    // Takes the block (the caller's pointer is left empty); always true.
    bool render(std::shared_ptr<DalvLib::IMemBlock>& image, const DalvLib::DynamicMetadata& dm,
        const DalvLib::StaticMetadata& sm) override;
    void setGpuDevice(const GpuDevice&) override {}
    // No renderer behind this wrapper: throws std::runtime_error "error".
    UlvoVulkanLib::Renderer::VulkanRendererBase& currentRenderer() override;

    // The latest image; null before the first frame. The image keeps its frame's memory alive.
    std::shared_ptr<const QImage> image() const;

signals:
    void imageUpdated();

private:
    mutable std::mutex mMutex; // guards mImage
    std::shared_ptr<const QImage> mImage;
};
