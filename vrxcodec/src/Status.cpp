/*
 * Answers the small C queries on version, status text, output size and 16-bit counterpart type,
 * and keeps the error detail code. That code is one value for the whole process: recordDetail
 * overwrites it and tarsel_vrx_error_detail_code reads it, so a later failure on another thread
 * replaces an earlier one.
 */
#include "Common.h"
#include "ImageType.h"

#include <atomic>

namespace {

std::atomic<uint64_t> gErrorDetail{0};

struct StatusText {
    tarsel_vrx_status code;
    const char* text;
};

constexpr StatusText kStatusTexts[] = {
    {0, "Success"},
    {101, "File is not Tarsel Vrx"},
    {102, "Tarsel Vrx bitstream version is too high"},
    {103, "Unknown error"},
    {104, "Tarsel Vrx bitstream is invalid"},
    {105, "Tarsel Vrx bitstream is corrupted"},
    {106, "Tarsel Vrx bitstream version is too low"},
    {201, "Invalid arguments"},
    {202, "Provided buffer is too small"},
    {203, "Provided file is not supported by this version of the Tarsel Vrx SDK"},
    {204, "Headers of the provided file could not be understood by Tarsel Vrx SDK"},
    {205, "Out of memory"},
    {300, "Unknown error"},
    {301, "CUDA device is invalid"},
    {302, "CUDA parameter buffer is invalid"},
    {303, "CUDA GPU is not supported"},
    {401, "Metal device is invalid"},
    {402, "Metal GPU is not supported"},
};

} // namespace

namespace vrx {

void recordDetail(uint32_t category, uint32_t place) noexcept
{
    // Version sits from bit 32 up, category from bit 16, place below that. Version 0x050400,
    // category 3 and place 236 give 0x50400000300EC.
    gErrorDetail.exchange(static_cast<uint64_t>(kVersion) << 32 | static_cast<uint64_t>(category) << 16 | place);
}

} // namespace vrx

extern "C" {

int32_t tarsel_vrx_native_image_type_to_16bit(tarsel_vrx_image_type type)
{
    // The range check comes before the table lookup; an unknown type gives -1.
    return type < vrx::kImageTypeCount ? vrx::kImageTypes[type].counterpart16 : -1;
}

uint32_t tarsel_vrx_get_version(void)
{
    return vrx::kVersion;
}

const char* tarsel_vrx_strerror(tarsel_vrx_status status)
{
    // A linear search, so the codes may have gaps and need no order.
    for (const StatusText& entry : kStatusTexts) {
        if (entry.code == status)
            return entry.text;
    }
    return "Unknown error";
}

uint64_t tarsel_vrx_error_detail_code(void)
{
    // Relaxed is enough because the whole code is one atomic value and guards no other data.
    return gErrorDetail.load(std::memory_order_relaxed);
}

uint64_t tarsel_vrx_decode_sizeof_output_buffer(tarsel_vrx_image_type type, uint32_t width, uint32_t height)
{
    return vrx::outputSize(type, width, height);
}

} // extern "C"
