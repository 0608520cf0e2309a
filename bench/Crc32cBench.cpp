// CRC-32C of 64 MiB: the clip library's computeCrc32c beside libisal's crc32_iscsi, in one run; and each
// hardware path over a 256 KiB buffer that stays in the core's cache beside the same over 64 MiB in memory.
#include "DalvCrc32c/Crc32c.h"
#include "DalvLib/Input/Compare.h"

#include <benchmark/benchmark.h>

#include <isa-l/crc.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kBytes = std::size_t{64} << 20;

const std::vector<std::uint8_t>& data()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(kBytes);
        std::mt19937_64 rng(7);
        for (std::size_t i = 0; i < b.size(); i += 8) {
            const std::uint64_t v = rng();
            for (std::size_t k = 0; k < 8; ++k)
                b[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
        }
        return b;
    }();
    return bytes;
}

void BM_ComputeCrc32c(benchmark::State& state)
{
    const auto& bytes = data();
    for (auto _ : state)
        benchmark::DoNotOptimize(DalvLib::computeCrc32c(bytes.data(), bytes.size(), 0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ComputeCrc32c)->Unit(benchmark::kMillisecond);

void BM_IsalCrc32Iscsi(benchmark::State& state)
{
    auto& bytes = const_cast<std::vector<std::uint8_t>&>(data());
    for (auto _ : state)
        benchmark::DoNotOptimize(~crc32_iscsi(bytes.data(), static_cast<int>(bytes.size()), 0xFFFFFFFFu));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_IsalCrc32Iscsi)->Unit(benchmark::kMillisecond);

// Arguments: the path (0 lanes, 1 folding, 3 folding beside lanes, 4 the same with a three-way xor) and the buffer's bytes, CRC'd over and
// over so that 64 MiB pass either way.
void BM_Crc32cPath(benchmark::State& state)
{
    const auto path = static_cast<DalvCrc32c::HardwarePath>(state.range(0));
    const auto bytes = static_cast<std::size_t>(state.range(1));
    if (!DalvCrc32c::crc32cPathAvailable(path)) {
        state.SkipWithError("the processor lacks this path");
        return;
    }
    const std::uint8_t* p = data().data();
    for (auto _ : state) {
        std::uint32_t crc = 0;
        for (std::size_t done = 0; done < kBytes; done += bytes)
            crc = DalvCrc32c::crc32cExtendPath(path, crc, p, bytes);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_Crc32cPath)
    ->Unit(benchmark::kMillisecond)
    ->ArgsProduct({{0, 1, 3, 4}, {std::int64_t{256} << 10, static_cast<std::int64_t>(kBytes)}});

} // namespace

BENCHMARK_MAIN();
