#include "../Metadata/Sdk/LogCapture.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Transform/ImageSdkConfig.h"
#include "DalvLib/Transform/ImageSdkTransformChain.h"
#include "../SampleMetadata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace DalvLib::Sdk {
namespace {

using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
namespace P = UlvoImageSdk::Platform;
namespace T = UlvoImageSdk::Transform;
using Chain = ImageSdkTransformChain;

// A pixel-image clip of a format and size without an embedded look.
StaticMetadata pixelClip(PixelFormat format, std::int64_t width, std::int64_t height)
{
    StaticMetadata m = Testing::sampleStaticMetadata();
    m.color.lut3D.clear();
    m.color.lut3DDesign.clear();
    m.color.tbcc.reset();
    m.color.cdl = {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1.0, std::nullopt};
    m.color.sceneColorEncoding = {Primaries::Gamvo4, WhitePoint::D65, TransferCurve::Tonra4};
    m.application.pixelFormat = format;
    m.imageSize.storedSize = {height, width};
    m.imageSize.sampledRect = {height, 0, 0, width};
    m.imageSize.displayRect = {"2/1", height, 0, 0, width};
    m.imageSize.frameLayout.reset();
    m.clipInfo.clipDuration = 10;
    return m;
}

// The chain's abstractions and output metadata for a configuration.
struct Configured {
    std::vector<Chain::AbstractionPtr> abstractions;
    std::shared_ptr<StaticMetadata> output;
};

Configured configured(const ImageSdkConfig& config)
{
    Configured c;
    c.abstractions = config.createSdkAbstracts();
    c.output = std::make_shared<StaticMetadata>();
    config.writeOutputMetadata(*c.output);
    return c;
}

// A sample of bytes in a block from the allocator.
SharedPtr<T::IAsyncSample> sampleOf(const std::vector<std::uint8_t>& bytes, P::IMemoryAllocator& allocator,
                                    std::uint64_t frame = 0)
{
    SharedPtr<P::IMemoryBlock> block;
    EXPECT_TRUE(allocator.alloc(bytes.size(), block));
    std::memcpy(block->data(), bytes.data(), bytes.size());
    SharedPtr<T::IAsyncSample> sample;
    EXPECT_TRUE(T::makeSample(frame, UlvoImageSdk::Types::Rational(24, 1), {}, std::move(block), sample));
    return sample;
}

std::vector<std::uint8_t> bytesOf(const SharedPtr<T::IAsyncSample>& sample)
{
    if (sample->future()) {
        EXPECT_EQ(sample->future()->wait(), 2U);
    }
    const SharedPtr<P::IMemoryBlock> block = sample->memory();
    const auto* bytes = static_cast<const std::uint8_t*>(std::as_const(*block).data());
    return {bytes, bytes + block->size()};
}

template <typename F>
void expectError(F&& f, ResultCode code, const std::string& message)
{
    try {
        f();
        FAIL() << "no error, expected " << message;
    } catch (const ErrorValue& error) {
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(std::string(error.message()), message);
    }
}

TEST(ImageSdkTransformChainTest, ConfiguredOnceAPlatformIsRequested)
{
    Chain chain;
    EXPECT_FALSE(chain.isConfigured());
    EXPECT_EQ(chain.processingPlatform(), 0);
    chain.setProcessingDevice(0, 0, nullptr);
    EXPECT_FALSE(chain.isConfigured());
    chain.setProcessingDevice(1, 0, nullptr);
    EXPECT_TRUE(chain.isConfigured());
    EXPECT_EQ(chain.processingPlatform(), 0) << "the current platform changes with configure";
    EXPECT_FALSE(chain.needsPrecharge());
    EXPECT_THROW(chain.inputAllocator(), std::out_of_range);
}

TEST(ImageSdkTransformChainTest, WorkWithoutTransformsFails)
{
    Chain chain;
    Chain::WorkFunction work = chain.makeWorkPackage(0);
    Chain::SamplePtr out;
    Chain::OutputMetadataPtr metadata;
    expectError([&] { work({}, out, metadata); }, ResultCode::UNKNOWN_ERROR, "No Transforms, missing config!");
}

TEST(ImageSdkTransformChainTest, BytesPerPixelOfEveryFormat)
{
    const std::uint8_t expected[] = {2, 4, 8, 8, 8, 8, 8, 16, 6, 12, 8};
    for (std::uint8_t f = 1; f <= 11; ++f) {
        EXPECT_EQ(Chain::bytesPerPixel(static_cast<PixelFormat>(f)), expected[f - 1]) << int(f);
    }
    expectError([] { Chain::bytesPerPixel(PixelFormat::None); }, ResultCode::INVALID_VALUE, "Invalid PixelFormat");
    expectError([] { Chain::bytesPerPixel(static_cast<PixelFormat>(12)); }, ResultCode::INVALID_VALUE,
                "Invalid PixelFormat");
    EXPECT_EQ(Chain::boxFillPattern(PixelFormat::AYCbCrUShortInterleaved), 0x800080001000FFFFull);
    EXPECT_EQ(Chain::boxFillPattern(PixelFormat::RgbaUShortInterleaved), 0U);
}

TEST(ImageSdkTransformChainTest, CpuPixelChainPushesAFrame)
{
    ImageSdkConfig config;
    config.configure(pixelClip(PixelFormat::RgbUShortInterleaved, 16, 8));
    Configured c = configured(config);
    ASSERT_EQ(c.abstractions.size(), 1U);

    Chain chain;
    chain.setProcessingDevice(1, 0, nullptr);
    chain.setOutputAllocator({}, 1);
    chain.configure(c.abstractions, c.output, false);
    EXPECT_EQ(chain.processingPlatform(), 1);
    EXPECT_EQ(chain.outputMetadata(), c.output);

    std::vector<std::uint8_t> input(16 * 8 * 6);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<std::uint8_t>(i * 7);
    }
    Chain::WorkFunction work = chain.makeWorkPackage(3);
    Chain::SamplePtr out;
    Chain::OutputMetadataPtr metadata;
    work(sampleOf(input, *chain.inputAllocator(), 3), out, metadata);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->frameNumber(), 3U);
    EXPECT_EQ(bytesOf(out).size(), 16U * 8 * 12);
    EXPECT_EQ(metadata, c.output);
}

TEST(ImageSdkTransformChainTest, OutputMetadataNeedsAPixelFormat)
{
    ImageSdkConfig config;
    config.configure(pixelClip(PixelFormat::RgbUShortInterleaved, 16, 8));
    Configured c = configured(config);
    c.output->application.pixelFormat.reset();
    Chain chain;
    chain.setProcessingDevice(1, 0, nullptr);
    chain.setOutputAllocator({}, 1);
    expectError([&] { chain.configure(c.abstractions, c.output, false); }, ResultCode::INVALID_STATE,
                "Output metadata misses pixel format");
    // A display-window sink needs none.
    chain.configure(c.abstractions, c.output, true);
}

} // namespace
} // namespace DalvLib::Sdk
