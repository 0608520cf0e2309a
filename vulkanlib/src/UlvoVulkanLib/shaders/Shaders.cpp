/*
 * Gives access to the shader modules compiled into the binary. Each function returns a span over a
 * constant array with static storage, so the span owns nothing and stays valid for as long as the
 * program runs.
 */
#include "shaders/Shaders.h"

namespace UlvoVulkanLib::Shaders {

namespace {
// glslc -mfmt=c writes each module as a brace-enclosed list of 32-bit words.
constexpr std::uint32_t kQuadVertexShader[] =
#include "QuadVertexShader.vert.inc"
    ;
constexpr std::uint32_t kRgbaFragmentShader[] =
#include "RgbaFragmentShader.frag.inc"
    ;
constexpr std::uint32_t kMonoFragmentShader[] =
#include "MonoFragmentShader.frag.inc"
    ;
constexpr std::uint32_t kOverlayFragmentShader[] =
#include "OverlayFragmentShader.frag.inc"
    ;
} // namespace

// The span counts 32-bit words, while VkShaderModuleCreateInfo::codeSize wants bytes, so use
// size_bytes() there.
std::span<const std::uint32_t> QuadVertexShader()
{
    return kQuadVertexShader;
}
std::span<const std::uint32_t> RgbaFragmentShader()
{
    return kRgbaFragmentShader;
}
std::span<const std::uint32_t> MonoFragmentShader()
{
    return kMonoFragmentShader;
}

std::span<const std::uint32_t> OverlayFragmentShader()
{
    return kOverlayFragmentShader;
}

} // namespace UlvoVulkanLib::Shaders
