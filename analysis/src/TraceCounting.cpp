/*
 * Counts 16-bit RGBA pixels into the grids of a waveform, of column-by-column cells and of a
 * vectorscope, eight pixels at a time. Each row function splits the pixels into channels with
 * loadEight, works out eight cell indexes in vectors, stores them in a small aligned array and
 * then adds to the grid one pixel at a time. Pixels short of a full group of eight are left to the
 * caller, who learns from the returned count where to go on. On other processors the same
 * functions do nothing and return 0.
 */
#include "TraceCounting.h"

#include "VectorCounting.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DALV_TRACE_X86 1
#endif

namespace DalvAnalysis {

#if defined(DALV_TRACE_X86)

namespace {

// Eight RGBA pixels as three vectors of 32-bit samples.
struct EightPixels {
    __m256i r, g, b;
};

// Reads 32 samples (64 bytes) from p, which need not be aligned, so eight whole pixels must be
// there.
__attribute__((target("avx2"))) inline EightPixels loadEight(const std::uint16_t* p)
{
    // Within each 128-bit half two pixels R G B A become R R G G B B A A; the halves' 32-bit pairs then
    // interleave into R0-R3 G0-G3 | B0-B3 A0-A3, and two such make R0-R7, G0-G7, B0-B7.
    const __m256i byChannel = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2,
        3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i halves = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i v0 = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), byChannel), halves);
    const __m256i v1 = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)), byChannel), halves);
    // The low 64 bits of each half hold R and B, the high ones G and A. Joining v0 and v1 thus
    // gives R0-R7 with B0-B7 in one vector and G0-G7 with A0-A7 in the other; alpha is then
    // dropped.
    const __m256i rb = _mm256_unpacklo_epi64(v0, v1);
    const __m256i ga = _mm256_unpackhi_epi64(v0, v1);
    return EightPixels{_mm256_cvtepu16_epi32(_mm256_castsi256_si128(rb)),
        _mm256_cvtepu16_epi32(_mm256_castsi256_si128(ga)), _mm256_cvtepu16_epi32(_mm256_extracti128_si256(rb, 1))};
}

// round(v * 1023 / 65535), as sixteenBitCodes holds it.
__attribute__((target("avx2"))) inline __m256i traceCodesOf(__m256i v)
{
    // The shift and subtraction make v * 1023, and 32767 is half the divisor, for rounding.
    const __m256i x = _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(v, 10), v), _mm256_set1_epi32(32767));
    // Divides by 65535 with shifts alone. For v = 32768, x is 33554431 and x >> 16 is 511; x + 511
    // + 1 = 33554943, and its upper part is 512, the rounded value of 511.51.
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(x, 16)), _mm256_set1_epi32(1)), 16);
}

// The cells of eight codes: level (code * levels / 1024), times the grid's columns, plus each pixel's column.
__attribute__((target("avx2"))) inline void storeCells(
    std::uint32_t* cells, __m256i code, __m256i levels, __m256i columns, __m256i column)
{
    // A code is at most 1023, so the level stays below levels. With 256 levels and 100 columns,
    // code 512 gives level 128, and in column 7 the cell is 128 * 100 + 7 = 12807. The store below
    // needs cells aligned to 32 bytes.
    const __m256i level = _mm256_srli_epi32(_mm256_mullo_epi32(code, levels), 10);
    _mm256_store_si256(reinterpret_cast<__m256i*>(cells), _mm256_add_epi32(_mm256_mullo_epi32(level, columns), column));
}

