// The metadata browser:
// - the per-frame refresh of the default clip's model (updateFrameItems with its tree rebuild and
//   dataChanged, then the visible rows formatted through the proxy) beside a QStandardItemModel of as
//   many rows whose same number of frame-based value cells are set, the rows read; goal at most 3x the plain model and at most
//   2 ms (0.05 of a 24 fps period);
// - for a 10,000-frame clip: the full scan, the latency of its cancellation (goal at most 100 ms), and
//   Export Metadata's time and peak memory beside jq -c . reading the written file (each in a child
//   process, so that its peak resident size is its own).
#include "BoundaryLayer/Caches/IClipCache.h"
#include "BoundaryLayer/DalvLibUtils.h"
#include "BoundaryLayer/MetadataItemModelHandler.h"
#include "ClipSynth.h"
#include "Core/EmbeddedResources.h"
#include "DalvLib/Input/CancellationToken.h"
#include "DalvLib/MxfInitializer.h"
#include "Presentation/MetadataBrowser/MetadataItemModel.h"
#include "Presentation/MetadataBrowser/MetadataItemProxyModel.h"
#include "support/ChildRun.h"
#include "support/ScratchFolder.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>


#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

using BenchSupport::ChildRun;
using BenchSupport::inChild;

// Caps the walk in visibleRows and is also the smallest size of the plain model, so both refresh
// benchmarks can fill the same number of rows.
constexpr int kVisibleRows = 40;
constexpr std::uint64_t kLongClipFrames = 10000;

const ScratchFolder& scratch()
{
    return ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "dalv_metadata_bench");
}

// One clip's metadata read once from its own source and served as copies, as the clip cache does once
// the frames have been scanned.
class SourceClipCache : public DalvQt::IClipCache {
public:
    // Reads the static metadata and each frame's dynamic metadata up front and keeps no reference
    // to the source, which may therefore be destroyed as soon as the constructor returns.
    explicit SourceClipCache(DalvLib::Input::IClipSource& source)
        : mStatic(source.getStaticMetadata())
    {
        for (std::uint64_t frame = 0; frame < source.getMetadataFrameCount(); ++frame)
            mFrames.push_back(source.getDynamicMetadata(frame));
    }
    // There is no source to hand out: the benchmarks here need the metadata alone.
    std::shared_ptr<DalvQt::ExtendedClipSource> getClipSource(const QString&) override { return nullptr; }
    DalvLib::StaticMetadata getStaticMetadata(const QString&) override { return mStatic; }
    DalvLib::DynamicMetadata getDynamicMetadata(const QString&, std::uint64_t frame) override
    {
        // Wraps past the end, so with 10 frames a request for frame 12 gets frame 2. The modulo
        // needs at least one frame, which defaultClip checks before it hands the cache out.
        return mFrames.at(frame % mFrames.size());
    }
    // Dropped, since the constructor has already stored the frames.
    void setDynamicMetadata(const QString&, std::uint64_t, const DalvLib::DynamicMetadata&) override { }
    std::size_t frameCount() const { return mFrames.size(); }

private:
    DalvLib::StaticMetadata mStatic;
    std::vector<DalvLib::DynamicMetadata> mFrames;
};

struct DefaultClip {
    QString path;
    std::unique_ptr<SourceClipCache> cache;
};

// Built on the first call and shared by both refresh benchmarks. A failure is remembered as null,
// so later calls don't try again and callers have to test the pointer.
DefaultClip* defaultClip()
{
    // Declared before the clip so that the library is initialised first and, statics being
    // destroyed in reverse order, released last.
    static const DalvLib::MxfInitializer library;
    static std::unique_ptr<DefaultClip> clip = []() -> std::unique_ptr<DefaultClip> {
        auto c = std::make_unique<DefaultClip>();
        c->path = QStringLiteral(DALV_DEFAULT_CLIP);
        auto source = DalvQt::DalvLibUtils::createClipSource(c->path);
        if (!source)
            return nullptr;
        c->cache = std::make_unique<SourceClipCache>(*source);
        // A clip without frames counts as no clip, because the cache and the refresh loop both
        // take a modulo by the frame count. The explicit move is needed as the conditional
        // expression would otherwise try to copy the unique_ptr.
        return c->cache->frameCount() > 0 ? std::move(c) : nullptr;
    }();
    return clip.get();
}

// The first rows in display order, as a tree view with every group open shows them.
void visibleRows(const QAbstractItemModel& model, const QModelIndex& parent, std::vector<QModelIndex>& rows)
{
    // The recursion shares one vector, so its size stops the loops at all depths once 40 rows are
    // collected. Rows are appended to what the vector holds; the caller clears it.
    for (int row = 0; row < model.rowCount(parent) && static_cast<int>(rows.size()) < kVisibleRows; ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        rows.push_back(index);
        // Descending before the next sibling gives display order: a group, its children, then the
        // following group.
        visibleRows(model, index, rows);
    }
}

