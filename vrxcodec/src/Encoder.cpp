/*
 * Compresses a packed 12-bit or 13-bit image into one frame, a slice of chunks at a time.
 * createEncoder validates the image and sets up one state and size entry per non-empty slice; each
 * encodeSlice call then claims its slice, codes its chunks into a region of the output set aside
 * for it, and records the size. A chunk is one plane row: RowGatherer unpacks its samples and
 * codeGroup codes them 16 at a time. The call that finds all slices finished closes the gaps
 * between the regions. Slices may run at the same time, since only the claim and the final step
 * take the mutex.
 */
#include "ChunkWord.h"
#include "Common.h"
#include "DecodeContext.h"
#include "EncodeContext.h"
#include "GroupCoder.h"
#include "ImageType.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace vrx {
namespace {

// Places recorded in category 4.
enum Place : uint32_t {
    kPlaceOddSize = 372,
    kPlaceWidthForPackedType = 380,
    kPlaceImageTooLarge = 390,
    kPlaceRowTooLong = 394,
    kPlace12BitTooSmall = 398,
    kPlace13BitTooSmall = 418,
    kPlaceOutputTooSmall = 704,
};

// Indexed by channel_order, then by plane. Planes 0 and 1 are the even and odd columns of even
// image rows, planes 2 and 3 those of odd rows.
constexpr const char* kChannelLetters[5] = {"????", "BgGR", "gBRG", "GRBg", "RGgB"};

uint32_t depthOf(uint32_t type)
{
    return type == 2 ? 13 : 12;
}

// Upper bound for one coded group: 16 samples take 2 * depth bytes, plus one byte, so 25 bytes at
// 12 bits and 27 at 13.
uint32_t groupBytes(uint32_t type)
{
    return 1 + 2 * depthOf(type);
}

// Rounds the width / 2 samples of a plane row up to whole groups: width 34 gives 17 samples and 2
// groups. The width must be at least 2, or the subtraction wraps.
uint64_t groupsPerChunk(uint32_t width)
{
    return (uint64_t{width} / 2 - 1) / 16 + 1;
}

struct SliceRange {
    uint64_t first;
    uint64_t count;
};

// Slices beyond the chunk count are empty; the others split the chunks as evenly as possible.
SliceRange sliceRange(uint64_t chunks, uint64_t slices, uint64_t index)
{
    uint64_t q, r;
    if (chunks < slices) {
        q = 0;
        r = chunks;
    } else {
        q = chunks / slices;
        r = chunks % slices;
    }
    // The first r slices take one extra chunk. With 10 chunks and 4 slices, q and r are both 2,
    // and the slices start at 0, 3, 6 and 8 with 3, 3, 2 and 2 chunks.
    return {q * index + std::min(r, index), q + (index < r ? 1 : 0)};
}

bool isEncodeLetter(char c)
{
    return c != 0 && std::strchr("?ABGRUVYg", c) != nullptr;
}

// encodeSlice calls this before taking the mutex; that works because it reads only table sizes and
// fields that stay fixed after creation, not the slice states.
bool encodeContextIsSound(const tarsel_vrx_encode_ctx& ctx)
{
    if (ctx.planes.size() != kPlaneCount)
        return false;
    for (const EncodePlane& p : ctx.planes) {
        if (p.width == 0 || p.height == 0 || p.depth == 0 || !isEncodeLetter(p.letter))
            return false;
    }
    return ctx.reserved == 0 && ctx.chunkOrder <= 1 && !ctx.sliceState.empty() &&
           ctx.sliceState.size() == ctx.sliceSize.size();
}

// Reads the w samples of one column parity from image row `y` of the input.
template <uint32_t Type>
class RowGatherer {
public:
    RowGatherer(const tarsel_vrx_encode_ctx& ctx, uint64_t y, unsigned parity) : mParity(parity)
    {
        const uint64_t W = uint64_t{ctx.planes[0].width} * 2;
        const uint64_t stride = W * (Type == 2 ? 13 : 12) / 8;
        // Rows follow each other without padding, so the stride comes from the width alone.
        mRow = ctx.data + y * stride;
        mRowLen = stride;
    }