// The luma codes of eight pixels as the scalar code computes them (kr * r + kg * g + kb * b + 0.5, held to the
// codes): its order of operations, without fused multiply-add.
__attribute__((target("avx2"))) inline __m256i lumaCodesOf(const EightPixels& px, float kr, float kg, float kb)
{
    // The samples go in unscaled, so the weights must already include the step from 16-bit samples
    // to codes. Another order of the additions could round differently and put a pixel in another
    // cell than the scalar code does.
    __m256 luma = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(kr), _mm256_cvtepi32_ps(px.r)),
        _mm256_mul_ps(_mm256_set1_ps(kg), _mm256_cvtepi32_ps(px.g)));
    luma = _mm256_add_ps(_mm256_add_ps(luma, _mm256_mul_ps(_mm256_set1_ps(kb), _mm256_cvtepi32_ps(px.b))),
        _mm256_set1_ps(0.5f));
    // Held to 0 to 1023 before the conversion, so that the level made from it stays inside the
    // grid. The 0.5 added above turns the truncation into rounding: 400.6 becomes 401.1 and then
    // 401.
    luma = _mm256_min_ps(_mm256_max_ps(luma, _mm256_setzero_ps()), _mm256_set1_ps(1023.0f));
    return _mm256_cvttps_epi32(luma);
}

} // namespace

__attribute__((target("avx2"))) std::uint32_t waveformRowU16Avx2(
    const std::uint16_t* row, std::uint32_t from, std::uint32_t to, const WaveformRow& w)
{
    const __m256i levels = _mm256_set1_epi32(static_cast<int>(w.levels));
    const __m256i columns = _mm256_set1_epi32(static_cast<int>(w.columns));
    alignas(32) std::uint32_t cells[8];
    std::uint32_t i = from;
    for (; i + 8 <= to; i += 8) {
        const EightPixels px = loadEight(row + std::size_t(i) * 4);
        // columnOf is indexed by the pixel's place in the row, like row itself, and not from the
        // start of the range.
        const __m256i column = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.columnOf + i));
        // Neighbouring pixels often share a cell: alternating between two grids keeps an increment from
        // waiting on the store of the one just before it.
        for (int c = 0; c < 3; ++c) {
            if (std::uint32_t* t = w.target[c]) {
                // Without a spare grid both halves of the pixels go to the target, which gives the
                // same counts.
                std::uint32_t* s = w.spare[c] ? w.spare[c] : t;
                const __m256i channel = c == 0 ? px.r : c == 1 ? px.g : px.b;
                storeCells(cells, traceCodesOf(channel), levels, columns, column);
                // Added one by one, since several of the eight pixels may fall in one cell and
                // each has to count.
                for (int k = 0; k < 8; k += 2) {
                    ++t[cells[k]];
                    ++s[cells[k + 1]];
                }
            }
        }
        if (std::uint32_t* t = w.target[3]) {
            std::uint32_t* s = w.spare[3] ? w.spare[3] : t;
            storeCells(cells, lumaCodesOf(px, w.kr, w.kg, w.kb), levels, columns, column);
            for (int k = 0; k < 8; k += 2) {
                ++t[cells[k]];
                ++s[cells[k + 1]];
            }
        }
    }
    // The number done, not the place reached: from 5 to 30 gives three groups, so 24, and pixel 29
    // is left.
    return i - from;
}

__attribute__((target("avx2"))) std::uint32_t columnCellsRowU16Avx2(
    const std::uint16_t* row, std::uint32_t count, const ColumnCellsRow& w)
{
    const __m256i levels = _mm256_set1_epi32(static_cast<int>(w.levels));
    alignas(32) std::uint32_t cells[8];
    std::uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const EightPixels px = loadEight(row + std::size_t(i) * 4);
        // Here the levels of one column lie side by side, so the column is what gets multiplied.
        // The product serves all four channels. Column 3 with 256 levels starts at 768, and code
        // 512 lands in 768 + 128 = 896.
        const __m256i base = _mm256_mullo_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.columnOf + i)), levels);
        for (int c = 0; c < 4; ++c) {
            std::uint16_t* const at = w.at[c];
            if (!at)
                continue;
            const __m256i code = c < 3 ? traceCodesOf(c == 0 ? px.r : c == 1 ? px.g : px.b)
                                       : lumaCodesOf(px, w.kr, w.kg, w.kb);
            const __m256i level = _mm256_srli_epi32(_mm256_mullo_epi32(code, levels), 10);
            _mm256_store_si256(reinterpret_cast<__m256i*>(cells), _mm256_add_epi32(base, level));
            for (int k = 0; k < 8; ++k)
                ++at[cells[k]];
        }
    }
    return i;
}

