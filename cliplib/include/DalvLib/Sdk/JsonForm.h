#pragma once

#include "DalvLib/Json.h"
#include "DalvLib/Sdk/DecoderParameters.h"
#include "DalvLib/Sdk/FrameCaptureSet.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "DalvLib/Sdk/PictureTrackDescriptor.h"
#include "DalvLib/Sdk/PixelFormatConverterParameters.h"
#include "DalvLib/Sdk/Reflect/DecoderConstraints.h"

#include <UlvoImageSdk/Metadata.h>

#include <string>
#include <string_view>
#include <vector>

// JSON forms of the image SDK records, and equality through them. toJson gives the compact text
// (members in byte order of their keys, shortest doubles); fromJson parses with a nesting limit.
// Decoder parameters are written and read member by member. The records the SDK knows as
// metadata elements take the JSON value of their element and cannot be read back; the
// constraint records are written member by member and cannot be read. Equality compares the
// JSON values, so a NaN member makes a record unequal to itself. Failures propagate: the JSON
// library's exceptions, ErrorValue from the enumeration texts and element conversions, the SDK's
// Result from element calls. No state; any thread.
namespace DalvLib::Sdk {

template <typename T>
std::string toJson(const T& record);
template <typename T>
T fromJson(std::string_view text);

// Decoder parameters: written and read.
template <> std::string toJson<UlvoRawDecoderParameters>(const UlvoRawDecoderParameters&);
template <> std::string toJson<UlvoCoreDecoderParameters>(const UlvoCoreDecoderParameters&);
template <> UlvoRawDecoderParameters fromJson<UlvoRawDecoderParameters>(std::string_view);
template <> UlvoCoreDecoderParameters fromJson<UlvoCoreDecoderParameters>(std::string_view);

void to_json(json& j, const UlvoRawDecoderParameters& record);
void from_json(const json& j, UlvoRawDecoderParameters& record);
void to_json(json& j, const UlvoCoreDecoderParameters& record);
void from_json(const json& j, UlvoCoreDecoderParameters& record);
void to_json(json& j, const InputCrop& record);
void from_json(const json& j, InputCrop& record);
void to_json(json& j, const OutputScaling& record);
void from_json(const json& j, OutputScaling& record);
void to_json(json& j, const Debayer& record);
void from_json(const json& j, Debayer& record);
void to_json(json& j, const Vqd5SwParams& record);
void from_json(const json& j, Vqd5SwParams& record);
void to_json(json& j, const PixelCoordinate& record);
void from_json(const json& j, PixelCoordinate& record);
void to_json(json& j, const TextureGen1Override& record);
void from_json(const json& j, TextureGen1Override& record);

bool operator==(const UlvoRawDecoderParameters& a, const UlvoRawDecoderParameters& b);
bool operator!=(const UlvoRawDecoderParameters& a, const UlvoRawDecoderParameters& b);
bool operator==(const UlvoCoreDecoderParameters& a, const UlvoCoreDecoderParameters& b);
bool operator!=(const UlvoCoreDecoderParameters& a, const UlvoCoreDecoderParameters& b);

// The JSON value of a metadata element: properties by the kind of their value, sub-elements
// recursively; of several members of one name the last survives. Replaces what j held.
void elementToJson(json& j, const UlvoImageSdk::Metadata::IMetaElement& element);
// Reading elements from JSON is not implemented: always ErrorValue NOT_IMPLEMENTED.
[[noreturn]] void elementFromJson(const json& j, UlvoImageSdk::SharedPtr<UlvoImageSdk::Metadata::IMetaElement>& element);

// Element-based records: written; reading parses and then fails with NOT_IMPLEMENTED.
template <> std::string toJson<UlvoRawPictureTrackDescriptor>(const UlvoRawPictureTrackDescriptor&);
template <> std::string toJson<UlvoCorePictureTrackDescriptor>(const UlvoCorePictureTrackDescriptor&);
template <> std::string toJson<UncompressedPictureTrackDescriptor>(const UncompressedPictureTrackDescriptor&);
template <> std::string toJson<UlvoRawFrameCaptureSet>(const UlvoRawFrameCaptureSet&);
template <> std::string toJson<UlvoCoreFrameCaptureSet>(const UlvoCoreFrameCaptureSet&);
template <> std::string toJson<UncompressedFrameCaptureSet>(const UncompressedFrameCaptureSet&);
// The operators' list keeps only the last operator of each kind (one member per name).
template <> std::string toJson<LookDescriptor>(const LookDescriptor&);
template <> std::string toJson<PixelFormatConverterParameters>(const PixelFormatConverterParameters&);
template <> UlvoRawPictureTrackDescriptor fromJson<UlvoRawPictureTrackDescriptor>(std::string_view);
template <> UlvoCorePictureTrackDescriptor fromJson<UlvoCorePictureTrackDescriptor>(std::string_view);
template <> UncompressedPictureTrackDescriptor fromJson<UncompressedPictureTrackDescriptor>(std::string_view);
template <> UlvoRawFrameCaptureSet fromJson<UlvoRawFrameCaptureSet>(std::string_view);
template <> UlvoCoreFrameCaptureSet fromJson<UlvoCoreFrameCaptureSet>(std::string_view);
template <> UncompressedFrameCaptureSet fromJson<UncompressedFrameCaptureSet>(std::string_view);
template <> LookDescriptor fromJson<LookDescriptor>(std::string_view);
template <> PixelFormatConverterParameters fromJson<PixelFormatConverterParameters>(std::string_view);

bool operator==(const UlvoRawPictureTrackDescriptor& a, const UlvoRawPictureTrackDescriptor& b);
bool operator!=(const UlvoRawPictureTrackDescriptor& a, const UlvoRawPictureTrackDescriptor& b);
bool operator==(const UlvoCorePictureTrackDescriptor& a, const UlvoCorePictureTrackDescriptor& b);
bool operator!=(const UlvoCorePictureTrackDescriptor& a, const UlvoCorePictureTrackDescriptor& b);
bool operator==(const UncompressedPictureTrackDescriptor& a, const UncompressedPictureTrackDescriptor& b);
bool operator!=(const UncompressedPictureTrackDescriptor& a, const UncompressedPictureTrackDescriptor& b);
bool operator==(const VideoPictureTrackDescriptor& a, const VideoPictureTrackDescriptor& b);
bool operator!=(const VideoPictureTrackDescriptor& a, const VideoPictureTrackDescriptor& b);
bool operator==(const UlvoRawFrameCaptureSet& a, const UlvoRawFrameCaptureSet& b);
bool operator!=(const UlvoRawFrameCaptureSet& a, const UlvoRawFrameCaptureSet& b);
bool operator==(const UlvoCoreFrameCaptureSet& a, const UlvoCoreFrameCaptureSet& b);
bool operator!=(const UlvoCoreFrameCaptureSet& a, const UlvoCoreFrameCaptureSet& b);
bool operator==(const UncompressedFrameCaptureSet& a, const UncompressedFrameCaptureSet& b);
bool operator!=(const UncompressedFrameCaptureSet& a, const UncompressedFrameCaptureSet& b);
bool operator==(const VideoFrameCaptureSet& a, const VideoFrameCaptureSet& b);
bool operator!=(const VideoFrameCaptureSet& a, const VideoFrameCaptureSet& b);
// Besides the element's JSON value, the operators are compared in order, each by its own JSON
// value: the element's value holds only the last operator of each kind.
bool operator==(const LookDescriptor& a, const LookDescriptor& b);
bool operator!=(const LookDescriptor& a, const LookDescriptor& b);
bool operator==(const PixelFormatConverterParameters& a, const PixelFormatConverterParameters& b);
bool operator!=(const PixelFormatConverterParameters& a, const PixelFormatConverterParameters& b);

// Sub-records of the decoder parameters, by the JSON value of their SDK elements.
bool operator==(const Vqd5SwParams& a, const Vqd5SwParams& b);
bool operator!=(const Vqd5SwParams& a, const Vqd5SwParams& b);
bool operator==(const Debayer& a, const Debayer& b);
bool operator!=(const Debayer& a, const Debayer& b);
bool operator==(const InputCrop& a, const InputCrop& b);
bool operator!=(const InputCrop& a, const InputCrop& b);
bool operator==(const OutputScaling& a, const OutputScaling& b);
bool operator!=(const OutputScaling& a, const OutputScaling& b);
bool operator==(const TextureGen1Override& a, const TextureGen1Override& b);
bool operator!=(const TextureGen1Override& a, const TextureGen1Override& b);
bool operator==(const PixelCoordinate& a, const PixelCoordinate& b);
bool operator!=(const PixelCoordinate& a, const PixelCoordinate& b);
// The user pixel mask: the mask element's JSON value and every coordinate in order.
bool operator==(const std::vector<PixelCoordinate>& a, const std::vector<PixelCoordinate>& b);
bool operator!=(const std::vector<PixelCoordinate>& a, const std::vector<PixelCoordinate>& b);

// Constraint records: written member by member, never read.
template <> std::string toJson<UlvoRawDecoderConstraints>(const UlvoRawDecoderConstraints&);
template <> std::string toJson<UlvoCoreDecoderConstraints>(const UlvoCoreDecoderConstraints&);
template <> std::string toJson<LookConstraints>(const LookConstraints&);
template <> std::string toJson<PixelFormatConverterConstraints>(const PixelFormatConverterConstraints&);

void to_json(json& j, const UlvoRawDecoderConstraints& record);
void to_json(json& j, const UlvoCoreDecoderConstraints& record);
void to_json(json& j, const LookConstraints& record);
void to_json(json& j, const PixelFormatConverterConstraints& record);

bool operator==(const UlvoRawDecoderConstraints& a, const UlvoRawDecoderConstraints& b);
bool operator!=(const UlvoRawDecoderConstraints& a, const UlvoRawDecoderConstraints& b);
bool operator==(const UlvoCoreDecoderConstraints& a, const UlvoCoreDecoderConstraints& b);
bool operator!=(const UlvoCoreDecoderConstraints& a, const UlvoCoreDecoderConstraints& b);
bool operator==(const LookConstraints& a, const LookConstraints& b);
bool operator!=(const LookConstraints& a, const LookConstraints& b);
bool operator==(const PixelFormatConverterConstraints& a, const PixelFormatConverterConstraints& b);
bool operator!=(const PixelFormatConverterConstraints& a, const PixelFormatConverterConstraints& b);

} // namespace DalvLib::Sdk
