#include "DalvLib/Transform/ProResDecoder/ProResDecoderFactory.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Metadata/Sdk/PropertyAccess.h"
#include "DalvLib/Sdk/OwnNames.h"
#include "DalvLib/Transform/CustomTransformRegistry.h"
#include "DalvLib/Transform/VrxDecoder/CustomTransformInstance.h"

#include <UlvoImageSdk/Names.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace DalvLib::Sdk::ProResDecoder {

using UlvoImageSdk::ErrorCode;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Types::UUID;
using UlvoImageSdk::Transform::ITransformAbstraction;
using UlvoImageSdk::Transform::ITransformAbstractionSequence;
using UlvoImageSdk::Transform::ITransformInstance;
namespace Names = UlvoImageSdk::Metadata::Structural;
namespace Platform = UlvoImageSdk::Platform;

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

void ProResDecoderFactory::release() { delete this; }
UUID ProResDecoderFactory::interfaceId() const { return defaultInterfaceId(); }
const UlvoImageSdk::Metadata::IMetaElement* ProResDecoderFactory::input() const { return mInput.get(); }
const UlvoImageSdk::Metadata::Reflect::IMetaDescriptor* ProResDecoderFactory::inputMetaDescriptor() const
{
    return nullptr;
}
const UlvoImageSdk::Metadata::IMetaElement* ProResDecoderFactory::parameters() const { return nullptr; }
const UlvoImageSdk::Metadata::Reflect::IMetaDescriptor* ProResDecoderFactory::parametersMetaDescriptor() const
{
    return nullptr;
}
Result ProResDecoderFactory::setParameters(ConstElementPtr) { return Result::success(); }

Result ProResDecoderFactory::setInput(ConstElementPtr input)
{
    if (!input) {
        return Result(ErrorCode::InvalidArgument, "ProResDecoderFactory: no input");
    }
    SharedPtr<Element> output = input->clone(Names::Elements::uncompressedPictureTrackDescriptor());
    if (!output) {
        return Result(ErrorCode::OutOfMemory, "ProResDecoderFactory: cannot copy the input");
    }
    const char* format = Names::Properties::pixelFormat();
    setProperty(*output, format, std::strlen(format), Names::PixelFormat::aycbcr_ushort_interleaved());
    const char* codec = Properties::videoCodec();
    output->removeProperty(codec, std::strlen(codec));
    mInput = std::move(input);
    mOutputCapability = std::move(output);
    return Result::success();
}

Result ProResDecoderFactory::ready() const
{
    return mInput ? Result::success() : Result(ErrorCode::MissingData, "Missing Metadata");
}

std::uint32_t ProResDecoderFactory::outputCapabilityCount() const { return mOutputCapability ? 1 : 0; }

Result ProResDecoderFactory::outputCapability(std::uint32_t index, ConstElementPtr& capability) const
{
    if (!mOutputCapability) {
        return Result(ErrorCode::Index, "ProResDecoderFactory: No Metadata set");
    }
    if (index != 0) {
        return Result(ErrorCode::Index, "ProResDecoderFactory: Index out of bounds");
    }
    capability = mOutputCapability;
    return Result::success();
}

Result ProResDecoderFactory::createAbstraction(const Element* capability, SharedPtr<ITransformAbstraction>& abstraction)
{
    if (!capability || capability != mOutputCapability.get()) {
        return Result(ErrorCode::InvalidArgument, "Invalid outputCapability");
    }
    SharedPtr<ITransformAbstraction> made(new (std::nothrow) ProResDecoderAbstraction(mInput));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, "ProResDecoderFactory: out of memory");
    }
    abstraction = std::move(made);
    return Result::success();
}

Result ProResDecoderFactory::createAbstractionSequence(const Element* capability,
                                                       SharedPtr<ITransformAbstractionSequence>& sequence)
{
    SharedPtr<ITransformAbstraction> abstraction;
    Result made = createAbstraction(capability, abstraction);
    if (!made) {
        return made;
    }
    SharedPtr<ITransformAbstractionSequence> one(
        new (std::nothrow) PseudoTransformAbstractionSequence(std::move(abstraction), mOutputCapability));
    if (!one) {
        return Result(ErrorCode::OutOfMemory, "ProResDecoderFactory: out of memory");
    }
    sequence = std::move(one);
    return Result::success();
}

