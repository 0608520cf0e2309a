#pragma once

#include <cstdint>
#include <memory>

namespace UlvoVulkanLib::Renderer {

// A block of image memory handed out by a renderer: byteSize bytes at data, rows rowPitch bytes apart.
struct PitchedMemory {
    std::uint64_t byteSize = 0;
    void* data = nullptr;
    std::uint64_t rowPitch = 0;
};

// Gives memory for a width x height image that the renderer can show without a copy.
class PitchedMemoryProvider {
public:
    virtual ~PitchedMemoryProvider() = default;
    virtual std::shared_ptr<PitchedMemory> allocate(std::uint64_t width, std::uint64_t height) = 0;
};

} // namespace UlvoVulkanLib::Renderer
