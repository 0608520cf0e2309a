#pragma once

#include "DalvLib/Metadata/VideoCodec.h"

#include <cstdint>

namespace DalvLib::ProResAppleUtils {

// The platform's four-character codec type of a ProRes video codec ('apcn', 'apch', 'apcs', 'apco',
// 'ap4h', 'ap4x'). Throws ErrorValue INVALID_VALUE "Unexpected video codec value" for any other codec.
std::uint32_t toCodecType(Metadata::VideoCodec codec);

} // namespace DalvLib::ProResAppleUtils
