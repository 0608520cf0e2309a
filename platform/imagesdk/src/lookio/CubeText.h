#pragma once

#include "UlvoImageSdk/Core.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The cube LUT text form: comments, TITLE, LUT_3D_SIZE, DOMAIN_MIN/MAX and N³ rows of r g b,
// red fastest. Values live in [0, 1] and are held as 16-bit codes of a scaling factor.
namespace UlvoImageSdk::Look::detail {

constexpr std::uint32_t kCubeMinMeshPoints = 2;
constexpr std::uint32_t kCubeMaxMeshPoints = 129;
constexpr std::size_t kCubeMaxTextBytes = std::size_t(256) << 20;
constexpr std::uint32_t kCubeScalingFactor = 65535;

struct CubeTable {
    std::optional<std::string> title;
    std::uint32_t meshPoints = 0;
    std::uint32_t scalingFactor = kCubeScalingFactor;
    // meshPoints³ x 3 codes, index ((b·N + g)·N + r)·3 + c.
    std::vector<std::uint16_t> data;
};

// Reads a cube text; values are clamped to [0, 1] and coded with kCubeScalingFactor.
// Refusals name the line.
Result parseCubeText(const char* text, std::size_t size, CubeTable& out);

// The cube text of a table: the comment line (when not empty), TITLE (when set), LUT_3D_SIZE,
// the domain and "%.6f %.6f %.6f" rows. The table must be consistent (checked by the caller).
std::string writeCubeText(const CubeTable& table, const std::string& comment);

} // namespace UlvoImageSdk::Look::detail