__attribute__((target("avx2"))) std::uint32_t vectorscopeRowU16Avx2(
    const std::uint16_t* p, std::uint32_t count, const VectorscopeRow& v)
{
    const __m256 scale = _mm256_set1_ps(1.0f / 65535.0f);
    const __m256 wr = _mm256_set1_ps(v.wr);
    const __m256 wg = _mm256_set1_ps(v.wg);
    const __m256 wb = _mm256_set1_ps(v.wb);
    const __m256 kb = _mm256_set1_ps(v.kb);
    const __m256 kr = _mm256_set1_ps(v.kr);
    const __m256 half = _mm256_set1_ps(v.half);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 size = _mm256_set1_ps(static_cast<float>(v.size));
    const __m256i sizeI = _mm256_set1_epi32(static_cast<int>(v.size));
    alignas(32) std::uint32_t cells[8];
    std::uint32_t i = 0;
    for (; i + 8 <= count; i += 8, p += 32) {
        const EightPixels px = loadEight(p);
        const __m256 r = _mm256_mul_ps(_mm256_cvtepi32_ps(px.r), scale);
        const __m256 g = _mm256_mul_ps(_mm256_cvtepi32_ps(px.g), scale);
        const __m256 b = _mm256_mul_ps(_mm256_cvtepi32_ps(px.b), scale);
        const __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(wr, r), _mm256_mul_ps(wg, g)), _mm256_mul_ps(wb, b));
        const __m256 x = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(b, y), kb), half);
        const __m256 u = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(r, y), kr), half);
        // Pixels outside the grid are left out, not moved to its edge. The ordered comparisons are
        // false for not-a-number, so such a position is left out too.
        const __m256 inside = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GE_OQ), _mm256_cmp_ps(x, size, _CMP_LT_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(u, zero, _CMP_GE_OQ), _mm256_cmp_ps(u, size, _CMP_LT_OQ)));
        const int mask = _mm256_movemask_ps(inside);
        if (mask == 0)
            continue;
        // Row u times size plus x, both cut to whole numbers: with size 256, x 130.7 and u 40.2
        // give 40 * 256 + 130 = 10370. In lanes outside the grid the result is no valid index, so
        // it must not be used without the mask.
        const __m256i cell = _mm256_add_epi32(
            _mm256_mullo_epi32(_mm256_cvttps_epi32(u), sizeI), _mm256_cvttps_epi32(x));
        _mm256_store_si256(reinterpret_cast<__m256i*>(cells), cell);
        if (mask == 0xFF) {
            for (int k = 0; k < 8; ++k)
                ++v.counts[cells[k]];
        } else {
            // Bit k of the mask belongs to pixel k, so only cells inside the grid are touched.
            for (int k = 0; k < 8; ++k) {
                if (mask & (1 << k))
                    ++v.counts[cells[k]];
            }
        }
    }
    return i;
}

#else

// With 0 pixels done, the caller's own loop takes the whole range; the two functions below work
// the same way.
std::uint32_t waveformRowU16Avx2(const std::uint16_t*, std::uint32_t, std::uint32_t, const WaveformRow&)
{
    return 0;
}

std::uint32_t columnCellsRowU16Avx2(const std::uint16_t*, std::uint32_t, const ColumnCellsRow&)
{
    return 0;
}

std::uint32_t vectorscopeRowU16Avx2(const std::uint16_t*, std::uint32_t, const VectorscopeRow&)
{
    return 0;
}

#endif

} // namespace DalvAnalysis
