// Clip output at 4K: MxfWriter::push of uncompressed 12-bit frames with two sound channels beside the MXF
// library driven directly (the generator) and dd of the same byte count, each run after sync; the ULVORAW
// writer decoding Vrx frames into an uncompressed twin beside the same decode with the file write left out.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ClipSynth.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/MxfInitializer.h"
#include "DalvLib/Output/MxfWriter.h"
#include "DalvLib/Output/UlvorawWriter.h"
#include "RawMosaic.h"
#include "support/ScratchFolder.h"

namespace {

using namespace DalvLib;

const ScratchFolder& folder() { return ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "clipoutput_bench"); }

constexpr std::uint32_t kFrames = 50;
// Sound for one channel and one frame: 48000 / 25 = 1920 samples of 3 bytes, 5760 bytes.
constexpr std::size_t kAudioBytes = 48000 / 25 * 3;

// Used for the template clips, the drawn pictures and the directly written clip, so that picture
// size and sound layout agree between them. Only the picture kind and the frame count vary.
DalvTools::SynthOptions options(DalvTools::SynthPicture picture, std::uint32_t frames)
{
    DalvTools::SynthOptions o;
    o.picture = picture;
    o.width = 4096;
    o.height = 2160;
    o.frames = frames;
    o.audioStreams = 2;
    o.partitionSeconds = 1;
    o.timestamp = {0x07, 0xEA, 12, 15, 8, 0, 0, 0};
    // The MXF source needs the clip sub-descriptor to give static metadata.
    o.cameraMetadata = true;
    return o;
}

// The static metadata and the frame metadata of a one-frame generator clip of the kind, as the MXF
// source reads them.
struct ClipTemplate {
    StaticMetadata clip;
    DynamicMetadata frame;
};

// Writes a one-frame clip, reads its metadata back and deletes the file. The writers under test
// thus get metadata in the form a real source delivers.
ClipTemplate metadataOf(DalvTools::SynthPicture picture)
{
    const std::string path = folder().file(std::string("template_") + DalvTools::pictureName(picture) + ".mxf");
    {
        const MxfInitializer library;
        DalvTools::FileSink sink(path);
        DalvTools::writeSyntheticClip(options(picture, 1), sink);
        // The sink is closed and its block left before the source opens the same path, so the
        // source finds a finished file.
        sink.close();
    }
    ClipTemplate t;
    {
        Input::MxfSource source(path);
        t.clip = source.getStaticMetadata();
        t.frame = source.getDynamicMetadata(0);
    }
    // The source's block has ended by now, so the file is no longer in use when it is removed.
    folder().remove(path);
    return t;
}

// The first call draws both sets, whichever kind is asked for, so callers make it before their
// timed loops. The sets are static, which lets memory blocks point into them without owning the
// bytes.
const DalvTools::SynthPictures& pictures(DalvTools::SynthPicture picture)
{
    static const DalvTools::SynthPictures raw = DalvTools::drawPictures(options(DalvTools::SynthPicture::UlvoRaw, kFrames), 4);
    static const DalvTools::SynthPictures vrx = DalvTools::drawPictures(options(DalvTools::SynthPicture::Vrx, kFrames), 4);
    return picture == DalvTools::SynthPicture::Vrx ? vrx : raw;
}

// Size of the clip written by BM_LibraryDirectWrite4k, read by BM_DdSameBytes4k. Zero means the
// former has not run, so their registration order matters.
std::uint64_t g_clipBytes = 0;

