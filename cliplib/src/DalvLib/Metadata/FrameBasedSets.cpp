#include "DalvLib/Metadata/FrameBasedSets.h"

#include "DalvLib/Base64.h"
#include "Metadata/JsonRead.h"

namespace DalvLib::Metadata {

namespace {

std::string checksumText(std::uint32_t value)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return base64Encode(bytes, 4);
}

void readChecksum(const json& j, const char* key, std::optional<std::uint32_t>& out)
{
    std::optional<std::string> text;
    getOptional(j, key, text);
    if (!text) {
        out.reset();
        return;
    }
    const std::vector<std::uint8_t> bytes = base64Decode(*text);
    if (bytes.size() < 4)
        throw std::runtime_error(std::string("Checksum ") + key + " decodes to " + std::to_string(bytes.size()) +
                                 " bytes, 4 needed");
    out = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
          std::uint32_t{bytes[3]} << 24;
}

} // namespace

void to_json(json& j, const Filter& v)
{
    j = json::object();
    writeOptional(j, "dynAncDataValue", v.dynAncDataValue);
    writeOptional(j, "linkedAncDeviceID", v.linkedAncDeviceID);
    put(j, "ndFilterDensity", v.ndFilterDensity);
    put(j, "ndFilterIndex", v.ndFilterIndex);
}

void from_json(const json& j, Filter& v)
{
    readRequired(j, "ndFilterDensity", v.ndFilterDensity);
    readRequired(j, "ndFilterIndex", v.ndFilterIndex);
    getOptional(j, "dynAncDataValue", v.dynAncDataValue);
    getOptional(j, "linkedAncDeviceID", v.linkedAncDeviceID);
}

void to_json(json& j, const Orientation& v)
{
    j = json::object();
    writeOptional(j, "pan", v.pan);
    writeOptional(j, "roll", v.roll);
    writeOptional(j, "tilt", v.tilt);
}

void to_json(json& j, const Position& v)
{
    j = json::object();
    writeOptional(j, "posCRS", v.posCRS);
    put(j, "posXCoordinate", v.posXCoordinate);
    put(j, "posYCoordinate", v.posYCoordinate);
    writeOptional(j, "posZCoordinate", v.posZCoordinate);
}

void to_json(json& j, const Positional& v)
{
    j = json::object();
    writeOptional(j, "orientation", v.orientation);
    writeOptional(j, "position", v.position);
}

void readPositional(const json& j, Positional& v)
{
    const auto orientation = j.is_object() ? j.find("orientation") : j.end();
    if (j.is_object() && orientation != j.end() && !orientation->is_null()) {
        Orientation o;
        getOptional(*orientation, "pan", o.pan);
        getOptional(*orientation, "roll", o.roll);
        getOptional(*orientation, "tilt", o.tilt);
        v.orientation = o;
    } else {
        v.orientation.reset();
    }
    const auto position = j.is_object() ? j.find("position") : j.end();
    if (j.is_object() && position != j.end() && !position->is_null()) {
        Position p;
        getOptional(*position, "posCRS", p.posCRS);
        readRequired(*position, "posXCoordinate", p.posXCoordinate);
        readRequired(*position, "posYCoordinate", p.posYCoordinate);
        getOptional(*position, "posZCoordinate", p.posZCoordinate);
        v.position = p;
    } else {
        v.position.reset();
    }
}

void to_json(json& j, const LensState& v)
{
    j = json::object();
#define DALV_WRITE_LENS(name, type) writeOptional(j, #name, v.name);
    DALV_LENS_STATE_MEMBERS(DALV_WRITE_LENS)
#undef DALV_WRITE_LENS
}

void from_json(const json& j, LensState& v)
{
#define DALV_READ_LENS(name, type) getOptional(j, #name, v.name);
    DALV_LENS_STATE_MEMBERS(DALV_READ_LENS)
#undef DALV_READ_LENS
}

void to_json(json& j, const SensorStateDynamic& v)
{
    j = json::object();
    put(j, "averagedFrames", v.averagedFrames);
    writeOptional(j, "exposureCompensation", v.exposureCompensation);
    put(j, "exposureIndex", v.exposureIndex);
    put(j, "exposureTime", v.exposureTime);
    put(j, "sensorSampleRate", v.sensorSampleRate);
}

void from_json(const json& j, SensorStateDynamic& v)
{
    readRequired(j, "averagedFrames", v.averagedFrames);
    getOptional(j, "exposureCompensation", v.exposureCompensation);
    readRequired(j, "exposureIndex", v.exposureIndex);
    readRequired(j, "exposureTime", v.exposureTime);
    readRequired(j, "sensorSampleRate", v.sensorSampleRate);
}

void to_json(json& j, const WhiteBalanceDynamic& v)
{
    j = json::object();
    put(j, "colorTemperature", v.colorTemperature);
    put(j, "whiteBalanceTint", v.whiteBalanceTint);
}

void readWhiteBalanceDynamic(const json& j, WhiteBalanceDynamic& v)
{
    readRequired(j, "colorTemperature", v.colorTemperature);
    readRequired(j, "whiteBalanceTint", v.whiteBalanceTint);
}

void to_json(json& j, const ChecksumDynamic& v)
{
    j = json::object();
    if (v.checksumValue)
        put(j, "checksumValue", checksumText(*v.checksumValue));
    if (v.secondaryChecksumValue)
        put(j, "secondaryChecksumValue", checksumText(*v.secondaryChecksumValue));
}

void from_json(const json& j, ChecksumDynamic& v)
{
    readChecksum(j, "checksumValue", v.checksumValue);
    readChecksum(j, "secondaryChecksumValue", v.secondaryChecksumValue);
}

void to_json(json& j, const std::optional<ChecksumDynamic>& value)
{
    if (value)
        to_json(j, *value);
    else
        j = nullptr;
}

void to_json(json& j, const PtpTimestamp& v)
{
    j = json::object();
    put(j, "nanoSeconds", v.nanoSeconds);
    put(j, "seconds", v.seconds);
}

void readPtpTimestamp(const json& j, PtpTimestamp& v)
{
    readRequired(j, "nanoSeconds", v.nanoSeconds);
    readRequired(j, "seconds", v.seconds);
}

} // namespace DalvLib::Metadata
