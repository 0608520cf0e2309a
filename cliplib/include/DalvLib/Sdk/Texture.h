#pragma once

#include "DalvLib/Sdk/JsonEnums.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace DalvLib::Sdk {

// Texture settings of generation-1 image processing.
struct TextureGen1 {
    bool temporalProcessingApplied = false;
    NoiseReductionMode noiseReductionMode = NoiseReductionMode::Off;
    std::optional<float> noiseReductionStrength;
    float imageSharpness = 0.0f;
    float imageDetail = 0.0f;
};

// Texture settings of generation-2 image processing; the data is opaque to the library.
struct TextureGen2 {
    bool temporalProcessingApplied = false;
    std::vector<std::uint8_t> textureData;
};

} // namespace DalvLib::Sdk
