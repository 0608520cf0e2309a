/*
 * Converts one frame's dynamic metadata between the flat ulvomxf record and the library's
 * DynamicMetadata model, in both directions. toDynamicMetadata builds the model from a record and
 * the caller's frame number; toMxfFrameMetadata fills a zeroed record from the model and does not
 * store the frame number. Both run over kLensRows for the numeric lens items, so one row serves
 * reading and writing. An optional in the model corresponds to a present flag in the record, with
 * fixed defaults where the model has a plain number. Mismatched or oversized ancillary lists throw
 * INVALID_VALUE, as does an oversized coordinate reference system on reading.
 */
#include "DalvLib/Metadata/Converter/DynamicMxfConverter.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Metadata/Converter/MxfConverterUtils.h"

#include "ulvomxf/util.h"

#include <bit>
#include <cstring>
#include <iterator>

namespace DalvLib::DynamicMxfConverter {

using namespace Metadata;
using namespace MxfConverterUtils;

namespace {

// Lens state member and MXF item; distances and focal lengths are signed 32-bit values in the file.
struct LensRow {
    std::optional<std::int64_t> LensState::*member;
    ulvomxf_opt_u32_t ulvomxf_dynamic_metadata_t::*field;
    // Tells readLens how to widen the 32-bit field to 64 bits: the raw value 0xFFFFFFFF becomes -1
    // when this is true and 4294967295 when it is false.
    bool isSigned;
};

// A new row is enough to have a lens item both read and written. The sign flag has no effect on
// writing, but a wrong one changes how raw values from 0x80000000 upwards are read.
constexpr LensRow kLensRows[] = {
    {&LensState::lensEffectiveFocalLength, &ulvomxf_dynamic_metadata_t::axial_effective_focal_length, true},
    {&LensState::lensEntrancePupilOffset, &ulvomxf_dynamic_metadata_t::entrance_pupil_offset, true},
    {&LensState::lensFocalLength, &ulvomxf_dynamic_metadata_t::axial_nominal_focal_length, true},
    {&LensState::lensFocusDistanceImperial, &ulvomxf_dynamic_metadata_t::focus_distance_imperial, true},
    {&LensState::lensFocusDistanceMetric, &ulvomxf_dynamic_metadata_t::focus_distance_metric, true},
    {&LensState::lensIris, &ulvomxf_dynamic_metadata_t::linear_iris, true},
    {&LensState::lensMotorRawEncoderValueFL, &ulvomxf_dynamic_metadata_t::motor_raw_encoder_value_focal_length, false},
    {&LensState::lensMotorRawEncoderValueFocus, &ulvomxf_dynamic_metadata_t::motor_raw_encoder_value_focus, false},
    {&LensState::lensMotorRawEncoderValueIris, &ulvomxf_dynamic_metadata_t::motor_raw_encoder_value_iris, false},
    {&LensState::lensScaleRawEncoderValueFL, &ulvomxf_dynamic_metadata_t::lens_raw_encoder_value_focal_length, false},
    {&LensState::lensScaleRawEncoderValueFocus, &ulvomxf_dynamic_metadata_t::lens_raw_encoder_value_focus, false},
    {&LensState::lensScaleRawEncoderValueIris, &ulvomxf_dynamic_metadata_t::lens_raw_encoder_value_iris, false},
    {&LensState::lensUncompensatedEffectiveFocalLength,
     &ulvomxf_dynamic_metadata_t::uncompensated_axial_effective_focal_length, true},
    {&LensState::lensUncompensatedEntrancePupilOffset, &ulvomxf_dynamic_metadata_t::uncompensated_entrance_pupil_offset,
     true},
    {&LensState::lensUncompensatedFocalLength, &ulvomxf_dynamic_metadata_t::uncompensated_axial_nominal_focal_length,
     true},
    {&LensState::lensUncompensatedFocusDistanceImperial,
     &ulvomxf_dynamic_metadata_t::uncompensated_focus_distance_imperial, true},
    {&LensState::lensUncompensatedFocusDistanceMetric, &ulvomxf_dynamic_metadata_t::uncompensated_focus_distance_metric,
     true},
    {&LensState::lensUncompensatedIris, &ulvomxf_dynamic_metadata_t::uncompensated_linear_iris, true},
};

// A present flag other than 1 counts as absent, and the stored number is then ignored.
std::optional<double> optionalFloat(const ulvomxf_opt_float_t& value)
{
    if (value.present != 1)
        return std::nullopt;
    return static_cast<double>(value.value);
}

// An empty value leaves the field as it was, so the record must start with its flags at zero;
// toMxfFrameMetadata ensures this.
void setFloat(ulvomxf_opt_float_t& field, const std::optional<double>& value)
{
    if (!value)
        return;
    field.present = 1;
    field.value = toFloat(*value);
}

// The item holds the UTF-16 bytes as stored in the file.
std::string crsText(const ulvomxf_opt_text_t& crs)
{
    ulvomxf_utf16_string_t text{};
    // The length comes from the record, so it has to be checked before the copy into the fixed
    // array. It counts bytes, not characters: "EPSG:4326" has 9 characters and takes 18 bytes.
    if (crs.length > sizeof text.data)
        DALV_THROW(INVALID_VALUE, "Coordinate reference system of " << crs.length << " bytes exceeds "
                                                                   << sizeof text.data << " bytes.");
    text.length = crs.length;
    std::memcpy(text.data, crs.text, crs.length);
    return utf16ToString(text);
}

void readPositional(const ulvomxf_dynamic_metadata_t& r, Positional& positional)
{
    // One angle is enough to create the orientation. The others stay empty, which keeps a missing
    // angle distinct from an angle of 0.
    if (r.pan.present == 1 || r.tilt.present == 1 || r.roll.present == 1) {
        Orientation& o = positional.orientation.emplace();
        o.pan = optionalFloat(r.pan);
        o.roll = optionalFloat(r.roll);
        o.tilt = optionalFloat(r.tilt);
    }
    // A reference system without a coordinate does not create a position and is dropped.
    if (r.x_coordinate.present == 1 || r.y_coordinate.present == 1 || r.z_coordinate.present == 1) {
        Position& p = positional.position.emplace();
        if (r.coordinate_reference_system.present == 1)
            p.posCRS = crsText(r.coordinate_reference_system);
        // X and y are plain numbers in the model, so a missing one reads as 0.0. A record with z
        // alone gives (0, 0, z), and writing that back marks x and y as present.
        p.posXCoordinate = optionalFloat(r.x_coordinate).value_or(0.0);
        p.posYCoordinate = optionalFloat(r.y_coordinate).value_or(0.0);
        p.posZCoordinate = optionalFloat(r.z_coordinate);
    }
}

void readLens(const ulvomxf_dynamic_metadata_t& r, LensState& lens)
{
    for (const LensRow& row : kLensRows) {
        const ulvomxf_opt_u32_t& field = r.*row.field;
        if (field.present != 1)
            continue;
        // The cast to 32-bit signed must come before the widening. Raw 0xFFFFFF9C becomes -100
        // this way; widened directly it would be 4294967196.
        lens.*row.member = row.isSigned ? std::int64_t{static_cast<std::int32_t>(field.value)}
                                        : std::int64_t{field.value};
    }
    if (r.optical_image_stabilization.present == 1)
        lens.lensOISActive = r.optical_image_stabilization.value != 0;
}

// The two lists are paired by index, so value i belongs to device i. Having neither list is valid
// and leaves anc_count at 0. Two empty lists also give a count of 0, which toDynamicMetadata reads
// back as no lists.
void writeAncillary(const Filter& filter, ulvomxf_dynamic_metadata_t& r)
{
    const auto& values = filter.dynAncDataValue;
    const auto& ids = filter.linkedAncDeviceID;
    if (!values && !ids)
        return;
    if (!values || !ids)
        DALV_THROW(INVALID_VALUE, "Both dynAncDataValue and linkedAncDeviceId must be present.");
    if (values->size() != ids->size())
        DALV_THROW(INVALID_VALUE, "The size of dynAncDataValue and linkedAncDeviceId do not match.");
    // The limit is taken from the record's own array, so it follows any change to that struct. The
    // assertion below makes the one bound hold for both arrays in the loop.
    constexpr std::size_t capacity = std::size(ulvomxf_dynamic_metadata_t{}.linked_anc_device_id);
    static_assert(capacity == std::size(ulvomxf_dynamic_metadata_t{}.anc_device_dynamic_data));
    if (ids->size() > capacity)
        DALV_THROW(INVALID_VALUE,
                   "The size of dynAncDataValue and linkedAncDeviceId need to be smaller or equal than " << capacity);
    for (std::size_t i = 0; i < ids->size(); ++i) {
        r.linked_anc_device_id[i] = static_cast<std::uint32_t>((*ids)[i]);
        // Stores the bit pattern of the float, not a rounded integer: 1.5 becomes 0x3FC00000.
        // toDynamicMetadata reverses this with the opposite bit_cast, so the two must change
        // together.
        r.anc_device_dynamic_data[i] = std::bit_cast<std::uint32_t>(toFloat((*values)[i]));
    }
    r.anc_count = static_cast<std::uint16_t>(ids->size());
}

} // namespace

DynamicMetadata toDynamicMetadata(const ulvomxf_dynamic_metadata_t& r, std::uint64_t frameNumber)
{
    DynamicMetadata m{};
    m.frameNo = frameNumber;

    readPositional(r, m.positional);
    readLens(r, m.lensState);

    // The outer test keeps a frame without checksums from getting an empty checksum group.
    if (r.image_checksum.present == 1 || r.secondary_image_checksum.present == 1) {
        ChecksumDynamic& c = m.checksumDynamic.emplace();
        if (r.image_checksum.present == 1)
            c.checksumValue = r.image_checksum.value;
        if (r.secondary_image_checksum.present == 1)
            c.secondaryChecksumValue = r.secondary_image_checksum.value;
    }

    m.sensorState.averagedFrames = r.averaged_frames;
    m.sensorState.exposureIndex = r.exposure_index;
    m.sensorState.exposureTime = mxfRationalToString(r.exposure_time);
    m.sensorState.sensorSampleRate = mxfRationalToString(r.sensor_sample_rate);

    m.whiteBalance.colorTemperature = r.color_temperature;
    m.whiteBalance.whiteBalanceTint = r.tint;

    // -1.0 stands for "no density". toMxfFrameMetadata compares with exactly this value to leave
    // the item out, while 0.0 is a real density and is written.
    m.filter.ndFilterDensity = optionalFloat(r.nd_filter_density).value_or(-1.0);
    m.filter.ndFilterIndex = r.nd_filter_index;
    if (r.anc_count != 0) {
        constexpr std::size_t capacity = std::size(ulvomxf_dynamic_metadata_t{}.linked_anc_device_id);
        // The count is read from the record and bounds the loop over two fixed arrays, so it must
        // be checked first.
        if (r.anc_count > capacity)
            DALV_THROW(INVALID_VALUE, "Ancillary device count " << r.anc_count << " exceeds " << capacity << ".");
        std::vector<std::int64_t>& ids = m.filter.linkedAncDeviceID.emplace();
        std::vector<double>& values = m.filter.dynAncDataValue.emplace();
        for (std::size_t i = 0; i < r.anc_count; ++i) {
            ids.push_back(r.linked_anc_device_id[i]);
            values.push_back(std::bit_cast<float>(r.anc_device_dynamic_data[i]));
        }
    }
    return m;
}

ulvomxf_dynamic_metadata_t toMxfFrameMetadata(const DynamicMetadata& m)
{
    // The braces zero the present flags and the ancillary count; the groups skipped below rely on
    // that to read as absent.
    ulvomxf_dynamic_metadata_t r{};

    if (const auto& p = m.positional.position) {
        r.x_coordinate = {1, toFloat(p->posXCoordinate)};
        r.y_coordinate = {1, toFloat(p->posYCoordinate)};
        setFloat(r.z_coordinate, p->posZCoordinate);
        ulvomxf_utf16_string_t probe{};
        // A trial conversion decides whether the text can be stored. A nonzero result leaves the
        // item absent instead of failing the frame. The stored length is in bytes, as crsText
        // expects.
        if (p->posCRS && ulvomxf_cstr_ascii_to_utf16(p->posCRS->c_str(), &probe) == 0) {
            const ulvomxf_utf16_string_t text = stringToUtf16(*p->posCRS);
            r.coordinate_reference_system.present = 1;
            r.coordinate_reference_system.length = text.length;
            std::memcpy(r.coordinate_reference_system.text, text.data, text.length);
        }
    }
    if (const auto& o = m.positional.orientation) {
        setFloat(r.pan, o->pan);
        setFloat(r.roll, o->roll);
        setFloat(r.tilt, o->tilt);
    }

    if (const auto& c = m.checksumDynamic) {
        if (c->checksumValue)
            r.image_checksum = {1, *c->checksumValue};
        if (c->secondaryChecksumValue)
            r.secondary_image_checksum = {1, *c->secondaryChecksumValue};
    }
    r.averaged_frames = static_cast<std::uint32_t>(m.sensorState.averagedFrames);
    r.exposure_index = static_cast<std::uint32_t>(m.sensorState.exposureIndex);
    r.exposure_time = mxfRationalFromString(m.sensorState.exposureTime);
    r.sensor_sample_rate = mxfRationalFromString(m.sensorState.sensorSampleRate);
    // The cast keeps the low 16 bits, so the value is expected within 0 to 65535; 5600 passes
    // unchanged.
    r.color_temperature = static_cast<std::uint16_t>(m.whiteBalance.colorTemperature);
    r.tint = toFloat(m.whiteBalance.whiteBalanceTint);
    if (m.filter.ndFilterDensity != -1.0)
        r.nd_filter_density = {1, toFloat(m.filter.ndFilterDensity)};
    r.nd_filter_index = static_cast<std::uint16_t>(m.filter.ndFilterIndex);
    writeAncillary(m.filter, r);

    for (const LensRow& row : kLensRows) {
        const std::optional<std::int64_t>& value = m.lensState.*row.member;
        // One cast serves signed and unsigned rows because the conversion is modulo 2^32: -1 is
        // stored as 0xFFFFFFFF, and readLens restores the sign through isSigned.
        if (value)
            r.*row.field = {1, static_cast<std::uint32_t>(*value)};
    }
    // A known but inactive stabiliser is written as present with value 0, which differs from
    // leaving the item out.
    if (m.lensState.lensOISActive)
        r.optical_image_stabilization = {1, static_cast<std::uint8_t>(*m.lensState.lensOISActive ? 1 : 0)};
    return r;
}

} // namespace DalvLib::DynamicMxfConverter
