/*
 * Checks how RenderChainHandler keeps the sink's allocator in step with the chain's pixel format
 * on a CUDA device. The renderer double notes whether monochrome memory was asked for and hands
 * out none, while the adapter logs its calls. Read together, the two records show when a render
 * request is only forwarded and when the sink is installed again first.
 */
#include "BoundaryLayer/RenderChainHandler.h"
#include "BoundaryLayer/ViewerSink.h"

#include "BoundaryTestSupport.h"
#include "FakeRenderWrapper.h"
#include "RecordingSdkAdapter.h"
#include "UlvoVulkanLib/Config/VulkanConfig.h"
#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererBase.h"

#include <gtest/gtest.h>

namespace {

using BoundaryTesting::FakeRenderWrapper;
using BoundaryTesting::MessageLog;
using BoundaryTesting::RecordingSdkAdapter;

// A facade needs the library set up (its instance); the process keeps it.
void initVulkanLibraryOnce()
{
    // The static makes the library's init run once per process, however many renderers the tests
    // build.
    static const bool initialised = [] {
        UlvoVulkanLib::init("app_boundary_tests", 1, 0, 0, nullptr);
        return true;
    }();
    (void)initialised;
}

// A renderer facade that only answers which memory it was asked for.
class ProviderRecordingRenderer : public UlvoVulkanLib::Renderer::VulkanRendererBase {
public:
    // The comma expression runs the library setup and then passes false to the base. It has to
    // stand in the initialiser list, because the base constructor runs before this constructor's
    // body.
    ProviderRecordingRenderer()
        : VulkanRendererBase((initVulkanLibraryOnce(), false))
    {
    }
    std::vector<bool> monochromeRequests;

    std::shared_ptr<UlvoVulkanLib::Renderer::PitchedMemoryProvider> memoryProvider(bool monochrome) override
    {
        monochromeRequests.push_back(monochrome);
        return {};
    }
    void upload(const void*, std::uint32_t, std::uint32_t, std::uint32_t, bool) override { }
};

class RenderChainOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoundaryTesting::ensureCoreApplication();
        // Set after the handler was built, which is early enough because the renderer is needed
        // only once a device is selected.
        wrapper.renderer = &renderer;
    }

    std::vector<std::string> events;
    RecordingSdkAdapter adapter{events};
    FakeRenderWrapper wrapper;
    ProviderRecordingRenderer renderer;
    std::shared_ptr<DalvQt::ViewerSink> sink = std::make_shared<DalvQt::ViewerSink>(&wrapper);
    DalvQt::RenderChainHandler handler{&adapter, &wrapper, sink};
    // Declared after the renderer, whose address serves as native handle; the tests only compare
    // that handle in the adapter.
    const GpuDevice cuda{GpuEnums::Platform::CUDA, QStringLiteral("Card"), 2, &renderer};
};

TEST_F(RenderChainOutputTest, ACudaDeviceInstallsTheSinkWithAnAllocatorOverTheRenderer)
{
    adapter.configured = true;
    adapter.outputPixelFormat = DalvLib::PixelFormat::MonochromeUShort;
    handler.onSelectedGpuDeviceChanged(cuda);
    // Forced: the chain's format is not read, the last one (none yet) decides.
    EXPECT_EQ(events,
        (std::vector<std::string>{"setAsyncErrorHandler", "setTargetSink with allocator", "selectGpuDevice 4 2"}));
    // The request is for non-monochrome memory although the adapter already offers a monochrome
    // format, which shows that selecting a device did not consult it.
    EXPECT_EQ(renderer.monochromeRequests, std::vector<bool>{false});
    ASSERT_NE(adapter.allocator, nullptr);
    EXPECT_EQ(adapter.allocator->platform(), DalvLib::Platform::CUDA);
    EXPECT_EQ(adapter.nativeDevice, &renderer);
    EXPECT_EQ(sink->platform(), DalvLib::Platform::CUDA);

    // The renderer offers no memory: the allocator gives no block.
    MessageLog log;
    std::size_t pitch = 0;
    EXPECT_EQ(adapter.allocator->allocPitched(64, 64, pitch), nullptr);
    EXPECT_EQ(log.criticals().size(), 1);
}

TEST_F(RenderChainOutputTest, RenderRequestsReconfigureWhenTheChainsFormatChanges)
{
    handler.onSelectedGpuDeviceChanged(cuda);
    // Drops what the device selection logged, so the lists below hold only the effects of the
    // render calls.
    events.clear();
    renderer.monochromeRequests.clear();

    adapter.configured = true;
    adapter.outputPixelFormat = DalvLib::PixelFormat::MonochromeUShort;
    // The first render finds a monochrome format where none was known and installs the sink. The
    // second reads the metadata, sees the same format and only renders. The third finds RGBA and
    // installs the sink again, hence the requests true, then false.
    handler.render(0, 1, 1);
    handler.render(1, 1, 1);
    adapter.outputPixelFormat = DalvLib::PixelFormat::RgbaUShortInterleaved;
    handler.render(2, 1, 1);
    EXPECT_EQ(events,
        (std::vector<std::string>{"staticMetadata", "setTargetSink with allocator", "render 0 1 1", "staticMetadata",
            "render 1 1 1", "staticMetadata", "setTargetSink with allocator", "render 2 1 1"}));
    EXPECT_EQ(renderer.monochromeRequests, (std::vector<bool>{true, false}));
}

TEST_F(RenderChainOutputTest, AConfiguredChainWithoutPixelFormatKeepsTheOutput)
{
    handler.onSelectedGpuDeviceChanged(cuda);
    events.clear();
    adapter.configured = true;
    // Has to exist before the render call to catch its debug line.
    MessageLog log;
    handler.render(0, 1, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"staticMetadata", "render 0 1 1"}));
    EXPECT_EQ(log.debugs(), QStringList{"Image SDK is configured, but has no pixel format set!"});

    // Not configured: configured again without reading the chain's format.
    events.clear();
    adapter.configured = false;
    // The sink is installed again although nothing about the format changed, and the request still
    // reaches the adapter afterwards.
    handler.render(3, 1, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"setTargetSink with allocator", "render 3 1 1"}));
}

} // namespace
