// The My Looks panel on a folder of 100 looks in preview mode, headless (offscreen).
// BM_MyLooksFirstPaint: GUI-thread time of the panel's first paint (the delegate's broken checks and
// information rows, placeholders requested), with plain_ms, the first paint of a QTreeView over a plain
// QFileSystemModel of the same folder in the same run, and the ratio x_plain; gui_cpu_ms, the GUI thread's
// own CPU time of the slowest first paint. Goal: at most 100 ms.
// BM_VisibleThumbnailsReplaced: from the first paint until every visible row's thumbnail replaced its
// placeholder, with max_stall_ms, the longest single pass of the GUI event loop meanwhile, and
// max_stall_cpu_ms, the most CPU time the GUI thread spent in one pass (a loaded machine stretches the
// wall time). Goal: no stall above 16 ms.
#include "BoundaryLayer/SdkAdapter.h"
#include "Core/EmbeddedResources.h"
#include "DalvLib/Look/LookFiles.h"
#include "Managers/LookLibraryManager.h"
#include "Presentation/LookLibrary/LookFileFilterProxyModel.h"
#include "Presentation/LookLibrary/LookThumbnailProvider.h"
#include "Presentation/LookLibrary/MyLooksView.h"
#include "Utils/AppSettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QMainWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <functional>
#include <memory>

