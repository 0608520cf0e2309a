#pragma once

#include "UlvoImageSdk/Core.h"

#include <cstdint>
#include <string>

// The library's own core coding (not the camera's bitstream). A frame is a 32-byte header,
// little-endian, then the payload:
//   0 "UCST"   4 u16 version (1)   6 u16 flags (bit 0: payload deflated)
//   8 u32 base stored width   12 u32 base stored height   16 u8 bits (12)
//  17 u8 curve (3 Tonra3, 4 Tonra4)   18 u16 reserved (0)   20 u32 payload bytes
//  24 u32 CRC-32 (zlib polynomial) of the payload as stored   28 u32 reserved (0)
// The inflated payload holds the rows of the base image, each the width's R'G'B' triplets
// as 12-bit codes packed two in three bytes, least significant bit first.
namespace UlvoImageSdk::Transform::detail {

constexpr std::uint32_t kCoreHeaderBytes = 32;
constexpr std::uint16_t kCoreVersion = 1;
constexpr std::uint16_t kCoreDeflated = 1;
constexpr std::uint8_t kCoreBits = 12;
constexpr std::uint8_t kCoreCurveTonra3 = 3;
constexpr std::uint8_t kCoreCurveTonra4 = 4;

struct CoreHeader {
    std::uint16_t version = kCoreVersion;
    std::uint16_t flags = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bits = kCoreBits;
    std::uint8_t curve = kCoreCurveTonra4;
    std::uint32_t payloadBytes = 0;
    std::uint32_t crc = 0;
};

// What the clip's descriptor says a frame must be.
struct CoreExpectation {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t curve = kCoreCurveTonra4;
};

// Bytes of the inflated payload (width even); 0 for an odd width.
std::uint64_t coreImageBytes(std::uint32_t width, std::uint32_t height);

void writeCoreHeader(const CoreHeader& header, std::uint8_t* out);

// Checks a frame: header fields against the block and the expectation, and the CRC. Code 5
// with "ULVOCORE decoding of camera bitstreams is not available in the stand-in image SDK"
// without the magic; code 6 naming the field for damage. payload points into frame.
Result parseCoreFrame(const std::uint8_t* frame, std::uint64_t size, const CoreExpectation& expected,
                      const std::string& prefix, CoreHeader& header, const std::uint8_t*& payload);

// CRC-32 of bytes (zlib's).
std::uint32_t coreCrc32(const std::uint8_t* bytes, std::uint64_t size);

extern const char* const kCameraBitstreamText;

} // namespace UlvoImageSdk::Transform::detail
