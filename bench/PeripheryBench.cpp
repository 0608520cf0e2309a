// The boundary layer's periphery:
// - a warm look thumbnail (a qvk4 look holding a 33-point cube's 3D LUT on the Tonra4 example picture)
//   beside ffmpeg applying the same cube (lut3d) and scaling to 100 x 69 on the same picture, per frame
//   over 200 frames; the warm-up (both example renderers built, first thumbnail) is a counter;
// - updateFrameItems for one frame of an mxfsynth clip with camera metadata, beside a bare
//   QJsonDocument::fromJson of the same frame's text.
#include "BoundaryLayer/Caches/IClipCache.h"
#include "BoundaryLayer/DalvLibUtils.h"
#include "BoundaryLayer/MetadataItemModelHandler.h"
#include "BoundaryLayer/ThumbnailRenderer.h"
#include "ClipSynth.h"
#include "Core/EmbeddedResources.h"
#include "DalvLib/Look/LookFileBuilder.h"
#include "DalvLib/MxfInitializer.h"
#include "DalvLib/Output/JsonMetadataWriter.h"
#include "Presentation/MetadataBrowser/MetadataItemModel.h"
#include "support/ScratchFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QResource>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Sets both the thumbnail iterations and the length of the ffmpeg run, which keeps the two at
// equal frame counts.
constexpr int kFrames = 200;

const ScratchFolder& scratch()
{
    return ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "dalv_periphery_bench");
}

// A 33-point cube that lifts shadows and warms the picture.
std::string creativeCube()
{
    std::ostringstream text;
    text << "TITLE \"bench\"\nLUT_3D_SIZE 33\n";
    // Red varies fastest, then green, then blue, the order a .cube file prescribes. That makes 33
    // x 33 x 33 = 35,937 lines.
    for (int b = 0; b < 33; ++b)
        for (int g = 0; g < 33; ++g)
            for (int r = 0; r < 33; ++r) {
                // The exponent 0.9 lifts values between 0 and 1, and the gain tints them: an input
                // of 0.5 becomes about 0.557 in red, 0.536 in green and 0.509 in blue. The minimum
                // holds red at 1.0 where the gain would give 1.04.
                const auto shape = [](double v, double gain) { return std::min(1.0, std::pow(v, 0.9) * gain); };
                // 33 points span 0 to 1 inclusive, hence the division by 32: index 16 is 0.5 and
                // index 32 is 1.0.
                text << shape(r / 32.0, 1.04) << ' ' << shape(g / 32.0, 1.0) << ' ' << shape(b / 32.0, 0.95) << '\n';
            }
    return text.str();
}

struct ThumbnailFixture {
    std::string cubePath;
    std::string lookPath;
    std::string picturePath; // the Tonra4 example as raw rgb48le for ffmpeg
    // Set as the last step, so an early return leaves it false even though some paths are already
    // filled in.
    bool ok = false;
};

