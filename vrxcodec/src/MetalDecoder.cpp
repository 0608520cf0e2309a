// One compute dispatch on the caller's command queue decodes one frame.
#include "Common.h"
#include "DecodeContext.h"
#include "ImageType.h"
#include "MetalKernels.h"

#include "Metal/Metal.h"

namespace vrx {
namespace {

// Places recorded in category 8.
enum Place : uint32_t {
    kPlaceLibrary = 146,
    kPlaceFunction = 174,
    kPlacePipeline = 189,
    kPlaceParametersTooShort = 289,
    kPlaceInputBeforeOffset = 295,
    kPlaceInputTooShort = 301,
    kPlaceOutputTooShort = 311,
    kPlaceBeyondGpuLimits = 320,
    kPlaceParameterStorage = 346,
    kPlaceThreadLimit = 396,
    kPlaceNotCompleted = 436,
};

// The kernels' 16-bit constants and 32-bit parameter entries bound what the GPU path takes.
constexpr uint32_t kMaxGpuPlaneSize = 0xFFFF;
constexpr uint64_t kMaxGpuFrameSize = 0xFFFFFFFFull;

// The class picks the kernel and the threadgroup shape: four lanes per plane row for the shuffle
// kernel, two for the two-plane kernel.
enum GpuClass : uint32_t { kClassShuffle = 1, kClassTwoPlane = 2 };

// One per thread: the last pipeline built on it, with what it was built for.
struct PipelineCache {
    MTL::Ref<MTL::Device> device;
    uint32_t gpuClass = 0;
    MTL::Ref<MTL::FunctionConstantValues> constants;
    MTL::Ref<MTL::ComputePipelineState> pipeline;
};

// Being per thread, the cache needs no lock. It owns the pipeline that lookupPipeline hands out,
// so that pointer holds only until the next miss on the same thread.
thread_local PipelineCache tCache;

// Threadgroups of uneven size, which dispatchThreads may produce at the end of the grid, need one
// of these GPU families.
bool supportsNonUniform(const MTL::Device& device)
{
    return device.supportsFamily(MTL::GPUFamily::Common3) || device.supportsFamily(MTL::GPUFamily::Apple4);
}

void releaseError(MTL::Error* error)
{
    if (error)
        error->release();
}

// Hands out a borrowed pointer. The cache is written only after every step has succeeded, so a
// failed build leaves the previous entry usable.
tarsel_vrx_status lookupPipeline(MTL::Device& device, uint32_t gpuClass, MTL::FunctionConstantValues* constants,
                                 MTL::ComputePipelineState** out)
{
    PipelineCache& cache = tCache;
    // Constants are compared by value because metalDecode builds a new object for each frame;
    // frames of equal geometry and type then reuse the pipeline.
    if (cache.device && cache.device->registryID() == device.registryID() && cache.gpuClass == gpuClass &&
        cache.constants && cache.constants->isEqual(constants) && cache.pipeline) {
        *out = cache.pipeline.get();
        return TARSEL_VRX_SUCCESS;
    }
    registerMetalKernels();
    MTL::Error* error = nullptr;
    auto library = MTL::Ref<MTL::Library>::adopt(
        device.newLibrary(kEmbeddedMetalLibrary, kEmbeddedMetalLibrarySize, &error));
    releaseError(error);
    if (!library)
        return fail(TARSEL_VRX_ERROR_INTERNAL, kCategoryMetal, kPlaceLibrary);
    error = nullptr;
    // The constants are compiled into the function, so a change in any of them needs a new
    // function and pipeline.
    auto function = MTL::Ref<MTL::Function>::adopt(
        library->newFunction(gpuClass == kClassTwoPlane ? kTwoPlaneKernel : kShuffleKernel, constants, &error));
    releaseError(error);
    if (!function)
        return fail(TARSEL_VRX_ERROR_INTERNAL, kCategoryMetal, kPlaceFunction);
    auto descriptor = MTL::Ref<MTL::ComputePipelineDescriptor>::adopt(new MTL::ComputePipelineDescriptor());
    descriptor->setComputeFunction(function.get());
    // A promise that metalDecode has to keep when it derives lanes and rows from the execution
    // width.
    descriptor->setThreadGroupSizeIsMultipleOfThreadExecutionWidth(true);
    for (uint32_t i : {kBindParameters, kBindInput, kBindOutput})
        descriptor->buffers()->object(i)->setMutability(MTL::Mutability::Immutable);
    error = nullptr;
    auto pipeline = MTL::Ref<MTL::ComputePipelineState>::adopt(device.newComputePipelineState(descriptor.get(), &error));
    releaseError(error);
    if (!pipeline)
        return fail(TARSEL_VRX_ERROR_INTERNAL, kCategoryMetal, kPlacePipeline);
    cache.device = MTL::Ref<MTL::Device>::retained(&device);
    cache.gpuClass = gpuClass;
    cache.constants = MTL::Ref<MTL::FunctionConstantValues>::retained(constants);
    cache.pipeline = pipeline;
    *out = cache.pipeline.get();
    return TARSEL_VRX_SUCCESS;
}

// The narrowing loses nothing for plane sizes because metalDecode has already refused those above
// 0xFFFF.
void setUShort(MTL::FunctionConstantValues& values, uint32_t index, uint32_t v)
{
    const uint16_t value = static_cast<uint16_t>(v);
    values.setConstantValue(&value, MTL::DataType::UShort, index);
}

// Checks sizes first, then fills the parameter buffer, specialises the pipeline and encodes the
// work. The CPU rewrites the parameter buffer on every call, so with wait false the caller must
// not reuse it until the earlier frame has finished.
tarsel_vrx_status metalDecode(const tarsel_vrx_decode_ctx& ctx, MTL::CommandQueue& queue, MTL::Buffer& params,
                              MTL::Buffer& input, uint64_t inputOffset, MTL::Buffer& output, bool wait)
{
    uint32_t width = 0, height = 0;
    if (tarsel_vrx_decode_image_size(&ctx, &width, &height) != 0)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    const uint64_t paramSize = tarsel_vrx_decode_metal_sizeof_parameter_buffer(&ctx);
    if (paramSize == 0)
        return TARSEL_VRX_ERROR_INTERNAL;
    if (params.length() < paramSize)
        return fail(TARSEL_VRX_ERROR_BUFFER_TOO_SMALL, kCategoryMetal, kPlaceParametersTooShort);
    // Must precede the subtraction below: with length 100 and offset 120 the unsigned difference
    // would wrap to a huge value and pass.
    if (input.length() < inputOffset)
        return fail(TARSEL_VRX_ERROR_BUFFER_TOO_SMALL, kCategoryMetal, kPlaceInputBeforeOffset);
    if (input.length() - inputOffset < ctx.frameSize)
        return fail(TARSEL_VRX_ERROR_BUFFER_TOO_SMALL, kCategoryMetal, kPlaceInputTooShort);
    const uint64_t outSize = outputSize(ctx.imageType, width, height);
    if (outSize == 0)
        return TARSEL_VRX_ERROR_INTERNAL;
    if (output.length() < outSize)
        return fail(TARSEL_VRX_ERROR_BUFFER_TOO_SMALL, kCategoryMetal, kPlaceOutputTooShort);
    if (!contextIsSound(ctx))
        return TARSEL_VRX_ERROR_INTERNAL;
    const PlaneEntry& p0 = ctx.planes[0];
    // Must come before the narrowing below: plane sizes become 16-bit constants and row starts
    // become 32-bit entries.
    if (p0.width > kMaxGpuPlaneSize || p0.height > kMaxGpuPlaneSize || ctx.frameSize > kMaxGpuFrameSize)
        return fail(TARSEL_VRX_ERROR_NOT_SUPPORTED, kCategoryMetal, kPlaceBeyondGpuLimits);
    // The CPU writes the entries through contents(), which a private buffer does not offer.
    if (params.storageMode() != MTL::StorageMode::Shared && params.storageMode() != MTL::StorageMode::Managed)
        return fail(TARSEL_VRX_ERROR_INVALID_ARGUMENTS, kCategoryMetal, kPlaceParameterStorage);

    // Plane-major row starts, whatever the chunk order; 0 for a missing row.
    auto* entries = static_cast<uint8_t*>(params.contents());
    for (uint32_t p = 0; p < kPlaneCount; ++p) {
        const PlaneEntry& plane = ctx.planes[p];
        for (uint32_t k = 0; k < plane.height; ++k) {
            const uint32_t start = static_cast<uint32_t>(plane.rowStart[k]);
            // The stride is plane 0's height for every plane, matching KernelFrame::row. With
            // height 540, plane 2 row 3 is entry 1083, at byte 4332.
            std::memcpy(entries + (uint64_t{p} * p0.height + k) * 4, &start, 4);
        }
    }
    // Managed storage keeps separate CPU and GPU copies; without this call the GPU could read old
    // entries.
    if (params.storageMode() == MTL::StorageMode::Managed)
        params.didModifyRange({0, params.length()});

    auto constants = MTL::Ref<MTL::FunctionConstantValues>::adopt(new MTL::FunctionConstantValues());
    // Only types 0 and 5 have a swapped layout in layoutFor. Keeping the flag false for the others
    // avoids needless pipeline rebuilds.
    const bool swap = ctx.layoutCode == kLayoutTql0 && (ctx.imageType == 0 || ctx.imageType == 5);
    setUShort(*constants, kConstPlaneW, p0.width);
    setUShort(*constants, kConstPlaneH, p0.height);
    setUShort(*constants, kConstOutputType, ctx.imageType);
    constants->setConstantValue(&swap, MTL::DataType::Bool, kConstSwapPairs);
    // Rounded up: width 1000 gives 63 groups, the last holding 8 samples, so the last-group
    // constant below is 7. KernelFrame::load recomputes this count and writes nothing if it
    // differs.
    setUShort(*constants, kConstGroupsW, (p0.width + 15) / 16);
    setUShort(*constants, kConstSampleSize, p0.depth);
    setUShort(*constants, kConstPackingSize, kImageTypes[ctx.imageType].bitsPerSample);
    setUShort(*constants, kConstLastGroupSizeMinus1, p0.width % 16 ? p0.width % 16 - 1 : 15);

    MTL::Device& device = *queue.device();
    const uint32_t gpuClass = supportsNonUniform(device) ? kClassShuffle : kClassTwoPlane;
    MTL::ComputePipelineState* pipeline = nullptr;
    if (tarsel_vrx_status s = lookupPipeline(device, gpuClass, constants.get(), &pipeline))
        return s;

    auto commands = MTL::Ref<MTL::CommandBuffer>::adopt(queue.commandBuffer());
    MTL::ComputeCommandEncoder* encoder = commands->computeCommandEncoder();
    encoder->setComputePipelineState(pipeline);
    encoder->setBuffer(&params, 0, kBindParameters);
    // Binding at the offset makes the frame's first byte index 0, which the row starts are
    // relative to.
    encoder->setBuffer(&input, inputOffset, kBindInput);
    encoder->setBuffer(&output, 0, kBindOutput);
    // The input buffer may run on past the frame, so the kernel needs the real size to bound its
    // reads.
    const uint64_t frameSize = ctx.frameSize;
    encoder->setBytes(&frameSize, sizeof frameSize, kBindFrameSize);

    const uint64_t lanes = gpuClass == kClassShuffle ? 4 : 2;
    // One threadgroup fills one execution width: a width of 32 gives 4 x 8 threads for shuffle and
    // 2 x 16 for two-plane.
    const uint64_t rows = pipeline->threadExecutionWidth() >> (gpuClass == kClassShuffle ? 2 : 1);
    // Zero rows would divide by zero in the dispatch below. The encoder must be ended even on this
    // path, before it is released.
    if (rows == 0 || lanes * rows > pipeline->maxTotalThreadsPerThreadgroup()) {
        encoder->endEncoding();
        return fail(TARSEL_VRX_ERROR_INTERNAL, kCategoryMetal, kPlaceThreadLimit);
    }
    // The first form covers exactly the plane's rows. The second rounds up to whole groups: 540
    // rows in groups of 16 give 34 groups, and the kernel skips the 4 rows past the end.
    if (gpuClass == kClassShuffle)
        encoder->dispatchThreads({lanes, p0.height, 1}, {lanes, rows, 1});
    else
        encoder->dispatchThreadgroups({1, (p0.height + rows - 1) / rows, 1}, {lanes, rows, 1});
    encoder->endEncoding();
    // Encoded after the compute pass, so that the CPU copy of a managed output receives the
    // decoded bytes.
    if (output.storageMode() == MTL::StorageMode::Managed) {
        MTL::BlitCommandEncoder* blit = commands->blitCommandEncoder();
        blit->synchronizeResource(&output);
        blit->endEncoding();
    }
    commands->commit();
    // Without waiting, success means only that the work was committed. Even a completed run does
    // not report damaged rows, since the kernels drop that flag.
    if (wait) {
        commands->waitUntilCompleted();
        if (commands->status() != MTL::CommandBufferStatus::Completed)
            return fail(TARSEL_VRX_ERROR_INTERNAL, kCategoryMetal, kPlaceNotCompleted);
    }
    return TARSEL_VRX_SUCCESS;
}

} // namespace
} // namespace vrx

// The handles are cast unchecked, so each must point to the matching MTL object. Any nonzero wait
// blocks until the GPU is done.
extern "C" tarsel_vrx_status tarsel_vrx_decode_metal_do(const tarsel_vrx_decode_ctx* ctx, void* command_queue,
                                                       void* parameter_buffer, void* input_buffer,
                                                       uint64_t input_offset, void* output_buffer, uint8_t wait)
{
    if (!ctx || !command_queue || !parameter_buffer || !input_buffer || !output_buffer)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    return vrx::guarded([&] {
        return vrx::metalDecode(*ctx, *static_cast<MTL::CommandQueue*>(command_queue),
                                *static_cast<MTL::Buffer*>(parameter_buffer),
                                *static_cast<MTL::Buffer*>(input_buffer), input_offset,
                                *static_cast<MTL::Buffer*>(output_buffer), wait != 0);
    });
}
