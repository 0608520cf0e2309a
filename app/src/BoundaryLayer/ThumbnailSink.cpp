#include "BoundaryLayer/ThumbnailSink.h"

namespace DalvQt::Detail {

void ThumbnailSink::open(const DalvLib::StaticMetadata&)
{
    const std::lock_guard lock(mMutex);
    mClosed = false;
}

bool ThumbnailSink::isOpen() const
{
    const std::lock_guard lock(mMutex);
    return !mClosed;
}

void ThumbnailSink::push(std::uint64_t, std::shared_ptr<DalvLib::IMemBlock> image,
    DalvLib::span<const DalvLib::span<const std::uint8_t>>, DalvLib::DynamicMetadata& frameMetadata,
    const DalvLib::StaticMetadata& clipMetadata)
{
    {
        const std::lock_guard lock(mMutex);
        if (mClosed || !image)
            return;
    }
    const std::int64_t width = clipMetadata.imageSize.storedSize.width;
    const std::int64_t height = clipMetadata.imageSize.storedSize.height;
    const DalvLib::ByteView<const std::uint8_t> data = image->constData();
    QImage copy;
    // Four 16-bit samples per pixel; rows at the frame's pitch, or packed. The block must hold them all.
    constexpr std::int64_t kMaxSide = 1 << 16;
    if (width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && data.ptr) {
        const std::uint64_t row = static_cast<std::uint64_t>(width) * 8;
        const std::uint64_t pitch = frameMetadata.pitch >= row ? frameMetadata.pitch : row;
        if (pitch <= static_cast<std::uint64_t>(std::numeric_limits<qsizetype>::max() / kMaxSide)
            && data.size >= pitch * static_cast<std::uint64_t>(height - 1) + row) {
            const QImage view(data.ptr, static_cast<int>(width), static_cast<int>(height),
                static_cast<qsizetype>(pitch), QImage::Format_RGBX64);
            copy = view.copy();
        }
    }
    const std::lock_guard lock(mMutex);
    mImage = std::move(copy);
}

std::vector<DalvLib::PixelFormat> ThumbnailSink::supportedPixelFormats() const
{
    return {DalvLib::PixelFormat::RgbaUShortInterleaved};
}

DalvLib::Platform ThumbnailSink::platform() const
{
    return DalvLib::Platform::CPU;
}

bool ThumbnailSink::isUnboxedOutput() const
{
    return false;
}

void ThumbnailSink::close()
{
    const std::lock_guard lock(mMutex);
    mClosed = true;
}

QImage ThumbnailSink::image() const
{
    const std::lock_guard lock(mMutex);
    return mImage;
}

void ThumbnailSink::resetImage()
{
    const std::lock_guard lock(mMutex);
    mImage = QImage();
}

} // namespace DalvQt::Detail
