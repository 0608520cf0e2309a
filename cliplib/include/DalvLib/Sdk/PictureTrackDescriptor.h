#pragma once

#include "DalvLib/Metadata/VideoCodec.h"
#include "DalvLib/PixelFormat.h"
#include "DalvLib/Sdk/ColorSpace.h"
#include "DalvLib/Sdk/Texture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Descriptions of a clip's picture for the first transform of the chain: plain values, deep copies.
namespace DalvLib::Sdk {

struct PixelAspectRatio {
    std::int64_t numerator = 1;
    std::int64_t denominator = 1;

    friend bool operator==(const PixelAspectRatio&, const PixelAspectRatio&) = default;
};

// Texture settings of either generation; a default one is an all-zero TextureGen1.
using Texture = std::variant<TextureGen1, TextureGen2>;

// The fields every picture track descriptor begins with. Geometry in pixels of the stored image.
struct PictureTrackDescriptor {
    std::uint32_t storedWidth = 0;
    std::uint32_t storedHeight = 0;
    std::uint32_t sampledXOffset = 0;
    std::uint32_t sampledYOffset = 0;
    std::uint32_t sampledWidth = 0;
    std::uint32_t sampledHeight = 0;
    std::uint32_t displayXOffset = 0;
    std::uint32_t displayYOffset = 0;
    std::uint32_t displayWidth = 0;
    std::uint32_t displayHeight = 0;
    std::uint32_t clipStartFrameNumber = 0;
    ColorSpace colorSpace;
    std::optional<std::uint32_t> maxSampleValue;
    std::optional<std::uint32_t> exposureIndex;
    std::optional<std::uint8_t> flip;
    std::optional<std::uint8_t> flop;
    // Empty means none.
    std::vector<std::uint8_t> unitCalibrationData;
    PixelAspectRatio pixelAspectRatio;
    std::string sensorName;
    std::string imageProcessingModel;
};

// Raw clips, for the UlvoRaw decoder. The enumerated texts are the SDK's.
struct UlvoRawPictureTrackDescriptor : PictureTrackDescriptor {
    // The descriptor's own model text besides the common one; both are filled with the same text.
    std::string imageProcessingModel;
    Texture texture;
    std::string colorFilterArrayLayout;
    std::string colorimetricDataSet;
    std::string pictureEssenceCoding;
    // Dotted version text.
    std::string minimumRequiredImageProcessingVersion;
    std::optional<std::string> bitPackingType;
    std::optional<std::vector<std::vector<std::uint8_t>>> tbccForwardDataSets;
    std::optional<std::vector<std::uint16_t>> tbccForwardFilterMap;
    std::optional<std::vector<std::vector<std::uint8_t>>> imageProcessingModelParametersDataArray;
};

// UlvoCore clips, for the UlvoCore decoder.
struct UlvoCorePictureTrackDescriptor : PictureTrackDescriptor {
    std::string imageProcessingModel;
    std::string colorimetricDataSet;
    std::string minimumRequiredImageProcessingVersion;
    std::optional<std::vector<std::vector<std::uint8_t>>> tbccForwardDataSets;
    std::optional<std::vector<std::uint16_t>> tbccForwardFilterMap;
    // Not optional here; may be empty.
    std::vector<std::vector<std::uint8_t>> imageProcessingModelParametersDataArray;
    std::uint32_t baseImageStoredWidth = 0;
    std::uint32_t baseImageStoredHeight = 0;
    std::uint32_t baseImageSampledXOffset = 0;
    std::uint32_t baseImageSampledYOffset = 0;
    std::uint32_t baseImageSampledWidth = 0;
    std::uint32_t baseImageSampledHeight = 0;
    TextureGen2 textureGen2;
};

// Pixel images, and the output capability that transform factories report.
struct UncompressedPictureTrackDescriptor : PictureTrackDescriptor {
    PixelFormat pixelFormat = PixelFormat::None;
    std::optional<std::string> imageProcessingModel;
    std::optional<Texture> texture;
    std::optional<std::string> colorimetricDataSet;
    std::optional<std::string> videoRenderingVersion;
    std::optional<ColorSpace> sourceColorSpace;
};

// Video clips, for the ProRes decoder.
struct VideoPictureTrackDescriptor : PictureTrackDescriptor {
    Metadata::VideoCodec videoCodec = Metadata::VideoCodec{};
};

} // namespace DalvLib::Sdk
