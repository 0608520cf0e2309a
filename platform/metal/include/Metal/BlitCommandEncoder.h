// Records copies between the host and GPU copies of managed buffers.
#pragma once

#include "Metal/Buffer.h"

namespace MTL {

class CommandBuffer;

class BlitCommandEncoder {
public:
    void synchronizeResource(Buffer* buffer);
    void endEncoding();

private:
    friend class CommandBuffer;
    explicit BlitCommandEncoder(CommandBuffer* owner) : mOwner(owner) {}
    CommandBuffer* mOwner;
    bool mEnded = false;
};

} // namespace MTL
