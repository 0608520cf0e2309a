/*
 * Resamples images of four 16-bit components with a Lanczos kernel of radius 3. scaleImage hands
 * over a default policy, scaleImageOnPool splits the target rows into bands, and scaleRows
 * computes the pixels of one band. The bands share only the read-only source and write separate
 * rows, so they need no lock.
 */
#include "DalvLib/ImageUtils.h"

#include "DalvLib/PoolStl.h"
#include "Utils/ImageScaling.h"

#include <cmath>
#include <cstring>

namespace DalvLib {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr int kRadius = 3;
constexpr std::size_t kPixelBytes = 8;

float sinc(float t)
{
    if (t == 0.0f)
        return 1.0f;
    const float pt = kPi * t;
    return std::sin(pt) / pt;
}

// Zero from distance 3 on, so at most 6 source pixels per axis contribute to a target pixel.
float lanczos3(float d)
{
    const float a = std::fabs(d);
    if (a >= static_cast<float>(kRadius))
        return 0.0f;
    return sinc(a) * sinc(a / static_cast<float>(kRadius));
}

// The negated test also sends NaN to 0. The cast drops the fraction: 1234.9 becomes 1234.
std::uint16_t toComponent(float value)
{
    // Overshoot of the negative lobes is clamped, never wrapped.
    if (!(value > 0.0f))
        return 0;
    if (value >= 65535.0f)
        return 65535;
    return static_cast<std::uint16_t>(value);
}

void scaleRows(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t srcWidth, std::uint32_t srcHeight,
               std::uint32_t dstWidth, std::uint32_t dstHeight, std::uint32_t rowBegin, std::uint32_t rowEnd)
{
    const float sx = static_cast<float>(srcWidth) / static_cast<float>(dstWidth);
    const float sy = static_cast<float>(srcHeight) / static_cast<float>(dstHeight);
    const std::int64_t w = srcWidth;
    const std::int64_t h = srcHeight;
    for (std::uint32_t y = rowBegin; y < rowEnd; ++y) {
        // Maps pixel centre to pixel centre. With 4 source rows and 2 target rows sy is 2, so row
        // 0 lands at 0.5 * 2 - 0.5 = 0.5, midway between source rows 0 and 1.
        const float cy = std::fma(static_cast<float>(y) + 0.5f, sy, -0.5f);
        const std::int64_t iy = static_cast<std::int64_t>(cy);
        std::uint8_t* outRow = dst + static_cast<std::size_t>(y) * dstWidth * kPixelBytes;
        for (std::uint32_t x = 0; x < dstWidth; ++x) {
            const float cx = std::fma(static_cast<float>(x) + 0.5f, sx, -0.5f);
            const std::int64_t ix = static_cast<std::int64_t>(cx);
            float acc1 = 0.0f, acc2 = 0.0f, acc3 = 0.0f, weightSum = 0.0f;
            // Positions down to -0.5 truncate to 0; the six taps still cover the whole kernel
            // there.
            for (std::int64_t j = iy - 2; j <= iy + 3; ++j) {
                if (j < 0 || j >= h)
                    continue;
                const float rowWeight = lanczos3(cy - static_cast<float>(j));
                const std::uint8_t* srcRow = src + static_cast<std::size_t>(j) * srcWidth * kPixelBytes;
                for (std::int64_t k = ix - 2; k <= ix + 3; ++k) {
                    if (k < 0 || k >= w)
                        continue;
                    // Taps outside the image were skipped, so the weights rarely add up to 1;
                    // dividing by weightSum below keeps the brightness at the borders.
                    const float weight = rowWeight * lanczos3(cx - static_cast<float>(k));
                    std::uint16_t px[4];
                    // memcpy puts no alignment demand on the byte buffers.
                    std::memcpy(px, srcRow + static_cast<std::size_t>(k) * kPixelBytes, kPixelBytes);
                    acc1 += weight * static_cast<float>(px[1]);
                    acc2 += weight * static_cast<float>(px[2]);
                    acc3 += weight * static_cast<float>(px[3]);
                    weightSum += weight;
                }
            }
            // Component 0 is not read from the source and is written as 0.
            std::uint16_t out[4] = {0, 0, 0, 0};
            if (weightSum != 0.0f) {
                out[1] = toComponent(acc1 / weightSum);
                out[2] = toComponent(acc2 / weightSum);
                out[3] = toComponent(acc3 / weightSum);
            }
            std::memcpy(outRow + static_cast<std::size_t>(x) * kPixelBytes, out, kPixelBytes);
        }
    }
}

} // namespace

void scaleImage(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t srcWidth, std::uint32_t srcHeight,
                std::uint32_t dstWidth, std::uint32_t dstHeight)
{
    scaleImageOnPool(poolstl::execution::parallel_policy{}, src, dst, srcWidth, srcHeight, dstWidth, dstHeight);
}

void scaleImageOnPool(const poolstl::execution::parallel_policy& policy, const std::uint8_t* src, std::uint8_t* dst,
                      std::uint32_t srcWidth, std::uint32_t srcHeight, std::uint32_t dstWidth, std::uint32_t dstHeight)
{
    if (dstWidth == 0 || dstHeight == 0)
        return;
    const std::uint64_t bands = policy.pool().thread_count();
    const std::uint64_t height = dstHeight;
    std::for_each(policy, poolstl::iota_iter<std::uint64_t>(0), poolstl::iota_iter<std::uint64_t>(bands),
                  [&](std::uint64_t band) {
                      // Neighbouring bands share their boundary, so each row is covered once: 10
                      // rows in 4 bands give 0-2, 2-5, 5-7 and 7-10. The product is 64-bit and
                      // cannot overflow; with more bands than rows some bands are empty.
                      const auto begin = static_cast<std::uint32_t>(height * band / bands);
                      const auto end = static_cast<std::uint32_t>(height * (band + 1) / bands);
                      scaleRows(src, dst, srcWidth, srcHeight, dstWidth, dstHeight, begin, end);
                  });
}

std::string imageSdkVersion()
{
    return "9.0.1";
}

} // namespace DalvLib
