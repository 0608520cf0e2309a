/*
 * Converts rows between any two non-Bayer formats by way of a common form: unpack() turns a chunk
 * into planar RGBA floats and pack() writes them in the target format. rowConverterFor() and
 * converterTo() turn the two run-time formats into one instance of convertRow(), which copies
 * equal formats and otherwise loops over chunks. In an AVX2 build, two format pairs first go
 * through a wide kernel that does eight pixels a step, and the chunk loop finishes the row from
 * where it stopped. The wide kernels must repeat the arithmetic of the chunk loops step by step,
 * or pixels at the end of a row would differ from the rest.
 */
#pragma once

// The row kernels as templates, compiled once per instruction set: each including file gets
// its own copies (internal linkage), so kernels built for different sets never mix.
#include "transform/converter/RowConversion.h"

#include <algorithm>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace UlvoImageSdk::Transform::detail {

namespace {


// Rows go through planar float chunks small enough for the first-level cache; the loops
// over a chunk have no branches, so the compiler vectorises them.
constexpr std::uint32_t kChunk = 64;

// One chunk between unpack() and pack(), 1024 bytes, with 1.0 standing for code 65535. Values
// outside 0..1 are kept. In a short chunk only the first n entries are set, so pack() must get the
// same n.
struct Planar {
    float r[kChunk];
    float g[kChunk];
    float b[kChunk];
    float a[kChunk];
};

// 16-bit video levels: 10-bit codes x 64.
constexpr float kYOffset = 4096.0f;
constexpr float kYRange = 56064.0f; // 60160 - 4096
// Cb and Cr run from -0.5 to 0.5 around this centre: 0.5 x 57344 is 28672, which gives 4096 and
// 61440 at the ends.
constexpr float kCOffset = 32768.0f;
constexpr float kCRange = 57344.0f; // 61440 - 4096
constexpr float kU16 = 65535.0f;
// Used for the mono targets whatever matrix the caller passes; the matrix affects only aycbcr.
constexpr float kLumaR = 0.2126f, kLumaG = 0.7152f, kLumaB = 0.0722f;

// Derives both directions from kr and kb. Taking kg as the remainder makes the weights sum to 1,
// so a grey pixel has its own value as Y' and zero Cb and Cr. For kBt709 this gives kg 0.7152,
// crToR 1.5748 and cbToB 1.8556.
struct Coefficients {
    explicit Coefficients(const YCbCrMatrix& m)
        : kr(m.kr), kg(1.0f - m.kr - m.kb), kb(m.kb), cbScale(0.5f / (1.0f - m.kb)), crScale(0.5f / (1.0f - m.kr)),
          crToR(2.0f * (1.0f - m.kr)), cbToB(2.0f * (1.0f - m.kb)), cbToG(-cbToB * m.kb / kg), crToG(-crToR * m.kr / kg)
    {
    }
    // Members are initialised in the order declared here, and cbToG and crToG are computed from
    // kg, cbToB and crToR, so those must stay ahead of them.
    float kr, kg, kb;
    float cbScale, crScale;       // RGB to Cb, Cr
    float crToR, cbToB, cbToG, crToG; // Y'CbCr to RGB
};

// Rounded, clamped to the 16-bit range; NaN gives 0.
inline std::uint16_t code16(float scaled)
{
    // The half turns the truncation below into rounding: 1000.6 becomes 1001.1 and then 1001. An
    // input of 65535 becomes 65535.5, which the upper clamp brings back.
    float s = scaled + 0.5f;
    // This select must come first: a NaN fails the comparison and becomes 0, whereas the upper
    // clamp would turn it into 65535.
    s = s > 0.0f ? s : 0.0f;
    s = s < kU16 ? s : kU16;
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(s));
}

// Only reinterprets the address; the caller must supply bytes aligned for T.
template <typename T>
inline const T* as(const std::uint8_t* p)
{
    return reinterpret_cast<const T*>(p);
}
template <typename T>
inline T* as(std::uint8_t* p)
{
    return reinterpret_cast<T*>(p);
}

