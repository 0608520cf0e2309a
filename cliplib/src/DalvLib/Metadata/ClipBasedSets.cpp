/*
 * Maps clip metadata records to and from JSON by means of tables that pair a JSON key with a
 * member pointer. Each entry is marked as required, optional or empty-as-absent, and some name an
 * adapter for members with a special text form. The same table serves writing and reading, as the
 * ColorSpace functions at the end show, so both directions agree on the keys. The key strings are
 * the external format: a member may be renamed freely, but a changed string no longer matches
 * existing JSON.
 */
#include "DalvLib/Metadata/ClipBasedSets.h"

#include "Metadata/JsonFields.h"
#include "Metadata/JsonRead.h"

namespace DalvLib::Metadata {

namespace {

// ColorSpace belongs to the Sdk namespace, so this table is used by the hand-written functions at
// the end and not from within Metadata.
const std::tuple kColorSpaceFields{
    required("primaries", &Sdk::ColorSpace::colorPrimaries),
    required("transferCurve", &Sdk::ColorSpace::transferCurve),
    required("whitePoint", &Sdk::ColorSpace::whitePoint),
};

// Class template argument deduction gives each table its own tuple type, so a new field needs just
// a new entry and no type to adjust.
const std::tuple kSensorDimensionsFields{
    required("height", &SensorDimensions::height),
    required("width", &SensorDimensions::width),
};

// The sensorDimensions entry refers to a record with a table of its own, so the sensor size sits
// one object deeper than the name and the pixel pitch.
const std::tuple kSensorDeviceFields{
    required("colorFilterArrayLayout", &SensorDevice::colorFilterArrayLayout),
    required("sensorDimensions", &SensorDevice::sensorDimensions),
    required("sensorName", &SensorDevice::sensorName),
    required("sensorPixelPitch", &SensorDevice::sensorPixelPitch),
};

const std::tuple kRectangleFields{
    required("height", &Rectangle::height),
    required("left", &Rectangle::left),
    required("top", &Rectangle::top),
    required("width", &Rectangle::width),
};

// Neither direction is required, so code that reads this record must cope with one or both being
// absent.
const std::tuple kImageReversalFields{
    optional("horizontal", &ImageReversal::horizontal),
    optional("vertical", &ImageReversal::vertical),
};

// The mask data goes through the AsText adapter instead of the default conversion of its member
// type. Replacing it with a plain entry would change the JSON form.
const std::tuple kUserPixelMaskingFields{
    required("userPixelMaskActive", &UserPixelMasking::userPixelMaskActive),
    required<AsText>("userPixelMaskData", &UserPixelMasking::userPixelMaskData),
};

// The masking record is optional as a whole, although both of its own fields are required: it is
// either missing or complete.
const std::tuple kSensorStateStaticFields{
    required("acquisitionRect", &SensorStateStatic::acquisitionRect),
    required("burstDenoise", &SensorStateStatic::burstDenoise),
    required("imageReversal", &SensorStateStatic::imageReversal),
    optional("userPixelMasking", &SensorStateStatic::userPixelMasking),
    optional("exposureIndex", &SensorStateStatic::exposureIndex),
};

// The codec is required but its version isn't, so don't rely on a version wherever a codec is
// given.
const std::tuple kClipInfoFields{
    optional("ulvoRawPictureEssenceCoding", &ClipInfo::ulvoRawPictureEssenceCoding),
    required("clipCreationTime", &ClipInfo::clipCreationTime),
    required("clipDuration", &ClipInfo::clipDuration),
    required("clipStartFrameNumber", &ClipInfo::clipStartFrameNumber),
    required("clipUMID", &ClipInfo::clipUMID),
    required("videoCodec", &ClipInfo::videoCodec),
    optional("videoCodecVersion", &ClipInfo::videoCodecVersion),
};

const std::tuple kDimensionsFields{
    required("height", &Dimensions::height),
    required("width", &Dimensions::width),
};

// Has the same four geometry keys as the plain rectangle plus a required aspectRatio, so the two
// tables can't stand in for each other.
const std::tuple kDisplayRectFields{
    required("aspectRatio", &DisplayRect::aspectRatio),
    required("height", &DisplayRect::height),
    required("left", &DisplayRect::left),
    required("top", &DisplayRect::top),
    required("width", &DisplayRect::width),
};

// The displayed, sampled and stored sizes are required, while the base image sizes and the frame
// layout may be absent.
const std::tuple kImageSizeFields{
    optional("baseImageStoredSize", &ImageSize::baseImageStoredSize),
    optional("baseImageSampledSize", &ImageSize::baseImageSampledSize),
    required("displayRect", &ImageSize::displayRect),
    optional("frameLayout", &ImageSize::frameLayout),
    required("sampledRect", &ImageSize::sampledRect),
    required("storedSize", &ImageSize::storedSize),
};

const std::tuple kProjectRateFields{
    required("dropframe", &ProjectRate::dropframe),
    required("timebase", &ProjectRate::timebase),
};

const std::tuple kChecksumStaticFields{
    optional("checksumType", &ChecksumStatic::checksumType),
};

// Here lut3DID sits beside the CDL values, and the 3D LUT table has a key of the same name. They
// are separate members, so setting one doesn't set the other.
const std::tuple kCdlFields{
    required("cdlSlope", &Cdl::cdlSlope), required("cdlOffset", &Cdl::cdlOffset),
    required("cdlPower", &Cdl::cdlPower), required("cdlSaturation", &Cdl::cdlSaturation),
    optional("lut3DID", &Cdl::lut3DID),
};

const std::tuple kLookInfoFields{
    optional("lookFilename", &LookInfo::lookFilename),
    optional("lookIntensity", &LookInfo::lookIntensity),
    required("lookModified", &LookInfo::lookModified),
    optional("lookNote", &LookInfo::lookNote),
};

const std::tuple kLut3DNormalizationFields{
    required("gain", &Lut3DNormalization::gain),
    required("offset", &Lut3DNormalization::offset),
};

// The table data is written as Base64 text and carries kOmitEmpty in addition to being required.
// It is the one entry here with that flag, so keep it when changing the adapter.
const std::tuple kLut3DFields{
    required<AsBase64>("lut3DData", &Lut3D::lut3DData, kOmitEmpty),
    optional("lut3DID", &Lut3D::lut3DID),
    required("lut3DMeshPoints", &Lut3D::lut3DMeshPoints),
    required("lut3DNormalization", &Lut3D::lut3DNormalization),
    required("lut3DScalingFactor", &Lut3D::lut3DScalingFactor),
    required("lut3DSourceColorSpace", &Lut3D::lut3DSourceColorSpace),
    required("lut3DTargetColorSpace", &Lut3D::lut3DTargetColorSpace),
};

const std::tuple kSceneColorEncodingFields{
    required("sceneColorEncodingPrimaries", &SceneColorEncoding::sceneColorEncodingPrimaries),
    required("sceneColorEncodingWhitePoint", &SceneColorEncoding::sceneColorEncodingWhitePoint),
    required("sceneColorEncodingTransferCurve", &SceneColorEncoding::sceneColorEncodingTransferCurve),
};

// Forward data and filter map are required, their inverse counterparts optional. Each pair shares
// its adapters, AsDataSets for the sets and AsLowBits for the map, so a change to one direction's
// form belongs in the other as well.
const std::tuple kTbccFields{
    required<AsDataSets>("tbccForwardDataSets", &Tbcc::tbccForwardDataSets),
    required<AsLowBits>("tbccForwardFilterMap", &Tbcc::tbccForwardFilterMap),
    optional<AsDataSets>("tbccInverseDataSets", &Tbcc::tbccInverseDataSets),
    optional<AsLowBits>("tbccInverseFilterMap", &Tbcc::tbccInverseFilterMap),
};

// lut3DDesign is held as descriptive sets of its own, not in the payload.
const std::tuple kColorFields{
    required("cdl", &Color::cdl),
    required("lookApplied", &Color::lookApplied),
    required("lookInfo", &Color::lookInfo),
    required("lut3D", &Color::lut3D),
    required("sceneColorEncoding", &Color::sceneColorEncoding),
    optional("tbcc", &Color::tbcc),
    optional("videoRenderingVersion", &Color::videoRenderingVersion),
};

// Name and version travel next to the Base64 data, and all three are required, so a parameter
// table can't be given without saying which one it is.
const std::tuple kImageProcessingModelParametersTableFields{
    required<AsBase64>("imageProcessingModelParametersData",
                       &ImageProcessingModelParametersTable::imageProcessingModelParametersData),
    required("imageProcessingModelParametersName",
             &ImageProcessingModelParametersTable::imageProcessingModelParametersName),
    required("imageProcessingModelParametersVersion",
             &ImageProcessingModelParametersTable::imageProcessingModelParametersVersion),
};

// Just the model itself is required; versions, parameter tables and sample levels may each be
// missing independently.
const std::tuple kProcessingFields{
    required("imageProcessingModel", &Processing::imageProcessingModel),
    optional("imageProcessingVersion", &Processing::imageProcessingVersion),
    optional("minimumRequiredImageProcessingVersion", &Processing::minimumRequiredImageProcessingVersion),
    optional("imageProcessingModelParameterTables", &Processing::imageProcessingModelParameterTables),
    optional("blackLevelOffset", &Processing::blackLevelOffset),
    optional("maxSampleValue", &Processing::maxSampleValue),
};

// The strength is optional next to a required mode, so a mode can be present without a strength.
const std::tuple kTextureGen1NoiseReductionFields{
    required("noiseReductionMode", &TextureGen1NoiseReduction::noiseReductionMode),
    optional("noiseReductionStrength", &TextureGen1NoiseReduction::noiseReductionStrength),
};

const std::tuple kTextureGen1SharpeningFields{
    required("textureGen1Detail", &TextureGen1Sharpening::textureGen1Detail),
    required("textureGen1Sharpness", &TextureGen1Sharpening::textureGen1Sharpness),
};

const std::tuple kTextureGen1Fields{
    required("textureGen1NoiseReduction", &TextureGen1::textureGen1NoiseReduction),
    required("textureGen1Sharpening", &TextureGen1::textureGen1Sharpening),
};

const std::tuple kTextureGen2Fields{
    required<AsBase64>("textureGen2Data", &TextureGen2::textureGen2Data),
    optional("textureGen2Filename", &TextureGen2::textureGen2Filename),
};

// The two flags are required even when both texture records are absent. The table itself doesn't
// stop textureGen1 and textureGen2 from being present together.
const std::tuple kTextureFields{
    required("temporalProcessingApplied", &Texture::temporalProcessingApplied),
    required("textureApplied", &Texture::textureApplied),
    optional("textureGen1", &Texture::textureGen1),
    optional("textureGen2", &Texture::textureGen2),
};

// Calibration data is the one field here marked emptyAsAbsent, which treats an empty buffer like a
// missing one. An empty value and no value therefore can't be told apart through JSON.
const std::tuple kWhiteBalanceStaticFields{
    required("colorimetricDataSetIdentifier", &WhiteBalanceStatic::colorimetricDataSetIdentifier),
    emptyAsAbsent<AsBase64>("unitCalibrationData", &WhiteBalanceStatic::unitCalibrationData),
    optional("unitCalibrationDataType", &WhiteBalanceStatic::unitCalibrationDataType),
    required("whiteBalanceApplied", &WhiteBalanceStatic::whiteBalanceApplied),
};

// An optional Audio has its own to_json overload further down, which passes the value to
// writeOrNull. Argument-dependent lookup finds it in this namespace because Audio is the template
// argument of the optional.
const std::tuple kAudioFields{
    required("audioBitDepth", &Audio::audioBitDepth),     required("audioChannels", &Audio::audioChannels),
    required("audioCodec", &Audio::audioCodec),           optional("audioFileName", &Audio::audioFileName),
    required("audioSampleRate", &Audio::audioSampleRate),
};

} // namespace

// Has to stay below the tables, since they must be declared before code can use them by name. The
// tables sit in an unnamed namespace, so the functions that use them belong in this source file.
DALV_CLIP_BASED_RECORDS(DALV_JSON_FROM_FIELDS)

void to_json(json& j, const std::optional<Audio>& value)
{
    writeOrNull(j, value);
}

} // namespace DalvLib::Metadata

namespace DalvLib::Sdk {

// Must live in the namespace of ColorSpace, because the JSON library finds conversions by
// argument-dependent lookup. The table is still reachable as a member of Metadata, since names in
// an unnamed namespace are visible through the enclosing one within the same source file.
void to_json(json& j, const ColorSpace& value)
{
    Metadata::writeFields(j, value, Metadata::kColorSpaceFields);
}

// Reads with the table that to_json writes with, so a key added there takes effect in both
// directions at once.
void from_json(const json& j, ColorSpace& value)
{
    Metadata::readFields(j, value, Metadata::kColorSpaceFields);
}

} // namespace DalvLib::Sdk
