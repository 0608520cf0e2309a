#pragma once

// The row kernels as templates, compiled once per instruction set: each including file gets
// its own copies (internal linkage), so kernels built for different sets never mix.
#include "transform/converter/RowConversion.h"

#include <algorithm>
#include <cstring>

namespace UlvoImageSdk::Transform::detail {

namespace {


// Rows go through planar float chunks small enough for the first-level cache; the loops
// over a chunk have no branches, so the compiler vectorises them.
constexpr std::uint32_t kChunk = 64;

struct Planar {
    float r[kChunk];
    float g[kChunk];
    float b[kChunk];
    float a[kChunk];
};

// 16-bit video levels: 10-bit codes x 64.
constexpr float kYOffset = 4096.0f;
constexpr float kYRange = 56064.0f; // 60160 - 4096
constexpr float kCOffset = 32768.0f;
constexpr float kCRange = 57344.0f; // 61440 - 4096
constexpr float kU16 = 65535.0f;
constexpr float kLumaR = 0.2126f, kLumaG = 0.7152f, kLumaB = 0.0722f;

struct Coefficients {
    explicit Coefficients(const YCbCrMatrix& m)
        : kr(m.kr), kg(1.0f - m.kr - m.kb), kb(m.kb), cbScale(0.5f / (1.0f - m.kb)), crScale(0.5f / (1.0f - m.kr)),
          crToR(2.0f * (1.0f - m.kr)), cbToB(2.0f * (1.0f - m.kb)), cbToG(-cbToB * m.kb / kg), crToG(-crToR * m.kr / kg)
    {
    }
    float kr, kg, kb;
    float cbScale, crScale;       // RGB to Cb, Cr
    float crToR, cbToB, cbToG, crToG; // Y'CbCr to RGB
};

// Rounded, clamped to the 16-bit range; NaN gives 0.
inline std::uint16_t code16(float scaled)
{
    float s = scaled + 0.5f;
    s = s > 0.0f ? s : 0.0f;
    s = s < kU16 ? s : kU16;
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(s));
}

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
            const float y = (s[4 * i + 1] - kYOffset) * (1.0f / kYRange);
            const float cb = (s[4 * i + 2] - kCOffset) * (1.0f / kCRange);
            const float cr = (s[4 * i + 3] - kCOffset) * (1.0f / kCRange);
            p.a[i] = s[4 * i] * inv;
            p.r[i] = y + c.crToR * cr;
            p.g[i] = y + c.cbToG * cb + c.crToG * cr;
            p.b[i] = y + c.cbToB * cb;
        }
    }
}

template <PixelFormat F>
void pack(const Planar& p, std::uint32_t n, std::uint8_t* dst, const Coefficients& c)
{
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
            const float y = c.kr * p.r[i] + c.kg * p.g[i] + c.kb * p.b[i];
            const float cb = (p.b[i] - y) * c.cbScale;
            const float cr = (p.r[i] - y) * c.crScale;
            d[4 * i] = code16(p.a[i] * kU16);
            d[4 * i + 1] = code16(kYOffset + y * kYRange);
            d[4 * i + 2] = code16(kCOffset + cb * kCRange);
            d[4 * i + 3] = code16(kCOffset + cr * kCRange);
        }
    }
}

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

template <PixelFormat In, PixelFormat Out>
void convertRow(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width, const YCbCrMatrix& matrix)
{
    if constexpr (In == Out) {
        std::memcpy(dst, src, std::size_t(width) * bytesOf(In));
    } else {
        const Coefficients c(matrix);
        Planar p;
        for (std::uint32_t x = 0; x < width; x += kChunk) {
            const std::uint32_t n = std::min(kChunk, width - x);
            unpack<In>(src + std::size_t(x) * bytesOf(In), n, p, c);
            pack<Out>(p, n, dst + std::size_t(x) * bytesOf(Out), c);
        }
    }
}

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
