#pragma once

#include "DalvLib/PixelFormat.h"

namespace DalvLib::Sdk {

// Parameters of the SDK's output pixel format converter.
struct PixelFormatConverterParameters {
    PixelFormat targetPixelFormat = PixelFormat::None;
};

} // namespace DalvLib::Sdk
