/*
 * Renders small synthetic clips through an ImageSdkTransformChain and compares bytes, allocators,
 * queues and metadata. An ImageSdkConfig turns clip metadata into abstractions and output
 * metadata; the chain is told the device, the output allocator and an optional box first, and
 * configure then puts them to use. makePackage or makeWorkPackage hands out the work, which is fed
 * with samples from inputAllocator. References come from the CPU chain or from CpuRunner, which
 * pushes the same abstractions by hand. In the platform numbers 1 is the CPU, 3 is Metal, 4 is
 * CUDA and 0 means none.
 */
#include "../Metadata/Sdk/LogCapture.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/HostMemBlock.h"
#include "Input/ProResDecoder/ProResDecoderApple.h"
#include "Output/ProResEncoder/ProResEncoderApple.h"
#include "DalvLib/Transform/ImageSdkConfig.h"
#include "DalvLib/Transform/CustomTransformRegistry.h"
#include "DalvLib/Transform/ImageSdkTransformChain.h"
#include "DalvLib/Transform/MultiFuture.h"
#include "DalvLib/Transform/SdkPlatform.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderFactory.h"
#include "../SampleMetadata.h"

#include <CoreFrames.h>
#include <Metal/Buffer.h>
#include <RawMosaic.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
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
    // The LUT goes, and the CDL becomes slope 1, offset 0, power 1 and saturation 1, which changes
    // nothing. Tests that want a look add it themselves, so the number of abstractions stays
    // predictable.
    m.color.lut3D.clear();
    m.color.lut3DDesign.clear();
    m.color.tbcc.reset();
    m.color.cdl = {{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1.0, std::nullopt};
    m.color.sceneColorEncoding = {Primaries::Gamvo4, WhitePoint::D65, TransferCurve::Tonra4};
    m.application.pixelFormat = format;
    // Sizes list the height before the width, and so do the rectangles. Stored, sampled and
    // display size agree, so a frame takes width x height x bytes per pixel.
    m.imageSize.storedSize = {height, width};
    m.imageSize.sampledRect = {height, 0, 0, width};
    m.imageSize.displayRect = {"2/1", height, 0, 0, width};
    m.imageSize.frameLayout.reset();
    m.clipInfo.clipDuration = 10;
    return m;
}

// The chain's abstractions and output metadata (of a clip of 10 frames) for a configuration.
struct Configured {
    std::vector<Chain::AbstractionPtr> abstractions;
    // Shared with the chain, not copied: configure writes box sizes into this very object, and the
    // work functions hand the same pointer back. A Configured used for a second chain therefore
    // carries what the first one wrote.
    std::shared_ptr<StaticMetadata> output;
};

// The abstractions and the metadata have to come from the same state of the config, so callers
// finish their settings before calling this. A later change to the config is not in the metadata
// written here.
Configured configured(const ImageSdkConfig& config)
{
    Configured c;
    c.abstractions = config.createSdkAbstracts();
    c.output = std::make_shared<StaticMetadata>();
    c.output->clipInfo.clipDuration = 10;
    config.writeOutputMetadata(*c.output);
    return c;
}

// A sample of bytes in a block from the allocator.
SharedPtr<T::IAsyncSample> sampleOf(const std::vector<std::uint8_t>& bytes, P::IMemoryAllocator& allocator,
                                    std::uint64_t frame = 0)
{
    SharedPtr<P::IMemoryBlock> block;
    // The CPU writes straight into the block, so the allocator must give memory the host can
    // reach; the tests pass the chain's inputAllocator or the runner's CPU allocator. The sample
    // then takes over the block.
    EXPECT_TRUE(allocator.alloc(bytes.size(), block));
    std::memcpy(block->data(), bytes.data(), bytes.size());
    SharedPtr<T::IAsyncSample> sample;
    EXPECT_TRUE(T::makeSample(frame, UlvoImageSdk::Types::Rational(24, 1), {}, std::move(block), sample));
    return sample;
}

std::vector<std::uint8_t> bytesOf(const SharedPtr<T::IAsyncSample>& sample)
{
    // A sample may come back before its bytes are ready, and then it has a future; reading before
    // wait returns could give unfinished pixels. A sample without a future is read at once. The
    // bytes are copied out, so the result outlives the sample and its block.
    if (sample->future()) {
        EXPECT_EQ(sample->future()->wait(), 2U);
    }
    const SharedPtr<P::IMemoryBlock> block = sample->memory();
    const auto* bytes = static_cast<const std::uint8_t*>(std::as_const(*block).data());
    return {bytes, bytes + block->size()};
}

// Compares the code and the whole message. FAIL only leaves this function, so the calling test
// goes on after a missing error. Exceptions other than ErrorValue pass through to the test.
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
    // Platform 0 counts as no request, so the chain stays unconfigured. For platform 1
    // isConfigured turns true on the request alone, before configure has run; there is no current
    // platform yet and no allocator to hand out, hence the out_of_range below.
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
    // Making the package succeeds on a bare chain, and the missing transforms are reported when
    // the work runs. The empty sample gets that message too, so the check comes before the input
    // is used.
    Chain::WorkFunction work = chain.makeWorkPackage(0);
    Chain::SamplePtr out;
    Chain::OutputMetadataPtr metadata;
    expectError([&] { work({}, out, metadata); }, ResultCode::UNKNOWN_ERROR, "No Transforms, missing config!");
}

TEST(ImageSdkTransformChainTest, BytesPerPixelOfEveryFormat)
{
    // Format f sits at expected[f - 1]: format 9 reads expected[8] and has 6 bytes. None and 12,
    // the value after the last format, have to throw instead of giving a size.
    const std::uint8_t expected[] = {2, 4, 8, 8, 8, 8, 8, 16, 6, 12, 8};
    for (std::uint8_t f = 1; f <= 11; ++f) {
        EXPECT_EQ(Chain::bytesPerPixel(static_cast<PixelFormat>(f)), expected[f - 1]) << int(f);
    }
    expectError([] { Chain::bytesPerPixel(PixelFormat::None); }, ResultCode::INVALID_VALUE, "Invalid PixelFormat");
    expectError([] { Chain::bytesPerPixel(static_cast<PixelFormat>(12)); }, ResultCode::INVALID_VALUE,
                "Invalid PixelFormat");
    // The pattern covers one 8-byte pixel. Stored little-endian its lowest word comes first:
    // 0xFFFF for alpha, 0x1000 for luma, then 0x8000 twice for chroma, the words
    // AycbcrBordersAreVideoBlack reads back. An rgba border is plain zero.
    EXPECT_EQ(Chain::boxFillPattern(PixelFormat::AYCbCrUShortInterleaved), 0x800080001000FFFFull);
    EXPECT_EQ(Chain::boxFillPattern(PixelFormat::RgbaUShortInterleaved), 0U);
}

