#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The embedded SPIR-V modules (GLSL 450 compiled for Vulkan 1.0 at build time).
namespace UlvoVulkanLib::Shaders {

std::span<const std::uint32_t> QuadVertexShader();
std::span<const std::uint32_t> RgbaFragmentShader();
std::span<const std::uint32_t> MonoFragmentShader();
std::span<const std::uint32_t> OverlayFragmentShader();

} // namespace UlvoVulkanLib::Shaders
