#pragma once

// The look stages as loops over planar chunks, compiled once per instruction set: each
// including file gets its own copies (internal linkage).
#include "core/RgbWeave.h"
#include "transform/look/LookProgram.h"
#include "transform/look/Lut3dKernel.h"

#include <algorithm>

namespace UlvoImageSdk::Transform::detail {

namespace {

constexpr std::uint32_t kLookChunk = 64;
static_assert(kLookChunk % 8 == 0, "the register runs work on whole groups of eight");

struct LookChunk {
    float r[kLookChunk];
    float g[kLookChunk];
    float b[kLookChunk];
};

inline float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Applies the shaper to v[0 .. n); with AVX2, eight values at a time first.
template <typename Shaper>
void shapeValues(const Shaper& s, float* v, std::uint32_t n)
{
    std::uint32_t i = 0;
#if defined(__AVX2__)
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_ps(v + i, s(_mm256_loadu_ps(v + i)));
    }
#endif
    for (; i < n; ++i) {
        v[i] = s(v[i]);
    }
}

void runCdl(const LookProgram& p, const LookProgram::Cdl& c, LookChunk& k, std::uint32_t n)
{
    float* ch[3] = {k.r, k.g, k.b};
    for (int c3 = 0; c3 < 3; ++c3) {
        float* v = ch[c3];
        const float s = c.slope[c3], o = c.offset[c3];
        for (std::uint32_t i = 0; i < n; ++i) {
            v[i] = clamp01(v[i] * s + o);
        }
        if (c.power[c3] >= 0) {
            shapeValues(p.octaves[c.power[c3]], v, n);
        }
    }
    if (c.saturation != 1.0f) {
        const float sat = c.saturation;
        for (std::uint32_t i = 0; i < n; ++i) {
            const float luma = 0.2126f * k.r[i] + 0.7152f * k.g[i] + 0.0722f * k.b[i];
            k.r[i] = clamp01(luma + sat * (k.r[i] - luma));
            k.g[i] = clamp01(luma + sat * (k.g[i] - luma));
            k.b[i] = clamp01(luma + sat * (k.b[i] - luma));
        }
    }
}

void runMatrix(const LookProgram::Matrix& mx, LookChunk& k, std::uint32_t n)
{
    const float* m = mx.m;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float r = k.r[i], g = k.g[i], b = k.b[i];
        k.r[i] = m[0] * r + m[1] * g + m[2] * b;
        k.g[i] = m[3] * r + m[4] * g + m[5] * b;
        k.b[i] = m[6] * r + m[7] * g + m[8] * b;
    }
}

void runLut1d(const LookProgram::Lut1d& lut, LookChunk& k, std::uint32_t n)
{
    const float last = float(lut.entries - 1);
    const float* t = lut.rgb.data();
    float* ch[3] = {k.r, k.g, k.b};
    for (int c = 0; c < 3; ++c) {
        float* v = ch[c];
        for (std::uint32_t i = 0; i < n; ++i) {
            const float x = clamp01(v[i]) * last;
            const std::int32_t j = std::min(static_cast<std::int32_t>(x), std::int32_t(lut.entries - 2));
            const float f = x - float(j);
            const float a = t[3 * j + c], b = t[3 * (j + 1) + c];
            v[i] = a + f * (b - a);
        }
    }
}

void runLut3d(const LookProgram::Lut3d& lut, LookChunk& k, std::uint32_t count)
{
#if defined(__AVX2__)
    lut3dValuesByLoads(lut, k.r, k.g, k.b, count);
#else
    lut3dValues(lut, k.r, k.g, k.b, count);
#endif
}

template <typename Shaper>
void runShaper(const Shaper& s, LookChunk& k, std::uint32_t n)
{
#if defined(__AVX2__)
    shapeValues(s, k.r, n);
    shapeValues(s, k.g, n);
    shapeValues(s, k.b, n);
#else
    for (std::uint32_t i = 0; i < n; ++i) {
        k.r[i] = s(k.r[i]);
        k.g[i] = s(k.g[i]);
        k.b[i] = s(k.b[i]);
    }
#endif
}

constexpr float kHlgLumaR = 0.2627f, kHlgLumaG = 0.6780f, kHlgLumaB = 0.0593f;

// Display = scene x 10 Y^0.2; the shaper gives 10 Y^0.2.
void runHlgOotf(const Colour::OctaveShaper& gain, LookChunk& k, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        const float y = kHlgLumaR * k.r[i] + kHlgLumaG * k.g[i] + kHlgLumaB * k.b[i];
        const float s = y > 0.0f ? gain(y) : 0.0f;
        k.r[i] *= s;
        k.g[i] *= s;
        k.b[i] *= s;
    }
}

