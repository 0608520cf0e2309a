/*
 * Converts the library's enums to and from their text forms and writes Overrides as JSON.
 * Platform, DataType, ExrCompression and PictureEssenceDescriptorType are looked up directly in
 * the constexpr tables, and an unknown value or text throws INVALID_VALUE. The other enums go
 * through jsonToString and jsonFromString; for PixelFormat and Mxf::CodingEquations the JSON
 * conversions are defined here and use tables too. Since both directions of a conversion read the
 * same table, a text changed there changes what is written and what is accepted together.
 */
#include "DalvLib/ToString.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/Metadata/Overrides.h"
#include "Metadata/EnumTable.h"
#include "Metadata/JsonRead.h"
#include "Metadata/JsonText.h"

namespace DalvLib {

namespace {

using Metadata::EnumText;
using Metadata::jsonFromString;
using Metadata::jsonToString;

// The array size must follow the number of rows in this and the other tables. Too small a size
// does not compile, but too large a one compiles and leaves value-initialised entries at the end,
// which the lookups would then visit like real ones.
constexpr std::array<EnumText<Platform>, 4> kPlatforms = {{
    {Platform::CPU, "cpu"},
    {Platform::CUDA, "cuda"},
    {Platform::OpenCL, "opencl"},
    {Platform::Metal, "metal"},
}};

constexpr std::array<EnumText<DataType>, 3> kDataTypes = {{
    {DataType::U16, "u16"},
    {DataType::F16, "f16"},
    {DataType::F32, "f32"},
}};

// These texts also form the part before the slash in the codec given to the EXR sink factory, so
// renaming one changes which codec strings are accepted there.
constexpr std::array<EnumText<ExrCompression>, 10> kExrCompressions = {{
    {ExrCompression::Uncompressed, "exr_uncompressed"},
    {ExrCompression::Rle, "exr_rle"},
    {ExrCompression::Zips, "exr_zips"},
    {ExrCompression::Zip, "exr_zip"},
    {ExrCompression::Piz, "exr_piz"},
    {ExrCompression::Pxr24Lossy, "exr_pxr24_lossy"},
    {ExrCompression::B44Lossy, "exr_b44_lossy"},
    {ExrCompression::B44aLossy, "exr_b44a_lossy"},
    {ExrCompression::DwaaLossy, "exr_dwaa_lossy"},
    {ExrCompression::DwabLossy, "exr_dwab_lossy"},
}};

constexpr std::array<EnumText<PictureEssenceDescriptorType>, 3> kDescriptorTypes = {{
    {PictureEssenceDescriptorType::Ulvoraw, "ulvoraw"},
    {PictureEssenceDescriptorType::Coded, "coded"},
    {PictureEssenceDescriptorType::Ulvocore, "ulvocore"},
}};

// None is a listed value with a text of its own, so it converts like the real formats and is not
// the same as a value missing from the table.
constexpr std::array<EnumText<PixelFormat>, 12> kPixelFormats = {{
    {PixelFormat::None, "None"},
    {PixelFormat::MonochromeUShort, "monochrome/ushort"},
    {PixelFormat::MonochromeFloat, "monochrome/float"},
    {PixelFormat::BayerGrbgUShort, "bayer/grbg/ushort"},
    {PixelFormat::BayerGbrgUShort, "bayer/gbrg/ushort"},
    {PixelFormat::BayerBggrUShort, "bayer/bggr/ushort"},
    {PixelFormat::BayerRggbUShort, "bayer/rggb/ushort"},
    {PixelFormat::RgbaUShortInterleaved, "rgba/ushort/interleaved"},
    {PixelFormat::RgbaFloatInterleaved, "rgba/float/interleaved"},
    {PixelFormat::RgbUShortInterleaved, "rgb/ushort/interleaved"},
    {PixelFormat::RgbFloatInterleaved, "rgb/float/interleaved"},
    {PixelFormat::AYCbCrUShortInterleaved, "aycbcr/ushort/interleaved"},
}};

constexpr std::array<EnumText<Mxf::CodingEquations>, 2> kCodingEquations = {{
    {Mxf::CodingEquations::ITU709, "ITU-R BT.709 Coding Equations"},
    {Mxf::CodingEquations::ITU2020NCL, "ITU-R BT.2020 Non-Constant Luminance Coding Equations"},
}};

// Finds the text for a value; enumText gives a null pointer when the table has no row for it. The
// name serves only the error message: an unlisted Platform with the number 9 gives "Invalid enum
// value 9 for Platform".
template <typename E, std::size_t N>
std::string tableToString(E value, const std::array<EnumText<E>, N>& table, const char* name)
{
    if (const char* text = Metadata::enumText(table, value))
        return text;
    DALV_THROW(INVALID_VALUE, "Invalid enum value " << static_cast<int>(value) << " for " << name);
}

// Scans the rows in order and returns the first whose text is equal. The comparison is exact, with
// no trimming or case folding: "cuda" gives Platform::CUDA, while "CUDA" or "cuda " throws.
template <typename E, std::size_t N>
E tableFromString(std::string_view text, const std::array<EnumText<E>, N>& table, const char* name)
{
    for (const auto& entry : table)
        if (text == entry.text)
            return entry.value;
    DALV_THROW(INVALID_VALUE, "Invalid enum value string " << text << " for " << name);
}

} // namespace

// An unlisted value leaves j as it was passed in and does not throw, unlike the conversion for
// Mxf::CodingEquations below.
void to_json(json& j, PixelFormat value)
{
    if (const char* text = Metadata::enumText(kPixelFormats, value))
        j = text;
}

// readEnum reports a mismatch through its return value; it is turned into an exception here so
// that a caller does not go on with a value that was not read.
void from_json(const json& j, PixelFormat& value)
{
    if (!Metadata::readEnum(j, value, kPixelFormats))
        throw std::runtime_error("Input JSON PixelFormat does not conform to schema!");
}

namespace Mxf {

// Sits in namespace Mxf because the JSON library finds to_json and from_json by argument-dependent
// lookup, which searches the namespace of the enum. An unlisted value throws before j is assigned.
void to_json(json& j, CodingEquations value)
{
    const char* text = Metadata::enumText(kCodingEquations, value);
    if (text == nullptr)
        throw std::runtime_error("Invalid enum value for Mxf::CodingEquations: " + std::to_string(static_cast<int>(value)));
    j = text;
}

// The error message carries the dumped JSON, so input of the wrong type, such as a number, can be
// seen in it as well.
void from_json(const json& j, CodingEquations& value)
{
    if (!Metadata::readEnum(j, value, kCodingEquations))
        throw std::runtime_error("Invalid string value for Mxf::CodingEquations: " + j.dump());
}

} // namespace Mxf

// These overloads pass their table directly and fail with INVALID_VALUE from tableToString.
std::string ToString(Platform value) { return tableToString(value, kPlatforms, "Platform"); }
std::string ToString(DataType value) { return tableToString(value, kDataTypes, "DataType"); }
std::string ToString(ExrCompression value) { return tableToString(value, kExrCompressions, "ExrCompression"); }
std::string ToString(PictureEssenceDescriptorType value)
{
    return tableToString(value, kDescriptorTypes, "PictureEssenceDescriptorType");
}
// From here on the text comes from the enum's JSON conversion, so ToString gives the same spelling
// as the metadata JSON, and errors are those of the JSON route.
std::string ToString(Metadata::VideoCodec value) { return jsonToString(value); }
std::string ToString(Metadata::FrameLayout value) { return jsonToString(value); }
std::string ToString(Metadata::ImageChecksumType value) { return jsonToString(value); }
std::string ToString(Metadata::ImageProcessingModel value) { return jsonToString(value); }
std::string ToString(Metadata::The3DLutDrtType value) { return jsonToString(value); }
std::string ToString(Metadata::FrameLineRectangleUsageType value) { return jsonToString(value); }
std::string ToString(Metadata::LensScaleRawEncoderSource value) { return jsonToString(value); }
std::string ToString(PixelFormat value) { return jsonToString(value); }
std::string ToString(Mxf::CodingEquations value) { return jsonToString(value); }

// Each specialisation must use the same table or JSON route as the ToString overload for its type,
// or text written by one would not be read back by the other.
template <> Platform fromString<Platform>(std::string_view text) { return tableFromString(text, kPlatforms, "Platform"); }
template <> DataType fromString<DataType>(std::string_view text) { return tableFromString(text, kDataTypes, "DataType"); }
template <> ExrCompression fromString<ExrCompression>(std::string_view text)
{
    return tableFromString(text, kExrCompressions, "ExrCompression");
}
template <> PictureEssenceDescriptorType fromString<PictureEssenceDescriptorType>(std::string_view text)
{
    return tableFromString(text, kDescriptorTypes, "PictureEssenceDescriptorType");
}
template <> Metadata::VideoCodec fromString<Metadata::VideoCodec>(std::string_view text)
{
    return jsonFromString<Metadata::VideoCodec>(text);
}
template <> Metadata::FrameLayout fromString<Metadata::FrameLayout>(std::string_view text)
{
    return jsonFromString<Metadata::FrameLayout>(text);
}
template <> Metadata::ImageChecksumType fromString<Metadata::ImageChecksumType>(std::string_view text)
{
    return jsonFromString<Metadata::ImageChecksumType>(text);
}
template <> Metadata::ImageProcessingModel fromString<Metadata::ImageProcessingModel>(std::string_view text)
{
    return jsonFromString<Metadata::ImageProcessingModel>(text);
}
template <> Metadata::The3DLutDrtType fromString<Metadata::The3DLutDrtType>(std::string_view text)
{
    return jsonFromString<Metadata::The3DLutDrtType>(text);
}
template <>
Metadata::FrameLineRectangleUsageType fromString<Metadata::FrameLineRectangleUsageType>(std::string_view text)
{
    return jsonFromString<Metadata::FrameLineRectangleUsageType>(text);
}
template <> Metadata::LensScaleRawEncoderSource fromString<Metadata::LensScaleRawEncoderSource>(std::string_view text)
{
    return jsonFromString<Metadata::LensScaleRawEncoderSource>(text);
}
template <> PixelFormat fromString<PixelFormat>(std::string_view text) { return jsonFromString<PixelFormat>(text); }
template <> Mxf::CodingEquations fromString<Mxf::CodingEquations>(std::string_view text)
{
    return jsonFromString<Mxf::CodingEquations>(text);
}

// Logs an error on each call but still converts. The text is copied into a std::string because
// std::stoi needs one and a string_view need not end in a null character. std::stoi ignores what
// follows the digits, so "12ab" gives 12; text without a leading number throws
// std::invalid_argument, and a number beyond int throws std::out_of_range.
template <> unsigned int fromString<unsigned int>(std::string_view text)
{
    DALV_LOG(Error, "uint fromString(std::string_view) should not be called, only needed for linker. Converted string: "
                        << text);
    return static_cast<unsigned int>(std::stoi(std::string(text)));
}

// Parses like the integer version: trailing text is ignored, so "1.5x" gives 1.5, and text that
// does not start with a number throws std::invalid_argument.
template <> float fromString<float>(std::string_view text)
{
    DALV_LOG(Error, "float fromString(std::string_view) should not be called, only needed for linker. Converted string: "
                        << text);
    return std::stof(std::string(text));
}

template <> std::string fromString<std::string>(std::string_view text)
{
    DALV_LOG(Error,
             "std::string fromString(std::string_view) should not be called, only needed for linker. Converted string: "
                 << text);
    return std::string(text);
}

namespace Metadata {

// j is made an object first, so that a result without any key is {} and not null. The key texts
// are the JSON format of the overrides; renaming a member must not change them if existing
// documents are to stay readable.
void to_json(json& j, const Overrides& v)
{
    j = json::object();
    writeOptional(j, "cinematographer", v.cinematographer);
    writeOptional(j, "circleTake", v.circleTake);
    writeOptional(j, "clipStartFrameNumber", v.clipStartFrameNumber);
    writeOptional(j, "director", v.director);
    writeOptional(j, "episode", v.episode);
    writeOptional(j, "imageReversal", v.imageReversal);
    writeOptional(j, "lensSqueezeFactor", v.lensSqueezeFactor);
    writeOptional(j, "location", v.location);
    writeOptional(j, "production", v.production);
    writeOptional(j, "productionCompany", v.productionCompany);
    writeOptional(j, "scene", v.scene);
    writeOptional(j, "season", v.season);
    writeOptional(j, "shootingDay", v.shootingDay);
    writeOptional(j, "take", v.take);
    writeOptional(j, "userInfo", v.userInfo);
}

} // namespace Metadata

} // namespace DalvLib
