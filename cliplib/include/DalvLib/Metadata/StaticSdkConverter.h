#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/Sdk/FrameCaptureSet.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "DalvLib/Sdk/PictureTrackDescriptor.h"
#include "DalvLib/StaticMetadata.h"

#include <optional>
#include <string>

// A clip's metadata to the image SDK records and back, field by field. 64-bit metadata numbers enter
// 32-bit fields by their low bits (the ND filter index by its low 16) and go back zero-extended.
// Stateless; any thread. Failures throw ErrorValue; a failed call keeps what it filled before.
namespace DalvLib::StaticSdkConverter {

void toUlvoRawFrameCaptureSet(const DynamicMetadata& metadata, Sdk::UlvoRawFrameCaptureSet& set);
void toUlvoCoreFrameCaptureSet(const DynamicMetadata& metadata, Sdk::UlvoCoreFrameCaptureSet& set);
void toUncompressedFrameCaptureSet(const DynamicMetadata& metadata, Sdk::UncompressedFrameCaptureSet& set);
void toVideoFrameCaptureSet(const DynamicMetadata& metadata, Sdk::VideoFrameCaptureSet& set);
// Also drops the frame's checksums, which no longer describe its pixels.
void applyFrameCaptureSet(const Sdk::UncompressedFrameCaptureSet& set, DynamicMetadata& metadata);

// The model text, texture settings and generation-2 texture derived from the Texture set:
// generation 1 wins over generation 2; none when neither is there.
std::optional<std::string> imageProcessingModelFor(const StaticMetadata& metadata);
std::optional<Sdk::Texture> textureFor(const StaticMetadata& metadata);
std::optional<Sdk::TextureGen2> textureGen2For(const StaticMetadata& metadata);

// INVALID_ARGUMENT for a lens squeeze factor that is not a rational.
void toUlvoRawPictureTrackDescriptor(const StaticMetadata& metadata, Sdk::UlvoRawPictureTrackDescriptor& descriptor);
// INVALID_VALUE "Error converting static metadata to UlvoCorePictureTrackDescriptor: <field> is mandatory"
// for the first mandatory field that is missing.
void toUlvoCorePictureTrackDescriptor(const StaticMetadata& metadata, Sdk::UlvoCorePictureTrackDescriptor& descriptor);
void toUncompressedPictureTrackDescriptor(const StaticMetadata& metadata,
                                          Sdk::UncompressedPictureTrackDescriptor& descriptor);
void toVideoPictureTrackDescriptor(const StaticMetadata& metadata, Sdk::VideoPictureTrackDescriptor& descriptor);

// Write a descriptor back into metadata; a model text other than the three model names fails.
void applyUlvoRawPictureTrackDescriptor(const Sdk::UlvoRawPictureTrackDescriptor& descriptor,
                                        StaticMetadata& metadata);
void applyUlvoCorePictureTrackDescriptor(const Sdk::UlvoCorePictureTrackDescriptor& descriptor,
                                         StaticMetadata& metadata);
void applyUncompressedPictureTrackDescriptor(const Sdk::UncompressedPictureTrackDescriptor& descriptor,
                                             StaticMetadata& metadata);

// Appends the clip's embedded look (CDL, 3D LUTs, display transform) to look; true when the look
// then has at least one operator. CDL components go in red, green, blue order. Clip LUTs that do
// not fit (mesh points outside 2..129, a size other than N x N x N x 6 bytes, a scaling factor other
// than 65535) are skipped; never fails on LUT data.
bool toLookDescriptor(const StaticMetadata& metadata, Sdk::LookDescriptor& look);

} // namespace DalvLib::StaticSdkConverter
