// The file browser on a folder of 10,000 .qrv frame files in 20 sequences and 200 small mxfsynth clips
// (every second one cut short), headless (offscreen), in a 420 x 1080 tree sorted by name.
// BM_FileBrowserListing: from asking for the folder until the proxy lists its 220 rows (every frame file
// filtered), with plain_ms, a tree over a bare (unconfigured) QFileSystemModel of the same folder until its 10,200 rows
// are there, and x_plain (goal: at most 1.5); scroll_ms and plain_scroll_ms, the mean repaint after a
// 50-row scroll step through the whole listing; max_stall_ms, the longest single pass of the GUI event
// loop from the start until every MXF row's state is known (each is painted on the way down), beside
// plain_max_stall_ms of the bare model's listing; mxf_opens_max, the most opens of any one MXF
// file (goal: 1), and mxf_opens, all MXF opens of the run.
#include "ClipSynth.h"
#include "Core/EmbeddedResources.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "DalvLib/MxfInitializer.h"
#include "Presentation/FileSystem/ClipSourceRowInfoProvider.h"
#include "Presentation/FileSystem/FileSystemPresenter.h"
#include "Presentation/FileSystem/FileSystemProxyModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr int kSequences = 20;
constexpr int kFramesPerSequence = 500;
constexpr int kClips = 200;
constexpr int kScrollRows = 50;
const QSize kPanel(420, 1080);

std::unique_ptr<QTemporaryDir> gHome;
QString gFolder;
QStringList gClipPaths;

std::mutex gOpensMutex;
std::map<std::string, int> gOpens;

// Tried first by the clip library's registry; counts the MXF opens and declines.
class CountingFactory : public DalvLib::Input::IClipSourceFactory {
public:
    std::unique_ptr<DalvLib::Input::IClipSource> create(std::string_view) override { return nullptr; }
    bool canHandle(std::string_view path) override
    {
        if (path.size() >= 4 && path.substr(path.size() - 4) == ".mxf") {
            const std::lock_guard lock(gOpensMutex);
            ++gOpens[std::string(path)];
        }
        return false;
    }
};