    uint16_t sample(uint64_t i) const
    {
        constexpr uint32_t depthMask = Type == 2 ? 0x1FFF : 0xFFF;
        uint32_t v;
        if constexpr (Type == 1) {
            // A pair of neighbouring columns fills 3 bytes, low bits first. Bytes 21 43 65 (hex)
            // form 0x654321: the even column is 0x321, the odd one 0x654.
            const uint8_t* q = mRow + 3 * i;
            const uint32_t pair = q[0] | q[1] << 8 | q[2] << 16;
            v = mParity ? pair >> 12 : pair;
        } else if constexpr (Type == 0) {
            // Four pairs fill three words; each pair is (odd column << 12 | even column).
            const uint8_t* q = mRow + 12 * (i / 4);
            uint32_t pair;
            // The 24-bit pairs are cut from the top of each word downwards. Pair 1, for example,
            // takes the low 8 bits of word 0 as its upper part and the high 16 bits of word 1 as
            // its lower part.
            switch (i % 4) {
            case 0:
                pair = loadLe32(q) >> 8;
                break;
            case 1:
                pair = (loadLe32(q) & 0xFF) << 16 | loadLe32(q + 4) >> 16;
                break;
            case 2:
                pair = (loadLe32(q + 4) & 0xFFFF) << 8 | loadLe32(q + 8) >> 24;
                break;
            default:
                pair = loadLe32(q + 8) & 0xFFFFFF;
                break;
            }
            v = mParity ? pair >> 12 : pair;
        } else {
            // A pair takes 26 bits, so it can start inside a byte: pair 3 begins at bit 78, which
            // is byte 9 with a shift of 6.
            const uint64_t bit = 26 * i;
            const uint64_t byte = bit / 8;
            uint64_t x = 0;
            // Near the row's end fewer than 8 bytes may remain, and after the last row the
            // caller's buffer may end too. The shorter copy avoids reading past it and leaves the
            // upper bits of x zero.
            if (mRowLen - byte >= 8)
                std::memcpy(&x, mRow + byte, 8);
            else
                std::memcpy(&x, mRow + byte, static_cast<size_t>(mRowLen - byte));
            const uint32_t pair = static_cast<uint32_t>(x >> (bit % 8)) & 0x3FFFFFF;
            v = mParity ? pair >> 13 : pair;
        }
        // For an even column v still holds the whole pair; the mask removes the odd column's bits.
        return static_cast<uint16_t>(v & depthMask);
    }

private:
    const uint8_t* mRow = nullptr;
    uint64_t mRowLen = 0;
    unsigned mParity;
};

// Codes chunk c at out; returns its size (chunk word included).
template <uint32_t Type>
uint64_t encodeChunkAs(const tarsel_vrx_encode_ctx& ctx, uint64_t c, uint8_t* out)
{
    const uint64_t h = ctx.planes[0].height, w = ctx.planes[0].width;
    uint64_t imageRow;
    unsigned parity;
    // Both orders must match the sequence in which the decoder fills its rows. Plane by plane with
    // h = 100, chunk 250 is plane 2, row 50, hence image row 101, even columns. Row by row, chunk
    // 7 is image row 3, odd columns.
    if (ctx.chunkOrder == 0) {
        const uint64_t p = c / h, y = c % h;
        imageRow = 2 * y + (p >= 2 ? 1 : 0);
        parity = static_cast<unsigned>(p & 1);
    } else {
        imageRow = c / 2;
        parity = static_cast<unsigned>(c & 1);
    }
    const RowGatherer<Type> row(ctx, imageRow, parity);
    constexpr unsigned depth = Type == 2 ? 13 : 12;
    uint8_t* pos = out + kChunkWordSize;
    // Prediction restarts at 0 in each chunk, so no chunk depends on another and slices can be
    // coded in any order.
    uint16_t pred = 0;
    uint16_t s[16];
    for (uint64_t first = 0; first < w; first += 16) {
        if (w - first >= 16) {
            for (unsigned i = 0; i < 16; ++i)
                s[i] = row.sample(first + i);
        } else {
            const unsigned n = static_cast<unsigned>(w - first);
            for (unsigned i = 0; i < n; ++i)
                s[i] = row.sample(first + i);
            // Fills an incomplete last group by repeating the final sample, as codeGroup is handed
            // 16 samples each time. Here n is at least 1, so s[n - 1] exists.
            for (unsigned i = n; i < 16; ++i)
                s[i] = s[n - 1];
        }
        pos += codeGroup(s, pred, depth, pos);
        pred = s[15];
    }
    const uint64_t payload = static_cast<uint64_t>(pos - out) - kChunkWordSize;
    // Written last because the payload length is known only now. makeChunkWord keeps the low 16
    // bits of c, which is what the decoder compares.
    storeBe64(out, makeChunkWord(static_cast<uint32_t>(c), static_cast<uint32_t>(payload)));
    return payload + kChunkWordSize;
}

uint64_t encodeChunk(const tarsel_vrx_encode_ctx& ctx, uint64_t c, uint8_t* out)
{
    switch (ctx.imageType) {
    case 0:
        return encodeChunkAs<0>(ctx, c, out);
    case 1:
        return encodeChunkAs<1>(ctx, c, out);
    default:
        return encodeChunkAs<2>(ctx, c, out);
    }
}

void writeFrameHeader(const tarsel_vrx_encode_ctx& ctx, uint8_t* out)
{
    std::memcpy(out, "VRX0", 4);
    out[4] = 1;
    std::memcpy(out + 5, "TQL1", 4);
    out[9] = ctx.reserved;
    out[10] = kPlaneCount;
    out[11] = ctx.chunkOrder;
    out[12] = 1;
    for (uint32_t i = 0; i < kPlaneCount; ++i) {
        const EncodePlane& p = ctx.planes[i];
        uint8_t* record = out + 13 + 10 * i;
        record[0] = static_cast<uint8_t>(p.letter);
        storeBe32(record + 1, p.width);
        storeBe32(record + 5, p.height);
        record[9] = static_cast<uint8_t>(p.depth);
    }
}

tarsel_vrx_status createEncoder(tarsel_vrx_encode_ctx** out, uint32_t type, uint32_t channelOrder,
                                const uint8_t* data, uint64_t dataSize, uint32_t width, uint32_t height,
                                uint32_t sliceCount, uint32_t flags)
{
    auto ctx = std::make_unique<tarsel_vrx_encode_ctx>();
    const uint64_t pixels = uint64_t{width} * height;
    if (type <= 1 && dataSize < pixels * 12 / 8)
        return fail(TARSEL_VRX_ERROR_BUFFER_TOO_SMALL, kCategoryEncode, kPlace12BitTooSmall);
    if (type == 2 && dataSize < pixels * 13 / 8)
        return fail(TARSEL_VRX_ERROR_BUFFER_TOO_SMALL, kCategoryEncode, kPlace13BitTooSmall);
    if (type > 2)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    // The frame must decode to the same type, so the decoder's limits apply here too.
    if (kImageTypes[type].needsWidthMultipleOf8 && width % 8 != 0)
        return fail(TARSEL_VRX_ERROR_NOT_SUPPORTED, kCategoryEncode, kPlaceWidthForPackedType);
    if (!imageFitsSupportedRange(type, width, height))
        return fail(TARSEL_VRX_ERROR_NOT_SUPPORTED, kCategoryEncode, kPlaceImageTooLarge);
    // A chunk word holds 24 bits of payload length; a row that could need more is refused.
    if (groupsPerChunk(width) * groupBytes(type) > kMaxPayloadLength)
        return fail(TARSEL_VRX_ERROR_NOT_SUPPORTED, kCategoryEncode, kPlaceRowTooLong);

    ctx->planes.resize(kPlaneCount);
    for (uint32_t i = 0; i < kPlaneCount; ++i) {
        ctx->planes[i].letter = kChannelLetters[channelOrder][i];
        ctx->planes[i].width = width / 2;
        ctx->planes[i].height = height / 2;
        ctx->planes[i].depth = static_cast<int32_t>(depthOf(type));
    }
    // The flag and the stored byte are opposite: a set bit 0 selects order 0, plane by plane.
    ctx->chunkOrder = (flags & 1) ? 0 : 1;
    ctx->imageType = type;
    ctx->data = data;
    ctx->dataSize = dataSize;
    ctx->sliceCount = sliceCount;
    const uint64_t chunks = uint64_t{height} * 2;
    // Each image row gives two chunks. An image of height 2 has 4, so a slice_count of 16 creates
    // 4 entries and slices 4 to 15 stay empty.
    const uint64_t tables = std::min<uint64_t>(sliceCount, chunks);
    ctx->sliceState.assign(tables, kSliceNotStarted);
    ctx->sliceSize.assign(tables, 0);
    if (!encodeContextIsSound(*ctx))
        return TARSEL_VRX_ERROR_INTERNAL;
    *out = ctx.release();
    return TARSEL_VRX_SUCCESS;
}

tarsel_vrx_status encodeSlice(tarsel_vrx_encode_ctx& ctx, uint8_t* output, uint64_t outputSize,
                              uint64_t* encodedSize, uint32_t sliceIndex)
{
    if (ctx.planes.empty() || ctx.planes[0].width == 0 || ctx.planes[0].height == 0 || ctx.imageType > 2)
        return TARSEL_VRX_ERROR_INTERNAL;
    const uint32_t width = ctx.planes[0].width * 2, height = ctx.planes[0].height * 2;
    const uint64_t worst = encodeWorstCase(ctx.imageType, width, height);
    if (worst == 0)
        return TARSEL_VRX_ERROR_INTERNAL;
    if (outputSize < worst)
        return fail(TARSEL_VRX_ERROR_BUFFER_TOO_SMALL, kCategoryEncode, kPlaceOutputTooSmall);
    if (sliceIndex >= ctx.sliceCount)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    if (!encodeContextIsSound(ctx))
        return TARSEL_VRX_ERROR_INTERNAL;
    const uint64_t chunks = uint64_t{height} * 2;
    const uint64_t slices = ctx.sliceState.size();
    if (sliceIndex >= slices)
        return TARSEL_VRX_SUCCESS; // empty slice
    {
        std::lock_guard lock(ctx.mutex);
        // A slice already claimed is not coded again: a repeated call returns success, writes
        // nothing and reports size 0.
        if (ctx.sliceState[sliceIndex] != kSliceNotStarted)
            return TARSEL_VRX_SUCCESS;
        ctx.sliceState[sliceIndex] = kSliceRunning;
    }

    // The buffer holds at least the worst case, so each chunk's share covers its largest size and
    // regions cannot overlap. For type 0 at 32 x 2, 185 bytes give (185 - 53) / 4 = 33, which is
    // 25 + 8. The share depends on outputSize, so each call for a context must pass the same
    // value.
    const uint64_t budget = (outputSize - kFrameHeaderSize) / chunks;
    const SliceRange range = sliceRange(chunks, slices, sliceIndex);
    // Slice 0 starts at the header, so its recorded size includes those 53 bytes.
    uint8_t* const start = sliceIndex == 0 ? output : output + kFrameHeaderSize + range.first * budget;
    uint8_t* pos = start;
    if (sliceIndex == 0) {
        writeFrameHeader(ctx, output);
        pos += kFrameHeaderSize;
    }
    // Chunks inside a slice are written back to back; unused space arises only behind each slice.
    for (uint64_t c = range.first; c < range.first + range.count; ++c)
        pos += encodeChunk(ctx, c, pos);

    // Marking the slice and testing the others under one lock lets exactly one call see them all
    // finished, and makes the other threads' output visible to it before the join.
    std::lock_guard lock(ctx.mutex);
    ctx.sliceState[sliceIndex] = kSliceFinished;
    ctx.sliceSize[sliceIndex] = static_cast<uint64_t>(pos - start);
    if (std::any_of(ctx.sliceState.begin(), ctx.sliceState.end(), [](uint32_t s) { return s != kSliceFinished; }))
        return TARSEL_VRX_SUCCESS;
    uint64_t total = ctx.sliceSize[0];
    for (uint64_t i = 1; i < slices; ++i) {
        const SliceRange r = sliceRange(chunks, slices, i);
        const uint64_t from = kFrameHeaderSize + r.first * budget;
        // Regions move down in ascending order, so a move never overwrites a slice still waiting.
        // If slice 0 has 80 bytes and slice 1 lies at 86, slice 1 moves to 80. Source and target
        // may overlap, hence memmove.
        if (r.count != 0 && from != total)
            std::memmove(output + total, output + from, static_cast<size_t>(ctx.sliceSize[i]));
        total += ctx.sliceSize[i];
    }
    *encodedSize = total;
    return TARSEL_VRX_SUCCESS;
}

} // namespace

