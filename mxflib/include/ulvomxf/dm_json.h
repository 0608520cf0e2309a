/* Descriptive metadata sets as fixed-size records and their JSON texts.
 * Texts are zero-terminated in fixed arrays; a first byte 0xFF marks a text as unset. An optional
 * field is followed by its one-byte present flag. Writers return the length of the text written, 0
 * when nothing was written, -12 when the buffer is too small, -1 for null pointers or size 0. Readers
 * return 0, -9 for invalid JSON or values, -12 when something does not fit, -1 for null pointers;
 * fields absent from the JSON keep what the caller put there. */
#ifndef ULVOMXF_DM_JSON_H
#define ULVOMXF_DM_JSON_H

#include "ulvomxf/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Signed limits, used for focus, iris and the raw encoder ranges. */
typedef struct ulvomxf_min_max {
  int32_t min;
  int32_t max;
} ulvomxf_min_max_t;

/* Unsigned counterpart used for the zoom limits; values above 2147483647 fit here but not in
   ulvomxf_min_max_t. */
typedef struct ulvomxf_umin_max {
  uint32_t min;
  uint32_t max;
} ulvomxf_umin_max_t;

/* No member has a present flag: a text can be marked unset with 0xFF, but a serial number of 0
   cannot be told from a missing one. The 32-byte texts hold at most 31 bytes before the
   terminator. */
typedef struct ulvomxf_dev_info {
  char camera_model[32];
  uint32_t camera_serial_number;
  char camera_software_package_name[32];
} ulvomxf_dev_info_t;

/* Each value is followed by its own present flag. The reader leaves fields absent from the JSON as
   they were, so clear the record before reading; otherwise values and flags of an earlier lens
   remain and look as if they came from the new text. */
typedef struct ulvomxf_lensdata {
  char lens_model[128];
  uint8_t lens_model_present;
  char lens_serial_number[128];
  uint8_t lens_serial_number_present;
  ulvomxf_rational_t lens_squeeze_factor;
  uint8_t lens_squeeze_factor_present;
  ulvomxf_min_max_t lens_limits_focus_metric;
  uint8_t lens_limits_focus_metric_present;
  ulvomxf_min_max_t lens_limits_focus_imperial;
  uint8_t lens_limits_focus_imperial_present;
  ulvomxf_min_max_t lens_limits_iris;
  uint8_t lens_limits_iris_present;
  ulvomxf_umin_max_t lens_limits_zoom;
  uint8_t lens_limits_zoom_present;
  char lens_scale_raw_encoder_source[128];
  uint8_t lens_scale_raw_encoder_source_present;
  /* The lens scale and the lens motor have separate encoder ranges, and focus, iris and fl are
     flagged one by one within each. Do not infer one range from the presence of another. */
  ulvomxf_min_max_t lens_scale_raw_encoder_limits_focus;
  uint8_t lens_scale_raw_encoder_limits_focus_present;
  ulvomxf_min_max_t lens_scale_raw_encoder_limits_iris;
  uint8_t lens_scale_raw_encoder_limits_iris_present;
  ulvomxf_min_max_t lens_scale_raw_encoder_limits_fl;
  uint8_t lens_scale_raw_encoder_limits_fl_present;
  ulvomxf_min_max_t lens_motor_raw_encoder_limits_focus;
  uint8_t lens_motor_raw_encoder_limits_focus_present;
  ulvomxf_min_max_t lens_motor_raw_encoder_limits_iris;
  uint8_t lens_motor_raw_encoder_limits_iris_present;
  ulvomxf_min_max_t lens_motor_raw_encoder_limits_fl;
  uint8_t lens_motor_raw_encoder_limits_fl_present;
  float circle_of_confusion;
  uint8_t circle_of_confusion_present;
  float shim_thickness;
  uint8_t shim_thickness_present;
} ulvomxf_lensdata_t;

