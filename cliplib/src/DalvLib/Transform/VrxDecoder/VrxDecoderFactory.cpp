#include "DalvLib/Transform/VrxDecoder/VrxDecoderFactory.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Metadata/Sdk/PropertyAccess.h"
#include "DalvLib/Sdk/SdkEnumTexts.h"
#include "DalvLib/Transform/CustomTransformRegistry.h"
#include "DalvLib/Transform/VrxDecoder/CustomTransformInstance.h"

#include <UlvoImageSdk/Names.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace DalvLib::Sdk::VrxDecoder {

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
    static const UUID id("49988590-1452-11eb-adc1-0242ac120001");
    return id;
}

SharedPtr<UlvoImageSdk::Transform::ITransformFactory> makeFactory()
{
    return SharedPtr<UlvoImageSdk::Transform::ITransformFactory>(new VrxDecoderFactory);
}

std::string toUncompressedEssenceCoding(std::string_view coding)
{
    switch (fromString<UlvorawPictureEssenceCoding>(coding)) {
    case UlvorawPictureEssenceCoding::PictureCoding12bitVrx: return Names::PictureEssenceCoding::ulvoraw_uncompressed_12bit();
    case UlvorawPictureEssenceCoding::PictureCoding12bitReverseVrx:
        return Names::PictureEssenceCoding::ulvoraw_uncompressed_12bit_reverse();
    case UlvorawPictureEssenceCoding::PictureCoding13bitVrx: return Names::PictureEssenceCoding::ulvoraw_uncompressed_13bit();
    default: DALV_THROW(INVALID_VALUE, "Invalid essence coding for VRX transform: " << coding);
    }
}

// ---- factory

void VrxDecoderFactory::release() { delete this; }
UUID VrxDecoderFactory::interfaceId() const { return defaultInterfaceId(); }
const UlvoImageSdk::Metadata::IMetaElement* VrxDecoderFactory::input() const { return mInput.get(); }
const UlvoImageSdk::Metadata::Reflect::IMetaDescriptor* VrxDecoderFactory::inputMetaDescriptor() const { return nullptr; }
const UlvoImageSdk::Metadata::IMetaElement* VrxDecoderFactory::parameters() const { return nullptr; }
const UlvoImageSdk::Metadata::Reflect::IMetaDescriptor* VrxDecoderFactory::parametersMetaDescriptor() const
{
    return nullptr;
}
Result VrxDecoderFactory::setParameters(ConstElementPtr) { return Result::success(); }

Result VrxDecoderFactory::setInput(ConstElementPtr input)
{
    if (!input) {
        return Result(ErrorCode::InvalidArgument, "VrxDecoderFactory: no input");
    }
    SharedPtr<Element> output = input->clone();
    if (!output) {
        return Result(ErrorCode::OutOfMemory, "VrxDecoderFactory: cannot copy the input");
    }
    const char* packing = Names::Properties::bitPackingType();
    setProperty(*output, packing, std::strlen(packing), Names::BitPackingType::unpacked_LSB_16bit());
    const char* codingName = Names::Properties::pictureEssenceCoding();
    const std::string coding =
        UlvoImageSdk::Metadata::getPropertyValue<std::string>(*input, codingName, std::strlen(codingName));
    const std::string uncompressed = toUncompressedEssenceCoding(coding);
    setProperty(*output, codingName, std::strlen(codingName), uncompressed.c_str(), uncompressed.size());
    mInput = std::move(input);
    mOutputCapability = std::move(output);
    return Result::success();
}

Result VrxDecoderFactory::ready() const
{
    return mInput ? Result::success() : Result(ErrorCode::MissingData, "Missing Metadata");
}

std::uint32_t VrxDecoderFactory::outputCapabilityCount() const { return mOutputCapability ? 1 : 0; }

Result VrxDecoderFactory::outputCapability(std::uint32_t index, ConstElementPtr& capability) const
{
    if (!mOutputCapability) {
        return Result(ErrorCode::Index, "VrxDecoderFactory: No Metadata set");
    }
    if (index != 0) {
        return Result(ErrorCode::Index, "VrxDecoderFactory: Index out of bounds");
    }
    capability = mOutputCapability;
    return Result::success();
}

Result VrxDecoderFactory::createAbstraction(const Element* capability, SharedPtr<ITransformAbstraction>& abstraction)
{
    if (!capability || capability != mOutputCapability.get()) {
        return Result(ErrorCode::InvalidArgument, "Invalid outputCapability");
    }
    SharedPtr<ITransformAbstraction> made(new (std::nothrow) VrxDecoderAbstraction(mInput));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, "VrxDecoderFactory: out of memory");
    }
    abstraction = std::move(made);
    return Result::success();
}

