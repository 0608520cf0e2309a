#include "DalvLib/Metadata/DescriptiveSets.h"

#include "DalvLib/Base64.h"
#include "Metadata/JsonRead.h"

namespace DalvLib::Metadata {

#define DALV_DEFINE_OPTIONAL_READER(T)                                                                     \
    void from_json(const json& j, std::optional<T>& value) { readOptionalRecord(j, value); }
DALV_DESCRIPTIVE_SETS(DALV_DEFINE_OPTIONAL_READER)
#undef DALV_DEFINE_OPTIONAL_READER

void to_json(json& j, const std::optional<std::string>& value)
{
    if (value)
        j = *value;
    else
        j = nullptr;
}

void to_json(json& j, const RgbValues& v)
{
    j = json::object();
    put(j, "b", v.b);
    put(j, "g", v.g);
    put(j, "r", v.r);
}

void from_json(const json& j, RgbValues& v)
{
    readRequired(j, "b", v.b);
    readRequired(j, "g", v.g);
    readRequired(j, "r", v.r);
}

void to_json(json& j, const CameraDevice& v)
{
    j = json::object();
    put(j, "cameraModel", v.cameraModel);
    put(j, "cameraSerialNumber", v.cameraSerialNumber);
    writeOptional(j, "cameraSoftwarePackageName", v.cameraSoftwarePackageName);
    writeOptional(j, "cameraSoftwarePackageVersion", v.cameraSoftwarePackageVersion);
    writeOptional(j, "cameraVariant", v.cameraVariant);
}

void from_json(const json& j, CameraDevice& v)
{
    readRequired(j, "cameraModel", v.cameraModel);
    readRequired(j, "cameraSerialNumber", v.cameraSerialNumber);
    getOptional(j, "cameraSoftwarePackageName", v.cameraSoftwarePackageName);
    getOptional(j, "cameraSoftwarePackageVersion", v.cameraSoftwarePackageVersion);
    getOptional(j, "cameraVariant", v.cameraVariant);
}

void to_json(json& j, const DistinguishedValue& v)
{
    j = json::object();
    put(j, "signal", v.signal);
    put(j, "value", v.value);
}

void from_json(const json& j, DistinguishedValue& v)
{
    readRequired(j, "signal", v.signal);
    readRequired(j, "value", v.value);
}

void to_json(json& j, const AncillaryDeviceDynamicValueType& v)
{
    j = json::object();
    writeOptional(j, "distinguishedValue", v.distinguishedValue);
    put(j, "index", v.index);
    writeOptional(j, "maxValue", v.maxValue);
    writeOptional(j, "minValue", v.minValue);
    put(j, "name", v.name);
    writeOptional(j, "ratio", v.ratio);
    put(j, "unit", v.unit);
}

void from_json(const json& j, AncillaryDeviceDynamicValueType& v)
{
    getOptional(j, "distinguishedValue", v.distinguishedValue);
    readRequired(j, "index", v.index);
    getOptional(j, "maxValue", v.maxValue);
    getOptional(j, "minValue", v.minValue);
    readRequired(j, "name", v.name);
    getOptional(j, "ratio", v.ratio);
    readRequired(j, "unit", v.unit);
}

void to_json(json& j, const AncillaryDevice& v)
{
    j = json::object();
    writeOptional(j, "ancDeviceDescription", v.ancDeviceDescription);
    writeOptional(j, "ancDeviceDiopterValue", v.ancDeviceDiopterValue);
    writeOptional(j, "ancDeviceDisplayName", v.ancDeviceDisplayName);
    writeOptional(j, "ancDeviceFilterDensity", v.ancDeviceFilterDensity);
    put(j, "ancDeviceID", v.ancDeviceID);
    writeOptional(j, "ancDeviceManufacturer", v.ancDeviceManufacturer);
    writeOptional(j, "ancDeviceName", v.ancDeviceName);
    writeOptional(j, "ancDeviceSerialNumber", v.ancDeviceSerialNumber);
    put(j, "ancDeviceType", v.ancDeviceType);
    writeOptional(j, "ancDeviceValueType", v.ancDeviceValueType);
}

void from_json(const json& j, AncillaryDevice& v)
{
    getOptional(j, "ancDeviceDescription", v.ancDeviceDescription);
    getOptional(j, "ancDeviceDiopterValue", v.ancDeviceDiopterValue);
    getOptional(j, "ancDeviceDisplayName", v.ancDeviceDisplayName);
    getOptional(j, "ancDeviceFilterDensity", v.ancDeviceFilterDensity);
    readRequired(j, "ancDeviceID", v.ancDeviceID);
    getOptional(j, "ancDeviceManufacturer", v.ancDeviceManufacturer);
    getOptional(j, "ancDeviceName", v.ancDeviceName);
    getOptional(j, "ancDeviceSerialNumber", v.ancDeviceSerialNumber);
    readRequired(j, "ancDeviceType", v.ancDeviceType);
    getOptional(j, "ancDeviceValueType", v.ancDeviceValueType);
}

void to_json(json& j, const LensLimits& v)
{
    j = json::object();
    put(j, "max", v.max);
    put(j, "min", v.min);
}

void from_json(const json& j, LensLimits& v)
{
    readRequired(j, "max", v.max);
    readRequired(j, "min", v.min);
}

#define DALV_LENS_DEVICE_MEMBERS(X)                                                                        \
    X(circleOfConfusion)                                                                                   \
    X(lensFirmware)                                                                                        \
    X(lensLimitsFocusImperial)                                                                             \
    X(lensLimitsFocusMetric)                                                                               \
    X(lensLimitsIris)                                                                                      \
    X(lensLimitsZoom)                                                                                      \
    X(lensMake)                                                                                            \
    X(lensModel)                                                                                           \
    X(lensMotorRawEncoderLimitsFL)                                                                         \
    X(lensMotorRawEncoderLimitsFocus)                                                                      \
    X(lensMotorRawEncoderLimitsIris)                                                                       \
    X(lensProtocol)                                                                                        \
    X(lensScaleRawEncoderLimitsFL)                                                                         \
    X(lensScaleRawEncoderLimitsFocus)                                                                      \
    X(lensScaleRawEncoderLimitsIris)                                                                       \
    X(lensScaleRawEncoderSource)                                                                           \
    X(lensSerialNumber)                                                                                    \
    X(lensSqueezeFactor)                                                                                   \
    X(lensType)                                                                                            \
    X(shimThickness)

void to_json(json& j, const LensDevice& v)
{
    j = json::object();
#define DALV_WRITE(name) writeOptional(j, #name, v.name);
    DALV_LENS_DEVICE_MEMBERS(DALV_WRITE)
#undef DALV_WRITE
}

void from_json(const json& j, LensDevice& v)
{
#define DALV_READ(name) getOptional(j, #name, v.name);
    DALV_LENS_DEVICE_MEMBERS(DALV_READ)
#undef DALV_READ
}

void to_json(json& j, const LensConverter& v)
{
    j = json::object();
    put(j, "converterFocalLenMultiplier", v.converterFocalLenMultiplier);
    put(j, "converterLightLossFactor", v.converterLightLossFactor);
    put(j, "converterModel", v.converterModel);
    put(j, "converterPhysicalLength", v.converterPhysicalLength);
    put(j, "converterSerialNumber", v.converterSerialNumber);
}

void from_json(const json& j, LensConverter& v)
{
    readRequired(j, "converterFocalLenMultiplier", v.converterFocalLenMultiplier);
    readRequired(j, "converterLightLossFactor", v.converterLightLossFactor);
    readRequired(j, "converterModel", v.converterModel);
    readRequired(j, "converterPhysicalLength", v.converterPhysicalLength);
    readRequired(j, "converterSerialNumber", v.converterSerialNumber);
}

void to_json(json& j, const RecordingMedium& v)
{
    j = json::object();
    writeOptional(j, "mediumCapacity", v.mediumCapacity);
    writeOptional(j, "mediumFirmwareVersion", v.mediumFirmwareVersion);
    writeOptional(j, "mediumManufacturer", v.mediumManufacturer);
    writeOptional(j, "mediumModelName", v.mediumModelName);
    writeOptional(j, "mediumSerialNumber", v.mediumSerialNumber);
    put(j, "mediumType", v.mediumType);
}

void from_json(const json& j, RecordingMedium& v)
{
    getOptional(j, "mediumCapacity", v.mediumCapacity);
    getOptional(j, "mediumFirmwareVersion", v.mediumFirmwareVersion);
    getOptional(j, "mediumManufacturer", v.mediumManufacturer);
    getOptional(j, "mediumModelName", v.mediumModelName);
    getOptional(j, "mediumSerialNumber", v.mediumSerialNumber);
    readRequired(j, "mediumType", v.mediumType);
}

void to_json(json& j, const UserInfo& v)
{
    j = json::object();
    put(j, "key", v.key);
    put(j, "value", v.value);
}

void from_json(const json& j, UserInfo& v)
{
    readRequired(j, "key", v.key);
    readRequired(j, "value", v.value);
}

void to_json(json& j, const SlateInfo& v)
{
    j = json::object();
    put(j, "cameraIndex", v.cameraIndex);
    writeOptional(j, "cinematographer", v.cinematographer);
    writeOptional(j, "circleTake", v.circleTake);
    put(j, "clipName", v.clipName);
    put(j, "clipNumber", v.clipNumber);
    writeOptional(j, "director", v.director);
    writeOptional(j, "episode", v.episode);
    writeOptional(j, "location", v.location);
    writeOptional(j, "production", v.production);
    writeOptional(j, "productionCompany", v.productionCompany);
    writeOptional(j, "reelName", v.reelName);
    writeOptional(j, "reelNumber", v.reelNumber);
    writeOptional(j, "scene", v.scene);
    writeOptional(j, "season", v.season);
    writeOptional(j, "shootingDay", v.shootingDay);
    writeOptional(j, "take", v.take);
    writeOptional(j, "userInfo", v.userInfo);
}

void from_json(const json& j, SlateInfo& v)
{
    readRequired(j, "cameraIndex", v.cameraIndex);
    getOptional(j, "cinematographer", v.cinematographer);
    getOptional(j, "circleTake", v.circleTake);
    readRequired(j, "clipName", v.clipName);
    readRequired(j, "clipNumber", v.clipNumber);
    getOptional(j, "director", v.director);
    getOptional(j, "episode", v.episode);
    getOptional(j, "location", v.location);
    getOptional(j, "production", v.production);
    getOptional(j, "productionCompany", v.productionCompany);
    getOptional(j, "reelName", v.reelName);
    getOptional(j, "reelNumber", v.reelNumber);
    getOptional(j, "scene", v.scene);
    getOptional(j, "season", v.season);
    getOptional(j, "shootingDay", v.shootingDay);
    getOptional(j, "take", v.take);
    getOptional(j, "userInfo", v.userInfo);
}

void to_json(json& j, const FrameLineRectangle& v)
{
    j = json::object();
    writeOptional(j, "framelineRectName", v.framelineRectName);
    put(j, "framelineRectUsage", v.framelineRectUsage);
    put(j, "height", v.height);
    put(j, "left", v.left);
    put(j, "top", v.top);
    put(j, "width", v.width);
}

void from_json(const json& j, FrameLineRectangle& v)
{
    getOptional(j, "framelineRectName", v.framelineRectName);
    readRequired(j, "framelineRectUsage", v.framelineRectUsage);
    readRequired(j, "height", v.height);
    readRequired(j, "left", v.left);
    readRequired(j, "top", v.top);
    readRequired(j, "width", v.width);
}

void to_json(json& j, const FrameLine& v)
{
    j = json::object();
    put(j, "framelineFilename", v.framelineFilename);
    put(j, "framelineRect", v.framelineRect);
}

void from_json(const json& j, FrameLine& v)
{
    readRequired(j, "framelineFilename", v.framelineFilename);
    readRequired(j, "framelineRect", v.framelineRect);
}

void to_json(json& j, const Custom3dLutDesignData& v)
{
    j = json::object();
    writeOptional(j, "lut3DCDLApplied", v.lut3DCDLApplied);
    put(j, "lut3DDesignKey", v.lut3DDesignKey);
    put(j, "lut3DDesignValue", base64Encode(v.lut3DDesignValue.data(), v.lut3DDesignValue.size()));
    writeOptional(j, "lut3DDrtType", v.lut3DDrtType);
    writeOptional(j, "lut3DFilename", v.lut3DFilename);
    put(j, "lut3DID", v.lut3DID);
}

void from_json(const json& j, Custom3dLutDesignData& v)
{
    getOptional(j, "lut3DCDLApplied", v.lut3DCDLApplied);
    readRequired(j, "lut3DDesignKey", v.lut3DDesignKey);
    std::string text;
    readRequired(j, "lut3DDesignValue", text);
    v.lut3DDesignValue = base64Decode(text);
    getOptional(j, "lut3DDrtType", v.lut3DDrtType);
    getOptional(j, "lut3DFilename", v.lut3DFilename);
    readRequired(j, "lut3DID", v.lut3DID);
}

void to_json(json& j, const SaturationByHue& v)
{
    j = json::object();
    put(j, "blue", v.blue);
    put(j, "cyan", v.cyan);
    put(j, "green", v.green);
    put(j, "magenta", v.magenta);
    put(j, "red", v.red);
    put(j, "yellow", v.yellow);
}

void from_json(const json& j, SaturationByHue& v)
{
    readRequired(j, "blue", v.blue);
    readRequired(j, "cyan", v.cyan);
    readRequired(j, "green", v.green);
    readRequired(j, "magenta", v.magenta);
    readRequired(j, "red", v.red);
    readRequired(j, "yellow", v.yellow);
}

void to_json(json& j, const UlvoVideoParametersGen2& v)
{
    j = json::object();
    put(j, "blackGamma", v.blackGamma);
    put(j, "gamma", v.gamma);
    put(j, "knee", v.knee);
    writeOptional(j, "lut3DID", v.lut3DID);
    put(j, "saturation", v.saturation);
    put(j, "saturationByHue", v.saturationByHue);
    put(j, "videoGamma", v.videoGamma);
    put(j, "videoPedestal", v.videoPedestal);
    put(j, "videoSlope", v.videoSlope);
}

void from_json(const json& j, UlvoVideoParametersGen2& v)
{
    readRequired(j, "blackGamma", v.blackGamma);
    readRequired(j, "gamma", v.gamma);
    readRequired(j, "knee", v.knee);
    getOptional(j, "lut3DID", v.lut3DID);
    readRequired(j, "saturation", v.saturation);
    readRequired(j, "saturationByHue", v.saturationByHue);
    readRequired(j, "videoGamma", v.videoGamma);
    readRequired(j, "videoPedestal", v.videoPedestal);
    readRequired(j, "videoSlope", v.videoSlope);
}

} // namespace DalvLib::Metadata
