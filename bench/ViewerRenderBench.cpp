// The viewer's render wrapper on lavapipe in a real X11 window (run under xvfb-run -a -s "-screen 0 1920x1200x24"):
// BM_WrapperRender uploads a 1920 x 1080, 3840 x 2160 or 4096 x 2160 four-channel 16-bit frame from host
// memory (the CPU device: one copy into the renderer's image), draws it into a 1600 x 900 viewer window,
// presents and waits for the queue (the synchronous render the viewer sink waits for); BM_WrapperRenderMetal
// does the same with the frame in a buffer of the software Metal device (the viewer's default device: the
// image is the buffer's memory, no copy); BM_WrapperRedraw draws and presents the current image alone, so
// the copy is BM_WrapperRender less BM_WrapperRedraw; BM_MemcpySameBytes copies the same bytes once.
// BM_WrapperRender reports memcpy_ms, measured in the same run, and the ratio x_memcpy. Goal: the
// 3840 x 2160 frame within half a 24 fps period (20.8 ms) on 8 cores. While a clip plays, the viewer sink
// runs this render on the render chain's output thread, not on the GUI thread.
#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/StaticMetadata.h"
#include "Presentation/Viewer/GpuDevice.h"
#include "Presentation/Viewer/VulkanMainViewerView.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "UlvoVulkanLib/Config/VulkanConfig.h"

#include <Metal/Buffer.h>
#include <Metal/Device.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kWindowWidth = 1600;
constexpr int kWindowHeight = 900;

// One viewer for the whole run: the shared renderer takes one surface per process.
struct Viewer {
    VulkanRendererWrapper wrapper;
    QWidget host;
    VulkanMainViewerView* view = nullptr;
    bool exposed = false;

    Viewer()
    {
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new VulkanMainViewerView(&wrapper, &host);
        layout->addWidget(view->widget());
        host.setGeometry(0, 0, kWindowWidth, kWindowHeight);
        host.show();
        exposed = QTest::qWaitForWindowExposed(&host);
        wrapper.setGpuDevice(GpuDevice::cpu());
        wrapper.resize(view->width(), view->height());
        wrapper.setActive(true);
    }
};

std::unique_ptr<Viewer> gViewer;

Viewer* viewer(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        state.SkipWithError("no X display (run under xvfb-run -a)");
        return nullptr;
    }
    if (!gViewer) {
        gViewer = std::make_unique<Viewer>();
    }
    if (!gViewer->exposed || !gViewer->view->hasSurface()) {
        state.SkipWithError("the viewer window has no surface");
        return nullptr;
    }
    return gViewer.get();
}

std::vector<std::uint16_t> frameSamples(std::int64_t width, std::int64_t height)
{
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(width * height * 4));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint16_t>(i * 37);
    }
    return samples;
}

double memcpyMilliseconds(const std::vector<std::uint16_t>& source)
{
    std::vector<std::uint16_t> destination(source.size());
    constexpr int kRounds = 10;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        std::memcpy(destination.data(), source.data(), source.size() * 2);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / kRounds;
}