bool makeFolder()
{
    gFolder = gHome->filePath(QStringLiteral("card"));
    QDir().mkpath(gFolder);
    for (int s = 0; s < kSequences; ++s) {
        for (int f = 1; f <= kFramesPerSequence; ++f) {
            QFile file(gFolder + QStringLiteral("/CLIP%1.%2.qrv").arg(QChar(u'A' + s)).arg(f, 7, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write("frame");
        }
    }
    const DalvLib::MxfInitializer library;
    for (int c = 0; c < kClips; ++c) {
        DalvTools::SynthOptions options;
        options.picture = DalvTools::SynthPicture::Vrx;
        options.width = 64;
        options.height = 32;
        options.frames = 4;
        options.layout = 3;
        options.partitionSeconds = 1;
        options.finalise = c % 2 == 0;
        try {
            gClipPaths << gFolder + QStringLiteral("/B%1C001.mxf").arg(1000 + c);
            DalvTools::FileSink sink(gClipPaths.last().toStdString());
            DalvTools::writeSyntheticClip(options, sink);
            sink.close();
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

// Runs the event loop until the condition holds (a minute at most); the longest single pass so far.
void runUntil(const std::function<bool()>& condition, double& maxStallMs)
{
    QElapsedTimer total;
    total.start();
    QElapsedTimer pass;
    while (!condition() && total.elapsed() < 60000) {
        pass.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        maxStallMs = std::max(maxStallMs, static_cast<double>(pass.nsecsElapsed()) * 1e-6);
        QThread::usleep(500);
    }
}

void setUpTree(QTreeView& tree)
{
    tree.resize(kPanel);
    tree.setHeaderHidden(true);
    tree.setUniformRowHeights(true);
    tree.setIconSize(QSize(49, 16));
    tree.show();
}

void showRoot(QTreeView& tree, QAbstractItemModel* model, const QModelIndex& root)
{
    tree.setModel(model);
    tree.setSortingEnabled(true);
    tree.sortByColumn(0, Qt::AscendingOrder);
    tree.setRootIndex(root);
    for (int column = 1; column < model->columnCount(root); ++column)
        tree.hideColumn(column);
}

// The mean repaint after each 50-row step from the top to the end of the listing.
double meanScrollMs(QTreeView& tree)
{
    tree.doItemsLayout();
    QCoreApplication::processEvents();
    QScrollBar* bar = tree.verticalScrollBar();
    bar->setValue(0);
    const int rowHeight = std::max(tree.sizeHintForRow(0), 1);
    QElapsedTimer timer;
    double totalMs = 0;
    int steps = 0;
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + (tree.verticalScrollMode() == QAbstractItemView::ScrollPerItem ? kScrollRows : kScrollRows * rowHeight));
        timer.start();
        tree.viewport()->repaint();
        QCoreApplication::processEvents();
        totalMs += static_cast<double>(timer.nsecsElapsed()) * 1e-6;
        ++steps;
    }
    return steps > 0 ? totalMs / steps : 0;
}

double plainListing(double& scrollMs, double& stall)
{
    QFileSystemModel model;
    QTreeView tree;
    setUpTree(tree);
    QElapsedTimer timer;
    timer.start();
    model.setRootPath(gFolder);
    showRoot(tree, &model, model.index(gFolder));
    runUntil([&] { return model.rowCount(model.index(gFolder)) == kSequences * kFramesPerSequence + kClips; }, stall);
    const double ms = static_cast<double>(timer.nsecsElapsed()) * 1e-6;
    scrollMs = meanScrollMs(tree);
    return ms;
}

// Every MXF row (each was painted on the way down) has its state.
bool allClipStatesKnown(FileSystemProxyModel* proxy)
{
    auto* provider = static_cast<ClipSourceRowInfoProvider*>(proxy->rowInfoProvider());
    return std::all_of(gClipPaths.begin(), gClipPaths.end(), [&](const QString& path) { return provider->rowInfo(path).has_value(); });
}

void BM_FileBrowserListing(benchmark::State& state)
{
    double plainScrollMs = 0;
    double plainStallMs = 0;
    const double plainMs = plainListing(plainScrollMs, plainStallMs);
    double totalMs = 0;
    double scrollMs = 0;
    double maxStallMs = 0;
    for (auto _ : state) {
        FileSystemPresenter presenter(nullptr);
        QFileSystemModel* model = presenter.userDirModel();
        FileSystemProxyModel* proxy = presenter.userDirProxy();
        QTreeView tree;
        setUpTree(tree);
        QElapsedTimer timer;
        timer.start();
        const QModelIndex source = model->index(gFolder);
        if (model->canFetchMore(source))
            model->fetchMore(source);
        showRoot(tree, proxy, proxy->mapFromSource(source));
        runUntil([&] {
            return model->rowCount(model->index(gFolder)) == kSequences * kFramesPerSequence + kClips
                && proxy->rowCount(proxy->mapFromSource(model->index(gFolder))) == kSequences + kClips;
        }, maxStallMs);
        const qint64 listed = timer.nsecsElapsed();
        state.SetIterationTime(static_cast<double>(listed) * 1e-9);
        totalMs += static_cast<double>(listed) * 1e-6;
        // The MXF rows are painted on the way down; their states arrive meanwhile.
        scrollMs += meanScrollMs(tree);
        runUntil([&] { return allClipStatesKnown(proxy); }, maxStallMs);
    }
    int most = 0;
    int all = 0;
    {
        const std::lock_guard lock(gOpensMutex);
        for (const auto& [path, opens] : gOpens) {
            most = std::max(most, opens);
            all += opens;
        }
        gOpens.clear();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = plainMs;
    state.counters["x_plain"] = plainMs > 0 ? totalMs / iterations / plainMs : 0;
    state.counters["scroll_ms"] = scrollMs / iterations;
    state.counters["plain_scroll_ms"] = plainScrollMs;
    state.counters["max_stall_ms"] = maxStallMs;
    state.counters["plain_max_stall_ms"] = plainStallMs;
    state.counters["mxf_opens_max"] = most;
    state.counters["mxf_opens"] = all;
}
// Each iteration has a presenter, and so clip source caches, of its own: every MXF file is opened once
// per iteration.
BENCHMARK(BM_FileBrowserListing)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    gHome = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/dalv-filebrowser-bench-XXXXXX"));
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, gHome->path().toLocal8Bit());
    registerEmbeddedResources();
    QApplication application(argc, argv);
    DalvLib::Input::ClipSourceFactory::instance().registerFactory("0-counting", std::make_unique<CountingFactory>());
    if (!makeFolder())
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gHome.reset();
    return 0;
}