/* The two factors are integers in thousandths: a multiplier of 1.4 is stored as 1400, and 1000
   means no change. The numbers have no present flag, so preset them before reading if a missing
   one must be recognised. */
typedef struct ulvomxf_lensconverter {
  char converter_model[128];
  char converter_serial_number[128];
  uint32_t converter_focal_len_multiplier; /* thousandths */
  uint32_t converter_light_loss_factor;    /* thousandths */
  uint32_t converter_physical_length;
} ulvomxf_lensconverter_t;

/* Clip, reel and shooting day are numbers, while scene and take are texts and can hold values such
   as "12A". Most texts have room for 127 bytes plus the terminator; the two user-info texts have
   room for 255. */
typedef struct ulvomxf_rec_slate {
  char camera_index[128];
  char cinematographer[128];
  uint8_t circle_take;
  char clip_name[128];
  uint32_t clip_number;
  char director[128];
  char episode[128];
  char location[128];
  char production[128];
  char production_company[128];
  char reel_name[128];
  uint32_t reel_number;
  char scene[128];
  char season[128];
  uint32_t shooting_day;
  char take[128];
  char user_info_1[256];
  char user_info_2[256];
} ulvomxf_rec_slate_t;

typedef struct ulvomxf_rec_medium {
  char medium_type[128];
  char medium_manufacturer[128];
  char medium_model_name[128];
  char medium_serial_number[128];
  uint32_t medium_capacity;
  char medium_firmware_version[128];
} ulvomxf_rec_medium_t;

/* Floats held big-endian, as in the file: each member holds the float's 4 bytes in file order. */
typedef struct ulvomxf_look_video_param {
  /* Takes up the first 8 bytes, so knee starts at offset 8. The whole record is 21 words of 4
     bytes, 84 bytes in all; removing these two would shift every later member. */
  uint32_t reserved[2];
  /* The value 1.0 is the bytes 3F 80 00 00 in file order, which a little-endian machine reads as
     the integer 0x0000803F. Swap the bytes before treating a member as a native float, and swap
     them back when storing. */
  uint32_t knee;
  uint32_t black_gamma;
  uint32_t gamma;
  uint32_t saturation;
  uint32_t saturation_by_hue[6]; /* red, yellow, green, cyan, blue, magenta */
  uint32_t video_slope[3];       /* r, g, b */
  uint32_t video_gamma[3];
  uint32_t video_pedestal[3];
} ulvomxf_look_video_param_t;

/* The key, file name and id sit in the record, but design_value is a separate buffer. Reading from
   JSON allocates it, and the matching free function must release it before the record is reused.
   Set the pointer to null before a read: a field absent from the JSON keeps its old value, and a
   leftover pointer would later be handed to that function. */
typedef struct ulvomxf_lut_design_data {
  uint32_t key_length;
  char lut3d_design_key[128];
  uint32_t design_value_length;
  uint8_t* design_value;
  uint32_t file_name_length;
  char lut3d_filename[128];
  uint32_t id_length;
  char lut3d_id[128];
  uint32_t drt_type; /* 0 none, 1 the maker's own ("ULVO"), 2 custom */
  uint8_t lut3d_cdl_applied;
  uint8_t lut3d_cdl_applied_present;
} ulvomxf_lut_design_data_t;

/* Position and size are signed 16-bit values, so -32768 to 32767. Convert and check wider
   coordinates before storing them. */
typedef struct ulvomxf_frameline {
  uint32_t usage; /* 0 inactive, 1 master, 2 aux */
  char name[128];
  int16_t left;
  int16_t top;
  int16_t width;
  int16_t height;
} ulvomxf_frameline_t;

/* The values are spelled out because records hold them as plain numbers in anc_device_type. Add
   new kinds with new numbers and leave the existing ones alone. */
