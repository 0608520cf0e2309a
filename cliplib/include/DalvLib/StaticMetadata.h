#pragma once

#include "DalvLib/JsonFwd.h"
#include "DalvLib/Metadata/ClipBasedSets.h"
#include "DalvLib/Metadata/DescriptiveSets.h"
#include "DalvLib/Metadata/MxfGenericData.h"
#include "DalvLib/PixelFormat.h"

#include <cstdint>
#include <optional>
#include <string>

namespace DalvLib::Metadata {

// Header of a metadata JSON document; not a metadata set, no part of equality.
struct UlvoJsonHeader {
    std::string fileCreationDate;
    std::string jsonSchemaUri;
    std::string mxfFileName;
    std::string osVersion;
    std::string software;
    std::string softwareVersion;
};

// Properties of the clip's pictures as the library itself knows them.
struct Application {
    std::optional<PixelFormat> pixelFormat;
    std::optional<std::uint64_t> cbeImageSize;
};

void to_json(json& j, const UlvoJsonHeader& value);
void from_json(const json& j, UlvoJsonHeader& value);
// "pixelFormat" null for a value without text.
void to_json(json& j, const Application& value);

} // namespace DalvLib::Metadata

namespace DalvLib {

// A clip's static metadata: a plain value, every member inline.
struct StaticMetadata {
    Metadata::UlvoJsonHeader ulvoJsonHeader;
    Metadata::Processing processing;
    Metadata::Color color;
    Metadata::Texture texture;
    Metadata::WhiteBalanceStatic whiteBalance;
    std::optional<Metadata::Audio> audio;
    Metadata::ChecksumStatic checksumStatic;
    Metadata::ImageSize imageSize;
    Metadata::ProjectRate projectRate;
    Metadata::SensorStateStatic sensorState;
    Metadata::SensorDevice sensorDevice;
    Metadata::ClipInfo clipInfo;
    DescriptiveMetadataSets descriptiveMetadataSets;
    Metadata::Application application;
    std::optional<Metadata::MxfGenericData> mxfMetadata;
};

// Whole-record form (sets by key; no header, ancillary devices or design entries). Throws what a set
// writer throws.
void to_json(json& j, const StaticMetadata& value);
// Equal when the whole-record forms are equal.
bool operator==(const StaticMetadata& a, const StaticMetadata& b);

} // namespace DalvLib
