// A buffer in host memory. Shared: one copy seen by host and GPU. Managed: a host copy and a GPU
// copy, synchronised by didModifyRange (host to GPU) and a blit's synchronizeResource (GPU to
// host). Private: GPU copy only, contents() is null. Storage starts on a 4096-byte boundary, so a
// buffer whose length is a multiple of 4096 spans whole pages (a host-memory import can take it).
#pragma once

#include "Metal/Device.h"
#include "Metal/Object.h"
#include "Metal/Types.h"

#include <memory>

namespace MTL {

class Buffer : public Object {
public:
    static constexpr uint64_t kAlignment = 4096;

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

    // Frees storage of this many bytes (whole pages) the way allocate took it.
    struct AlignedFree {
        uint64_t bytes;
        void operator()(uint8_t* p) const;
    };
    using Storage = std::unique_ptr<uint8_t[], AlignedFree>;
    static Storage allocate(uint64_t length);

    Ref<Device> mDevice;
    uint64_t mLength;
    StorageMode mMode;
    Storage mGpuStorage;
    Storage mHostStorage;
    uint8_t* mGpu = nullptr;
    uint8_t* mHost = nullptr;
};

} // namespace MTL
