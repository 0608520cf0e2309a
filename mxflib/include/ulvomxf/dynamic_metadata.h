/* One frame's metadata as it crosses the library's interface. A plain value owned by its caller. */
#ifndef ULVOMXF_DYNAMIC_METADATA_H
#define ULVOMXF_DYNAMIC_METADATA_H

#include "ulvomxf/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Optional members: a presence byte (1 = present) followed by the value. */
typedef struct ulvomxf_opt_float {
  uint8_t present;
  float value;
} ulvomxf_opt_float_t;

typedef struct ulvomxf_opt_u32 {
  uint8_t present;
  uint32_t value;
} ulvomxf_opt_u32_t;

typedef struct ulvomxf_opt_u8 {
  uint8_t present;
  uint8_t value;
} ulvomxf_opt_u8_t;

typedef struct ulvomxf_opt_text {
  uint8_t present;
  uint32_t length;
  uint8_t text[256];
} ulvomxf_opt_text_t;

enum { ULVOMXF_MAX_ANC_ENTRIES = 10 };

typedef struct ulvomxf_dynamic_metadata {
  /* camera position and orientation */
  ulvomxf_opt_float_t x_coordinate;
  ulvomxf_opt_float_t y_coordinate;
  ulvomxf_opt_float_t tilt;
  ulvomxf_opt_float_t roll;
  ulvomxf_opt_float_t z_coordinate;
  ulvomxf_opt_text_t coordinate_reference_system;
  ulvomxf_opt_float_t pan;
  /* lens configuration */
  ulvomxf_opt_u32_t focus_distance_metric;
  ulvomxf_opt_u32_t focus_distance_imperial;
  ulvomxf_opt_u32_t linear_iris;
  ulvomxf_opt_u32_t entrance_pupil_offset;
  ulvomxf_opt_u32_t axial_nominal_focal_length;
  ulvomxf_opt_u32_t axial_effective_focal_length;
  ulvomxf_opt_u32_t lens_raw_encoder_value_focus;
  ulvomxf_opt_u32_t motor_raw_encoder_value_focus;
  ulvomxf_opt_u32_t lens_raw_encoder_value_iris;
  ulvomxf_opt_u32_t motor_raw_encoder_value_iris;
  ulvomxf_opt_u32_t lens_raw_encoder_value_focal_length;
  ulvomxf_opt_u32_t motor_raw_encoder_value_focal_length;
  ulvomxf_opt_u8_t optical_image_stabilization;
  ulvomxf_opt_u32_t uncompensated_focus_distance_metric;
  ulvomxf_opt_u32_t uncompensated_focus_distance_imperial;
  ulvomxf_opt_u32_t uncompensated_linear_iris;
  ulvomxf_opt_u32_t uncompensated_entrance_pupil_offset;
  ulvomxf_opt_u32_t uncompensated_axial_nominal_focal_length;
  ulvomxf_opt_u32_t uncompensated_axial_effective_focal_length;
  /* frame capture */
  ulvomxf_rational_t exposure_time;
  uint32_t averaged_frames;
  uint32_t exposure_index;
  uint16_t nd_filter_index;
  uint16_t color_temperature;
  float tint;
  ulvomxf_rational_t sensor_sample_rate;
  ulvomxf_opt_float_t nd_filter_density;
  ulvomxf_opt_u32_t image_checksum;           /* the 4 bytes as stored */
  ulvomxf_opt_u32_t secondary_image_checksum; /* the 4 bytes as stored */
  uint32_t linked_anc_device_id[ULVOMXF_MAX_ANC_ENTRIES];
  uint32_t anc_device_dynamic_data[ULVOMXF_MAX_ANC_ENTRIES];
  uint16_t anc_count;
  /* passed between the legacy forms unchanged */
  float legacy_value_1;
  uint16_t legacy_value_2; /* the 2 bytes as stored */
  uint32_t legacy_value_3;
  uint32_t legacy_value_4;
  uint32_t legacy_block_version;
} ulvomxf_dynamic_metadata_t;

#ifdef __cplusplus
}
#endif

#endif
