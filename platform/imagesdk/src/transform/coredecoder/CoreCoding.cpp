/*
 * Writes and checks the library's own core frames. Fixed-offset byte helpers move the header
 * fields, and the CRC covers the payload as it is stored, so a damaged payload is found before
 * anything is inflated. The parser compares the header with the block it came in and with what the
 * clip promises, then hands back a pointer to the payload; inflating and unpacking are left to the
 * caller.
 */
#include "transform/coredecoder/CoreCoding.h"

#include <libdeflate.h>

#include <cstdio>
#include <cstring>

namespace UlvoImageSdk::Transform::detail {

// The extern declaration in the header gives this const pointer external linkage; without that
// include it would be local to this file.
const char* const kCameraBitstreamText =
    "ULVOCORE decoding of camera bitstreams is not available in the stand-in image SDK";

namespace {

// Builds the value byte by byte, so neither the alignment of p nor the host's byte order matters:
// 80 07 00 00 gives 0x780, 1920. Each byte is widened before its shift, because p[3] << 24 as an
// int could run into the sign bit.
std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::string hex(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

Result damaged(const std::string& prefix, const std::string& field, const std::string& what)
{
    return Result(ErrorCode::InvalidFormat, prefix + "core frame field '" + field + "' " + what);
}

} // namespace

std::uint64_t coreImageBytes(std::uint32_t width, std::uint32_t height)
{
    // Two pixels are six 12-bit codes, 72 bits or 9 bytes, so the division is exact for an even
    // width: 1920 gives 8640 bytes a row, and 1080 rows give 9331200. The cast comes first because
    // a large image passes 32 bits.
    return width % 2 ? 0 : std::uint64_t(width) * 9 / 2 * height;
}

void writeCoreHeader(const CoreHeader& h, std::uint8_t* out)
{
    // Clearing the block first sets the reserved bytes, which no line below writes, to 0. out must
    // have room for kCoreHeaderBytes.
    std::memset(out, 0, kCoreHeaderBytes);
    std::memcpy(out, "UCST", 4);
    put16(out + 4, h.version);
    put16(out + 6, h.flags);
    put32(out + 8, h.width);
    put32(out + 12, h.height);
    out[16] = h.bits;
    out[17] = h.curve;
    put32(out + 20, h.payloadBytes);
    put32(out + 24, h.crc);
}

std::uint32_t coreCrc32(const std::uint8_t* bytes, std::uint64_t size)
{
    return static_cast<std::uint32_t>(libdeflate_crc32(0, bytes, static_cast<std::size_t>(size)));
}

// Use h and payload only after success: h is filled before its fields are judged, and payload is
// already set when the CRC is compared.
Result parseCoreFrame(const std::uint8_t* frame, std::uint64_t size, const CoreExpectation& e, const std::string& prefix,
                      CoreHeader& h, const std::uint8_t*& payload)
{
    // The magic is tested before the header size, so a short block of foreign data is Unsupported,
    // while one that starts with the magic but ends early is InvalidFormat. The size test keeps
    // memcmp from reading past a block under 4 bytes.
    if (size < 4 || std::memcmp(frame, "UCST", 4) != 0) {
        return Result(ErrorCode::Unsupported, kCameraBitstreamText);
    }
    if (size < kCoreHeaderBytes) {
        return Result(ErrorCode::InvalidFormat, prefix + "the input block of " + std::to_string(size) +
                                                    " bytes is smaller than the " + std::to_string(kCoreHeaderBytes) +
                                                    "-byte core frame header");
    }
    h.version = le16(frame + 4);
    h.flags = le16(frame + 6);
    h.width = le32(frame + 8);
    h.height = le32(frame + 12);
    h.bits = frame[16];
    h.curve = frame[17];
    h.payloadBytes = le32(frame + 20);
    h.crc = le32(frame + 24);
    if (h.version != kCoreVersion) {
        return damaged(prefix, "version", "is " + std::to_string(h.version) + ", only 1 is known");
    }
    // Masks out the one known flag: 0x0003 leaves 0x0002 and is refused, while 0 and 1 pass.
    if ((h.flags & ~kCoreDeflated) != 0) {
        return damaged(prefix, "flags", "has unknown bits " + hex(h.flags));
    }
    if (h.width != e.width) {
        return damaged(prefix, "baseStoredWidth", "is " + std::to_string(h.width) + ", the clip's baseImageStoredWidth is " +
                                                      std::to_string(e.width));
    }
    if (h.height != e.height) {
        return damaged(prefix, "baseStoredHeight", "is " + std::to_string(h.height) +
                                                       ", the clip's baseImageStoredHeight is " + std::to_string(e.height));
    }
    if (h.bits != kCoreBits) {
        return damaged(prefix, "bits", "is " + std::to_string(h.bits) + ", not 12");
    }
    if (h.curve != e.curve) {
        return damaged(prefix, "curve", "is " + std::to_string(h.curve) + ", the clip's curve is " + std::to_string(e.curve));
    }
    // The subtraction cannot wrap, as size is at least the header's 32 bytes here. Bytes after the
    // payload are allowed: a block of 1032 bytes takes a payload of up to 1000.
    if (h.payloadBytes > size - kCoreHeaderBytes) {
        return damaged(prefix, "payloadSize", "is " + std::to_string(h.payloadBytes) + " bytes, the block holds " +
                                                  std::to_string(size - kCoreHeaderBytes) + " after the header");
    }
    const std::uint64_t image = coreImageBytes(e.width, e.height);
    if (!(h.flags & kCoreDeflated) && h.payloadBytes != image) {
        return damaged(prefix, "payloadSize", "is " + std::to_string(h.payloadBytes) + " bytes, a " + std::to_string(e.width) +
                                                  "x" + std::to_string(e.height) + " image takes " + std::to_string(image));
    }
    // Deflate expands at most 1032 to 1, so a shorter payload cannot hold the image.
    if ((h.flags & kCoreDeflated) && std::uint64_t(h.payloadBytes) * 1032 < image) {
        // For the 9331200 bytes of a 1920x1080 image, 9041 payload bytes are refused (at most
        // 9330312 inflated) and 9042 pass.
        return damaged(prefix, "payloadSize", "is " + std::to_string(h.payloadBytes) + " bytes, too few to inflate to the " +
                                                  std::to_string(image) + " bytes of the image");
    }
    payload = frame + kCoreHeaderBytes;
    const std::uint32_t crc = coreCrc32(payload, h.payloadBytes);
    if (crc != h.crc) {
        return damaged(prefix, "crc32", "is " + hex(h.crc) + ", the payload's is " + hex(crc));
    }
    return Result::success();
}

} // namespace UlvoImageSdk::Transform::detail
