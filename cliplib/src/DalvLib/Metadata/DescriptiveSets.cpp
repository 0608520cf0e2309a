/*
 * Maps the descriptive metadata records to JSON objects through tables instead of hand-written
 * conversion code. A table is a constant tuple whose rows pair a JSON key with a pointer to the
 * member that holds its value, and mark that row as required or optional. The macro on the last
 * lines turns the list of record names into conversion functions that work from these tables,
 * while the one at the top adds readers for records held in std::optional. The tables describe
 * members and hold no record data, so conversions share no changing state.
 */
#include "DalvLib/Metadata/DescriptiveSets.h"

#include "Metadata/JsonFields.h"
#include "Metadata/JsonRead.h"

namespace DalvLib::Metadata {

// Only T differs between these overloads, so one macro body serves them all and leaves the work to
// readOptionalRecord.
#define DALV_DEFINE_OPTIONAL_READER(T)                                                                                 \
    void from_json(const json& j, std::optional<T>& value)                                                             \
    {                                                                                                                  \
        readOptionalRecord(j, value);                                                                                  \
    }
// The list macro takes another macro by name and applies it to its types, so a type added to the
// list gets its optional reader with no edit here.
DALV_DESCRIPTIVE_SETS(DALV_DEFINE_OPTIONAL_READER)
#undef DALV_DEFINE_OPTIONAL_READER

void to_json(json& j, const std::optional<std::string>& value)
{
    // Gives an empty optional a JSON form of its own, null, so that absence can be written as a
    // value.
    writeOrNull(j, value);
}

namespace {

// Rows match by key and member pointer, not by position, so listing b before r mixes no channels:
// {"r": 1, "g": 2, "b": 3} puts 1 in r and 3 in b.
const std::tuple kRgbValuesFields{
    required("b", &RgbValues::b),
    required("g", &RgbValues::g),
    required("r", &RgbValues::r),
};

// Model and serial number are the required pair; the software package and variant rows may be
// absent.
const std::tuple kCameraDeviceFields{
    required("cameraModel", &CameraDevice::cameraModel),
    required("cameraSerialNumber", &CameraDevice::cameraSerialNumber),
    optional("cameraSoftwarePackageName", &CameraDevice::cameraSoftwarePackageName),
    optional("cameraSoftwarePackageVersion", &CameraDevice::cameraSoftwarePackageVersion),
    optional("cameraVariant", &CameraDevice::cameraVariant),
};

const std::tuple kDistinguishedValueFields{
    required("signal", &DistinguishedValue::signal),
    required("value", &DistinguishedValue::value),
};

// Only index, name and unit are required, so a value can be described without bounds, ratio or
// distinguishedValue. Code that uses minValue or maxValue has to allow for one being there without
// the other, as no row links them.
const std::tuple kAncillaryDeviceDynamicValueTypeFields{
    optional("distinguishedValue", &AncillaryDeviceDynamicValueType::distinguishedValue),
    required("index", &AncillaryDeviceDynamicValueType::index),
    optional("maxValue", &AncillaryDeviceDynamicValueType::maxValue),
    optional("minValue", &AncillaryDeviceDynamicValueType::minValue),
    required("name", &AncillaryDeviceDynamicValueType::name),
    optional("ratio", &AncillaryDeviceDynamicValueType::ratio),
    required("unit", &AncillaryDeviceDynamicValueType::unit),
};

// The ID and type are the least a device must give. The remaining rows, display name and serial
// number included, cannot be relied on after a read.
const std::tuple kAncillaryDeviceFields{
    optional("ancDeviceDescription", &AncillaryDevice::ancDeviceDescription),
    optional("ancDeviceDiopterValue", &AncillaryDevice::ancDeviceDiopterValue),
    optional("ancDeviceDisplayName", &AncillaryDevice::ancDeviceDisplayName),
    optional("ancDeviceFilterDensity", &AncillaryDevice::ancDeviceFilterDensity),
    required("ancDeviceID", &AncillaryDevice::ancDeviceID),
    optional("ancDeviceManufacturer", &AncillaryDevice::ancDeviceManufacturer),
    optional("ancDeviceName", &AncillaryDevice::ancDeviceName),
    optional("ancDeviceSerialNumber", &AncillaryDevice::ancDeviceSerialNumber),
    required("ancDeviceType", &AncillaryDevice::ancDeviceType),
    optional("ancDeviceValueType", &AncillaryDevice::ancDeviceValueType),
};

// Both ends are required, so a range open at one side does not fit this table. No row compares
// them, so min <= max is not established here.
const std::tuple kLensLimitsFields{
    required("max", &LensLimits::max),
    required("min", &LensLimits::min),
};

// No row is required, so an empty object fits this table and a lens with nothing known about it is
// still a valid record. The raw encoder limits come as two sets of three, Motor and Scale, whose
// keys differ in that one word; check key and member together when editing, since a swapped pair
// of the same type would still compile.
const std::tuple kLensDeviceFields{
    optional("circleOfConfusion", &LensDevice::circleOfConfusion),
    optional("lensFirmware", &LensDevice::lensFirmware),
    optional("lensLimitsFocusImperial", &LensDevice::lensLimitsFocusImperial),
    optional("lensLimitsFocusMetric", &LensDevice::lensLimitsFocusMetric),
    optional("lensLimitsIris", &LensDevice::lensLimitsIris),
    optional("lensLimitsZoom", &LensDevice::lensLimitsZoom),
    optional("lensMake", &LensDevice::lensMake),
    optional("lensModel", &LensDevice::lensModel),
    optional("lensMotorRawEncoderLimitsFL", &LensDevice::lensMotorRawEncoderLimitsFL),
    optional("lensMotorRawEncoderLimitsFocus", &LensDevice::lensMotorRawEncoderLimitsFocus),
    optional("lensMotorRawEncoderLimitsIris", &LensDevice::lensMotorRawEncoderLimitsIris),
    optional("lensProtocol", &LensDevice::lensProtocol),
    optional("lensScaleRawEncoderLimitsFL", &LensDevice::lensScaleRawEncoderLimitsFL),
    optional("lensScaleRawEncoderLimitsFocus", &LensDevice::lensScaleRawEncoderLimitsFocus),
    optional("lensScaleRawEncoderLimitsIris", &LensDevice::lensScaleRawEncoderLimitsIris),
    optional("lensScaleRawEncoderSource", &LensDevice::lensScaleRawEncoderSource),
    optional("lensSerialNumber", &LensDevice::lensSerialNumber),
    optional("lensSqueezeFactor", &LensDevice::lensSqueezeFactor),
    optional("lensType", &LensDevice::lensType),
    optional("shimThickness", &LensDevice::shimThickness),
};

// In contrast to the lens table, all five rows are required: a converter is described in full or
// its record does not fit.
const std::tuple kLensConverterFields{
    required("converterFocalLenMultiplier", &LensConverter::converterFocalLenMultiplier),
    required("converterLightLossFactor", &LensConverter::converterLightLossFactor),
    required("converterModel", &LensConverter::converterModel),
    required("converterPhysicalLength", &LensConverter::converterPhysicalLength),
    required("converterSerialNumber", &LensConverter::converterSerialNumber),
};

// mediumType alone is required; capacity and the identifying texts may be missing.
const std::tuple kRecordingMediumFields{
    optional("mediumCapacity", &RecordingMedium::mediumCapacity),
    optional("mediumFirmwareVersion", &RecordingMedium::mediumFirmwareVersion),
    optional("mediumManufacturer", &RecordingMedium::mediumManufacturer),
    optional("mediumModelName", &RecordingMedium::mediumModelName),
    optional("mediumSerialNumber", &RecordingMedium::mediumSerialNumber),
    required("mediumType", &RecordingMedium::mediumType),
};

const std::tuple kUserInfoFields{
    required("key", &UserInfo::key),
    required("value", &UserInfo::value),
};

// A slate needs just cameraIndex, clipName and clipNumber. Scene, take and reel are optional, so
// they cannot serve as a key for finding a clip without a check first.
const std::tuple kSlateInfoFields{
    required("cameraIndex", &SlateInfo::cameraIndex),
    optional("cinematographer", &SlateInfo::cinematographer),
    optional("circleTake", &SlateInfo::circleTake),
    required("clipName", &SlateInfo::clipName),
    required("clipNumber", &SlateInfo::clipNumber),
    optional("director", &SlateInfo::director),
    optional("episode", &SlateInfo::episode),
    optional("location", &SlateInfo::location),
    optional("production", &SlateInfo::production),
    optional("productionCompany", &SlateInfo::productionCompany),
    optional("reelName", &SlateInfo::reelName),
    optional("reelNumber", &SlateInfo::reelNumber),
    optional("scene", &SlateInfo::scene),
    optional("season", &SlateInfo::season),
    optional("shootingDay", &SlateInfo::shootingDay),
    optional("take", &SlateInfo::take),
    optional("userInfo", &SlateInfo::userInfo),
};

// The four geometry rows and the usage are required, while the name is optional, so rectangles
// should not be told apart by name alone.
const std::tuple kFrameLineRectangleFields{
    optional("framelineRectName", &FrameLineRectangle::framelineRectName),
    required("framelineRectUsage", &FrameLineRectangle::framelineRectUsage),
    required("height", &FrameLineRectangle::height),
    required("left", &FrameLineRectangle::left),
    required("top", &FrameLineRectangle::top),
    required("width", &FrameLineRectangle::width),
};

const std::tuple kFrameLineFields{
    required("framelineFilename", &FrameLine::framelineFilename),
    required("framelineRect", &FrameLine::framelineRect),
};

// lut3DDesignValue is the one row here with the AsBase64 tag, which makes its JSON form base64
// text. Dropping the tag would change the stored format, and existing files would no longer match.
const std::tuple kCustom3dLutDesignDataFields{
    optional("lut3DCDLApplied", &Custom3dLutDesignData::lut3DCDLApplied),
    required("lut3DDesignKey", &Custom3dLutDesignData::lut3DDesignKey),
    required<AsBase64>("lut3DDesignValue", &Custom3dLutDesignData::lut3DDesignValue),
    optional("lut3DDrtType", &Custom3dLutDesignData::lut3DDrtType),
    optional("lut3DFilename", &Custom3dLutDesignData::lut3DFilename),
    required("lut3DID", &Custom3dLutDesignData::lut3DID),
};

// All six hues are required, so a partial set does not fit. The parameter table below requires
// saturationByHue in turn, which makes the six a condition for that record too.
const std::tuple kSaturationByHueFields{
    required("blue", &SaturationByHue::blue),   required("cyan", &SaturationByHue::cyan),
    required("green", &SaturationByHue::green), required("magenta", &SaturationByHue::magenta),
    required("red", &SaturationByHue::red),     required("yellow", &SaturationByHue::yellow),
};

// lut3DID is optional here although the LUT design table requires it, so a parameter set can stand
// without naming a LUT.
const std::tuple kUlvoVideoParametersGen2Fields{
    required("blackGamma", &UlvoVideoParametersGen2::blackGamma),
    required("gamma", &UlvoVideoParametersGen2::gamma),
    required("knee", &UlvoVideoParametersGen2::knee),
    optional("lut3DID", &UlvoVideoParametersGen2::lut3DID),
    required("saturation", &UlvoVideoParametersGen2::saturation),
    required("saturationByHue", &UlvoVideoParametersGen2::saturationByHue),
    required("videoGamma", &UlvoVideoParametersGen2::videoGamma),
    required("videoPedestal", &UlvoVideoParametersGen2::videoPedestal),
    required("videoSlope", &UlvoVideoParametersGen2::videoSlope),
};

} // namespace

// Must follow the tables, because a name has to be declared before the expanded code can use it.
// It also stands outside the unnamed namespace, so that the generated functions can be linked from
// other source files.
DALV_DESCRIPTIVE_RECORDS(DALV_JSON_FROM_FIELDS)

} // namespace DalvLib::Metadata
