#pragma once

#include <cstdint>
#include <optional>

// Per-frame capture values that travel with each frame into the chain.
namespace DalvLib::Sdk {

struct UlvoRawFrameCaptureSet {
    std::uint32_t exposureIndex = 0;
    std::uint16_t ndFilterIndex = 0;
    std::uint32_t colorTemperature = 0;
    float tint = 0.0f;
};

struct UlvoCoreFrameCaptureSet {
    std::uint32_t exposureIndex = 0;
    std::uint16_t ndFilterIndex = 0;
    std::uint32_t colorTemperature = 0;
    float tint = 0.0f;
};

struct UncompressedFrameCaptureSet {
    std::uint32_t exposureIndex = 0;
    std::optional<std::uint16_t> ndFilterIndex;
    std::optional<std::uint32_t> colorTemperature;
    std::optional<float> tint;
    // Row pitch of the frame's pixel data.
    std::uint32_t pitch = 0;
};

struct VideoFrameCaptureSet {
    std::uint32_t exposureIndex = 0;
    std::optional<std::uint16_t> ndFilterIndex;
    std::optional<std::uint32_t> colorTemperature;
    std::optional<float> tint;
};

} // namespace DalvLib::Sdk
