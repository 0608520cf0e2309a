// A buffer in host memory. Shared: one copy seen by host and GPU. Managed: a host copy and a GPU
// copy, synchronised by didModifyRange (host to GPU) and a blit's synchronizeResource (GPU to
// host). Private: GPU copy only, contents() is null. Both copies start on a 4096-byte boundary, so
// that their pages can be imported by another API.
#pragma once

#include "Metal/Device.h"
#include "Metal/Object.h"
#include "Metal/Types.h"

#include <memory>

namespace MTL {

class Buffer : public Object {
public:
    uint64_t length() const { return mLength; }
    StorageMode storageMode() const { return mMode; }
    void* contents();
    void didModifyRange(Range range);
    Device* device() const { return mDevice.get(); }

    // The GPU's view of the bytes, for kernels and the command processor.
    uint8_t* gpuContents() { return mGpu; }
    // Copies the GPU copy of a managed buffer to its host copy.
    void synchronizeToHost();

private:
    friend class Device;
    Buffer(Device* device, uint64_t length, StorageMode mode);

    Ref<Device> mDevice;
    uint64_t mLength;
    StorageMode mMode;
    struct FreeAligned {
        void operator()(uint8_t* p) const;
    };
    using Storage = std::unique_ptr<uint8_t[], FreeAligned>;
    static Storage allocate(uint64_t length);

    Storage mGpuStorage;
    Storage mHostStorage;
    uint8_t* mGpu = nullptr;
    uint8_t* mHost = nullptr;
};

} // namespace MTL
