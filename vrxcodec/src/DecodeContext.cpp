/*
 * Parses the 53-byte header of an encoded frame and indexes where each plane row's payload lies,
 * without decoding a sample. tarsel_vrx_decode_ctx_new checks the arguments, then createContext
 * validates the header, sizes the row tables and lets one Indexer walk the chunks in the order the
 * header states. The Indexer carries its cursor and expected sequence number from one row to the
 * next, so the slots must be filled in exactly the stored order. Damage behind a valid header does
 * not stop creation: rows without a chunk keep offset 0 and the status becomes 105.
 */
#include "DecodeContext.h"

#include "ChunkWord.h"
#include "Common.h"
#include "ImageType.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace vrx {
namespace {

// Places recorded in category 3.
enum Place : uint32_t {
    kPlaceTooShortForHeader = 226,
    kPlaceMagic = 236,
    kPlaceHeaderBytes = 252,
    kPlaceUnsupportedLayout = 264,
    kPlaceTooShortForPlanes = 271,
    kPlaceRowsBeyondFrame = 272,
    kPlaceChannelLetter = 287,
    // Shared by three tests: sides that are zero or too large, a depth outside 1 to 63, and a
    // product that overflows.
    kPlaceDimensions = 319,
    kPlaceImageTooLarge = 320,
    kPlaceUnequalPlanes = 328,
    kPlaceDepthUnsupported = 344,
    kPlaceDepthForImageType = 350,
    kPlaceWidthForPackedType = 356,
};

// Frames beyond this size cannot be in memory; refusing them keeps every offset sum exact.
constexpr uint64_t kMaxFrameSize = uint64_t{1} << 48;

// A damaged frame may still index its rows; the tables are bounded by what the frame could hold
// (8 bytes a chunk word) or by this many rows, whichever is larger.
constexpr uint64_t kRowsWithoutFrameBytes = 65536;

bool isChannelLetter(uint8_t c)
{
    // strchr also matches the terminating zero of its string, so without the second test a zero
    // byte would pass as a letter.
    return std::strchr("?ABGRUVYg", c) != nullptr && c != 0;
}

// First "RO" at or after `from`, or the frame's end.
uint64_t findTag(const uint8_t* frame, uint64_t size, uint64_t from)
{
    if (from >= size)
        return size;
    const uint8_t* p = frame + from;
    const uint8_t* end = frame + size;
    while (p + 1 < end) {
        // The search stops one byte short of the end, which keeps p[1] inside the frame; an 'R' in
        // the last byte cannot begin a tag.
        const void* hit = std::memchr(p, 'R', static_cast<size_t>(end - p - 1));
        if (!hit)
            break;
        p = static_cast<const uint8_t*>(hit);
        if (p[1] == 'O')
            return static_cast<uint64_t>(p - frame);
        ++p;
    }
    return size;
}

struct Indexer {
    const uint8_t* frame;
    uint64_t size;
    uint64_t cursor = kFrameHeaderSize;
    uint32_t expected = 0;
    bool damaged = false;

