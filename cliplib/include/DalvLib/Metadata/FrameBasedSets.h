/*
 * Holds the metadata that can change from frame to frame and declares its conversion to and from
 * JSON. Positional nests Orientation and Position; the other records stand alone, and LensState
 * gets its members from a macro list. Each record has a to_json, but reading is split: six use
 * from_json, while Positional, WhiteBalanceDynamic and PtpTimestamp are read through named
 * functions that must be called directly.
 */
#pragma once

#include "DalvLib/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Per-frame metadata sets: plain value records whose fields are named after their JSON keys.
// Readers throw the JSON library's errors, std::runtime_error or ErrorValue (base64).
namespace DalvLib::Metadata {

struct Filter {
    double ndFilterDensity = 0.0;
    // Wider than its SDK counterpart: StaticSdkConverter passes on only the low 16 bits, so 65537
    // would arrive there as 1.
    std::int64_t ndFilterIndex = 0;
    std::optional<std::vector<double>> dynAncDataValue;
    // These are integers, while AncillaryDevice::ancDeviceID is a string, so matching the two
    // needs a conversion.
    std::optional<std::vector<std::int64_t>> linkedAncDeviceID;
};

struct Orientation {
    std::optional<double> pan;
    std::optional<double> roll;
    std::optional<double> tilt;
};

// X and Y are plain and default to 0.0, so only the Z coordinate and the reference text can be
// marked as missing.
struct Position {
    std::optional<std::string> posCRS;
    double posXCoordinate = 0.0;
    double posYCoordinate = 0.0;
    std::optional<double> posZCoordinate;
};

// Either half may be present without the other, and a record with neither is still a valid value;
// test each optional on its own.
struct Positional {
    std::optional<Orientation> orientation;
    std::optional<Position> position;
};

// (member, type) of the lens state, in declared order.
#define DALV_LENS_STATE_MEMBERS(X)                                                                         \
    X(lensEffectiveFocalLength, std::int64_t)                                                              \
    X(lensEntrancePupilOffset, std::int64_t)                                                               \
    X(lensFarFocusDistanceImperial, std::int64_t)                                                          \
    X(lensFarFocusDistanceMetric, std::int64_t)                                                            \
    X(lensFocalLength, std::int64_t)                                                                       \
    X(lensFocusDistanceImperial, std::int64_t)                                                             \
    X(lensFocusDistanceMetric, std::int64_t)                                                               \
    X(lensHorizontalFOV, double)                                                                           \
    X(lensHyperfocalDistanceImperial, std::int64_t)                                                        \
    X(lensHyperfocalDistanceMetric, std::int64_t)                                                          \
    X(lensIris, std::int64_t)                                                                              \
    X(lensMotorRawEncoderValueFL, std::int64_t)                                                            \
    X(lensMotorRawEncoderValueFocus, std::int64_t)                                                         \
    X(lensMotorRawEncoderValueIris, std::int64_t)                                                          \
    X(lensNearFocusDistanceImperial, std::int64_t)                                                         \
    X(lensNearFocusDistanceMetric, std::int64_t)                                                           \
    X(lensOISActive, bool)                                                                                 \
    X(lensScaleRawEncoderValueFL, std::int64_t)                                                            \
    X(lensScaleRawEncoderValueFocus, std::int64_t)                                                         \
    X(lensScaleRawEncoderValueIris, std::int64_t)                                                          \
    X(lensUncompensatedEffectiveFocalLength, std::int64_t)                                                 \
    X(lensUncompensatedEntrancePupilOffset, std::int64_t)                                                  \
    X(lensUncompensatedFocalLength, std::int64_t)                                                          \
    X(lensUncompensatedFocusDistanceImperial, std::int64_t)                                                \
    X(lensUncompensatedFocusDistanceMetric, std::int64_t)                                                  \
    X(lensUncompensatedIris, std::int64_t)

struct LensState {
#define DALV_LENS_FIELD(name, type) std::optional<type> name;
    // Each row becomes one optional member: X(lensIris, std::int64_t) gives
    // std::optional<std::int64_t> lensIris. A type written with a comma would split into extra
    // macro arguments and needs an alias first. The list itself stays defined, so a row added
    // there also reaches its other expansions.
    DALV_LENS_STATE_MEMBERS(DALV_LENS_FIELD)
#undef DALV_LENS_FIELD
};

struct SensorStateDynamic {
    std::int64_t averagedFrames = 0;
    // Optional because 0.0 is a value in its own right, distinct from no compensation being
    // stated.
    std::optional<double> exposureCompensation;
    std::int64_t exposureIndex = 0;
    std::string exposureTime;
    std::string sensorSampleRate;
};

struct WhiteBalanceDynamic {
    std::int64_t colorTemperature = 0;
    double whiteBalanceTint = 0.0;
};

// In JSON each value is the base64 text of its four bytes, least significant first.
struct ChecksumDynamic {
    // For example 0x12345678 is stored as the bytes 78 56 34 12 and written as eFY0Eg==. Zero is a
    // possible checksum, so absence is shown by the empty optional and not by 0.
    std::optional<std::uint32_t> checksumValue;
    std::optional<std::uint32_t> secondaryChecksumValue;
};

// nanoSeconds comes first, so PtpTimestamp{500, 10} means 10 seconds and 500 nanoseconds.
struct PtpTimestamp {
    std::int64_t nanoSeconds = 0;
    std::int64_t seconds = 0;
};

void to_json(json& j, const Filter& value);
void from_json(const json& j, Filter& value);
void to_json(json& j, const Orientation& value);
void from_json(const json& j, Orientation& value);
void to_json(json& j, const Position& value);
void from_json(const json& j, Position& value);
// The matching reader is readPositional; a generic conversion that looks for from_json finds none
// for this type here.
void to_json(json& j, const Positional& value);
void to_json(json& j, const LensState& value);
void from_json(const json& j, LensState& value);
void to_json(json& j, const SensorStateDynamic& value);
void from_json(const json& j, SensorStateDynamic& value);
void to_json(json& j, const WhiteBalanceDynamic& value);
void to_json(json& j, const ChecksumDynamic& value);
// A checksum text that decodes to fewer than four bytes fails.
void from_json(const json& j, ChecksumDynamic& value);
void to_json(json& j, const PtpTimestamp& value);
// The payload when present, JSON null when absent.
void to_json(json& j, const std::optional<ChecksumDynamic>& value);

// Readers of the three sets that have no generated reader (used by the frame reader).
void readPositional(const json& j, Positional& value);
void readWhiteBalanceDynamic(const json& j, WhiteBalanceDynamic& value);
// Takes an existing record by reference, so the caller constructs the PtpTimestamp, zeroed by
// default, before the call.
void readPtpTimestamp(const json& j, PtpTimestamp& value);

} // namespace DalvLib::Metadata
