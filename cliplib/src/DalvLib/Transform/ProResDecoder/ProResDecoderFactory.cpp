/*
 * Presents the decoder to the SDK: the factory derives the description of the decoded picture from
 * that of the coded input, and the abstraction creates the decoder itself. Creation is limited to
 * the CPU for input, processing and output, and goes through the registered makers.
 */
#include "DalvLib/Transform/ProResDecoder/ProResDecoderFactory.h"

#include "DalvLib/Metadata/Sdk/PropertyAccess.h"
#include "DalvLib/Sdk/OwnNames.h"

#include <UlvoImageSdk/Names.h>

#include <cstring>
#include <new>

namespace DalvLib::Sdk::ProResDecoder {

using UlvoImageSdk::ErrorCode;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Types::UUID;
using UlvoImageSdk::Transform::ITransformAbstraction;
using UlvoImageSdk::Transform::ITransformInstance;
namespace Names = UlvoImageSdk::Metadata::Structural;
namespace Platform = UlvoImageSdk::Platform;

// The id is a local static, built on first use, so a registrar in another source file can ask for
// it during static initialisation whatever the order of the files. Registration and abstraction
// must use the same id.
const UUID& transformId()
{
    static const UUID id("d7241a79-3843-4301-a24f-51545c682672");
    return id;
}

SharedPtr<UlvoImageSdk::Transform::ITransformFactory> makeFactory()
{
    return SharedPtr<UlvoImageSdk::Transform::ITransformFactory>(new ProResDecoderFactory);
}

// ---- factory

ProResDecoderFactory::ProResDecoderFactory() : DecoderFactoryBase("ProResDecoderFactory") {}

// Works on a renamed clone, so the caller's input descriptor stays unchanged.
SharedPtr<ProResDecoderFactory::Element> ProResDecoderFactory::copyInput(const Element& input) const
{
    return input.clone(Names::Elements::uncompressedPictureTrackDescriptor());
}

// The decoded picture gets its pixel format and loses the codec property, which holds only for
// coded data. The decoder reads that property from its input, so it must go from the output
// element alone.
void ProResDecoderFactory::describeOutput(const Element&, Element& output) const
{
    const char* format = Names::Properties::pixelFormat();
    setProperty(output, format, std::strlen(format), Names::PixelFormat::aycbcr_ushort_interleaved());
    const char* codec = Properties::videoCodec();
    output.removeProperty(codec, std::strlen(codec));
}

// Gives null when memory runs out, so the caller has to check the pointer.
ITransformAbstraction* ProResDecoderFactory::newAbstraction(const ConstElementPtr& input) const
{
    return new (std::nothrow) ProResDecoderAbstraction(input);
}

// ---- abstraction

ProResDecoderAbstraction::ProResDecoderAbstraction(ProResDecoderFactory::ConstElementPtr metadata)
    : DecoderAbstractionBase(ProResDecoder::transformId(), std::move(metadata), {Platform::Cpu::platformId()})
{
}

bool ProResDecoderAbstraction::acceptsInputFrom(const UUID&, const UUID&) const { return false; }

Result ProResDecoderAbstraction::createInstance(const UUID& inputPlatform, const UUID& processingPlatform,
                                                const UUID& outputPlatform, std::uint64_t,
                                                SharedPtr<ITransformInstance>& instance)
{
    // One platform other than the CPU is enough to refuse the request.
    const UUID& cpu = Platform::Cpu::platformId();
    if (inputPlatform != cpu || processingPlatform != cpu || outputPlatform != cpu) {
        return Result(ErrorCode::Unsupported, "ProResDecoder only supports Cpu platforms");
    }
    try {
        return createRegisteredInstance(processingPlatform, instance);
    } catch (const Result& e) {
        // The descriptor's property readers report a missing or mistyped property so.
        return e;
    }
}

} // namespace DalvLib::Sdk::ProResDecoder
