#include "DalvLib/Metadata/FrameBasedSets.h"

#include "DalvLib/Base64.h"
#include "Metadata/JsonFields.h"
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

const auto kFilterFields = std::make_tuple(required("ndFilterDensity", &Filter::ndFilterDensity),
                                           required("ndFilterIndex", &Filter::ndFilterIndex),
                                           optional("dynAncDataValue", &Filter::dynAncDataValue),
                                           optional("linkedAncDeviceID", &Filter::linkedAncDeviceID));

const auto kOrientationFields = std::make_tuple(optional("pan", &Orientation::pan), optional("roll", &Orientation::roll),
                                                optional("tilt", &Orientation::tilt));

const auto kPositionFields = std::make_tuple(optional("posCRS", &Position::posCRS),
                                             required("posXCoordinate", &Position::posXCoordinate),
                                             required("posYCoordinate", &Position::posYCoordinate),
                                             optional("posZCoordinate", &Position::posZCoordinate));

const auto kSensorStateDynamicFields =
    std::make_tuple(required("averagedFrames", &SensorStateDynamic::averagedFrames),
                    optional("exposureCompensation", &SensorStateDynamic::exposureCompensation),
                    required("exposureIndex", &SensorStateDynamic::exposureIndex),
                    required("exposureTime", &SensorStateDynamic::exposureTime),
                    required("sensorSampleRate", &SensorStateDynamic::sensorSampleRate));

const auto kWhiteBalanceDynamicFields =
    std::make_tuple(required("colorTemperature", &WhiteBalanceDynamic::colorTemperature),
                    required("whiteBalanceTint", &WhiteBalanceDynamic::whiteBalanceTint));

const auto kPtpTimestampFields =
    std::make_tuple(required("nanoSeconds", &PtpTimestamp::nanoSeconds), required("seconds", &PtpTimestamp::seconds));

} // namespace

void to_json(json& j, const Filter& v)
{
    writeFields(j, v, kFilterFields);
}

void from_json(const json& j, Filter& v)
{
    readFields(j, v, kFilterFields);
}

void to_json(json& j, const Orientation& v)
{
    writeFields(j, v, kOrientationFields);
}

void to_json(json& j, const Position& v)
{
    writeFields(j, v, kPositionFields);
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
        readFields(*orientation, o, kOrientationFields);
        v.orientation = o;
    } else {
        v.orientation.reset();
    }
    const auto position = j.is_object() ? j.find("position") : j.end();
    if (j.is_object() && position != j.end() && !position->is_null()) {
        Position p;
        readFields(*position, p, kPositionFields);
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
    writeFields(j, v, kSensorStateDynamicFields);
}

void from_json(const json& j, SensorStateDynamic& v)
{
    readFields(j, v, kSensorStateDynamicFields);
}

void to_json(json& j, const WhiteBalanceDynamic& v)
{
    writeFields(j, v, kWhiteBalanceDynamicFields);
}

void readWhiteBalanceDynamic(const json& j, WhiteBalanceDynamic& v)
{
    readFields(j, v, kWhiteBalanceDynamicFields);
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
    writeFields(j, v, kPtpTimestampFields);
}

void readPtpTimestamp(const json& j, PtpTimestamp& v)
{
    readFields(j, v, kPtpTimestampFields);
}

} // namespace DalvLib::Metadata
