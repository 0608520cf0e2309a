#pragma once

#include <cstdint>

namespace DalvLib {

// Compute platform of a memory block or allocator.
enum class Platform : std::uint8_t {
    CPU = 1,
    OpenCL = 2,
    Metal = 3,
    CUDA = 4,
};

} // namespace DalvLib
