// What the CPU and Metal Vrx instances share: the coded format from the descriptor, the frame-size
// check and the decode context's owner.
#pragma once

#include <UlvoImageSdk/Core.h>
#include <UlvoImageSdk/Metadata.h>
#include <tarsel_vrx.h>

#include <cstdint>

namespace DalvLib::Sdk::VrxDecoder {

struct StoredFormat {
    std::uint32_t packedType = 0; // codec image type 0, 1 or 2
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// Coding and stored size of a picture track descriptor. Throws ErrorValue INVALID_VALUE, with the
// caller's file and line, for a coding that is not Vrx; the SDK's Result for a missing property.
StoredFormat readStoredFormat(const UlvoImageSdk::Metadata::IMetaElement& descriptor, const char* sourceFile,
                              int line);

// Code 1 naming both sizes when the frame's own size is not the configured one: every later stage
// reads the geometry it was configured for.
UlvoImageSdk::Result checkFrameSize(std::uint32_t width, std::uint32_t height, std::uint64_t storedWidth,
                                    std::uint64_t storedHeight);

struct DecodeContext {
    tarsel_vrx_decode_ctx* ctx = nullptr;
    DecodeContext() = default;
    DecodeContext(const DecodeContext&) = delete;
    DecodeContext& operator=(const DecodeContext&) = delete;
    ~DecodeContext() { tarsel_vrx_decode_destroy(ctx); }
};

} // namespace DalvLib::Sdk::VrxDecoder
