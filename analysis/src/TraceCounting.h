#pragma once

#include "DalvAnalysis/Image.h"

#include <cstdint>

namespace DalvAnalysis {

// The traces' per-sample work for contiguous 16-bit RGBA pixels, eight at a time with AVX2 (only where
// avx2Present()); each returns how many pixels it did (a multiple of eight), the caller does the rest.

// Waveform cells of pixels [from, to) of a row: channel c's sample of code k lands in
// target[c][(k * levels / 1024) * columns + columnOf[i]], or for every second pixel in spare[c] when that is
// not null (a grid of the same size the caller adds to target's once the rows are done); luma in float as the
// scalar code computes it (kr * r + kg * g + kb * b + 0.5, clamped). A null target is skipped.
struct WaveformRow {
    std::uint32_t* const* target; // four channels
    std::uint32_t* const* spare;
    const std::uint32_t* columnOf;
    std::uint32_t columns;
    std::uint32_t levels;
    float kr, kg, kb;
};
std::uint32_t waveformRowU16Avx2(const std::uint16_t* row, std::uint32_t from, std::uint32_t to, const WaveformRow& w);

// Column-by-column cells of pixels [0, count) of a row: channel c's sample of code k lands in
// at[c][columnOf[i] * levels + k * levels / 1024] (16-bit counts; the caller keeps them from passing 65535),
// luma as waveformRowU16Avx2 computes it. A null at[c] is skipped.
struct ColumnCellsRow {
    std::uint16_t* const* at; // four channels
    const std::uint32_t* columnOf;
    std::uint32_t levels;
    float kr, kg, kb;
};
std::uint32_t columnCellsRowU16Avx2(const std::uint16_t* row, std::uint32_t count, const ColumnCellsRow& w);

// Vectorscope cells of count pixels: the float arithmetic of the scalar code (samples / 65535).
struct VectorscopeRow {
    std::uint32_t* counts;
    std::uint32_t size;
    float wr, wg, wb, kb, kr, half;
};
std::uint32_t vectorscopeRowU16Avx2(const std::uint16_t* p, std::uint32_t count, const VectorscopeRow& v);

} // namespace DalvAnalysis
