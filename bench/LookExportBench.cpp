// Look and LUT export: a custom colour management export (65-point creative cube, SDR and HDR cubes, two
// metadata zips) and a five-target zip. Each is timed whole, then its cube text generation alone, then its
// zip step (ZipFileWriter over the finished entries) beside `zip -q` at the same deflate level over the
// same entry files in a scratch folder.
#include "Core/LookExport/CubeFileExporter.h"
#include "Core/LookExport/ZipFileWriter.h"
#include "support/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using DalvLib::Sdk::ColorSpace;
using DalvLib::Sdk::LookDescriptor;

// One file of an archive, uncompressed. The name serves both as the entry's name in the zip and as
// the file name entryFolder writes for the zip tool.
struct Entry {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// A smooth creative grade: what a real look's cube text compresses like.
DalvLib::Sdk::Lut3d gradeLut(std::uint32_t n)
{
    DalvLib::Sdk::Lut3d lut;
    lut.meshPoints = n;
    // The code for 1.0, the same factor the values are multiplied by below.
    lut.scalingFactor = 65535;
    lut.data.reserve(std::size_t{n} * n * n * 3);
    for (std::uint32_t b = 0; b < n; ++b)
        for (std::uint32_t g = 0; g < n; ++g)
            for (std::uint32_t r = 0; r < n; ++r) {
                // Grid position from 0 to 1. The grid needs at least two points, since n - 1 is
                // the divisor.
                const double x = r / double(n - 1), y = g / double(n - 1), z = b / double(n - 1);
                // The three outputs peak at 0.95, 0.9 and 1.0, so the clamp only guards the cast
                // against rounding or a changed formula.
                for (const double v : {std::sqrt(x) * 0.9 + 0.05 * z, y * y * 0.8 + 0.1 * x, 0.5 * (y + z)})
                    lut.data.push_back(static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0)));
            }
    return lut;
}

// An AMF-like metadata zip: text, mostly.
std::vector<std::uint8_t> metadataZip(char seed)
{
    std::string text;
    // Adds whole lines until the text holds at least 96 KiB, so the last one may run past that.
    // The seed shifts the ids: 's' is 115 and gives 115, 122 and so on, while 'h' starts at 104,
    // which makes the two blobs differ.
    for (int i = 0; text.size() < 96 * 1024; ++i)
        text += "<aces:transform id=\"" + std::to_string(i * 7 + seed) + "\" name=\"display rendering\"/>\n";
    return {text.begin(), text.end()};
}

// Two operators: the creative cube, then a colour space transform that holds the SDR and HDR
// display cubes with their metadata. ccmEntries picks the display part with back(), so the
// transform must stay last.
LookDescriptor ccmLook()
{
    LookDescriptor look;
    look.sourceColorSpace = ColorSpace::gamvo4Tonra4();
    look.targetColorSpace = ColorSpace::rec709Bt1886();
    DalvLib::Sdk::Lut3d creative = gradeLut(65);
    creative.lutFileName = "Creative.cube";
    look.operators.emplace_back(creative);
    DalvLib::Sdk::CustomDrtLuts pair;
    pair.sdr.lut3d = gradeLut(33);
    pair.sdr.lut3d.lutFileName = "Display SDR.cube";
    pair.sdr.lut3d.designData = metadataZip('s');
    pair.sdr.targetColorSpace = ColorSpace::rec709Bt1886();
    pair.hdr.lut3d = gradeLut(33);
    pair.hdr.lut3d.lutFileName = "Display HDR.cube";
    pair.hdr.lut3d.designData = metadataZip('h');
    pair.hdr.targetColorSpace = ColorSpace::rec2020Pq();
    look.operators.emplace_back(DalvLib::Sdk::ColorSpaceTransform(pair));
    return look;
}

// Source and target are the same space; the exports and targetEntries name the real targets
// themselves.
LookDescriptor creativeLook()
{
    LookDescriptor look;
    look.sourceColorSpace = ColorSpace::gamvo4Tonra4();
    look.targetColorSpace = ColorSpace::gamvo4Tonra4();
    look.operators.emplace_back(gradeLut(65));
    return look;
}

const std::vector<ColorSpace> kFiveTargets{ColorSpace::rec709Bt1886(), ColorSpace::rec2020Bt1886(),
    ColorSpace::p3DciDci(), ColorSpace::p3D65Pq(), ColorSpace::rec2020Pq()};
constexpr unsigned kTargetMeshPoints = 33;

