#include "transform/rawdecoder/RawPacking.h"

#include <cstring>

namespace UlvoImageSdk::Transform::detail {

namespace {

__extension__ typedef unsigned __int128 u128;

std::uint32_t loadLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Eight samples from 12 bytes: three words, each most significant bit first, read as one
// 96-bit string; sample j is column j ^ 1.
void unpackMsb12(const std::uint8_t* row, std::uint32_t width, std::uint16_t* out)
{
    for (std::uint32_t x = 0; x < width; x += 8) {
        const std::uint8_t* p = row + std::uint64_t(x) * 3 / 2;
        const std::uint32_t w0 = loadLe32(p), w1 = loadLe32(p + 4), w2 = loadLe32(p + 8);
        std::uint16_t* o = out + x;
        o[1] = static_cast<std::uint16_t>(w0 >> 20);
        o[0] = static_cast<std::uint16_t>(w0 >> 8 & 0xFFF);
        o[3] = static_cast<std::uint16_t>((w0 << 4 | w1 >> 28) & 0xFFF);
        o[2] = static_cast<std::uint16_t>(w1 >> 16 & 0xFFF);
        o[5] = static_cast<std::uint16_t>(w1 >> 4 & 0xFFF);
        o[4] = static_cast<std::uint16_t>((w1 << 8 | w2 >> 24) & 0xFFF);
        o[7] = static_cast<std::uint16_t>(w2 >> 12 & 0xFFF);
        o[6] = static_cast<std::uint16_t>(w2 & 0xFFF);
    }
}

void unpackLsb12(const std::uint8_t* row, std::uint32_t width, std::uint16_t* out)
{
    for (std::uint32_t x = 0; x < width; x += 2) {
        const std::uint8_t* p = row + std::uint64_t(x) * 3 / 2;
        out[x] = static_cast<std::uint16_t>(p[0] | (p[1] & 0x0F) << 8);
        out[x + 1] = static_cast<std::uint16_t>(p[1] >> 4 | p[2] << 4);
    }
}

void unpackLsb13(const std::uint8_t* row, std::uint32_t width, std::uint16_t* out)
{
    for (std::uint32_t x = 0; x < width; x += 8) {
        u128 bits = 0;
        std::memcpy(&bits, row + std::uint64_t(x) * 13 / 8, 13);
        for (unsigned j = 0; j < 8; ++j) {
            out[x + j] = static_cast<std::uint16_t>(bits >> (13 * j)) & 0x1FFF;
        }
    }
}

} // namespace

bool packingHoldsWidth(RawPacking packing, std::uint32_t width)
{
    switch (packing) {
    case RawPacking::Msb12:
    case RawPacking::Lsb13:
        return width % 8 == 0;
    case RawPacking::Lsb12:
        return width % 2 == 0;
    case RawPacking::Words16:
        break;
    }
    return true;
}

std::optional<std::uint64_t> packedRowBytes(RawPacking packing, std::uint32_t width)
{
    if (!packingHoldsWidth(packing, width)) {
        return std::nullopt;
    }
    switch (packing) {
    case RawPacking::Msb12:
    case RawPacking::Lsb12:
        return std::uint64_t(width) * 3 / 2;
    case RawPacking::Lsb13:
        return std::uint64_t(width) * 13 / 8;
    case RawPacking::Words16:
        break;
    }
    return std::uint64_t(width) * 2;
}

std::optional<std::uint64_t> packedFrameBytes(RawPacking packing, std::uint32_t width, std::uint32_t height)
{
    const std::optional<std::uint64_t> row = packedRowBytes(packing, width);
    // Both factors are below 2^34 and 2^32, so the product fits 64 bits.
    return row ? std::optional<std::uint64_t>(*row * height) : std::nullopt;
}

void unpackRow(RawPacking packing, const std::uint8_t* row, std::uint32_t width, std::uint16_t* out)
{
    switch (packing) {
    case RawPacking::Msb12:
        unpackMsb12(row, width, out);
        return;
    case RawPacking::Lsb12:
        unpackLsb12(row, width, out);
        return;
    case RawPacking::Lsb13:
        unpackLsb13(row, width, out);
        return;
    case RawPacking::Words16:
        std::memcpy(out, row, std::size_t(width) * 2);
        return;
    }
}

} // namespace UlvoImageSdk::Transform::detail
