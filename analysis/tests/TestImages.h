/*
 * Builds small test pictures in memory and lends them out as ImageView, in 16-bit RGBA or in float
 * RGB converted from it. The views point into the sample vectors, so a picture must outlive its
 * views and its samples must not be resized meanwhile.
 */
#pragma once

#include "DalvAnalysis/Image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// Pictures for the tests, made pixel by pixel from a function of the position.
struct U16Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t> samples; // RGBA

    // Calls rgb once per pixel, row by row from the left, so a function that draws random numbers
    // gives a repeatable picture. Alpha is set to full scale.
    U16Picture(std::uint32_t w, std::uint32_t h,
        const std::function<std::array<std::uint16_t, 3>(std::uint32_t, std::uint32_t)>& rgb)
        : width(w), height(h), samples(std::size_t(w) * h * 4)
    {
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const auto v = rgb(x, y);
                std::uint16_t* p = &samples[(std::size_t(y) * w + x) * 4];
                p[0] = v[0];
                p[1] = v[1];
                p[2] = v[2];
                p[3] = 65535;
            }
        }
    }

    DalvAnalysis::ImageView view() const
    {
        // A row is width * 8 bytes: four samples of two bytes each.
        return DalvAnalysis::ImageView{reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2,
            width, height, std::uint64_t(width) * 8, DalvAnalysis::PixelLayout::RgbaU16};
    }
};

// A picture as packed float RGB, its 16-bit range mapped to -0.1 .. 1.1 (past both ends of 0 .. 1).
struct FloatPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> samples; // RGB

    explicit FloatPicture(const U16Picture& from)
        : width(from.width), height(from.height), samples(std::size_t(from.width) * from.height * 3)
    {
        // Steps four samples in the source for three here, which drops alpha. 0 becomes -0.1 and
        // 65535 becomes 1.1.
        for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
            for (int c = 0; c < 3; ++c)
                samples[i * 3 + c] = from.samples[i * 4 + c] / 65535.0f * 1.2f - 0.1f;
        }
    }

    DalvAnalysis::ImageView view() const
    {
        // Three floats of four bytes make 12 bytes per pixel.
        return DalvAnalysis::ImageView{reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 4,
            width, height, std::uint64_t(width) * 12, DalvAnalysis::PixelLayout::RgbF32};
    }
};
