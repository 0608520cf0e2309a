/*
 * Converts the per-frame metadata records to and from JSON, mostly through tables of key and
 * member rows that writeFields and readFields walk. Checksums take a path of their own:
 * ChecksumField rows lead to writeField and readField overloads, which turn a 32-bit number into
 * base64 text and back. Some records get their functions from a macro, while others have a
 * hand-written to_json and a separately named reader that callers invoke directly.
 */
#include "DalvLib/Metadata/FrameBasedSets.h"

#include "DalvLib/Base64.h"
#include "Metadata/JsonFields.h"
#include "Metadata/JsonRead.h"

namespace DalvLib::Metadata {

namespace {

std::string checksumText(std::uint32_t value)
{
    // Shifting fixes the byte order whatever the host's own order is: the value 1 gives bytes 01
    // 00 00 00, which is AQAAAA== in standard base64.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return base64Encode(bytes, 4);
}

void readChecksum(const json& j, const char* key, std::optional<std::uint32_t>& out)
{
    std::optional<std::string> text;
    getOptional(j, key, text);
    if (!text) {
        // Clears any earlier value, so a reused record does not keep a checksum the input lacks.
        out.reset();
        return;
    }
    const std::vector<std::uint8_t> bytes = base64Decode(*text);
    // Must come before the indexing below, which reads bytes[3]. Four is a minimum: bytes after
    // the fourth are ignored.
    if (bytes.size() < 4)
        throw std::runtime_error(std::string("Checksum ") + key + " decodes to " + std::to_string(bytes.size()) +
                                 " bytes, 4 needed");
    // Widening to 32 bits before shifting keeps a high top byte out of a signed int's sign bit.
    // Bytes 78 56 34 12 (hex) give 0x12345678.
    out = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
          std::uint32_t{bytes[3]} << 24;
}

// A checksum field: the base64 text of the value's four bytes, least significant first.
struct ChecksumField {
    const char* key;
    // Selects which checksum a row refers to, letting one reader and one writer serve both.
    std::optional<std::uint32_t> ChecksumDynamic::*member;
};

void writeField(json& j, const ChecksumDynamic& v, const ChecksumField& f)
{
    // An absent checksum leaves its key out instead of writing null.
    if (const std::optional<std::uint32_t>& value = v.*f.member)
        put(j, f.key, checksumText(*value));
}

void readField(const json& j, ChecksumDynamic& v, const ChecksumField& f)
{
    readChecksum(j, f.key, v.*f.member);
}

const std::tuple kChecksumDynamicFields{
    ChecksumField{"checksumValue", &ChecksumDynamic::checksumValue},
    ChecksumField{"secondaryChecksumValue", &ChecksumDynamic::secondaryChecksumValue},
};

const std::tuple kFilterFields{
    required("ndFilterDensity", &Filter::ndFilterDensity),
    required("ndFilterIndex", &Filter::ndFilterIndex),
    optional("dynAncDataValue", &Filter::dynAncDataValue),
    optional("linkedAncDeviceID", &Filter::linkedAncDeviceID),
};

// All three angles are optional, so an empty object fits.
const std::tuple kOrientationFields{
    optional("pan", &Orientation::pan),
    optional("roll", &Orientation::roll),
    optional("tilt", &Orientation::tilt),
};

// X and Y are required together; height and posCRS may be absent.
const std::tuple kPositionFields{
    optional("posCRS", &Position::posCRS),
    required("posXCoordinate", &Position::posXCoordinate),
    required("posYCoordinate", &Position::posYCoordinate),
    optional("posZCoordinate", &Position::posZCoordinate),
};

const std::tuple kPositionalFields{
    optional("orientation", &Positional::orientation),
    optional("position", &Positional::position),
};

// The key is the member's own name turned into text, so renaming a member also changes the JSON
// format.
const std::tuple kLensStateFields{
#define DALV_LENS_ROW(name, type) optional(#name, &LensState::name),
    DALV_LENS_STATE_MEMBERS(DALV_LENS_ROW)
#undef DALV_LENS_ROW
};

const std::tuple kSensorStateDynamicFields{
    required("averagedFrames", &SensorStateDynamic::averagedFrames),
    optional("exposureCompensation", &SensorStateDynamic::exposureCompensation),
    required("exposureIndex", &SensorStateDynamic::exposureIndex),
    required("exposureTime", &SensorStateDynamic::exposureTime),
    required("sensorSampleRate", &SensorStateDynamic::sensorSampleRate),
};

const std::tuple kWhiteBalanceDynamicFields{
    required("colorTemperature", &WhiteBalanceDynamic::colorTemperature),
    required("whiteBalanceTint", &WhiteBalanceDynamic::whiteBalanceTint),
};

// Both parts are required, since either alone gives no complete time.
const std::tuple kPtpTimestampFields{
    required("nanoSeconds", &PtpTimestamp::nanoSeconds),
    required("seconds", &PtpTimestamp::seconds),
};

} // namespace

DALV_JSON_FROM_FIELDS(Filter)

DALV_JSON_FROM_FIELDS(Orientation)
DALV_JSON_FROM_FIELDS(Position)

void to_json(json& j, const Positional& v)
{
    writeFields(j, v, kPositionalFields);
}

// Shares its table with to_json above, so a row added there affects both directions.
void readPositional(const json& j, Positional& v)
{
    readFields(j, v, kPositionalFields);
}

DALV_JSON_FROM_FIELDS(LensState)

DALV_JSON_FROM_FIELDS(SensorStateDynamic)

void to_json(json& j, const WhiteBalanceDynamic& v)
{
    writeFields(j, v, kWhiteBalanceDynamicFields);
}

void readWhiteBalanceDynamic(const json& j, WhiteBalanceDynamic& v)
{
    readFields(j, v, kWhiteBalanceDynamicFields);
}

DALV_JSON_FROM_FIELDS(ChecksumDynamic)

void to_json(json& j, const std::optional<ChecksumDynamic>& value)
{
    writeOrNull(j, value);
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