void BM_WrapperRender(benchmark::State& state)
{
    Viewer* v = viewer(state);
    if (v == nullptr) {
        return;
    }
    const std::int64_t width = state.range(0);
    const std::int64_t height = state.range(1);
    std::vector<std::uint16_t> samples = frameSamples(width, height);
    DalvLib::StaticMetadata sm;
    sm.imageSize.storedSize.width = width;
    sm.imageSize.storedSize.height = height;
    sm.application.pixelFormat = DalvLib::PixelFormat::RgbaUShortInterleaved;
    DalvLib::DynamicMetadata dm;
    dm.pitch = static_cast<std::uint64_t>(width) * 8;
    const std::uint64_t bytes = dm.pitch * static_cast<std::uint64_t>(height);
    auto* data = reinterpret_cast<std::uint8_t*>(samples.data());
    const auto renderOnce = [&] {
        std::shared_ptr<DalvLib::IMemBlock> block = std::make_shared<DalvLib::HostMemBlock>(data, bytes);
        return v->wrapper.render(block, dm, sm);
    };
    // The first frame of a size makes the renderer's image; the stream after it reuses that image.
    if (!renderOnce()) {
        state.SkipWithError("nothing drawn");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        renderOnce();
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    const double copy = memcpyMilliseconds(samples);
    state.counters["memcpy_ms"] = copy;
    state.counters["x_memcpy"] = elapsed.count() / static_cast<double>(state.iterations()) / copy;
}
BENCHMARK(BM_WrapperRender)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Args({4096, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A frame in a buffer of the software Metal device.
class MetalBlock : public DalvLib::IMemBlock {
public:
    explicit MetalBlock(MTL::Buffer* buffer)
        : mBuffer(buffer)
    {
    }
    DalvLib::Platform platform() const override { return DalvLib::Platform::Metal; }
    DalvLib::ByteView<std::uint8_t> data() const override
    {
        return {static_cast<std::uint8_t*>(mBuffer->contents()), static_cast<std::size_t>(mBuffer->length())};
    }
    DalvLib::ByteView<const std::uint8_t> constData() const override
    {
        return {static_cast<const std::uint8_t*>(mBuffer->contents()), static_cast<std::size_t>(mBuffer->length())};
    }
    void* nativeHandle() const override { return mBuffer; }

private:
    MTL::Buffer* mBuffer;
};

void BM_WrapperRenderMetal(benchmark::State& state)
{
    Viewer* v = viewer(state);
    if (v == nullptr) {
        return;
    }
    const std::int64_t width = state.range(0);
    const std::int64_t height = state.range(1);
    DalvLib::StaticMetadata sm;
    sm.imageSize.storedSize.width = width;
    sm.imageSize.storedSize.height = height;
    sm.application.pixelFormat = DalvLib::PixelFormat::RgbaUShortInterleaved;
    DalvLib::DynamicMetadata dm;
    dm.pitch = static_cast<std::uint64_t>(width) * 8;
    const std::uint64_t bytes = dm.pitch * static_cast<std::uint64_t>(height);
    const auto device = MTL::Ref<MTL::Device>::adopt(MTL::Device::createSystemDefaultDevice());
    const auto buffer = MTL::Ref<MTL::Buffer>::adopt(device->newBuffer(bytes, MTL::StorageMode::Shared));
    const std::vector<std::uint16_t> samples = frameSamples(width, height);
    std::memcpy(buffer->contents(), samples.data(), bytes);
    v->wrapper.setGpuDevice(GpuDevice::metal());
    v->wrapper.resize(v->view->width(), v->view->height());
    const auto renderOnce = [&] {
        std::shared_ptr<DalvLib::IMemBlock> block = std::make_shared<MetalBlock>(buffer.get());
        return v->wrapper.render(block, dm, sm);
    };
    if (!renderOnce()) {
        state.SkipWithError("nothing drawn");
    } else {
        for (auto _ : state) {
            renderOnce();
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    }
    v->wrapper.setGpuDevice(GpuDevice::cpu());
    v->wrapper.resize(v->view->width(), v->view->height());
}
BENCHMARK(BM_WrapperRenderMetal)->Args({4096, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

// The redraw of the current image alone (what a resize or every sixth pan costs): draw, present, wait.
void BM_WrapperRedraw(benchmark::State& state)
{
    Viewer* v = viewer(state);
    if (v == nullptr) {
        return;
    }
    for (auto _ : state) {
        v->wrapper.resize(v->view->width(), v->view->height());
    }
}
BENCHMARK(BM_WrapperRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpySameBytes(benchmark::State& state)
{
    const std::vector<std::uint16_t> source = frameSamples(state.range(0), state.range(1));
    std::vector<std::uint16_t> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size() * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size() * 2));
}
BENCHMARK(BM_MemcpySameBytes)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // lavapipe and Qt's X11 platform, unless the caller chose otherwise.
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    if (std::getenv("DISPLAY") != nullptr) {
        setenv("QT_QPA_PLATFORM", "xcb", 0);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    QApplication application(argc, argv);
    UlvoVulkanLib::init("ViewerRenderBench", 1, 0, 0, nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gViewer.reset();
    UlvoVulkanLib::deinit();
    return 0;
}
