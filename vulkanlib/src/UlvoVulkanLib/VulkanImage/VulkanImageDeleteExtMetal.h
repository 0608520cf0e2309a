#pragma once

#include "VulkanImage/VulkanImageDeleteExtBase.h"

#include <Metal/Buffer.h>

namespace UlvoVulkanLib {

// Keeps the Metal buffer an image was made from: one reference, released when the image goes.
class VulkanImageDeleteExtMetal : public VulkanImageDeleteExtBase {
public:
    // A null buffer holds nothing.
    explicit VulkanImageDeleteExtMetal(MTL::Buffer* buffer);
    ~VulkanImageDeleteExtMetal() override;
    VulkanImageDeleteExtMetal(const VulkanImageDeleteExtMetal&) = delete;
    VulkanImageDeleteExtMetal& operator=(const VulkanImageDeleteExtMetal&) = delete;

    MTL::Buffer* buffer() const { return mBuffer; }

private:
    MTL::Buffer* mBuffer;
};

} // namespace UlvoVulkanLib