// The entries the exports write, made once the way the exporter makes them.
std::vector<Entry> ccmEntries()
{
    // The order of the five entries matters: three cube texts first, then the two metadata blobs.
    // The names below go by position, and BM_CcmCubeText subtracts entries 3 and 4.
    const LookDescriptor look = ccmLook();
    std::vector<Entry> entries(5);
    CubeFileExporter::createCube(look, look.sourceColorSpace, 65, false, entries[0].bytes);
    std::vector<DalvLib::Look::CubeLut> cubes;
    LookDescriptor display;
    display.sourceColorSpace = look.sourceColorSpace;
    display.targetColorSpace = look.targetColorSpace;
    // Only the last operator is taken over, so the creative cube plays no part in the display
    // cubes.
    display.operators.push_back(look.operators.back());
    CubeFileExporter::createCubes(display, false, std::nullopt, cubes);
    // at() throws if fewer than two cubes come back. The names below label the first as HDR and
    // the second as SDR.
    entries[1].bytes = cubes.at(0).data;
    entries[2].bytes = cubes.at(1).data;
    // Both std::get calls throw if the last operator is not a transform holding such a pair. The
    // reference points into look, which lives to the end of the function.
    const auto& pair = std::get<DalvLib::Sdk::CustomDrtLuts>(std::get<DalvLib::Sdk::ColorSpaceTransform>(look.operators.back()));
    entries[3].bytes = pair.sdr.lut3d.designData;
    entries[4].bytes = pair.hdr.lut3d.designData;
    const char* names[] = {"CMT Creative.cube", "HDR Display HDR.cube", "SDR Display SDR.cube", "SDR Display SDR.zip",
        "HDR Display HDR.zip"};
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].name = names[i];
    return entries;
}

