/*
 * Resamples an interleaved float image one output row at a time. Each axis picks its method from
 * its own shrink factor, so a pixel may be averaged along one axis and interpolated along the
 * other. A row depends only on its y and the source, so separate row ranges can be computed in any
 * order. Flip and flop change where a result is stored, not what it is made from.
 */
#include "transform/decoder/Resample.h"

#include <algorithm>
#include <cstddef>

namespace UlvoImageSdk::Transform::detail {

void resampleRows(const float* src, std::uint32_t sw, std::uint32_t sh, std::uint32_t ch, std::uint8_t* out,
                  std::uint64_t outPitch, std::uint32_t ow, std::uint32_t oh, bool flip, bool flop, std::uint32_t firstRow,
                  std::uint32_t endRow)
{
    for (std::uint32_t y = firstRow; y < endRow; ++y) {
        // outPitch counts bytes, whereas source rows are packed, sw * ch floats apart.
        float* dst = reinterpret_cast<float*>(out + std::uint64_t(flip ? oh - 1 - y : y) * outPitch);
        const double fx = double(sw) / ow, fy = double(sh) / oh;
        const bool boxX = fx >= 2.0, boxY = fy >= 2.0;
        // Source rows and weights of this output row.
        std::uint32_t y0, y1;
        double wy = 0.0;
        if (boxY) {
            // Here y1 is one past the last row. With sh = 5 and oh = 2, fy is 2.5: row 0 averages
            // source rows 0 and 1, row 1 averages 2 to 4. The max keeps at least one row, so the
            // count divided by below is not 0.
            y0 = static_cast<std::uint32_t>(y * fy);
            y1 = std::max(y0 + 1, std::min(sh, static_cast<std::uint32_t>((y + 1) * fy)));
        } else {
            // Here y1 is the second row itself, not an end. Enlarging 2 rows to 4 gives sy =
            // -0.25, 0.25, 0.75 and 1.25, the outer two clamped to 0 and 1.
            const double sy = std::clamp((y + 0.5) * fy - 0.5, 0.0, double(sh - 1));
            y0 = static_cast<std::uint32_t>(sy);
            y1 = std::min(y0 + 1, sh - 1);
            wy = sy - y0;
        }
        for (std::uint32_t x = 0; x < ow; ++x) {
            std::uint32_t x0, x1;
            double wx = 0.0;
            if (boxX) {
                x0 = static_cast<std::uint32_t>(x * fx);
                x1 = std::max(x0 + 1, std::min(sw, static_cast<std::uint32_t>((x + 1) * fx)));
            } else {
                const double sx = std::clamp((x + 0.5) * fx - 0.5, 0.0, double(sw - 1));
                x0 = static_cast<std::uint32_t>(sx);
                x1 = std::min(x0 + 1, sw - 1);
                wx = sx - x0;
            }
            float* o = dst + std::size_t(flop ? ow - 1 - x : x) * ch;
            for (std::uint32_t c = 0; c < ch; ++c) {
                const auto at = [&](std::uint32_t sx, std::uint32_t sy) {
                    return double(src[(std::size_t(sy) * sw + sx) * ch + c]);
                };
                double v = 0.0;
                if (boxX && boxY) {
                    for (std::uint32_t sy = y0; sy < y1; ++sy) {
                        for (std::uint32_t sx = x0; sx < x1; ++sx) {
                            v += at(sx, sy);
                        }
                    }
                    v /= double(y1 - y0) * (x1 - x0);
                } else if (boxX) {
                    // a and b sum the same columns on the two neighbouring rows; wy blends them,
                    // then the shared column count divides.
                    double a = 0.0, b = 0.0;
                    for (std::uint32_t sx = x0; sx < x1; ++sx) {
                        a += at(sx, y0);
                        b += at(sx, y1);
                    }
                    v = (a * (1.0 - wy) + b * wy) / (x1 - x0);
                } else if (boxY) {
                    double a = 0.0, b = 0.0;
                    for (std::uint32_t sy = y0; sy < y1; ++sy) {
                        a += at(x0, sy);
                        b += at(x1, sy);
                    }
                    v = (a * (1.0 - wx) + b * wx) / (y1 - y0);
                } else {
                    v = (at(x0, y0) * (1.0 - wx) + at(x1, y0) * wx) * (1.0 - wy) +
                        (at(x0, y1) * (1.0 - wx) + at(x1, y1) * wx) * wy;
                }
                o[c] = static_cast<float>(v);
            }
        }
    }
}

} // namespace UlvoImageSdk::Transform::detail
