#include "DalvLib/Metadata/ClipBasedSets.h"

#include "DalvLib/Base64.h"
#include "Metadata/JsonRead.h"

namespace DalvLib::Sdk {

void to_json(json& j, const ColorSpace& value)
{
    j = json::object();
    Metadata::put(j, "primaries", value.colorPrimaries);
    Metadata::put(j, "transferCurve", value.transferCurve);
    Metadata::put(j, "whitePoint", value.whitePoint);
}

void from_json(const json& j, ColorSpace& value)
{
    Metadata::readRequired(j, "primaries", value.colorPrimaries);
    Metadata::readRequired(j, "transferCurve", value.transferCurve);
    Metadata::readRequired(j, "whitePoint", value.whitePoint);
}

} // namespace DalvLib::Sdk

namespace DalvLib::Metadata {

namespace {

std::string encode(const Bytes& bytes)
{
    return base64Encode(bytes.data(), bytes.size());
}

Bytes decodeString(const json& j)
{
    return base64Decode(j.get<std::string>());
}

Bytes decodeRequired(const json& j, const char* key)
{
    return decodeString(j.at(key));
}

// Data sets: every text decoded and appended in order; an empty text adds nothing.
std::vector<Bytes> readDataSets(const json& j)
{
    if (!j.is_array())
        throwTypeError("array", j);
    std::vector<Bytes> sets;
    for (const json& element : j) {
        const std::string& text = element.get_ref<const std::string&>();
        if (!text.empty())
            sets.push_back(base64Decode(text));
    }
    return sets;
}

json writeDataSets(const std::vector<Bytes>& sets)
{
    json array = json::array();
    for (const Bytes& set : sets)
        array.push_back(encode(set));
    return array;
}

std::vector<std::uint8_t> readFilterMap(const json& j)
{
    if (!j.is_array())
        throwTypeError("array", j);
    std::vector<std::uint8_t> map;
    map.reserve(j.size());
    for (const json& element : j) {
        if (!element.is_number() && !element.is_boolean())
            throwTypeError("number", element);
        map.push_back(readLowByte(element));
    }
    return map;
}

} // namespace

void to_json(json& j, const SensorDimensions& v)
{
    j = json::object();
    put(j, "height", v.height);
    put(j, "width", v.width);
}

void from_json(const json& j, SensorDimensions& v)
{
    readRequired(j, "height", v.height);
    readRequired(j, "width", v.width);
}

void to_json(json& j, const SensorDevice& v)
{
    j = json::object();
    put(j, "colorFilterArrayLayout", v.colorFilterArrayLayout);
    put(j, "sensorDimensions", v.sensorDimensions);
    put(j, "sensorName", v.sensorName);
    put(j, "sensorPixelPitch", v.sensorPixelPitch);
}

void from_json(const json& j, SensorDevice& v)
{
    readRequired(j, "colorFilterArrayLayout", v.colorFilterArrayLayout);
    readRequired(j, "sensorDimensions", v.sensorDimensions);
    readRequired(j, "sensorName", v.sensorName);
    readRequired(j, "sensorPixelPitch", v.sensorPixelPitch);
}

void to_json(json& j, const Rectangle& v)
{
    j = json::object();
    put(j, "height", v.height);
    put(j, "left", v.left);
    put(j, "top", v.top);
    put(j, "width", v.width);
}

void from_json(const json& j, Rectangle& v)
{
    readRequired(j, "height", v.height);
    readRequired(j, "left", v.left);
    readRequired(j, "top", v.top);
    readRequired(j, "width", v.width);
}

void to_json(json& j, const ImageReversal& v)
{
    j = json::object();
    writeOptional(j, "horizontal", v.horizontal);
    writeOptional(j, "vertical", v.vertical);
}

void from_json(const json& j, ImageReversal& v)
{
    getOptional(j, "horizontal", v.horizontal);
    getOptional(j, "vertical", v.vertical);
}

void to_json(json& j, const UserPixelMasking& v)
{
    j = json::object();
    put(j, "userPixelMaskActive", v.userPixelMaskActive);
    put(j, "userPixelMaskData", std::string(v.userPixelMaskData.begin(), v.userPixelMaskData.end()));
}

void from_json(const json& j, UserPixelMasking& v)
{
    readRequired(j, "userPixelMaskActive", v.userPixelMaskActive);
    const std::string& text = j.at("userPixelMaskData").get_ref<const std::string&>();
    v.userPixelMaskData.assign(text.begin(), text.end());
}

void to_json(json& j, const SensorStateStatic& v)
{
    j = json::object();
    put(j, "acquisitionRect", v.acquisitionRect);
    put(j, "burstDenoise", v.burstDenoise);
    writeOptional(j, "exposureIndex", v.exposureIndex);
    put(j, "imageReversal", v.imageReversal);
    writeOptional(j, "userPixelMasking", v.userPixelMasking);
}

void from_json(const json& j, SensorStateStatic& v)
{
    readRequired(j, "acquisitionRect", v.acquisitionRect);
    readRequired(j, "burstDenoise", v.burstDenoise);
    readRequired(j, "imageReversal", v.imageReversal);
    getOptional(j, "userPixelMasking", v.userPixelMasking);
    getOptional(j, "exposureIndex", v.exposureIndex);
}

void to_json(json& j, const ClipInfo& v)
{
    j = json::object();
    writeOptional(j, "ulvoRawPictureEssenceCoding", v.ulvoRawPictureEssenceCoding);
    put(j, "clipCreationTime", v.clipCreationTime);
    put(j, "clipDuration", v.clipDuration);
    put(j, "clipStartFrameNumber", v.clipStartFrameNumber);
    put(j, "clipUMID", v.clipUMID);
    put(j, "videoCodec", v.videoCodec);
    writeOptional(j, "videoCodecVersion", v.videoCodecVersion);
}

void from_json(const json& j, ClipInfo& v)
{
    getOptional(j, "ulvoRawPictureEssenceCoding", v.ulvoRawPictureEssenceCoding);
    readRequired(j, "clipCreationTime", v.clipCreationTime);
    readRequired(j, "clipDuration", v.clipDuration);
    readRequired(j, "clipStartFrameNumber", v.clipStartFrameNumber);
    readRequired(j, "clipUMID", v.clipUMID);
    readRequired(j, "videoCodec", v.videoCodec);
    getOptional(j, "videoCodecVersion", v.videoCodecVersion);
}

void to_json(json& j, const Dimensions& v)
{
    j = json::object();
    put(j, "height", v.height);
    put(j, "width", v.width);
}

void from_json(const json& j, Dimensions& v)
{
    readRequired(j, "height", v.height);
    readRequired(j, "width", v.width);
}

void to_json(json& j, const DisplayRect& v)
{
    j = json::object();
    put(j, "aspectRatio", v.aspectRatio);
    put(j, "height", v.height);
    put(j, "left", v.left);
    put(j, "top", v.top);
    put(j, "width", v.width);
}

void from_json(const json& j, DisplayRect& v)
{
    readRequired(j, "aspectRatio", v.aspectRatio);
    readRequired(j, "height", v.height);
    readRequired(j, "left", v.left);
    readRequired(j, "top", v.top);
    readRequired(j, "width", v.width);
}

void to_json(json& j, const ImageSize& v)
{
    j = json::object();
    writeOptional(j, "baseImageStoredSize", v.baseImageStoredSize);
    writeOptional(j, "baseImageSampledSize", v.baseImageSampledSize);
    put(j, "displayRect", v.displayRect);
    writeOptional(j, "frameLayout", v.frameLayout);
    put(j, "sampledRect", v.sampledRect);
    put(j, "storedSize", v.storedSize);
}

void from_json(const json& j, ImageSize& v)
{
    getOptional(j, "baseImageStoredSize", v.baseImageStoredSize);
    getOptional(j, "baseImageSampledSize", v.baseImageSampledSize);
    readRequired(j, "displayRect", v.displayRect);
    getOptional(j, "frameLayout", v.frameLayout);
    readRequired(j, "sampledRect", v.sampledRect);
    readRequired(j, "storedSize", v.storedSize);
}

void to_json(json& j, const ProjectRate& v)
{
    j = json::object();
    put(j, "dropframe", v.dropframe);
    put(j, "timebase", v.timebase);
}

void from_json(const json& j, ProjectRate& v)
{
    readRequired(j, "dropframe", v.dropframe);
    readRequired(j, "timebase", v.timebase);
}

void to_json(json& j, const ChecksumStatic& v)
{
    j = json::object();
    writeOptional(j, "checksumType", v.checksumType);
}

void from_json(const json& j, ChecksumStatic& v)
{
    getOptional(j, "checksumType", v.checksumType);
}

void to_json(json& j, const Cdl& v)
{
    j = json::object();
    put(j, "cdlOffset", v.cdlOffset);
    put(j, "cdlPower", v.cdlPower);
    put(j, "cdlSaturation", v.cdlSaturation);
    put(j, "cdlSlope", v.cdlSlope);
    writeOptional(j, "lut3DID", v.lut3DID);
}

void from_json(const json& j, Cdl& v)
{
    readRequired(j, "cdlSlope", v.cdlSlope);
    readRequired(j, "cdlOffset", v.cdlOffset);
    readRequired(j, "cdlPower", v.cdlPower);
    readRequired(j, "cdlSaturation", v.cdlSaturation);
    getOptional(j, "lut3DID", v.lut3DID);
}

void to_json(json& j, const LookInfo& v)
{
    j = json::object();
    writeOptional(j, "lookFilename", v.lookFilename);
    writeOptional(j, "lookIntensity", v.lookIntensity);
    put(j, "lookModified", v.lookModified);
    writeOptional(j, "lookNote", v.lookNote);
}

void from_json(const json& j, LookInfo& v)
{
    getOptional(j, "lookFilename", v.lookFilename);
    getOptional(j, "lookIntensity", v.lookIntensity);
    readRequired(j, "lookModified", v.lookModified);
    getOptional(j, "lookNote", v.lookNote);
}

void to_json(json& j, const Lut3DNormalization& v)
{
    j = json::object();
    put(j, "gain", v.gain);
    put(j, "offset", v.offset);
}

void from_json(const json& j, Lut3DNormalization& v)
{
    readRequired(j, "gain", v.gain);
    readRequired(j, "offset", v.offset);
}

void to_json(json& j, const Lut3D& v)
{
    j = json::object();
    if (!v.lut3DData.empty())
        put(j, "lut3DData", encode(v.lut3DData));
    writeOptional(j, "lut3DID", v.lut3DID);
    put(j, "lut3DMeshPoints", v.lut3DMeshPoints);
    put(j, "lut3DNormalization", v.lut3DNormalization);
    put(j, "lut3DScalingFactor", v.lut3DScalingFactor);
    put(j, "lut3DSourceColorSpace", v.lut3DSourceColorSpace);
    put(j, "lut3DTargetColorSpace", v.lut3DTargetColorSpace);
}

void from_json(const json& j, Lut3D& v)
{
    v.lut3DData = decodeRequired(j, "lut3DData");
    getOptional(j, "lut3DID", v.lut3DID);
    readRequired(j, "lut3DMeshPoints", v.lut3DMeshPoints);
    readRequired(j, "lut3DNormalization", v.lut3DNormalization);
    readRequired(j, "lut3DScalingFactor", v.lut3DScalingFactor);
    readRequired(j, "lut3DSourceColorSpace", v.lut3DSourceColorSpace);
    readRequired(j, "lut3DTargetColorSpace", v.lut3DTargetColorSpace);
}

void to_json(json& j, const SceneColorEncoding& v)
{
    j = json::object();
    put(j, "sceneColorEncodingPrimaries", v.sceneColorEncodingPrimaries);
    put(j, "sceneColorEncodingTransferCurve", v.sceneColorEncodingTransferCurve);
    put(j, "sceneColorEncodingWhitePoint", v.sceneColorEncodingWhitePoint);
}

void from_json(const json& j, SceneColorEncoding& v)
{
    readRequired(j, "sceneColorEncodingPrimaries", v.sceneColorEncodingPrimaries);
    readRequired(j, "sceneColorEncodingWhitePoint", v.sceneColorEncodingWhitePoint);
    readRequired(j, "sceneColorEncodingTransferCurve", v.sceneColorEncodingTransferCurve);
}

void to_json(json& j, const Tbcc& v)
{
    j = json::object();
    put(j, "tbccForwardDataSets", writeDataSets(v.tbccForwardDataSets));
    put(j, "tbccForwardFilterMap", v.tbccForwardFilterMap);
    if (v.tbccInverseDataSets)
        put(j, "tbccInverseDataSets", writeDataSets(*v.tbccInverseDataSets));
    writeOptional(j, "tbccInverseFilterMap", v.tbccInverseFilterMap);
}

void from_json(const json& j, Tbcc& v)
{
    v.tbccForwardDataSets = readDataSets(j.at("tbccForwardDataSets"));
    v.tbccForwardFilterMap = readFilterMap(j.at("tbccForwardFilterMap"));
    const auto inverse = j.find("tbccInverseDataSets");
    if (inverse != j.end() && !inverse->is_null())
        v.tbccInverseDataSets = readDataSets(*inverse);
    else
        v.tbccInverseDataSets.reset();
    const auto inverseMap = j.find("tbccInverseFilterMap");
    if (inverseMap != j.end() && !inverseMap->is_null())
        v.tbccInverseFilterMap = readFilterMap(*inverseMap);
    else
        v.tbccInverseFilterMap.reset();
}

void to_json(json& j, const Color& v)
{
    j = json::object();
    put(j, "cdl", v.cdl);
    put(j, "lookApplied", v.lookApplied);
    put(j, "lookInfo", v.lookInfo);
    put(j, "lut3D", v.lut3D);
    put(j, "sceneColorEncoding", v.sceneColorEncoding);
    writeOptional(j, "tbcc", v.tbcc);
    writeOptional(j, "videoRenderingVersion", v.videoRenderingVersion);
}

void from_json(const json& j, Color& v)
{
    readRequired(j, "cdl", v.cdl);
    readRequired(j, "lookApplied", v.lookApplied);
    readRequired(j, "lookInfo", v.lookInfo);
    readRequired(j, "lut3D", v.lut3D);
    readRequired(j, "sceneColorEncoding", v.sceneColorEncoding);
    getOptional(j, "tbcc", v.tbcc);
    getOptional(j, "videoRenderingVersion", v.videoRenderingVersion);
}

void to_json(json& j, const ImageProcessingModelParametersTable& v)
{
    j = json::object();
    put(j, "imageProcessingModelParametersData", encode(v.imageProcessingModelParametersData));
    put(j, "imageProcessingModelParametersName", v.imageProcessingModelParametersName);
    put(j, "imageProcessingModelParametersVersion", v.imageProcessingModelParametersVersion);
}

void from_json(const json& j, ImageProcessingModelParametersTable& v)
{
    v.imageProcessingModelParametersData = decodeRequired(j, "imageProcessingModelParametersData");
    readRequired(j, "imageProcessingModelParametersName", v.imageProcessingModelParametersName);
    readRequired(j, "imageProcessingModelParametersVersion", v.imageProcessingModelParametersVersion);
}

void to_json(json& j, const Processing& v)
{
    j = json::object();
    put(j, "imageProcessingModel", v.imageProcessingModel);
    writeOptional(j, "imageProcessingVersion", v.imageProcessingVersion);
    writeOptional(j, "minimumRequiredImageProcessingVersion", v.minimumRequiredImageProcessingVersion);
    writeOptional(j, "imageProcessingModelParameterTables", v.imageProcessingModelParameterTables);
    writeOptional(j, "blackLevelOffset", v.blackLevelOffset);
    writeOptional(j, "maxSampleValue", v.maxSampleValue);
}

void from_json(const json& j, Processing& v)
{
    readRequired(j, "imageProcessingModel", v.imageProcessingModel);
    getOptional(j, "imageProcessingVersion", v.imageProcessingVersion);
    getOptional(j, "minimumRequiredImageProcessingVersion", v.minimumRequiredImageProcessingVersion);
    getOptional(j, "imageProcessingModelParameterTables", v.imageProcessingModelParameterTables);
    getOptional(j, "blackLevelOffset", v.blackLevelOffset);
    getOptional(j, "maxSampleValue", v.maxSampleValue);
}

void to_json(json& j, const TextureGen1NoiseReduction& v)
{
    j = json::object();
    put(j, "noiseReductionMode", v.noiseReductionMode);
    writeOptional(j, "noiseReductionStrength", v.noiseReductionStrength);
}

void from_json(const json& j, TextureGen1NoiseReduction& v)
{
    readRequired(j, "noiseReductionMode", v.noiseReductionMode);
    getOptional(j, "noiseReductionStrength", v.noiseReductionStrength);
}

void to_json(json& j, const TextureGen1Sharpening& v)
{
    j = json::object();
    put(j, "textureGen1Detail", v.textureGen1Detail);
    put(j, "textureGen1Sharpness", v.textureGen1Sharpness);
}

void from_json(const json& j, TextureGen1Sharpening& v)
{
    readRequired(j, "textureGen1Detail", v.textureGen1Detail);
    readRequired(j, "textureGen1Sharpness", v.textureGen1Sharpness);
}

void to_json(json& j, const TextureGen1& v)
{
    j = json::object();
    put(j, "textureGen1NoiseReduction", v.textureGen1NoiseReduction);
    put(j, "textureGen1Sharpening", v.textureGen1Sharpening);
}

void from_json(const json& j, TextureGen1& v)
{
    readRequired(j, "textureGen1NoiseReduction", v.textureGen1NoiseReduction);
    readRequired(j, "textureGen1Sharpening", v.textureGen1Sharpening);
}

void to_json(json& j, const TextureGen2& v)
{
    j = json::object();
    put(j, "textureGen2Data", encode(v.textureGen2Data));
    writeOptional(j, "textureGen2Filename", v.textureGen2Filename);
}

void from_json(const json& j, TextureGen2& v)
{
    v.textureGen2Data = decodeRequired(j, "textureGen2Data");
    getOptional(j, "textureGen2Filename", v.textureGen2Filename);
}

void to_json(json& j, const Texture& v)
{
    j = json::object();
    put(j, "temporalProcessingApplied", v.temporalProcessingApplied);
    put(j, "textureApplied", v.textureApplied);
    writeOptional(j, "textureGen1", v.textureGen1);
    writeOptional(j, "textureGen2", v.textureGen2);
}

void from_json(const json& j, Texture& v)
{
    readRequired(j, "temporalProcessingApplied", v.temporalProcessingApplied);
    readRequired(j, "textureApplied", v.textureApplied);
    getOptional(j, "textureGen1", v.textureGen1);
    getOptional(j, "textureGen2", v.textureGen2);
}

void to_json(json& j, const WhiteBalanceStatic& v)
{
    j = json::object();
    put(j, "colorimetricDataSetIdentifier", v.colorimetricDataSetIdentifier);
    if (!v.unitCalibrationData.empty())
        put(j, "unitCalibrationData", encode(v.unitCalibrationData));
    writeOptional(j, "unitCalibrationDataType", v.unitCalibrationDataType);
    put(j, "whiteBalanceApplied", v.whiteBalanceApplied);
}

void from_json(const json& j, WhiteBalanceStatic& v)
{
    readRequired(j, "colorimetricDataSetIdentifier", v.colorimetricDataSetIdentifier);
    // Missing or null keeps the calibration data the record held.
    const auto data = j.find("unitCalibrationData");
    if (data != j.end() && !data->is_null())
        v.unitCalibrationData = decodeString(*data);
    getOptional(j, "unitCalibrationDataType", v.unitCalibrationDataType);
    readRequired(j, "whiteBalanceApplied", v.whiteBalanceApplied);
}

void to_json(json& j, const Audio& v)
{
    j = json::object();
    put(j, "audioBitDepth", v.audioBitDepth);
    put(j, "audioChannels", v.audioChannels);
    put(j, "audioCodec", v.audioCodec);
    writeOptional(j, "audioFileName", v.audioFileName);
    put(j, "audioSampleRate", v.audioSampleRate);
}

void from_json(const json& j, Audio& v)
{
    readRequired(j, "audioBitDepth", v.audioBitDepth);
    readRequired(j, "audioChannels", v.audioChannels);
    readRequired(j, "audioCodec", v.audioCodec);
    getOptional(j, "audioFileName", v.audioFileName);
    readRequired(j, "audioSampleRate", v.audioSampleRate);
}

void to_json(json& j, const std::optional<Audio>& value)
{
    if (value)
        to_json(j, *value);
    else
        j = nullptr;
}

} // namespace DalvLib::Metadata
