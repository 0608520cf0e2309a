#pragma once

#include "DalvLib/Sdk/ColorSpace.h"

#include <array>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A look and its operators: plain values, deep copies.
namespace DalvLib::Sdk {

// ASC CDL values; each array is red, green, blue. A default one is all zero, not the identity.
struct Cdl {
    std::array<float, 3> slope{};
    std::array<float, 3> offset{};
    std::array<float, 3> power{};
    float saturation = 0.0f;
};

// A 3x3 colour matrix in the order the SDK element holds it.
struct Matrix {
    std::array<float, 9> data{};
};

struct Lut1d {
    std::vector<float> data;
};

struct Lut3d {
    // Points per axis of the cube.
    std::uint32_t meshPoints = 0;
    std::uint32_t scalingFactor = 0;
    // The LUT entries.
    std::vector<std::uint16_t> data;
    std::optional<std::string> designKey;
    // Empty means none.
    std::vector<std::uint8_t> designData;
    std::optional<std::string> lutFileName;
    std::optional<float> lutIntensity;
    // The colour space the entries are codes of, when the LUT says so (a LUT that renders to a display);
    // none: the image SDK's rule decides (the look's running space when a transform follows, else its target).
    std::optional<ColorSpace> targetColorSpace;
};

// A custom display-rendering LUT and the display colour space it renders to.
struct DrtLut {
    Lut3d lut3d;
    ColorSpace targetColorSpace;
};

struct CustomDrtLuts {
    DrtLut sdr;
    DrtLut hdr;
};

// Either a custom SDR/HDR LUT pair or a target colour space; default an empty pair.
using ColorSpaceTransform = std::variant<CustomDrtLuts, ColorSpace>;

// One processing step of a look; a default one is an all-zero Cdl.
using LookOperator = std::variant<Cdl, Matrix, Lut1d, Lut3d, ColorSpaceTransform>;

struct LookDescriptor {
    std::optional<std::string> description;
    // In the order they apply.
    std::list<LookOperator> operators;
    ColorSpace sourceColorSpace;
    ColorSpace targetColorSpace;
    std::optional<std::string> videoRenderingVersion;
    // The file the look came from or goes to; its extension selects the look-file kind. Not part of
    // the SDK element.
    std::optional<std::string> fileName;
};

} // namespace DalvLib::Sdk
