#include "transform/TransformInstanceBase.h"

#include "UlvoImageSdk/Names.h"
#include "metadata/ValueCast.h"
#include "platform/BlockBytes.h"
#include "platform/CpuCommandQueue.h"
#include "transform/EmptyReferencedSamplesIterator.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace UlvoImageSdk::Transform::detail {

namespace S = Metadata::Structural;
using Metadata::detail::numberProperty;

namespace {

constexpr std::uint32_t kDefaultExposureIndex = 800;

bool setProperty(Metadata::IMetaElement& e, const char* name, SharedPtr<Metadata::IPropertyValue> value)
{
    return value && static_cast<bool>(e.setProperty(name, std::strlen(name), std::move(value)));
}

} // namespace

TransformInstanceBase::TransformInstanceBase(std::string name, const Types::UUID& inputPlatform,
                                             const Types::UUID& processingPlatform, const Types::UUID& outputPlatform,
                                             SharedPtr<const Metadata::IMetaElement> streamInput)
    : mName(std::move(name)), mInputPlatform(inputPlatform), mProcessingPlatform(processingPlatform),
      mOutputPlatform(outputPlatform), mStreamInput(std::move(streamInput))
{
}

Result TransformInstanceBase::push(SharedPtr<IAsyncSample> input, Platform::ICommandQueue* queue,
                                   Platform::IMemoryAllocator* outputAllocator, Platform::IMemoryAllocator*,
                                   SharedPtr<IAsyncSample>& output)
{
    if (!input) {
        return Result(ErrorCode::InvalidArgument, mName + ": push without an input sample");
    }
    if (!outputAllocator) {
        return Result(ErrorCode::InvalidArgument, mName + ": push without an output allocator");
    }
    if (SharedPtr<Platform::ITaskFuture> future = input->future()) {
        if (future->wait() != 2) {
            const Result why = future->result();
            return Result(why ? ErrorCode::Generic : why.code(),
                          mName + ": the input sample failed: " + (why ? "status " + std::to_string(future->status()) : why.msg()));
        }
    }
    SharedPtr<Platform::IMemoryBlock> memory = input->memory();
    if (!memory) {
        return Result(ErrorCode::MissingData, mName + ": the input sample has no memory");
    }
    const std::uint8_t* bytes = Platform::detail::blockBytes(*memory);
    if (!bytes) {
        return Result(ErrorCode::InvalidArgument, mName + ": the input memory has no bytes the host can read");
    }
    const Platform::detail::QueueExecutor executor = Platform::detail::executorFor(queue);
    if (!executor.executor) {
        return Result(ErrorCode::MissingData, mName + ": no task executor (is UlvoImageSdk initialized?)");
    }
    SharedPtr<const Metadata::IMetaElement> metadata = input->metadata();
    const Frame frame{metadata.get(), bytes, memory->size(), *outputAllocator, *executor.executor, input->frameNumber()};
    Image image;
    if (Result r = process(frame, image); !r) {
        return r;
    }
    if (!image.block) {
        output.reset();
        return Result::success();
    }
    Platform::detail::blockWritten(*image.block);
    SharedPtr<const Metadata::IMetaElement> capture;
    if (Result r = captureSet(metadata, image.pitch, capture); !r) {
        return r;
    }
    return makeSample(input->frameNumber(), input->rate(), std::move(capture), std::move(image.block), output);
}

Result TransformInstanceBase::referencedSamples(std::uint64_t, std::uint32_t,
                                                SharedPtr<IReferencedSamplesIterator>& iterator)
{
    SharedPtr<IReferencedSamplesIterator> made(new (std::nothrow) EmptyReferencedSamplesIterator);
    if (!made) {
        return Result(ErrorCode::OutOfMemory, mName + ": out of memory");
    }
    iterator = std::move(made);
    return Result::success();
}

Result TransformInstanceBase::takePrechargeFutures(SharedPtr<Platform::ITaskFuture>& futures)
{
    futures.reset();
    return Result(ErrorCode::NoData, "intra transform doesn't hold any precharge futures");
}

Result TransformInstanceBase::allocateImage(Platform::IMemoryAllocator& allocator, std::uint64_t widthBytes,
                                            std::uint32_t rows, Image& image) const
{
    std::uint64_t pitch = 0;
    std::uint64_t offset = 0;
    SharedPtr<Platform::IMemoryBlock> block;
    if (Result r = allocator.allocPitchedWithOffset(widthBytes, rows, pitch, offset, block); !r) {
        return r;
    }
    if (!block) {
        return Result(ErrorCode::Generic, mName + ": the output allocator gave no block");
    }
    // The last row must end inside the block: offset + (rows - 1) * pitch + widthBytes.
    const std::uint64_t size = block->size();
    const bool fits = rows > 0 && pitch >= widthBytes && offset <= size &&
                      (rows - 1) <= (size - offset) / (pitch ? pitch : 1) &&
                      widthBytes <= size - offset - std::uint64_t(rows - 1) * pitch;
    if (!fits) {
        return Result(ErrorCode::Generic, mName + ": the output allocator's block of " + std::to_string(size) +
                                              " bytes (pitch " + std::to_string(pitch) + ", offset " +
                                              std::to_string(offset) + ") does not hold " + std::to_string(rows) +
                                              " rows of " + std::to_string(widthBytes) + " bytes");
    }
    std::uint8_t* bytes = Platform::detail::blockBytes(*block);
    if (!bytes) {
        return Result(ErrorCode::Generic, mName + ": the output block has no bytes the host can write");
    }
    image.block = std::move(block);
    image.row0 = bytes + offset;
    image.pitch = pitch;
    return Result::success();
}

