/*
 * Checks the conversion between the MXF frame record and DynamicMetadata. Cases fill one side by
 * hand, convert it with toDynamicMetadata or toMxfFrameMetadata, and often convert it back to see
 * what survives. Much of it is about absent values: the record uses present flags and a count,
 * while DynamicMetadata uses optionals, -1.0 for the filter density and "0/0" for the rates. Cases
 * that build a DynamicMetadata by hand set exposureTime and sensorSampleRate to rational texts
 * before they write it.
 */
#include "DalvLib/Metadata/Converter/DynamicMxfConverter.h"
#include "DalvLib/Metadata/Converter/MxfConverterUtils.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

using namespace DalvLib;
using namespace DalvLib::DynamicMxfConverter;

namespace {

// Runs f and returns the message of the ErrorValue it throws, after checking that the code is
// INVALID_VALUE, so callers compare only the text. The message is copied into a string before the
// exception object ends.
template <typename F>
std::string errorOf(F&& f)
{
    try {
        f();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_VALUE);
        return e.message();
    }
    // Matches none of the expected messages, so a call that throws nothing fails the caller's
    // comparison.
    return "<no error>";
}

TEST(DynamicMxfConverter, EmptyFrameRecord)
{
    // The frame number is the second argument and does not come from the record.
    const DynamicMetadata m = toDynamicMetadata(ulvomxf_dynamic_metadata_t{}, 7);
    EXPECT_EQ(m.frameNo, 7u);
    EXPECT_EQ(m.pitch, 0u);
    EXPECT_FALSE(m.timecode);
    EXPECT_FALSE(m.ptpTimestamp);
    EXPECT_FALSE(m.positional.orientation);
    EXPECT_FALSE(m.positional.position);
#define DALV_EXPECT_ABSENT(name, type) EXPECT_FALSE(m.lensState.name) << #name;
    // The member list macro applies the check to each lens state member it names, so a member
    // added to that list is covered here without a change.
    DALV_LENS_STATE_MEMBERS(DALV_EXPECT_ABSENT)
#undef DALV_EXPECT_ABSENT
    EXPECT_FALSE(m.checksumDynamic);
    // The density is a plain number and not an optional, so -1.0 stands for no value; 0 would be a
    // real density.
    EXPECT_EQ(m.filter.ndFilterDensity, -1.0);
    EXPECT_FALSE(m.filter.dynAncDataValue);
    EXPECT_FALSE(m.filter.linkedAncDeviceID);
    // Zero fields still give a text, "0/0", because these two members are not optional.
    EXPECT_EQ(m.sensorState.exposureTime, "0/0");
    EXPECT_EQ(m.sensorState.sensorSampleRate, "0/0");
    EXPECT_FALSE(m.sensorState.exposureCompensation);
}

TEST(DynamicMxfConverter, PositionWithOnlyZ)
{
    ulvomxf_dynamic_metadata_t r{};
    r.z_coordinate = {1, 2.5f};
    const DynamicMetadata m = toDynamicMetadata(r, 0);
    ASSERT_TRUE(m.positional.position);
    // The position is one optional group with plain coordinates. A single present coordinate
    // creates the group, and the other two become 0.0.
    EXPECT_EQ(m.positional.position->posXCoordinate, 0.0);
    EXPECT_EQ(m.positional.position->posYCoordinate, 0.0);
    EXPECT_EQ(m.positional.position->posZCoordinate, 2.5);
    EXPECT_FALSE(m.positional.position->posCRS);
    EXPECT_FALSE(m.positional.orientation);
    const ulvomxf_dynamic_metadata_t back = toMxfFrameMetadata(m);
    // After a read and a write all three coordinates are present: the record cannot get its absent
    // x and y back, because the group no longer knows that they were missing.
    EXPECT_EQ(back.x_coordinate.present, 1);
    EXPECT_EQ(back.x_coordinate.value, 0.0f);
    EXPECT_EQ(back.y_coordinate.present, 1);
    EXPECT_EQ(back.z_coordinate.present, 1);
    EXPECT_EQ(back.z_coordinate.value, 2.5f);
}

