#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/IMemBlock.h"
#include "DalvLib/StaticMetadata.h"
#include "support/LavapipeTest.h"

#include <Metal/Buffer.h>
#include <Metal/Device.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ViewerTest {

// A block on any platform over host bytes the test keeps; the native handle is given.
class TestBlock : public DalvLib::IMemBlock {
public:
    TestBlock(DalvLib::Platform platform, std::uint8_t* data, std::uint64_t size, void* handle = nullptr)
        : mPlatform(platform), mData(data), mSize(size), mHandle(handle)
    {
    }
    DalvLib::Platform platform() const override { return mPlatform; }
    DalvLib::ByteView<std::uint8_t> data() const override { return {mData, static_cast<std::size_t>(mSize)}; }
    DalvLib::ByteView<const std::uint8_t> constData() const override
    {
        return {mData, static_cast<std::size_t>(mSize)};
    }
    void* nativeHandle() const override { return mHandle; }

private:
    DalvLib::Platform mPlatform;
    std::uint8_t* mData;
    std::uint64_t mSize;
    void* mHandle;
};

// A 16-bit frame in host memory, four channels (R, G, B, A) or one, rows packed.
struct Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool mono = false;
    std::vector<std::uint16_t> samples;

    std::uint32_t pitch() const { return width * (mono ? 2 : 8); }
    std::uint64_t bytes() const { return std::uint64_t{pitch()} * height; }
    std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(samples.data()); }
    std::shared_ptr<DalvLib::IMemBlock> hostBlock();
    std::shared_ptr<DalvLib::IMemBlock> block(DalvLib::Platform platform);
    DalvLib::StaticMetadata staticMetadata() const;
    DalvLib::DynamicMetadata dynamicMetadata() const;
};

// Red rises with x to 1, green with y, blue 0.5, alpha 1.
Frame gradient(std::uint32_t width, std::uint32_t height);
Frame uniform(std::uint32_t width, std::uint32_t height, std::uint16_t r, std::uint16_t g, std::uint16_t b);
Frame mono(std::uint32_t width, std::uint32_t height, std::uint16_t value);
std::uint16_t unorm(double value);
// The 8-bit value a UNORM attachment stores for a 16-bit sample.
int eight(double sample16);

// The same frame in a Metal buffer of the software Metal (shared storage).
class MetalFrame {
public:
    explicit MetalFrame(const Frame& frame);
    std::shared_ptr<DalvLib::IMemBlock> block();

private:
    MTL::Ref<MTL::Device> mDevice;
    MTL::Ref<MTL::Buffer> mBuffer;
};

// lavapipe with validation on (any error line fails the test) and the process's QApplication.
class ViewerLavapipeTest : public UlvoVulkanLibTest::LavapipeTest {
protected:
    // Widgets of derived fixtures need the application before their construction.
    ViewerLavapipeTest();
};

} // namespace ViewerTest
