#pragma once

#include <cstdint>

namespace UlvoVulkanLib {

// The renderer's current image; all zero and not four-channel when there is none.
struct ImageInfo {
    std::uint64_t height = 0;
    std::uint64_t width = 0;
    std::uint64_t rowPitch = 0; // bytes between rows of the image's memory
    std::uint64_t byteSize = 0; // bytes of the image's memory
    bool fourChannel = false;
};

} // namespace UlvoVulkanLib
