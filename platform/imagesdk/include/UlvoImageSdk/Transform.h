#pragma once

#include "UlvoImageSdk/Core.h"
#include "UlvoImageSdk/Metadata.h"
#include "UlvoImageSdk/Platform.h"
#include "UlvoImageSdk/Reflect.h"
#include "UlvoImageSdk/Threading.h"

#include <cstdint>

// Transforms: a factory describes what a transform makes of its input and parameters, an
// abstraction is a configured transform, an instance processes samples on a platform.
// Factories and abstractions are used by one thread at a time; an instance's push is called
// by one thread at a time.
namespace UlvoImageSdk::Transform {

// One frame: metadata (per-frame values) and memory, ready when the future (may be empty)
// reports done.
class ULVO_SDK_API IAsyncSample : public IObject {
public:
    virtual std::uint64_t frameNumber() const = 0;
    virtual Types::Rational rate() const = 0;
    virtual SharedPtr<const Metadata::IMetaElement> metadata() const = 0;
    virtual SharedPtr<Platform::IMemoryBlock> memory() const = 0;
    virtual SharedPtr<Platform::ITaskFuture> future() const = 0;
};

ULVO_SDK_API Result makeSample(std::uint64_t frameNumber, const Types::Rational& rate,
                               SharedPtr<const Metadata::IMetaElement> metadata,
                               SharedPtr<Platform::IMemoryBlock> memory, SharedPtr<IAsyncSample>& sample);
ULVO_SDK_API Result makeAsyncSample(std::uint64_t frameNumber, const Types::Rational& rate,
                                    SharedPtr<const Metadata::IMetaElement> metadata,
                                    SharedPtr<Platform::IMemoryBlock> memory,
                                    SharedPtr<Platform::ITaskFuture> future, SharedPtr<IAsyncSample>& sample);

// Frames an instance needs besides the one pushed.
class ULVO_SDK_API IReferencedSamplesIterator : public IObject {
public:
    virtual bool next(std::uint64_t& frameNumber) = 0;
    virtual bool atEnd() const = 0;
};

// interfaceId() "facca5d7-c495-4822-a90a-5be557b6c00d".
class ULVO_SDK_API ITransformInstance : public IObject {
public:
    virtual Types::UUID inputPlatform() const = 0;
    virtual Types::UUID processingPlatform() const = 0;
    virtual Types::UUID outputPlatform() const = 0;
    // Frames of delay between push and output (0 for intra-frame transforms).
    virtual std::uint32_t latencyFrames() const = 0;
    virtual bool acceptsHostInput() const = 0;
    virtual bool acceptsRateChanges() const = 0;
    virtual bool acceptsRandomAccess() const = 0;
    // Drops internal state between discontinuous frames.
    virtual Result flush() = 0;
    virtual bool isDeterministic() const = 0;
    // Bytes of working memory the instance keeps (0 when it does not say).
    virtual std::uint64_t workingMemoryBytes() const = 0;
    // Bytes of one output image, 0 when the instance does not say.
    virtual std::uint64_t outputBufferSize() const = 0;
    virtual bool hasPrechargeFutures() const = 0;
    // Processes one sample. outputAllocator gives the output image, renderAllocator working
    // memory. An empty output sample means no output for this input.
    virtual Result push(SharedPtr<IAsyncSample> input, Platform::ICommandQueue* queue,
                        Platform::IMemoryAllocator* outputAllocator, Platform::IMemoryAllocator* renderAllocator,
                        SharedPtr<IAsyncSample>& output) = 0;
    virtual std::uint32_t pendingOutputs() const = 0;
    virtual std::uint32_t droppedInputs() const = 0;
    virtual Result referencedSamples(std::uint64_t frameNumber, std::uint32_t count,
                                     SharedPtr<IReferencedSamplesIterator>& iterator) = 0;
    virtual Result takePrechargeFutures(SharedPtr<Platform::ITaskFuture>& futures) = 0;
    // 1: the instance allocates its output from the output allocator.
    virtual std::uint32_t allocatorUse() const = 0;
};

class ULVO_SDK_API ITransformAbstraction : public IObject {
public:
    virtual Types::UUID transformId() const = 0;
    // Null: the transform has no display name.
    virtual const char* displayName() const = 0;
    virtual bool isTemporal() const = 0;
    virtual std::uint32_t supportedPlatformCount() const = 0;
    // Throws Result (code 4) past the end.
    virtual Types::UUID supportedPlatform(std::uint32_t index) const = 0;
    virtual bool isPlatformSupported(const Types::UUID& platform) const = 0;
    virtual bool acceptsInputFrom(const Types::UUID& inputPlatform, const Types::UUID& processingPlatform) const = 0;
    // Revision of the instance interface the transform implements (5).
    virtual std::uint32_t interfaceRevision() const = 0;
    virtual Result createInstance(const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                                  const Types::UUID& outputPlatform, std::uint64_t clipDuration,
                                  SharedPtr<ITransformInstance>& instance) = 0;
    // Compressed-domain access; the library's transforms have none (null, and the create
    // operations throw Result code 9).
    virtual const void* cpuDecompressor() const = 0;
    virtual void createCpuDecompressor() = 0;
    virtual const void* gpuDecompressor() const = 0;
    virtual void createGpuDecompressor() = 0;
};

class ULVO_SDK_API ITransformAbstractionSequence : public IObject {
public:
    virtual std::uint32_t transformCount() const = 0;
    // The index-th transform and the metadata it produces.
    virtual Result transform(std::uint32_t index, SharedPtr<ITransformAbstraction>& abstraction,
                             SharedPtr<const Metadata::IMetaElement>& output) const = 0;
};

class ULVO_SDK_API ITransformFactory : public IObject {
public:
    // Null before setInput.
    virtual const Metadata::IMetaElement* input() const = 0;
    // Null: the input is not described by reflection.
    virtual const Metadata::Reflect::IMetaDescriptor* inputMetaDescriptor() const = 0;
    virtual Result setInput(SharedPtr<const Metadata::IMetaElement> input) = 0;
    // Null: defaults.
    virtual const Metadata::IMetaElement* parameters() const = 0;
    // Describes the parameters for the current input and parameters; valid until the next
    // setInput or setParameters. May be null.
    virtual const Metadata::Reflect::IMetaDescriptor* parametersMetaDescriptor() const = 0;
    // Empty: defaults. Refuses only a wrong structure (tag, property kinds) and then keeps
    // the previous parameters; values are judged by ready().
    virtual Result setParameters(SharedPtr<const Metadata::IMetaElement> parameters) = 0;
    // Whether input and parameters can be processed; the message names the cause.
    virtual Result ready() const = 0;
    virtual std::uint32_t outputCapabilityCount() const = 0;
    virtual Result outputCapability(std::uint32_t index, SharedPtr<const Metadata::IMetaElement>& capability) const = 0;
    // capability: an element outputCapability gave.
    virtual Result createAbstraction(const Metadata::IMetaElement* capability,
                                     SharedPtr<ITransformAbstraction>& abstraction) = 0;
    virtual Result createAbstractionSequence(const Metadata::IMetaElement* capability,
                                             SharedPtr<ITransformAbstractionSequence>& sequence) = 0;
};

namespace PixelFormatConverter {
// Converts between the non-Bayer pixel formats. Pushing needs initialize().
ULVO_SDK_API SharedPtr<ITransformFactory> makeFactory();
ULVO_SDK_API Types::UUID transformId() noexcept;
} // namespace PixelFormatConverter

namespace LookTransform {
// Applies a look (CDL, matrix, 1D and 3D LUTs, colour-space transforms) to rgb/float or
// monochrome/float frames. Pushing needs initialize().
ULVO_SDK_API SharedPtr<ITransformFactory> makeFactory();
ULVO_SDK_API Types::UUID transformId() noexcept;
} // namespace LookTransform

namespace UlvoRawDecoder {
// Decodes uncompressed raw mosaics (packed or 16-bit) to camera log rgb/float, or
// monochrome/float for sensors without a colour filter array. Pushing needs initialize().
ULVO_SDK_API SharedPtr<ITransformFactory> makeFactory();
ULVO_SDK_API Types::UUID transformId() noexcept;
} // namespace UlvoRawDecoder

namespace UlvoCoreDecoder {
// Decodes ULVOCORE frames of the library's own core coding to camera log rgb/float; camera
// bitstreams fail with code 5. Temporal (four frames back) when the clip's textureGen2 says
// no temporal processing was applied in camera. Pushing needs initialize().
ULVO_SDK_API SharedPtr<ITransformFactory> makeFactory();
ULVO_SDK_API Types::UUID transformId() noexcept;
} // namespace UlvoCoreDecoder

// interfaceId() of transform instances.
ULVO_SDK_API Types::UUID transformInstanceInterfaceId() noexcept;

} // namespace UlvoImageSdk::Transform
