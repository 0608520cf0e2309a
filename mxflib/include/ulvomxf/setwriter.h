/* Writing KLV local and universal sets, items, instance UIDs and package UMIDs into a write buffer.
 * Writers taking a handle need a write handle (-14 otherwise); they return the bytes written or a
 * negative status, -12 when the buffer has no room (nothing beyond the room is written). */
#ifndef ULVOMXF_SETWRITER_H
#define ULVOMXF_SETWRITER_H

#include "ulvomxf/keys.h"
#include "ulvomxf/descriptorwriter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Offset -1: a fresh UUID from generate_uuid; 0..1023: a stable UID derived from the clip UMID. */
ulvomxf_status_t ulvomxf_write_uid(ulvomxf_file_t* file, uint8_t uid[16], int64_t offset);
/* Type 0 the clip UMID, 1 the file package's (byte 16 + 1), 2 as 1 with byte 12 = 0x33 for extended UMIDs. */
ulvomxf_status_t ulvomxf_write_umid(ulvomxf_file_t* file, uint8_t umid[32], uint32_t type);
/* Encodes a fixed-length value (host order, laid out as the key's type) big-endian; -9 for other lengths. */
int64_t ulvomxf_write_item(uint8_t* out, const ulvomxf_key_t* key, const void* value);
int64_t ulvomxf_write_simple_array_items(uint8_t* out, const ulvomxf_key_t* key, const uint32_t* values, uint32_t count);

/* Tag (from this file's primer) and length of one local item; returns the item's total size. */
int64_t ulvomxf_add_local_tag_header(ulvomxf_file_t* file, uint8_t* out, const ulvomxf_key_t* key, int ber,
                                     uint64_t value_length, uint64_t room);
int64_t ulvomxf_add_local_tag_bin(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key, int ber,
                                  const void* value, uint64_t length);
int64_t ulvomxf_add_local_tag_inc_var(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key, int ber,
                                      const void* value);
/* A batch or array item: count u32, element size u32, then the elements as given. */
int64_t ulvomxf_add_local_tag_batch(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key, int ber,
                                    uint32_t count, uint32_t element_size, const void* elements);

int64_t ulvomxf_write_universal_set_item(ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key, const void* value);
int64_t ulvomxf_write_universal_set_array(ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key, const uint32_t* values,
                                          uint32_t count);

/* One local set: key, 4-byte BER length, Instance UID (derived from uid_offset, -1 fresh), the key's set
 * writer; then the sets queued on the write stack. */
int64_t ulvomxf_write_generic_structure(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key,
                                        int64_t uid_offset, void* context);
int64_t ulvomxf_write_stack_process(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer);

/* Structural sets of the header metadata (set writers of their keys). */
int64_t ulvomxf_write_ps(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_id(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_cs(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_ecd(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);

/* Item context of the package tree's sets (56 bytes, carried on the write stack). */
typedef struct ulvomxf_track_context {
  uint32_t track_id;
  uint32_t track_number;
  uint32_t source_track_id;
  uint8_t kind; /* 0 timecode, 1 picture, 2 sound, 3 data, 4 descriptive metadata (ULVOMXF_TRACK_KIND_DM) */
  uint8_t reserved[3];
  int64_t descriptor_uid_offset;
  uint8_t padding[32];
} ulvomxf_track_context_t;

enum { ULVOMXF_TRACK_KIND_DM = 4, ULVOMXF_TRACK_KIND_LIVE_DM = 5 };
struct ulvomxf_dm_item;

/* Static DM track and DM segment (the clip metadata's framework), the clip descriptive metadata framework
 * (one clip descriptive metadata set per descriptive metadata item of the handle, queued after it). */
int64_t ulvomxf_write_smst(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_smds(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_cdmf(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
/* The MXF-Live framework set of a streaming file (values of ulvomxf_set_streaming_md). */
int64_t ulvomxf_write_mldm(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_cdmd(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
/* 1 when the item's set needs 4-byte BER local lengths (its items exceed 0xFFFF bytes). */
int ulvomxf_cdmd_needs_ber_encoding(const struct ulvomxf_dm_item* item);

/* Legacy static metadata (header-metadata variant 1): the colour processing metadata set with the legacy
 * raw header, look information, video parameters, LUT design data and whole 3D LUT containers; needs the
 * clip and texture sub-descriptors (-9). */
int64_t ulvomxf_static_md_ulvoraw_legacy_write(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer);

/* Colour processing metadata of the adopted earlier generations, items rewritten to this file's tags with
 * their values on 4-byte boundaries of the partition (`before`: bytes ahead of the cursor in it). */
int64_t ulvomxf_prev_md_block_write(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, uint64_t before);

/* Material and file packages with their tracks, sequences, timecode components and source clips. */
int64_t ulvomxf_write_material_package(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_smspd(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_timeline_track(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_smgs(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_smtc(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_source_clip(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
/* The two package trees: the material package (instance 4) and the file package (instance 5). */
int64_t ulvomxf_write_material_package_tree(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer);
int64_t ulvomxf_write_source_package_tree(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer);

/* CDCI picture descriptor (ProRes and other coded pictures) from the write handle's descriptor record;
 * the context is a ulvomxf_track_context_t naming the picture track. */
int64_t ulvomxf_write_cdci_descriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);

/* ULVORAW picture essence descriptor (needs the processing block with CFA layout, flip and flop). */
int64_t ulvomxf_write_aped(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
/* Picture descriptor (RDD 54 ULVORAW and ULVOCORE containers; ProRes items for the ProRes kind). */
int64_t ulvomxf_write_generic_picture_essence_descriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);

/* AES3 sound descriptor of the stream named by the context (ulvomxf_track_context_t). */
int64_t ulvomxf_write_ased(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
/* Multiple descriptor over the picture and sound descriptors; queues them after itself. */
int64_t ulvomxf_write_multiple_descriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);

/* One index table segment from the pending per-frame entries. */
int64_t ulvomxf_write_its(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);
int64_t ulvomxf_write_index_segment(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer);
/* Appends one pending index entry (the writer's frame operation calls it). */
ulvomxf_status_t ulvomxf_add_pending_index_entry(ulvomxf_file_t* file, int8_t temporal_offset, int8_t key_frame_offset,
                                                 uint8_t flags, uint64_t stream_offset, uint32_t slice_offset);

#ifdef __cplusplus
}
#endif

#endif
