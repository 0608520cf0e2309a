// Byte access, the error detail code and the exception barrier shared by every family.
#pragma once

#include "tarsel_vrx.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace vrx {

constexpr uint32_t kVersion = 0x050400;

enum Category : uint32_t {
    kCategoryFileDecode = 1,
    kCategoryFileEncode = 2,
    kCategoryDecode = 3,
    kCategoryEncode = 4,
    kCategoryFileHeader = 5,
    kCategoryMetal = 8,
};

// Replaces the process-wide error detail code (one atomic exchange).
void recordDetail(uint32_t category, uint32_t place) noexcept;

// Returns the status after recording its place; keeps failure paths one line each.
inline tarsel_vrx_status fail(tarsel_vrx_status status, uint32_t category, uint32_t place) noexcept
{
    recordDetail(category, place);
    return status;
}

// No exception leaves the library: memory exhaustion is 205, anything else 300.
template <class F>
tarsel_vrx_status guarded(F&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return TARSEL_VRX_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        return TARSEL_VRX_ERROR_INTERNAL;
    }
}

inline uint16_t loadBe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t loadBe32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}
inline uint64_t loadBe64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}
inline uint32_t loadLe32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void storeBe32(uint8_t* p, uint32_t v)
{
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
inline void storeBe64(uint8_t* p, uint64_t v)
{
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}
inline void storeLe32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

} // namespace vrx