template <PixelFormat F>
void unpack(const std::uint8_t* src, std::uint32_t n, Planar& p, const Coefficients& c)
{
    // Only aycbcr uses the coefficients; the other formats differ just in layout and scale. A
    // format without a branch would leave the chunk unset, but converterTo() and rowConverterFor()
    // never ask for one.
    constexpr float inv = 1.0f / kU16;
    if constexpr (F == PixelFormat::MonoUShort) {
        const auto* s = as<std::uint16_t>(src);
        for (std::uint32_t i = 0; i < n; ++i) {
            p.r[i] = p.g[i] = p.b[i] = s[i] * inv;
            p.a[i] = 1.0f;
        }
    } else if constexpr (F == PixelFormat::MonoFloat) {
        const auto* s = as<float>(src);
        for (std::uint32_t i = 0; i < n; ++i) {
            p.r[i] = p.g[i] = p.b[i] = s[i];
            p.a[i] = 1.0f;
        }
    } else if constexpr (F == PixelFormat::RgbaUShort) {
        const auto* s = as<std::uint16_t>(src);
        for (std::uint32_t i = 0; i < n; ++i) {
            p.r[i] = s[4 * i] * inv;
            p.g[i] = s[4 * i + 1] * inv;
            p.b[i] = s[4 * i + 2] * inv;
            p.a[i] = s[4 * i + 3] * inv;
        }
    } else if constexpr (F == PixelFormat::RgbaFloat) {
        const auto* s = as<float>(src);
        for (std::uint32_t i = 0; i < n; ++i) {
            p.r[i] = s[4 * i];
            p.g[i] = s[4 * i + 1];
            p.b[i] = s[4 * i + 2];
            p.a[i] = s[4 * i + 3];
        }
    } else if constexpr (F == PixelFormat::RgbUShort) {
        const auto* s = as<std::uint16_t>(src);
        for (std::uint32_t i = 0; i < n; ++i) {
            p.r[i] = s[3 * i] * inv;
            p.g[i] = s[3 * i + 1] * inv;
            p.b[i] = s[3 * i + 2] * inv;
            p.a[i] = 1.0f;
        }
    } else if constexpr (F == PixelFormat::RgbFloat) {
        const auto* s = as<float>(src);
        for (std::uint32_t i = 0; i < n; ++i) {
            p.r[i] = s[3 * i];
            p.g[i] = s[3 * i + 1];
            p.b[i] = s[3 * i + 2];
            p.a[i] = 1.0f;
        }
    } else if constexpr (F == PixelFormat::AycbcrUShort) {
        const auto* s = as<std::uint16_t>(src);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Code 4096 gives 0, 32128 gives 0.5 and 60160 gives 1. Codes outside that range give
            // values below 0 or above 1, which are not clamped here.
            const float y = (s[4 * i + 1] - kYOffset) * (1.0f / kYRange);
            const float cb = (s[4 * i + 2] - kCOffset) * (1.0f / kCRange);
            const float cr = (s[4 * i + 3] - kCOffset) * (1.0f / kCRange);
            // Alpha uses the full 16-bit range, unlike the three video-range components beside it.
            p.a[i] = s[4 * i] * inv;
            p.r[i] = y + c.crToR * cr;
            // aycbcrToRgbFloatWide() adds these terms in the same order; float addition depends on
            // grouping, so change both together.
            p.g[i] = y + c.cbToG * cb + c.crToG * cr;
            p.b[i] = y + c.cbToB * cb;
        }
    }
}