void BM_MxfWriterPush4k(benchmark::State& state)
{
    if (!folder().ok())
        return state.SkipWithError("cannot make the scratch folder");
    const ClipTemplate clip = metadataOf(DalvTools::SynthPicture::UlvoRaw);
    const StaticMetadata& metadata = clip.clip;
    const DalvTools::SynthPictures& p = pictures(DalvTools::SynthPicture::UlvoRaw);
    const std::vector<std::uint8_t> tone(kAudioBytes, 0x11);
    // Both channels are views of the same tone buffer, which must live as long as this list.
    const std::vector<span<const std::uint8_t>> audio{tone, tone};
    const std::string path = folder().file("writer.mxf");
    std::uint64_t pictureBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Flushes data left over from earlier writes while the timer is paused, so that their
        // write-back doesn't slow the run being measured.
        sync();
        state.ResumeTiming();
        Output::MxfWriter writer(path);
        writer.open(metadata);
        // Reset each pass, so after the loop it holds the bytes of one clip, which are then
        // multiplied by the iterations.
        pictureBytes = 0;
        for (std::uint64_t n = 0; n < kFrames; ++n) {
            // Reuses the drawn pictures in turn: with a set of 4, frame 5 takes picture 1.
            const std::vector<std::uint8_t>& picture = p[n % p.size()];
            // Frames come with their metadata, checksum included, as the recovery copies them.
            DynamicMetadata dm = clip.frame;
            // The block wants a non-const pointer, hence the cast. It wraps the shared static
            // picture, which the later frames and benchmarks use again, so nothing downstream may
            // write to it.
            writer.push(n, std::make_shared<HostMemBlock>(const_cast<std::uint8_t*>(picture.data()), picture.size()), audio,
                        dm, metadata);
            pictureBytes += picture.size();
        }
        // Inside the timed part, so finishing the file counts as writing it.
        writer.close();
    }
    state.counters["frames"] = kFrames;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pictureBytes));
}
BENCHMARK(BM_MxfWriterPush4k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibraryDirectWrite4k(benchmark::State& state)
{
    if (!folder().ok())
        return state.SkipWithError("cannot make the scratch folder");
    const MxfInitializer library;
    const DalvTools::SynthPictures& p = pictures(DalvTools::SynthPicture::UlvoRaw);
    const std::string path = folder().file("direct.mxf");
    std::uint64_t pictureBytes = 0;
    // The generator takes all pictures in one call, so their bytes are summed up front. The sum
    // equals the one in BM_MxfWriterPush4k, which makes the two rates comparable; sound and
    // container bytes are left out of both.
    for (std::uint64_t n = 0; n < kFrames; ++n)
        pictureBytes += p[n % p.size()].size();
    for (auto _ : state) {
        state.PauseTiming();
        sync();
        state.ResumeTiming();
        DalvTools::FileSink sink(path);
        // The pictures already drawn are passed in, and the byte count of the finished clip is
        // kept for dd.
        g_clipBytes = DalvTools::writeSyntheticClip(options(DalvTools::SynthPicture::UlvoRaw, kFrames), sink, {}, &p).bytes;
        sink.close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pictureBytes));
}
BENCHMARK(BM_LibraryDirectWrite4k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DdSameBytes4k(benchmark::State& state)
{
    if (!folder().ok() || g_clipBytes == 0)
        return state.SkipWithError("runs after BM_LibraryDirectWrite4k, which gives the byte count");
    // count_bytes makes count a number of bytes, not of 4 MiB blocks, so the size matches exactly:
    // 10000000 bytes are two full blocks and a rest of 1611392.
    const std::string cmd = "dd if=/dev/zero of='" + folder().file("dd.bin") + "' bs=4M count=" +
                            std::to_string(g_clipBytes) + " iflag=count_bytes status=none";
    for (auto _ : state) {
        state.PauseTiming();
        sync();
        state.ResumeTiming();
        if (std::system(cmd.c_str()) != 0)
            return state.SkipWithError("dd failed");
    }
    // Counts the whole file, sound and container included, unlike the two writers above, whose
    // rates cover picture bytes only.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_clipBytes));
}
// dd works in another process, so this process's CPU time would miss it; real time does not.
BENCHMARK(BM_DdSameBytes4k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Takes every frame and writes nothing: the ULVORAW writer's decode alone.
class DiscardingWriter : public Output::IClipFileWriter {
public:
    void open(const StaticMetadata&) override { mOpen = true; }
    bool isOpen() const override { return mOpen; }
    void push(std::uint64_t, std::shared_ptr<IMemBlock> image, span<const span<const std::uint8_t>>, DynamicMetadata&,
              const StaticMetadata&) override
    {
        // Marks the decoded image as used, so the compiler can't treat it as unneeded. This
        // writer's reference to it ends when the call returns.
        benchmark::DoNotOptimize(image->constData().ptr);
    }
    std::vector<PixelFormat> supportedPixelFormats() const override { return {}; }
    Platform platform() const override { return Platform::CPU; }
    bool isUnboxedOutput() const override { return false; }
    void close() override { mOpen = false; }
    void setPath(std::string_view) override {}
    std::string_view path() const override { return {}; }

private:
    bool mOpen = false;
};

// The two runs differ only in the writer behind the decoder, so the gap between their fps is the
// cost of MxfWriter and its file.
void ulvorawRun(benchmark::State& state, bool toFile)
{
    if (!folder().ok())
        return state.SkipWithError("cannot make the scratch folder");
    const ClipTemplate clip = metadataOf(DalvTools::SynthPicture::Vrx);
    const StaticMetadata& metadata = clip.clip;
    const DalvTools::SynthPictures& p = pictures(DalvTools::SynthPicture::Vrx);
    const std::string path = folder().file("twin.mxf");
    const std::vector<std::uint8_t> tone(kAudioBytes, 0x11);
    const std::vector<span<const std::uint8_t>> audio{tone, tone};
    for (auto _ : state) {
        // The two make_unique results are unrelated types, so the first is cast to the base
        // pointer to give the conditional a common type. The ULVORAW writer takes ownership of
        // whichever is chosen.
        Output::UlvorawWriter writer(toFile ? std::unique_ptr<Output::IClipFileWriter>(std::make_unique<Output::MxfWriter>(path))
                                            : std::make_unique<DiscardingWriter>());
        writer.open(metadata);
        for (std::uint64_t n = 0; n < kFrames; ++n) {
            const std::vector<std::uint8_t>& picture = p[n % p.size()];
            // push takes the frame metadata by non-const reference, so each frame gets a fresh
            // copy and the template stays as it was read.
            DynamicMetadata dm = clip.frame;
            writer.push(n, std::make_shared<HostMemBlock>(const_cast<std::uint8_t*>(picture.data()), picture.size()),
                        audio, dm, metadata);
        }
        writer.close();
    }
    // Frames over elapsed time: 2 iterations of 50 frames in 4 s give 25.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations() * kFrames), benchmark::Counter::kIsRate);
}

void BM_UlvorawWriter4k(benchmark::State& state) { ulvorawRun(state, true); }
BENCHMARK(BM_UlvorawWriter4k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UlvorawDecodeOnly4k(benchmark::State& state) { ulvorawRun(state, false); }
BENCHMARK(BM_UlvorawDecodeOnly4k)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
