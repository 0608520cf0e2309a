// Buffer sizes for Metal decoding; they need no GPU.
#include "DecodeContext.h"

extern "C" {

// One 32-bit row start per plane row: 4 planes of 540 rows need 8640 bytes. metalDecode treats 0
// as an error.
uint64_t tarsel_vrx_decode_metal_sizeof_parameter_buffer(const tarsel_vrx_decode_ctx* ctx)
{
    if (!ctx || ctx->planes.empty())
        return 0;
    return uint64_t{ctx->planes.size()} * ctx->planes[0].height * 4;
}

uint64_t tarsel_vrx_decode_metal_recommended_sizeof_input_buffer(const tarsel_vrx_decode_ctx* ctx)
{
    if (!ctx || ctx->planes.empty())
        return 0;
    const vrx::PlaneEntry& p = ctx->planes[0];
    if (p.width == 0 || p.height == 0 || p.depth == 0)
        return 0;
    const uint64_t groups = (uint64_t{p.width} + 15) / 16;
    // Each group is counted as raw: a mode byte and two sets of depth bytes, so 25 bytes at depth
    // 12.
    return vrx::kFrameHeaderSize + 32 * uint64_t{p.height} + 4 * uint64_t{p.height} * groups * (2 * p.depth + 1);
}

} // extern "C"
