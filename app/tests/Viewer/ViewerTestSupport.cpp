/*
 * Makes the synthetic 16-bit frames the viewer tests draw, with the metadata and memory blocks
 * that describe them. A block made from a frame only points into the frame's samples, so the frame
 * must outlive it and its samples must not be resized meanwhile. The Metal variant copies the
 * samples into a buffer of its own, and its blocks point into that buffer instead.
 */
#include "ViewerTestSupport.h"

#include "TestHome.h"

#include <cstring>

namespace ViewerTest {

std::shared_ptr<DalvLib::IMemBlock> Frame::hostBlock()
{
    return block(DalvLib::Platform::CPU);
}

// The platform is only a label here: the bytes stay in host memory and the native handle is null.
std::shared_ptr<DalvLib::IMemBlock> Frame::block(DalvLib::Platform platform)
{
    return std::make_shared<TestBlock>(platform, data(), bytes());
}

DalvLib::StaticMetadata Frame::staticMetadata() const
{
    DalvLib::StaticMetadata sm;
    sm.imageSize.storedSize.width = width;
    sm.imageSize.storedSize.height = height;
    sm.application.pixelFormat
        = mono ? DalvLib::PixelFormat::MonochromeUShort : DalvLib::PixelFormat::RgbaUShortInterleaved;
    return sm;
}

DalvLib::DynamicMetadata Frame::dynamicMetadata() const
{
    DalvLib::DynamicMetadata dm;
    dm.pitch = pitch();
    return dm;
}

// Expects 0 to 1 and rounds to nearest: 0.5 gives 32767.5 + 0.5 = 32768, and 1.0 gives 65535.
std::uint16_t unorm(double value)
{
    return static_cast<std::uint16_t>(value * 65535.0 + 0.5);
}

// For example 32768 gives about 127.502, and with the added half it is cut to 128.
int eight(double sample16)
{
    return static_cast<int>(sample16 / 65535.0 * 255.0 + 0.5);
}

Frame gradient(std::uint32_t width, std::uint32_t height)
{
    Frame frame{width, height, false, {}};
    frame.samples.resize(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint16_t* p = &frame.samples[(std::size_t{y} * width + x) * 4];
            // The last column reaches exactly 1.0; a width of 1 would divide zero by zero, so it
            // gets 0 instead. Rows do the same with green.
            p[0] = unorm(width > 1 ? double(x) / (width - 1) : 0.0);
            p[1] = unorm(height > 1 ? double(y) / (height - 1) : 0.0);
            p[2] = unorm(0.5);
            p[3] = 65535;
        }
    }
    return frame;
}

Frame uniform(std::uint32_t width, std::uint32_t height, std::uint16_t r, std::uint16_t g, std::uint16_t b)
{
    Frame frame{width, height, false, {}};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        frame.samples.insert(frame.samples.end(), {r, g, b, 65535});
    }
    return frame;
}

Frame mono(std::uint32_t width, std::uint32_t height, std::uint16_t value)
{
    return Frame{width, height, true, std::vector<std::uint16_t>(std::size_t{width} * height, value)};
}

// The buffer is made from the device, which relies on the device being declared first in the
// class. The samples are copied, so the frame may go afterwards.
MetalFrame::MetalFrame(const Frame& frame)
    : mDevice(MTL::Ref<MTL::Device>::adopt(MTL::Device::createSystemDefaultDevice()))
    , mBuffer(MTL::Ref<MTL::Buffer>::adopt(mDevice->newBuffer(frame.bytes(), MTL::StorageMode::Shared)))
{
    std::memcpy(mBuffer->contents(), frame.samples.data(), frame.bytes());
}

// The block borrows the buffer's memory and handle, so this object must outlive it.
std::shared_ptr<DalvLib::IMemBlock> MetalFrame::block()
{
    return std::make_shared<TestBlock>(DalvLib::Platform::Metal, static_cast<std::uint8_t*>(mBuffer->contents()),
        mBuffer->length(), mBuffer.get());
}

ViewerLavapipeTest::ViewerLavapipeTest()
{
    ensureApplication();
}

} // namespace ViewerTest