Result VrxDecoderFactory::createAbstractionSequence(const Element* capability,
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
        return Result(ErrorCode::OutOfMemory, "VrxDecoderFactory: out of memory");
    }
    sequence = std::move(one);
    return Result::success();
}

// ---- abstraction

VrxDecoderAbstraction::VrxDecoderAbstraction(VrxDecoderFactory::ConstElementPtr metadata) : mMetadata(std::move(metadata))
{
    CustomTransformRegistry& registry = CustomTransformRegistry::instance();
    for (const UUID& platform : {Platform::Cpu::platformId(), Platform::Cuda::platformId(), Platform::Metal::platformId()}) {
        if (registry.contains(platform, VrxDecoder::transformId())) {
            mSupportedPlatforms.push_back(platform);
        }
    }
}

void VrxDecoderAbstraction::release() { delete this; }
UUID VrxDecoderAbstraction::interfaceId() const { return defaultInterfaceId(); }
UUID VrxDecoderAbstraction::transformId() const { return VrxDecoder::transformId(); }
const char* VrxDecoderAbstraction::displayName() const { return nullptr; }
bool VrxDecoderAbstraction::isTemporal() const { return false; }
std::uint32_t VrxDecoderAbstraction::supportedPlatformCount() const { return std::uint32_t(mSupportedPlatforms.size()); }
std::uint32_t VrxDecoderAbstraction::interfaceRevision() const { return 5; }
const void* VrxDecoderAbstraction::cpuDecompressor() const { return nullptr; }
const void* VrxDecoderAbstraction::gpuDecompressor() const { return nullptr; }

UUID VrxDecoderAbstraction::supportedPlatform(std::uint32_t index) const
{
    if (index >= mSupportedPlatforms.size()) {
        DALV_THROW(INVALID_ARGUMENT, "invalid supportedPlatformIndex: " << index);
    }
    return mSupportedPlatforms[index];
}

bool VrxDecoderAbstraction::isPlatformSupported(const UUID& platform) const
{
    return std::find(mSupportedPlatforms.begin(), mSupportedPlatforms.end(), platform) != mSupportedPlatforms.end();
}

bool VrxDecoderAbstraction::acceptsInputFrom(const UUID& inputPlatform, const UUID& processingPlatform) const
{
    return inputPlatform == Platform::Cpu::platformId() && processingPlatform != Platform::Cpu::platformId();
}

void VrxDecoderAbstraction::createCpuDecompressor()
{
    DALV_THROW(INVALID_STATE, "CPU decompression not implemented");
}

void VrxDecoderAbstraction::createGpuDecompressor()
{
    DALV_THROW(INVALID_STATE, "GPU decompression not implemented");
}

Result VrxDecoderAbstraction::createInstance(const UUID& inputPlatform, const UUID& processingPlatform,
                                             const UUID& outputPlatform, std::uint64_t,
                                             SharedPtr<ITransformInstance>& instance)
{
    if (inputPlatform != Platform::Cpu::platformId()) {
        return Result(ErrorCode::Unsupported, "VrxDecoder only supports Cpu inputPlatform");
    }
    if (processingPlatform != outputPlatform) {
        return Result(ErrorCode::InvalidArgument,
                      "VrxDecoderAbstraction does not support processing and output platforms being different.");
    }
    try {
        instance = CustomTransformRegistry::instance().create(processingPlatform, VrxDecoder::transformId(), mMetadata);
    } catch (const ErrorValue& e) {
        return Result(e.message());
    }
    if (!instance) {
        return Result(ErrorCode::Unsupported, "Processing Platform not supported yet");
    }
    return Result::success();
}

// ---- sequence

PseudoTransformAbstractionSequence::PseudoTransformAbstractionSequence(SharedPtr<ITransformAbstraction> abstraction,
                                                                       VrxDecoderFactory::ConstElementPtr output)
    : mAbstraction(std::move(abstraction)), mOutput(std::move(output))
{
}

void PseudoTransformAbstractionSequence::release() { delete this; }
UUID PseudoTransformAbstractionSequence::interfaceId() const { return defaultInterfaceId(); }
std::uint32_t PseudoTransformAbstractionSequence::transformCount() const { return 1; }

Result PseudoTransformAbstractionSequence::transform(std::uint32_t index, SharedPtr<ITransformAbstraction>& abstraction,
                                                     VrxDecoderFactory::ConstElementPtr& output) const
{
    if (index != 0) {
        return Result(ErrorCode::Index, "Transform index is out of bounds.");
    }
    abstraction = mAbstraction;
    output = mOutput;
    return Result::success();
}

} // namespace DalvLib::Sdk::VrxDecoder