// A single transform takes a whole frame from host memory to host memory. Without a look or an
// output format the result is rgb float, so the 16 x 8 pixels grow from 6 bytes each (768) to 12
// (1536).
TEST(ImageSdkTransformChainTest, CpuPixelChainPushesAFrame)
{
    ImageSdkConfig config;
    config.configure(pixelClip(PixelFormat::RgbUShortInterleaved, 16, 8));
    Configured c = configured(config);
    ASSERT_EQ(c.abstractions.size(), 1U);

    Chain chain;
    // Device and output allocator are just requests at this point. configure puts them to use,
    // which is why processingPlatform is checked after it.
    chain.setProcessingDevice(1, 0, nullptr);
    chain.setOutputAllocator({}, 1);
    chain.configure(c.abstractions, c.output, false);
    EXPECT_EQ(chain.processingPlatform(), 1);
    EXPECT_EQ(chain.outputMetadata(), c.output);

    std::vector<std::uint8_t> input(16 * 8 * 6);
    for (std::size_t i = 0; i < input.size(); ++i) {
        // The cast keeps the low eight bits, so the pattern wraps: i = 37 gives 259 and stores 3.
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
    // Taken out after configured() has filled in the metadata. The same chain later accepts the
    // same metadata with the display-window flag, so the refusal has to leave it usable.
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

namespace DalvLib::Sdk {
namespace {

// A CPU device with a queue and a plain allocator, to run instances by hand.
struct CpuRunner {
    SharedPtr<P::IDevice> device;
    SharedPtr<P::ICommandQueue> queue;
    SharedPtr<P::IMemoryAllocator> memory;

    // ASSERT macros return from the function, which a constructor does not allow, so the steps are
    // checked with EXPECT. The order is fixed: queue and allocator are made by the device.
    CpuRunner()
    {
        EXPECT_TRUE(UlvoImageSdk::deviceManager().createDevice(P::Cpu::platformId(), 0, device));
        EXPECT_TRUE(device->createCommandQueue(queue));
        EXPECT_TRUE(device->createMemoryAllocator(0, memory));
    }

    // Each abstraction's CPU instance, pushed one after the other.
    SharedPtr<T::IAsyncSample> run(const std::vector<Chain::AbstractionPtr>& abstractions, SharedPtr<T::IAsyncSample> in)
    {
        const auto cpu = P::Cpu::platformId();
        for (const auto& abstraction : abstractions) {
            SharedPtr<T::ITransformInstance> instance;
            EXPECT_TRUE(abstraction->createInstance(cpu, cpu, cpu, 10, instance));
            SharedPtr<T::IAsyncSample> out;
            // What one step puts out is moved back into in for the next, so the order of the
            // abstractions is the order of processing, and an empty list returns the input as it
            // came. Queue and allocator are lent as plain pointers and stay owned by the runner.
            const Result pushed = instance->push(std::move(in), queue.get(), memory.get(), memory.get(), out);
            EXPECT_TRUE(pushed) << pushed.msg();
            in = std::move(out);
        }
        return in;
    }
};

// A 16-bit ramp of width x height pixels of channels samples, different in every channel.
std::vector<std::uint8_t> ramp(std::uint32_t width, std::uint32_t height, std::uint32_t channels)
{
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * channels * 2);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                // Values wrap at 65536: for x = 63, y = 31 and c = 2 the sum 63000 + 21700 + 18000
                // = 102700 is stored as 37164. The different steps for x, y and channel let a
                // shifted row or column or a swapped channel show up in a comparison.
                const auto v = static_cast<std::uint16_t>((x * 1000 + y * 700 + c * 9000) % 65536);
                // The byte offset counts whole pixels first: for x = 1, y = 1, c = 2 in rows of 64
                // pixels with three channels it is ((64 + 1) * 3 + 2) * 2 = 394. The two bytes are
                // in host order.
                std::memcpy(&bytes[((std::size_t{y} * width + x) * channels + c) * 2], &v, 2);
            }
        }
    }
    return bytes;
}

LookDescriptor cdlLook(const ImageSdkConfig& config)
{
    // Starts from the clip's own look, whose colour spaces fit the clip, so config must have been
    // configured before. The CDL goes in front of the clip's operators, and its numbers are not
    // the identity, so a skipped look would show in the pixels.
    LookDescriptor look = config.clipLookDescriptor();
    look.operators.push_front(Cdl{{1.2f, 0.9f, 1.1f}, {0.02f, -0.01f, 0.0f}, {1.0f, 1.1f, 0.9f}, 0.8f});
    return look;
}

TEST(ImageSdkTransformChainTest, SameSelectionKeepsDeviceAndQueues)
{
    ImageSdkConfig config;
    config.configure(pixelClip(PixelFormat::RgbUShortInterleaved, 16, 8));
    const Configured c = configured(config);
    Chain chain;
    chain.setProcessingDevice(1, 0, nullptr);
    chain.setOutputAllocator({}, 1);
    chain.configure(c.abstractions, c.output, false);
    const auto first = chain.makePackage();
    const auto second = chain.makePackage();
    EXPECT_EQ(first->commandQueue, second->commandQueue) << "one queue on the CPU";
    EXPECT_EQ(first->hostAllocator, chain.inputAllocator()) << "the CPU allocator serves both";
    EXPECT_EQ(first->processingPlatform, 1);
    EXPECT_EQ(first->outputPlatform, 1);

    // Repeating the same request and configuring again must renew nothing but the instances, so
    // packages made before and after share device, queue and allocators.
    chain.setProcessingDevice(1, 0, nullptr);
    chain.configure(c.abstractions, c.output, false);
    const auto same = chain.makePackage();
    EXPECT_EQ(same->device, first->device);
    EXPECT_EQ(same->commandQueue, first->commandQueue);
    EXPECT_EQ(same->renderAllocator, first->renderAllocator);
    EXPECT_EQ(same->hostAllocator, first->hostAllocator);
    EXPECT_EQ(same->outputAllocator, first->outputAllocator) << "the chain's own output allocator is kept";
    EXPECT_EQ(same->boxedAllocator, first->boxedAllocator);
    EXPECT_NE(same->instances.front(), first->instances.front()) << "instances are always new";

    // Another index: the device manager has one CPU device, so the rebuild fails and keeps the old one.
    chain.setProcessingDevice(1, 1, nullptr);
    expectError([&] { chain.configure(c.abstractions, c.output, false); }, ResultCode::UNKNOWN_ERROR,
                "Renderer couldn't create SDK device: device index 1 out of range (1 device)");
    EXPECT_EQ(chain.makePackage()->device, first->device);

    // Another native device (ignored by the CPU) makes a new device, queue and output allocator.
    int native = 0;
    chain.setProcessingDevice(1, 0, &native);
    chain.configure(c.abstractions, c.output, false);
    const auto rebuilt = chain.makePackage();
    // first still owns the old objects, so their addresses cannot have been reused, and unequal
    // pointers do prove new ones.
    EXPECT_NE(rebuilt->device, first->device);
    EXPECT_NE(rebuilt->commandQueue, first->commandQueue);
    EXPECT_NE(rebuilt->renderAllocator, first->renderAllocator);
    EXPECT_NE(rebuilt->outputAllocator, first->outputAllocator) << "made on the new device";
    EXPECT_EQ(rebuilt->hostAllocator, first->hostAllocator) << "same platform";
    // A work package made before keeps its own device alive.
    EXPECT_TRUE(first->device);
}

