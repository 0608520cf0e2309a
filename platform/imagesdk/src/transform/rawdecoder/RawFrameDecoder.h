#pragma once

#include "colour/OctaveShaper.h"
#include "threading/TaskExecutor.h"
#include "transform/rawdecoder/RawDecodeSetup.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace UlvoImageSdk::Transform::detail {

// The per-frame colour of the raw pipeline: mosaic gains and the matrix to the camera gamut,
// with the exposure scale folded in.
struct RawFrameColour {
    std::array<float, 3> gains{1.0f, 1.0f, 1.0f};
    std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    float scale = 1.0f;
};

RawFrameColour rawFrameColour(const RawDecodeSetup& setup, double kelvin, double tint, double exposureIndex);

// Decodes raw frames of one setup: unpacking, masked pixels, white balance, binning,
// demosaic or proxy, colour and log encoding, texture, then flip, flop and resampling. Working memory
// is made on the first frame and reused; frames are decoded in bands of rows on the executor.
class RawFrameDecoder {
public:
    explicit RawFrameDecoder(RawDecodeSetup setup);

    const RawDecodeSetup& setup() const { return mSetup; }
    std::uint32_t channels() const { return mSetup.mono ? 1u : 3u; }

    // rows: stored row y at frame + y * pitch; out: output row y at out + y * outPitch (bytes).
    // False when a band failed.
    bool decode(const std::uint8_t* frame, std::uint64_t pitch, const RawFrameColour& colour,
                Threading::detail::TaskExecutor& executor, std::uint8_t* out, std::uint64_t outPitch);

private:
    struct Band {
        std::vector<std::uint16_t> unpacked; // one stored row
        std::vector<float> window;           // five mosaic rows with margins
        std::array<std::int64_t, 5> windowRow{};
        std::vector<float> rgb;              // one decoded row, interleaved
        std::vector<float> linear;           // the row in the camera gamut, scene linear
    };

    void prepare(std::uint32_t bands);
    void unpackStored(Band& band, const std::uint8_t* frame, std::uint64_t pitch, std::uint32_t storedRow) const;
    // Working mosaic row r (after binning) with gains, into dst (margins mirrored).
    void mosaicRow(Band& band, const std::uint8_t* frame, std::uint64_t pitch, const RawFrameColour& colour,
                   std::uint32_t r, float* dst) const;
    void decodeRow(Band& band, const std::uint8_t* frame, std::uint64_t pitch, const RawFrameColour& colour,
                   std::uint32_t y) const;
    void proxyRow(Band& band, const std::uint8_t* frame, std::uint64_t pitch, const RawFrameColour& colour,
                  std::uint32_t y) const;
    void encodeRow(const float* rgb, const RawFrameColour& colour, float* linear, float* dst, bool reverse) const;

    RawDecodeSetup mSetup;
    Colour::OctaveShaper mShaper;
    std::uint32_t mMosaicWidth = 0;
    std::uint32_t mMosaicHeight = 0;
    std::vector<Band> mBands;
    std::optional<TextureFilter> mTexture;
    std::vector<float> mDecoded;  // decoded image, when texture or resampling follow
    std::vector<float> mTextured; // after texture, when resampling follows
};

} // namespace UlvoImageSdk::Transform::detail
