/* Clip and per-frame metadata of an open file, and the file queries over them. Pointers returned
 * refer into the handle and stay valid until it is closed. */
#ifndef ULVOMXF_METADATA_H
#define ULVOMXF_METADATA_H

#include "ulvomxf/dynamic_metadata.h"
#include "ulvomxf/reader.h"
#include "ulvomxf/util.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { ULVOMXF_MAX_DM_ITEMS = 12 };

/* One descriptive metadata set: texts as stored (big-endian UTF-16), payload in the handle's buffer. */
typedef struct ulvomxf_dm_item {
  uint8_t present;
  uint8_t generation_uid[16];
  ulvomxf_utf16_string_t name;
  ulvomxf_utf16_string_t media_type;
  uint32_t payload_length;
  const uint8_t* payload;
  uint8_t schema_uri_present;
  ulvomxf_utf16_string_t schema_uri;
} ulvomxf_dm_item_t;

typedef struct ulvomxf_descriptive_metadata {
  uint32_t count;
  ulvomxf_dm_item_t items[ULVOMXF_MAX_DM_ITEMS];
} ulvomxf_descriptive_metadata_t;

typedef struct ulvomxf_xml_metadata {
  uint8_t present;
  uint64_t length;
  const uint8_t* data;
  uint64_t offset; /* from the start of the header metadata */
} ulvomxf_xml_metadata_t;

typedef struct ulvomxf_product_version {
  uint16_t major, minor, patch, build, release;
} ulvomxf_product_version_t;

typedef struct ulvomxf_identification {
  uint8_t instance_uid[16];
  uint8_t this_generation_uid[16];
  ulvomxf_utf16_string_t company_name;
  ulvomxf_utf16_string_t product_name;
  uint8_t product_version_present;
  ulvomxf_product_version_t product_version;
  ulvomxf_utf16_string_t version_string;
  uint8_t product_uid[16];
  uint8_t modification_date[8];
  uint8_t toolkit_version_present;
  ulvomxf_product_version_t toolkit_version;
} ulvomxf_identification_t;

/* Base (scheme and host) of the schema URIs of the descriptive sets the legacy conversion makes;
   the same base as the clip library's schemas. */
#define ULVOMXF_SCHEMA_BASE "https://schemas.ulvo.example"

/* Clip metadata readers of the three header-metadata variants (called by the open). */
ulvomxf_status_t ulvomxf_read_ulvo_metadata(ulvomxf_file_t* file);
ulvomxf_status_t ulvomxf_read_ulvo_metadata_rdd55(ulvomxf_file_t* file);
ulvomxf_status_t ulvomxf_find_xdcam_xml_metadata(ulvomxf_file_t* file);

/* Per-frame metadata of a content package held in memory (its system item, or its data item). */
ulvomxf_status_t ulvomxf_dyn_metadata(ulvomxf_file_t* file, const ulvomxf_region_t* cp, ulvomxf_dynamic_metadata_t* record);
/* Reads only the frame's metadata part from the file (never its essence) and parses it. */
ulvomxf_status_t ulvomxf_get_frame_dyn_metadata(ulvomxf_file_t* file, uint64_t frame, ulvomxf_dynamic_metadata_t* record);
ulvomxf_status_t ulvomxf_get_cp_dyn_metadata(ulvomxf_file_t* file, const ulvomxf_cp_data_t* cp,
                                             ulvomxf_dynamic_metadata_t* record);
/* Where the per-frame metadata of a frame lies in the file. */
ulvomxf_status_t ulvomxf_get_cp_metadata_offset(ulvomxf_file_t* file, uint64_t frame, uint64_t* offset, uint32_t* length);

/* Queries. */
ulvomxf_status_t ulvomxf_get_duration(ulvomxf_file_t* file, uint64_t* frames);
ulvomxf_status_t ulvomxf_edit_unit_size(ulvomxf_file_t* file, uint64_t* size);
ulvomxf_status_t ulvomxf_number_of_audio_streams_get(ulvomxf_file_t* file, uint32_t* count);
ulvomxf_status_t ulvomxf_aes3_sound_essence_descriptor_get(ulvomxf_file_t* file, uint32_t index,
                                                           const ulvomxf_sound_essence_descriptor_t** descriptor);
ulvomxf_status_t ulvomxf_number_of_data_streams_get(ulvomxf_file_t* file, uint32_t* count);
ulvomxf_status_t ulvomxf_descriptive_metadata_get(ulvomxf_file_t* file, const ulvomxf_descriptive_metadata_t** dm);
ulvomxf_status_t ulvomxf_clip_xml_metadata_get(ulvomxf_file_t* file, const ulvomxf_xml_metadata_t** xml);
ulvomxf_status_t ulvomxf_metadata_variants_get(ulvomxf_file_t* file, uint32_t* header_variant, uint32_t* frame_variant);
ulvomxf_status_t ulvomxf_audio_sample_sequence_get(ulvomxf_file_t* file, ulvomxf_audio_sample_sequence_t* sequence);
ulvomxf_status_t ulvomxf_get_audio_samples(ulvomxf_file_t* file, uint64_t frame, uint32_t* samples);
/* Fills `capacity` records (the file's count from ulvomxf_get_number_of_identifications); -12 when fewer. */
ulvomxf_status_t ulvomxf_identifications_get(ulvomxf_file_t* file, ulvomxf_identification_t* records, uint32_t capacity);

enum { ULVOMXF_MAX_IDENTIFICATION_LIST = 10 };
typedef struct ulvomxf_identification_list {
  uint32_t count;
  ulvomxf_identification_t sets[ULVOMXF_MAX_IDENTIFICATION_LIST];
} ulvomxf_identification_list_t;
/* Older forms, limited to ten sets (-12 beyond); prefer ulvomxf_identifications_get. */
ulvomxf_status_t ulvomxf_identification_list_get(ulvomxf_file_t* file, ulvomxf_identification_list_t* list);
/* One set of the list, which is read into the handle on first use; -1 for an index beyond it. */
ulvomxf_status_t ulvomxf_identification_set_get(ulvomxf_file_t* file, uint32_t index, const ulvomxf_identification_t** set);

/* Time code of the clip: edit rate, rounded base and drop frame flag of its timecode component. */
typedef struct ulvomxf_timecode_descriptor {
  ulvomxf_rational_t edit_rate;
  uint16_t rounded_timecode_base;
  uint16_t reserved;
  uint8_t drop_frame;
} ulvomxf_timecode_descriptor_t;
ulvomxf_status_t ulvomxf_timecode_descriptor_get(ulvomxf_file_t* file, const ulvomxf_timecode_descriptor_t** descriptor);

/* Layout of one content package; a read file derives it from its first content package first. */
ulvomxf_status_t ulvomxf_cp_sizes(ulvomxf_file_t* file, ulvomxf_cp_sizes_t* sizes);

#ifdef __cplusplus
}
#endif

#endif
