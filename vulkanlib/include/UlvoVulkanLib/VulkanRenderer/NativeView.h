#pragma once

#include <cstdint>

struct xcb_connection_t;

namespace UlvoVulkanLib {

// The X11 window a renderer presents into. The connection and the window outlive the renderer's surface.
struct NativeView {
    xcb_connection_t* connection = nullptr;
    std::uint32_t window = 0;
};

} // namespace UlvoVulkanLib
