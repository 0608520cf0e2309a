// The Vulkan renderer on lavapipe with a 1920 x 1080 offscreen target, 3840 x 2160 four-channel 16-bit frames
// (66,355,200 bytes). Side by side: BM_CopyBufferToOptimalImage4k (vkCmdCopyBufferToImage of the same bytes into
// an optimal image, then wait), BM_HostUploadDraw4k (host upload + draw + wait; goal <= 2x the copy) and
// BM_MetalImportDraw4k (a Metal buffer imported as host memory + draw + wait; goal <= 0.5x the copy).
// BM_DrawOnly draws the cached frame into a 1080p and a 4K target; BM_TargetRecreation rebuilds the target for
// an alternating drawable size, BM_SwapchainRecreation the swapchain of an X11 window that alternates its size
// (needs a display: xvfb-run -a). images/frame counts images made per frame after the first (0 in a steady stream).
#include "RendererProbe.h"
#include "UlvoVulkanLib/Config/VulkanConfig.h"
#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererCpu.h"
#include "UlvoVulkanLib/VulkanRenderer/VulkanRendererMetal.h"
#include "VulkanImage/VulkanImage.h"
#include "utils/BufferUtils.h"
#include "utils/DeviceUtils.h"
#include "utils/VulkanContext.h"

#include <Metal/Buffer.h>
#include <Metal/Device.h>
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace UlvoVulkanLib;
using namespace UlvoVulkanLib::Renderer;

constexpr std::uint32_t kFrameWidth = 3840;
constexpr std::uint32_t kFrameHeight = 2160;
// A pixel takes 8 bytes (four channels of two), so a row is 3840 * 8 = 30,720 bytes with no
// padding. Both the plain memcpy calls and the buffer-to-image copy below rely on rows being
// tightly packed.
constexpr std::uint32_t kFramePitch = kFrameWidth * 8;
constexpr std::uint64_t kFrameBytes = std::uint64_t{kFramePitch} * kFrameHeight; // 66,355,200
constexpr int kTargetWidth = 1920;
constexpr int kTargetHeight = 1080;

// The static initialiser runs once per process, so every benchmark can call this first and later
// calls do nothing. The driver variable has to be set before init, because the Vulkan loader reads
// it when it looks for drivers; the last argument 0 keeps a value the caller has already set.
void setUpLibrary()
{
    static const bool done = [] {
        // lavapipe, unless the caller chose an implementation.
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        UlvoVulkanLib::init("VulkanRenderBench", 1, 0, 0, nullptr);
        return true;
    }();
    (void)done;
}

// Fills 3840 * 2160 * 4 = 33,177,600 samples, exactly kFrameBytes in size, so copies of that
// length read the whole vector and no further. Values climb by 37 and wrap at 16 bits: sample 1771
// is 65,527 and sample 1772 is 28.
std::vector<std::uint16_t> gradientFrame()
{
    std::vector<std::uint16_t> frame(std::size_t{kFrameWidth} * kFrameHeight * 4);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint16_t>(i * 37);
    }
    return frame;
}

// Builds a renderer that needs no window. The offscreen target is attached before init, at the
// point where the swapchain benchmark calls createSurface instead, and one render at the requested
// size keeps first-use work out of the caller's timed loop.
template <class Renderer>
std::unique_ptr<Renderer> offscreenRenderer(int width, int height)
{
    setUpLibrary();
    auto renderer = std::make_unique<Renderer>(false);
    RendererProbe::attachOffscreen(*renderer);
    renderer->init();
    renderer->render(width, height);
    return renderer;
}

// Call this after the timed loop, when the iteration count is final. The image made by the warm-up
// upload is subtracted: after 100 iterations, 1 cached image gives 0 and 101 give 1.0. Zero
// iterations report 0 instead of dividing by zero.
void countImages(benchmark::State& state, VulkanRendererBase& renderer)
{
    const double perFrame = state.iterations() > 0
        ? static_cast<double>(RendererProbe::imagesCached(renderer) - 1) / static_cast<double>(state.iterations())
        : 0.0;
    state.counters["images/frame"] = perFrame;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}

