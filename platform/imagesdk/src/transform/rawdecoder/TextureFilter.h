#pragma once

#include "threading/TaskExecutor.h"

#include <array>
#include <cstdint>
#include <vector>

// The texture stage of the raw pipeline, on the log-encoded picture: chroma noise reduction (a
// Gaussian blur of U = B - Y and V = R - Y, luma kept), sharpness (an unsharp mask of luma,
// radius 1) and detail (an unsharp mask of luma, radius 3). Separable kernels; edges repeat
// the border pixel. Rows run in bands on the executor, each band with its own small rings of
// split and horizontally filtered rows (each input row is read and filtered once), made on the
// first frame and reused.
namespace UlvoImageSdk::Transform::detail {

struct TextureSettings {
    float chromaSigma = 0.0f;     // UVNR-1 strength in pixels; 0: off
    float sharpnessAmount = 0.0f; // sharpness / 35
    float detailAmount = 0.0f;    // 0.5 * detail / 5

    bool active() const { return chromaSigma > 0.0f || sharpnessAmount != 0.0f || detailAmount != 0.0f; }
};

class TextureFilter {
public:
    // channels: 3 (interleaved RGB) or 1 (mono: chroma noise reduction does nothing).
    TextureFilter(const TextureSettings& settings, std::uint32_t width, std::uint32_t height, std::uint32_t channels);

    // in: the tight picture; out row y at out + y' * outStride floats (y' mirrored when flip,
    // columns mirrored when flop). in and out must not overlap. False when a band failed.
    bool apply(const float* in, Threading::detail::TaskExecutor& executor, float* out, std::size_t outStride, bool flip,
               bool flop);

private:
    // Row r of a ring at slot r % its size. Split rows (luma, and U and V while they are still
    // needed) have `radius` columns of margin at each side; a plane of radius p keeps its last
    // radius + p + 1 filtered rows, the rows its vertical sum still needs.
    struct Band {
        std::vector<float> y, u, v;
        std::vector<float> ringU, ringV, ringSharp, ringDetail;
        std::vector<float> vertical;
    };
    void prepare(std::uint32_t bands);
    void splitRow(Band& band, const float* in, std::uint32_t r) const;
    void filterRow(Band& band, const float* in, std::uint32_t r) const;
    void outputRow(Band& band, std::uint32_t y, float* dst, bool flop) const;

    TextureSettings mSettings;
    std::uint32_t mWidth;
    std::uint32_t mHeight;
    std::uint32_t mChannels;
    std::uint32_t mRadius = 0; // the largest kernel's
    std::uint32_t mChromaRadius = 0;
    std::uint32_t mSplitRing = 1;  // rows of luma (and of U and V without noise reduction)
    std::vector<float> mChroma; // Gaussian, 2 * radius + 1 taps
    std::array<float, 3> mSharp{0.25f, 0.5f, 0.25f};
    std::array<float, 7> mDetail{1 / 64.0f, 6 / 64.0f, 15 / 64.0f, 20 / 64.0f, 15 / 64.0f, 6 / 64.0f, 1 / 64.0f};
    std::vector<Band> mBands;
};

} // namespace UlvoImageSdk::Transform::detail