TEST(ImageSdkTransformChainTest, MetalHandsOutThreeQueuesInTurn)
{
    ImageSdkConfig config;
    config.configure(pixelClip(PixelFormat::RgbUShortInterleaved, 16, 8));
    // The look adds a second transform, which lets the first instance keep its output on Metal
    // while the last one hands its result to the CPU sink.
    config.setLookDescriptor(config.clipLookDescriptor());
    const Configured c = configured(config);
    ASSERT_EQ(c.abstractions.size(), 2U);
    Chain chain;
    chain.setProcessingDevice(3, 0, nullptr);
    chain.setOutputAllocator({}, 1);
    chain.configure(c.abstractions, c.output, false);
    EXPECT_EQ(chain.processingPlatform(), 3);
    std::vector<SharedPtr<P::ICommandQueue>> queues;
    // Four packages are needed to see the turn: the first three queues differ from one another,
    // and the fourth package gets the first queue again.
    for (int i = 0; i < 4; ++i) {
        queues.push_back(chain.makePackage()->commandQueue);
    }
    EXPECT_NE(queues[0], queues[1]);
    EXPECT_NE(queues[1], queues[2]);
    EXPECT_NE(queues[0], queues[2]);
    EXPECT_EQ(queues[3], queues[0]);
    const auto package = chain.makePackage();
    EXPECT_EQ(package->device->platformId(), P::Metal::platformId());
    EXPECT_EQ(package->outputAllocator, package->hostAllocator) << "a CPU sink off the CPU gets host memory";
    EXPECT_EQ(package->instances.front()->outputPlatform(), P::Metal::platformId());
    EXPECT_EQ(package->instances.back()->outputPlatform(), P::Cpu::platformId());
    EXPECT_EQ(chain.inputAllocator(), package->hostAllocator) << "the first instance outputs on Metal";

    // Back to the CPU: new device and one queue; the host allocator becomes the CPU allocator.
    chain.setProcessingDevice(1, 0, nullptr);
    // package still holds the Metal objects, so the new ones can be compared with live pointers.
    // Two packages in a row now get the same queue, where Metal gave different ones.
    chain.configure(c.abstractions, c.output, false);
    const auto cpu = chain.makePackage();
    EXPECT_EQ(cpu->device->platformId(), P::Cpu::platformId());
    EXPECT_EQ(cpu->commandQueue, chain.makePackage()->commandQueue);
    EXPECT_NE(cpu->hostAllocator, package->hostAllocator);
    EXPECT_EQ(chain.inputAllocator(), cpu->hostAllocator);
}

// One kind of sink with the widths expected after configure. The clip is 1440 wide and the box
// 1920: for an ordinary sink the stored width grows to 1920 and the display width stays, for a
// display-window sink it is the other way round.
struct BoxCase {
    bool displayWindow;
    std::int64_t storedWidth;
    std::int64_t displayWidth;
};

TEST(ImageSdkTransformChainTest, BoxSizesGoToStoredSizeOrDisplayRect)
{
    for (const BoxCase& b : {BoxCase{false, 1920, 1440}, BoxCase{true, 1440, 1920}}) {
        ImageSdkConfig config;
        config.configure(pixelClip(PixelFormat::RgbUShortInterleaved, 1440, 1080));
        const Configured c = configured(config);
        Chain chain;
        chain.setProcessingDevice(1, 0, nullptr);
        chain.setOutputAllocator({}, 1);
        chain.setBox(1920, 1080, 1440, 1080);
        chain.configure(c.abstractions, c.output, b.displayWindow);
        EXPECT_EQ(c.output->imageSize.storedSize.width, b.storedWidth);
        EXPECT_EQ(c.output->imageSize.storedSize.height, 1080);
        EXPECT_EQ(c.output->imageSize.displayRect.width, b.displayWidth);
        EXPECT_EQ(c.output->imageSize.displayRect.height, 1080);
        const auto package = chain.makePackage();
        // The boxing allocator is compared by its settings: the allocator below it, box size,
        // image size and bytes per pixel. All zeros stand for no boxing, as for a display-window
        // sink. The 12 is the size of an rgb float pixel, the output of a config without an output
        // format.
        EXPECT_EQ(package->boxedAllocator->matches(package->outputAllocator, 0, 0, 0, 0, 0), b.displayWindow);
        EXPECT_EQ(package->boxedAllocator->matches(package->outputAllocator, 1920, 1080, 1440, 1080, 12),
                  !b.displayWindow);
    }
}

TEST(ImageSdkTransformChainTest, DisplayWindowSinksGetTheImageUnpadded)
{
    ImageSdkConfig config;
    config.configure(pixelClip(PixelFormat::RgbUShortInterleaved, 64, 32));
    const Configured c = configured(config);
    Chain chain;
    chain.setProcessingDevice(1, 0, nullptr);
    chain.setOutputAllocator({}, 1);
    // The box is 96 wide and the image 64, yet the frame has to hold just 64 x 32 x 12 = 24576
    // bytes. The 96 goes into the display rectangle alone.
    chain.setBox(96, 32, 64, 32);
    chain.configure(c.abstractions, c.output, true);
    Chain::SamplePtr out;
    Chain::OutputMetadataPtr metadata;
    chain.makeWorkPackage(0)(sampleOf(ramp(64, 32, 3), *chain.inputAllocator()), out, metadata);
    ASSERT_TRUE(out);
    EXPECT_EQ(bytesOf(out).size(), 64U * 32 * 12);
    EXPECT_EQ(metadata->imageSize.displayRect.width, 96);
    EXPECT_EQ(metadata->imageSize.storedSize.width, 64);
}

} // namespace
} // namespace DalvLib::Sdk