// ---- abstraction

ProResDecoderAbstraction::ProResDecoderAbstraction(ProResDecoderFactory::ConstElementPtr metadata)
    : mMetadata(std::move(metadata))
{
    if (CustomTransformRegistry::instance().contains(Platform::Cpu::platformId(), ProResDecoder::transformId())) {
        mSupportedPlatforms.push_back(Platform::Cpu::platformId());
    }
}

void ProResDecoderAbstraction::release() { delete this; }
UUID ProResDecoderAbstraction::interfaceId() const { return defaultInterfaceId(); }
UUID ProResDecoderAbstraction::transformId() const { return ProResDecoder::transformId(); }
const char* ProResDecoderAbstraction::displayName() const { return nullptr; }
bool ProResDecoderAbstraction::isTemporal() const { return false; }
std::uint32_t ProResDecoderAbstraction::supportedPlatformCount() const
{
    return std::uint32_t(mSupportedPlatforms.size());
}
std::uint32_t ProResDecoderAbstraction::interfaceRevision() const { return 5; }
const void* ProResDecoderAbstraction::cpuDecompressor() const { return nullptr; }
const void* ProResDecoderAbstraction::gpuDecompressor() const { return nullptr; }
bool ProResDecoderAbstraction::acceptsInputFrom(const UUID&, const UUID&) const { return false; }

UUID ProResDecoderAbstraction::supportedPlatform(std::uint32_t index) const
{
    if (index >= mSupportedPlatforms.size()) {
        DALV_THROW(INVALID_ARGUMENT, "invalid supportedPlatformIndex: " << index);
    }
    return mSupportedPlatforms[index];
}

bool ProResDecoderAbstraction::isPlatformSupported(const UUID& platform) const
{
    return std::find(mSupportedPlatforms.begin(), mSupportedPlatforms.end(), platform) != mSupportedPlatforms.end();
}

void ProResDecoderAbstraction::createCpuDecompressor()
{
    DALV_THROW(INVALID_STATE, "CPU decompression not implemented");
}

void ProResDecoderAbstraction::createGpuDecompressor()
{
    DALV_THROW(INVALID_STATE, "GPU decompression not implemented");
}

Result ProResDecoderAbstraction::createInstance(const UUID& inputPlatform, const UUID& processingPlatform,
                                                const UUID& outputPlatform, std::uint64_t,
                                                SharedPtr<ITransformInstance>& instance)
{
    const UUID& cpu = Platform::Cpu::platformId();
    if (inputPlatform != cpu || processingPlatform != cpu || outputPlatform != cpu) {
        return Result(ErrorCode::Unsupported, "ProResDecoder only supports Cpu platforms");
    }
    try {
        instance = CustomTransformRegistry::instance().create(processingPlatform, ProResDecoder::transformId(), mMetadata);
    } catch (const ErrorValue& e) {
        return Result(e.message());
    } catch (const Result& e) {
        // The descriptor's property readers report a missing or mistyped property so.
        return e;
    }
    if (!instance) {
        return Result(ErrorCode::Unsupported, "Processing Platform not supported yet");
    }
    return Result::success();
}

// ---- sequence

PseudoTransformAbstractionSequence::PseudoTransformAbstractionSequence(SharedPtr<ITransformAbstraction> abstraction,
                                                                       ProResDecoderFactory::ConstElementPtr output)
    : mAbstraction(std::move(abstraction)), mOutput(std::move(output))
{
}

void PseudoTransformAbstractionSequence::release() { delete this; }
UUID PseudoTransformAbstractionSequence::interfaceId() const { return defaultInterfaceId(); }
std::uint32_t PseudoTransformAbstractionSequence::transformCount() const { return 1; }

Result PseudoTransformAbstractionSequence::transform(std::uint32_t index, SharedPtr<ITransformAbstraction>& abstraction,
                                                     ProResDecoderFactory::ConstElementPtr& output) const
{
    if (index != 0) {
        return Result(ErrorCode::Index, "Transform index is out of bounds.");
    }
    abstraction = mAbstraction;
    output = mOutput;
    return Result::success();
}

} // namespace DalvLib::Sdk::ProResDecoder
