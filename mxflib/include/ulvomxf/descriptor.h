/* The picture essence descriptor record and its maker sub-records. */
#ifndef ULVOMXF_DESCRIPTOR_H
#define ULVOMXF_DESCRIPTOR_H

#include "ulvomxf/dynamic_metadata.h"
#include "ulvomxf/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A length in bytes and a pointer to them. Copying the struct copies the pointer alone, so both
   copies then refer to the same bytes, and the struct has no member saying who frees them. */
typedef struct ulvomxf_data_block {
  uint32_t length;
  uint8_t* data;
} ulvomxf_data_block_t;

/* Same shape as the optional members of the dynamic metadata: test present before using value. A
   present 0 is different from an absent item, and a zero-filled record reads as absent. Compilers
   usually pad after the presence byte, so do not treat the struct as a packed byte layout. */
typedef struct ulvomxf_opt_i32 {
  uint8_t present;
  int32_t value;
} ulvomxf_opt_i32_t;

typedef struct ulvomxf_opt_i16 {
  uint8_t present;
  int16_t value;
} ulvomxf_opt_i16_t;

typedef struct ulvomxf_opt_u16 {
  uint8_t present;
  uint16_t value;
} ulvomxf_opt_u16_t;

typedef struct ulvomxf_opt_ul {
  uint8_t present;
  uint8_t value[16];
} ulvomxf_opt_ul_t;

typedef struct ulvomxf_opt_utf16 {
  uint8_t present;
  ulvomxf_utf16_string_t value;
} ulvomxf_opt_utf16_t;

/* There are two kinds of empty here: present 0 means no item, while present 1 with length 0 is an
   item without bytes. Keep them apart when copying or comparing. */
typedef struct ulvomxf_opt_data_block {
  uint8_t present;
  ulvomxf_data_block_t value;
} ulvomxf_opt_data_block_t;

/* One table is written as its own nested set, from the record that the set context points to. As
   child sets are queued on the write stack, the record has to stay in place until its set has been
   written. */
typedef struct ulvomxf_model_parameter_table {
  ulvomxf_utf16_string_t name;
  ulvomxf_utf16_string_t version;
  ulvomxf_data_block_t data;
} ulvomxf_model_parameter_table_t;

/* These are the sizes of the inline arrays below, so the count stored with each array must not
   exceed them. Raising one changes the layout of the records that hold the array, so the library
   and its callers must be rebuilt together. */
enum { ULVOMXF_MAX_MODEL_PARAMETER_TABLES = 16, ULVOMXF_MAX_LUT3DS = 8, ULVOMXF_MAX_TBCC_TABLES = 16 };

typedef struct ulvomxf_image_essence_processing_subdescriptor {
  uint8_t key[16];
  uint8_t image_processing_model[16];
  uint8_t colorimetric_data_set_identifier[16];
  ulvomxf_opt_u8_t flip;
  ulvomxf_opt_u8_t flop;
  ulvomxf_opt_ul_t cfa_layout;
  ulvomxf_opt_data_block_t unit_calibration_data;
  ulvomxf_opt_ul_t unit_calibration_data_type;
  ulvomxf_opt_utf16_t image_processing_version;
  ulvomxf_opt_utf16_t minimum_required_image_processing_version;
  /* Number of entries in use, counted from tables[0]; valid values are 0 to 16. */
  uint32_t model_parameter_table_count;
  ulvomxf_model_parameter_table_t tables[ULVOMXF_MAX_MODEL_PARAMETER_TABLES];
  ulvomxf_opt_utf16_t video_codec_version;
  ulvomxf_opt_u32_t black_level_offset;
  ulvomxf_opt_u32_t max_sample_value;
  ulvomxf_opt_u32_t base_image_stored_width;
  ulvomxf_opt_u32_t base_image_stored_height;
  ulvomxf_opt_u32_t base_image_sampled_width;
  ulvomxf_opt_u32_t base_image_sampled_height;
  /* Unsigned, unlike sampled_x_offset and sampled_y_offset of the picture descriptor, which are
     signed. Check the range when moving a value from one to the other. */
  ulvomxf_opt_u32_t base_image_sampled_x_offset;
  ulvomxf_opt_u32_t base_image_sampled_y_offset;
} ulvomxf_image_essence_processing_subdescriptor_t;

typedef struct ulvomxf_texture_gen1 {
  uint8_t noise_reduction_mode;
  ulvomxf_opt_float_t noise_reduction_strength;
  float image_sharpness;
  float image_detail;
} ulvomxf_texture_gen1_t;

typedef struct ulvomxf_texture_gen2 {
  ulvomxf_opt_utf16_t texture_file_name;
  ulvomxf_data_block_t texture_data;
} ulvomxf_texture_gen2_t;

