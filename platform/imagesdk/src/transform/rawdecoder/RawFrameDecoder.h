#pragma once

#include "colour/LogEncoder.h"
#include "threading/TaskExecutor.h"
#include "transform/rawdecoder/Demosaic.h"
#include "transform/rawdecoder/RawDecodeSetup.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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
// demosaic or proxy, colour and log encoding, texture, then flip, flop and resampling. Frames
// are decoded in tiles of rows that the executor's threads take in turn, each tile with one of
// a few scratch slots; with texture, each texture band decodes the rows it reads with the slot
// of its index. Working memory is made on the first frame and reused.
class RawFrameDecoder {
public:
    explicit RawFrameDecoder(RawDecodeSetup setup);

    const RawDecodeSetup& setup() const { return mSetup; }
    std::uint32_t channels() const { return mSetup.mono ? 1u : 3u; }

    // rows: stored row y at frame + y * pitch; out: output row y at out + y * outPitch (bytes).
    // False when a band failed.
    bool decode(const std::uint8_t* frame, std::uint64_t pitch, const RawFrameColour& colour,
                Threading::detail::TaskExecutor& executor, std::uint8_t* out, std::uint64_t outPitch);

    // The clip plane of a frame: one byte an output pixel, rows packed (outputWidth apart), 1 where a raw sample
    // the pixel was made from (before white balance and matrix) is at or above the white level, else 0. The
    // samples of a pixel: the 3 x 3 mosaic samples around it (each of its colours; mono: its own), every stored
    // sample a binned or proxy sample sums, and every decoded pixel its resampled output reads. At a step over 1
    // only the pixels a reader of one pixel an n x n block reads (the raw decoder's clip plane contract), rows
    // packed at the stepped width. False when a band failed.
    bool clipPlane(const std::uint8_t* frame, std::uint64_t pitch, Threading::detail::TaskExecutor& executor,
                   std::uint8_t* plane, std::uint32_t step = 1);

    // Before the decode of a frame whose clip plane follows: that decode marks the clipped samples of the rows it
    // unpacks as it goes, so the next clipPlane unpacks only the rows it left. For the next decode only.
    void markClippedWhileDecoding();

private:
    // The working rows of one running tile.
    struct Band {
        std::vector<std::uint16_t> unpacked; // one stored row
        std::vector<float> window;           // five mosaic rows, split by column parity, with margins
        std::array<std::int64_t, 5> windowRow{};
        std::array<SplitRow, 5> rows{};      // the window's rows y - 2 .. y + 2 of the row being decoded
        std::vector<float> planes;           // one demosaiced row: colour x parity x pair
        std::vector<float> rgb;              // one proxy row, interleaved
        std::vector<float> linear;           // the proxy row in the camera gamut, scene linear
    };
    class SlotLease;

    void prepare(std::uint32_t slots);
    // The mosaic grid's clip cells of the rows needed marks (all rows when null).
    bool mosaicClip(const std::uint8_t* frame, std::uint64_t pitch, Threading::detail::TaskExecutor& executor,
                    const std::uint8_t* needed);
    bool steppedClipPlane(const std::uint8_t* frame, std::uint64_t pitch, Threading::detail::TaskExecutor& executor,
                          std::uint8_t* plane, std::uint32_t step);
    void unpackStored(Band& band, const std::uint8_t* frame, std::uint64_t pitch, std::uint32_t storedRow) const;
    // Stored row storedRow into row (storedWidth + 8 values), masked pixels replaced.
    void unpackInto(std::uint16_t* row, const std::uint8_t* frame, std::uint64_t pitch, std::uint32_t storedRow) const;
    // Working mosaic row r (after binning) with gains, split into even and odd columns (margins mirrored).
    void mosaicRow(Band& band, const std::uint8_t* frame, std::uint64_t pitch, const RawFrameColour& colour,
                   std::uint32_t r, float* even, float* odd) const;
    // The five window rows around mosaic row y, made where missing.
    const SplitRow* windowRows(Band& band, const std::uint8_t* frame, std::uint64_t pitch,
                               const RawFrameColour& colour, std::uint32_t y) const;
    // Demosaiced colour row y in the camera gamut, log encoded, as band.planes (colour x parity).
    const float* colourPlanes(Band& band, const std::uint8_t* frame, std::uint64_t pitch,
                              const RawFrameColour& colour, std::uint32_t y) const;
    // Decoded row y, log encoded, into dst (columns mirrored when reverse).
    void decodeRow(Band& band, const std::uint8_t* frame, std::uint64_t pitch, const RawFrameColour& colour,
                   std::uint32_t y, float* dst, bool reverse) const;
    void proxyRow(Band& band, const std::uint8_t* frame, std::uint64_t pitch, const RawFrameColour& colour,
                  std::uint32_t y) const;
    void encodeRow(const float* rgb, const RawFrameColour& colour, float* linear, float* dst, bool reverse) const;
    // Decoded row y by the setup's method (demosaic or proxy), log encoded.
    void decodeInto(Band& band, const std::uint8_t* frame, std::uint64_t pitch, const RawFrameColour& colour,
                    std::uint32_t y, float* dst, bool reverse) const;

    RawDecodeSetup mSetup;
    Colour::LogEncoder mEncoder;
    std::uint32_t mMosaicWidth = 0;
    std::uint32_t mMosaicHeight = 0;
    std::vector<Band> mBands;
    std::mutex mSlotMutex;                 // guards mFreeSlots while a frame decodes
    std::vector<std::uint32_t> mFreeSlots; // indices into mBands; capacity kept for every slot
    std::optional<TextureFilter> mTexture;
    std::vector<float> mDecoded; // the picture before resampling, when resampling follows
    // The clip plane's working grids: of the mosaic samples (one bit a cell, 64 a word, rows a whole number of
    // words apart, bits past a row's cells clear), and of the decoded pixels (a byte each; only while asked for).
    std::vector<std::uint64_t> mMosaicClip;
    std::vector<std::uint8_t> mDecodedClip;
    // While a decode marks the mosaic's clip cells: per mosaic row, whether a tile wrote its cells (the first to
    // unpack the row does; tiles share the rows at their edges). Null otherwise.
    struct ClipMarks {
        bool armed = false;            // for the next decode
        std::uint64_t* cells = nullptr; // mMosaicClip while the last decode marked it, until clipPlane
        std::unique_ptr<std::atomic<std::uint8_t>[]> rowDone;
        std::uint32_t rows = 0;
        std::uint32_t white = 0;
    };
    std::unique_ptr<ClipMarks> mMarks;
    // At a step: the mosaic rows read, and each plane column's mosaic columns [first, end).
    std::vector<std::uint8_t> mNeededRows;
    std::vector<std::uint32_t> mSteppedColumns;
};

} // namespace UlvoImageSdk::Transform::detail
