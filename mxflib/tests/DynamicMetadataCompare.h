// One frame's metadata records compared member by member: the padding between the members holds no value
// (a record assigned from a braced temporary may carry any bytes there), so whole-record memcmp is no test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "ulvomxf/dynamic_metadata.h"

namespace mxftest {

// The bytes of one member, so that floats compare bit for bit as stored.
template <typename T>
inline std::string memberBytes(const T& v) {
  // Array members are taken whole, because T deduces to the array type. Comparing bits means 0.0
  // and -0.0 differ, while a NaN equals an identical NaN. Use it only for types without padding of
  // their own.
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// The value is compared even when both sides are absent, so a reader must clear the value as well
// as the flag.
template <typename Opt>
inline void expectSameOptional(const Opt& a, const Opt& b, const char* name) {
  EXPECT_EQ(a.present, b.present) << name;
  EXPECT_EQ(memberBytes(a.value), memberBytes(b.value)) << name;
}

// The members up to the legacy pass-through values, and those too with legacyValues.
inline void expectSameDynamicMetadata(const ulvomxf_dynamic_metadata_t& a, const ulvomxf_dynamic_metadata_t& b,
                                      bool legacyValues) {
  // Stops the build when a member added before the legacy values moves them. The list below is
  // written by hand and would otherwise miss it silently; a member that fits into existing padding
  // does not move the offset.
  static_assert(offsetof(ulvomxf_dynamic_metadata_t, legacy_value_1) == 600,
                "a member was added to the record: compare it here too");
// Names the member once for both records and for the failure message. It is undefined after the
// list so that it does not reach the files that include this header.
#define SAME_OPT(m) expectSameOptional(a.m, b.m, #m)
  SAME_OPT(x_coordinate);
  SAME_OPT(y_coordinate);
  SAME_OPT(tilt);
  SAME_OPT(roll);
  SAME_OPT(z_coordinate);
  SAME_OPT(pan);
  EXPECT_EQ(a.coordinate_reference_system.present, b.coordinate_reference_system.present);
  EXPECT_EQ(a.coordinate_reference_system.length, b.coordinate_reference_system.length);
  // Compares the whole text field and not just the first length bytes, so leftovers behind the
  // text count as a difference.
  EXPECT_EQ(memberBytes(a.coordinate_reference_system.text), memberBytes(b.coordinate_reference_system.text));
  SAME_OPT(focus_distance_metric);
  SAME_OPT(focus_distance_imperial);
  SAME_OPT(linear_iris);
  SAME_OPT(entrance_pupil_offset);
  SAME_OPT(axial_nominal_focal_length);
  SAME_OPT(axial_effective_focal_length);
  SAME_OPT(lens_raw_encoder_value_focus);
  SAME_OPT(motor_raw_encoder_value_focus);
  SAME_OPT(lens_raw_encoder_value_iris);
  SAME_OPT(motor_raw_encoder_value_iris);
  SAME_OPT(lens_raw_encoder_value_focal_length);
  SAME_OPT(motor_raw_encoder_value_focal_length);
  SAME_OPT(optical_image_stabilization);
  SAME_OPT(uncompensated_focus_distance_metric);
  SAME_OPT(uncompensated_focus_distance_imperial);
  SAME_OPT(uncompensated_linear_iris);
  SAME_OPT(uncompensated_entrance_pupil_offset);
  SAME_OPT(uncompensated_axial_nominal_focal_length);
  SAME_OPT(uncompensated_axial_effective_focal_length);
  SAME_OPT(nd_filter_density);
  SAME_OPT(image_checksum);
  SAME_OPT(secondary_image_checksum);
#undef SAME_OPT
  EXPECT_EQ(a.exposure_time.numerator, b.exposure_time.numerator);
  EXPECT_EQ(a.exposure_time.denominator, b.exposure_time.denominator);
  EXPECT_EQ(a.averaged_frames, b.averaged_frames);
  EXPECT_EQ(a.exposure_index, b.exposure_index);
  EXPECT_EQ(a.nd_filter_index, b.nd_filter_index);
  EXPECT_EQ(a.color_temperature, b.color_temperature);
  EXPECT_EQ(memberBytes(a.tint), memberBytes(b.tint));
  EXPECT_EQ(a.sensor_sample_rate.numerator, b.sensor_sample_rate.numerator);
  EXPECT_EQ(a.sensor_sample_rate.denominator, b.sensor_sample_rate.denominator);
  // Both arrays are compared in full, so entries past anc_count must match too.
  EXPECT_EQ(memberBytes(a.linked_anc_device_id), memberBytes(b.linked_anc_device_id));
  EXPECT_EQ(memberBytes(a.anc_device_dynamic_data), memberBytes(b.anc_device_dynamic_data));
  EXPECT_EQ(a.anc_count, b.anc_count);
  // Callers that pass false stop here, for paths such as the data item that do not carry these
  // values.
  if (!legacyValues) return;
  EXPECT_EQ(memberBytes(a.legacy_value_1), memberBytes(b.legacy_value_1));
  EXPECT_EQ(a.legacy_value_2, b.legacy_value_2);
  EXPECT_EQ(a.legacy_value_3, b.legacy_value_3);
  EXPECT_EQ(a.legacy_value_4, b.legacy_value_4);
  EXPECT_EQ(a.legacy_block_version, b.legacy_block_version);
  // Guards the tail in the same way: 600 bytes before the legacy values plus 20 from there on. It
  // is checked at compile time, so the early return above does not bypass it.
  static_assert(sizeof(ulvomxf_dynamic_metadata_t) == 620, "a member was added to the record: compare it here too");
}

}  // namespace mxftest