Result TransformInstanceBase::inputPitch(const Frame& frame, std::uint64_t widthBytes, std::uint32_t rows,
                                         std::uint64_t& pitch) const
{
    pitch = widthBytes;
    if (frame.metadata) {
        if (const std::optional<double> p = numberProperty(*frame.metadata, S::Properties::pitch()); p && *p != 0) {
            if (!(*p >= double(widthBytes)) || *p > 9.0e15 || std::floor(*p) != *p) {
                return Result(ErrorCode::InvalidArgument, mName + ": input pitch " + std::to_string(*p) +
                                                              " is below the row size " + std::to_string(widthBytes));
            }
            pitch = static_cast<std::uint64_t>(*p);
        }
    }
    const bool fits = rows > 0 && (rows - 1) <= frame.size / pitch &&
                      widthBytes <= frame.size - std::uint64_t(rows - 1) * pitch;
    if (!fits) {
        return Result(ErrorCode::InvalidArgument, mName + ": the input block of " + std::to_string(frame.size) +
                                                      " bytes does not hold " + std::to_string(rows) + " rows of " +
                                                      std::to_string(widthBytes) + " bytes at pitch " +
                                                      std::to_string(pitch));
    }
    return Result::success();
}

Result TransformInstanceBase::captureSet(const SharedPtr<const Metadata::IMetaElement>& sampleMetadata,
                                         std::uint64_t pitch, SharedPtr<const Metadata::IMetaElement>& out)
{
    if (mCachedCaptureSet && mCachedFor == sampleMetadata && mCachedPitch == pitch) {
        out = mCachedCaptureSet;
        return Result::success();
    }
    if (pitch > std::numeric_limits<std::uint32_t>::max()) {
        return Result(ErrorCode::Unsupported, mName + ": output pitch " + std::to_string(pitch) + " exceeds 32 bits");
    }
    SharedPtr<Metadata::IMetaElement> set = Metadata::makeMetaElement(S::Elements::uncompressedFrameCaptureSet());
    if (!set) {
        return Result(ErrorCode::OutOfMemory, mName + ": out of memory");
    }
    std::uint32_t exposureIndex = kDefaultExposureIndex;
    const auto readU32 = [](const Metadata::IMetaElement* e, const char* n) {
        return e ? Metadata::detail::u32Property(*e, n) : std::nullopt;
    };
    const CaptureOverrides overrides = captureOverrides();
    if (overrides.exposureIndex) {
        exposureIndex = *overrides.exposureIndex;
    } else if (auto ei = readU32(sampleMetadata.get(), S::Properties::exposureIndex())) {
        exposureIndex = *ei;
    } else if (auto streamEi = readU32(mStreamInput.get(), S::Properties::exposureIndex())) {
        exposureIndex = *streamEi;
    }
    bool ok = setProperty(*set, S::Properties::exposureIndex(), Metadata::makePropertyValue(exposureIndex)) &&
              setProperty(*set, S::Properties::pitch(), Metadata::makePropertyValue(static_cast<std::uint32_t>(pitch)));
    if (overrides.colorTemperature) {
        ok = ok && setProperty(*set, S::Properties::colorTemperature(), Metadata::makePropertyValue(*overrides.colorTemperature));
    }
    if (overrides.tint) {
        ok = ok && setProperty(*set, S::Properties::tint(), Metadata::makePropertyValue(*overrides.tint));
    }
    if (sampleMetadata) {
        if (auto nd = numberProperty(*sampleMetadata, S::Properties::ndFilterIndex());
            nd && *nd >= 0 && *nd <= 65535 && std::floor(*nd) == *nd) {
            ok = ok && setProperty(*set, S::Properties::ndFilterIndex(),
                                   Metadata::makePropertyValue(static_cast<std::uint16_t>(*nd)));
        }
        if (auto cct = readU32(sampleMetadata.get(), S::Properties::colorTemperature()); cct && !overrides.colorTemperature) {
            ok = ok && setProperty(*set, S::Properties::colorTemperature(), Metadata::makePropertyValue(*cct));
        }
        if (auto tint = numberProperty(*sampleMetadata, S::Properties::tint());
            tint && std::isfinite(*tint) && !overrides.tint) {
            ok = ok && setProperty(*set, S::Properties::tint(), Metadata::makePropertyValue(static_cast<float>(*tint)));
        }
    }
    if (!ok) {
        return Result(ErrorCode::OutOfMemory, mName + ": out of memory");
    }
    mCachedFor = sampleMetadata;
    mCachedPitch = pitch;
    mCachedCaptureSet = set;
    out = std::move(set);
    return Result::success();
}

} // namespace UlvoImageSdk::Transform::detail
