#pragma once

#include "transform/converter/PixelFormats.h"
#include "transform/converter/RowConversion.h"

#include <cstdint>

namespace UlvoImageSdk::Transform::detail {

// What a converter instance needs, fixed when the factory became ready.
struct ConversionSetup {
    PixelFormat from;
    PixelFormat to;
    std::uint32_t width;
    std::uint32_t height;
    YCbCrMatrix matrix;
};

} // namespace UlvoImageSdk::Transform::detail
