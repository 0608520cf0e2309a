#include "DalvLib/Transform/VrxDecoder/VrxDecoderMetal.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Transform/CustomTransformRegistrar.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderFactory.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoding.h"

#include <Metal/Buffer.h>
#include <Metal/CommandBuffer.h>
#include <Metal/CommandQueue.h>
#include <Metal/Device.h>
#include <Metal/Event.h>
#include <tarsel_vrx.h>

#include <cstdio>
#include <new>
#include <string>

namespace DalvLib::Sdk::VrxDecoder {

using UlvoImageSdk::ErrorCode;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Types::UUID;
using UlvoImageSdk::Platform::IMemoryBlock;
using UlvoImageSdk::Transform::IAsyncSample;
namespace Platform = UlvoImageSdk::Platform;

namespace {

const CustomTransformRegistrar registrar(
    Platform::Metal::platformId(), VrxDecoder::transformId(),
    [](const SharedPtr<const UlvoImageSdk::Metadata::IMetaElement>& input) {
        if (!input) {
            DALV_THROW(INVALID_ARGUMENT, "VrxDecoderMetal: no input metadata");
        }
        return SharedPtr<UlvoImageSdk::Transform::ITransformInstance>(new VrxDecoderMetal(*input));
    });

std::string hex(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// The Metal buffer over a block's bytes: a Metal block's data(), else its handle for Metal.
MTL::Buffer* metalBufferOf(IMemoryBlock& block)
{
    if (block.platformId() == Platform::Metal::platformId()) {
        return static_cast<MTL::Buffer*>(block.data());
    }
    return static_cast<MTL::Buffer*>(block.nativeHandle(Platform::Metal::platformId()));
}

} // namespace

struct VrxDecoderMetal::Impl {
    std::uint32_t outputType = 0;
    std::uint64_t storedWidth = 0;
    std::uint64_t storedHeight = 0;
    std::shared_ptr<ParameterBufferCache> parameterBuffers;
};

VrxDecoderMetal::VrxDecoderMetal(const UlvoImageSdk::Metadata::IMetaElement& descriptor) : mImpl(std::make_unique<Impl>())
{
    mImpl->parameterBuffers = ParameterBufferCache::create();
    const StoredFormat format = readStoredFormat(descriptor, __FILE__, __LINE__);
    mImpl->outputType = std::uint32_t(tarsel_vrx_native_image_type_to_16bit(format.packedType));
    mImpl->storedWidth = format.width;
    mImpl->storedHeight = format.height;
}

VrxDecoderMetal::~VrxDecoderMetal() = default;

UUID VrxDecoderMetal::processingPlatform() const { return Platform::Metal::platformId(); }
std::uint32_t VrxDecoderMetal::outputType() const { return mImpl->outputType; }
const std::shared_ptr<ParameterBufferCache>& VrxDecoderMetal::parameterBuffers() const { return mImpl->parameterBuffers; }

Result VrxDecoderMetal::push(SharedPtr<IAsyncSample> input, Platform::ICommandQueue* queue,
                             Platform::IMemoryAllocator* outputAllocator, Platform::IMemoryAllocator*,
                             SharedPtr<IAsyncSample>& output)
{
    Impl& d = *mImpl;
    SharedPtr<IMemoryBlock> coded = input ? input->memory() : SharedPtr<IMemoryBlock>();
    if (!coded || coded->platformId() != Platform::Cpu::platformId() || !coded->data()) {
        return Result(ErrorCode::MissingData, "VRX incoming must be on host memory");
    }
    if (!queue || queue->interfaceId() != Platform::Metal::queueProviderInterfaceId()) {
        return Result(ErrorCode::MissingData, "VrxDecoderMetal: queueProvider must be of Metal type");
    }
    auto& provider = *static_cast<Platform::Metal::IQueueProvider*>(queue);
    MTL::CommandQueue* commandQueue = provider.commandQueue();
    MTL::Device* device = provider.device();
    if (!commandQueue || !device || !outputAllocator) {
        return Result(ErrorCode::MissingData, "VrxDecoderMetal: no Metal queue or allocator");
    }

    DecodeContext context;
    const tarsel_vrx_status created = tarsel_vrx_decode_ctx_new(&context.ctx, coded->data(), coded->size(), d.outputType, 1);
    if (created != TARSEL_VRX_SUCCESS) {
        return Result(ErrorCode::Generic, "VrxDecoderMetal: Error creating VRX context, code: " + std::to_string(created));
    }
    const std::uint64_t parameterSize = tarsel_vrx_decode_metal_sizeof_parameter_buffer(context.ctx);
    if (parameterSize == 0) {
        return Result(ErrorCode::Generic, "VrxDecoderCuda: Vrx returned zero param buffer size");
    }
    std::shared_ptr<ParameterBuffer> parameters;
    try {
        parameters = d.parameterBuffers->getBuffer();
        if (!parameters) {
            const MTL::ResourceOptions options =
                device->hasUnifiedMemory() ? MTL::ResourceStorageModeShared : MTL::ResourceStorageModeManaged;
            MTL::Buffer* made = device->newBuffer(parameterSize, options);
            if (!made) {
                return Result(ErrorCode::OutOfMemory, "VrxDecoderMetal: no parameter buffer of " +
                                                          std::to_string(parameterSize) + " bytes");
            }
            parameters = d.parameterBuffers->addNewBuffer(std::make_unique<MetalParameterBuffer>(made));
        }
    } catch (const std::bad_alloc&) {
        return Result(ErrorCode::OutOfMemory, "VrxDecoderMetal: out of memory");
    }
    auto& metalParameters = static_cast<MetalParameterBuffer&>(*parameters);
    if (metalParameters.length() != parameterSize) {
        return Result(ErrorCode::Generic, "Changing parameterBufferSize?!");
    }
    std::uint32_t width = 0, height = 0;
    const tarsel_vrx_status sized = tarsel_vrx_decode_image_size(context.ctx, &width, &height);
    if (sized != TARSEL_VRX_SUCCESS) {
        return Result(ErrorCode::Generic,
                      "VrxDecoderMetal: Error getting size of VRX-MXF image, code: " + std::to_string(sized));
    }
    if (Result same = checkFrameSize(width, height, d.storedWidth, d.storedHeight); !same) {
        return same;
    }
    const std::uint64_t size = tarsel_vrx_decode_sizeof_output_buffer(d.outputType, width, height);
    if (size == 0) {
        return Result(ErrorCode::Generic, "Invalid VRX image size");
    }
    SharedPtr<IMemoryBlock> block;
    if (Result allocated = outputAllocator->alloc(size, block); !allocated) {
        return allocated;
    }
    MTL::Buffer* outputBuffer = block ? metalBufferOf(*block) : nullptr;
    if (!outputBuffer) {
        return Result(ErrorCode::MissingData, "VrxDecoderMetal: the output block has no Metal buffer");
    }
    // A host block without a buffer handle would reach the codec as a null buffer.
    auto* inputBuffer = static_cast<MTL::Buffer*>(coded->nativeHandle(coded->platformId()));
    if (!inputBuffer) {
        return Result(ErrorCode::MissingData, "VrxDecoderMetal: the incoming block has no Metal buffer");
    }
    if (inputBuffer->storageMode() == MTL::StorageMode::Managed) {
        inputBuffer->didModifyRange({0, coded->size()});
    }
    // Made before the codec commits its work, so that no allocation can fail between that commit
    // and the marker's.
    VrxMetalFuture* marker = nullptr;
    try {
        marker = new VrxMetalFuture(coded, block, std::move(parameters), *commandQueue);
    } catch (const std::bad_alloc&) {
        return Result(ErrorCode::OutOfMemory, "VrxDecoderMetal: out of memory for the frame's future");
    }
    SharedPtr<Platform::ITaskFuture> future(marker);
    if (!future) {
        return Result(ErrorCode::OutOfMemory, "VrxDecoderMetal: out of memory for the frame's future");
    }
    const tarsel_vrx_status decoded = tarsel_vrx_decode_metal_do(context.ctx, commandQueue, metalParameters.buffer(),
                                                                 inputBuffer, 0, outputBuffer, 0);
    if (decoded != TARSEL_VRX_SUCCESS) {
        // The codec may have queued work before failing: the marker runs after it, and the future's
        // release waits for the marker before the blocks and the parameter buffer go back.
        marker->commit();
        return Result(ErrorCode::Generic, "Metal VRX decoding failed: " + std::to_string(decoded) + " " +
                                              tarsel_vrx_strerror(decoded) + " 0x" + hex(tarsel_vrx_error_detail_code()));
    }
    marker->commit();
    return UlvoImageSdk::Transform::makeAsyncSample(input->frameNumber(), input->rate(), input->metadata(),
                                                    std::move(block), std::move(future), output);
}

VrxMetalFuture::VrxMetalFuture(SharedPtr<IMemoryBlock> input, SharedPtr<IMemoryBlock> output,
                               std::shared_ptr<ParameterBuffer> parameterBuffer, MTL::CommandQueue& queue)
    : mInput(std::move(input)), mOutput(std::move(output)), mParameterBuffer(std::move(parameterBuffer))
{
    mCommandBuffer = queue.commandBuffer();
    mEvent = queue.device()->newEvent();
    mCommandBuffer->encodeSignalEvent(mEvent, 1);
}

void VrxMetalFuture::commit()
{
    mCommandBuffer->commit();
}

// The GPU may still write the output block and read the parameter buffer: both go back for reuse
// only after the marker has completed. A marker never committed has nothing to wait for.
VrxMetalFuture::~VrxMetalFuture()
{
    if (mCommandBuffer) {
        mCommandBuffer->waitUntilCompleted();
    }
    if (mEvent) {
        mEvent->release();
    }
    if (mCommandBuffer) {
        mCommandBuffer->release();
    }
}

void VrxMetalFuture::release() { delete this; }
UUID VrxMetalFuture::interfaceId() const { return defaultInterfaceId(); }

std::uint32_t VrxMetalFuture::status() const
{
    switch (mCommandBuffer->status()) {
    case MTL::CommandBufferStatus::Enqueued: return 0;
    case MTL::CommandBufferStatus::Committed:
    case MTL::CommandBufferStatus::Scheduled: return 1;
    case MTL::CommandBufferStatus::Completed: return 2;
    default: return 4;
    }
}

Result VrxMetalFuture::result() const
{
    if (mCommandBuffer->status() != MTL::CommandBufferStatus::Error) {
        return Result::success();
    }
    const MTL::Error* error = mCommandBuffer->error();
    return Result(ErrorCode::Generic,
                  "VrxDecoderMetal: GPU decoding failed: " + (error ? error->localizedDescription() : std::string("unknown error")));
}

std::uint32_t VrxMetalFuture::wait()
{
    mCommandBuffer->waitUntilCompleted();
    return status();
}

} // namespace DalvLib::Sdk::VrxDecoder
