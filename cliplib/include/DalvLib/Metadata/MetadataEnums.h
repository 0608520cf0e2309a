/*
 * Defines the closed sets of choices used by the metadata records and declares how they are turned
 * into JSON text and back. The numbers exist only in memory, since the JSON form is a string.
 * VideoCodec comes from its own header, with just its JSON functions declared here.
 */
#pragma once

#include "DalvLib/JsonFwd.h"
#include "DalvLib/Metadata/VideoCodec.h"

#include <cstdint>

// Enumerations of the metadata sets with their JSON forms (JSON strings). Writers throw
// std::runtime_error for a value outside the table, readers for a text outside it.
namespace DalvLib::Metadata {

// The fixed underlying type lets a cast store any number from 0 to 255, such as 5, which matches
// no enumerator; this is why writing can fail as well as reading.
enum class FrameLayout : std::uint8_t {
    FullFrame = 0,
    SeparateFields = 1,
    SingleField = 2,
    MixedField = 3,
    SegmentedFrame = 4,
};

// Zero is CRC32C, not None, so a value-initialised variable names a checksum type; None has to be
// set explicitly.
enum class ImageChecksumType : std::uint8_t { CRC32C = 0, None = 1 };

// The stored number is one less than the generation in the name: ImageProcessingGen2 is 1.
enum class ImageProcessingModel : std::uint8_t {
    ImageProcessingGen1 = 0,
    ImageProcessingGen2 = 1,
    ImageProcessingGen3 = 2,
};

enum class UnitCalibrationDataType : std::uint8_t { Combined = 0, Indexed = 1, NoNd = 2 };

enum class The3DLutDrtType : std::uint8_t { ULVO = 0, Custom = 1 };

enum class FrameLineRectangleUsageType : std::uint8_t { Inactive = 0, Master = 1, Aux = 2 };

enum class LensScaleRawEncoderSource : std::uint8_t { ENG = 0, DRUVO = 1 };

enum class AncillaryDeviceType : std::uint8_t {
    LensFrontElement = 0,
    LensRearElement = 1,
    NdInternal = 2,
    NdSlotInSingle = 3,
    SlotInSingle = 4,
};

enum class Unit : std::uint8_t { Bit = 0, Hertz = 1, Kelvin = 2, Meter = 3, None = 4, Radian = 5, Second = 6, Volt = 7 };

void to_json(json& j, VideoCodec value);
void from_json(const json& j, VideoCodec& value);
void to_json(json& j, FrameLayout value);
void from_json(const json& j, FrameLayout& value);
void to_json(json& j, ImageChecksumType value);
void from_json(const json& j, ImageChecksumType& value);
void to_json(json& j, ImageProcessingModel value);
void from_json(const json& j, ImageProcessingModel& value);
void to_json(json& j, UnitCalibrationDataType value);
void from_json(const json& j, UnitCalibrationDataType& value);
void to_json(json& j, The3DLutDrtType value);
void from_json(const json& j, The3DLutDrtType& value);
void to_json(json& j, FrameLineRectangleUsageType value);
void from_json(const json& j, FrameLineRectangleUsageType& value);
void to_json(json& j, LensScaleRawEncoderSource value);
void from_json(const json& j, LensScaleRawEncoderSource& value);
void to_json(json& j, AncillaryDeviceType value);
void from_json(const json& j, AncillaryDeviceType& value);
void to_json(json& j, Unit value);
void from_json(const json& j, Unit& value);

} // namespace DalvLib::Metadata
