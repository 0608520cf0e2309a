#pragma once

#include "DalvLib/Transform/SdkAllocatorOperations.h"

#include <memory>

namespace DalvLib::Sdk {

// Recycles output blocks: a released block serves the next request of the same size. Only the
// pitched forms are served; a size change drops the cached blocks. Blocks may outlive it.
class CachedOutputAllocator : public UlvoImageSdk::Platform::IMemoryAllocator {
public:
    explicit CachedOutputAllocator(UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryAllocator> base);
    ~CachedOutputAllocator() override;

    DALV_SDK_ALLOCATOR_OPERATIONS;

private:
    class Impl;
    std::shared_ptr<Impl> mImpl;
};

} // namespace DalvLib::Sdk
