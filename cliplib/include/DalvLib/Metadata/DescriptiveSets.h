/*
 * Holds a clip's descriptive metadata in memory and declares its conversion to and from JSON.
 * Small records such as LensLimits, UserInfo and RgbValues nest inside the sets, and
 * DescriptiveMetadataSets gathers seven of the nine sets into one value per clip;
 * Custom3dLutDesignData and UlvoVideoParametersGen2 stay outside it. Two macro lists generate the
 * converter declarations: one gives each record a to_json and from_json pair, the other gives each
 * set a reader into std::optional.
 */
#pragma once

#include "DalvLib/JsonFwd.h"
#include "DalvLib/Metadata/MetadataEnums.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Descriptive metadata sets: plain value records whose fields are named after their JSON keys.
// from_json throws the JSON library's errors or std::runtime_error on a payload that does not conform;
// to_json replaces the value with the set's payload object.
namespace DalvLib::Metadata {

struct RgbValues {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
};

struct CameraDevice {
    std::string cameraModel;
    std::string cameraSerialNumber;
    std::optional<std::string> cameraSoftwarePackageName;
    std::optional<std::string> cameraSoftwarePackageVersion;
    std::optional<std::string> cameraVariant;
};

struct DistinguishedValue {
    std::string signal;
    double value = 0.0;
};

struct AncillaryDeviceDynamicValueType {
    // Three states are possible: no list, an empty list and a filled one. Test the optional before
    // reading the vector.
    std::optional<std::vector<DistinguishedValue>> distinguishedValue;
    std::uint32_t index = 0;
    std::optional<double> maxValue;
    std::optional<double> minValue;
    std::string name;
    std::optional<std::string> ratio;
    // Bit is the zero enumerator and does not mean that no unit applies; that case is Unit::None,
    // which is 4 and must be set explicitly.
    Unit unit = Unit::Bit;
};

struct AncillaryDevice {
    std::optional<std::string> ancDeviceDescription;
    std::optional<double> ancDeviceDiopterValue;
    std::optional<std::string> ancDeviceDisplayName;
    std::optional<double> ancDeviceFilterDensity;
    std::string ancDeviceID;
    std::optional<std::string> ancDeviceManufacturer;
    std::optional<std::string> ancDeviceName;
    std::optional<std::string> ancDeviceSerialNumber;
    // A default-constructed device already reads as LensFrontElement, so this value alone does not
    // prove that a type was set.
    AncillaryDeviceType ancDeviceType = AncillaryDeviceType::LensFrontElement;
    std::optional<std::vector<AncillaryDeviceDynamicValueType>> ancDeviceValueType;
};

// max is declared before min, so positional initialisation takes the upper limit first:
// LensLimits{500, 20} has max 500 and min 20. A reversed pair still compiles, as both are
// std::int64_t.
struct LensLimits {
    std::int64_t max = 0;
    std::int64_t min = 0;
};

// Each member is optional, so a default-constructed record is empty, yet it still differs from an
// absent lensDevice in DescriptiveMetadataSets.
struct LensDevice {
    std::optional<double> circleOfConfusion;
    std::optional<std::string> lensFirmware;
    std::optional<LensLimits> lensLimitsFocusImperial;
    std::optional<LensLimits> lensLimitsFocusMetric;
    std::optional<LensLimits> lensLimitsIris;
    std::optional<LensLimits> lensLimitsZoom;
    std::optional<std::string> lensMake;
    std::optional<std::string> lensModel;
    // Motor and scale encoders each have three limit pairs, FL, Focus and Iris, named in parallel
    // with the raw encoder values in LensState. A pair is optional as a whole: once present, both
    // ends hold a number, 0 by default.
    std::optional<LensLimits> lensMotorRawEncoderLimitsFL;
    std::optional<LensLimits> lensMotorRawEncoderLimitsFocus;
    std::optional<LensLimits> lensMotorRawEncoderLimitsIris;
    std::optional<std::string> lensProtocol;
    std::optional<LensLimits> lensScaleRawEncoderLimitsFL;
    std::optional<LensLimits> lensScaleRawEncoderLimitsFocus;
    std::optional<LensLimits> lensScaleRawEncoderLimitsIris;
    std::optional<LensScaleRawEncoderSource> lensScaleRawEncoderSource;
    std::optional<std::string> lensSerialNumber;
    // Kept as text and not checked here; StaticSdkConverter::toUlvoRawPictureTrackDescriptor fails
    // with INVALID_ARGUMENT for a lens squeeze factor that is not a rational.
    std::optional<std::string> lensSqueezeFactor;
    std::optional<std::string> lensType;
    std::optional<double> shimThickness;
};

// No member is optional, so a zero multiplier cannot be told from one never filled. Whether there
// is a converter at all is expressed one level up, by the optional in DescriptiveMetadataSets.
struct LensConverter {
    double converterFocalLenMultiplier = 0.0;
    double converterLightLossFactor = 0.0;
    std::string converterModel;
    std::int64_t converterPhysicalLength = 0;
    std::string converterSerialNumber;
};

struct RecordingMedium {
    std::optional<std::int64_t> mediumCapacity;
    std::optional<std::string> mediumFirmwareVersion;
    std::optional<std::string> mediumManufacturer;
    std::optional<std::string> mediumModelName;
    std::optional<std::string> mediumSerialNumber;
    std::string mediumType;
};

// Also the element type of Overrides::userInfo, so a change here alters the override record as
// well as SlateInfo.
struct UserInfo {
    std::string key;
    std::string value;
};

struct SlateInfo {
    std::string cameraIndex;
    std::optional<std::string> cinematographer;
    // Three states: true, false and not stated. Using the optional itself as a condition asks for
    // presence, not for the flag's value.
    std::optional<bool> circleTake;
    std::string clipName;
    std::int64_t clipNumber = 0;
    std::optional<std::string> director;
    std::optional<std::string> episode;
    std::optional<std::string> location;
    std::optional<std::string> production;
    std::optional<std::string> productionCompany;
    std::optional<std::string> reelName;
    std::optional<std::int64_t> reelNumber;
    std::optional<std::string> scene;
    std::optional<std::string> season;
    std::optional<std::int64_t> shootingDay;
    std::optional<std::string> take;
    std::optional<std::vector<UserInfo>> userInfo;
};

// Positional initialisation follows the declared order height, left, top, width after name and
// usage, so a rectangle 1920 wide and 1080 high at the origin ends in 1080, 0, 0, 1920.
struct FrameLineRectangle {
    std::optional<std::string> framelineRectName;
    FrameLineRectangleUsageType framelineRectUsage = FrameLineRectangleUsageType::Inactive;
    std::int64_t height = 0;
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t width = 0;
};

struct FrameLine {
    std::string framelineFilename;
    std::vector<FrameLineRectangle> framelineRect;
};

// The record owns the design bytes, so copying it copies them. lut3DID is a plain string here but
// optional in UlvoVideoParametersGen2; an empty optional there compares unequal to any id, even an
// empty one.
struct Custom3dLutDesignData {
    std::optional<bool> lut3DCDLApplied;
    std::string lut3DDesignKey;
    std::vector<std::uint8_t> lut3DDesignValue;
    std::optional<The3DLutDrtType> lut3DDrtType;
    std::optional<std::string> lut3DFilename;
    std::string lut3DID;
};

// Members are in alphabetical order, not red, green, blue: positional initialisation gives the
// first number to blue. Assign by member name to avoid a silent mix-up.
struct SaturationByHue {
    double blue = 0.0;
    double cyan = 0.0;
    double green = 0.0;
    double magenta = 0.0;
    double red = 0.0;
    double yellow = 0.0;
};

struct UlvoVideoParametersGen2 {
    double blackGamma = 0.0;
    double gamma = 0.0;
    double knee = 0.0;
    std::optional<std::string> lut3DID;
    double saturation = 0.0;
    SaturationByHue saturationByHue;
    RgbValues videoGamma;
    RgbValues videoPedestal;
    RgbValues videoSlope;
};

// Names each of the sixteen records above once; a new record needs a row here to get its JSON
// functions. The list stays defined after this header, so other code can expand it with its own
// macro.
#define DALV_DESCRIPTIVE_RECORDS(X)                                                                        \
    X(RgbValues)                                                                                           \
    X(CameraDevice)                                                                                        \
    X(DistinguishedValue)                                                                                  \
    X(AncillaryDeviceDynamicValueType)                                                                     \
    X(AncillaryDevice)                                                                                     \
    X(LensLimits)                                                                                          \
    X(LensDevice)                                                                                          \
    X(LensConverter)                                                                                       \
    X(RecordingMedium)                                                                                     \
    X(UserInfo)                                                                                            \
    X(SlateInfo)                                                                                           \
    X(FrameLineRectangle)                                                                                  \
    X(FrameLine)                                                                                           \
    X(Custom3dLutDesignData)                                                                               \
    X(SaturationByHue)                                                                                     \
    X(UlvoVideoParametersGen2)

// For LensLimits this declares a to_json taking const LensLimits& and a from_json taking
// LensLimits&. The body ends with its own semicolon, so the rows of the list need no separators.
#define DALV_DECLARE_JSON(T)                                                                               \
    void to_json(json& j, const T& value);                                                                 \
    void from_json(const json& j, T& value);
// Expanded inside the records' own namespace, so argument-dependent lookup finds the functions.
// The helper is undefined right after, which frees its name for MxfGenericData.h.
DALV_DESCRIPTIVE_RECORDS(DALV_DECLARE_JSON)
#undef DALV_DECLARE_JSON

// Reading a set into an optional: afterwards it holds the record read; on failure it is unchanged.
#define DALV_DESCRIPTIVE_SETS(X)                                                                           \
    X(CameraDevice)                                                                                        \
    X(AncillaryDevice)                                                                                     \
    X(LensDevice)                                                                                          \
    X(LensConverter)                                                                                       \
    X(RecordingMedium)                                                                                     \
    X(SlateInfo)                                                                                           \
    X(FrameLine)                                                                                           \
    X(Custom3dLutDesignData)                                                                               \
    X(UlvoVideoParametersGen2)

#define DALV_DECLARE_OPTIONAL_READER(T) void from_json(const json& j, std::optional<T>& value);
DALV_DESCRIPTIVE_SETS(DALV_DECLARE_OPTIONAL_READER)
#undef DALV_DECLARE_OPTIONAL_READER

// An optional string: null when absent.
void to_json(json& j, const std::optional<std::string>& value);

} // namespace DalvLib::Metadata

namespace DalvLib {

// The descriptive sets of a clip; every set but Ancillary Device is held at most once.
struct DescriptiveMetadataSets {
    std::optional<Metadata::CameraDevice> cameraDevice;
    std::optional<Metadata::SlateInfo> slateInfo;
    std::optional<Metadata::FrameLine> frameline;
    // The readers above fill one AncillaryDevice at a time, so collecting several into this vector
    // is left to the caller.
    std::vector<Metadata::AncillaryDevice> ancillaryDevices;
    std::optional<Metadata::LensConverter> lensConverter;
    std::optional<Metadata::LensDevice> lensDevice;
    std::optional<Metadata::RecordingMedium> recordingMedium;
    // (set name, payload text) of descriptive sets that could not be read as their record.
    std::vector<std::pair<std::string, std::string>> failedJsonStrings;
};

// Whole-record form: present single sets by key and "failedJsonStrings" (first text per name).
void to_json(json& j, const DescriptiveMetadataSets& value);
// The nested records declare no operator== in this header, so their optionals and vectors cannot
// be compared with its help alone; whole-record equality has to go through this function.
bool operator==(const DescriptiveMetadataSets& a, const DescriptiveMetadataSets& b);

} // namespace DalvLib
