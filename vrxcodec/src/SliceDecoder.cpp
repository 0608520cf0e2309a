/*
 * Decodes one band of image rows from a prepared context into the caller's buffer. The C entry
 * point refuses null pointers before decodeSlice dereferences them, and decodeSlice checks sizes
 * and slice index before it writes. Rows are placed by their position in the whole image, so
 * output points at the full image for any slice, and different slices write different rows.
 */
#include "Common.h"
#include "DecodeContext.h"
#include "ImageType.h"
#include "RowDecoder.h"

namespace vrx {
namespace {

constexpr uint32_t kPlaceOutputTooSmall = 610;

tarsel_vrx_status decodeSlice(const tarsel_vrx_decode_ctx& ctx, uint8_t* output, uint64_t outputBytes,
                              uint32_t sliceIndex)
{
    if (ctx.planes.empty())
        return TARSEL_VRX_ERROR_INTERNAL;
    const PlaneEntry& p0 = ctx.planes[0];
    const uint64_t width = uint64_t{p0.width} * 2, height = uint64_t{p0.height} * 2;
    const uint64_t need = width <= UINT32_MAX && height <= UINT32_MAX
                              ? outputSize(ctx.imageType, static_cast<uint32_t>(width), static_cast<uint32_t>(height))
                              : 0;
    if (ctx.imageType >= kImageTypeCount || need == 0)
        return TARSEL_VRX_ERROR_INTERNAL;
    if (outputBytes < need)
        return fail(TARSEL_VRX_ERROR_BUFFER_TOO_SMALL, kCategoryDecode, kPlaceOutputTooSmall);
    // This also refuses a sliceCount of 0, so the divisions below never divide by zero.
    if (sliceIndex >= ctx.sliceCount)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    if (!contextIsSound(ctx))
        return TARSEL_VRX_ERROR_INTERNAL;

    // The first r slices take one extra row. Height 20 in 3 slices gives q = 6, r = 2 and the rows
    // 0-6, 7-13 and 14-19. With more slices than rows, the surplus slices are empty and succeed.
    const uint64_t n = ctx.sliceCount, q = height / n, r = height % n;
    const uint64_t first = sliceIndex * q + std::min<uint64_t>(sliceIndex, r);
    const uint64_t last = std::min(height, first + q + (sliceIndex < r ? 1 : 0));

    const Layout layout = layoutFor(ctx.imageType, ctx.layoutCode == kLayoutTql0);
    const uint32_t w = p0.width, depth = p0.depth;
    const uint64_t rowLen = rowBytes(ctx.imageType, w);
    bool damaged = false;
    for (uint64_t y = first; y < last; ++y) {
        const uint64_t k = y / 2;
        // Even image rows come from planes 0 and 1, odd ones from planes 2 and 3: y = 7 reads row
        // 3 of planes 2 and 3.
        const PlaneEntry& a = ctx.planes[(y & 1) * 2];
        const PlaneEntry& b = ctx.planes[(y & 1) * 2 + 1];
        const RowSource src{a.rowStart[k], a.rowEnd[k], b.rowStart[k], b.rowEnd[k]};
        // The |= does not short-circuit, so rows after a damaged one are still decoded.
        damaged |= decodeRowAs(layout, ctx.frame, ctx.frameSize, w, depth, src,
                               output + rowOffset(ctx.imageType, w, y), rowLen);
    }
    return damaged ? TARSEL_VRX_ERROR_BITSTREAM_CORRUPTED : TARSEL_VRX_SUCCESS;
}

} // namespace
} // namespace vrx

extern "C" tarsel_vrx_status tarsel_vrx_decode_do(const tarsel_vrx_decode_ctx* ctx, void* output,
                                                  uint64_t output_size, uint32_t slice_index)
{
    if (!ctx || !output)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    return vrx::guarded(
        [&] { return vrx::decodeSlice(*ctx, static_cast<uint8_t*>(output), output_size, slice_index); });
}