typedef enum ulvomxf_ancillary_type {
  ULVOMXF_ANC_ND_INTERNAL = 0,
  ULVOMXF_ANC_ND_SLOT_IN_SINGLE = 1,
  ULVOMXF_ANC_SLOT_IN_SINGLE = 2,
  ULVOMXF_ANC_LENS_REAR_ELEMENT = 3,
  ULVOMXF_ANC_LENS_FRONT_ELEMENT = 4
} ulvomxf_ancillary_type;

/* Numbered from 0 in order, so HERTZ is 2 and VOLT is 7. Inserting a unit in the middle would
   renumber those after it and change the meaning of records already filled; append instead. */
typedef enum ulvomxf_unit {
  ULVOMXF_UNIT_NONE = 0,
  ULVOMXF_UNIT_BIT,
  ULVOMXF_UNIT_HERTZ,
  ULVOMXF_UNIT_KELVIN,
  ULVOMXF_UNIT_METER,
  ULVOMXF_UNIT_RADIAN,
  ULVOMXF_UNIT_SECOND,
  ULVOMXF_UNIT_VOLT
} ulvomxf_unit;

/* A named special value, with room for a signal name of 15 bytes and its terminator. */
typedef struct ulvomxf_distinguished_value {
  char signal[16];
  float value;
} ulvomxf_distinguished_value_t;

/* Describes one kind of value that a device reports. The limits are flagged separately, so a type
   may have a maximum without a minimum; note that the maximum comes first. */
typedef struct ulvomxf_anc_value_type {
  uint32_t index;
  char name[128];
  ulvomxf_rational_t ratio;
  uint8_t ratio_present;
  uint32_t unit; /* ulvomxf_unit */
  float max_value;
  uint8_t max_value_present;
  float min_value;
  uint8_t min_value_present;
  ulvomxf_distinguished_value_t distinguished[3];
  /* Entries of distinguished in use, 0 to 3. */
  uint16_t distinguished_count;
} ulvomxf_anc_value_type_t;

typedef struct ulvomxf_ancillary_device {
  char anc_device_id[128];
  char anc_device_serial_number[128];
  uint8_t anc_device_serial_number_present;
  char anc_device_name[128];
  uint8_t anc_device_name_present;
  char anc_device_display_name[128];
  uint8_t anc_device_display_name_present;
  char anc_device_description[128];
  uint8_t anc_device_description_present;
  char anc_device_manufacturer[128];
  uint8_t anc_device_manufacturer_present;
  float anc_device_filter_density;
  uint8_t anc_device_filter_density_present;
  float anc_device_diopter_value;
  uint8_t anc_device_diopter_value_present;
  /* Held as uint32_t instead of the enum type, so the record's layout does not depend on the size
     the compiler gives an enum. Check the range before converting. */
  uint32_t anc_device_type; /* ulvomxf_ancillary_type */
  /* Entries of value_types in use, 0 to 4. They are stored inline, so the record needs no separate
     release. */
  uint16_t value_type_count;
  ulvomxf_anc_value_type_t value_types[4];
} ulvomxf_ancillary_device_t;

/* The reverse-domain keys of the slate's user-info entries. */
#define ULVOMXF_USER_INFO_1_KEY "com.ulvo.metadata.UserInfo1"
/* Part of the JSON format: if a key changes, texts written with the old one no longer match it. */
#define ULVOMXF_USER_INFO_2_KEY "com.ulvo.metadata.UserInfo2"

/* The status of this and the other writers carries the text length, so a positive result is
   success. Test for a negative value to detect failure; comparing with 0, as for the readers,
   would take every written text for an error. */
ulvomxf_status_t ulvomxf_metadata_convert_dev_info_to_json(const ulvomxf_dev_info_t* record, char* buffer, uint32_t size);
ulvomxf_status_t ulvomxf_metadata_convert_lensdata_to_json(const ulvomxf_lensdata_t* record, char* buffer, uint32_t size);
ulvomxf_status_t ulvomxf_metadata_convert_lensconverter_to_json(const ulvomxf_lensconverter_t* record, char* buffer,
                                                                uint32_t size);
