/*
 * Turns blit calls into commands appended to the owning command buffer; no byte changes until the
 * queue's worker executes them, and calls after endEncoding or with a null buffer record nothing.
 */
#include "Metal/BlitCommandEncoder.h"

#include "Metal/CommandBuffer.h"

namespace MTL {

void BlitCommandEncoder::synchronizeResource(Buffer* buffer)
{
    if (mEnded || !buffer)
        return;
    // The retained reference keeps the buffer alive for as long as the command buffer holds this
    // command.
    CommandBuffer::Command c{CommandBuffer::Command::Synchronize, {}, {}, {}, {}, {}, false,
                             Ref<Buffer>::retained(buffer), {}, 0, {}, 0};
    mOwner->record(std::move(c));
}

void BlitCommandEncoder::fillBuffer(Buffer* buffer, Range range, uint8_t value)
{
    if (mEnded || !buffer)
        return;
    CommandBuffer::Command c{CommandBuffer::Command::Fill, {}, {}, {}, {}, {}, false,
                             Ref<Buffer>::retained(buffer), range, value, {}, 0};
    mOwner->record(std::move(c));
}

void BlitCommandEncoder::endEncoding()
{
    mEnded = true;
}

} // namespace MTL