// Built once and shared by the look and ffmpeg benchmarks. The same cube text goes to a file for
// ffmpeg and into the look for the renderer, so both apply one table.
const ThumbnailFixture& thumbnailFixture()
{
    static const ThumbnailFixture fixture = [] {
        ThumbnailFixture f;
        const std::string cube = creativeCube();
        f.cubePath = scratch().file("creative.cube");
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before anything opens it.
        std::ofstream(f.cubePath) << cube;
        DalvLib::Look::LookFileBuilder builder;
        builder.addLut(
            cube.data(), cube.size(), DalvLib::Sdk::ColorSpace::gamvo4Tonra4(), "creative.cube", "", nullptr, 0);
        const std::vector<std::uint8_t> look = builder.build();
        f.lookPath = scratch().file("creative.qvk4");
        std::ofstream(f.lookPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(look.data()), static_cast<std::streamsize>(look.size()));
        const QResource picture(QStringLiteral(":/images/LookExampleTonra4.rgbf"));
        // 12 bytes per pixel are three 4-byte floats, 1,216,512 bytes in all. The exact size
        // matters because the loop below reads 384 x 264 x 3 samples without a further bounds
        // check.
        if (!picture.isValid() || picture.size() != 384 * 264 * 12)
            return f;
        const auto* samples = reinterpret_cast<const float*>(picture.data());
        std::vector<std::uint16_t> rgb48(384 * 264 * 3);
        // Scales to 16 bits with rounding, so 0.5 becomes 32768. Clamping comes first because a
        // value outside 0 to 1 would not fit the unsigned 16-bit type.
        for (std::size_t i = 0; i < rgb48.size(); ++i)
            rgb48[i] = static_cast<std::uint16_t>(std::lround(std::clamp(samples[i], 0.0f, 1.0f) * 65535.0f));
        f.picturePath = scratch().file("tonra4.rgb48");
        // Samples are written in the host's byte order, which matches the rgb48le that ffmpeg is
        // told to expect on a little-endian machine.
        std::ofstream(f.picturePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(rgb48.data()), static_cast<std::streamsize>(rgb48.size() * 2));
        f.ok = !look.empty();
        return f;
    }();
    return fixture;
}

void BM_Thumbnail(benchmark::State& state)
{
    const ThumbnailFixture& f = thumbnailFixture();
    if (!f.ok) {
        state.SkipWithError("no fixture (embedded picture or look file)");
        return;
    }
    // One renderer serves the warm-up and the timed loop, so whatever it keeps after the first
    // thumbnail is available to the later ones.
    DalvQt::ThumbnailRenderer renderer;
    const QString path = QString::fromStdString(f.lookPath);
    QElapsedTimer warmUp;
    warmUp.start();
    // The first call is timed apart from the loop and also proves that the look can be rendered; a
    // null result skips the benchmark.
    if (renderer.renderThumbnail(path, GpuDevice::cpu()).isNull()) {
        state.SkipWithError("no thumbnail");
        return;
    }
    // Nanoseconds to milliseconds: 1,500,000 gives 1.5.
    const double warmUpMs = static_cast<double>(warmUp.nsecsElapsed()) / 1e6;
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.renderThumbnail(path, GpuDevice::cpu()));
    state.counters["warmup_ms"] = warmUpMs;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// One ffmpeg run over the picture repeated 200 times: per-frame time = real time / 200.
void BM_FfmpegLut3dScale(benchmark::State& state)
{
    const ThumbnailFixture& f = thumbnailFixture();
    if (!f.ok || std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        state.SkipWithError("no fixture or no ffmpeg");
        return;
    }
    // -stream_loop counts the repeats after the first pass, so 199 gives 200 frames. The raw file
    // has no header, so format and size have to be stated ahead of -i. One thread each for coding
    // and filtering keeps ffmpeg from spreading the work.
    const std::string command = "ffmpeg -v error -nostdin -threads 1 -filter_threads 1 -stream_loop "
        + std::to_string(kFrames - 1) + " -f rawvideo -pix_fmt rgb48le -s 384x264 -i '" + f.picturePath
        + "' -vf \"lut3d=file='" + f.cubePath + "',scale=100:69:flags=bicubic\" -f null -";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    // One iteration covers 200 frames, so items per second are frames per second, as in
    // BM_Thumbnail: a run of 4 s gives 50.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames);
}

// One clip's metadata read once from its own source and served as copies, as the clip cache does once
// the frames have been scanned.
class SourceClipCache : public DalvQt::IClipCache {
public:
    // Copies all metadata out of the source, which metadataFixture lets go when it returns.
    explicit SourceClipCache(DalvLib::Input::IClipSource& source)
        : mStatic(source.getStaticMetadata())
    {
        for (std::uint64_t frame = 0; frame < source.getMetadataFrameCount(); ++frame)
            mFrames.push_back(source.getDynamicMetadata(frame));
    }
    std::shared_ptr<DalvQt::ExtendedClipSource> getClipSource(const QString&) override { return nullptr; }
    DalvLib::StaticMetadata getStaticMetadata(const QString&) override { return mStatic; }
    DalvLib::DynamicMetadata getDynamicMetadata(const QString&, std::uint64_t frame) override
    {
        // No wrapping here: a frame past the end throws std::out_of_range, so callers must stay
        // below the clip's frame count.
        return mFrames.at(frame);
    }
    void setDynamicMetadata(const QString&, std::uint64_t, const DalvLib::DynamicMetadata&) override { }

private:
    DalvLib::StaticMetadata mStatic;
    std::vector<DalvLib::DynamicMetadata> mFrames;
};