namespace {

constexpr int kLooks = 100;
const QSize kPanel(420, 1080);

std::unique_ptr<QTemporaryDir> gHome;
QString gLooks;

// A look with a CDL and a small identity cube, Tonra4 to Rec.709, every one a little different.
std::vector<std::uint8_t> lookBytes(int number)
{
    DalvLib::Sdk::LookDescriptor look;
    look.sourceColorSpace = DalvLib::Sdk::ColorSpace::gamvo4Tonra4();
    look.targetColorSpace = DalvLib::Sdk::ColorSpace::rec709Bt1886();
    const float slope = 0.8f + 0.004f * static_cast<float>(number);
    look.operators.push_back(DalvLib::Sdk::Cdl{{slope, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1});
    DalvLib::Sdk::Lut3d lut;
    lut.meshPoints = 9;
    lut.scalingFactor = 65535;
    for (int b = 0; b < 9; ++b)
        for (int g = 0; g < 9; ++g)
            for (int r = 0; r < 9; ++r)
                for (int v : {r, g, b})
                    lut.data.push_back(static_cast<std::uint16_t>(v * 65535 / 8));
    look.operators.push_back(lut);
    return DalvLib::Look::createLookFile(look);
}

bool makeLooks()
{
    gLooks = gHome->filePath(QStringLiteral("My Looks"));
    QDir().mkpath(gLooks);
    for (int i = 0; i < kLooks; ++i) {
        const std::vector<std::uint8_t> bytes = lookBytes(i);
        QFile file(gLooks + QStringLiteral("/Look %1.qvk4").arg(i, 3, 10, QLatin1Char('0')));
        if (bytes.empty() || !file.open(QIODevice::WriteOnly))
            return false;
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    return true;
}

// CPU time of the calling thread: the GUI thread's own share, whatever the machine's load.
qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Waits until the model listed the folder, the tree not painting meanwhile; then times its first paint
// (wall time; the GUI thread's CPU time into cpuNanoseconds when given).
qint64 firstPaintNanoseconds(QTreeView* tree, const std::function<int()>& rows, qint64* cpuNanoseconds = nullptr)
{
    waitFor([&] { return rows() == kLooks; });
    tree->doItemsLayout();
    tree->viewport()->setUpdatesEnabled(true);
    QElapsedTimer timer;
    const qint64 cpuStart = threadCpuNanoseconds();
    timer.start();
    tree->window()->repaint();
    const qint64 wall = timer.nsecsElapsed();
    if (cpuNanoseconds)
        *cpuNanoseconds = threadCpuNanoseconds() - cpuStart;
    return wall;
}

qint64 plainFirstPaintNanoseconds()
{
    QFileSystemModel model;
    model.setRootPath(gLooks);
    QTreeView tree;
    tree.viewport()->setUpdatesEnabled(false);
    tree.setModel(&model);
    tree.setRootIndex(model.index(gLooks));
    tree.resize(kPanel);
    tree.show();
    return firstPaintNanoseconds(&tree, [&] { return model.rowCount(model.index(gLooks)); });
}

// One My Looks panel, built as the application builds it, shown but not painted until measured.
struct Panel {
    Panel()
        : manager(QString(), &sdk)
    {
        manager.init(&window);
        view = manager.myLooksView();
        tree = view->treeView();
        tree->viewport()->setUpdatesEnabled(false);
        view->setParent(nullptr);
        view->resize(kPanel);
        view->show();
    }
    ~Panel() { delete view; }

    QStringList visibleLooks() const
    {
        QStringList paths;
        const QModelIndex root = tree->rootIndex();
        for (int row = 0; row < manager.myLooksProxy()->rowCount(root); ++row) {
            const QModelIndex index = manager.myLooksProxy()->index(row, 0, root);
            if (tree->visualRect(index).intersects(tree->viewport()->rect()))
                paths << manager.myLooksProxy()->lookFilePath(index);
        }
        return paths;
    }

    DalvQt::SdkAdapter sdk;
    QMainWindow window;
    LookLibraryManager manager;
    MyLooksView* view = nullptr;
    QTreeView* tree = nullptr;
};

void BM_MyLooksFirstPaint(benchmark::State& state)
{
    const double plainMs = static_cast<double>(plainFirstPaintNanoseconds()) * 1e-6;
    double totalMs = 0;
    double worstCpuMs = 0;
    for (auto _ : state) {
        Panel panel;
        qint64 cpu = 0;
        const qint64 paint = firstPaintNanoseconds(
            panel.tree, [&] { return panel.manager.myLooksProxy()->rowCount(panel.tree->rootIndex()); }, &cpu);
        state.SetIterationTime(static_cast<double>(paint) * 1e-9);
        totalMs += static_cast<double>(paint) * 1e-6;
        worstCpuMs = std::max(worstCpuMs, static_cast<double>(cpu) * 1e-6);
    }
    state.counters["gui_cpu_ms"] = worstCpuMs;
    state.counters["plain_ms"] = plainMs;
    state.counters["x_plain"] = plainMs > 0 ? totalMs / static_cast<double>(state.iterations()) / plainMs : 0;
}
BENCHMARK(BM_MyLooksFirstPaint)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_VisibleThumbnailsReplaced(benchmark::State& state)
{
    double maxStallMs = 0;
    double maxStallCpuMs = 0;
    int visible = 0;
    for (auto _ : state) {
        Panel panel;
        QSet<QString> ready;
        QObject::connect(panel.manager.thumbnailProvider(), &LookThumbnailProvider::thumbnailReady,
            [&ready](const QString& path) { ready.insert(path); });
        QElapsedTimer total;
        total.start();
        firstPaintNanoseconds(panel.tree, [&] {
            total.restart();
            return panel.manager.myLooksProxy()->rowCount(panel.tree->rootIndex());
        });
        const QStringList paths = panel.visibleLooks();
        visible = static_cast<int>(paths.size());
        const auto allReady = [&] {
            return std::all_of(paths.begin(), paths.end(), [&](const QString& path) { return ready.contains(path); });
        };
        QElapsedTimer pass;
        while (!allReady() && total.elapsed() < 60000) {
            pass.start();
            const qint64 cpuStart = threadCpuNanoseconds();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            maxStallMs = std::max(maxStallMs, static_cast<double>(pass.nsecsElapsed()) * 1e-6);
            maxStallCpuMs = std::max(maxStallCpuMs, static_cast<double>(threadCpuNanoseconds() - cpuStart) * 1e-6);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        state.SetIterationTime(static_cast<double>(total.nsecsElapsed()) * 1e-9);
    }
    state.counters["max_stall_ms"] = maxStallMs;
    state.counters["max_stall_cpu_ms"] = maxStallCpuMs;
    state.counters["visible"] = visible;
}
BENCHMARK(BM_VisibleThumbnailsReplaced)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    gHome = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/dalv-looklibrary-bench-XXXXXX"));
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, gHome->path().toLocal8Bit());
    registerEmbeddedResources();
    QApplication application(argc, argv);
    if (!makeLooks())
        return 1;
    AppSettings::setMyLooksRoot(gLooks);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gHome.reset();
    return 0;
}
