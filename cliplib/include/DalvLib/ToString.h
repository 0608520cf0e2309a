#pragma once

#include "DalvLib/JsonFwd.h"
#include "DalvLib/Metadata/MetadataEnums.h"
#include "DalvLib/PixelFormat.h"
#include "DalvLib/Platform.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace DalvLib {

// Sample type of written pictures.
enum class DataType : std::uint8_t { U16 = 0, F16 = 1, F32 = 2 };

// Compression of written OpenEXR files.
enum class ExrCompression : std::uint8_t {
    Uncompressed = 0,
    Rle = 1,
    Zips = 2,
    Zip = 3,
    Piz = 4,
    Pxr24Lossy = 5,
    B44Lossy = 6,
    B44aLossy = 7,
    DwaaLossy = 8,
    DwabLossy = 9,
};

// Kind of picture essence of a clip.
enum class PictureEssenceDescriptorType : std::uint8_t { Ulvoraw = 0, Coded = 1, Ulvocore = 2 };

// JSON string forms of the pixel format; the writer leaves j unchanged for a value outside the table.
void to_json(json& j, PixelFormat value);
void from_json(const json& j, PixelFormat& value);

namespace Mxf {

// Coding equations of a picture essence descriptor.
enum class CodingEquations : std::uint8_t { ITU709 = 0, ITU2020NCL = 1 };

void to_json(json& j, CodingEquations value);
void from_json(const json& j, CodingEquations& value);

} // namespace Mxf

// Text of an enumeration value; INVALID_VALUE for a value without a text. Any thread.
std::string ToString(Platform value);
std::string ToString(DataType value);
std::string ToString(ExrCompression value);
std::string ToString(PictureEssenceDescriptorType value);
std::string ToString(Metadata::VideoCodec value);
std::string ToString(Metadata::FrameLayout value);
std::string ToString(Metadata::ImageChecksumType value);
std::string ToString(Metadata::ImageProcessingModel value);
std::string ToString(Metadata::The3DLutDrtType value);
std::string ToString(Metadata::FrameLineRectangleUsageType value);
std::string ToString(Metadata::LensScaleRawEncoderSource value);
std::string ToString(PixelFormat value);
std::string ToString(Mxf::CodingEquations value);

// Value of a text (exact, case-sensitive); INVALID_VALUE for a text without a value.
template <typename T>
T fromString(std::string_view text);

template <> Platform fromString<Platform>(std::string_view text);
template <> DataType fromString<DataType>(std::string_view text);
template <> ExrCompression fromString<ExrCompression>(std::string_view text);
template <> PictureEssenceDescriptorType fromString<PictureEssenceDescriptorType>(std::string_view text);
template <> Metadata::VideoCodec fromString<Metadata::VideoCodec>(std::string_view text);
template <> Metadata::FrameLayout fromString<Metadata::FrameLayout>(std::string_view text);
template <> Metadata::ImageChecksumType fromString<Metadata::ImageChecksumType>(std::string_view text);
template <> Metadata::ImageProcessingModel fromString<Metadata::ImageProcessingModel>(std::string_view text);
template <> Metadata::The3DLutDrtType fromString<Metadata::The3DLutDrtType>(std::string_view text);
template <> Metadata::FrameLineRectangleUsageType fromString<Metadata::FrameLineRectangleUsageType>(std::string_view text);
template <> Metadata::LensScaleRawEncoderSource fromString<Metadata::LensScaleRawEncoderSource>(std::string_view text);
template <> PixelFormat fromString<PixelFormat>(std::string_view text);
template <> Mxf::CodingEquations fromString<Mxf::CodingEquations>(std::string_view text);
// Only for generic code: each logs an error, then converts.
template <> unsigned int fromString<unsigned int>(std::string_view text);
template <> float fromString<float>(std::string_view text);
template <> std::string fromString<std::string>(std::string_view text);

} // namespace DalvLib
