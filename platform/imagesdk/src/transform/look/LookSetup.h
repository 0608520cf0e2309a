#pragma once

#include "transform/look/LookProgram.h"

#include <cstdint>
#include <memory>

namespace UlvoImageSdk::Transform::detail {

// What a look instance needs, fixed when the factory became ready.
struct LookSetup {
    std::shared_ptr<const LookProgram> program;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 3; // rgb/float, or 1 for monochrome/float
};

} // namespace UlvoImageSdk::Transform::detail
