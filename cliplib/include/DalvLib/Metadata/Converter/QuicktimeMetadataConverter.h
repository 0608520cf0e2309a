#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/Input/QuicktimeBoxes.h"
#include "DalvLib/Metadata/ClipBasedSets.h"
#include "DalvLib/Metadata/Converter/QuicktimeMetadataConverterUtils.h"
#include "DalvLib/Metadata/DescriptiveSets.h"
#include "DalvLib/Metadata/MxfGenericData.h"
#include "DalvLib/Rational.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A QuickTime camera clip's metadata items, headers and sample descriptions to the metadata model.
// Stateless free functions, any thread. Every item read is taken out of the map. Failures throw
// ErrorValue (QUICKTIME_ERROR unless said otherwise); a failed conversion returns nothing.
namespace DalvLib::QuicktimeMetadataConverter {

using QuicktimeMetadataConverterUtils::DataAtomPayload;
using QuicktimeMetadataConverterUtils::MetadataItems;

// Moves the key's payload out of the map; QUICKTIME_ERROR "Quicktime reader: no metadata with name
// '<key>' found." when it is missing.
DataAtomPayload getMetadataItem(MetadataItems& items, const std::string& key);
std::optional<DataAtomPayload> getOptionalMetadataItem(MetadataItems& items, const std::string& key);
// Present only when both items are; either item is taken when present.
std::optional<Metadata::LensLimits> getOptionalLensLimits(
    MetadataItems& items, const std::string& lowerKey, const std::string& upperKey);

// Clip conversions, in the order a reader calls them. The sampled rectangle is the track's size at left
// and top 0; the clean aperture, when there is one, gives the display size.
Metadata::ImageSize toImageSize(const QuicktimeMetadataConverterUtils::VideoSampleDescription& video,
    const Metadata::Rectangle& sampledRect, const std::optional<Metadata::Dimensions>& cleanAperture);
Metadata::ClipInfo toClipInfo(const QuicktimeMetadataConverterUtils::VideoSampleDescription& video,
    const QuicktimeMetadataConverterUtils::MovieHeader& movie, std::uint32_t frameCount,
    std::uint32_t startTimecodeFrame, MetadataItems& items);
Metadata::ProjectRate toProjectRate(const QuicktimeMetadataConverterUtils::TimecodeSampleDescription& timecode);
Metadata::CameraDevice toCameraDevice(MetadataItems& items);
Metadata::SensorDevice toSensorDevice(MetadataItems& items, std::string_view cameraModel);
std::optional<Metadata::FrameLine> toFrameLine(MetadataItems& items);
Metadata::SlateInfo toSlateInfo(MetadataItems& items);
Metadata::LensDevice toLensDevice(MetadataItems& items, const Rational& pixelAspectRatio);
Metadata::SensorStateStatic toSensorStateStatic(MetadataItems& items, bool horizontalFlip, bool verticalFlip);
Metadata::Color toColor(MetadataItems& items);
Metadata::MxfGenericData toMxfGenericData(MetadataItems& items, Metadata::VideoCodec videoCodec);
Metadata::RecordingMedium toRecordingMedium(MetadataItems& items);
Metadata::Texture toTexture(MetadataItems& items);
// True for the camera models whose per-frame atoms follow the Pelta layout.
bool usesPeltaAtomLayout(std::string_view cameraModel);
std::int32_t getDynamicMetadataVersion(MetadataItems& items, bool peltaLayout);
DynamicMetadata toDynamicMetadataTemplate(MetadataItems& items);
bool isImperialUnitPreference(MetadataItems& items);

// Binary look items, each checked for its minimum size first.
Metadata::Cdl toAscCdl(std::span<const std::uint8_t> data);
Metadata::LookInfo toLookInfo(std::span<const std::uint8_t> data);
// lut3DID holds the four characters read; lut3DData the samples most significant byte first.
Metadata::Lut3D toLut3d(std::span<const std::uint8_t> data);
Metadata::UlvoVideoParametersGen2 toVideoParametersV1(std::span<const std::uint8_t> data);
Metadata::UlvoVideoParametersGen2 toVideoParametersV2(std::span<const std::uint8_t> data);

// Per-frame layouts into a frame's dynamic metadata (started as a copy of the template).
void applyBasicAtom(const QuicktimeMetadataConverterUtils::t_udmd_atom& atom, DynamicMetadata& metadata, bool imperial);
void applyV3Atom(const QuicktimeMetadataConverterUtils::t_udmd_atom_v3& atom, DynamicMetadata& metadata, bool imperial);
void applyV3Atom(
    const QuicktimeMetadataConverterUtils::t_udmd_atom_new_druvo& atom, DynamicMetadata& metadata, bool imperial);
void applyPeltaAtom(
    const QuicktimeMetadataConverterUtils::t_udmd_atom_pelta& atom, DynamicMetadata& metadata, bool imperial);

} // namespace DalvLib::QuicktimeMetadataConverter
