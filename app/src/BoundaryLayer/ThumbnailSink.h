#pragma once

#include "DalvLib/Output/IClipSink.h"

#include <QImage>

#include <limits>

#include <mutex>

namespace DalvQt::Detail {

// Keeps a copy of the last pushed rgba/ushort frame as an RGBX64 image. Written on the render chain's
// output thread, read after the renderer's wait.
class ThumbnailSink : public DalvLib::Output::IClipSink {
public:
    void open(const DalvLib::StaticMetadata& clipMetadata) override;
    bool isOpen() const override;
    // Nothing when closed or without an image; a block too small for the frame's size gives no image.
    void push(std::uint64_t frameNumber, std::shared_ptr<DalvLib::IMemBlock> image,
        DalvLib::span<const DalvLib::span<const std::uint8_t>> audio, DalvLib::DynamicMetadata& frameMetadata,
        const DalvLib::StaticMetadata& clipMetadata) override;
    std::vector<DalvLib::PixelFormat> supportedPixelFormats() const override;
    DalvLib::Platform platform() const override;
    bool isUnboxedOutput() const override;
    void close() override;

    QImage image() const;
    void resetImage();

private:
    mutable std::mutex mMutex; // guards both fields
    bool mClosed = false;
    QImage mImage;
};

} // namespace DalvQt::Detail
