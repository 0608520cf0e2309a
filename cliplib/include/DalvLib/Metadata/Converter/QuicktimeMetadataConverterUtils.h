#pragma once

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/QuicktimeBoxes.h"
#include "DalvLib/Metadata/VideoCodec.h"
#include "DalvLib/Sdk/ColorSpace.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// Payload conversions, name tables and the per-frame metadata layouts of QuickTime clips. Stateless, any
// thread; the tables are built once on first use. Every failure throws ErrorValue.
namespace DalvLib::QuicktimeMetadataConverterUtils {

// Text items: Utf8 only, cut at the first zero byte. QUICKTIME_ERROR "DataAtomPayload error: could not
// convert to utf8".
std::string toUtf8String(const DataAtomPayload& payload);
// BeSignedInt with exactly 4 bytes, else QUICKTIME_ERROR "... could not convert to int32_t".
std::int32_t toInt32(const DataAtomPayload& payload);
// BeUnsignedInt with exactly 4 bytes, else QUICKTIME_ERROR "... could not convert to uint32_t".
std::uint32_t toUInt32(const DataAtomPayload& payload);

template <typename T> struct NameEntry {
    std::string_view name;
    T value;
};

// The value of the first entry whose name equals the text byte for byte; INVALID_VALUE "Error converting
// a universal label: invalid value <text> for <table name>" when there is none.
template <typename T> T fromName(std::span<const NameEntry<T>> table, std::string_view text, std::string_view tableName)
{
    for (const NameEntry<T>& entry : table)
        if (entry.name == text)
            return entry.value;
    DALV_THROW(INVALID_VALUE, "Error converting a universal label: invalid value " << text << " for " << tableName);
}

// By the compressor names of the ProRes kinds; INVALID_VALUE for any other name.
Metadata::VideoCodec toVideoCodec(std::string_view compressorName);

// Seconds since 1904-01-01 UTC as "%FT%T.000Z"; INVALID_VALUE "Error converting time to string".
std::string timeToString(std::uint32_t secondsSince1904);

// One of seven names (two begin with a blank); QUICKTIME_ERROR "Quicktime reader: unexpected target color
// space <name>" for any other.
Sdk::ColorSpace toTargetColorSpace(std::string_view name);

// The four layouts of the per-frame metadata atom, each read from the first 256 content bytes.
inline constexpr std::size_t kDynamicMetadataLayoutSize = 256;

struct t_udmd_atom {
    std::uint32_t focusDistance = 0;
    std::uint32_t focalLength = 0;
    std::uint32_t iris = 0;
    std::uint32_t posX = 0;
    std::uint32_t posY = 0;
    std::uint32_t posZ = 0;
    std::uint32_t pan = 0;
    std::uint32_t tilt = 0;
    std::uint32_t roll = 0;
};

// Versions 2 and 3 share their fields.
struct UdmdEncoderLayout {
    std::uint32_t focusDistance = 0;
    std::uint32_t focalLength = 0;
    std::uint32_t iris = 0;
    std::uint16_t focusScaleEncoder = 0;
    std::uint16_t focusMotorEncoder = 0;
    std::uint16_t focalLengthScaleEncoder = 0;
    std::uint16_t focalLengthMotorEncoder = 0;
    std::uint16_t irisScaleEncoder = 0;
    std::uint16_t irisMotorEncoder = 0;
    std::uint32_t posX = 0;
    std::uint32_t posY = 0;
    std::uint32_t posZ = 0;
    std::uint32_t pan = 0;
    std::uint32_t tilt = 0;
    std::uint32_t roll = 0;
};

struct t_udmd_atom_new_druvo : UdmdEncoderLayout { };
struct t_udmd_atom_v3 : UdmdEncoderLayout { };

struct t_udmd_atom_pelta {
    std::int32_t focusDistance = 0;
    std::uint32_t focalLength = 0;
    std::int32_t iris = 0;
    std::uint16_t focusMotorEncoder = 0;
    std::uint16_t focusScaleEncoder = 0;
    std::uint16_t focalLengthMotorEncoder = 0;
    std::uint16_t focalLengthScaleEncoder = 0;
    std::uint16_t irisMotorEncoder = 0;
    std::uint16_t irisScaleEncoder = 0;
    std::uint32_t tilt = 0;
    std::uint32_t roll = 0;
};

// Index 0 to 3 tells the layout.
using DynamicMetadataAtom = std::variant<t_udmd_atom, t_udmd_atom_new_druvo, t_udmd_atom_v3, t_udmd_atom_pelta>;

// QUICKTIME_ERROR "Metadata buffer too small for <layout name>" below 256 bytes; later bytes are ignored.
template <typename Layout> Layout parseAtomLayout(std::span<const std::uint8_t> buffer, std::string_view layoutName);
template <> t_udmd_atom parseAtomLayout<t_udmd_atom>(std::span<const std::uint8_t> buffer, std::string_view layoutName);
template <>
t_udmd_atom_new_druvo parseAtomLayout<t_udmd_atom_new_druvo>(
    std::span<const std::uint8_t> buffer, std::string_view layoutName);
template <>
t_udmd_atom_v3 parseAtomLayout<t_udmd_atom_v3>(std::span<const std::uint8_t> buffer, std::string_view layoutName);
template <>
t_udmd_atom_pelta parseAtomLayout<t_udmd_atom_pelta>(std::span<const std::uint8_t> buffer, std::string_view layoutName);

// The Pelta layout when the family flag is set, else by version 1, 2 or 3; QUICKTIME_ERROR "Quicktime
// reader: invalid metadata version <n>" for any other version.
DynamicMetadataAtom toDynamicMetadataAtom(std::span<const std::uint8_t> buffer, bool peltaLayout, std::int32_t version);

} // namespace DalvLib::QuicktimeMetadataConverterUtils
