#pragma once

#include <cstdint>

namespace GpuEnums {

// The application's processing platforms; the clip library numbers them differently
// (DalvQt::DalvLibUtils maps between the two).
enum class Platform : std::uint8_t {
    NONE = 0,
    CPU = 1,
    METAL = 2,
    CUDA = 3,
    OPENCL = 4,
};

} // namespace GpuEnums
