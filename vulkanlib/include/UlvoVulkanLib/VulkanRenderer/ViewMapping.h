#pragma once

#include <cstdint>

namespace UlvoVulkanLib::Renderer {

// Where the image of the last drawn frame landed on the drawable: an image position (x, y), in image pixels
// from its top-left corner, shows at drawable pixel (offsetX + x * scaleX, offsetY + y * scaleY). Invalid
// (all zero) before a frame was drawn and after a clear.
struct ViewMapping {
    bool valid = false;
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    std::uint32_t viewWidth = 0; // drawable pixels
    std::uint32_t viewHeight = 0;
    float scaleX = 0.0f;
    float scaleY = 0.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;

    friend bool operator==(const ViewMapping&, const ViewMapping&) = default;
};

} // namespace UlvoVulkanLib::Renderer
