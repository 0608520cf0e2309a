#pragma once

#include "DalvLib/Sdk/XmlForm.h"

#include <array>
#include <string_view>

// The records with an XML form, in the order the SDK XML fuzzer's first input byte selects them.
namespace DalvLibFuzz {

using XmlReader = void (*)(std::string_view);

template <typename T>
void readXml(std::string_view xml)
{
    (void)DalvLib::Sdk::fromXml<T>(xml);
}

inline constexpr std::array<XmlReader, 10> kXmlReaders = {
    readXml<DalvLib::Sdk::UlvoRawPictureTrackDescriptor>,  readXml<DalvLib::Sdk::UlvoCorePictureTrackDescriptor>,
    readXml<DalvLib::Sdk::UncompressedPictureTrackDescriptor>, readXml<DalvLib::Sdk::UlvoRawDecoderParameters>,
    readXml<DalvLib::Sdk::UlvoCoreDecoderParameters>,      readXml<DalvLib::Sdk::LookDescriptor>,
    readXml<DalvLib::Sdk::PixelFormatConverterParameters>, readXml<DalvLib::Sdk::UlvoRawFrameCaptureSet>,
    readXml<DalvLib::Sdk::UlvoCoreFrameCaptureSet>,        readXml<DalvLib::Sdk::UncompressedFrameCaptureSet>,
};

} // namespace DalvLibFuzz
