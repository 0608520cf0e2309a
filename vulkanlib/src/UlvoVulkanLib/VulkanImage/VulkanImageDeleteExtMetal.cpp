/*
 * Holds one reference to the Metal buffer from construction to destruction, so memory imported
 * from it stays valid; null is accepted.
 */
#include "VulkanImage/VulkanImageDeleteExtMetal.h"

namespace UlvoVulkanLib {

VulkanImageDeleteExtMetal::VulkanImageDeleteExtMetal(MTL::Buffer* buffer)
    : mBuffer(buffer)
{
    if (mBuffer != nullptr) {
        mBuffer->retain();
    }
}

VulkanImageDeleteExtMetal::~VulkanImageDeleteExtMetal()
{
    if (mBuffer != nullptr) {
        mBuffer->release();
        mBuffer = nullptr;
    }
}

} // namespace UlvoVulkanLib
