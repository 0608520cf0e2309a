// The six image types: one table for sizes, accepted depths and 16-bit counterparts.
#pragma once

#include <cstdint>

namespace vrx {

struct ImageTypeInfo {
    uint32_t bitsPerSample;
    uint32_t maxDepth;
    int32_t counterpart16;
    // Packed rows whose width is not a multiple of 8 would share or spill bytes.
    bool needsWidthMultipleOf8;
};

constexpr ImageTypeInfo kImageTypes[6] = {
    {12, 12, 5, true},
    {12, 12, 4, false},
    {13, 13, 4, true},
    {16, 16, 3, false},
    {16, 15, 4, false},
    {16, 15, 5, false},
};

constexpr uint32_t kImageTypeCount = 6;

// Output bytes of an image, exact in 64 bits (W * H * bits / 8, remainder dropped).
inline uint64_t outputSize(uint32_t type, uint32_t width, uint32_t height)
{
    if (type >= kImageTypeCount)
        return 0;
    return static_cast<uint64_t>(width) * height * kImageTypes[type].bitsPerSample / 8;
}

// Images whose W * H * bits reaches 2^32 are outside the supported range; a product that
// would wrap 64 bits is outside it too.
inline bool imageFitsSupportedRange(uint32_t type, uint64_t width, uint64_t height)
{
    if (type >= kImageTypeCount)
        return false;
    uint64_t samples = 0, bits = 0;
    return !__builtin_mul_overflow(width, height, &samples) &&
           !__builtin_mul_overflow(samples, uint64_t{kImageTypes[type].bitsPerSample}, &bits) &&
           bits < (uint64_t{1} << 32);
}

} // namespace vrx
