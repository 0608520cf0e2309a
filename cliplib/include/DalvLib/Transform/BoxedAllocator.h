#pragma once

#include "DalvLib/Transform/SdkAllocatorOperations.h"

#include <memory>

namespace DalvLib::Sdk {

// Letterboxing without a copy: the image is written centred into a larger box whose borders
// were cleared once, when the box was made by prepareBox. With box size equal to image size
// every allocation goes to the base. Blocks may outlive the allocator.
class BoxedAllocator : public UlvoImageSdk::Platform::IMemoryAllocator {
public:
    // Throws an SDK Result when the image is larger than the box.
    BoxedAllocator(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryAllocator> base, std::uint32_t boxWidth,
                   std::uint32_t boxHeight, std::uint32_t imageWidth, std::uint32_t imageHeight,
                   std::uint8_t pixelSize, std::uint64_t fillPattern);
    ~BoxedAllocator() override;

    bool matches(const UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryAllocator>& base,
                 std::uint32_t boxWidth, std::uint32_t boxHeight, std::uint32_t imageWidth,
                 std::uint32_t imageHeight, std::uint8_t pixelSize) const;

    // Makes sure a cleared box is ready. future receives the completion of a fill queued on
    // queue; it is empty when there is nothing to wait for. Throws ErrorValue.
    void prepareBox(UlvoImageSdk::Platform::IDevice& device, UlvoImageSdk::Platform::ICommandQueue* queue,
                    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::ITaskFuture>& future);

    DALV_SDK_ALLOCATOR_OPERATIONS;

private:
    class Impl;
    std::shared_ptr<Impl> mImpl;
};

} // namespace DalvLib::Sdk
