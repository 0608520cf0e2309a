#include "DalvLib/Transform/VrxDecoder/VrxDecoding.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Sdk/SdkEnumTexts.h"
#include "DalvLib/Metadata/Sdk/PropertyAccess.h"

#include <UlvoImageSdk/Names.h>

#include <cstring>
#include <string>

namespace DalvLib::Sdk::VrxDecoder {

namespace {

template <typename T>
T read(const UlvoImageSdk::Metadata::IMetaElement& element, const char* name)
{
    return UlvoImageSdk::Metadata::getPropertyValue<T>(element, name, std::strlen(name));
}

} // namespace

StoredFormat readStoredFormat(const UlvoImageSdk::Metadata::IMetaElement& descriptor, const char* sourceFile, int line)
{
    namespace P = UlvoImageSdk::Metadata::Structural::Properties;
    const std::string coding = read<std::string>(descriptor, P::pictureEssenceCoding());
    const auto value = std::uint32_t(fromString<UlvorawPictureEssenceCoding>(coding));
    if (value < 4 || value > 6) {
        throw ErrorValue(ResultCode::INVALID_VALUE, "Invalid essence coding for VRX transform: " + coding, sourceFile, line);
    }
    StoredFormat format;
    format.packedType = value - 4;
    format.width = read<std::uint64_t>(descriptor, P::storedWidth());
    format.height = read<std::uint64_t>(descriptor, P::storedHeight());
    return format;
}

UlvoImageSdk::Result checkFrameSize(std::uint32_t width, std::uint32_t height, std::uint64_t storedWidth,
                                    std::uint64_t storedHeight)
{
    if (width == storedWidth && height == storedHeight) {
        return UlvoImageSdk::Result::success();
    }
    return UlvoImageSdk::Result(UlvoImageSdk::ErrorCode::Generic,
                                "VRX frame size " + std::to_string(width) + "x" + std::to_string(height) +
                                    " differs from the stored size " + std::to_string(storedWidth) + "x" +
                                    std::to_string(storedHeight));
}

} // namespace DalvLib::Sdk::VrxDecoder
