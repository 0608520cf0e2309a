/*
 * Checks RenderChainHandler, GpuDeviceHandler and VulkanAllocator against test doubles. The
 * recording adapter and the fake wrapper's device hook append to one event list, so tests can
 * compare the order of calls across both. Device tests select a device and read that list; error
 * tests call the error handler installed in the adapter from other threads and look at the log or
 * the renderFailed signal. The allocator tests use a small provider that pads its rows, so that
 * pitch and size can be worked out by hand.
 */
#include "BoundaryLayer/RenderChainHandler.h"
#include "BoundaryLayer/AsyncErrorHandler.h"
#include "BoundaryLayer/Caches/CachingClipSource.h"
#include "BoundaryLayer/GpuDeviceHandler.h"
#include "BoundaryLayer/ViewerSink.h"
#include "BoundaryLayer/VulkanAllocator.h"

#include "BoundaryTestSupport.h"
#include "FakeRenderWrapper.h"
#include "RecordingSdkAdapter.h"
#include "ScriptedClipSource.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

using BoundaryTesting::FakeRenderWrapper;
using BoundaryTesting::MessageLog;
using BoundaryTesting::RecordingSdkAdapter;
using DalvQt::RenderChainHandler;
using DalvQt::ViewerSink;

class RenderChainHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoundaryTesting::ensureCoreApplication();
        // The sink's platform is read at the moment the wrapper is told, so the entry also proves
        // that the sink had been switched before.
        wrapper.onSetGpuDevice = [this](const GpuDevice& device) {
            events.push_back("setGpuDevice " + device.displayName().toStdString() + " with sink platform "
                + std::to_string(static_cast<int>(sink->platform())));
        };
    }

    // The order of these members matters: the adapter writes into events, and the handler takes
    // the adapter, wrapper and sink, so it is built last and destroyed first. Building it already
    // logs "setAsyncErrorHandler", which is why full event lists start with that entry.
    std::vector<std::string> events;
    RecordingSdkAdapter adapter{events};
    FakeRenderWrapper wrapper;
    std::shared_ptr<ViewerSink> sink = std::make_shared<ViewerSink>(&wrapper);
    RenderChainHandler handler{&adapter, &wrapper, sink};
};

struct DeviceCase {
    const char* name;
    GpuDevice device;
    // The value of DalvLib::Platform as a number, as it appears in the event texts.
    int libraryPlatform;
};

class RenderChainHandlerDeviceTest : public RenderChainHandlerTest,
                                     public ::testing::WithParamInterface<DeviceCase> { };

TEST_P(RenderChainHandlerDeviceTest, TellsSinkAndWrapperThenInstallsTheSinkThenSelectsTheDevice)
{
    const DeviceCase& c = GetParam();
    const std::string platform = std::to_string(c.libraryPlatform);
    handler.onSelectedGpuDeviceChanged(c.device);
    // The first entry stems from the fixture, the other three from the selection. The adapter must
    // have its sink before the device is selected, and the sink its platform before either.
    EXPECT_EQ(events,
        (std::vector<std::string>{"setAsyncErrorHandler",
            "setGpuDevice " + std::string(c.name) + " with sink platform " + platform, "setTargetSink",
            "selectGpuDevice " + platform + " 0"}));
    EXPECT_EQ(static_cast<int>(sink->platform()), c.libraryPlatform);
    EXPECT_EQ(adapter.sink, sink);
    // On these platforms the sink is installed without an allocator.
    EXPECT_EQ(adapter.allocator, nullptr);
    ASSERT_EQ(wrapper.devices().size(), 1u);
    EXPECT_EQ(wrapper.devices()[0], c.device);

    // Render requests on these platforms go straight to the adapter.
    events.clear();
    // Even with a configured chain and a known pixel format, the two entries expected below leave
    // no room for a metadata read or a new sink setup.
    adapter.configured = true;
    adapter.outputPixelFormat = DalvLib::PixelFormat::MonochromeUShort;
    handler.render(5, 10, 2);
    handler.stopRendering();
    EXPECT_EQ(events, (std::vector<std::string>{"render 5 10 2", "stopRendering"}));
}

