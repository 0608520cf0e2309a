// Hashing a folder for its hash list (xxh64 and md5 in one read per file) beside xxhsum and md5sum of the
// same files. The folder (DALV_BENCH_HASH_MIB, default 4096 MiB, in 8 files) is written once and is in
// the page cache for every run, so the figures compare hashing, not the disk.
#include "DalvHashList/FolderCheck.h"
#include "support/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 8;

std::uint64_t folderBytes() {
    const char* mib = std::getenv("DALV_BENCH_HASH_MIB");
    return (mib ? std::strtoull(mib, nullptr, 10) : 4096ull) << 20;
}

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        const auto& scratch = ScratchFolder::get();
        std::filesystem::path card = std::filesystem::path(scratch.path()) / "Card";
        std::filesystem::create_directories(card / "ascmhl-free");
        std::mt19937_64 random(1);
        std::vector<std::uint64_t> block(1 << 17);
        const std::uint64_t perFile = folderBytes() / kFiles;
        for (int i = 0; i < kFiles; ++i) {
            std::ofstream out(card / ("clip" + std::to_string(i) + ".mxf"), std::ios::binary);
            for (std::uint64_t done = 0; done < perFile; done += block.size() * 8) {
                for (auto& v : block) v = random();
                out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
            }
        }
        return card;
    }();
    return path;
}

std::string filesArgument() {
    std::string args;
    for (int i = 0; i < kFiles; ++i) args += " '" + (folder() / ("clip" + std::to_string(i) + ".mxf")).string() + "'";
    return args;
}

void runTool(benchmark::State& state, const std::string& tool) {
    const std::string command = tool + filesArgument() + " >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError((tool + " failed").c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (folderBytes() / kFiles) * kFiles));
}

void BM_HashListCreate(benchmark::State& state) {
    DalvHashList::FolderCheckOptions options;
    options.creator = {"bench", "UlvoDalvrenViewer", "", ""};
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(folder() / "ascmhl");
        state.ResumeTiming();
        benchmark::DoNotOptimize(DalvHashList::createHashList(folder(), options));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (folderBytes() / kFiles) * kFiles));
}

void BM_Xxhsum(benchmark::State& state) { runTool(state, "xxhsum -H64"); }
void BM_Md5sum(benchmark::State& state) { runTool(state, "md5sum"); }

} // namespace

// In turns A B C C B A, so a change in the machine's load shows in both halves.
BENCHMARK(BM_HashListCreate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Xxhsum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Xxhsum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HashListCreate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The folder's files are not named through the scratch folder, which removes only those: they go here.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(ScratchFolder::get().path()) / "Card", ignored);
    return 0;
}
