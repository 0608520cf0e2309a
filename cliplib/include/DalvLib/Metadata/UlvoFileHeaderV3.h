#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace DalvLib {

// The 4096-byte header at the start of every single-frame raw file, kept as its bytes. Numbers are
// least significant byte first; a numeric field whose bytes are all 0xFF is not recorded; texts end at
// the first 0x00 or 0xFF byte. Every accessor reads inside the fixed 4096 bytes.
struct UlvoFileHeaderV3 {
    static constexpr std::size_t kSize = 4096;
    std::array<std::uint8_t, kSize> bytes{};

    std::uint16_t u16(std::size_t offset) const { return static_cast<std::uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8); }
    std::int16_t i16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    std::uint32_t u32(std::size_t offset) const
    {
        return std::uint32_t{bytes.at(offset)} | std::uint32_t{bytes.at(offset + 1)} << 8 |
               std::uint32_t{bytes.at(offset + 2)} << 16 | std::uint32_t{bytes.at(offset + 3)} << 24;
    }
    float f32(std::size_t offset) const
    {
        const std::uint32_t raw = u32(offset);
        float value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    bool allFF(std::size_t offset, std::size_t width) const
    {
        for (std::size_t i = 0; i < width; ++i)
            if (bytes.at(offset + i) != 0xFF)
                return false;
        return true;
    }
    bool recorded16(std::size_t offset) const { return !allFF(offset, 2); }
    bool recorded32(std::size_t offset) const { return !allFF(offset, 4); }
    std::string text(std::size_t offset, std::size_t width) const
    {
        std::string out;
        for (std::size_t i = 0; i < width; ++i) {
            const std::uint8_t b = bytes.at(offset + i);
            if (b == 0x00 || b == 0xFF)
                break;
            out.push_back(static_cast<char>(b));
        }
        return out;
    }

    void setU16(std::size_t offset, std::uint16_t v) { bytes.at(offset) = v & 0xFF; bytes.at(offset + 1) = v >> 8; }
    void setU32(std::size_t offset, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.at(offset + i) = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void setF32(std::size_t offset, float v)
    {
        std::uint32_t raw;
        std::memcpy(&raw, &v, sizeof raw);
        setU32(offset, raw);
    }
    // Writes the text and fills the rest of the field with 0x00 (cut to width).
    void setText(std::size_t offset, std::size_t width, const std::string& value)
    {
        for (std::size_t i = 0; i < width; ++i)
            bytes.at(offset + i) = i < value.size() ? static_cast<std::uint8_t>(value[i]) : 0;
    }
};

} // namespace DalvLib