// The baseline for the two upload benchmarks. Pixels are written to the staging buffer and the
// commands recorded once, up front, so an iteration costs only a submit, the copy itself and the
// wait.
void BM_CopyBufferToOptimalImage4k(benchmark::State& state)
{
    setUpLibrary();
    VulkanContext context;
    const PhysicalDeviceInfo chosen = DeviceUtils::pickPhysicalDevice(context.instance, VK_NULL_HANDLE);
    context.physicalDevice = chosen.device;
    context.properties = chosen.properties;
    DeviceUtils::createLogicalDevice(context, VK_NULL_HANDLE);
    const VkDevice device = context.deviceHandle();

    Buffer staging;
    // Host-visible memory allows the mapping, and host-coherent memory makes the memcpy visible to
    // the device without an explicit flush.
    BufferUtils::createBuffer(context, staging, kFrameBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, VK_SHARING_MODE_EXCLUSIVE);
    const std::vector<std::uint16_t> frame = gradientFrame();
    void* mapped = nullptr;
    vkMapMemory(device, staging.memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    std::memcpy(mapped, frame.data(), kFrameBytes);
    vkUnmapMemory(device, staging.memory);
    VulkanImage image(context, kFrameWidth, kFrameHeight, VK_FORMAT_R16G16B16A16_UNORM, 0, VK_IMAGE_TILING_OPTIMAL,
        VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0, nullptr, true);

    VkCommandPool pool = VK_NULL_HANDLE;
    BufferUtils::createCommandPools(device, context.graphicsFamily, 0, &pool, 1);
    VkCommandBuffer commands = VK_NULL_HANDLE;
    BufferUtils::allocateCommandBuffers(device, &pool, VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1, &commands, 1);
    // No usage flags are set. Without the one-time flag the buffer may be submitted again and
    // again, but without the simultaneous-use flag it must not still be pending at that moment, so
    // each submit has to be followed by a wait for the queue.
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(commands, &begin);
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // An undefined old layout discards the previous contents, which keeps this recorded barrier
    // valid on every replay, although the image is already in the transfer layout from the second
    // submit on.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image.image();
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
        0, nullptr, 1, &barrier);
    // Row length and image height stay zero, which tells Vulkan that the buffer is tightly packed
    // to the image extent.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {kFrameWidth, kFrameHeight, 1};
    vkCmdCopyBufferToImage(commands, staging.buffer, image.image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    vkEndCommandBuffer(commands);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    // One copy before timing: the image's pages are touched for the first time there.
    vkQueueSubmit(context.graphicsQueue, 1, &submit, VK_NULL_HANDLE);
    vkQueueWaitIdle(context.graphicsQueue);

    for (auto _ : state) {
        // Submitting returns before the copy is done, so the wait belongs inside the timing. On a
        // failure the loop is left with break, not return, so that the cleanup below still runs.
        if (vkQueueSubmit(context.graphicsQueue, 1, &submit, VK_NULL_HANDLE) != VK_SUCCESS
            || vkQueueWaitIdle(context.graphicsQueue) != VK_SUCCESS) {
            state.SkipWithError("copy failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
    BufferUtils::destroyCommandPools(device, &pool, 1);
    BufferUtils::destroyBuffer(device, staging);
}
// Wall time is used because lavapipe does its work on other threads, which the CPU time of the
// waiting thread would miss.
BENCHMARK(BM_CopyBufferToOptimalImage4k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostUploadDraw4k(benchmark::State& state)
{
    auto renderer = offscreenRenderer<VulkanRendererCpu>(kTargetWidth, kTargetHeight);
    const std::vector<std::uint16_t> frame = gradientFrame();
    // The first upload stays outside the timing; its image is the one countImages subtracts.
    renderer->upload(frame.data(), kFrameWidth, kFrameHeight, kFramePitch, false);
    for (auto _ : state) {
        renderer->upload(frame.data(), kFrameWidth, kFrameHeight, kFramePitch, false);
    }
    countImages(state, *renderer);
}
BENCHMARK(BM_HostUploadDraw4k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MetalImportDraw4k(benchmark::State& state)
{
    auto renderer = offscreenRenderer<VulkanRendererMetal>(kTargetWidth, kTargetHeight);
    auto device = MTL::Ref<MTL::Device>::adopt(MTL::Device::createSystemDefaultDevice());
    auto buffer = MTL::Ref<MTL::Buffer>::adopt(device->newBuffer(kFrameBytes, MTL::StorageMode::Shared));
    const std::vector<std::uint16_t> frame = gradientFrame();
    // The pixels are written once, so the timed uploads hand over the same buffer without this
    // benchmark copying anything.
    std::memcpy(buffer->gpuContents(), frame.data(), kFrameBytes);
    renderer->upload(buffer.get(), kFrameWidth, kFrameHeight, kFramePitch, false);
    // Checked after a first upload, since there is no current image before it. Without this check
    // a renderer that did not share the buffer's memory would be timed as if it had.
    if (!RendererProbe::currentImageSharesSource(*renderer)) {
        state.SkipWithError("the device did not import the buffer");
        return;
    }
    for (auto _ : state) {
        renderer->upload(buffer.get(), kFrameWidth, kFrameHeight, kFramePitch, false);
    }
    countImages(state, *renderer);
}
BENCHMARK(BM_MetalImportDraw4k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: the target's width and height.
void BM_DrawOnly(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    auto renderer = offscreenRenderer<VulkanRendererCpu>(width, height);
    const std::vector<std::uint16_t> frame = gradientFrame();
    renderer->upload(frame.data(), kFrameWidth, kFrameHeight, kFramePitch, false);
    for (auto _ : state) {
        renderer->render(width, height);
    }
    // Items are target pixels, which makes the two sizes comparable. The product is 64-bit: 300
    // iterations at 3840 x 2160 are 2,488,320,000 pixels, more than an int holds.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * width * height);
}
BENCHMARK(BM_DrawOnly)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TargetRecreation(benchmark::State& state)
{
    auto renderer = offscreenRenderer<VulkanRendererCpu>(kTargetWidth, kTargetHeight);
    // A tiny uniform frame, 64 x 64 with 512 bytes a row, keeps the cost of its content small
    // beside that of rebuilding the target.
    std::vector<std::uint16_t> frame(std::size_t{64} * 64 * 4, 30000);
    renderer->upload(frame.data(), 64, 64, 64 * 8, false);
    bool wide = false;
    for (auto _ : state) {
        // Flipping first makes the opening iteration ask for 1928 against the existing 1920, so no
        // iteration repeats the size before it.
        wide = !wide;
        renderer->render(wide ? kTargetWidth + 8 : kTargetWidth, kTargetHeight);
    }
}
BENCHMARK(BM_TargetRecreation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SwapchainRecreation(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display (run under xvfb-run -a)");
        return;
    }
    setUpLibrary();
    // One connection for the whole run: the server resets when its last client goes, and a benchmark runs
    // several times.
    static xcb_connection_t* const connection = xcb_connect(nullptr, nullptr);
    // xcb_connect reports failure through this call, not through a null pointer. As the connection
    // is static, a failed one stays failed for later runs.
    if (xcb_connection_has_error(connection) != 0) {
        state.SkipWithError("no X connection");
        return;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kTargetWidth, kTargetHeight, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection, window);
    // Window requests are only queued. Waiting for a geometry reply forces them out and returns
    // once the server has handled them, so the window exists before a surface is made on it. The
    // reply is heap memory owned by the caller.
    free(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    {
        // The inner scope destroys the renderer while its window and connection still exist.
        VulkanRendererCpu renderer(false);
        renderer.createSurface({connection, window});
        renderer.init();
        std::vector<std::uint16_t> frame(std::size_t{64} * 64 * 4, 30000);
        renderer.render(kTargetWidth, kTargetHeight);
        renderer.upload(frame.data(), 64, 64, 64 * 8, false);
        bool wide = false;
        for (auto _ : state) {
            wide = !wide;
            const std::uint32_t size[] = {static_cast<std::uint32_t>(wide ? kTargetWidth + 8 : kTargetWidth),
                static_cast<std::uint32_t>(kTargetHeight)};
            // The resize and its round trip to the server are left out of the timing. The geometry
            // reply ensures the server has processed the new size before render asks for it, as an
            // X11 swapchain has to match its window's extent.
            state.PauseTiming();
            xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            free(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
            state.ResumeTiming();
            renderer.render(static_cast<int>(size[0]), static_cast<int>(size[1]));
        }
    }
    xcb_destroy_window(connection, window);
    // The connection stays open, so the queued destroy request has to be pushed out here.
    xcb_flush(connection);
}
BENCHMARK(BM_SwapchainRecreation)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
