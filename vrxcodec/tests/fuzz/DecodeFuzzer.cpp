// Context creation and decoding of hostile frames and encoded frame files.
// Byte 0 selects the path: bit 7 whole-file conversion (bit 6 set: a raw file is encoded and must
// decode back to itself; clear: an encoded file is decoded), else the image type (bits 0-2, mod 6)
// and the slice count (bits 3-5, plus 1); bit 6 also decodes the frame on Metal (both device
// classes) and requires the CPU's bytes. The rest is the frame or file, copied to a buffer of
// exactly its size so that any read past it is caught.
#include "Metal/Metal.h"
#include "tarsel_vrx.h"

#include <cstring>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr uint64_t kMaxOutput = 64 << 20;
constexpr uint64_t kMaxMetalOutput = 4 << 20;

struct Gpu {
    MTL::Ref<MTL::Device> device;
    MTL::Ref<MTL::CommandQueue> queue;
};

Gpu& gpu(bool classOne)
{
    static Gpu gpus[2] = {
        [] {
            Gpu g;
            g.device = MTL::Ref<MTL::Device>::adopt(MTL::Device::createSystemDefaultDevice());
            g.queue = MTL::Ref<MTL::CommandQueue>::adopt(g.device->newCommandQueue());
            return g;
        }(),
        [] {
            MTL::DeviceProperties props;
            props.families = {MTL::GPUFamily::Mac2};
            Gpu g;
            g.device = MTL::Ref<MTL::Device>::adopt(MTL::Device::create(props));
            g.queue = MTL::Ref<MTL::CommandQueue>::adopt(g.device->newCommandQueue());
            return g;
        }(),
    };
    return gpus[classOne ? 0 : 1];
}

// The GPU path must write exactly what the CPU path wrote.
void compareWithMetal(const tarsel_vrx_decode_ctx* ctx, const std::vector<uint8_t>& frame,
                      const std::vector<uint8_t>& cpu)
{
    for (bool classOne : {true, false}) {
        Gpu& g = gpu(classOne);
        using MTL::Ref;
        auto params = Ref<MTL::Buffer>::adopt(g.device->newBuffer(
            tarsel_vrx_decode_metal_sizeof_parameter_buffer(ctx), MTL::StorageMode::Shared));
        auto input = Ref<MTL::Buffer>::adopt(g.device->newBuffer(frame.data(), frame.size(), MTL::StorageMode::Shared));
        auto output = Ref<MTL::Buffer>::adopt(g.device->newBuffer(cpu.size(), MTL::StorageMode::Shared));
        if (!params || !input || !output)
            return;
        const int s = tarsel_vrx_decode_metal_do(ctx, g.queue.get(), params.get(), input.get(), 0, output.get(), 1);
        if (s == 203)
            return; // planes beyond the kernels' 16-bit sizes
        if (s != 0 || std::memcmp(output->contents(), cpu.data(), cpu.size()) != 0)
            __builtin_trap();
    }
}

void decodeFrame(const std::vector<uint8_t>& frame, uint32_t type, uint32_t slices, bool metal)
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
        if (metal && frame.size() > 0 && size <= kMaxMetalOutput)
            compareWithMetal(ctx, frame, out);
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

// Raw file -> encoded file -> raw file must give back the same bytes.
void roundTripRawFile(const std::vector<uint8_t>& raw, uint32_t slices)
{
    tarsel_vrx_file_encode_ctx* enc = nullptr;
    if (tarsel_vrx_file_encode_ctx_new_from_vendor_file(&enc, raw.data(), raw.size(), slices) != 0)
        return;
    const uint64_t worst = tarsel_vrx_file_encode_sizeof_output_encoded_file(enc);
    if (worst == 0 || worst > kMaxOutput) {
        tarsel_vrx_file_encode_destroy(enc);
        return;
    }
    std::vector<uint8_t> encoded(worst);
    uint64_t size = 0;
    for (uint32_t i = 0; i < slices; ++i) {
        if (tarsel_vrx_file_encode_execute_encoded_file(enc, encoded.data(), encoded.size(), &size, i) != 0)
            __builtin_trap();
    }
    tarsel_vrx_file_encode_destroy(enc);
    if (size == 0 || size > encoded.size())
        __builtin_trap();
    encoded.resize(size);
    tarsel_vrx_file_decode_ctx* dec = nullptr;
    if (tarsel_vrx_file_decode_ctx_new_from_encoded_file(&dec, encoded.data(), encoded.size(), slices, 0) != 0)
        __builtin_trap();
    std::vector<uint8_t> back(tarsel_vrx_file_decode_sizeof_output_vendor_file(dec));
    for (uint32_t i = 0; i < slices; ++i) {
        if (tarsel_vrx_file_decode_execute_vendor_file(dec, back.data(), back.size(), i) != 0)
            __builtin_trap();
    }
    tarsel_vrx_file_decode_destroy(dec);
    if (back != raw)
        __builtin_trap();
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
    if ((select & 0xC0) == 0xC0)
        roundTripRawFile(bytes, slices);
    else if (select & 0x80)
        decodeFile(bytes, slices);
    else
        decodeFrame(bytes, (select & 7) % 6, slices, (select & 0x40) != 0);
    return 0;
}