std::vector<Entry> targetEntries()
{
    const LookDescriptor look = creativeLook();
    std::vector<Entry> entries;
    for (const ColorSpace& target : kFiveTargets) {
        Entry entry;
        // The mesh size goes into both the name and the cube, so the two calls have to use the
        // same value.
        entry.name = CubeFileExporter::zipEntryName(look.sourceColorSpace, target, kTargetMeshPoints, false, {}).toStdString();
        CubeFileExporter::createCube(look, target, kTargetMeshPoints, false, entry.bytes);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Uncompressed size. All throughput figures here count the bytes that go into an archive, not its
// size on disk.
std::int64_t totalBytes(const std::vector<Entry>& entries)
{
    std::int64_t total = 0;
    for (const Entry& entry : entries)
        total += static_cast<std::int64_t>(entry.bytes.size());
    return total;
}

const ScratchFolder& scratch()
{
    return ScratchFolder::get(DALV_BENCH_SCRATCH_PARENT, "dalv_lookexport_bench");
}

bool writeArchive(const std::vector<Entry>& entries, const std::string& path)
{
    ZipFileWriter zip(path);
    for (const Entry& entry : entries)
        zip.addEntry(entry.name).write(std::span<const std::uint8_t>(entry.bytes));
    // Closing comes before the check, so an error met while finishing the archive also counts as a
    // failure.
    zip.close();
    return zip.isOk();
}

// Wraps the text in single quotes, inside which the shell leaves everything else alone. An
// embedded quote closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. The entry names contain spaces, so they need this.
std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The entries as files in a folder of their own, for the zip tool.
std::string entryFolder(const std::vector<Entry>& entries, const std::string& name)
{
    const std::string folder = scratch().path() + "/" + name;
    std::filesystem::create_directories(folder);
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before zip reads them.
    for (const Entry& entry : entries)
        std::ofstream(folder + "/" + entry.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(entry.bytes.data()), static_cast<std::streamsize>(entry.bytes.size()));
    return folder;
}

std::string zipCommand(const std::string& folder, const std::vector<Entry>& entries, int level, const std::string& out)
{
    // Changing into the folder first stores the entries under their plain names. An existing
    // archive is removed because zip would update it instead of starting afresh. The parts are
    // joined with &&, so a failing step makes the whole command fail.
    std::string command = "cd " + shellQuoted(folder) + " && rm -f " + shellQuoted(out) + " && zip -q -" + std::to_string(level)
        + " " + shellQuoted(out);
    for (const Entry& entry : entries)
        command += " " + shellQuoted(entry.name);
    return command;
}

// The zip level whose archive is closest in size to ours: libzip's default deflate level.
int matchingLevel(const std::string& folder, const std::vector<Entry>& entries)
{
    // Tries levels 1 to 9 and keeps the one whose archive size is nearest to ours. With ours at
    // 1000 bytes and levels giving 1200, 1040 and 970, the gaps are 200, 40 and 30 and the third
    // wins. Level 6 is the answer if our archive cannot be written or no zip run succeeds.
    const std::string ours = folder + "/ours.zip";
    if (!writeArchive(entries, ours))
        return 6;
    const auto ourSize = static_cast<std::int64_t>(std::filesystem::file_size(ours));
    int best = 6;
    // A negative gap means that no level has been measured yet.
    std::int64_t bestGap = -1;
    for (int level = 1; level <= 9; ++level) {
        const std::string out = folder + "/level.zip";
        if (std::system(zipCommand(folder, entries, level, out).c_str()) != 0)
            continue;
        const std::int64_t gap = std::llabs(static_cast<std::int64_t>(std::filesystem::file_size(out)) - ourSize);
        // The strict comparison keeps the lower level when two are equally close.
        if (bestGap < 0 || gap < bestGap) {
            bestGap = gap;
            best = level;
        }
    }
    std::filesystem::remove(folder + "/level.zip");
    std::filesystem::remove(ours);
    return best;
}

void BM_CcmExport(benchmark::State& state)
{
    const LookDescriptor look = ccmLook();
    const std::string path = scratch().file("ccm.zip");
    for (auto _ : state) {
        const DalvQt::Result result
            = CubeFileExporter::exportCustomColorManagement(look, false, QString::fromStdString(path), true, true);
        if (!result.isSuccess()) {
            // SkipWithError only marks the run as failed; the return is what leaves the loop.
            state.SkipWithError(result.message());
            return;
        }
    }
    // The entries are built again just to learn their size, after the loop has ended, so this is
    // not timed.
    state.SetBytesProcessed(state.iterations() * totalBytes(ccmEntries()));
}
// Each benchmark here runs for at least two seconds, which gives slow iterations enough repeats
// for a steady mean.
BENCHMARK(BM_CcmExport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FiveTargetExport(benchmark::State& state)
{
    const LookDescriptor look = creativeLook();
    const std::string path = scratch().file("targets.zip");
    for (auto _ : state) {
        const DalvQt::Result result = CubeFileExporter::exportTargetColorSpaces(
            look, kFiveTargets, kTargetMeshPoints, false, QString::fromStdString(path));
        if (!result.isSuccess()) {
            state.SkipWithError(result.message());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(targetEntries()));
}
BENCHMARK(BM_FiveTargetExport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The cube texts alone: creative cube, then both display-rendering cubes.
void BM_CcmCubeText(benchmark::State& state)
{
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::vector<Entry> entries = ccmEntries();
        // Entries 3 and 4 are the metadata blobs, which are copied and not generated as cube text,
        // so their bytes are left out.
        bytes += totalBytes(entries) - static_cast<std::int64_t>(entries[3].bytes.size() + entries[4].bytes.size());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CcmCubeText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FiveTargetCubeText(benchmark::State& state)
{
    std::int64_t bytes = 0;
    for (auto _ : state)
        bytes += totalBytes(targetEntries());
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_FiveTargetCubeText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void zipWriterOver(benchmark::State& state, const std::vector<Entry>& entries, const char* name)
{
    // The suffix keeps the file apart from the export's archive and from the folder zipToolOver
    // makes under the same name.
    const std::string path = scratch().file(std::string(name) + "-writer.zip");
    for (auto _ : state) {
        if (!writeArchive(entries, path)) {
            state.SkipWithError("ZipFileWriter failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(entries));
}

void zipToolOver(benchmark::State& state, const std::vector<Entry>& entries, const char* name)
{
    // Writing the entry files and searching for the level both happen before the loop, so only the
    // final command is timed.
    const std::string folder = entryFolder(entries, name);
    const int level = matchingLevel(folder, entries);
    // The relative name ends up inside the entry folder, because the command changes into it
    // first.
    const std::string command = zipCommand(folder, entries, level, "tool.zip");
    for (auto _ : state) {
        // Each pass starts a shell, removes the previous archive and runs zip, so process start-up
        // is part of the measured time.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("zip failed (is it installed?)");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(entries));
    state.SetLabel("zip -q -" + std::to_string(level));
    std::filesystem::remove_all(folder);
}

void BM_CcmZipWriter(benchmark::State& state)
{
    // The library may call this function several times while it settles on an iteration count. The
    // static keeps the cube texts from being generated again on each call.
    static const std::vector<Entry> entries = ccmEntries();
    zipWriterOver(state, entries, "ccm");
}
BENCHMARK(BM_CcmZipWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_CcmZipTool(benchmark::State& state)
{
    // A list of its own with the same content as the writer's, so either benchmark can run alone
    // when a filter selects it.
    static const std::vector<Entry> entries = ccmEntries();
    zipToolOver(state, entries, "ccm");
}
BENCHMARK(BM_CcmZipTool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FiveTargetZipWriter(benchmark::State& state)
{
    static const std::vector<Entry> entries = targetEntries();
    zipWriterOver(state, entries, "targets");
}
BENCHMARK(BM_FiveTargetZipWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FiveTargetZipTool(benchmark::State& state)
{
    static const std::vector<Entry> entries = targetEntries();
    zipToolOver(state, entries, "targets");
}
BENCHMARK(BM_FiveTargetZipTool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