// Scene = display x (Y / 10)^(1 / 1.2) / Y; the shaper gives (Y / 10)^(1 / 1.2).
void runHlgInverseOotf(const Colour::OctaveShaper& root, LookChunk& k, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        const float y = kHlgLumaR * k.r[i] + kHlgLumaG * k.g[i] + kHlgLumaB * k.b[i];
        const float s = y > 1e-12f ? root(y) / y : 0.0f;
        k.r[i] *= s;
        k.g[i] *= s;
        k.b[i] *= s;
    }
}

#if defined(__AVX2__)
// The stages on eight rgb pixels held in registers, lane by lane the same operations as the chunk
// loops (so the same bits): no chunk written and read back between stages.
inline __m256 clamp01(__m256 v) { return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f)); }

// a r + b g + c b, summed left to right as the chunk loops do.
inline __m256 weighted(float a, float b, float c, __m256 r, __m256 g, __m256 bl)
{
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(a), r), _mm256_mul_ps(_mm256_set1_ps(b), g)),
                         _mm256_mul_ps(_mm256_set1_ps(c), bl));
}

void runCdl8(const LookProgram& p, const LookProgram::Cdl& c, __m256 (&v)[3])
{
    for (int ch = 0; ch < 3; ++ch) {
        const __m256 x =
            clamp01(_mm256_add_ps(_mm256_mul_ps(v[ch], _mm256_set1_ps(c.slope[ch])), _mm256_set1_ps(c.offset[ch])));
        v[ch] = c.power[ch] >= 0 ? p.octaves[c.power[ch]](x) : x;
    }
    if (c.saturation != 1.0f) {
        const __m256 luma = weighted(0.2126f, 0.7152f, 0.0722f, v[0], v[1], v[2]);
        const __m256 sat = _mm256_set1_ps(c.saturation);
        for (__m256& x : v) {
            x = clamp01(_mm256_add_ps(luma, _mm256_mul_ps(sat, _mm256_sub_ps(x, luma))));
        }
    }
}

// The HLG system gain on eight pixels: the shaper's value where the luma is above the edge, else 0.
// inverse: the shaper's value over the luma (the inverse OOTF).
void runHlgGain8(const Colour::OctaveShaper& shaper, bool inverse, __m256 (&v)[3])
{
    const __m256 y = weighted(kHlgLumaR, kHlgLumaG, kHlgLumaB, v[0], v[1], v[2]);
    const __m256 edge = _mm256_set1_ps(inverse ? 1e-12f : 0.0f);
    const __m256 shaped = shaper(y);
    const __m256 gain = inverse ? _mm256_div_ps(shaped, y) : shaped;
    const __m256 s = _mm256_and_ps(gain, _mm256_cmp_ps(y, edge, _CMP_GT_OQ));
    for (__m256& x : v) {
        x = _mm256_mul_ps(x, s);
    }
}

// One stage on eight pixels (any but the tables of colours).
void runStage8(const LookProgram& p, const LookProgram::Stage& s, __m256 (&v)[3])
{
    switch (s.kind) {
    case LookProgram::Kind::Cdl:
        runCdl8(p, p.cdls[s.index], v);
        break;
    case LookProgram::Kind::Matrix: {
        const float* m = p.matrices[s.index].m;
        const __m256 r = weighted(m[0], m[1], m[2], v[0], v[1], v[2]);
        const __m256 g = weighted(m[3], m[4], m[5], v[0], v[1], v[2]);
        const __m256 b = weighted(m[6], m[7], m[8], v[0], v[1], v[2]);
        v[0] = r, v[1] = g, v[2] = b;
        break;
    }
    case LookProgram::Kind::Uniform:
        for (__m256& c : v) {
            c = p.uniforms[s.index](c);
        }
        break;
    case LookProgram::Kind::Octave:
        for (__m256& c : v) {
            c = p.octaves[s.index](c);
        }
        break;
    case LookProgram::Kind::HlgOotf:
        runHlgGain8(p.octaves[s.index], false, v);
        break;
    case LookProgram::Kind::HlgInverseOotf:
        runHlgGain8(p.octaves[s.index], true, v);
        break;
    case LookProgram::Kind::Lut1d:
    case LookProgram::Kind::Lut3d:
        break;
    }
}

bool inRegisters(LookProgram::Kind kind) { return kind != LookProgram::Kind::Lut1d && kind != LookProgram::Kind::Lut3d; }

// True when every stage of the program has a form in registers.
bool runsInRegisters(const LookProgram& p)
{
    return std::all_of(p.stages.begin(), p.stages.end(), [](const LookProgram::Stage& s) { return inRegisters(s.kind); });
}

// The program on the row's whole groups of eight rgb pixels; returns the pixels done.
std::uint32_t runInRegisters(const LookProgram& p, const float* src, float* dst, std::uint32_t width)
{
    std::uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256 v[3];
        UlvoImageSdk::detail::unweave3(src + 3 * std::size_t(x), v[0], v[1], v[2]);
        for (const LookProgram::Stage& s : p.stages) {
            runStage8(p, s, v);
        }
        UlvoImageSdk::detail::weave3(v[0], v[1], v[2], dst + 3 * std::size_t(x));
    }
    return x;
}