template <PixelFormat F>
void pack(const Planar& p, std::uint32_t n, std::uint8_t* dst, const Coefficients& c)
{
    // Float targets store the values as they are, including those outside 0..1 and NaN; 16-bit
    // targets clamp through code16(). Targets without alpha drop it.
    if constexpr (F == PixelFormat::MonoUShort) {
        auto* d = as<std::uint16_t>(dst);
        for (std::uint32_t i = 0; i < n; ++i) {
            d[i] = code16((kLumaR * p.r[i] + kLumaG * p.g[i] + kLumaB * p.b[i]) * kU16);
        }
    } else if constexpr (F == PixelFormat::MonoFloat) {
        auto* d = as<float>(dst);
        for (std::uint32_t i = 0; i < n; ++i) {
            d[i] = kLumaR * p.r[i] + kLumaG * p.g[i] + kLumaB * p.b[i];
        }
    } else if constexpr (F == PixelFormat::RgbaUShort) {
        auto* d = as<std::uint16_t>(dst);
        for (std::uint32_t i = 0; i < n; ++i) {
            d[4 * i] = code16(p.r[i] * kU16);
            d[4 * i + 1] = code16(p.g[i] * kU16);
            d[4 * i + 2] = code16(p.b[i] * kU16);
            d[4 * i + 3] = code16(p.a[i] * kU16);
        }
    } else if constexpr (F == PixelFormat::RgbaFloat) {
        auto* d = as<float>(dst);
        for (std::uint32_t i = 0; i < n; ++i) {
            d[4 * i] = p.r[i];
            d[4 * i + 1] = p.g[i];
            d[4 * i + 2] = p.b[i];
            d[4 * i + 3] = p.a[i];
        }
    } else if constexpr (F == PixelFormat::RgbUShort) {
        auto* d = as<std::uint16_t>(dst);
        for (std::uint32_t i = 0; i < n; ++i) {
            d[3 * i] = code16(p.r[i] * kU16);
            d[3 * i + 1] = code16(p.g[i] * kU16);
            d[3 * i + 2] = code16(p.b[i] * kU16);
        }
    } else if constexpr (F == PixelFormat::RgbFloat) {
        auto* d = as<float>(dst);
        for (std::uint32_t i = 0; i < n; ++i) {
            d[3 * i] = p.r[i];
            d[3 * i + 1] = p.g[i];
            d[3 * i + 2] = p.b[i];
        }
    } else if constexpr (F == PixelFormat::AycbcrUShort) {
        auto* d = as<std::uint16_t>(dst);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Y' comes first because both differences are taken from it. Pure red with kBt709 has
            // Y' 0.2126 and Cr 0.7874 x 0.5 / 0.7874 = 0.5, stored as 16015 and 61440.
            const float y = c.kr * p.r[i] + c.kg * p.g[i] + c.kb * p.b[i];
            const float cb = (p.b[i] - y) * c.cbScale;
            const float cr = (p.r[i] - y) * c.crScale;
            d[4 * i] = code16(p.a[i] * kU16);
            // The clamp is to 0..65535, not to the video range, so a Y' of 1.05 is stored as 62963
            // rather than cut to 60160.
            d[4 * i + 1] = code16(kYOffset + y * kYRange);
            d[4 * i + 2] = code16(kCOffset + cb * kCRange);
            d[4 * i + 3] = code16(kCOffset + cr * kCRange);
        }
    }
}

// Must agree with bytesPerPixel in the format table, since callers size and step rows by that. The
// default covers the formats with four 16-bit components.
constexpr std::uint32_t bytesOf(PixelFormat f)
{
    switch (f) {
    case PixelFormat::MonoUShort:
        return 2;
    case PixelFormat::MonoFloat:
        return 4;
    case PixelFormat::RgbaFloat:
        return 16;
    case PixelFormat::RgbUShort:
        return 6;
    case PixelFormat::RgbFloat:
        return 12;
    default:
        return 8;
    }
}

#if defined(__AVX2__)
// code16 of eight values, step by step: maxps and minps give their second operand when the
// first is NaN or the two are equal, as the selects do.
inline __m256i codes16(__m256 scaled)
{
    __m256 s = _mm256_add_ps(scaled, _mm256_set1_ps(0.5f));
    s = _mm256_max_ps(s, _mm256_setzero_ps());
    s = _mm256_min_ps(s, _mm256_set1_ps(kU16));
    // Truncates like the cast in code16(). The codes stay in 32-bit lanes within 0..65535, so a
    // later unsigned pack to 16 bits loses nothing.
    return _mm256_cvttps_epi32(s);
}

