// Records copies between the host and GPU copies of managed buffers, and fills.
#pragma once

#include "Metal/Buffer.h"

namespace MTL {

class CommandBuffer;

class BlitCommandEncoder {
public:
    void synchronizeResource(Buffer* buffer);
    // Sets the bytes of range (clipped to the buffer) to value, in the GPU copy.
    void fillBuffer(Buffer* buffer, Range range, uint8_t value);
    void endEncoding();

private:
    friend class CommandBuffer;
    explicit BlitCommandEncoder(CommandBuffer* owner) : mOwner(owner) {}
    CommandBuffer* mOwner;
    bool mEnded = false;
};

} // namespace MTL
