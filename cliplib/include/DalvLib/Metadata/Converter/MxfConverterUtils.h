#pragma once

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Metadata/DescriptiveSets.h"
#include "DalvLib/Metadata/MetadataEnums.h"
#include "DalvLib/Metadata/VideoCodec.h"
#include "DalvLib/Sdk/ColorSpace.h"
#include "DalvLib/Sdk/JsonEnums.h"
#include "DalvLib/ToString.h"

#include "ulvomxf/keys.h"
#include "ulvomxf/metadata.h"
#include "ulvomxf/types.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Conversions between the MXF library's records and the metadata model: universal-label tables and
// value conversions. Free functions, reentrant, any thread; the lookup tables are built once on first use
// and read-only afterwards. Every failure throws ErrorValue.
namespace DalvLib::MxfConverterUtils {

// One row of a label table: a record whose first 16 bytes are the label, and its enumerator.
template <typename E>
struct UlEnumEntry {
    const ulvomxf_key_t* key;
    E value;
};

template <typename E>
using UlEnumTable = std::span<const UlEnumEntry<E>>;

std::string ulToString(const std::uint8_t ul[16]);
// INVALID_VALUE unless the vector holds 16 bytes.
std::string ulToString(const std::vector<std::uint8_t>& ul);

// Enumerator of the first entry whose label equals all 16 bytes; INVALID_VALUE naming the label and group.
template <typename E>
E fromUl(UlEnumTable<E> table, const std::uint8_t* ul, std::string_view groupName)
{
    for (const UlEnumEntry<E>& entry : table) {
        bool equal = true;
        for (std::size_t i = 0; i < 16 && equal; ++i)
            equal = entry.key->ul[i] == ul[i];
        if (equal)
            return entry.value;
    }
    DALV_THROW(INVALID_VALUE, "Error converting a universal label: invalid Universal Label " << ulToString(ul)
                                  << " for " << groupName);
}

// Record of the first entry with the value; INVALID_VALUE naming the group.
template <typename E>
const ulvomxf_key_t& toUl(UlEnumTable<E> table, E value, std::string_view groupName)
{
    for (const UlEnumEntry<E>& entry : table)
        if (entry.value == value)
            return *entry.key;
    DALV_THROW(INVALID_VALUE, "Error converting a universal label: invalid enum value for " << groupName);
}

// Label tables (labels are pointers to 16 bytes).
Sdk::Primaries colorPrimariesFromUl(const std::uint8_t* ul);
Sdk::WhitePoint whitePointFromUl(const std::uint8_t* ul);
Sdk::TransferCurve transferCurveFromUl(const std::uint8_t* ul);
// Colour-primaries and transfer-characteristic records of one of the ten supported combinations;
// INVALID_VALUE "Unhandled colorspace combination" for any other.
std::pair<ulvomxf_key_t, ulvomxf_key_t> colorSpaceToUls(Sdk::Primaries primaries, Sdk::WhitePoint whitePoint,
                                                        Sdk::TransferCurve transferCurve);
Mxf::CodingEquations codingEquationsFromUl(const std::uint8_t* ul);
const ulvomxf_key_t& codingEquationsToUl(Mxf::CodingEquations value);
Sdk::ColorimetricDataSetIdentifier colorimetricDataSetFromUl(const std::uint8_t* ul);
const ulvomxf_key_t& colorimetricDataSetToUl(Sdk::ColorimetricDataSetIdentifier value);
Sdk::ColorFilterArrayLayout colorFilterArrayLayoutFromUl(const std::uint8_t* ul);
const ulvomxf_key_t& colorFilterArrayLayoutToUl(Sdk::ColorFilterArrayLayout value);
Metadata::VideoCodec videoCodecFromUl(const std::uint8_t* ul);
Sdk::UlvorawPictureEssenceCoding ulvorawPictureEssenceCodingFromUl(const std::uint8_t* ul);
// A ULVORAW codec takes its label from the coding (NOT_FOUND without one); other codecs ignore it.
const ulvomxf_key_t& videoCodecToUl(Metadata::VideoCodec codec,
                                    std::optional<Sdk::UlvorawPictureEssenceCoding> coding);

// Label and UMID texts: groups of eight hex digits joined by "."; either case is read, separators are
// not checked.
std::vector<std::uint8_t> hexGroupsToBytes(std::string_view text, unsigned byteCount);
void ulFromString(std::string_view text, std::uint8_t out[16]);
std::vector<std::uint8_t> ulFromString(std::string_view text);
void umidFromString(std::string_view text, std::uint8_t out[32]);
std::vector<std::uint8_t> umidFromString(std::string_view text);

// Byte texts: two hex digits per byte, one blank between bytes. dataFromString may have stored the bytes
// before a bad digit when it fails.
std::string dataToString(const std::uint8_t* bytes, std::size_t count);
void dataFromString(std::string_view text, std::uint8_t* out, std::size_t count);

// ASCII text of a UTF-16 record and back, through the MXF library's converters.
std::string utf16ToString(const ulvomxf_utf16_string_t& text);
ulvomxf_utf16_string_t stringToUtf16(const std::string& text);

// "<numerator>/<denominator>" reduced, "0/0" for a zero denominator; the numerator is read as signed and
// the denominator as unsigned.
std::string mxfRationalToString(ulvomxf_rational_t value);
std::string mxfRationalToString(ulvomxf_signed_rational_t value);
ulvomxf_rational_t mxfRationalFromString(const std::string& text);
ulvomxf_signed_rational_t mxfSignedRationalFromString(const std::string& text);

Metadata::FrameLayout frameLayoutFromMxf(std::uint8_t value);
std::uint8_t frameLayoutToMxf(Metadata::FrameLayout value);

// MXF timestamps (8 bytes, year big-endian) and "YYYY-MM-DDThh:mm:ss.000Z" texts, in the classic locale.
std::tm timestampToTm(const std::uint8_t* bytes, std::size_t size);
std::vector<std::uint8_t> tmToTimestamp(const std::tm& time);
std::string timeToString(const std::tm& time);
std::string timestampToString(const std::uint8_t* bytes, std::size_t size);
std::vector<std::uint8_t> timeFromString(const std::string& text);
void timestampFromString(std::uint8_t out[8], const std::string& text);

// "<major>.<minor>.<patch>.<build>.<release>"; reading stops at the end of the text, leaving later numbers.
void versionToString(std::string& out, const ulvomxf_product_version_t& version);
void versionFromString(const std::string& text, ulvomxf_product_version_t& version);

// Value maps of the descriptive sets.
Metadata::FrameLineRectangleUsageType frameLineRectangleUsageFromMxf(std::uint32_t value);
std::uint32_t frameLineRectangleUsageToMxf(Metadata::FrameLineRectangleUsageType value);
std::optional<Metadata::The3DLutDrtType> drtTypeFromMxf(std::int32_t value);
std::int32_t drtTypeToMxf(std::optional<Metadata::The3DLutDrtType> value);
Sdk::NoiseReductionMode noiseReductionModeFromMxf(std::uint32_t value);
std::uint32_t noiseReductionModeToMxf(Sdk::NoiseReductionMode value);
Metadata::LensScaleRawEncoderSource lensScaleRawEncoderSourceFromString(std::string_view text);
std::string lensScaleRawEncoderSourceToString(Metadata::LensScaleRawEncoderSource value);

// The nearest float; values beyond the float range become infinities instead of undefined behaviour.
float toFloat(double value);

// The value rounded to six decimals, halves away from zero.
double toRoundedDouble(float value);

} // namespace DalvLib::MxfConverterUtils