// Leaves marked frame-based: the value cells a frame changes.
int frameBasedCells(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
    int count = 0;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        // A row without children is a leaf and counts if its first column has a decoration, so the
        // marker icon must be set on the model before counting. Groups add the sum of their leaves
        // and don't count themselves.
        if (model.rowCount(index) == 0)
            count += model.data(index, Qt::DecorationRole).isNull() ? 0 : 1;
        else
            count += frameBasedCells(model, index);
    }
    return count;
}

// What it looks like is irrelevant; it has to be a non-null icon for frameBasedCells to find.
// QPixmap needs a running GUI application, which main creates first.
QIcon marker()
{
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

// Reads key, value and tooltip of up to 40 rows, at most 120 data calls. The indexes are collected
// anew on each call because a model change can invalidate old ones; clearing the vector keeps its
// capacity for the next frame.
void formatRows(const QAbstractItemModel& model, std::vector<QModelIndex>& rows)
{
    rows.clear();
    visibleRows(model, {}, rows);
    for (const QModelIndex& index : rows) {
        benchmark::DoNotOptimize(model.data(index));
        benchmark::DoNotOptimize(model.data(index.siblingAtColumn(1)));
        benchmark::DoNotOptimize(model.data(index.siblingAtColumn(1), Qt::ToolTipRole));
    }
}

void BM_MetadataFrameRefresh(benchmark::State& state)
{
    DefaultClip* clip = defaultClip();
    if (!clip) {
        state.SkipWithError("no default clip");
        return;
    }
    // The handler gets a bare pointer to the cache, which stays valid because the clip is static.
    DalvQt::MetadataItemModelHandler handler(clip->cache.get(), nullptr);
    std::unique_ptr<DalvQt::MetadataItemModel> model(handler.createMetadataItems(clip->path));
    if (!model) {
        state.SkipWithError("no model");
        return;
    }
    model->setFrameBasedMarker(marker());
    // Declared after the model, so the proxy is destroyed before the model it reads from.
    DalvQt::MetadataItemProxyModel proxy(model.get(), nullptr);
    std::vector<QModelIndex> rows;
    std::uint64_t frame = 0;
    for (auto _ : state) {
        handler.updateFrameItems(model.get(), frame);
        formatRows(proxy, rows);
        // Steps to the next frame so that successive refreshes get different metadata where the
        // clip has more than one frame, and wraps at its end.
        frame = (frame + 1) % clip->cache->frameCount();
    }
    // Counted after the loop, so the walk over the whole tree is not timed.
    state.counters["frame_cells"] = frameBasedCells(*model);
    state.counters["rows_formatted"] = static_cast<double>(rows.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_StandardItemModelFrameRefresh(benchmark::State& state)
{
    DefaultClip* clip = defaultClip();
    if (!clip) {
        state.SkipWithError("no default clip");
        return;
    }
    // The metadata model is built just to learn how many cells a frame changes; the inner block
    // frees it before the timing starts.
    int cells = 0;
    {
        DalvQt::MetadataItemModelHandler handler(clip->cache.get(), nullptr);
        std::unique_ptr<DalvQt::MetadataItemModel> model(handler.createMetadataItems(clip->path));
        if (!model) {
            state.SkipWithError("no model");
            return;
        }
        model->setFrameBasedMarker(marker());
        // At least one cell, so that the timed loop has something to set even if no leaf carries
        // the marker.
        cells = std::max(1, frameBasedCells(*model));
    }
    // As many rows as the metadata tree shows, the frame-based ones among them changed.
    const int rowCount = std::max(cells, kVisibleRows);
    // With 12 cells the model has 40 rows, the first 12 of them set per frame; with 60 cells it
    // has 60 rows, all set, and formatRows still reads 40.
    QStandardItemModel plain(rowCount, 2);
    for (int row = 0; row < rowCount; ++row) {
        // The model takes ownership of the items.
        plain.setItem(row, 0, new QStandardItem(QStringLiteral("key %1").arg(row)));
        plain.setItem(row, 1, new QStandardItem(QStringLiteral("value %1").arg(row)));
    }
    std::vector<QModelIndex> rows;
    int frame = 0;
    for (auto _ : state) {
        // The text depends on frame and row, for example "2005 ms" for frame 2 and row 5, so a
        // cell's value differs from the one before. QStandardItem ignores a set to an equal value,
        // which would leave little to measure.
        for (int row = 0; row < cells; ++row)
            plain.setData(plain.index(row, 1), QStringLiteral("%1 ms").arg(frame * 1000 + row));
        formatRows(plain, rows);
        ++frame;
    }
    state.counters["frame_cells"] = cells;
    state.counters["rows_formatted"] = static_cast<double>(rows.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// A 10,000-frame clip with camera metadata on small pictures: the metadata is what is scanned.
const std::string& longClip()
{
    // Written on the first call, which the benchmarks make ahead of their timed loops. An empty
    // string stands for failure and is kept, so the write is not tried again.
    static const std::string path = [] {
        static const DalvLib::MxfInitializer library;
        DalvTools::SynthOptions options;
        options.picture = DalvTools::SynthPicture::Vrx;
        options.width = 64;
        options.height = 36;
        options.frames = kLongClipFrames;
        options.rateNumerator = 24;
        options.cameraMetadata = true;
        const std::string file = scratch().file("long.mxf");
        try {
            DalvTools::FileSink sink(file);
            DalvTools::writeSyntheticClip(options, sink);
            // Closed inside the try so that an exception while finishing the file also gives the
            // empty path.
            sink.close();
        } catch (const std::exception&) {
            return std::string();
        }
        return file;
    }();
    return path;
}

void BM_FullScan(benchmark::State& state)
{
    if (longClip().empty()) {
        state.SkipWithError("no mxfsynth clip");
        return;
    }
    const QString path = QString::fromStdString(longClip());
    std::size_t frames = 0;
    for (auto _ : state) {
        // This token is never cancelled, so the scan can run to the end; the frames counter shows
        // how many it returned.
        DalvLib::Input::CancellationToken token;
        frames = DalvQt::DalvLibUtils::loadFullClipMetadata(path, token).frames.size();
    }
    state.counters["frames"] = static_cast<double>(frames);
}

// The scan runs on its own thread; after a quarter of a second the clip changes and the token is set:
// the time until the scan returns.
void BM_ScanCancelLatency(benchmark::State& state)
{
    if (longClip().empty()) {
        state.SkipWithError("no mxfsynth clip");
        return;
    }
    const QString path = QString::fromStdString(longClip());
    double worstMs = 0;
    for (auto _ : state) {
        DalvLib::Input::CancellationToken token;
        // The lambda holds the token and path by reference. That works because scan.get() below
        // waits for the thread before the token goes out of scope.
        auto scan = std::async(std::launch::async, [&] { return DalvQt::DalvLibUtils::loadFullClipMetadata(path, token); });
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        // Taken before cancel(), so the cost of the call itself is part of the latency.
        const auto cancelled = std::chrono::steady_clock::now();
        token.cancel();
        // get() blocks until the scan has returned. An empty result is taken as a cancelled scan;
        // frames in it mean the scan was done before the token took effect, and the counter flags
        // that such a latency says nothing about cancelling.
        const bool empty = scan.get().frames.empty();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cancelled).count();
        // Manual time is in seconds, so 40 ms is passed as 0.04. The 250 ms head start stays out
        // of the result.
        state.SetIterationTime(ms / 1000.0);
        worstMs = std::max(worstMs, ms);
        if (!empty)
            state.counters["finished_before_cancel"] = 1;
    }
    // The reported time is a mean, which can hide a slow case: 20, 30 and 70 ms average 40, while
    // this counter shows 70.
    state.counters["worst_ms"] = worstMs;
}

// Shared path: BM_ExportMetadata writes the file and BM_JqReadsTheExport reads it afterwards.
const std::string& exportedFile()
{
    static const std::string path = scratch().file("long.json");
    return path;
}

void BM_ExportMetadata(benchmark::State& state)
{
    // Also makes sure the clip is written here in the parent, outside the measured child.
    if (longClip().empty()) {
        state.SkipWithError("no mxfsynth clip");
        return;
    }
    ChildRun run;
    for (auto _ : state) {
        // An exception can't reach the parent from another process, so it is turned into a
        // non-zero return value.
        run = inChild([] {
            try {
                DalvQt::DalvLibUtils::writeMetadataJson(
                    QString::fromStdString(longClip()), QString::fromStdString(exportedFile()), true);
                return 0;
            } catch (...) {
                return 1;
            }
        });
        if (!run.ok) {
            state.SkipWithError("export failed");
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    state.counters["peak_MiB"] = run.peakMiB;
    state.counters["file_MiB"] = static_cast<double>(QFileInfo(QString::fromStdString(exportedFile())).size()) / 1048576.0;
}

void BM_JqReadsTheExport(benchmark::State& state)
{
    // The file test comes first, so no shell is started when the export is absent, for example
    // because a filter left BM_ExportMetadata out.
    if (!QFileInfo::exists(QString::fromStdString(exportedFile())) || std::system("command -v jq >/dev/null 2>&1") != 0) {
        state.SkipWithError("no exported file (run BM_ExportMetadata first) or no jq");
        return;
    }
    ChildRun run;
    for (auto _ : state) {
        run = inChild([] {
            // On success execlp replaces the child and does not return; 127, the shell's own code
            // for a command not found, is reached just when sh can't be started. The shell is
            // needed for the redirection.
            execlp("sh", "sh", "-c", ("jq -c . '" + exportedFile() + "' > /dev/null").c_str(), nullptr);
            return 127;
        });
        if (!run.ok) {
            state.SkipWithError("jq failed");
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    state.counters["peak_MiB"] = run.peakMiB;
}

BENCHMARK(BM_MetadataFrameRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StandardItemModelFrameRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullScan)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanCancelLatency)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
// Must stay registered ahead of the jq benchmark, which reads the file written here; benchmarks
// run in order of registration.
BENCHMARK(BM_ExportMetadata)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JqReadsTheExport)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to precede QApplication, which picks its platform plugin when constructed. A value
    // already set in the environment is kept; otherwise no display is needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    registerEmbeddedResources();
    // Removes the flags it knows from argv, so whatever is left is reported as unrecognised and
    // ends the run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
