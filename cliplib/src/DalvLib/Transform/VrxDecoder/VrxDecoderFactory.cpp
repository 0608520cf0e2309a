#include "DalvLib/Transform/VrxDecoder/VrxDecoderFactory.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Metadata/Sdk/PropertyAccess.h"
#include "DalvLib/Sdk/SdkEnumTexts.h"

#include <UlvoImageSdk/Names.h>

#include <cstring>
#include <new>

namespace DalvLib::Sdk::VrxDecoder {

using UlvoImageSdk::ErrorCode;
using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Types::UUID;
using UlvoImageSdk::Transform::ITransformAbstraction;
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

VrxDecoderFactory::VrxDecoderFactory() : DecoderFactoryBase("VrxDecoderFactory") {}

SharedPtr<VrxDecoderFactory::Element> VrxDecoderFactory::copyInput(const Element& input) const { return input.clone(); }

void VrxDecoderFactory::describeOutput(const Element& input, Element& output) const
{
    const char* packing = Names::Properties::bitPackingType();
    setProperty(output, packing, std::strlen(packing), Names::BitPackingType::unpacked_LSB_16bit());
    const char* codingName = Names::Properties::pictureEssenceCoding();
    const std::string coding =
        UlvoImageSdk::Metadata::getPropertyValue<std::string>(input, codingName, std::strlen(codingName));
    const std::string uncompressed = toUncompressedEssenceCoding(coding);
    setProperty(output, codingName, std::strlen(codingName), uncompressed.c_str(), uncompressed.size());
}

ITransformAbstraction* VrxDecoderFactory::newAbstraction(const ConstElementPtr& input) const
{
    return new (std::nothrow) VrxDecoderAbstraction(input);
}

// ---- abstraction

VrxDecoderAbstraction::VrxDecoderAbstraction(VrxDecoderFactory::ConstElementPtr metadata)
    : DecoderAbstractionBase(VrxDecoder::transformId(), std::move(metadata),
                             {Platform::Cpu::platformId(), Platform::Cuda::platformId(), Platform::Metal::platformId()})
{
}

bool VrxDecoderAbstraction::acceptsInputFrom(const UUID& inputPlatform, const UUID& processingPlatform) const
{
    return inputPlatform == Platform::Cpu::platformId() && processingPlatform != Platform::Cpu::platformId();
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
    return createRegisteredInstance(processingPlatform, instance);
}

} // namespace DalvLib::Sdk::VrxDecoder
