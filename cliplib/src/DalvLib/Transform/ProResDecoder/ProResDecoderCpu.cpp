/*
 * Decodes coded video frames on the CPU behind the SDK's transform interface. A constant built at
 * start-up registers a maker under the CPU platform and the transform's id, and the maker builds a
 * decoder from the input's descriptor, which gives the codec and the stored size. Each push then
 * runs to its end in the calling thread: it decodes one host frame, copies the picture into a
 * block from the caller's allocator and attaches a copy of the frame's metadata with the row
 * length added.
 */
#include "DalvLib/Transform/ProResDecoder/ProResDecoderCpu.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Metadata/Sdk/PropertyAccess.h"
#include "DalvLib/Sdk/OwnNames.h"
#include "DalvLib/ToString.h"
#include "DalvLib/Transform/CustomTransformRegistrar.h"
#include "DalvLib/Transform/ProResDecoder/ProResDecoderFactory.h"
#include "Input/ProResDecoder/ProResDecoderApple.h"

#include <UlvoImageSdk/Names.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace DalvLib::Sdk::ProResDecoder {

using UlvoImageSdk::ErrorCode;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Metadata::IMetaElement;
using UlvoImageSdk::Platform::IMemoryBlock;
using UlvoImageSdk::Transform::IAsyncSample;
namespace Names = UlvoImageSdk::Metadata::Structural;

namespace {

// Registration is a side effect of building this constant. The maker throws on null metadata
// because the constructor takes a reference, and the new instance passes straight into a
// SharedPtr.
const CustomTransformRegistrar registrar(UlvoImageSdk::Platform::Cpu::platformId(), ProResDecoder::transformId(),
                                         [](const SharedPtr<const IMetaElement>& input) {
                                             if (!input) {
                                                 DALV_THROW(INVALID_ARGUMENT, "ProResDecoderCpu: no input metadata");
                                             }
                                             return SharedPtr<UlvoImageSdk::Transform::ITransformInstance>(
                                                 new ProResDecoderCpu(*input));
                                         });

// The SDK takes a name with its length, so name must be null-terminated for strlen.
template <typename T>
T read(const IMetaElement& element, const char* name)
{
    return UlvoImageSdk::Metadata::getPropertyValue<T>(element, name, std::strlen(name));
}

Metadata::VideoCodec codecOf(const IMetaElement& descriptor)
{
    return fromString<Metadata::VideoCodec>(read<std::string>(descriptor, Properties::videoCodec()));
}

} // namespace

// Members are initialised in the order they are declared, so the codec is read before the sizes,
// and a bad codec property is the first to be reported.
struct ProResDecoderCpu::Impl {
    explicit Impl(const IMetaElement& descriptor)
        : decoder(codecOf(descriptor)),
          width(read<std::uint32_t>(descriptor, Names::Properties::storedWidth())),
          height(read<std::uint32_t>(descriptor, Names::Properties::storedHeight()))
    {
    }

    Input::ProResDecoderApple decoder;
    std::uint32_t width;
    std::uint32_t height;
};

ProResDecoderCpu::ProResDecoderCpu(const IMetaElement& descriptor) : mImpl(std::make_unique<Impl>(descriptor))
{
    // The decoder takes signed 32-bit sizes. Refusing anything above 2147483647 here is what lets
    // push cast both numbers without changing them.
    constexpr std::uint32_t limit = std::numeric_limits<std::int32_t>::max();
    if (mImpl->width > limit || mImpl->height > limit) {
        DALV_THROW(INVALID_VALUE, "ProResDecoderCpu: stored size " << mImpl->width << "x" << mImpl->height
                                                                   << " is too large");
    }
}

ProResDecoderCpu::~ProResDecoderCpu() = default;

// Synchronous: the command queue and the second allocator are ignored. The early returns leave
// output as it was, since makeSample at the end is the one place it is handed on.
Result ProResDecoderCpu::push(SharedPtr<IAsyncSample> input, UlvoImageSdk::Platform::ICommandQueue*,
                              UlvoImageSdk::Platform::IMemoryAllocator* outputAllocator,
                              UlvoImageSdk::Platform::IMemoryAllocator*, SharedPtr<IAsyncSample>& output)
{
    Impl& d = *mImpl;
    // These local references keep the coded bytes and the metadata alive until push returns.
    const SharedPtr<IMemoryBlock> coded = input ? input->memory() : SharedPtr<IMemoryBlock>();
    const SharedPtr<const IMetaElement> metadata = input ? input->metadata() : SharedPtr<const IMetaElement>();
    if (!coded || !coded->data() || !metadata || !outputAllocator) {
        return Result(ErrorCode::InvalidArgument, "ProResDecoderCpu: push needs a host frame and an allocator");
    }
    const HostMemBlock frame(static_cast<std::uint8_t*>(coded->data()), coded->size());
    const ByteView<const std::uint8_t> image = d.decoder.decode(std::int32_t(d.width), std::int32_t(d.height), frame);
    const std::uint64_t decoded = image.size;
    // The row length comes from the decoded size and not from the width, so it includes whatever
    // padding the decoder adds: 16588800 bytes over 1080 rows give 15360. A height of zero gives 0
    // instead of a division by zero.
    const std::uint64_t pitch = d.height == 0 ? 0 : decoded / d.height;
    // The pitch is stored below as a 32-bit property, and a larger value would be cut by the cast.
    if (pitch > std::numeric_limits<std::uint32_t>::max()) {
        return Result(ErrorCode::InvalidFormat, "ProResDecoderCpu: row length " + std::to_string(pitch) + " is too large");
    }

    SharedPtr<IMemoryBlock> block;
    if (Result allocated = outputAllocator->alloc(decoded, block); !allocated) {
        return allocated;
    }
    // Allocators may give more than asked; less than the decoded image is refused rather than cut.
    if (!block || (decoded != 0 && !block->data()) || block->size() < decoded) {
        return Result(ErrorCode::Generic,
                      "ProResDecoderCpu: the allocator gave no block of " + std::to_string(decoded) + " bytes");
    }
    // The image is a view of memory this function does not own, so its bytes are copied into the
    // output block. An empty image skips the copy, as its pointers may be null.
    if (decoded != 0) {
        std::memcpy(block->data(), image.ptr, decoded);
    }

    // The input's metadata is const and may be shared, so the pitch is set on a clone that carries
    // the name of an uncompressed picture's descriptor.
    SharedPtr<IMetaElement> described = metadata->clone(Names::Elements::uncompressedPictureTrackDescriptor());
    if (!described) {
        return Result(ErrorCode::OutOfMemory, "ProResDecoderCpu: cannot copy the frame's metadata");
    }
    const char* pitchName = Names::Properties::pitch();
    setProperty(*described, pitchName, std::strlen(pitchName), std::uint32_t(pitch));
    return UlvoImageSdk::Transform::makeSample(input->frameNumber(), input->rate(), std::move(described),
                                               std::move(block), output);
}

} // namespace DalvLib::Sdk::ProResDecoder