namespace DalvLib::Sdk {
namespace {

// Box and image share the height, so there are borders on the left and right only, each (96 - 64)
// / 2 = 16 pixels wide. kLeft counts pixels; the loops multiply it by 8 where they need bytes.
constexpr std::uint32_t kImageWidth = 64, kCanvasWidth = 96, kHeight = 32;
constexpr std::size_t kLeft = (kCanvasWidth - kImageWidth) / 2;

// The pixel chain of the ramp clip with a CDL look and an output format, boxed into the canvas.
struct PixelChain {
    ImageSdkConfig config;
    Configured c;

    // The steps depend on each other: cdlLook reads the look of a config that is already
    // configured, and configured() comes last to take in both the look and the output format.
    // Input conversion, look and output conversion make three abstractions.
    explicit PixelChain(PixelFormat output)
    {
        config.configure(pixelClip(PixelFormat::RgbUShortInterleaved, kImageWidth, kHeight));
        config.setLookDescriptor(cdlLook(config));
        PixelFormatConverterParameters target;
        target.targetPixelFormat = output;
        config.setOutputPixelFormat(target);
        c = configured(config);
    }
};

// The box has to be set before configure, which applies it and writes the new size into
// pixels.c.output. The chain belongs to the caller, so consecutive calls show what a rebuild does
// to an existing box. If the work gives no sample the result is an empty vector, which the
// callers' size checks catch.
std::vector<std::uint8_t> renderBoxed(Chain& chain, PixelChain& pixels, Chain::OutputMetadataPtr& metadata)
{
    chain.setBox(kCanvasWidth, kHeight, kImageWidth, kHeight);
    chain.configure(pixels.c.abstractions, pixels.c.output, false);
    Chain::SamplePtr out;
    chain.makeWorkPackage(5)(sampleOf(ramp(kImageWidth, kHeight, 3), *chain.inputAllocator(), 5), out, metadata);
    EXPECT_TRUE(out);
    return out ? bytesOf(out) : std::vector<std::uint8_t>{};
}

TEST(ImageSdkTransformChainTest, WorkPackageBoxesTheThreeTransformsIntoTheCanvas)
{
    PixelChain pixels(PixelFormat::RgbaUShortInterleaved);
    ASSERT_EQ(pixels.c.abstractions.size(), 3U);
    Chain chain;
    chain.setProcessingDevice(1, 0, nullptr);
    chain.setOutputAllocator({}, 1);
    Chain::OutputMetadataPtr metadata;
    const std::vector<std::uint8_t> boxed = renderBoxed(chain, pixels, metadata);
    ASSERT_EQ(boxed.size(), std::size_t{kCanvasWidth} * kHeight * 8);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->imageSize.storedSize.width, kCanvasWidth);
    EXPECT_EQ(metadata->imageSize.storedSize.height, kHeight);

    CpuRunner runner;
    // CpuRunner pushes the same abstractions without a box, so its result is the bare 64 x 32
    // image that must reappear in the middle of the canvas.
    const auto reference =
        bytesOf(runner.run(pixels.c.abstractions, sampleOf(ramp(kImageWidth, kHeight, 3), *runner.memory, 5)));
    ASSERT_EQ(reference.size(), std::size_t{kImageWidth} * kHeight * 8);
    // Both are in bytes: 768 for a canvas row and 512 for an image row. The image starts at byte
    // 16 * 8 = 128 and ends before 640; the bytes outside that range must be zero, alpha included.
    const std::size_t row = kCanvasWidth * 8, imageRow = kImageWidth * 8;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        const auto* line = &boxed[y * row];
        EXPECT_EQ(std::memcmp(line + kLeft * 8, &reference[y * imageRow], imageRow), 0) << "row " << y;
        for (std::size_t x = 0; x < row; ++x) {
            if (x < kLeft * 8 || x >= kLeft * 8 + imageRow) {
                ASSERT_EQ(line[x], 0) << "border byte " << x << " of row " << y;
            }
        }
    }
}

std::uint16_t u16At(const std::uint8_t* p)
{
    // memcpy reads the two bytes from an address of any alignment, which reading through a cast
    // pointer would not allow.
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

TEST(ImageSdkTransformChainTest, AycbcrBordersAreVideoBlack)
{
    // The same chain first boxes rgba, then aycbcr of the same pixel size: the box must be new.
    Chain chain;
    chain.setProcessingDevice(1, 0, nullptr);
    chain.setOutputAllocator({}, 1);
    PixelChain rgba(PixelFormat::RgbaUShortInterleaved);
    Chain::OutputMetadataPtr metadata;
    // The pixels are dropped; this render just leaves a box with zero borders in the chain.
    // Canvas, image and the 8 bytes per pixel are the same for both formats, so a box kept for its
    // sizes alone would give zero borders to the second render as well.
    renderBoxed(chain, rgba, metadata);

    PixelChain aycbcr(PixelFormat::AYCbCrUShortInterleaved);
    std::vector<std::uint8_t> boxed = renderBoxed(chain, aycbcr, metadata);
    ASSERT_EQ(boxed.size(), std::size_t{kCanvasWidth} * kHeight * 8);
    const std::size_t row = kCanvasWidth * 8;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::size_t x = 0; x < kCanvasWidth; ++x) {
            if (x >= kLeft && x < kLeft + kImageWidth) {
                continue;
            }
            // The words of a pixel in memory order are alpha, Y' and the two chroma values, the
            // order in which boxFillPattern lays them out.
            const auto* pixel = &boxed[y * row + x * 8];
            ASSERT_EQ(u16At(pixel), 0xFFFF) << x << "," << y;
            ASSERT_EQ(u16At(pixel + 2), 0x1000) << x << "," << y;
            ASSERT_EQ(u16At(pixel + 4), 0x8000) << x << "," << y;
            ASSERT_EQ(u16At(pixel + 6), 0x8000) << x << "," << y;
        }
    }

    // Through ProRes the borders are 10-bit video black: Y' 64, Cb and Cr 512.
    Output::ProResEncoderApple encoder(Metadata::VideoCodec::AppleProRes422HQ);
    const ByteView<const std::uint8_t> coded =
        encoder.encode(kCanvasWidth, kHeight, kCanvasWidth * 8, HostMemBlock(boxed.data(), boxed.size()));
    // A ByteView is a pointer with a size, so the coded bytes are copied into a buffer of the
    // test's own, which the memory block for the decoder then wraps.
    std::vector<std::uint8_t> frame(coded.ptr, coded.ptr + coded.size);
    Input::ProResDecoderApple decoder(Metadata::VideoCodec::AppleProRes422HQ);
    const ByteView<const std::uint8_t> decoded =
        decoder.decode(kCanvasWidth, kHeight, HostMemBlock(frame.data(), frame.size()));
    // Decoded rows may be padded, so the stride is derived from the size of the whole frame and
    // need only reach the 768 bytes of a packed row.
    const std::size_t decodedRow = decoded.size / kHeight;
    ASSERT_GE(decodedRow, row);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::size_t x = 0; x < kCanvasWidth; ++x) {
            if (x >= kLeft && x < kLeft + kImageWidth) {
                continue;
            }
            // The codec quantises block means (a macroblock sharing a slice with the image may move
            // by one code), and the chroma filter reaches a few pixels into the border.
            const auto* pixel = decoded.ptr + y * decodedRow + x * 8;
            // The 10-bit code sits in the upper bits of the word: 0x1000 >> 6 = 64 and 0x8000 >> 6
            // = 512. Luma is checked over the whole border, chroma only at x below 12 and from 84
            // on, which leaves out the four pixels next to the image on either side.
            ASSERT_NEAR(u16At(pixel + 2) >> 6, 64, 1) << x << "," << y;
            if (x + 4 < kLeft || x >= kLeft + kImageWidth + 4) {
                ASSERT_NEAR(u16At(pixel + 4) >> 6, 512, 1) << x << "," << y;
                ASSERT_NEAR(u16At(pixel + 6) >> 6, 512, 1) << x << "," << y;
            }
        }
    }
}

} // namespace
} // namespace DalvLib::Sdk

