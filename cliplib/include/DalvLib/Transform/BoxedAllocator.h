#pragma once

#include "UlvoImageSdk/Platform.h"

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

    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    UlvoImageSdk::Types::UUID platformId() const override;
    UlvoImageSdk::Result alloc(std::uint64_t size,
                               UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override;
    UlvoImageSdk::Result allocAligned(std::uint64_t size, std::uint64_t alignment,
                                      UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override;
    UlvoImageSdk::Result allocPitched(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch,
                                      UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override;
    UlvoImageSdk::Result
    allocPitchedWithOffset(std::uint64_t widthBytes, std::uint64_t rows, std::uint64_t& pitch, std::uint64_t& offset,
                           UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>& block) override;
    UlvoImageSdk::Result free(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> block) override;
    UlvoImageSdk::Result releaseCache() override;

private:
    class Impl;
    std::shared_ptr<Impl> mImpl;
};

} // namespace DalvLib::Sdk
