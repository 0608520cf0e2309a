/*
 * Turns raw QuickTime metadata values into the types the rest of the library works with. One group
 * of functions converts a single payload, name or timestamp; the other decodes a fixed-size
 * big-endian block of lens and position data. toDynamicMetadataAtom leads into the second group:
 * it picks a layout from a flag and a version, and the chosen parseAtomLayout specialisation has
 * layoutReader check the size before it reads at fixed offsets. Nothing is kept between calls
 * except two constant lookup tables.
 */
#include "DalvLib/Metadata/Converter/QuicktimeMetadataConverterUtils.h"

#include "Input/BigEndianReader.h"

#include <algorithm>
#include <array>
#include <ctime>

namespace DalvLib::QuicktimeMetadataConverterUtils {

using Metadata::VideoCodec;

namespace {

// Seconds from 1904-01-01 to 1970-01-01.
constexpr std::int64_t kQuicktimeEpochOffset = 2082844800;

// Needs at least four bytes; both callers check for exactly 4. The shifted bytes are widened to
// unsigned first, because 0x80 or more shifted by 24 as an int would reach the sign bit. Bytes 00
// 00 01 02 give 258.
std::uint32_t be32(const std::vector<std::uint8_t>& d)
{
    return (std::uint32_t{d[0]} << 24) | (std::uint32_t{d[1]} << 16) | (std::uint32_t{d[2]} << 8) | d[3];
}

// LT, HQ and 4444 XQ are listed with and without brackets, so both spellings give the same codec.
// A new row needs the array size raised as well.
const std::array<NameEntry<VideoCodec>, 9>& codecNames()
{
    static const std::array<NameEntry<VideoCodec>, 9> table = {{
        {"Apple ProRes 422 Proxy", VideoCodec::AppleProRes422Proxy},
        {"Apple ProRes 422 LT", VideoCodec::AppleProRes422LT},
        {"Apple ProRes 422 (LT)", VideoCodec::AppleProRes422LT},
        {"Apple ProRes 422", VideoCodec::AppleProRes422},
        {"Apple ProRes 422 HQ", VideoCodec::AppleProRes422HQ},
        {"Apple ProRes 422 (HQ)", VideoCodec::AppleProRes422HQ},
        {"Apple ProRes 4444", VideoCodec::AppleProRes4444},
        {"Apple ProRes 4444 XQ", VideoCodec::AppleProRes4444XQ},
        {"Apple ProRes 4444 (XQ)", VideoCodec::AppleProRes4444XQ},
    }};
    return table;
}

const std::array<NameEntry<Sdk::ColorSpace>, 7>& targetColorSpaces()
{
    static const std::array<NameEntry<Sdk::ColorSpace>, 7> table = {{
        {"com.apple.proapps.colorspace.rec1886", Sdk::ColorSpace::rec709Bt1886()},
        {"com.apple.proapps.colorspace.dci.p3.gamma26", Sdk::ColorSpace::p3DciDci()},
        {"com.apple.proapps.colorspace.dci.d65.gamma26", Sdk::ColorSpace::p3D65Dci()},
        {"com.apple.proapps.colorspace.dci.d60.gamma26", Sdk::ColorSpace::p3D60Dci()},
        // The two HDR names are stored with a leading blank.
        {" com.apple.proapps.colorspace.rec2100.d65.pq", Sdk::ColorSpace::rec2020Pq()},
        {" com.apple.proapps.colorspace.rec2100.d65.hlg", Sdk::ColorSpace::rec2020Hlg()},
        {"com.apple.proapps.colorspace.rec2020.d65.gamma24", Sdk::ColorSpace::rec2020Bt1886()},
    }};
    return table;
}

// Longer buffers are cut to the layout size, so trailing bytes are accepted but not read; a
// shorter one throws with the layout's name in the text.
Input::BigEndianReader layoutReader(std::span<const std::uint8_t> buffer, std::string_view layoutName)
{
    const std::string shortText = "Metadata buffer too small for " + std::string(layoutName);
    if (buffer.size() < kDynamicMetadataLayoutSize)
        throw ErrorValue(ResultCode::QUICKTIME_ERROR, shortText, __FILE__, __LINE__);
    return Input::BigEndianReader(buffer.first(kDynamicMetadataLayoutSize), shortText);
}

// Versions 2 and 3 share these offsets. Each encoder pair is stored scale first, then motor, and
// bytes 188 to 207 are skipped.
void readEncoderLayout(const Input::BigEndianReader& in, UdmdEncoderLayout& out)
{
    out.focusDistance = in.u32(164);
    out.focalLength = in.u32(168);
    out.iris = in.u32(172);
    out.focusScaleEncoder = in.u16(176);
    out.focusMotorEncoder = in.u16(178);
    out.focalLengthScaleEncoder = in.u16(180);
    out.focalLengthMotorEncoder = in.u16(182);
    out.irisScaleEncoder = in.u16(184);
    out.irisMotorEncoder = in.u16(186);
    out.posX = in.u32(208);
    out.posY = in.u32(212);
    out.posZ = in.u32(216);
    out.pan = in.u32(220);
    out.tilt = in.u32(224);
    out.roll = in.u32(228);
}

} // namespace

std::string toUtf8String(const DataAtomPayload& payload)
{
    if (payload.type != DataAtomType::Utf8)
        DALV_THROW(QUICKTIME_ERROR, "DataAtomPayload error: could not convert to utf8");
    // Text ends at the first zero byte, or at the end of the data if there is none: 'A' 'B' 0 'C'
    // gives "AB".
    const auto end = std::find(payload.data.begin(), payload.data.end(), std::uint8_t{0});
    return std::string(payload.data.begin(), end);
}

std::int32_t toInt32(const DataAtomPayload& payload)
{
    if (payload.type != DataAtomType::BeSignedInt || payload.data.size() != 4)
        DALV_THROW(QUICKTIME_ERROR, "DataAtomPayload error: could not convert to int32_t");
    // The bit pattern is kept, so FF FF FF FE becomes -2.
    return static_cast<std::int32_t>(be32(payload.data));
}

std::uint32_t toUInt32(const DataAtomPayload& payload)
{
    if (payload.type != DataAtomType::BeUnsignedInt || payload.data.size() != 4)
        DALV_THROW(QUICKTIME_ERROR, "DataAtomPayload error: could not convert to uint32_t");
    return be32(payload.data);
}

VideoCodec toVideoCodec(std::string_view compressorName)
{
    return fromName<VideoCodec>(codecNames(), compressorName, "VideoCodec");
}

std::string timeToString(std::uint32_t secondsSince1904)
{
    // The subtraction is done in signed 64 bits because times before 1970 are negative: 0 becomes
    // -2082844800, which prints as 1904-01-01T00:00:00.000Z.
    const auto t = static_cast<std::time_t>(std::int64_t{secondsSince1904} - kQuicktimeEpochOffset);
    std::tm fields{};
    char buffer[64] = {};
    if (gmtime_r(&t, &fields) == nullptr || std::strftime(buffer, sizeof buffer, "%FT%T.000Z", &fields) == 0)
        DALV_THROW(INVALID_VALUE, "Error converting time to string");
    return buffer;
}

Sdk::ColorSpace toTargetColorSpace(std::string_view name)
{
    // The comparison is exact, so a name must match its row down to the leading blank.
    for (const NameEntry<Sdk::ColorSpace>& entry : targetColorSpaces())
        if (entry.name == name)
            return entry.value;
    DALV_THROW(QUICKTIME_ERROR, "Quicktime reader: unexpected target color space " << name);
}

template <> t_udmd_atom parseAtomLayout<t_udmd_atom>(std::span<const std::uint8_t> buffer, std::string_view layoutName)
{
    const Input::BigEndianReader in = layoutReader(buffer, layoutName);
    t_udmd_atom a;
    // The three lens values start at 180 here, not at 164 as in the other layouts. Reading with
    // the wrong layout raises no error, it just yields wrong numbers.
    a.focusDistance = in.u32(180);
    a.focalLength = in.u32(184);
    a.iris = in.u32(188);
    a.posX = in.u32(208);
    a.posY = in.u32(212);
    a.posZ = in.u32(216);
    a.pan = in.u32(220);
    a.tilt = in.u32(224);
    a.roll = in.u32(228);
    return a;
}

template <>
t_udmd_atom_new_druvo parseAtomLayout<t_udmd_atom_new_druvo>(
    std::span<const std::uint8_t> buffer, std::string_view layoutName)
{
    t_udmd_atom_new_druvo a;
    readEncoderLayout(layoutReader(buffer, layoutName), a);
    return a;
}

template <>
t_udmd_atom_v3 parseAtomLayout<t_udmd_atom_v3>(std::span<const std::uint8_t> buffer, std::string_view layoutName)
{
    t_udmd_atom_v3 a;
    readEncoderLayout(layoutReader(buffer, layoutName), a);
    return a;
}

template <>
t_udmd_atom_pelta parseAtomLayout<t_udmd_atom_pelta>(std::span<const std::uint8_t> buffer, std::string_view layoutName)
{
    const Input::BigEndianReader in = layoutReader(buffer, layoutName);
    t_udmd_atom_pelta a;
    // Focus distance and iris are signed in this layout, while focal length is not. The encoder
    // pairs are stored motor first, the reverse of readEncoderLayout, and position and pan are not
    // read.
    a.focusDistance = in.i32(164);
    a.focalLength = in.u32(168);
    a.iris = in.i32(172);
    a.focusMotorEncoder = in.u16(176);
    a.focusScaleEncoder = in.u16(178);
    a.focalLengthMotorEncoder = in.u16(180);
    a.focalLengthScaleEncoder = in.u16(182);
    a.irisMotorEncoder = in.u16(184);
    a.irisScaleEncoder = in.u16(186);
    a.tilt = in.u32(224);
    a.roll = in.u32(228);
    return a;
}

DynamicMetadataAtom toDynamicMetadataAtom(std::span<const std::uint8_t> buffer, bool peltaLayout, std::int32_t version)
{
    // The flag wins over the version: when it is set, even a version outside 1 to 3 is accepted.
    if (peltaLayout)
        return parseAtomLayout<t_udmd_atom_pelta>(buffer, "t_udmd_atom_pelta");
    switch (version) {
    case 1:
        return parseAtomLayout<t_udmd_atom>(buffer, "t_udmd_atom");
    case 2:
        return parseAtomLayout<t_udmd_atom_new_druvo>(buffer, "t_udmd_atom_new_druvo");
    case 3:
        return parseAtomLayout<t_udmd_atom_v3>(buffer, "t_udmd_atom_v3");
    default:
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader: invalid metadata version " << version);
    }
}

} // namespace DalvLib::QuicktimeMetadataConverterUtils