typedef struct ulvomxf_texture_processing_subdescriptor {
  uint8_t key[16];
  uint8_t texture_applied;
  uint8_t temporal_processing_applied;
  uint8_t burst_noise_reduction_applied;
  /* Both generations share this storage, so read the member that was filled. The set writer
     chosen, gen1 or gen2, must match it: gen2 holds a data pointer, and the bytes of gen1 floats
     read as that pointer would lead to an invalid address. */
  union {
    ulvomxf_texture_gen1_t gen1;
    ulvomxf_texture_gen2_t gen2;
  } u;
} ulvomxf_texture_processing_subdescriptor_t;

/* Sums of an offset and a size can exceed 16 bits: top_offset 40000 plus height 30000 is 70000,
   which becomes 4464 when stored in a uint16_t. Keep such sums in a wider type. */
typedef struct ulvomxf_rectangle {
  uint16_t top_offset;
  uint16_t left_offset;
  uint16_t width;
  uint16_t height;
} ulvomxf_rectangle_t;

typedef struct ulvomxf_sensor_characteristics {
  ulvomxf_utf16_string_t sensor_name;
  float sensor_pixel_pitch;
  struct {
    float sensor_width;
    float sensor_height;
  } overall_sensor_dimensions;
  ulvomxf_rectangle_t sensor_acquisition_rectangle;
  /* Separate from the presence of the mask data that follows, so the two can be set independently. */
  uint8_t sensor_user_pixel_mask_active;
  ulvomxf_opt_data_block_t sensor_user_pixel_mask_data;
} ulvomxf_sensor_characteristics_t;

typedef struct ulvomxf_color_encoding {
  uint8_t primaries_and_white_point[16];
  uint8_t transfer_function[16];
} ulvomxf_color_encoding_t;

/* mesh_points_per_channel counts the points along one axis, so the grid has its cube: 33 gives
   35937 points. From 1626 points the cube no longer fits 32 bits, so compute it in 64 bits before
   comparing it with the length of lut_3d_data. */
typedef struct ulvomxf_lut3d {
  uint32_t scaling_factor;
  float normalization_gain;
  float normalization_offset;
  uint16_t mesh_points_per_channel;
  ulvomxf_data_block_t lut_3d_data;
  uint8_t data_layout[16];
  ulvomxf_color_encoding_t source_color_encoding;
  ulvomxf_color_encoding_t target_color_encoding;
  ulvomxf_opt_utf16_t identifier;
} ulvomxf_lut3d_t;

/* Tables for one direction, with a map that ties ND filters to them; filters may share a table.
   The writer accepts 2 tables for 5 filters but returns -1 for 5 tables and 2 filters, and writes
   nothing when the direction has no tables. */
typedef struct ulvomxf_tbcc_data_set {
  uint32_t count;
  ulvomxf_data_block_t data[ULVOMXF_MAX_TBCC_TABLES];
  uint8_t map[16];
} ulvomxf_tbcc_data_set_t;

typedef struct ulvomxf_color_processing {
  uint8_t white_balance_applied;
  ulvomxf_color_encoding_t scene_color_encoding;
  uint8_t color_look_applied;
  uint8_t look_modified;
  /* In the usual CDL formula, out = (in * slope + offset) ^ power for each channel, followed by
     saturation. Neutral values are slope 1, offset 0, power 1 and saturation 1, so a zero-filled
     record is not a neutral grade. */
  float cdl_slope[3];
  float cdl_offset[3];
  float cdl_power[3];
  float cdl_saturation;
  ulvomxf_opt_u32_t look_intensity;
  ulvomxf_opt_utf16_t look_file_name;
  ulvomxf_opt_utf16_t look_note;
  ulvomxf_opt_utf16_t video_rendering_version;
  uint32_t lut_3d_count;
  ulvomxf_lut3d_t lut_3ds[ULVOMXF_MAX_LUT3DS];
  /* Belongs to both table sets below: each one's count and map are checked against this number,
     which may be at most 16. */
  uint32_t nd_filter_count;
  ulvomxf_tbcc_data_set_t forward_tbcc;
  ulvomxf_tbcc_data_set_t inverse_tbcc;
} ulvomxf_color_processing_t;

/* Sensor and colour data are held by value, so the sensor sets can be written straight from this
   record without a context naming them. The LUT and table arrays make it large; pass it by
   pointer. */
typedef struct ulvomxf_clip_subdescriptor {
  uint8_t key[16];
  ulvomxf_sensor_characteristics_t sensor_characteristics;
  ulvomxf_color_processing_t color_processing;
  ulvomxf_opt_u8_t image_checksum_type;
} ulvomxf_clip_subdescriptor_t;

