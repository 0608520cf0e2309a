#pragma once

namespace UlvoVulkanLib {

// Releases what an imported image's memory belongs to (the source buffer of a host-memory import) when the
// image is destroyed.
class VulkanImageDeleteExtBase {
public:
    virtual ~VulkanImageDeleteExtBase() = default;
};

} // namespace UlvoVulkanLib