TEST(DynamicMxfConverter, OrientationWithOnlyPan)
{
    ulvomxf_dynamic_metadata_t r{};
    r.pan = {1, 90.0f};
    const DynamicMetadata m = toDynamicMetadata(r, 0);
    ASSERT_TRUE(m.positional.orientation);
    EXPECT_EQ(m.positional.orientation->pan, 90.0);
    // Each angle is an optional of its own, unlike the coordinates, so the missing ones stay
    // missing in both directions.
    EXPECT_FALSE(m.positional.orientation->roll);
    EXPECT_FALSE(m.positional.orientation->tilt);
    EXPECT_FALSE(m.positional.position);
    const ulvomxf_dynamic_metadata_t back = toMxfFrameMetadata(m);
    EXPECT_EQ(back.pan.present, 1);
    EXPECT_EQ(back.roll.present, 0);
    EXPECT_EQ(back.x_coordinate.present, 0);
}

TEST(DynamicMxfConverter, NdFilterDensity)
{
    DynamicMetadata m;
    m.sensorState.exposureTime = "1/50";
    m.sensorState.sensorSampleRate = "24/1";
    m.filter.ndFilterDensity = -1.0;
    EXPECT_EQ(toMxfFrameMetadata(m).nd_filter_density.present, 0);
    // 0.0 must be written as a present value. A test for nonzero in the converter would confuse it
    // with the absent case above.
    m.filter.ndFilterDensity = 0.0;
    const ulvomxf_dynamic_metadata_t r = toMxfFrameMetadata(m);
    EXPECT_EQ(r.nd_filter_density.present, 1);
    EXPECT_EQ(r.nd_filter_density.value, 0.0f);
}

TEST(DynamicMxfConverter, AncillaryListsRead)
{
    ulvomxf_dynamic_metadata_t r{};
    r.anc_count = 3;
    for (int i = 0; i < 3; ++i) {
        r.linked_anc_device_id[i] = 10u + static_cast<std::uint32_t>(i);
        // The dynamic data field is a 32-bit integer that carries the bits of a float. For i = 0,
        // 1, 2 the values are 0.0, 0.5 and 1.0; a numeric conversion instead of bit_cast would
        // lose the halves.
        r.anc_device_dynamic_data[i] = std::bit_cast<std::uint32_t>(0.5f * static_cast<float>(i));
    }
    const DynamicMetadata m = toDynamicMetadata(r, 0);
    ASSERT_TRUE(m.filter.linkedAncDeviceID);
    ASSERT_TRUE(m.filter.dynAncDataValue);
    EXPECT_EQ(*m.filter.linkedAncDeviceID, (std::vector<std::int64_t>{10, 11, 12}));
    EXPECT_EQ(*m.filter.dynAncDataValue, (std::vector<double>{0.0, 0.5, 1.0}));
}

TEST(DynamicMxfConverter, AncillaryCountBeyondTheRecordIsRefused)
{
    ulvomxf_dynamic_metadata_t r{};
    // The record has room for ten devices, so a count of 11 must be refused before it is used as
    // an index.
    r.anc_count = 11;
    EXPECT_EQ(errorOf([&] { toDynamicMetadata(r, 0); }), "Ancillary device count 11 exceeds 10.");
}