/* Holding the fraction keeps rates such as 24000/1001 exact. A zero-filled value has denominator
   0, so check it before dividing. */
typedef struct ulvomxf_signed_rational {
  int32_t numerator;
  int32_t denominator;
} ulvomxf_signed_rational_t;

/* Values of descriptor_type. Zero is a real type here, so a zero-filled descriptor reads as
   ULVORAW rather than as unset. */
enum { ULVOMXF_DESCRIPTOR_ULVORAW = 0, ULVOMXF_DESCRIPTOR_CODED = 1, ULVOMXF_DESCRIPTOR_ULVOCORE = 2 };

typedef struct ulvomxf_picture_essence_descriptor {
  uint8_t descriptor_ul[16];
  uint32_t linked_track_id;
  uint8_t essence_container[16];
  ulvomxf_signed_rational_t sample_rate;
  uint8_t frame_layout;
  /* Height comes before width here and in the display pair, but the sampled pair has width first.
     Assign these members by name, as a positional initialiser can swap them unnoticed. */
  uint32_t stored_height;
  uint32_t stored_width;
  ulvomxf_opt_i32_t stored_f2_offset;
  uint32_t sampled_width;
  uint32_t sampled_height;
  int32_t sampled_x_offset;
  int32_t sampled_y_offset;
  uint32_t display_height;
  uint32_t display_width;
  int32_t display_x_offset;
  int32_t display_y_offset;
  ulvomxf_opt_i32_t display_f2_offset;
  ulvomxf_signed_rational_t aspect_ratio;
  uint8_t transfer_characteristic[16];
  uint8_t picture_essence_coding[16];
  uint8_t color_primaries[16];
  int32_t video_line_map[2];
  ulvomxf_opt_u32_t image_start_offset;
  ulvomxf_opt_u32_t image_end_offset;
  /* Can be derived from the picture coding label with
     ulvomxf_component_depth_from_picture_essence_coding, which sets 12 or 13. For other labels it
     keeps the earlier value, so give it one beforehand. */
  uint32_t component_depth;
  uint8_t signal_standard;
  uint8_t horizontal_subsampling;
  uint8_t vertical_subsampling;
  ulvomxf_opt_u8_t alpha_sample_depth;
  ulvomxf_opt_ul_t coding_equations;
  ulvomxf_opt_u8_t active_format_descriptor;
  ulvomxf_opt_u8_t image_alignment_offset;
  ulvomxf_opt_u8_t field_dominance;
  ulvomxf_opt_u8_t color_siting;
  ulvomxf_opt_u8_t reversed_byte_order;
  ulvomxf_opt_i16_t padding_bits;
  ulvomxf_opt_u32_t black_ref_level;
  ulvomxf_opt_u32_t white_ref_level;
  ulvomxf_opt_u32_t color_range;
  ulvomxf_opt_u8_t single_mpeg_sequence;
  ulvomxf_opt_u8_t constant_b_frames;
  ulvomxf_opt_u8_t coded_content_type;
  ulvomxf_opt_u8_t low_delay;
  ulvomxf_opt_u8_t closed_gop;
  ulvomxf_opt_u8_t identical_gop;
  ulvomxf_opt_u16_t max_gop;
  ulvomxf_opt_u16_t b_picture_count;
  ulvomxf_opt_u32_t bit_rate;
  ulvomxf_opt_u8_t profile_and_level;
  /* The three sub-descriptors are separate records held by pointer. A copy of the descriptor
     shares them, and they must live as long as any copy in use. */
  ulvomxf_image_essence_processing_subdescriptor_t* image_essence_processing_subdescriptor;
  ulvomxf_texture_processing_subdescriptor_t* texture_processing_subdescriptor;
  ulvomxf_clip_subdescriptor_t* clip_subdescriptor;
  int32_t descriptor_type;
} ulvomxf_picture_essence_descriptor;

/* Bayer pattern code ("RGGB" as 0x52474742, ...) to CFA layout label; an unknown code gives BGGR. */
void ulvomxf_metadata_convert_bayer_pattern_to_cfa_layout(uint32_t code, uint8_t ul[16]);
/* CFA layout label to Bayer pattern code: 0, or -9 for another label (output untouched). */
ulvomxf_status_t ulvomxf_metadata_convert_cfa_layout_to_bayer_pattern(const uint8_t ul[16], uint32_t* code);
/* Sets component_depth (12 or 13) from the maker's coding labels; other labels leave it. */
ulvomxf_status_t ulvomxf_component_depth_from_picture_essence_coding(ulvomxf_picture_essence_descriptor* descriptor);

#ifdef __cplusplus
}
#endif

#endif