namespace DalvLib::Sdk {
namespace {

constexpr std::uint32_t kRawWidth = 64, kRawHeight = 32;

StaticMetadata vrxClip(TransferCurve curve = TransferCurve::Tonra4)
{
    StaticMetadata m = pixelClip(PixelFormat::None, kRawWidth, kRawHeight);
    // pixelClip has already set the Tonra4 encoding, so only Tonra3 needs a change here. Another
    // curve passed in would leave the clip at Tonra4.
    if (curve == TransferCurve::Tonra3) {
        m.color.sceneColorEncoding = {Primaries::Gamvo3, WhitePoint::D65, TransferCurve::Tonra3};
    }
    // With the pixel format unset and a codec given instead, the chain starts with a decoder. The
    // acquisition rectangle is the whole 64 x 32 image, so the decoded picture keeps that size.
    m.application.pixelFormat.reset();
    m.sensorState.acquisitionRect = {kRawHeight, 0, 0, kRawWidth};
    m.clipInfo.videoCodec = Metadata::VideoCodec::UlvorawVrx;
    m.clipInfo.ulvoRawPictureEssenceCoding = UlvorawPictureEssenceCoding::PictureCoding12bitVrx;
    return m;
}

std::vector<std::uint8_t> vrxFrame(std::uint64_t frame)
{
    // The frame number goes into the mosaic, so frames differ in their picture. The 12-bit samples
    // have to be packed before encodeVrx takes them.
    return DalvTools::encodeVrx(DalvTools::pack12Reverse(DalvTools::makeMosaic12(kRawWidth, kRawHeight, frame)),
                                kRawWidth, kRawHeight);
}

// The Vrx clip's chain with rgba/ushort output.
struct VrxChain {
    ImageSdkConfig config;
    Configured c;

