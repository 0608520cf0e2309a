/*
 * Checks the wrapper that shows a host frame as a QImage laid directly over the frame's memory. A
 * render takes over the caller's block, replaces the current image and emits a signal, and the
 * image keeps its block alive until the last holder lets go. The cases follow that ownership, read
 * the image from within the signal, and pass settings and metadata that the wrapper has to cope
 * with.
 */
#include "Presentation/Viewer/GpuDevice.h"
#include "Presentation/Viewer/ImageRenderWrapper.h"
#include "TestHome.h"
#include "ViewerTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace ViewerTest;

namespace {

class ImageRenderWrapperTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }
    ImageRenderWrapper wrapper;
};

TEST_F(ImageRenderWrapperTest, TakesTheBlockAndSharesItsMemory)
{
    Frame frame = gradient(5, 3);
    std::shared_ptr<DalvLib::IMemBlock> block = frame.hostBlock();
    // A weak pointer does not keep the block alive, so it tells when the last real holder has
    // gone.
    std::weak_ptr<DalvLib::IMemBlock> watched = block;
    QSignalSpy updated(&wrapper, &ImageRenderWrapper::imageUpdated);

    EXPECT_EQ(wrapper.image(), nullptr);
    EXPECT_TRUE(wrapper.render(block, frame.dynamicMetadata(), frame.staticMetadata()));
    // The caller's pointer is emptied by the call, so each render needs a block of its own.
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(updated.count(), 1);
    std::shared_ptr<const QImage> image = wrapper.image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(5, 3));
    EXPECT_EQ(image->format(), QImage::Format_RGBX64);
    EXPECT_EQ(image->constBits(), frame.data()) << "no copy";
    // In a gradient 5 wide, column 4 is 4 / 4 = 1.0, so red is at its full 65535.
    EXPECT_EQ(image->pixelColor(4, 2).redF(), 1.0);
    EXPECT_FALSE(watched.expired()) << "the image holds the block";

    // The next frame replaces it; the first block goes with its last holder.
    Frame next = gradient(2, 2);
    std::shared_ptr<DalvLib::IMemBlock> nextBlock = next.hostBlock();
    wrapper.render(nextBlock, next.dynamicMetadata(), next.staticMetadata());
    // The wrapper has moved on to the second image, but the local pointer still holds the first
    // one and its block.
    EXPECT_FALSE(watched.expired());
    image.reset();
    EXPECT_TRUE(watched.expired());
}

// The new image must be in place before the signal goes out, because a direct slot runs inside
// render().
TEST_F(ImageRenderWrapperTest, ASlotConnectedDirectlyCanReadTheImage)
{
    Frame frame = gradient(4, 4);
    std::shared_ptr<const QImage> seen;
    QObject::connect(&wrapper, &ImageRenderWrapper::imageUpdated, &wrapper, [&] { seen = wrapper.image(); },
        Qt::DirectConnection);
    std::shared_ptr<DalvLib::IMemBlock> block = frame.hostBlock();
    wrapper.render(block, frame.dynamicMetadata(), frame.staticMetadata());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->size(), QSize(4, 4));
}

TEST_F(ImageRenderWrapperTest, IgnoresActiveAndTheDevice)
{
    wrapper.setActive(false);
    wrapper.setGpuDevice(GpuDevice::metal());
    Frame frame = gradient(4, 4);
    std::shared_ptr<DalvLib::IMemBlock> block = frame.hostBlock();
    EXPECT_TRUE(wrapper.render(block, frame.dynamicMetadata(), frame.staticMetadata()));
    EXPECT_EQ(wrapper.image()->size(), QSize(4, 4));
    // There is no Vulkan renderer behind this wrapper, so asking for one throws.
    EXPECT_THROW(wrapper.currentRenderer(), std::runtime_error);
}

TEST_F(ImageRenderWrapperTest, ABlockSmallerThanItsRowsGivesAnEmptyImage)
{
    Frame frame = gradient(4, 4);
    DalvLib::StaticMetadata sm = frame.staticMetadata();
    // The block holds 4 rows of 32 bytes, 128 in all, while 5 rows would need 160. The render
    // still returns true and gives a null image, so nothing reads past the block.
    sm.imageSize.storedSize.height = 5;
    std::shared_ptr<DalvLib::IMemBlock> block = frame.hostBlock();
    EXPECT_TRUE(wrapper.render(block, frame.dynamicMetadata(), sm));
    EXPECT_TRUE(wrapper.image()->isNull());
}

} // namespace