INSTANTIATE_TEST_SUITE_P(Devices, RenderChainHandlerDeviceTest,
    ::testing::Values(DeviceCase{"CPU", GpuDevice::cpu(), 1}, DeviceCase{"METAL", GpuDevice::metal(), 3}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

TEST_F(RenderChainHandlerTest, AnOpenClDeviceNeedsTheRendererThatTheWrapperDoesNotHave)
{
    // Index 1 shows in the display name, "Card 1" in the event below, whereas the CPU and Metal
    // devices at index 0 show their bare name.
    const GpuDevice openCl(GpuEnums::Platform::OPENCL, QStringLiteral("Card"), 1, nullptr);
    try {
        handler.onSelectedGpuDeviceChanged(openCl);
        FAIL() << "the wrapper's renderer lookup should fail";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "error");
    }
    // The lookup fails after sink and wrapper were told of the device but before the adapter gets
    // a sink or a device, so the event list ends with the wrapper's entry.
    EXPECT_EQ(sink->platform(), DalvLib::Platform::OpenCL);
    EXPECT_EQ(events, (std::vector<std::string>{"setAsyncErrorHandler", "setGpuDevice Card 1 with sink platform 2"}));
}

TEST_F(RenderChainHandlerTest, EveryRenderErrorGivesOneDebugLine)
{
    ASSERT_NE(adapter.errorHandler, nullptr);
    MessageLog log;
    std::vector<std::thread> chainThreads;
    for (int i = 0; i < 3; ++i) {
        // i is captured by value, because the loop changes it while earlier threads may still be
        // running.
        chainThreads.emplace_back([&, i]() {
            adapter.errorHandler->onError(
                DalvLib::Result(DalvLib::ResultCode::INVALID_STATE, "thread " + std::to_string(i), __FILE__, __LINE__));
        });
    }
    // Joined before the log is read, so all three lines are in; they are then sorted because the
    // threads finish in no fixed order.
    for (auto& thread : chainThreads)
        thread.join();
    QStringList lines = log.debugs();
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"Render Error: thread 0", "Render Error: thread 1", "Render Error: thread 2"}));
}

// A failed read names the clip it belongs to, taken on the render thread while its source lives: the
// error arrives on the GUI thread when another clip may be shown.
TEST_F(RenderChainHandlerTest, AReadErrorNamesItsClip)
{
    BoundaryTesting::registerScriptedFactory();
    const std::string path = "/scripted-clips/RenderChainHandler_scripted.clip";
    auto script = std::make_shared<BoundaryTesting::ClipScript>(4);
    BoundaryTesting::registerScript(path, script);
    // The source is given a display path that differs from the scripted one, so the test can tell
    // which of the two the signal carries.
    auto caching = std::make_shared<DalvQt::CachingClipSource>(
        BoundaryTesting::makeScriptedSource(path, script), 0.0, QStringLiteral("/clips/A001.[0000000-0000003].qrv"));
    QSignalSpy failures(&handler, &RenderChainHandler::renderFailed);
    const DalvLib::Result vanished(DalvLib::ResultCode::FILE_IO_ERROR, "gone", __FILE__, __LINE__);
    // Both errors are raised off the GUI thread, the same result once with a clip and once
    // without, so only the third signal argument should differ.
    std::thread([&] {
        adapter.errorHandler->onClipError(vanished, *caching);
        adapter.errorHandler->onError(vanished);
    }).join();
    // The source goes before any event is processed here. A handler that looked up the clip's path
    // only on delivery would find it gone.
    caching.reset();
    BoundaryTesting::unregisterScript(path);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return failures.size() == 2; }));
    EXPECT_EQ(failures[0],
        (QVariantList{static_cast<int>(DalvLib::ResultCode::FILE_IO_ERROR), QStringLiteral("gone"),
            QStringLiteral("/clips/A001.[0000000-0000003].qrv")}));
    EXPECT_EQ(failures[1].value(2).toString(), QString()) << "an error of no read names no clip";
}

