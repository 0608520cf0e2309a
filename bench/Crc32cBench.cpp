// CRC-32C of 64 MiB: the clip library's computeCrc32c beside libisal's crc32_iscsi, in one run.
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

} // namespace

BENCHMARK_MAIN();