TEST(DynamicMxfConverter, AncillaryListsWritten)
{
    struct Row {
        std::optional<std::vector<std::int64_t>> ids;
        std::optional<std::vector<double>> values;
        const char* message;
    };
    // Identifiers and values are pairs by index. The rows break this in turn: different lengths,
    // equal lengths beyond ten, and one list without the other.
    const Row rows[] = {
        {std::vector<std::int64_t>{1, 2, 3}, std::vector<double>{1.0, 2.0},
         "The size of dynAncDataValue and linkedAncDeviceId do not match."},
        {std::vector<std::int64_t>(11, 1), std::vector<double>(11, 1.0),
         "The size of dynAncDataValue and linkedAncDeviceId need to be smaller or equal than 10"},
        {std::vector<std::int64_t>{1}, std::nullopt, "Both dynAncDataValue and linkedAncDeviceId must be present."},
        {std::nullopt, std::vector<double>{1.0}, "Both dynAncDataValue and linkedAncDeviceId must be present."},
    };
    for (const Row& row : rows) {
        DynamicMetadata m;
        m.sensorState.exposureTime = "0/0";
        m.sensorState.sensorSampleRate = "0/0";
        m.filter.linkedAncDeviceID = row.ids;
        m.filter.dynAncDataValue = row.values;
        EXPECT_EQ(errorOf([&] { toMxfFrameMetadata(m); }), row.message);
    }
    DynamicMetadata m;
    m.sensorState.exposureTime = "0/0";
    m.sensorState.sensorSampleRate = "0/0";
    // Identifiers have 64 bits here and 32 in the record. 2^32 + 1 keeps only its low 32 bits and
    // is written as 1, without an error.
    m.filter.linkedAncDeviceID = std::vector<std::int64_t>{(std::int64_t{1} << 32) + 1, 7};
    m.filter.dynAncDataValue = std::vector<double>{0.25, -3.0};
    const ulvomxf_dynamic_metadata_t r = toMxfFrameMetadata(m);
    EXPECT_EQ(r.anc_count, 2);
    EXPECT_EQ(r.linked_anc_device_id[0], 1u);
    EXPECT_EQ(r.linked_anc_device_id[1], 7u);
    EXPECT_EQ(std::bit_cast<float>(r.anc_device_dynamic_data[1]), -3.0f);
}

TEST(DynamicMxfConverter, NonAsciiCoordinateSystemIsDroppedOnWriting)
{
    DynamicMetadata m;
    m.sensorState.exposureTime = "0/0";
    m.sensorState.sensorSampleRate = "0/0";
    // The last two bytes are one character outside ASCII. The text is left out and the frame is
    // still written.
    m.positional.position.emplace().posCRS = "WGS\xc2\xb0";
    EXPECT_EQ(toMxfFrameMetadata(m).coordinate_reference_system.present, 0);
    // 129 characters take 258 bytes as UTF-16, more than the 256 the field holds, so the text is
    // dropped whole and not cut.
    m.positional.position->posCRS = std::string(129, 'c');
    EXPECT_EQ(toMxfFrameMetadata(m).coordinate_reference_system.present, 0);
    m.positional.position->posCRS = "EPSG:4326";
    const ulvomxf_dynamic_metadata_t r = toMxfFrameMetadata(m);
    EXPECT_EQ(r.coordinate_reference_system.present, 1);
    // The length counts bytes, not characters: nine characters of two bytes each give 18.
    EXPECT_EQ(r.coordinate_reference_system.length, 18u);
    EXPECT_EQ(toDynamicMetadata(r, 0).positional.position->posCRS, "EPSG:4326");
}

TEST(DynamicMxfConverter, OversizedCoordinateSystemIsRefusedOnReading)
{
    ulvomxf_dynamic_metadata_t r{};
    // The coordinate system belongs to the position group, so the record gets a coordinate as
    // well.
    r.x_coordinate = {1, 1.0f};
    r.coordinate_reference_system.present = 1;
    // Reading is stricter than writing: a length beyond the field's 256 bytes is an error and not
    // a silent omission, since the bytes to copy would lie outside the field.
    r.coordinate_reference_system.length = 300;
    EXPECT_EQ(errorOf([&] { toDynamicMetadata(r, 0); }), "Coordinate reference system of 300 bytes exceeds 256 bytes.");
}

