#include "Metal/BlitCommandEncoder.h"

#include "Metal/CommandBuffer.h"

namespace MTL {

void BlitCommandEncoder::synchronizeResource(Buffer* buffer)
{
    if (mEnded || !buffer)
        return;
    CommandBuffer::Command c{CommandBuffer::Command::Synchronize, {}, {}, {}, {}, {}, false,
                             Ref<Buffer>::retained(buffer)};
    mOwner->record(std::move(c));
}

void BlitCommandEncoder::endEncoding()
{
    mEnded = true;
}

} // namespace MTL
