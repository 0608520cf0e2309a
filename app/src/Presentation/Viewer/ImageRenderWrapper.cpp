/*
 * Wraps each frame's memory in a QImage without copying pixels and swaps it in as the latest
 * image. render checks the size, builds the image under the mutex and emits imageUpdated after the
 * unlock. image hands out the shared pointer under the same mutex, so a reader never sees a
 * half-replaced pointer.
 */
#include "Presentation/Viewer/ImageRenderWrapper.h"

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/IMemBlock.h"
#include "DalvLib/StaticMetadata.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

// A QImage over a memory block's bytes that keeps the block for as long as the image lives.
class StoringQImage : public QImage {
public:
    // The base is built first, so block is still set when its data is read and is moved only
    // afterwards. A plain QImage copied from this one shares the bytes but does not hold the
    // block.
    StoringQImage(std::shared_ptr<DalvLib::IMemBlock> block, int width, int height)
        : QImage(block->data().ptr, width, height, Format_RGBX64)
        , mBlock(std::move(block))
    {
    }

private:
    std::shared_ptr<DalvLib::IMemBlock> mBlock;
};

// The stored size, when the block holds that many rows of Qt's default line length; else an empty size.
std::pair<int, int> imageSize(const DalvLib::IMemBlock& block, const DalvLib::StaticMetadata& sm)
{
    const std::int64_t width = sm.imageSize.storedSize.width;
    const std::int64_t height = sm.imageSize.storedSize.height;
    constexpr std::int64_t kMaxSide = std::numeric_limits<int>::max() / 8;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        return {0, 0};
    }
    // Eight bytes per pixel: 1920 x 1080 needs 15360 bytes a line and 16588800 in all. kMaxSide
    // keeps the line within int and the product within 64 bits.
    const std::uint64_t line = static_cast<std::uint64_t>(width) * 8; // already 32-bit aligned
    if (line * static_cast<std::uint64_t>(height) > block.data().size) {
        return {0, 0};
    }
    return {static_cast<int>(width), static_cast<int>(height)};
}

} // namespace

ImageRenderWrapper::ImageRenderWrapper(QObject* parent)
    : QObject(parent)
{
}

ImageRenderWrapper::~ImageRenderWrapper() = default;

bool ImageRenderWrapper::render(
    std::shared_ptr<DalvLib::IMemBlock>& image, const DalvLib::DynamicMetadata&, const DalvLib::StaticMetadata& sm)
{
    {
        std::lock_guard lock(mMutex);
        std::shared_ptr<DalvLib::IMemBlock> block = std::move(image);
        if (block) {
            const auto [width, height] = imageSize(*block, sm);
            mImage = std::make_shared<const StoringQImage>(std::move(block), width, height);
        } else {
            mImage = std::make_shared<const QImage>();
        }
    }
    // Outside the lock, because a directly connected slot may call image(), which locks the same
    // non-recursive mutex.
    emit imageUpdated();
    return true;
}

std::shared_ptr<const QImage> ImageRenderWrapper::image() const
{
    std::lock_guard lock(mMutex);
    return mImage;
}

UlvoVulkanLib::Renderer::VulkanRendererBase& ImageRenderWrapper::currentRenderer()
{
    throw std::runtime_error("error");
}