// The first argument is the lowest lane, so index lists read in memory order.
inline __m256i indices(int i0, int i1, int i2, int i3, int i4, int i5, int i6, int i7)
{
    return _mm256_setr_epi32(i0, i1, i2, i3, i4, i5, i6, i7);
}

// rgb/float to rgba/ushort, eight pixels a step; returns the pixels done.
std::uint32_t rgbFloatToRgbaUShortWide(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
{
    const __m256 scale = _mm256_set1_ps(kU16);
    const __m256i alpha = _mm256_set1_epi32(code16(1.0f * kU16));
    std::uint32_t x = 0;
    // Only full groups of eight are done, so nothing is read or written past the row. A width of
    // 20 returns 16, and a width below 8 returns 0.
    for (; x + 8 <= width; x += 8) {
        const float* s = as<float>(src) + 3 * std::size_t(x);
        // The codes in the input's order: r0 g0 b0 r1 g1 b1 r2 g2 | b2 r3 g3 b3 r4 g4 b4 r5 | g5 b5 r6 ...
        const __m256i c0 = codes16(_mm256_mul_ps(_mm256_loadu_ps(s), scale));
        const __m256i c1 = codes16(_mm256_mul_ps(_mm256_loadu_ps(s + 8), scale));
        const __m256i c2 = codes16(_mm256_mul_ps(_mm256_loadu_ps(s + 16), scale));
        // Pixel pairs (0,2), (1,3), (4,6), (5,7) as r g b a in 32 bits: the 16-bit pack of two
        // pairs, which works per 128-bit half, then leaves the pixels in order.
        const __m256i p02 = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(c0, indices(0, 1, 2, 0, 6, 7, 0, 0)),
                                               _mm256_permutevar8x32_epi32(c1, indices(0, 0, 0, 0, 0, 0, 0, 0)), 0x40);
        // Mask 0x70 takes lanes 4 to 6 from c1, which puts r3 g3 b3 behind r1 g1 b1. The zeros in
        // the index lists are fillers, replaced by a blend.
        const __m256i p13 = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(c0, indices(3, 4, 5, 0, 0, 0, 0, 0)),
                                               _mm256_permutevar8x32_epi32(c1, indices(0, 0, 0, 0, 1, 2, 3, 0)), 0x70);
        const __m256i p46 = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(c1, indices(4, 5, 6, 0, 0, 0, 0, 0)),
                                               _mm256_permutevar8x32_epi32(c2, indices(0, 0, 0, 0, 2, 3, 4, 0)), 0x70);
        // Pixel 5 straddles two vectors: r5 is the last lane of c1 and g5 b5 the first two of c2.
        // Mask 0x76 therefore takes lanes 1 and 2 from c2 as well as 4 to 6.
        const __m256i p57 = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(c1, indices(7, 0, 0, 0, 0, 0, 0, 0)),
                                               _mm256_permutevar8x32_epi32(c2, indices(0, 0, 1, 0, 5, 6, 7, 0)), 0x76);
        // Mask 0x88 replaces lanes 3 and 7, the alpha places of the two pixels.
        const auto withAlpha = [&](__m256i p) { return _mm256_blend_epi32(p, alpha, 0x88); };
        std::uint8_t* d = dst + 8 * std::size_t(x);
        // The low halves give pixels 0 and 1 and the high halves 2 and 3, so each store writes
        // four pixels in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_packus_epi32(withAlpha(p02), withAlpha(p13)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), _mm256_packus_epi32(withAlpha(p46), withAlpha(p57)));
    }
    return x;
}

// Eight values of r, g and b picked by idx, each where its mask says.
template <int GMask, int BMask>
inline __m256 interleaved(__m256 r, __m256 g, __m256 b, __m256i idx)
{
    // A set bit in GMask takes that lane from g, one in BMask from b, and a lane in neither keeps
    // r. The same idx serves all three because neighbouring values of one pixel share its
    // position.
    const __m256 rg = _mm256_blend_ps(_mm256_permutevar8x32_ps(r, idx), _mm256_permutevar8x32_ps(g, idx), GMask);
    return _mm256_blend_ps(rg, _mm256_permutevar8x32_ps(b, idx), BMask);
}

