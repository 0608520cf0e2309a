/* Conversions between the legacy raw-frame forms (4096-byte frame-file header, look file information,
 * legacy 3D LUT containers, 256-byte per-frame block) and the library's records. */
#ifndef ULVOMXF_LEGACY_H
#define ULVOMXF_LEGACY_H

#include "ulvomxf/descriptor.h"
#include "ulvomxf/dynamic_metadata.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  ULVOMXF_LEGACY_HEADER_SIZE = 4096,       /* frame-file header, numbers least significant byte first */
  ULVOMXF_LEGACY_FRAME_BLOCK_SIZE = 256,   /* per-frame block, numbers big-endian */
  ULVOMXF_LEGACY_COLOR_SPACE_2020 = 0x30323032
};

ulvomxf_status_t ulvomxf_color_space_index_to_color_encoding(uint32_t index, ulvomxf_color_encoding_t* encoding);
ulvomxf_status_t ulvomxf_color_encoding_to_color_space_index(const ulvomxf_color_encoding_t* encoding, uint32_t* index);
/* A name (not terminated, with or without the "com.apple.proapps.colorspace." prefix): 0 or -9. */
ulvomxf_status_t ulvomxf_color_space_name_to_color_encoding(const char* name, uint32_t length,
                                                            ulvomxf_color_encoding_t* encoding);
/* Writes the prefixed name (at most 48 bytes, no terminator) and its length. */
ulvomxf_status_t ulvomxf_color_encoding_to_color_space_name(const ulvomxf_color_encoding_t* encoding, char* name,
                                                            uint32_t* length);

/* Container to LUT record: the samples (sample offset + n^3 * 6 bytes) must lie inside the container
 * (-9) and fit the record's lut_3d_data block (-12). */
ulvomxf_status_t ulvomxf_lut3d_legacy_to_rdd55(const uint8_t* container, uint64_t container_length, uint32_t lut_index,
                                               const ulvomxf_color_encoding_t* source_encoding, ulvomxf_lut3d_t* lut);
/* LUT record to container; the whole container must fit `capacity` bytes (-12). */
ulvomxf_status_t ulvomxf_lut3d_rdd55_to_legacy(const ulvomxf_lut3d_t* lut, uint32_t* lut_index, uint8_t* container,
                                               uint64_t capacity);
/* Byte offset of the samples in a container: ((big-endian 16 bits at 26) + 31) & ~3; 0 for null. */
uint32_t ulvomxf_ulvo_lut_data_offset_get(const uint8_t* container);
/* Bytes of a container with n mesh points and a name of `name_length` bytes. */
uint64_t ulvomxf_ulvo_lut_container_size(uint16_t mesh_points, uint16_t name_length);

ulvomxf_status_t ulvomxf_look_file_information_to_rdd55(const uint8_t* block, uint32_t size,
                                                        ulvomxf_color_processing_t* color_processing);
/* Returns the meaningful bytes of the block (76 + note length) or a negative status; a note that does
 * not fit is cut to the block. */
ulvomxf_status_t ulvomxf_rdd55_to_look_file_information(const ulvomxf_color_processing_t* color_processing,
                                                        uint8_t* block, uint32_t size);

/* Header (4096 bytes) to descriptor; flags bit 0: coded picture. The three sub-record pointers must be set. */
ulvomxf_status_t ulvomxf_4k_to_rdd55_descriptor(const uint8_t* header, uint32_t flags,
                                                ulvomxf_picture_essence_descriptor* descriptor);
ulvomxf_status_t ulvomxf_rdd55_descriptor_to_4k(const ulvomxf_picture_essence_descriptor* descriptor, uint8_t* header);
ulvomxf_status_t ulvomxf_aspect_ratio_from_4k_legacy(const uint8_t* header, ulvomxf_rational_t* aspect_ratio);
const uint8_t* ulvomxf_4k_camera_clip_name_ptr(const uint8_t* header);
uint32_t ulvomxf_4k_camera_clip_name_size(const uint8_t* header);
const uint8_t* ulvomxf_4k_reel_name_ptr(const uint8_t* header);
uint32_t ulvomxf_4k_reel_name_size(const uint8_t* header);

/* Per-frame block (256 bytes) to record; the reader passes checksums 1 and second layout 0. */
ulvomxf_status_t ulvomxf_dynmeta_legacy_to_dynmeta(const uint8_t* block, ulvomxf_dynamic_metadata_t* record,
                                                   uint32_t checksums, uint32_t second_lens_layout);
ulvomxf_status_t ulvomxf_dynmeta_to_dynmeta_legacy(const ulvomxf_dynamic_metadata_t* record, uint8_t* block);
ulvomxf_status_t ulvomxf_dynmeta_legacy_invalidate_all(uint8_t* block);
ulvomxf_status_t ulvomxf_add_4k_legacy_to_dynmeta(const uint8_t* header, ulvomxf_dynamic_metadata_t* record);
ulvomxf_status_t ulvomxf_add_dynmeta_to_4k_legacy(const ulvomxf_dynamic_metadata_t* record, uint8_t* header);
ulvomxf_status_t ulvomxf_overlay_dynamic_metadata(uint8_t* header, const uint8_t* block);
ulvomxf_status_t ulvomxf_camera_system_state_invalidate(ulvomxf_dynamic_metadata_t* record);

#ifdef __cplusplus
}
#endif

#endif
