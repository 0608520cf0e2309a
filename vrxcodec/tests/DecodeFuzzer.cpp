// Context creation and decoding of hostile frames and encoded frame files.
// Byte 0 selects the path: bit 7 whole-file decoding, else the image type (bits 0-2, mod 6)
// and the slice count (bits 3-5, plus 1). The rest is the frame or file, copied to a buffer of
// exactly its size so that any read past it is caught.
#include "tarsel_vrx.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr uint64_t kMaxOutput = 64 << 20;

void decodeFrame(const std::vector<uint8_t>& frame, uint32_t type, uint32_t slices)
{
    tarsel_vrx_decode_ctx* ctx = nullptr;
    const int status = tarsel_vrx_decode_ctx_new(&ctx, frame.data(), frame.size(), type, slices);
    if (!ctx) {
        if (status == 0 || status == 105)
            __builtin_trap();
        return;
    }
    uint32_t w = 0, h = 0;
    if (tarsel_vrx_decode_image_size(ctx, &w, &h) != 0)
        __builtin_trap();
    tarsel_vrx_decode_metal_sizeof_parameter_buffer(ctx);
    tarsel_vrx_decode_metal_recommended_sizeof_input_buffer(ctx);
    const uint64_t size = tarsel_vrx_decode_sizeof_output_buffer(type, w, h);
    if (size > 0 && size <= kMaxOutput) {
        std::vector<uint8_t> out(size);
        for (uint32_t i = 0; i < slices; ++i)
            tarsel_vrx_decode_do(ctx, out.data(), out.size(), i);
    }
    tarsel_vrx_decode_destroy(ctx);
}

void decodeFile(const std::vector<uint8_t>& file, uint32_t slices)
{
    tarsel_vrx_file_decode_ctx* ctx = nullptr;
    tarsel_vrx_file_decode_ctx_new_from_encoded_file(&ctx, file.data(), file.size(), slices, 1);
    if (!ctx)
        return;
    const uint64_t size = tarsel_vrx_file_decode_sizeof_output_vendor_file(ctx);
    if (size > 0 && size <= kMaxOutput) {
        std::vector<uint8_t> out(size);
        for (uint32_t i = 0; i < slices; ++i)
            tarsel_vrx_file_decode_execute_vendor_file(ctx, out.data(), out.size(), i);
    }
    tarsel_vrx_file_decode_destroy(ctx);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t select = data[0];
    const std::vector<uint8_t> bytes(data + 1, data + size);
    if (bytes.empty())
        return 0;
    const uint32_t slices = ((select >> 3) & 7) + 1;
    if (select & 0x80)
        decodeFile(bytes, slices);
    else
        decodeFrame(bytes, (select & 7) % 6, slices);
    return 0;
}