    // Fills one row slot; false when fewer than 8 bytes remain.
    bool fill(PlaneEntry& plane, uint32_t row)
    {
        // Retries the same row until an intact word turns up or the frame ends. A round that finds
        // no intact word moves the cursor at least 8 bytes forward, so the loop terminates.
        for (;;) {
            if (cursor > size || size - cursor < kChunkWordSize) {
                damaged = true;
                return false;
            }
            uint64_t word = loadBe64(frame + cursor);
            if (chunkWordIntact(word)) {
                // The word stores only 16 bits of the number, so the chunk after 65535 is expected
                // to carry 0 again.
                if (chunkSequence(word) == (expected & 0xFFFF)) {
                    uint64_t start = cursor + kChunkWordSize;
                    plane.rowStart[row] = start;
                    // The length is not compared with the frame size here, so rowEnd can lie
                    // beyond the frame; whoever reads the payload has to check it.
                    plane.rowEnd[row] = start + chunkLength(word);
                    cursor = plane.rowEnd[row];
                } else {
                    // The cursor stays on this word so that the next row is tested against it.
                    // With chunks 0, 1 and 3 present, the slot for 2 stays empty and the following
                    // call matches 3.
                    damaged = true;
                }
                ++expected;
                return true;
            }
            cursor = findTag(frame, size, cursor + kChunkWordSize);
            damaged = true;
        }
    }
};

tarsel_vrx_status createContext(tarsel_vrx_decode_ctx** out, const uint8_t* frame, uint64_t size, uint32_t type,
                                uint32_t sliceCount)
{
    auto ctx = std::make_unique<tarsel_vrx_decode_ctx>();
    ctx->frame = frame;
    ctx->frameSize = size;
    ctx->imageType = type;
    ctx->sliceCount = sliceCount;

    // The fixed fields end at byte 12, so 13 bytes are needed before they may be read.
    if (size <= 12)
        return fail(TARSEL_VRX_ERROR_BUFFER_TOO_SMALL, kCategoryDecode, kPlaceTooShortForHeader);
    if (std::memcmp(frame, "VRX0", 4) != 0)
        return fail(TARSEL_VRX_ERROR_NOT_VRX, kCategoryDecode, kPlaceMagic);
    if (frame[4] > 1)
        return TARSEL_VRX_ERROR_VERSION_TOO_HIGH;
    if (frame[4] == 0)
        return TARSEL_VRX_ERROR_VERSION_TOO_LOW;
    const uint8_t reserved = frame[9], planeCount = frame[10], chunkOrder = frame[11], format = frame[12];
    if (reserved != 0 || planeCount == 0 || chunkOrder > 1 || format > 1)
        return fail(TARSEL_VRX_ERROR_BITSTREAM_INVALID, kCategoryDecode, kPlaceHeaderBytes);
    ctx->layoutCode = loadBe32(frame + 5);
    ctx->reserved = reserved;
    ctx->chunkOrder = chunkOrder;
    if (planeCount != kPlaneCount || format != 1)
        return fail(TARSEL_VRX_ERROR_NOT_SUPPORTED, kCategoryDecode, kPlaceUnsupportedLayout);
    if (size <= 52)
        return fail(TARSEL_VRX_ERROR_BUFFER_TOO_SMALL, kCategoryDecode, kPlaceTooShortForPlanes);

    ctx->planes.resize(kPlaneCount);
    for (uint32_t i = 0; i < kPlaneCount; ++i) {
        // Records of 10 bytes follow the fixed fields: letter, big-endian width and height, depth.
        // The fourth starts at 43 and ends at 52, the last header byte.
        const uint8_t* record = frame + 13 + 10 * i;
        PlaneEntry& plane = ctx->planes[i];
        if (!isChannelLetter(record[0]))
            return fail(TARSEL_VRX_ERROR_BITSTREAM_INVALID, kCategoryDecode, kPlaceChannelLetter);
        plane.width = loadBe32(record + 1);
        plane.height = loadBe32(record + 5);
        plane.depth = record[9];
        // Sides stay below 2^31 because the image is twice as wide and high as a plane and is
        // reported in 32 bits.
        if (plane.width == 0 || plane.height == 0 || (plane.width >> 31) || (plane.height >> 31))
            return fail(TARSEL_VRX_ERROR_BITSTREAM_INVALID, kCategoryDecode, kPlaceDimensions);
        if (plane.depth < 1 || plane.depth > 63)
            return fail(TARSEL_VRX_ERROR_BITSTREAM_INVALID, kCategoryDecode, kPlaceDimensions);
        // Tests by division that width * height * depth fits 64 bits, since the product itself
        // could wrap.
        if (UINT64_MAX / plane.depth / plane.height < plane.width)
            return fail(TARSEL_VRX_ERROR_BITSTREAM_INVALID, kCategoryDecode, kPlaceDimensions);
        const PlaneEntry& first = ctx->planes[0];
        if (plane.width != first.width || plane.height != first.height || plane.depth != first.depth)
            return fail(TARSEL_VRX_ERROR_NOT_SUPPORTED, kCategoryDecode, kPlaceUnequalPlanes);
        if (plane.depth != 12 && plane.depth != 13)
            return fail(TARSEL_VRX_ERROR_NOT_SUPPORTED, kCategoryDecode, kPlaceDepthUnsupported);
        if (plane.depth > kImageTypes[type].maxDepth)
            return fail(TARSEL_VRX_ERROR_INVALID_ARGUMENTS, kCategoryDecode, kPlaceDepthForImageType);
    }

    // These are plane sizes; the image is 2w by 2h. An image width that is a multiple of 8
    // therefore means w is a multiple of 4.
    const uint32_t w = ctx->planes[0].width, h = ctx->planes[0].height;
    // Sizes of the output must fit 32 bits, so no caller can size its buffer from a wrapped value.
    if (!imageFitsSupportedRange(type, uint64_t{w} * 2, uint64_t{h} * 2))
        return fail(TARSEL_VRX_ERROR_BITSTREAM_INVALID, kCategoryDecode, kPlaceImageTooLarge);
    // Packed types 0 and 2 would spill past a row's end or share bytes between rows.
    if (kImageTypes[type].needsWidthMultipleOf8 && w % 4 != 0)
        return fail(TARSEL_VRX_ERROR_NOT_SUPPORTED, kCategoryDecode, kPlaceWidthForPackedType);
    // Checked before the tables are allocated, so that a tiny frame with a huge height cannot
    // demand huge tables. Up to h = 16384, which gives 65536 rows, passes whatever the frame size.
    const uint64_t rows = uint64_t{kPlaneCount} * h;
    if (rows > kRowsWithoutFrameBytes && rows > (size - kFrameHeaderSize) / kChunkWordSize)
        return fail(TARSEL_VRX_ERROR_BUFFER_TOO_SMALL, kCategoryDecode, kPlaceRowsBeyondFrame);

    for (PlaneEntry& plane : ctx->planes) {
        plane.rowStart.assign(h, 0);
        plane.rowEnd.assign(h, 0);
    }

    Indexer index{frame, size};
    if (chunkOrder == 0) {
        for (PlaneEntry& plane : ctx->planes) {
            for (uint32_t r = 0; r < h; ++r) {
                // Leaves only the inner loop. The cursor does not move after a failure, so each
                // later fill fails at once as well.
                if (!index.fill(plane, r))
                    break;
            }
        }
    } else {
        for (uint32_t r = 0; r < h; ++r) {
            for (PlaneEntry& plane : ctx->planes) {
                if (!index.fill(plane, r))
                    break;
            }
        }
    }

    if (!contextIsSound(*ctx))
        return TARSEL_VRX_ERROR_INTERNAL;
    // The cursor test catches a last chunk whose length runs past the frame, because no further
    // fill call would notice it.
    const bool damaged = index.damaged || index.cursor > size;
    *out = ctx.release();
    return damaged ? TARSEL_VRX_ERROR_BITSTREAM_CORRUPTED : TARSEL_VRX_SUCCESS;
}

} // namespace

