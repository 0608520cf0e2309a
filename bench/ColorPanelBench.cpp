// A CDL wheel edit on the stopped default clip, through the whole application on lavapipe in a real X11
// window (run under xvfb-run -a -s "-screen 0 1920x1200x24"), until the re-rendered frame is on screen.
// BM_CdlEditToScreen splits each edit into look_ms (the colour panel rebuilds the maker's look and the
// look manager announces it, synchronous on the GUI thread), param_ms (the settings parameterizer turns it
// into decoder parameters on its worker) and render_ms (the viewer's re-render of the frame, to presented);
// BM_PlainRerender re-renders the same frame with nothing changed. before_render_x24fps is
// (look_ms + param_ms) over a 24 fps period; goal: at most 0.1. The *_median counters are the
// medians over the iterations, less swayed by a loaded machine than the means. look_cpu_ms and
// param_cpu_ms are the CPU time the GUI thread and the parameterizer's worker spend on an edit (wall
// time on a busy machine adds waits for a core); before_render_cpu_x24fps is their sum over a period.
#include "BoundaryLayer/SettingsParameterizer.h"
#include "BoundaryLayer/ViewerSink.h"
#include "Core/EmbeddedResources.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "Managers/ApplicationBuilder.h"
#include "Managers/ColorPanelManager.h"
#include "Managers/ViewerManager.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Viewer/VulkanRendererWrapper.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the calling thread, in milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The real builder, with its viewer sink in reach.
class BenchBuilder : public ApplicationBuilder {
public:
    DalvQt::ViewerSink* viewerSink() const { return mViewerSink.get(); }
};

// The application with the default clip shown, once per run.
struct App {
    std::unique_ptr<DalvMainWindow> window;
    std::unique_ptr<BenchBuilder> builder;
    ColorPanelManager* panel = nullptr;
    ViewerManager* viewer = nullptr;
    bool ready = false;

    // Stamped on the parameterizer's worker when a parametrization is done.
    std::atomic<Clock::rep> parametrized{0};
    // The worker's CPU time at that moment: between two announcements it works on one item only.
    std::atomic<double> workerCpuMs{0.0};
    // Stamped on the GUI thread once the frame the viewer reported was drawn and presented.
    std::atomic<Clock::rep> drawn{0};

    App()
    {
        AppSettings::setLastWelcomeVersion(QLatin1String(AppPaths::kVersion));
        window = std::make_unique<DalvMainWindow>();
        builder = std::make_unique<BenchBuilder>();
        builder->build();
        builder->setup(window.get());
        panel = builder->findChild<ColorPanelManager*>();
        viewer = builder->findChild<ViewerManager*>();
        auto* parameterizer = builder->findChild<DalvQt::SettingsParameterizer*>();
        auto* wrapper = builder->findChild<VulkanRendererWrapper*>();
        if (panel == nullptr || viewer == nullptr || parameterizer == nullptr || wrapper == nullptr)
            return;
        QObject::connect(parameterizer, &DalvQt::SettingsParameterizer::newParametrization, parameterizer,
            [this] {
                workerCpuMs.store(threadCpuMs());
                parametrized.store(Clock::now().time_since_epoch().count());
            },
            Qt::DirectConnection);
        // The sink reports each frame on the output thread once it was drawn and presented.
        DalvQt::ViewerSink* sink = builder->viewerSink();
        QObject::connect(sink, &DalvQt::ViewerSink::frameDisplayed, sink, [this](std::uint64_t, const DalvLib::StaticMetadata&) {
            drawn.store(Clock::now().time_since_epoch().count());
        }, Qt::DirectConnection);
        window->resize(1600, 900);
        window->show();
        ready = QTest::qWaitForWindowExposed(window.get())
            && waitUntil([&] { return wrapper->frameSize().width() > 0 && drawn.load() != 0; }, 60000);
        // Let the start settle: the first parametrizations and draws.
        QTest::qWait(500);
    }

    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return true;
    }

    // Waits for the frame drawn after start; false on time-out.
    bool waitForDraw(Clock::time_point start)
    {
        const auto since = start.time_since_epoch().count();
        return waitUntil([&] { return drawn.load() > since; });
    }
};

