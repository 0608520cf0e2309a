#pragma once

#include "reflect/MetaDescriptor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Descriptor trees of the four parameter elements. The bounds default to the generic values
// the registry offers when no input is known; factories fill them from their input.
namespace UlvoImageSdk::Metadata::Reflect::detail {

struct DecoderBounds {
    // Crop of the sampled area: sizes in [minCrop, sampled size], offsets so that the crop stays inside.
    std::uint32_t minCrop = 16;
    std::uint32_t sampledX = 0;
    std::uint32_t sampledY = 0;
    std::uint32_t sampledWidth = 65535;
    std::uint32_t sampledHeight = 65535;
    // Defaults: the display rectangle (nominal when no input is known).
    std::uint32_t displayX = 0;
    std::uint32_t displayY = 0;
    std::uint32_t displayWidth = 4096;
    std::uint32_t displayHeight = 2160;
    std::uint32_t maxOutput = 8192;
    std::uint32_t defaultExposureIndex = 800;
};

struct RawDecoderBounds : DecoderBounds {
    std::vector<const char*> debayerModes;  // empty: all five
    const char* defaultDebayerMode = nullptr;
    bool vqd5SwAvailable = true;
    bool textureGen1OverrideAvailable = true;
    float defaultNoiseReductionStrength = 2.5f;
    std::vector<const char*> transferCurves;  // empty: Tonra3 and Tonra4
    const char* defaultTransferCurve = nullptr;
    std::uint32_t storedWidth = 65536;
    std::uint32_t storedHeight = 65536;
};

struct CoreDecoderBounds : DecoderBounds {};

struct LookBounds {
    // Colour-space components offered for the source (empty: all).
    std::vector<const char*> sourcePrimaries;
    std::vector<const char*> sourceWhitePoints;
    std::vector<const char*> sourceTransferCurves;
};

struct ConverterBounds {
    std::vector<const char*> targetPixelFormats;  // empty: every non-Bayer format
    const char* defaultPixelFormat = nullptr;
};

std::shared_ptr<MetaDescriptor> rawDecoderParametersDescriptor(const RawDecoderBounds& bounds);
std::shared_ptr<MetaDescriptor> coreDecoderParametersDescriptor(const CoreDecoderBounds& bounds);
std::shared_ptr<MetaDescriptor> lookDescriptorDescriptor(const LookBounds& bounds);
std::shared_ptr<MetaDescriptor> pixelFormatConverterParametersDescriptor(const ConverterBounds& bounds);

} // namespace UlvoImageSdk::Metadata::Reflect::detail
