#pragma once

#include "DalvLib/ErrorValue.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace DalvLib::Input {

// Big-endian fields at offsets inside one bounded buffer. Every read is checked against the buffer's
// size in 64-bit arithmetic; a read past the end throws QUICKTIME_ERROR with the text given.
class BigEndianReader {
public:
    BigEndianReader(std::span<const std::uint8_t> bytes, std::string shortText)
        : mBytes(bytes)
        , mShortText(std::move(shortText))
    {
    }

    std::uint64_t size() const { return mBytes.size(); }

    // Fails unless count bytes from offset lie inside the buffer.
    void need(std::uint64_t offset, std::uint64_t count) const
    {
        if (offset > mBytes.size() || count > mBytes.size() - offset)
            throw ErrorValue(ResultCode::QUICKTIME_ERROR, mShortText, __FILE__, __LINE__);
    }

    const std::uint8_t* at(std::uint64_t offset, std::uint64_t count) const
    {
        need(offset, count);
        return mBytes.data() + offset;
    }

    std::uint8_t u8(std::uint64_t offset) const { return *at(offset, 1); }
    std::uint16_t u16(std::uint64_t offset) const
    {
        const std::uint8_t* p = at(offset, 2);
        return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
    }
    std::uint32_t u32(std::uint64_t offset) const
    {
        const std::uint8_t* p = at(offset, 4);
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    }
    std::uint64_t u64(std::uint64_t offset) const { return (std::uint64_t{u32(offset)} << 32) | u32(offset + 4); }
    std::int16_t i16(std::uint64_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    std::int32_t i32(std::uint64_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
    float f32(std::uint64_t offset) const { return std::bit_cast<float>(u32(offset)); }
    double f64(std::uint64_t offset) const { return std::bit_cast<double>(u64(offset)); }

    // 16.16 with a signed integer part.
    float fixed16(std::uint64_t offset) const
    {
        return static_cast<float>(i16(offset)) + static_cast<float>(u16(offset + 2)) / 65536.0f;
    }
    // 16.16 with an unsigned integer part.
    float ufixed16(std::uint64_t offset) const
    {
        return static_cast<float>(u16(offset)) + static_cast<float>(u16(offset + 2)) / 65536.0f;
    }
    // 8.8, both parts unsigned.
    float fixed8(std::uint64_t offset) const
    {
        const std::uint8_t* p = at(offset, 2);
        return static_cast<float>(p[0]) + static_cast<float>(p[1]) / 256.0f;
    }

    std::string text(std::uint64_t offset, std::uint64_t count) const
    {
        return std::string(reinterpret_cast<const char*>(at(offset, count)), count);
    }
    // A length byte at offset followed by that many characters.
    std::string pascalText(std::uint64_t offset) const { return text(offset + 1, u8(offset)); }

private:
    std::span<const std::uint8_t> mBytes;
    std::string mShortText;
};

} // namespace DalvLib::Input