std::unique_ptr<App> gApp;
std::unique_ptr<QTemporaryDir> gHome;

App* app(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        state.SkipWithError("no X display (run under xvfb-run -a)");
        return nullptr;
    }
    if (!gApp)
        gApp = std::make_unique<App>();
    if (!gApp->ready) {
        state.SkipWithError("the default clip was not shown");
        return nullptr;
    }
    return gApp.get();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

DalvLib::Sdk::Cdl wheelCdl(std::int64_t step)
{
    DalvLib::Sdk::Cdl cdl;
    const float lift = 0.01f * static_cast<float>(step % 10);
    cdl.slope = {1.0f + lift, 1.0f, 1.0f - lift};
    cdl.offset = {0.0f, lift * 0.1f, 0.0f};
    cdl.power = {1.0f, 1.0f, 1.0f};
    cdl.saturation = 1.0f;
    return cdl;
}

void BM_CdlEditToScreen(benchmark::State& state)
{
    App* a = app(state);
    if (a == nullptr)
        return;
    double look = 0;
    double param = 0;
    double render = 0;
    std::vector<double> looks;
    std::vector<double> params;
    std::vector<double> befores;
    double lookCpu = 0;
    double paramCpu = 0;
    std::int64_t step = 1;
    for (auto _ : state) {
        a->parametrized.store(0);
        const double workerBefore = a->workerCpuMs.load();
        const double guiBefore = threadCpuMs();
        const auto start = Clock::now();
        a->panel->onCdlEdited(wheelCdl(step++));
        const auto announced = Clock::now();
        lookCpu += threadCpuMs() - guiBefore;
        if (!a->waitForDraw(announced)) {
            state.SkipWithError("the edited frame was not drawn");
            return;
        }
        const auto parametrized = Clock::time_point(Clock::duration(a->parametrized.load()));
        paramCpu += a->workerCpuMs.load() - workerBefore;
        const auto drawn = Clock::time_point(Clock::duration(a->drawn.load()));
        look += ms(start, announced);
        param += ms(announced, parametrized);
        render += ms(parametrized, drawn);
        looks.push_back(ms(start, announced));
        params.push_back(ms(announced, parametrized));
        befores.push_back(ms(start, std::max(announced, parametrized)));
        state.SetIterationTime(ms(start, drawn) / 1000.0);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["look_ms"] = look / n;
    state.counters["param_ms"] = param / n;
    state.counters["render_ms"] = render / n;
    state.counters["before_render_x24fps"] = (look + param) / n / (1000.0 / 24.0);
    state.counters["look_cpu_ms"] = lookCpu / n;
    state.counters["param_cpu_ms"] = paramCpu / n;
    state.counters["before_render_cpu_x24fps"] = (lookCpu + paramCpu) / n / (1000.0 / 24.0);
    state.counters["look_ms_median"] = median(looks);
    state.counters["param_ms_median"] = median(params);
    state.counters["before_render_x24fps_median"] = median(befores) / (1000.0 / 24.0);
}
BENCHMARK(BM_CdlEditToScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

void BM_PlainRerender(benchmark::State& state)
{
    App* a = app(state);
    if (a == nullptr)
        return;
    for (auto _ : state) {
        const auto start = Clock::now();
        a->viewer->onViewerNeedsUpdate();
        if (!a->waitForDraw(start)) {
            state.SkipWithError("the frame was not drawn again");
            return;
        }
        state.SetIterationTime(ms(start, Clock::time_point(Clock::duration(a->drawn.load()))) / 1000.0);
    }
}
BENCHMARK(BM_PlainRerender)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // lavapipe and Qt's X11 platform, unless the caller chose otherwise; a home of its own.
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    setenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") != nullptr ? "xcb" : "offscreen", 0);
    gHome = std::make_unique<QTemporaryDir>();
    setenv("HOME", gHome->path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (gHome->path() + "/.config").toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (gHome->path() + "/.local/share").toLocal8Bit().constData(), 1);
    registerEmbeddedResources();
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(AppPaths::kDisplayName));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gApp) {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        gApp.reset();
    }
    return 0;
}