    // No look is set, so the clip gives three transforms, with the decoder in front. The output
    // format must be set before configured() creates the abstractions.
    explicit VrxChain(TransferCurve curve = TransferCurve::Tonra4)
    {
        config.configure(vrxClip(curve));
        PixelFormatConverterParameters target;
        target.targetPixelFormat = PixelFormat::RgbaUShortInterleaved;
        config.setOutputPixelFormat(target);
        c = configured(config);
    }
};

// Renders frames 0 .. count - 1 of the Vrx clip on a platform; each package's queue is recorded.
std::vector<std::vector<std::uint8_t>> renderVrx(std::uint8_t platform, int count,
                                                 std::vector<SharedPtr<P::ICommandQueue>>* queues = nullptr)
{
    VrxChain vrx;
    Chain chain;
    chain.setProcessingDevice(platform, 0, nullptr);
    // The sink is host memory whatever the processing platform is, so bytesOf can read Metal
    // results in the same way as CPU results.
    chain.setOutputAllocator({}, 1);
    chain.configure(vrx.c.abstractions, vrx.c.output, false);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int f = 0; f < count; ++f) {
        const auto package = chain.makePackage();
        // Guards the comparison between the platforms: if the decoder fell back to the CPU, the
        // Metal run would compare the CPU with itself and still pass.
        EXPECT_EQ(SdkPlatform::toLibraryPlatform(package->instances.front()->processingPlatform()), platform);
        if (queues) {
            queues->push_back(package->commandQueue);
        }
        Chain::SamplePtr out;
        package->push(f, sampleOf(vrxFrame(f), *chain.inputAllocator(), f), out);
        EXPECT_TRUE(out) << "frame " << f;
        frames.push_back(out ? bytesOf(out) : std::vector<std::uint8_t>{});
    }
    return frames;
}

TEST(ImageSdkTransformChainTest, VrxRendersTheSameBytesOnTheCpuAndOnMetal)
{
    // The two platforms have to agree byte for byte, without a tolerance. Three frames are just
    // enough to use each of the three Metal queues once.
    const auto cpu = renderVrx(1, 3);
    std::vector<SharedPtr<P::ICommandQueue>> queues;
    const auto metal = renderVrx(3, 3, &queues);
    ASSERT_EQ(queues.size(), 3U);
    EXPECT_NE(queues[0], queues[1]);
    EXPECT_NE(queues[1], queues[2]);
    EXPECT_NE(queues[0], queues[2]);
    ASSERT_EQ(cpu.size(), 3U);
    for (std::size_t f = 0; f < cpu.size(); ++f) {
        EXPECT_EQ(cpu[f].size(), std::size_t{kRawWidth} * kRawHeight * 8);
        EXPECT_EQ(cpu[f], metal[f]) << "frame " << f;
    }
    EXPECT_NE(cpu[0], cpu[1]) << "the scene moves";
}

// Replaces the registry's creator for a key while alive.
class CreatorSwap {
public:
    // mSaved is filled in the initialiser list, so the old creator is read before the body
    // registers the replacement. The registry is one shared instance, so the swap reaches chains
    // built elsewhere while this object lives.
    CreatorSwap(const UlvoImageSdk::Types::UUID& platform, const UlvoImageSdk::Types::UUID& transform,
                CustomTransformRegistry::Creator replacement)
        : mPlatform(platform), mTransform(transform),
          mSaved(CustomTransformRegistry::instance().creator(platform, transform))
    {
        CustomTransformRegistry::instance().registerCreator(platform, transform, std::move(replacement));
    }
    // Puts the saved creator back however the scope is left, also after a failed ASSERT or an
    // exception, so later tests find the registry as it was.
    ~CreatorSwap() { CustomTransformRegistry::instance().registerCreator(mPlatform, mTransform, std::move(mSaved)); }
    // A copy would register the saved creator a second time at the end of its own scope, possibly
    // over a newer swap.
    CreatorSwap(const CreatorSwap&) = delete;
    CreatorSwap& operator=(const CreatorSwap&) = delete;

private:
    UlvoImageSdk::Types::UUID mPlatform;
    UlvoImageSdk::Types::UUID mTransform;
    CustomTransformRegistry::Creator mSaved;
};

// Compared as a whole, prefix included, so the logged text must match it exactly.
const std::string kFallbackLine =
    "[DalvLib] Couldn't create Vrx decoder for this platform, falling back to CPU decoding.";

TEST(ImageSdkTransformChainTest, VrxFallsBackToTheCpuWhenMetalRefuses)
{
    // Rendered before the creator is swapped and before the log is captured, as the reference for
    // what the fallback has to produce.
    const auto cpuFrames = renderVrx(1, 1);
    DalvLibTest::LogCapture log;
    {
        // Made while the Metal creator is still registered, so the abstraction lists Metal.
        VrxChain vrx;
        // Lives until the end of the inner block, so the Metal creator is registered again when
        // the last line of the test looks for it.
        const CreatorSwap swap(P::Metal::platformId(), VrxDecoder::transformId(),
                               [](const SharedPtr<const UlvoImageSdk::Metadata::IMetaElement>&)
                                   -> SharedPtr<T::ITransformInstance> {
                                   DALV_THROW(OPERATION_NOT_SUPPORTED, "no Metal Vrx today");
                               });
        Chain chain;
        chain.setProcessingDevice(3, 0, nullptr);
        chain.setOutputAllocator({}, 1);
        // The decoder is refused in both rebuilds, which is what puts the single log line expected
        // below to the test.
        for (int rebuild = 0; rebuild < 2; ++rebuild) {
            chain.configure(vrx.c.abstractions, vrx.c.output, false);
        }
        const auto package = chain.makePackage();
        ASSERT_EQ(package->instances.size(), 3U);
        const auto cpu = P::Cpu::platformId();
        EXPECT_EQ(package->instances[0]->inputPlatform(), cpu);
        EXPECT_EQ(package->instances[0]->processingPlatform(), cpu);
        EXPECT_EQ(package->instances[0]->outputPlatform(), cpu);
        EXPECT_EQ(package->instances[1]->inputPlatform(), cpu) << "the next transform gets CPU input";
        // The fallback concerns one transform: the decoder moves to the CPU and the transform
        // after it still runs on Metal.
        EXPECT_EQ(package->instances[1]->processingPlatform(), P::Metal::platformId());
        EXPECT_NE(chain.inputAllocator(), package->hostAllocator) << "the CPU allocator feeds a CPU decoder";

        Chain::SamplePtr out;
        Chain::OutputMetadataPtr metadata;
        chain.makeWorkPackage(0)(sampleOf(vrxFrame(0), *chain.inputAllocator(), 0), out, metadata);
        ASSERT_TRUE(out);
        EXPECT_EQ(bytesOf(out), cpuFrames[0]);
    }
    const auto lines = log.messages();
    // No other test of this program falls back, so the process's one line is this test's.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kFallbackLine), 1) << "once per process";
    EXPECT_TRUE(CustomTransformRegistry::instance().creator(P::Metal::platformId(), VrxDecoder::transformId()));
}

TEST(ImageSdkTransformChainTest, OtherFailingTransformsEndTheRebuild)
{
    // Output to CUDA, which no transform supports: the last transform fails, and so does a first
    // transform that is not one of the two own decoders.
    ImageSdkConfig config;
    config.configure(pixelClip(PixelFormat::RgbUShortInterleaved, 16, 8));
    // The order of the passes counts, since config keeps a look once it is set. In the first pass
    // the only transform is first and last at once; in the second the look is the last one.
    for (bool withLook : {false, true}) {
        if (withLook) {
            config.setLookDescriptor(config.clipLookDescriptor());
        }
        const Configured c = configured(config);
        Chain chain;
        chain.setProcessingDevice(3, 0, nullptr);
        chain.setOutputAllocator({}, 4);
        // Caught by hand and not with expectError, because the end of the message is left open and
        // only its beginning is compared.
        try {
            chain.configure(c.abstractions, c.output, false);
            FAIL() << "accepted an output platform no transform supports";
        } catch (const ErrorValue& error) {
            EXPECT_EQ(error.code(), ResultCode::UNKNOWN_ERROR);
            EXPECT_EQ(std::string(error.message()).rfind("Couldn't create SDK transform: ", 0), 0U) << error.message();
        }
        // After the failure the chain still hands out a package, but one without instances.
        EXPECT_TRUE(chain.makePackage()->instances.empty());
    }
}

} // namespace
} // namespace DalvLib::Sdk