TEST(GpuDeviceHandlerTest, PublishesExactlyTheCpuAndTheMetalDevice)
{
    DalvQt::GpuDeviceHandler handler;
    QList<QSet<GpuDevice>> published;
    // Connected before the update, since the devices are collected from the signal alone; one
    // emission must carry the whole set.
    QObject::connect(&handler, &DalvQt::GpuDeviceHandler::availableGpuDevicesChanged,
        [&](const QSet<GpuDevice>& devices) { published.push_back(devices); });
    handler.updateAvailableGpuDevices();
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published[0], (QSet<GpuDevice>{GpuDevice::cpu(), GpuDevice::metal()}));
    for (const GpuDevice& device : published[0]) {
        EXPECT_EQ(device.index(), 0);
        EXPECT_EQ(device.nativeHandle(), nullptr);
        EXPECT_EQ(device.displayName(), device.name());
    }
    EXPECT_EQ(GpuDevice::cpu().platform(), GpuEnums::Platform::CPU);
    EXPECT_EQ(GpuDevice::metal().platform(), GpuEnums::Platform::METAL);
}

// Hands out rows padded to 256 bytes over memory of its own.
class PaddingProvider : public UlvoVulkanLib::Renderer::PitchedMemoryProvider {
public:
    std::shared_ptr<UlvoVulkanLib::Renderer::PitchedMemory> allocate(std::uint64_t width, std::uint64_t height) override
    {
        // A width of zero stands for a provider that has no memory to give, which the refusal test
        // uses.
        if (width == 0)
            return nullptr;
        auto memory = std::make_shared<UlvoVulkanLib::Renderer::PitchedMemory>();
        // Rounds up to the next multiple of 256 by integer division: 300 gives 555 / 256 = 2, so
        // 512 bytes, while 256 stays 256.
        memory->rowPitch = (width + 255) / 256 * 256;
        // Each allocation reuses this one vector, so a second call overwrites the first block and
        // may move it. Use one block per provider, and keep the provider alive as long as the
        // block.
        mBytes.assign(memory->rowPitch * height, 0);
        memory->byteSize = mBytes.size();
        memory->data = mBytes.data();
        return memory;
    }

private:
    std::vector<std::uint8_t> mBytes;
};

TEST(VulkanAllocatorTest, PlainAllocationIsRefused)
{
    MessageLog log;
    DalvQt::VulkanAllocator allocator(std::make_shared<PaddingProvider>(), DalvLib::Platform::CUDA);
    // The plain call has no way to return a row pitch, so it yields null and one critical message
    // even though a working provider is there.
    EXPECT_EQ(allocator.alloc(64), nullptr);
    EXPECT_EQ(log.criticals(), QStringList{"alloc() not implemented for VulkanAllocator, use allocPitched()"});
    EXPECT_EQ(allocator.platform(), DalvLib::Platform::CUDA);
}

TEST(VulkanAllocatorTest, WithoutAProviderOrItsMemoryNoBlock)
{
    MessageLog log;
    // Starts at a value no allocation here would produce, so the check below shows that failed
    // calls leave the caller's pitch as it was.
    std::size_t pitch = 7;
    DalvQt::VulkanAllocator none(nullptr, DalvLib::Platform::OpenCL);
    EXPECT_EQ(none.allocPitched(100, 2, pitch), nullptr);
    DalvQt::VulkanAllocator refusing(std::make_shared<PaddingProvider>(), DalvLib::Platform::OpenCL);
    EXPECT_EQ(refusing.allocPitched(0, 2, pitch), nullptr);
    EXPECT_EQ(pitch, 7u);
    // Two failed calls, one without a provider and one with a provider that returned null, leave
    // two messages.
    EXPECT_EQ(log.criticals().size(), 2);
}

TEST(VulkanAllocatorTest, PitchedBlocksViewTheProvidersMemory)
{
    DalvQt::VulkanAllocator allocator(std::make_shared<PaddingProvider>(), DalvLib::Platform::OpenCL);
    std::size_t pitch = 0;
    // Rows of 300 bytes are padded to 512, and three of them make 512 * 3 = 1536 bytes; the
    // block's size counts the padding too.
    auto block = allocator.allocPitched(300, 3, pitch);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(pitch, 512u);
    EXPECT_EQ(block->platform(), DalvLib::Platform::OpenCL);
    EXPECT_EQ(block->data().size, 1536u);
    EXPECT_EQ(block->constData().size, 1536u);
    EXPECT_EQ(static_cast<void*>(block->data().ptr), block->nativeHandle());
    block->data().ptr[1535] = 9; // the whole extent is writable
}

} // namespace
