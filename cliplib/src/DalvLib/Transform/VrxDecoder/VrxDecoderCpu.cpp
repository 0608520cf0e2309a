/*
 * Decodes VRX frames on the CPU with the tarsel_vrx library, splitting each frame into jobs that
 * run on a task executor. The constructor fixes the output type and buffer size from the clip's
 * stored format. Each push then opens a codec context for the coded frame, checks its size against
 * that format, allocates the output, queues one VrxThread per slice and waits for them all before
 * it makes the output sample. A decoder is registered for the CPU platform at static
 * initialisation. Constructor errors are thrown, while the failures push detects come back as
 * Results.
 */
#include "DalvLib/Transform/VrxDecoder/VrxDecoderCpu.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Transform/CustomTransformRegistrar.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderFactory.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoding.h"

#include <tarsel_vrx.h>

#include <new>
#include <string>
#include <vector>

namespace DalvLib::Sdk::VrxDecoder {

using UlvoImageSdk::ErrorCode;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Types::UUID;
using UlvoImageSdk::Platform::IMemoryBlock;
using UlvoImageSdk::Platform::ITaskFuture;
using UlvoImageSdk::Threading::ITaskExecutor;
using UlvoImageSdk::Transform::IAsyncSample;

namespace {

const CustomTransformRegistrar registrar(
    UlvoImageSdk::Platform::Cpu::platformId(), VrxDecoder::transformId(),
    [](const SharedPtr<const UlvoImageSdk::Metadata::IMetaElement>& input) {
        if (!input) {
            DALV_THROW(INVALID_ARGUMENT, "VrxDecoderCpu: no input metadata");
        }
        // Registered decoders are made with keepPacked false, so they deliver 16-bit samples.
        return SharedPtr<UlvoImageSdk::Transform::ITransformInstance>(new VrxDecoderCpu(*input, false));
    });

} // namespace

struct VrxDecoderCpu::Impl {
    std::uint64_t outputBufferSize = 0;
    std::uint32_t outputType = 0;
    std::uint64_t storedWidth = 0;
    std::uint64_t storedHeight = 0;
    // Made by the first push that gets no executor from its queue, and kept for later ones.
    SharedPtr<ITaskExecutor> ownExecutor;
};

VrxDecoderCpu::VrxDecoderCpu(const UlvoImageSdk::Metadata::IMetaElement& descriptor, bool keepPacked)
    : mImpl(std::make_unique<Impl>())
{
    const StoredFormat format = readStoredFormat(descriptor, __FILE__, __LINE__);
    Impl& d = *mImpl;
    d.storedWidth = format.width;
    d.storedHeight = format.height;
    if (keepPacked) {
        d.outputType = format.packedType;
        // Sizes the codec cannot take in 32 bits are refused rather than cut.
        d.outputBufferSize = format.width > UINT32_MAX || format.height > UINT32_MAX
                                 ? 0
                                 : tarsel_vrx_decode_sizeof_output_buffer(d.outputType, std::uint32_t(format.width),
                                                                          std::uint32_t(format.height));
        // Zero stands for both refusals: a side beyond 32 bits and a size the codec itself
        // rejects.
        if (d.outputBufferSize == 0) {
            DALV_THROW(UNKNOWN_ERROR, "VrxDecoderCpu: tarsel_vrx_decode_sizeof_output_buffer() returned 0 for "
                                          << format.width << "x" << format.height);
        }
    } else {
        d.outputType = std::uint32_t(tarsel_vrx_native_image_type_to_16bit(format.packedType));
        // Dividing first shows whether width * height * 2 would exceed 64 bits without computing
        // it; the test for zero height guards the division.
        if (format.height != 0 && format.width > UINT64_MAX / 2 / format.height) {
            DALV_THROW(INVALID_VALUE, "VrxDecoderCpu: image size " << format.width << "x" << format.height
                                                                   << " is too large");
        }
        // Two bytes for each pixel: 1920x1080 gives 4147200.
        d.outputBufferSize = format.width * format.height * 2;
    }
}

VrxDecoderCpu::~VrxDecoderCpu() = default;

std::uint64_t VrxDecoderCpu::outputBufferSize() const { return mImpl->outputBufferSize; }
std::uint32_t VrxDecoderCpu::outputType() const { return mImpl->outputType; }

Result VrxDecoderCpu::push(SharedPtr<IAsyncSample> input, UlvoImageSdk::Platform::ICommandQueue* queue,
                           UlvoImageSdk::Platform::IMemoryAllocator* outputAllocator,
                           UlvoImageSdk::Platform::IMemoryAllocator*, SharedPtr<IAsyncSample>& output)
{
    Impl& d = *mImpl;
    // A missing input gives an empty block reference, so the one test below covers both a missing
    // sample and a sample without memory.
    const SharedPtr<IMemoryBlock> coded = input ? input->memory() : SharedPtr<IMemoryBlock>();
    if (!coded || !coded->data() || !outputAllocator) {
        return Result(ErrorCode::InvalidArgument, "VrxDecoderCpu: push needs a host frame and an allocator");
    }

    ITaskExecutor* executor = nullptr;
    // The cast is valid only for a queue that answers this interface id. Other queues, and a null
    // one, fall through to the decoder's own executor.
    if (queue && queue->interfaceId() == UlvoImageSdk::Platform::Cpu::queueProviderInterfaceId()) {
        executor = static_cast<UlvoImageSdk::Platform::Cpu::IQueueProvider*>(queue)->taskExecutor();
    }
    if (!executor) {
        if (!d.ownExecutor) {
            d.ownExecutor = UlvoImageSdk::Threading::makeTaskExecutor(0);
        }
        executor = d.ownExecutor.get();
        if (!executor) {
            return Result(ErrorCode::Generic, "Error queuing VRX Job");
        }
    }
    // Two slices per thread, so 8 threads give 16. The product is formed in 64 bits and capped,
    // because the codec takes a 32-bit count.
    const std::uint64_t slices64 = 2ull * executor->threadCount();
    const std::uint32_t slices = slices64 > UINT32_MAX ? UINT32_MAX : std::uint32_t(slices64);

    DecodeContext context;
    // The slice count given here must equal the number of jobs queued below, since each job
    // decodes the slice of its own index.
    const tarsel_vrx_status created = tarsel_vrx_decode_ctx_new(&context.ctx, coded->data(), coded->size(), d.outputType, slices);
    if (created != TARSEL_VRX_SUCCESS) {
        return Result(ErrorCode::Generic, "Error creating VRX context, code: " + std::to_string(created));
    }
    std::uint32_t width = 0, height = 0;
    const tarsel_vrx_status sized = tarsel_vrx_decode_image_size(context.ctx, &width, &height);
    if (sized != TARSEL_VRX_SUCCESS) {
        return Result(ErrorCode::Generic, "Error getting size of VRX-MXF image, code: " + std::to_string(sized));
    }
    // The frame states its own size. One that differs from the clip's stored format is refused
    // before any output memory is requested.
    if (Result same = checkFrameSize(width, height, d.storedWidth, d.storedHeight); !same) {
        return same;
    }
    // Computed from the frame's own size and the output type, as the codec wants it, not taken
    // from the stored outputBufferSize.
    const std::uint64_t size = tarsel_vrx_decode_sizeof_output_buffer(d.outputType, width, height);
    if (size == 0) {
        return Result(ErrorCode::Generic, "Invalid VRX image size");
    }
    SharedPtr<IMemoryBlock> block;
    if (Result allocated = outputAllocator->alloc(size, block); !allocated) {
        return allocated;
    }
    // A successful alloc is not taken as proof of usable memory: the block must exist, have a host
    // pointer and hold at least size bytes, because the jobs write straight into it.
    if (!block || !block->data() || block->size() < size) {
        return Result(ErrorCode::Generic, "VrxDecoderCpu: the allocator gave no block of " + std::to_string(size) + " bytes");
    }

    // One entry per slice, empty at first. An entry still empty after the loop marks a slice that
    // was never queued.
    std::vector<SharedPtr<ITaskFuture>> futures(slices);
    for (std::uint32_t j = 0; j < slices; ++j) {
        // The task gets plain pointers to the context and the block, so both must outlive it; push
        // ensures this by waiting below.
        SharedPtr<UlvoImageSdk::Threading::IHostAsyncTask> task(new (std::nothrow) VrxThread(context.ctx, block.get(), j));
        if (!task || !executor->enqueue(std::move(task), 0, futures[j])) {
            // Clears anything a failed enqueue may have left, then stops. If job 5 of 16 fails,
            // entries 5 to 15 stay empty while 0 to 4 are already queued.
            futures[j].reset();
            break;
        }
    }
    Result result = Result::success();
    // Goes through all futures even after a failure. Returning early would destroy the context and
    // the output block while other jobs still use them. With several failures, the last one in
    // slice order is reported.
    for (SharedPtr<ITaskFuture>& future : futures) {
        if (!future) {
            result = Result(ErrorCode::Generic, "Error queuing VRX Job");
        } else if (future->wait() != 2) {
            Result failed = future->result();
            // A job that did not end in state 2 counts as failed even if its result reads as
            // success; a general error then takes the place of that result.
            result = failed ? Result(ErrorCode::Generic, "VRX decoding job failed") : std::move(failed);
        }
    }
    if (!result) {
        return result;
    }
    // The decoded sample keeps the input's frame number, rate and metadata; only the memory is
    // new.
    return UlvoImageSdk::Transform::makeSample(input->frameNumber(), input->rate(), input->metadata(), std::move(block),
                                               output);
}

void VrxThread::release() { delete this; }
UUID VrxThread::interfaceId() const { return defaultInterfaceId(); }
std::uint32_t VrxThread::schedulingHint() const { return 0; }

Result VrxThread::run()
{
    // All jobs of a frame share one context and receive the whole output buffer; the job number
    // alone selects the slice. A failure travels through the task's future back to push, which
    // reports it.
    const tarsel_vrx_status status = tarsel_vrx_decode_do(mContext, mOutput->data(), mOutput->size(), mJobNumber);
    if (status != TARSEL_VRX_SUCCESS) {
        return Result(ErrorCode::Generic,
                      "VRX decoding in JobNr " + std::to_string(mJobNumber) + " failed: " + std::to_string(status));
    }
    return Result::success();
}

} // namespace DalvLib::Sdk::VrxDecoder
