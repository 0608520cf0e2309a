#pragma once

#include "UlvoImageSdk/Metadata.h"
#include "UlvoImageSdk/Reflect.h"

#include <cstdint>
#include <optional>
#include <string>

// What the raw and core decoders share of their parameters: crop, output size, flip/flop and
// the per-frame overrides, and the checks of a parameters element against a descriptor tree.
namespace UlvoImageSdk::Transform::detail {

struct CropRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct DecoderSettings {
    CropRect crop;
    // Empty: the decoded size.
    std::optional<std::uint32_t> targetWidth;
    std::optional<std::uint32_t> targetHeight;
    bool applyFlip = false;
    bool applyFlop = false;
    std::optional<double> kelvin;
    std::optional<double> tint;
    std::optional<double> exposureIndex;
};

// Reads the common parameters (null: none set); the crop defaults to defaultCrop. Values are
// taken as they are: checkParameterValues judges them.
DecoderSettings readDecoderSettings(const Metadata::IMetaElement* parameters, const CropRect& defaultCrop);

// Tag, names and kinds against the generic descriptor of the tag (setParameters).
Result checkParameterStructure(const Metadata::IMetaElement& parameters, const char* tag, const std::string& prefix);

// Ranges, choices and availability against the factory's current descriptor (ready); the
// message names the parameter.
Result checkParameterValues(const Metadata::IMetaElement& parameters,
                            const Metadata::Reflect::IMetaDescriptor& descriptor, const std::string& prefix);

// The per-frame value of a sample's capture set, else of the stream's descriptor.
std::optional<double> frameValue(const Metadata::IMetaElement* sample, const Metadata::IMetaElement* stream,
                                 const char* name);

} // namespace UlvoImageSdk::Transform::detail
