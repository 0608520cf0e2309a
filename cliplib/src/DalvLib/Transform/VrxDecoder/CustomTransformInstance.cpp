/*
 * Supplies the default answers for custom transforms that run on the CPU and treat each frame by
 * itself, so a derived class overrides just what differs. The defaults belong together: no
 * latency, no pending outputs, nothing to flush, no referenced samples and no precharge futures.
 */
#include "DalvLib/Transform/VrxDecoder/CustomTransformInstance.h"

#include <new>

namespace DalvLib::Sdk {

using UlvoImageSdk::ErrorCode;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Types::UUID;

namespace {

// An iterator that is at its end from the start. It lets referencedSamples succeed with an empty
// sequence, so callers need no special case for a missing iterator.
class DummyReferencedSamplesIterator final : public UlvoImageSdk::Transform::IReferencedSamplesIterator {
public:
    void release() override { delete this; }
    UUID interfaceId() const override { return defaultInterfaceId(); }
    bool next(std::uint64_t&) override { return false; }
    bool atEnd() const override { return true; }
};

} // namespace

const UUID& defaultInterfaceId()
{
    // Built on first use, so it can also be called while other static objects are being
    // initialised. SdkLogWrapper spells out the same id itself; the two have to stay equal.
    static const UUID id("fffa5b46-3f06-4411-b4de-73e24992917a");
    return id;
}

void CustomTransformInstance::release() { delete this; }
UUID CustomTransformInstance::interfaceId() const { return UlvoImageSdk::Transform::transformInstanceInterfaceId(); }
UUID CustomTransformInstance::inputPlatform() const { return UlvoImageSdk::Platform::Cpu::platformId(); }
UUID CustomTransformInstance::processingPlatform() const { return UlvoImageSdk::Platform::Cpu::platformId(); }
// Asks processingPlatform instead of naming the CPU again, so an override of that one moves the
// output along with it.
UUID CustomTransformInstance::outputPlatform() const { return processingPlatform(); }
std::uint32_t CustomTransformInstance::latencyFrames() const { return 0; }
bool CustomTransformInstance::acceptsHostInput() const { return true; }
bool CustomTransformInstance::acceptsRateChanges() const { return true; }
bool CustomTransformInstance::acceptsRandomAccess() const { return true; }
// Succeeds because nothing is held between calls. A class that keeps frames back must override
// this together with latencyFrames and pendingOutputs.
Result CustomTransformInstance::flush() { return Result::success(); }
bool CustomTransformInstance::isDeterministic() const { return true; }
std::uint64_t CustomTransformInstance::workingMemoryBytes() const { return 0; }
std::uint64_t CustomTransformInstance::outputBufferSize() const { return 0; }
bool CustomTransformInstance::hasPrechargeFutures() const { return false; }
std::uint32_t CustomTransformInstance::pendingOutputs() const { return 0; }
std::uint32_t CustomTransformInstance::droppedInputs() const { return 0; }
std::uint32_t CustomTransformInstance::allocatorUse() const { return 1; }

Result CustomTransformInstance::referencedSamples(std::uint64_t, std::uint32_t,
                                                  SharedPtr<UlvoImageSdk::Transform::IReferencedSamplesIterator>& iterator)
{
    // The non-throwing new turns a lack of memory into a failed result instead of an exception.
    SharedPtr<UlvoImageSdk::Transform::IReferencedSamplesIterator> made(new (std::nothrow) DummyReferencedSamplesIterator);
    if (!made) {
        return Result(ErrorCode::OutOfMemory, "Out of memory for a referenced-samples iterator.");
    }
    iterator = std::move(made);
    return Result::success();
}

Result CustomTransformInstance::takePrechargeFutures(SharedPtr<UlvoImageSdk::Platform::ITaskFuture>& futures)
{
    // Clears what the caller passed, so no earlier future is mistaken for an answer. NoData agrees
    // with hasPrechargeFutures, which says false.
    futures.reset();
    return Result(ErrorCode::NoData, "intra transform doesn't hold any precharge futures");
}

} // namespace DalvLib::Sdk
