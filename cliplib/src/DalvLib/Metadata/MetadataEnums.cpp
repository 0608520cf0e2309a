/*
 * Gives each metadata enum its JSON text in both directions from a single table. Every to_json
 * passes its table and an error prefix to writeEnum, and the matching from_json passes the same
 * table to readEnum or readEnumOrThrow, so both directions work from the same rows. The JSON
 * library reaches these pairs by argument-dependent lookup, which is why they sit in the enums'
 * own namespace. jsonToString and jsonFromString call the same pairs, and turn a standard
 * exception thrown in them into INVALID_VALUE.
 */
#include "DalvLib/Metadata/MetadataEnums.h"

#include "Metadata/EnumTable.h"

namespace DalvLib::Metadata {

namespace {

// The size in the type has to follow the number of rows. An eleventh row does not compile until 10
// is raised, but raising it without adding a row compiles and leaves a value-initialised entry at
// the end. The other tables here behave the same way.
constexpr std::array<EnumText<VideoCodec>, 10> kVideoCodecs = {{
    {VideoCodec::AppleProRes422, "Apple ProRes 422"},
    {VideoCodec::AppleProRes422HQ, "Apple ProRes 422 HQ"},
    {VideoCodec::AppleProRes422LT, "Apple ProRes 422 LT"},
    {VideoCodec::AppleProRes422Proxy, "Apple ProRes 422 Proxy"},
    {VideoCodec::AppleProRes4444, "Apple ProRes 4444"},
    {VideoCodec::AppleProRes4444XQ, "Apple ProRes 4444 XQ"},
    {VideoCodec::UlvocoreCbeStandardProfile, "ULVOCORE CBE Standard Profile"},
    {VideoCodec::UlvocoreVbeStandardProfile, "ULVOCORE VBE Standard Profile"},
    {VideoCodec::UlvorawVrx, "ULVORAW VRX"},
    {VideoCodec::UlvorawUncompressed, "ULVORAW uncompressed"},
}};

// These texts cannot be derived from the enumerator names: SeparateFields is "separate fields",
// lower case and with a space.
constexpr std::array<EnumText<FrameLayout>, 5> kFrameLayouts = {{
    {FrameLayout::FullFrame, "full frame"},
    {FrameLayout::SeparateFields, "separate fields"},
    {FrameLayout::SingleField, "single field"},
    {FrameLayout::MixedField, "mixed field"},
    {FrameLayout::SegmentedFrame, "segmented frame"},
}};

// Letter case differs between the rows, "CRC32C" against "none", so the texts have to be kept
// exactly as they stand.
constexpr std::array<EnumText<ImageChecksumType>, 2> kChecksumTypes = {{
    {ImageChecksumType::CRC32C, "CRC32C"},
    {ImageChecksumType::None, "none"},
}};

// Here text and enumerator name coincide, yet they are independent: renaming an enumerator leaves
// the JSON form unchanged as long as the string stays.
constexpr std::array<EnumText<ImageProcessingModel>, 3> kProcessingModels = {{
    {ImageProcessingModel::ImageProcessingGen1, "ImageProcessingGen1"},
    {ImageProcessingModel::ImageProcessingGen2, "ImageProcessingGen2"},
    {ImageProcessingModel::ImageProcessingGen3, "ImageProcessingGen3"},
}};

constexpr std::array<EnumText<UnitCalibrationDataType>, 3> kCalibrationTypes = {{
    {UnitCalibrationDataType::Combined, "combined"},
    {UnitCalibrationDataType::Indexed, "indexed"},
    {UnitCalibrationDataType::NoNd, "noNd"},
}};

constexpr std::array<EnumText<The3DLutDrtType>, 2> kDrtTypes = {{
    {The3DLutDrtType::ULVO, "ULVO"},
    {The3DLutDrtType::Custom, "Custom"},
}};

constexpr std::array<EnumText<FrameLineRectangleUsageType>, 3> kUsageTypes = {{
    {FrameLineRectangleUsageType::Inactive, "inactive"},
    {FrameLineRectangleUsageType::Master, "master"},
    {FrameLineRectangleUsageType::Aux, "aux"},
}};

constexpr std::array<EnumText<LensScaleRawEncoderSource>, 2> kEncoderSources = {{
    {LensScaleRawEncoderSource::ENG, "ENG"},
    {LensScaleRawEncoderSource::DRUVO, "DRUVO"},
}};

// This table uses hyphenated lower-case texts, unlike the spaced texts of kFrameLayouts.
constexpr std::array<EnumText<AncillaryDeviceType>, 5> kAncillaryTypes = {{
    {AncillaryDeviceType::LensFrontElement, "lens-front-element"},
    {AncillaryDeviceType::LensRearElement, "lens-rear-element"},
    {AncillaryDeviceType::NdInternal, "nd-internal"},
    {AncillaryDeviceType::NdSlotInSingle, "nd-slot-in-single"},
    {AncillaryDeviceType::SlotInSingle, "slot-in-single"},
}};

// Unit::None is a value with a text of its own, "none"; it is not the JSON value null.
constexpr std::array<EnumText<Unit>, 8> kUnits = {{
    {Unit::Bit, "bit"},
    {Unit::Hertz, "hertz"},
    {Unit::Kelvin, "kelvin"},
    {Unit::Meter, "meter"},
    {Unit::None, "none"},
    {Unit::Radian, "radian"},
    {Unit::Second, "second"},
    {Unit::Volt, "volt"},
}};

} // namespace

void to_json(json& j, VideoCodec value) { writeEnum(j, value, kVideoCodecs, "Unknown VideoCodec value: "); }
void from_json(const json& j, VideoCodec& value)
{
    // VideoCodec is the one enum here that tests the result itself and builds its own message. The
    // rejected value is added as JSON, so a string appears with its quotes: Unknown VideoCodec
    // JSON value: "abc". The runtime_error is a std::exception, so jsonFromString catches it.
    if (!readEnum(j, value, kVideoCodecs))
        throw std::runtime_error("Unknown VideoCodec JSON value: " + j.dump());
}

void to_json(json& j, FrameLayout value) { writeEnum(j, value, kFrameLayouts, "Unknown FrameLayout value: "); }
// The readers from here on leave the failure to readEnumOrThrow, so no message is chosen at these
// calls.
void from_json(const json& j, FrameLayout& value) { readEnumOrThrow(j, value, kFrameLayouts); }

void to_json(json& j, ImageChecksumType value)
{
    writeEnum(j, value, kChecksumTypes, "Unknown ImageChecksumType value: ");
}
void from_json(const json& j, ImageChecksumType& value) { readEnumOrThrow(j, value, kChecksumTypes); }

void to_json(json& j, ImageProcessingModel value)
{
    writeEnum(j, value, kProcessingModels, "Unknown ImageProcessingModel value: ");
}
void from_json(const json& j, ImageProcessingModel& value) { readEnumOrThrow(j, value, kProcessingModels); }

void to_json(json& j, UnitCalibrationDataType value)
{
    writeEnum(j, value, kCalibrationTypes, "Unexpected value in enumeration \"[object Object]\": ");
}
void from_json(const json& j, UnitCalibrationDataType& value) { readEnumOrThrow(j, value, kCalibrationTypes); }

void to_json(json& j, The3DLutDrtType value) { writeEnum(j, value, kDrtTypes, "Unknown The3DLutDrtType value: "); }
void from_json(const json& j, The3DLutDrtType& value) { readEnumOrThrow(j, value, kDrtTypes); }

void to_json(json& j, FrameLineRectangleUsageType value)
{
    writeEnum(j, value, kUsageTypes, "Unknown FrameLineRectangleUsageType value: ");
}
void from_json(const json& j, FrameLineRectangleUsageType& value) { readEnumOrThrow(j, value, kUsageTypes); }

void to_json(json& j, LensScaleRawEncoderSource value)
{
    writeEnum(j, value, kEncoderSources, "Unknown LensScaleRawEncoderSource value: ");
}
void from_json(const json& j, LensScaleRawEncoderSource& value) { readEnumOrThrow(j, value, kEncoderSources); }

void to_json(json& j, AncillaryDeviceType value)
{
    writeEnum(j, value, kAncillaryTypes, "Unknown AncillaryDeviceType value: ");
}
void from_json(const json& j, AncillaryDeviceType& value) { readEnumOrThrow(j, value, kAncillaryTypes); }

void to_json(json& j, Unit value) { writeEnum(j, value, kUnits, "Unknown Unit value: "); }
void from_json(const json& j, Unit& value) { readEnumOrThrow(j, value, kUnits); }

} // namespace DalvLib::Metadata