// True means that each of the four planes has both tables sized to its height, so any row below
// height can be indexed.
bool contextIsSound(const tarsel_vrx_decode_ctx& ctx)
{
    if (ctx.planes.size() != kPlaneCount)
        return false;
    for (const PlaneEntry& plane : ctx.planes) {
        if (plane.width == 0 || plane.height == 0 || plane.depth == 0)
            return false;
        if (plane.rowStart.empty() || plane.rowStart.size() != plane.rowEnd.size() ||
            plane.rowStart.size() != plane.height)
            return false;
        if (plane.width != ctx.planes[0].width || plane.height != ctx.planes[0].height ||
            plane.depth != ctx.planes[0].depth)
            return false;
    }
    return ctx.reserved == 0 && ctx.chunkOrder <= 1 && ctx.imageType < kImageTypeCount && ctx.sliceCount != 0 &&
           ctx.frame != nullptr;
}

} // namespace vrx

extern "C" {

tarsel_vrx_status tarsel_vrx_decode_ctx_new(tarsel_vrx_decode_ctx** ctx, const void* frame, uint64_t frame_size,
                                           tarsel_vrx_image_type type, uint32_t slice_count)
{
    if (!ctx)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    *ctx = nullptr;
    // The size limit also keeps cursor + 8 + a 24-bit length far from 64-bit overflow in the
    // Indexer.
    if (type >= vrx::kImageTypeCount || !frame || slice_count == 0 || frame_size > vrx::kMaxFrameSize)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    return vrx::guarded([&] {
        return vrx::createContext(ctx, static_cast<const uint8_t*>(frame), frame_size, type, slice_count);
    });
}

tarsel_vrx_status tarsel_vrx_decode_image_size(const tarsel_vrx_decode_ctx* ctx, uint32_t* width, uint32_t* height)
{
    if (!ctx || !width || !height || ctx->planes.empty())
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    *width = ctx->planes[0].width * 2;
    *height = ctx->planes[0].height * 2;
    return TARSEL_VRX_SUCCESS;
}

void tarsel_vrx_decode_destroy(tarsel_vrx_decode_ctx* ctx)
{
    delete ctx;
}

} // extern "C"