// Sums full-size groups, chunk words and header. Type 0 at 32 x 2 has 4 chunks of one group: 4 *
// 25 + 4 * 8 + 53 = 185 bytes.
uint64_t encodeWorstCase(uint32_t type, uint32_t width, uint32_t height)
{
    if (type > 2 || width == 0 || height == 0 || (width & 1) || (height & 1))
        return 0;
    const uint64_t chunks = uint64_t{height} * 2;
    return chunks * groupsPerChunk(width) * groupBytes(type) + chunks * kChunkWordSize + kFrameHeaderSize;
}

} // namespace vrx

extern "C" {

tarsel_vrx_status tarsel_vrx_encode_ctx_new(tarsel_vrx_encode_ctx** ctx, tarsel_vrx_image_type type,
                                           uint32_t channel_order, const void* data, uint64_t data_size,
                                           uint32_t width, uint32_t height, uint32_t slice_count, uint32_t flags)
{
    if (!ctx)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    *ctx = nullptr;
    if (!data || width == 0 || height == 0 || slice_count == 0)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    if ((width & 1) || (height & 1))
        return vrx::fail(TARSEL_VRX_ERROR_NOT_SUPPORTED, vrx::kCategoryEncode, vrx::kPlaceOddSize);
    // createEncoder uses this value unchecked as an index into the five letter rows.
    if (channel_order > 4)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    return vrx::guarded([&] {
        return vrx::createEncoder(ctx, type, channel_order, static_cast<const uint8_t*>(data), data_size, width,
                                  height, slice_count, flags);
    });
}

uint64_t tarsel_vrx_encode_sizeof_output_buffer(tarsel_vrx_image_type type, uint32_t width, uint32_t height)
{
    return vrx::encodeWorstCase(type, width, height);
}

tarsel_vrx_status tarsel_vrx_encode_do(tarsel_vrx_encode_ctx* ctx, void* output, uint64_t output_size,
                                      uint64_t* encoded_size, uint32_t slice_index)
{
    if (!ctx || !output || !encoded_size)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    *encoded_size = 0;
    return vrx::guarded([&] {
        return vrx::encodeSlice(*ctx, static_cast<uint8_t*>(output), output_size, encoded_size, slice_index);
    });
}

void tarsel_vrx_encode_destroy(tarsel_vrx_encode_ctx* ctx)
{
    delete ctx;
}

} // extern "C"