// A record for the round trip with values that differ between neighbouring fields, so that two
// mixed-up fields show.
ulvomxf_dynamic_metadata_t fullFrame()
{
    ulvomxf_dynamic_metadata_t r{};
    r.x_coordinate = {1, 1.5f};
    r.y_coordinate = {1, -2.5f};
    r.z_coordinate = {1, 3.25f};
    r.tilt = {1, 4.0f};
    r.roll = {1, -5.0f};
    r.pan = {1, 6.5f};
    const ulvomxf_utf16_string_t crs = MxfConverterUtils::stringToUtf16("EPSG:4978");
    r.coordinate_reference_system.present = 1;
    r.coordinate_reference_system.length = crs.length;
    // Both texts hold UTF-16 and crs.length is in bytes, so it serves directly as the copy size.
    std::memcpy(r.coordinate_reference_system.text, crs.data, crs.length);
    ulvomxf_opt_u32_t* lens[] = {&r.focus_distance_metric,
                                 &r.focus_distance_imperial,
                                 &r.linear_iris,
                                 &r.entrance_pupil_offset,
                                 &r.axial_nominal_focal_length,
                                 &r.axial_effective_focal_length,
                                 &r.lens_raw_encoder_value_focus,
                                 &r.motor_raw_encoder_value_focus,
                                 &r.lens_raw_encoder_value_iris,
                                 &r.motor_raw_encoder_value_iris,
                                 &r.lens_raw_encoder_value_focal_length,
                                 &r.motor_raw_encoder_value_focal_length,
                                 &r.uncompensated_focus_distance_metric,
                                 &r.uncompensated_focus_distance_imperial,
                                 &r.uncompensated_linear_iris,
                                 &r.uncompensated_entrance_pupil_offset,
                                 &r.uncompensated_axial_nominal_focal_length,
                                 &r.uncompensated_axial_effective_focal_length};
    std::uint32_t value = 100;
    // Gives the 18 fields the values 100 to 117 in the order of the table.
    for (ulvomxf_opt_u32_t* field : lens)
        *field = {1, value++};
    // Replaces the 103 set by the loop. The offset is signed but stored in an unsigned field, so
    // -40 is kept as 4294967256 and must be read back as -40.
    r.entrance_pupil_offset.value = static_cast<std::uint32_t>(-40);
    r.optical_image_stabilization = {1, 1};
    // The field holds the denominator: 48 is read as "1/48".
    r.exposure_time = {1, 48};
    r.averaged_frames = 2;
    r.exposure_index = 800;
    r.nd_filter_index = 3;
    r.color_temperature = 5600;
    r.tint = 1.25f;
    r.sensor_sample_rate = {24000, 1001};
    r.nd_filter_density = {1, 0.9f};
    r.image_checksum = {1, 0x11223344};
    r.secondary_image_checksum = {1, 0x55667788};
    r.anc_count = 2;
    r.linked_anc_device_id[0] = 5;
    r.linked_anc_device_id[1] = 6;
    r.anc_device_dynamic_data[0] = std::bit_cast<std::uint32_t>(0.125f);
    r.anc_device_dynamic_data[1] = std::bit_cast<std::uint32_t>(8.0f);
    return r;
}

TEST(DynamicMxfConverter, ReadingThenWritingKeepsEveryItem)
{
    const ulvomxf_dynamic_metadata_t r = fullFrame();
    const DynamicMetadata m = toDynamicMetadata(r, 3);
    EXPECT_EQ(m.lensState.lensEntrancePupilOffset, -40);
    EXPECT_EQ(m.lensState.lensOISActive, true);
    // Even a full record leaves these two unset, so reading must not invent values for them.
    EXPECT_FALSE(m.lensState.lensHorizontalFOV);
    EXPECT_FALSE(m.lensState.lensNearFocusDistanceMetric);
    EXPECT_EQ(m.sensorState.sensorSampleRate, "24000/1001");
    EXPECT_EQ(m.sensorState.exposureTime, "1/48");
    EXPECT_EQ(m.checksumDynamic->checksumValue, 0x11223344u);
    const ulvomxf_dynamic_metadata_t back = toMxfFrameMetadata(m);
    EXPECT_EQ(back.entrance_pupil_offset.value, r.entrance_pupil_offset.value);
    EXPECT_EQ(back.uncompensated_axial_effective_focal_length.value, r.uncompensated_axial_effective_focal_length.value);
    EXPECT_EQ(back.coordinate_reference_system.length, r.coordinate_reference_system.length);
    EXPECT_EQ(back.sensor_sample_rate.denominator, 1001u);
    EXPECT_EQ(back.anc_count, 2);
    // Reading the written record again and comparing the whole object covers the items not checked
    // one by one above.
    EXPECT_EQ(toDynamicMetadata(back, 3), m);
}

} // namespace