// Stages [first, last) over the chunk's first n pixels, eight at a time in registers. The lanes of
// the last group past n hold earlier pixels or zeros: worked on and not used.
void runStagesInRegisters(const LookProgram& p, const LookProgram::Stage* first, const LookProgram::Stage* last,
                          LookChunk& k, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; i += 8) {
        __m256 v[3] = {_mm256_loadu_ps(k.r + i), _mm256_loadu_ps(k.g + i), _mm256_loadu_ps(k.b + i)};
        for (const LookProgram::Stage* s = first; s != last; ++s) {
            runStage8(p, *s, v);
        }
        _mm256_storeu_ps(k.r + i, v[0]);
        _mm256_storeu_ps(k.g + i, v[1]);
        _mm256_storeu_ps(k.b + i, v[2]);
    }
}
#endif

void runStages(const LookProgram& p, LookChunk& k, std::uint32_t n)
{
    for (auto it = p.stages.begin(); it != p.stages.end(); ++it) {
        const LookProgram::Stage& s = *it;
#if defined(__AVX2__)
        // A run of stages with a form in registers: one pass over the chunk.
        if (inRegisters(s.kind)) {
            const auto end = std::find_if(it, p.stages.end(), [](const LookProgram::Stage& t) { return !inRegisters(t.kind); });
            runStagesInRegisters(p, &*it, &*it + (end - it), k, n);
            it = end - 1;
            continue;
        }
#endif
        switch (s.kind) {
        case LookProgram::Kind::Cdl:
            runCdl(p, p.cdls[s.index], k, n);
            break;
        case LookProgram::Kind::Matrix:
            runMatrix(p.matrices[s.index], k, n);
            break;
        case LookProgram::Kind::Lut1d:
            runLut1d(p.lut1ds[s.index], k, n);
            break;
        case LookProgram::Kind::Lut3d:
            runLut3d(p.lut3ds[s.index], k, n);
            break;
        case LookProgram::Kind::Uniform:
            runShaper(p.uniforms[s.index], k, n);
            break;
        case LookProgram::Kind::Octave:
            runShaper(p.octaves[s.index], k, n);
            break;
        case LookProgram::Kind::HlgOotf:
            runHlgOotf(p.octaves[s.index], k, n);
            break;
        case LookProgram::Kind::HlgInverseOotf:
            runHlgInverseOotf(p.octaves[s.index], k, n);
            break;
        }
    }
}

void runLookRowFor(const LookProgram& p, const float* src, float* dst, std::uint32_t width, std::uint32_t channels)
{
    std::uint32_t start = 0;
#if defined(__AVX2__)
    if (channels == 3 && runsInRegisters(p)) {
        start = runInRegisters(p, src, dst, width);
    }
#endif
    LookChunk k{}; // zeros in the lanes a last partial group reads before any pixel was there
    for (std::uint32_t x = start; x < width; x += kLookChunk) {
        const std::uint32_t n = std::min(kLookChunk, width - x);
        if (channels == 3) {
            const float* s = src + std::size_t(x) * 3;
            std::uint32_t i = 0;
#if defined(__AVX2__)
            for (; i + 8 <= n; i += 8) {
                __m256 r, g, b;
                UlvoImageSdk::detail::unweave3(s + 3 * std::size_t(i), r, g, b);
                _mm256_storeu_ps(k.r + i, r);
                _mm256_storeu_ps(k.g + i, g);
                _mm256_storeu_ps(k.b + i, b);
            }
#endif
            for (; i < n; ++i) {
                k.r[i] = s[3 * i];
                k.g[i] = s[3 * i + 1];
                k.b[i] = s[3 * i + 2];
            }
        } else {
            const float* s = src + x;
            for (std::uint32_t i = 0; i < n; ++i) {
                k.r[i] = k.g[i] = k.b[i] = s[i];
            }
        }
        runStages(p, k, n);
        if (channels == 3) {
            float* d = dst + std::size_t(x) * 3;
            std::uint32_t i = 0;
#if defined(__AVX2__)
            for (; i + 8 <= n; i += 8) {
                UlvoImageSdk::detail::weave3(
                    _mm256_loadu_ps(k.r + i), _mm256_loadu_ps(k.g + i), _mm256_loadu_ps(k.b + i), d + 3 * std::size_t(i));
            }
#endif
            for (; i < n; ++i) {
                d[3 * i] = k.r[i];
                d[3 * i + 1] = k.g[i];
                d[3 * i + 2] = k.b[i];
            }
        } else {
            float* d = dst + x;
            for (std::uint32_t i = 0; i < n; ++i) {
                d[i] = 0.2126f * k.r[i] + 0.7152f * k.g[i] + 0.0722f * k.b[i];
            }
        }
    }
}

} // namespace

} // namespace UlvoImageSdk::Transform::detail
