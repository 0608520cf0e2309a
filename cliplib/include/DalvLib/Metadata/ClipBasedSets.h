/*
 * Models the part of a clip's metadata that holds for the whole clip as nested aggregates with
 * value semantics, and declares the JSON conversion of nearly every one of them. Leaf records come
 * first because the larger ones hold them by value and need complete types. The records do no
 * checking: a default-constructed one is merely a starting state that a reader fills field by
 * field, so consistency between fields is up to whoever fills them. One macro list drives the
 * converter declarations, which the JSON library finds through the namespace of the argument type.
 */
#pragma once

#include "DalvLib/JsonFwd.h"
#include "DalvLib/Metadata/DescriptiveSets.h"
#include "DalvLib/Metadata/MetadataEnums.h"
#include "DalvLib/Sdk/ColorSpace.h"
#include "DalvLib/Sdk/JsonEnums.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Clip-based metadata sets of a clip's static metadata: plain value records whose fields are named
// after their JSON keys. from_json throws the JSON library's errors, std::runtime_error or
// ErrorValue (base64); to_json replaces the value with the payload object (keys in byte order).
namespace DalvLib::Metadata {

using Bytes = std::vector<std::uint8_t>;

struct SensorDimensions {
    double height = 0.0;
    double width = 0.0;
};

struct SensorDevice {
    Sdk::ColorFilterArrayLayout colorFilterArrayLayout = Sdk::ColorFilterArrayLayout::None;
    SensorDimensions sensorDimensions;
    std::string sensorName;
    double sensorPixelPitch = 0.0;
};

// Signed 64-bit throughout, and nothing here bars a negative or zero size, so code that narrows
// these values or makes them unsigned must check the range first.
struct Rectangle {
    std::int64_t height = 0;
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t width = 0;
};

// Integers rather than flags, and either may be missing: an empty value leaves that axis unstated,
// which is not the same as a stored 0.
struct ImageReversal {
    std::optional<std::int64_t> horizontal;
    std::optional<std::int64_t> vertical;
};

// The mask bytes are the JSON string's bytes, not base64.
struct UserPixelMasking {
    bool userPixelMaskActive = false;
    Bytes userPixelMaskData;
};

struct SensorStateStatic {
    Rectangle acquisitionRect;
    bool burstDenoise = false;
    ImageReversal imageReversal;
    std::optional<UserPixelMasking> userPixelMasking;
    std::optional<std::int64_t> exposureIndex;
};

struct ClipInfo {
    // Goes together with videoCodec: videoCodecToUl takes the label of a ULVORAW codec from this
    // coding and throws NOT_FOUND when it is empty, while other codecs ignore it.
    std::optional<Sdk::UlvorawPictureEssenceCoding> ulvoRawPictureEssenceCoding;
    std::string clipCreationTime;
    std::int64_t clipDuration = 0;
    std::int64_t clipStartFrameNumber = 0;
    std::string clipUMID;
    // The default is a real codec, so a record that was never filled cannot be told from one set
    // to this value.
    VideoCodec videoCodec = VideoCodec::AppleProRes422;
    std::optional<std::string> videoCodecVersion;
};

struct Dimensions {
    std::int64_t height = 0;
    std::int64_t width = 0;
};

struct DisplayRect {
    std::string aspectRatio;
    std::int64_t height = 0;
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t width = 0;
};

// For QuickTime clips toImageSize fills this from the sample description, with sampledRect placed
// at left and top 0 and the display size taken from the clean aperture when there is one.
struct ImageSize {
    std::optional<Dimensions> baseImageStoredSize;
    std::optional<Rectangle> baseImageSampledSize;
    DisplayRect displayRect;
    std::optional<FrameLayout> frameLayout;
    Rectangle sampledRect;
    Dimensions storedSize;
};

struct ProjectRate {
    bool dropframe = false;
    std::string timebase;
};

struct ChecksumStatic {
    std::optional<ImageChecksumType> checksumType;
};

struct Cdl {
    RgbValues cdlSlope;
    RgbValues cdlOffset;
    RgbValues cdlPower;
    // In the ASC CDL formula 1 is neutral and 0 removes all colour: with luma 0.5 and red 0.8, red
    // becomes 0.5 + s * (0.8 - 0.5), which is 0.8 for s = 1 but 0.5 for s = 0. A
    // default-constructed Cdl is therefore not an identity grade, and saturation must be set
    // explicitly.
    double cdlSaturation = 0.0;
    std::optional<std::string> lut3DID;
};

struct LookInfo {
    std::optional<std::string> lookFilename;
    std::optional<std::int64_t> lookIntensity;
    bool lookModified = false;
    std::optional<std::string> lookNote;
};

struct Lut3DNormalization {
    double gain = 0.0;
    double offset = 0.0;
};

// The data size follows from the mesh points, counted per axis as usual for cube LUTs: 33 points
// give 33 * 33 * 33 = 35937 entries of three 2-byte samples, or 215622 bytes. The record does not
// enforce this, so both fields must change together.
struct Lut3D {
    Bytes lut3DData; // RGB interleaved 16-bit values, most significant byte first; base64 in JSON
    std::optional<std::string> lut3DID;
    std::int64_t lut3DMeshPoints = 0;
    Lut3DNormalization lut3DNormalization;
    std::int64_t lut3DScalingFactor = 0;
    Sdk::ColorSpace lut3DSourceColorSpace;
    Sdk::ColorSpace lut3DTargetColorSpace;
};

// Has the same three parts as Sdk::ColorSpace but its own key names, so it cannot go through that
// type's converters. Only ten combinations have MXF labels; colorSpaceToUls throws INVALID_VALUE
// for any other.
struct SceneColorEncoding {
    Sdk::Primaries sceneColorEncodingPrimaries = Sdk::Primaries::None;
    Sdk::WhitePoint sceneColorEncodingWhitePoint = Sdk::WhitePoint::None;
    Sdk::TransferCurve sceneColorEncodingTransferCurve = Sdk::TransferCurve::None;
};

struct Tbcc {
    std::vector<Bytes> tbccForwardDataSets;
    std::vector<std::uint8_t> tbccForwardFilterMap;
    // An optional around a vector keeps two states apart: no inverse data at all, and an inverse
    // list that is present but empty.
    std::optional<std::vector<Bytes>> tbccInverseDataSets;
    std::optional<std::vector<std::uint8_t>> tbccInverseFilterMap;
};

// Design data of one 3D LUT; held as descriptive sets of their own in documents.
struct Lut3DDesignEntry {
    std::optional<UlvoVideoParametersGen2> ulvoVideoParametersGen2;
    std::optional<Custom3dLutDesignData> custom3dLutDesignData;
};
using Lut3dDesignEntry = Lut3DDesignEntry;

struct Color {
    Cdl cdl;
    bool lookApplied = false;
    LookInfo lookInfo;
    std::vector<Lut3D> lut3D;
    // Writing a Color to JSON and reading it back does not carry these entries, so code that
    // copies a clip this way must move them separately.
    std::vector<Lut3DDesignEntry> lut3DDesign; // not part of the payload
    SceneColorEncoding sceneColorEncoding;
    std::optional<Tbcc> tbcc;
    std::optional<std::string> videoRenderingVersion;
};

struct ImageProcessingModelParametersTable {
    Bytes imageProcessingModelParametersData;
    std::string imageProcessingModelParametersName;
    std::string imageProcessingModelParametersVersion;
};

struct Processing {
    ImageProcessingModel imageProcessingModel = ImageProcessingModel::ImageProcessingGen1;
    std::optional<std::string> imageProcessingVersion;
    std::optional<std::string> minimumRequiredImageProcessingVersion;
    std::optional<std::vector<ImageProcessingModelParametersTable>> imageProcessingModelParameterTables;
    std::optional<std::int64_t> blackLevelOffset;
    std::optional<std::int64_t> maxSampleValue;
};

struct TextureGen1NoiseReduction {
    Sdk::NoiseReductionMode noiseReductionMode = Sdk::NoiseReductionMode::Off;
    std::optional<double> noiseReductionStrength;
};

struct TextureGen1Sharpening {
    double textureGen1Detail = 0.0;
    double textureGen1Sharpness = 0.0;
};

struct TextureGen1 {
    TextureGen1NoiseReduction textureGen1NoiseReduction;
    TextureGen1Sharpening textureGen1Sharpening;
};

struct TextureGen2 {
    Bytes textureGen2Data;
    std::optional<std::string> textureGen2Filename;
};

// The two generations are independent optionals: the type allows neither or both, so readers
// should test each one.
struct Texture {
    bool temporalProcessingApplied = false;
    bool textureApplied = false;
    std::optional<TextureGen1> textureGen1;
    std::optional<TextureGen2> textureGen2;
};

struct WhiteBalanceStatic {
    Sdk::ColorimetricDataSetIdentifier colorimetricDataSetIdentifier = Sdk::ColorimetricDataSetIdentifier::K2X;
    // A plain vector, unlike the optional fields around it, so a present but empty block cannot be
    // expressed. unitCalibrationDataType is stored independently and may be set while this is
    // empty.
    Bytes unitCalibrationData; // empty counts as absent
    std::optional<UnitCalibrationDataType> unitCalibrationDataType;
    bool whiteBalanceApplied = false;
};

struct Audio {
    std::int64_t audioBitDepth = 0;
    std::int64_t audioChannels = 0;
    std::string audioCodec;
    std::optional<std::vector<std::string>> audioFileName;
    std::int64_t audioSampleRate = 0;
};

// A new record must be added here to get its converters declared. Lut3DDesignEntry is left out, in
// line with Color keeping its design entries outside the payload. The list stays defined after
// this header, so includers can expand it with a macro of their own.
#define DALV_CLIP_BASED_RECORDS(X)                                                                         \
    X(SensorDimensions)                                                                                    \
    X(SensorDevice)                                                                                        \
    X(Rectangle)                                                                                           \
    X(ImageReversal)                                                                                       \
    X(UserPixelMasking)                                                                                    \
    X(SensorStateStatic)                                                                                   \
    X(ClipInfo)                                                                                            \
    X(Dimensions)                                                                                          \
    X(DisplayRect)                                                                                         \
    X(ImageSize)                                                                                           \
    X(ProjectRate)                                                                                         \
    X(ChecksumStatic)                                                                                      \
    X(Cdl)                                                                                                 \
    X(LookInfo)                                                                                            \
    X(Lut3DNormalization)                                                                                  \
    X(Lut3D)                                                                                               \
    X(SceneColorEncoding)                                                                                  \
    X(Tbcc)                                                                                                \
    X(Color)                                                                                               \
    X(ImageProcessingModelParametersTable)                                                                 \
    X(Processing)                                                                                          \
    X(TextureGen1NoiseReduction)                                                                           \
    X(TextureGen1Sharpening)                                                                               \
    X(TextureGen1)                                                                                         \
    X(TextureGen2)                                                                                         \
    X(Texture)                                                                                             \
    X(WhiteBalanceStatic)                                                                                  \
    X(Audio)

// X(Cdl), for example, becomes to_json(json&, const Cdl&) and from_json(const json&, Cdl&). Bytes
// is only an alias of std::vector<std::uint8_t>, so overloads cannot tell encodings apart; each
// record's converter has to choose per field, as with the plain-string mask bytes and the base64
// lut3DData.
#define DALV_DECLARE_JSON(T)                                                                               \
    void to_json(json& j, const T& value);                                                                 \
    void from_json(const json& j, T& value);
// No semicolon follows because the macro body already ends each declaration with one.
DALV_CLIP_BASED_RECORDS(DALV_DECLARE_JSON)
#undef DALV_DECLARE_JSON

// The Audio payload when present, JSON null when absent.
void to_json(json& j, const std::optional<Audio>& value);

} // namespace DalvLib::Metadata

namespace DalvLib::Sdk {

// Object form {"primaries", "transferCurve", "whitePoint"}.
void to_json(json& j, const ColorSpace& value);
// This pair sits in Sdk because argument-dependent lookup searches the namespace of ColorSpace
// itself; declared in Metadata, it would not be found for Lut3D's colour space fields from inside
// the JSON library.
void from_json(const json& j, ColorSpace& value);

} // namespace DalvLib::Sdk