// aycbcr/ushort to rgb/float, eight pixels a step; returns the pixels done.
std::uint32_t aycbcrToRgbFloatWide(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width,
                                   const Coefficients& c)
{
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256 yOffset = _mm256_set1_ps(kYOffset), cOffset = _mm256_set1_ps(kCOffset);
    const __m256 yScale = _mm256_set1_ps(1.0f / kYRange), cScale = _mm256_set1_ps(1.0f / kCRange);
    const __m256 crToR = _mm256_set1_ps(c.crToR), cbToG = _mm256_set1_ps(c.cbToG), crToG = _mm256_set1_ps(c.crToG),
                 cbToB = _mm256_set1_ps(c.cbToB);
    // The sums hold the pixels in the order 0 1 4 5 2 3 6 7; output value j of the step's three
    // vectors is pixel (8k + j) / 3, component (8k + j) % 3.
    const __m256i out0 = indices(0, 0, 0, 1, 1, 1, 4, 4);
    const __m256i out1 = indices(4, 5, 5, 5, 2, 2, 2, 3);
    const __m256i out2 = indices(3, 3, 6, 6, 6, 7, 7, 7);
    std::uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        // The float type only carries the bits for the shuffles; no arithmetic is done on these
        // words before they are cast to integers.
        const auto* s = as<float>(src + 8 * std::size_t(x));
        // Per pixel two 32-bit words: A | Y' << 16 and Cb | Cr << 16.
        const __m256 q0 = _mm256_loadu_ps(s), q1 = _mm256_loadu_ps(s + 8);
        // The shuffle works within each 128-bit half, taking two pixels from q0 and then two from
        // q1; this is what gives the order 0 1 4 5 2 3 6 7.
        const __m256i ay = _mm256_castps_si256(_mm256_shuffle_ps(q0, q1, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i cbcr = _mm256_castps_si256(_mm256_shuffle_ps(q0, q1, _MM_SHUFFLE(3, 1, 3, 1)));
        // The shift fills with zeros, so codes above 32767 stay positive. It also drops A, which
        // the target has no place for.
        const __m256 codeY = _mm256_cvtepi32_ps(_mm256_srli_epi32(ay, 16));
        const __m256 codeCb = _mm256_cvtepi32_ps(_mm256_and_si256(cbcr, low16));
        const __m256 codeCr = _mm256_cvtepi32_ps(_mm256_srli_epi32(cbcr, 16));
        const __m256 y = _mm256_mul_ps(_mm256_sub_ps(codeY, yOffset), yScale);
        const __m256 cb = _mm256_mul_ps(_mm256_sub_ps(codeCb, cOffset), cScale);
        const __m256 cr = _mm256_mul_ps(_mm256_sub_ps(codeCr, cOffset), cScale);
        const __m256 r = _mm256_add_ps(y, _mm256_mul_ps(crToR, cr));
        const __m256 g = _mm256_add_ps(_mm256_add_ps(y, _mm256_mul_ps(cbToG, cb)), _mm256_mul_ps(crToG, cr));
        const __m256 b = _mm256_add_ps(y, _mm256_mul_ps(cbToB, cb));
        float* d = as<float>(dst) + 3 * std::size_t(x);
        // Across the three vectors the component cycle shifts, so the masks change. Here lanes 1,
        // 4 and 7 are green and 2 and 5 blue, giving r g b r g b r g.
        _mm256_storeu_ps(d, interleaved<0x92, 0x24>(r, g, b, out0));
        _mm256_storeu_ps(d + 8, interleaved<0x24, 0x49>(r, g, b, out1));
        _mm256_storeu_ps(d + 16, interleaved<0x49, 0x92>(r, g, b, out2));
    }
    return x;
}
#endif

// The pixels of a row done by a kernel of the instruction set before the chunked loops.
template <PixelFormat In, PixelFormat Out>
std::uint32_t convertWide([[maybe_unused]] const std::uint8_t* src, [[maybe_unused]] std::uint8_t* dst,
                          [[maybe_unused]] std::uint32_t width, [[maybe_unused]] const Coefficients& c)
{
#if defined(__AVX2__)
    if constexpr (In == PixelFormat::RgbFloat && Out == PixelFormat::RgbaUShort) {
        return rgbFloatToRgbaUShortWide(src, dst, width);
    } else if constexpr (In == PixelFormat::AycbcrUShort && Out == PixelFormat::RgbFloat) {
        return aycbcrToRgbFloatWide(src, dst, width, c);
    }
#endif
    // Other format pairs, and builds without AVX2, leave the whole row to the chunk loop.
    return 0;
}

template <PixelFormat In, PixelFormat Out>
void convertRow(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width, const YCbCrMatrix& matrix)
{
    if constexpr (In == Out) {
        // A plain copy keeps every bit, including NaNs and out-of-range floats, and avoids
        // rounding through RGB.
        std::memcpy(dst, src, std::size_t(width) * bytesOf(In));
    } else {
        const Coefficients c(matrix);
        Planar p;
        // Starts after the pixels the wide kernel did. A width of 100 from rgb/float to
        // rgba/ushort with AVX2 leaves one chunk of 4; without a wide kernel the chunks are 64 and
        // 36.
        for (std::uint32_t x = convertWide<In, Out>(src, dst, width, c); x < width; x += kChunk) {
            const std::uint32_t n = std::min(kChunk, width - x);
            unpack<In>(src + std::size_t(x) * bytesOf(In), n, p, c);
            pack<Out>(p, n, dst + std::size_t(x) * bytesOf(Out), c);
        }
    }
}

// Second half of the choice: the source is already a template argument and the switch fixes the
// target. Bayer targets fall to the default and give null.
template <PixelFormat In>
RowConverter converterTo(PixelFormat to)
{
    switch (to) {
    case PixelFormat::MonoUShort:
        return &convertRow<In, PixelFormat::MonoUShort>;
    case PixelFormat::MonoFloat:
        return &convertRow<In, PixelFormat::MonoFloat>;
    case PixelFormat::RgbaUShort:
        return &convertRow<In, PixelFormat::RgbaUShort>;
    case PixelFormat::RgbaFloat:
        return &convertRow<In, PixelFormat::RgbaFloat>;
    case PixelFormat::RgbUShort:
        return &convertRow<In, PixelFormat::RgbUShort>;
    case PixelFormat::RgbFloat:
        return &convertRow<In, PixelFormat::RgbFloat>;
    case PixelFormat::AycbcrUShort:
        return &convertRow<In, PixelFormat::AycbcrUShort>;
    default:
        return nullptr;
    }
}


// First half of the choice. With seven sources and seven targets, each including file builds 49
// row functions; a new format needs a case in both switches and branches in unpack() and pack().
RowConverter rowConverterFor(PixelFormat from, PixelFormat to)
{
    switch (from) {
    case PixelFormat::MonoUShort:
        return converterTo<PixelFormat::MonoUShort>(to);
    case PixelFormat::MonoFloat:
        return converterTo<PixelFormat::MonoFloat>(to);
    case PixelFormat::RgbaUShort:
        return converterTo<PixelFormat::RgbaUShort>(to);
    case PixelFormat::RgbaFloat:
        return converterTo<PixelFormat::RgbaFloat>(to);
    case PixelFormat::RgbUShort:
        return converterTo<PixelFormat::RgbUShort>(to);
    case PixelFormat::RgbFloat:
        return converterTo<PixelFormat::RgbFloat>(to);
    case PixelFormat::AycbcrUShort:
        return converterTo<PixelFormat::AycbcrUShort>(to);
    default:
        return nullptr;
    }
}

} // namespace

} // namespace UlvoImageSdk::Transform::detail