struct MetadataFixture {
    QString clipPath;
    std::unique_ptr<SourceClipCache> cache;
    QByteArray frameJson;
};

// Made on first use and kept, including a null result when the clip can't be written or opened.
// The library object is declared first so that it outlives the fixture.
MetadataFixture* metadataFixture()
{
    static const DalvLib::MxfInitializer library;
    static std::unique_ptr<MetadataFixture> fixture = []() -> std::unique_ptr<MetadataFixture> {
        DalvTools::SynthOptions options;
        options.picture = DalvTools::SynthPicture::UlvoRaw;
        // BM_UpdateFrameItems cycles through frames 0 to 3 with a literal 4; change both together,
        // as the cache throws for a frame it doesn't hold.
        options.frames = 4;
        options.rateNumerator = 24;
        options.cameraMetadata = true;
        const std::string path = scratch().file("metadata.mxf");
        try {
            DalvTools::FileSink sink(path);
            DalvTools::writeSyntheticClip(options, sink);
            sink.close();
        } catch (const std::exception&) {
            return nullptr;
        }
        auto f = std::make_unique<MetadataFixture>();
        f->clipPath = QString::fromStdString(path);
        auto source = DalvQt::DalvLibUtils::createClipSource(f->clipPath);
        if (!source)
            return nullptr;
        // The writer takes a list of frames, so frame 1 is wrapped in a list of one. Its text is
        // prepared here to keep the writing out of the parse benchmark's time.
        std::vector<DalvLib::DynamicMetadata> frames{source->getDynamicMetadata(1)};
        std::ostringstream text;
        DalvLib::Output::JsonMetadataWriter().writeDynamic(text, frames, DalvLib::Metadata::UlvoJsonHeader{});
        f->frameJson = QByteArray::fromStdString(text.str());
        f->cache = std::make_unique<SourceClipCache>(*source);
        return f;
    }();
    return fixture.get();
}

void BM_UpdateFrameItems(benchmark::State& state)
{
    MetadataFixture* f = metadataFixture();
    if (!f) {
        state.SkipWithError("no mxfsynth clip");
        return;
    }
    // Handler and model are built once; the loop times just the update of an existing model.
    DalvQt::MetadataItemModelHandler handler(f->cache.get(), nullptr);
    std::unique_ptr<DalvQt::MetadataItemModel> model(handler.createMetadataItems(f->clipPath));
    std::uint64_t frame = 0;
    for (auto _ : state) {
        handler.updateFrameItems(model.get(), frame);
        frame = (frame + 1) % 4;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // The size of the text that BM_QJsonFromJson parses, reported here to relate the two times.
    state.counters["json_bytes"] = static_cast<double>(f->frameJson.size());
}

void BM_QJsonFromJson(benchmark::State& state)
{
    MetadataFixture* f = metadataFixture();
    if (!f) {
        state.SkipWithError("no mxfsynth clip");
        return;
    }
    // Parses the same text each time and builds no model, which gives a baseline for the update.
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(f->frameJson));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Real time is used for this pair because ffmpeg works in a child process, whose CPU time the
// benchmark's own CPU clock does not include.
BENCHMARK(BM_Thumbnail)->Iterations(kFrames)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegLut3dScale)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateFrameItems)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QJsonFromJson)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Comes before the benchmarks run because thumbnailFixture looks up its example picture among
    // the Qt resources and reports failure if it isn't found.
    registerEmbeddedResources();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