namespace DalvLib::Sdk {
namespace {

struct RepairCase {
    const char* name;
    bool withCdl;   // a look of more than one operator cannot be adapted
    // Whether the look transform must survive the change of the decoder output; it also decides
    // between four and three abstractions.
    bool lookKept;
};

TEST(ImageSdkTransformChainTest, LookIsRepairedOrDroppedWhenTheDecoderOutputChanges)
{
    for (const RepairCase& r : {RepairCase{"adapted", false, true}, RepairCase{"dropped", true, false}}) {
        SCOPED_TRACE(r.name);
        // A Tonra3 clip may be decoded to Tonra4, where its Tonra3 look no longer fits.
        VrxChain vrx(TransferCurve::Tonra3);
        LookDescriptor look = vrx.config.clipLookDescriptor();
        if (r.withCdl) {
            // An identity CDL leaves the colours alone. It only raises the number of operators
            // above one, and that is what keeps the look from being adapted.
            look.operators.push_front(Cdl{{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1});
        }
        vrx.config.setLookDescriptor(look);
        ASSERT_TRUE(vrx.config.isChainComplete()) << vrx.config.chainState().message();

        UlvoRawDecoderParameters parameters;
        parameters.transferCurveOverride = TransferCurve::Tonra4;
        // The repair happens within this call: the decoder now puts out Tonra4, and the look made
        // for Tonra3 is either moved to the new source curve or taken out. In both cases the chain
        // must be complete again without a further call.
        vrx.config.setDecoderParameters(parameters);
        ASSERT_TRUE(vrx.config.isChainComplete()) << vrx.config.chainState().message();
        EXPECT_EQ(vrx.config.hasLookTransform(), r.lookKept);
        if (r.lookKept) {
            ASSERT_TRUE(vrx.config.lookDescriptor());
            EXPECT_EQ(vrx.config.lookDescriptor()->sourceColorSpace.transferCurve, TransferCurve::Tonra4);
        }

        // The repaired chain renders.
        const Configured c = configured(vrx.config);
        EXPECT_EQ(c.abstractions.size(), r.lookKept ? 4U : 3U);
        Chain chain;
        chain.setProcessingDevice(1, 0, nullptr);
        chain.setOutputAllocator({}, 1);
        chain.configure(c.abstractions, c.output, false);
        Chain::SamplePtr out;
        Chain::OutputMetadataPtr metadata;
        chain.makeWorkPackage(0)(sampleOf(vrxFrame(0), *chain.inputAllocator(), 0), out, metadata);
        ASSERT_TRUE(out);
        EXPECT_EQ(bytesOf(out).size(), std::size_t{kRawWidth} * kRawHeight * 8);
    }
}

} // namespace
} // namespace DalvLib::Sdk

namespace DalvLib::Sdk {
namespace {

TEST(ImageSdkTransformChainTest, MetalBoxFillIsWaitedForWithTheFrame)
{
    PixelChain pixels(PixelFormat::RgbaUShortInterleaved);
    Chain cpuChain;
    cpuChain.setProcessingDevice(1, 0, nullptr);
    cpuChain.setOutputAllocator({}, 1);
    Chain::OutputMetadataPtr metadata;
    const std::vector<std::uint8_t> reference = renderBoxed(cpuChain, pixels, metadata);

    // A Metal sink: the box lives in device memory and is cleared by a fill on the frame's queue.
    PixelChain again(PixelFormat::RgbaUShortInterleaved);
    // again has output metadata of its own, so the box size this chain writes goes into another
    // object than the one the CPU chain used.
    Chain chain;
    chain.setProcessingDevice(3, 0, nullptr);
    chain.setOutputAllocator({}, 3);
    chain.setBox(kCanvasWidth, kHeight, kImageWidth, kHeight);
    chain.configure(again.c.abstractions, again.c.output, false);
    Chain::SamplePtr out;
    chain.makeWorkPackage(5)(sampleOf(ramp(kImageWidth, kHeight, 3), *chain.inputAllocator(), 5), out, metadata);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->future()) << "the sample waits for its frame and the box";
    EXPECT_NE(dynamic_cast<MultiFuture*>(out->future().get()), nullptr);
    // The buffer may be read only after wait has returned, since both the image and the border
    // fill are work on a queue; read earlier, either could be unfinished.
    EXPECT_EQ(out->future()->wait(), 2U);
    EXPECT_TRUE(out->future()->result());
    EXPECT_EQ(out->frameNumber(), 5U);
    const SharedPtr<P::IMemoryBlock> block = out->memory();
    EXPECT_EQ(block->platformId(), P::Metal::platformId());
    // The block lies on Metal, so its native handle is a Metal buffer. contents() is null for
    // private storage, so the direct comparison works only because this memory is visible to the
    // CPU.
    auto* buffer = static_cast<MTL::Buffer*>(block->nativeHandle(P::Metal::platformId()));
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(buffer->contents(), nullptr);
    // A buffer may be longer than the frame, so the length is a lower bound and only as many bytes
    // as the reference has are compared.
    ASSERT_GE(buffer->length(), reference.size());
    EXPECT_EQ(std::memcmp(buffer->contents(), reference.data(), reference.size()), 0);
}

} // namespace
} // namespace DalvLib::Sdk

namespace DalvLib::Sdk {
namespace {

StaticMetadata coreClip(bool temporal)
{
    StaticMetadata m = pixelClip(PixelFormat::None, kRawWidth, kRawHeight);
    m.application.pixelFormat.reset();
    m.sensorState.acquisitionRect = {kRawHeight, 0, 0, kRawWidth};
    m.clipInfo.videoCodec = Metadata::VideoCodec::UlvocoreCbeStandardProfile;
    m.clipInfo.ulvoRawPictureEssenceCoding.reset();
    // The flag says that temporal processing was already applied, so it is the inverse of the
    // argument: coreClip(true) leaves that work to the decoder, which then needs other frames
    // first.
    m.texture.temporalProcessingApplied = !temporal;
    m.processing.minimumRequiredImageProcessingVersion = "3.0";
    // 4095 = 2^12 - 1 is the largest 12-bit sample. The base image sizes below cover the same 64 x
    // 32 as the acquisition rectangle.
    m.processing.maxSampleValue = 4095;
    m.imageSize.baseImageSampledSize = Metadata::Rectangle{kRawHeight, 0, 0, kRawWidth};
    m.imageSize.baseImageStoredSize = Metadata::Dimensions{kRawHeight, kRawWidth};
    return m;
}

std::vector<std::uint8_t> coreFrame(std::uint64_t frame)
{
    // Picture kind and size have to agree with coreClip, whose metadata describes these frames to
    // the decoder.
    DalvTools::SynthOptions options;
    options.picture = DalvTools::SynthPicture::UlvoCore;
    options.width = kRawWidth;
    options.height = kRawHeight;
    return DalvTools::coreFrame(options, frame, false);
}

struct CoreChain {
    ImageSdkConfig config;
    Configured c;
    Chain chain;