ulvomxf_status_t ulvomxf_metadata_convert_rec_slate_to_json(const ulvomxf_rec_slate_t* record, char* buffer, uint32_t size);
ulvomxf_status_t ulvomxf_metadata_convert_rec_medium_to_json(const ulvomxf_rec_medium_t* record, char* buffer,
                                                             uint32_t size);
/* The members must already be in file byte order, so native floats copied in unswapped would give
   wrong numbers in the text. */
ulvomxf_status_t ulvomxf_metadata_convert_look_video_param_to_json(const ulvomxf_look_video_param_t* record,
                                                                   char* buffer, uint32_t size);
ulvomxf_status_t ulvomxf_metadata_convert_ancillary_device_to_json(const ulvomxf_ancillary_device_t* record,
                                                                   char* buffer, uint32_t size);
ulvomxf_status_t ulvomxf_metadata_convert_lut_design_data_to_json(const ulvomxf_lut_design_data_t* record,
                                                                  char* buffer, uint32_t size);
/* Takes an array of pointers, so the framelines need not be contiguous. count is the number of
   pointers, and file_name applies to the whole list. */
ulvomxf_status_t ulvomxf_metadata_convert_frameline_to_json(const char* file_name,
                                                            const ulvomxf_frameline_t* const* records, uint32_t count,
                                                            char* buffer, uint32_t size);

/* For this and the other readers 0 is success, unlike the writers, where it means that nothing was
   written. Initialise the record first, since fields missing from the JSON are left untouched. */
ulvomxf_status_t ulvomxf_metadata_convert_dev_info_from_json(ulvomxf_dev_info_t* record, const char* json, uint32_t length);
ulvomxf_status_t ulvomxf_metadata_convert_lensdata_from_json(ulvomxf_lensdata_t* record, const char* json, uint32_t length);
ulvomxf_status_t ulvomxf_metadata_convert_lensconverter_from_json(ulvomxf_lensconverter_t* record, const char* json,
                                                                  uint32_t length);
ulvomxf_status_t ulvomxf_metadata_convert_rec_slate_from_json(ulvomxf_rec_slate_t* record, const char* json,
                                                              uint32_t length);
ulvomxf_status_t ulvomxf_metadata_convert_rec_medium_from_json(ulvomxf_rec_medium_t* record, const char* json,
                                                               uint32_t length);
/* Fills the members in file byte order; swap them on a little-endian machine before calculating
   with them. */
ulvomxf_status_t ulvomxf_metadata_convert_look_video_param_from_json(ulvomxf_look_video_param_t* record,
                                                                     const char* json, uint32_t length);
ulvomxf_status_t ulvomxf_metadata_convert_ancillary_device_from_json(ulvomxf_ancillary_device_t* record,
                                                                     const char* json, uint32_t length);
/* Allocates the design value; free it with ulvomxf_metadata_convert_lut_design_data_from_json_free. */
ulvomxf_status_t ulvomxf_metadata_convert_lut_design_data_from_json(ulvomxf_lut_design_data_t* record,
                                                                    const char* json, uint32_t length);
/* Meant for a design value allocated by the reader above. Do not pass a record whose design_value
   points to the caller's own storage, such as one built by hand for writing. */
void ulvomxf_metadata_convert_lut_design_data_from_json_free(ulvomxf_lut_design_data_t* record);
/* Fills the file name and up to `capacity` records (*count gets the number in the JSON: -12 when it
 * is above the capacity); -6 when the JSON has no framelineRect. */
ulvomxf_status_t ulvomxf_metadata_convert_frameline_from_json(char* file_name, uint32_t file_name_size,
                                                              ulvomxf_frameline_t* const* records, uint32_t capacity,
                                                              uint32_t* count, const char* json, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif
