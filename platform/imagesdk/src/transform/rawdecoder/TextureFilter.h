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

    // The same with the input rows from a source: source(band, r, scratch) returns picture row r
    // (width * channels floats), made in scratch (a row of that size the band owns) or found
    // elsewhere. Each band asks for its rows once each, in ascending order; band is its index,
    // below bandCount(executor). A throw fails the band.
    template <typename Source>
    bool applyRows(Source& source, Threading::detail::TaskExecutor& executor, float* out, std::size_t outStride,
                   bool flip, bool flop)
    {
        const RowSource rows{&source, [](void* context, std::uint32_t band, std::uint32_t r, float* scratch) {
                                 return static_cast<const float*>((*static_cast<Source*>(context))(band, r, scratch));
                             }};
        return run(rows, executor, out, outStride, flip, flop);
    }

    // The same with each RGB input row as six planes of width / 2 floats one after another: red
    // of the even columns, red of the odd, then green and blue alike; valid until the band's next
    // call. Three channels and an even width only (false otherwise).
    template <typename Source>
    bool applyPlaneRows(Source& source, Threading::detail::TaskExecutor& executor, float* out, std::size_t outStride,
                        bool flip, bool flop)
    {
        const RowSource rows{&source,
                             [](void* context, std::uint32_t band, std::uint32_t r, float* scratch) {
                                 return static_cast<const float*>((*static_cast<Source*>(context))(band, r, scratch));
                             },
                             true};
        return run(rows, executor, out, outStride, flip, flop);
    }

    std::uint32_t bandCount(const Threading::detail::TaskExecutor& executor) const;

private:
    struct RowSource {
        void* context;
        const float* (*row)(void* context, std::uint32_t band, std::uint32_t r, float* scratch);
        bool planes = false; // rows come as planes of even and odd columns
    };
    bool run(const RowSource& source, Threading::detail::TaskExecutor& executor, float* out, std::size_t outStride,
             bool flip, bool flop);

    // Row r of a ring at slot r % its size, rows mStride floats apart. Split rows (luma, and U
    // and V while they are still needed) are mPaddedStride apart, the row at mMargin with
    // `radius` repeated pixels before and after it; a plane of radius p keeps its last
    // ringRows(p) filtered rows, the rows the vertical sums of a step's output rows still need.
    // Null: not used.
    struct Band {
        std::vector<float> storage;
        float* y = nullptr;
        float* u = nullptr;
        float* v = nullptr;
        float* ringU = nullptr;
        float* ringV = nullptr;
        float* ringSharp = nullptr;
        float* ringDetail = nullptr;
        float* vertical = nullptr; // the vertical sums and the sharpened luma
        float* input = nullptr;    // one input row, for a source that makes its rows
    };
    void prepare(std::uint32_t bands);
    // Input row r at row (interleaved, or as planes).
    void splitRow(Band& band, const float* row, bool planes, std::uint32_t r) const;
    void filterRow(Band& band, const float* row, bool planes, std::uint32_t r) const;
    // Output rows y .. y + count - 1 (count 1 or 2) into dst[0 .. count - 1].
    void outputRows(Band& band, std::uint32_t y, std::uint32_t count, float* const* dst, bool flop) const;
    // Rows a ring of a kernel of this radius keeps (luma's split rows: radius 0).
    std::uint32_t ringRows(std::uint32_t radius) const;

    TextureSettings mSettings;
    std::uint32_t mWidth;
    std::uint32_t mHeight;
    std::uint32_t mChannels;
    std::uint32_t mRadius = 0; // the largest kernel's
    std::uint32_t mChromaRadius = 0;
    std::uint32_t mSplitRing = 1;  // rows of luma (and of U and V without noise reduction)
    std::size_t mStride = 0;
    std::size_t mMargin = 0;
    std::size_t mPaddedStride = 0;
    std::vector<float> mChroma; // Gaussian, 2 * radius + 1 taps
    std::array<float, 3> mSharp{0.25f, 0.5f, 0.25f};
    std::array<float, 7> mDetail{1 / 64.0f, 6 / 64.0f, 15 / 64.0f, 20 / 64.0f, 15 / 64.0f, 6 / 64.0f, 1 / 64.0f};
    std::vector<Band> mBands;
};

} // namespace UlvoImageSdk::Transform::detail