    // Each object owns its chain, already configured for the CPU, so it begins with a decoder that
    // has seen no frames. The precharge test relies on that when it makes a second object.
    explicit CoreChain(bool temporal)
    {
        config.configure(coreClip(temporal));
        PixelFormatConverterParameters target;
        target.targetPixelFormat = PixelFormat::RgbaUShortInterleaved;
        config.setOutputPixelFormat(target);
        c = configured(config);
        chain.setProcessingDevice(1, 0, nullptr);
        chain.setOutputAllocator({}, 1);
        chain.configure(c.abstractions, c.output, false);
    }
};

TEST(ImageSdkTransformChainTest, UlvoCoreClipRendersLikeItsTransformsOneByOne)
{
    // No look is set, and this clip gives two transforms. Without temporal processing one frame is
    // enough for a picture, so frame 2 can be rendered without any before it.
    CoreChain core(false);
    ASSERT_EQ(core.c.abstractions.size(), 2U);
    EXPECT_FALSE(core.chain.needsPrecharge());
    Chain::SamplePtr out;
    Chain::OutputMetadataPtr metadata;
    core.chain.makeWorkPackage(2)(sampleOf(coreFrame(2), *core.chain.inputAllocator(), 2), out, metadata);
    ASSERT_TRUE(out);
    CpuRunner runner;
    EXPECT_EQ(bytesOf(out), bytesOf(runner.run(core.c.abstractions, sampleOf(coreFrame(2), *runner.memory, 2))));
}

TEST(ImageSdkTransformChainTest, TemporalUlvoCoreClipIsPrechargedInItsOwnOrder)
{
    CoreChain core(true);
    ASSERT_TRUE(core.chain.needsPrecharge());

    // Frame 0 needs frames 4, 3, 2 and 1 first; each gives no output.
    Chain::WorkFunction work = core.chain.makeWorkPackage(0);
    // One work function takes all five samples, since its package keeps the same decoder instance
    // from call to call. A new package for each frame would start the precharge over.
    Chain::OutputMetadataPtr metadata;
    for (std::uint64_t f : {4, 3, 2, 1}) {
        // A new empty pointer in each round, so the check sees what this push did and not the
        // result of an earlier one.
        Chain::SamplePtr out;
        work(sampleOf(coreFrame(f), *core.chain.inputAllocator(), f), out, metadata);
        EXPECT_FALSE(out) << "precharge frame " << f;
    }
    Chain::SamplePtr out;
    work(sampleOf(coreFrame(0), *core.chain.inputAllocator(), 0), out, metadata);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->frameNumber(), 0U);
    EXPECT_EQ(bytesOf(out).size(), std::size_t{kRawWidth} * kRawHeight * 8);

    // A frame the decoder did not ask for is refused before it is pushed.
    CoreChain fresh(true);
    Chain::SamplePtr refused;
    // The second chain has had no frames, so frame 0 arrives where frame 4 is due. The error comes
    // from the work call itself, not from making the package.
    expectError(
        [&] {
            fresh.chain.makeWorkPackage(0)(sampleOf(coreFrame(0), *fresh.chain.inputAllocator(), 0), refused,
                                           metadata);
        },
        ResultCode::UNKNOWN_ERROR, "Internal error: Invalid precharge!");
}

} // namespace
} // namespace DalvLib::Sdk

namespace DalvLib::Sdk {
namespace {

TEST(ImageSdkTransformChainTest, WorkPackagesOutliveARebuild)
{
    PixelChain first(PixelFormat::RgbaUShortInterleaved);
    Chain chain;
    chain.setProcessingDevice(1, 0, nullptr);
    chain.setOutputAllocator({}, 1);
    chain.configure(first.c.abstractions, first.c.output, false);
    Chain::WorkFunction inFlight = chain.makeWorkPackage(1);

    // Another device and another chain replace everything the package holds.
    PixelChain second(PixelFormat::RgbFloatInterleaved);
    // The rebuild changes both platform and pixel format, so a package that looked something up in
    // the chain while running would show it: the old chain gives 64 x 32 x 8 = 16384 bytes, the
    // new format would give 12 bytes a pixel, 24576.
    chain.setProcessingDevice(3, 0, nullptr);
    chain.configure(second.c.abstractions, second.c.output, false);

    Chain::SamplePtr out;
    Chain::OutputMetadataPtr metadata;
    // The sample comes from the new chain's input allocator. That is host memory as well, so the
    // CPU transforms of the old package can read it.
    inFlight(sampleOf(ramp(kImageWidth, kHeight, 3), *chain.inputAllocator(), 1), out, metadata);
    ASSERT_TRUE(out);
    EXPECT_EQ(bytesOf(out).size(), std::size_t{kImageWidth} * kHeight * 8) << "rgba/ushort of the old chain";
    EXPECT_EQ(metadata, first.c.output);
    EXPECT_EQ(chain.outputMetadata(), second.c.output);
}

TEST(ImageSdkTransformChainTest, PackagesAreHandedOutWhileTheChainIsRebuilt)
{
    PixelChain pixels(PixelFormat::RgbaUShortInterleaved);
    Chain chain;
    chain.setProcessingDevice(3, 0, nullptr);
    chain.setOutputAllocator({}, 1);
    chain.configure(pixels.c.abstractions, pixels.c.output, false);
    std::atomic<bool> stop{false};
    std::atomic<int> handedOut{0};
    std::thread reader([&] {
        while (!stop) {
            const auto package = chain.makePackage();
            // A package counts only when it is whole, with its three instances, a queue and the
            // boxing allocator; one seen half built would not. The reader just counts in an
            // atomic, and the test's own thread checks the number at the end.
            if (package->instances.size() == 3 && package->commandQueue && package->boxedAllocator) {
                ++handedOut;
            }
        }
    });
    // Rebuilds go on until the reader has had packages during them (a busy machine may start it late); the
    // bound only ends a reader that never gets one.
    for (int rebuild = 0; rebuild < 20 || (handedOut.load() < 20 && rebuild < 100000); ++rebuild) {
        // The chain starts on Metal, even rounds go to the CPU and odd ones back to Metal. Each
        // rebuild thus replaces the device and its queues while the reader asks for packages, and
        // no round can reuse them.
        chain.setProcessingDevice(rebuild % 2 == 0 ? 1 : 3, 0, nullptr);
        chain.setBox(kCanvasWidth, kHeight, kImageWidth, kHeight);
        chain.configure(pixels.c.abstractions, pixels.c.output, false);
    }
    // Must come before join, or the reader would not leave its loop. The thread has to be joined
    // before the test ends, since destroying a joinable std::thread calls std::terminate.
    stop = true;
    reader.join();
    EXPECT_GE(handedOut.load(), 20);
}

} // namespace
} // namespace DalvLib::Sdk
