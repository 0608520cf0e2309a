// Layout of the handle and builder records (private to the library and its tests).
#pragma once

#include "core/Checks.h"
#include "ulvomxf/types.h"
#include "ulvomxf/util.h"
#include "ulvomxf/metadata.h"
#include "ulvomxf/reader.h"
#include "ulvomxf/sound_labels.h"

enum : uint32_t {
  ULVOMXF_STATE_WRITE_FILE = 1u << 0,
  ULVOMXF_STATE_RECOVERY_NEEDED = 1u << 1,
  ULVOMXF_STATE_RDD55 = 1u << 2,
  ULVOMXF_STATE_INDEX_ENTRIES = 1u << 3,
  ULVOMXF_STATE_FOOTER_USABLE = 1u << 4,
  ULVOMXF_STATE_METADATA_FROM_FOOTER = 1u << 5,
  ULVOMXF_STATE_NO_RIP = 1u << 6,
  ULVOMXF_STATE_MULTIPLE_MAPPINGS = 1u << 7,
  ULVOMXF_STATE_HAS_AUDIO = 1u << 8,
  ULVOMXF_STATE_STREAMING = 1u << 9,
  ULVOMXF_STATE_HEADER_SEEN = 1u << 10,
};

enum : uint32_t {
  ULVOMXF_PARTITION_VALID = 1,
  ULVOMXF_PARTITION_INDEX = 2,
  ULVOMXF_PARTITION_HEADER = 4,
  ULVOMXF_PARTITION_ESSENCE = 8,
};

enum : uint32_t { ULVOMXF_MAX_SOUND_STREAMS = 8, ULVOMXF_MAX_DELTA_ENTRIES = 13 };

// What the reader learns while opening a file and addressing its frames.
struct ulvomxf_reader_state {
  uint64_t run_in;
  uint64_t cursor;
  uint8_t header_status;
  uint8_t footer_status;
  uint32_t kag_size;
  uint64_t header_byte_count;
  uint64_t index_byte_count;
  uint64_t footer_offset;
  uint64_t footer_header_byte_count;
  uint64_t metadata_partition_offset;
  uint64_t partition_pack_skip;
  uint32_t index_sid;
  uint32_t body_sid;
  uint64_t clip_duration;
  uint64_t start_timecode;
  uint8_t drop_frame;
  uint16_t rounded_timecode_base;
  uint8_t clip_umid[32];
  uint8_t file_umid[32];  // PackageUID of the file (source) package, zero when absent
  uint8_t creation_date[8];
  uint8_t modified_date[8];
  uint32_t video_streams, audio_streams, data_streams;
  uint32_t picture_type, sound_type;
  uint32_t dynamic_metadata_variant;
  const ulvomxf_key_t* picture_container;
  const ulvomxf_key_t* picture_element;
  const ulvomxf_key_t* picture_descriptor_key;
  uint32_t file_layout;
  ulvomxf_rational_t edit_rate;
  ulvomxf_picture_essence_descriptor picture;
  ulvomxf_sound_essence_descriptor_t sound[ULVOMXF_MAX_SOUND_STREAMS];
  ulvomxf_region_t sound_sets[ULVOMXF_MAX_SOUND_STREAMS];  // each stream's AES3 descriptor set, in the header
  ulvomxf_data_essence_descriptor_t data[ULVOMXF_MAX_DATA_STREAMS];
  uint32_t data_descriptor_count;

  // index
  uint32_t essence_format;
  uint32_t edit_unit_byte_count;
  uint64_t index_duration;
  uint64_t segment_duration;
  uint64_t its_length;
  uint64_t index_buffer_size;
  uint64_t loaded_first, loaded_count;
  uint64_t index_segment_offset;
  uint64_t index_segment_stride;
  uint64_t entry_array_offset;
  uint32_t entry_length;
  uint8_t slice_count;
  uint32_t delta_count;
  uint8_t delta[ULVOMXF_MAX_DELTA_ENTRIES][6];
  bool index_initialised;

  // content-package layout, from the first content package
  bool cp_initialised;
  uint64_t first_cp_offset;
  uint32_t picture_item_offset;
  uint32_t picture_delta_index;  // delta entry of the picture: 1 after a system item, else 0
  uint32_t picture_kl_size;
  uint32_t picture_length;
  uint32_t picture_lead, picture_trail;
  uint32_t sound_kl_size, sound_item_size, sound_part_size;
  uint32_t data_part_size;
  uint64_t segment_overhead;
  uint32_t grid;
  bool extended_umid;
  ulvomxf_audio_sample_sequence_t audio_sequence;

  // clip metadata
  ulvomxf_descriptive_metadata_t dm;
  ulvomxf_xml_metadata_t xml;
  bool has_legacy_header;
  uint8_t legacy_header[4096];

  // older query forms
  ulvomxf_timecode_descriptor_t timecode;
  bool identification_list_read;
  ulvomxf_identification_list_t identification_list;
};

enum : uint32_t {
  ULVOMXF_DYNAMIC_PARTITION_CAPACITY = 81920,
  ULVOMXF_INDEX_TABLE_AREA_PER_PARTITION = 1976,
  ULVOMXF_INDEX_BUFFER_SIZE = 18000,
  ULVOMXF_CP_TEMPLATE_BUFFER_SIZE = 16384,
  ULVOMXF_WRITE_STACK_DEPTH = 64,
  ULVOMXF_ITEM_CONTEXT_SIZE = 56,
  ULVOMXF_MAX_ARENA_SLOTS = 4,
};

enum : uint32_t { ULVOMXF_MAX_PENDING_INDEX_ENTRIES = 1200 };

// What a write handle keeps for the set writers and the index segments.
struct ulvomxf_writer_state {
  uint8_t clip_umid[32];
  bool extended_umid;
  uint32_t uid_counter;  // next derived instance-UID offset
  ulvomxf_rational_t edit_rate;
  ulvomxf_cp_sizes_t sizes;
  bool system_item;
  bool mpeg_picture;
  uint32_t audio_streams;
  uint32_t data_streams;
  uint8_t slice_count;
  bool per_frame_entries;  // variable-size content packages: IndexEntryArray written
  uint64_t index_start_position;
  uint64_t frame_count;
  bool finalising;
  uint32_t pending_count;
  uint8_t pending[ULVOMXF_MAX_PENDING_INDEX_ENTRIES][15];
  // header metadata
  uint8_t modified_date[8];
  bool has_identification;
  ulvomxf_identification_t identification;
  uint32_t adopted_identifications;
  uint32_t container_count;
  uint8_t containers[8][16];
  bool multiple_mappings;
  uint32_t static_variant;
  bool no_rip;
  bool mxf_live;
  bool running_timecode;  // streaming and triads: header copies hold the timecode of the next frame
  // packages and tracks
  uint8_t creation_date[8];
  uint64_t frames_written;
  uint64_t start_timecode;
  uint16_t rounded_timecode_base;
  uint8_t drop_frame;
  int64_t descriptor_uid_offset;  // the file descriptor the file package references
  const ulvomxf_key_t* picture_element;
  const ulvomxf_key_t* picture_container;
  uint32_t picture_type;
  ulvomxf_picture_essence_descriptor picture;
  ulvomxf_sound_essence_descriptor_t sound;  // every sound stream is described by this record
  ulvomxf_sound_channel_label_t labels[ULVOMXF_MAX_SOUND_STREAMS];  // a stream's channel label, where label_set
  bool label_set[ULVOMXF_MAX_SOUND_STREAMS];
  bool any_label;
  const ulvomxf_key_t* picture_descriptor_key;
  // sub-descriptors of the picture descriptor in list order (set when the essence configuration closes)
  uint32_t subdescriptor_count;
  const ulvomxf_key_t* subdescriptor_keys[4];
  ulvomxf_data_essence_descriptor_t data[ULVOMXF_MAX_DATA_STREAMS];  // one record per data stream
  // identification sets of an adopted metadata history, listed first in the preface
  uint32_t history_count;
  uint8_t history_uids[ULVOMXF_MAX_IDENTIFICATION_LIST][16];
  bool system_timecode;  // the system item carries the frame's timecode (MPEG pictures)
};

struct ulvomxf_file {
  ulvomxf_callbacks_t callbacks;
  uint32_t open_flags;
  uint32_t state_flags;
  int32_t arena_slot; // -1 outside the arena

  ulvomxf_media_buffer_t scratch;
  ulvomxf_media_buffer_t header_buffer;
  ulvomxf_region_t header_region;    // header metadata read into header_buffer
  ulvomxf_region_t primer;           // value of the primer pack inside header_region, empty when none
  ulvomxf_region_t identifications;  // the Preface's identification batch, empty when none
  int64_t active_generation;
  uint32_t metadata_variant;

  ulvomxf_media_buffer_t cp_buffer;

  uint32_t partition_capacity;
  uint32_t partition_count;
  uint64_t* partition_offsets;
  uint32_t* partition_packs;
  uint8_t* index_table_area;
  uint8_t* index_buffer;
  int64_t file_size;

  uint8_t* static_metadata;
  uint32_t static_metadata_size;
  uint32_t static_metadata_fill;     // bytes used from the start
  uint32_t static_metadata_reserved; // bytes reserved from the end

  ulvomxf_cp_buffers_t* cp_buffers;  // shared with the builder (write files)
  ulvomxf_reader_state rd;
  ulvomxf_writer_state wr;
  uint8_t* extra_write_buffer;

  uint32_t write_stack_count;
  ulvomxf_write_stack_entry_t write_stack[ULVOMXF_WRITE_STACK_DEPTH];
  struct ulvomxf_write_session* ws;  // frame writing state of a created write file (WriterInternal.h)
};

struct ulvomxf_builder {
  ulvomxf_callbacks_t callbacks;
  int32_t arena_slot;
  uint64_t frame_count_limit;
  uint8_t* static_metadata;
  uint32_t static_metadata_size;
  uint8_t* work_buffer;
  uint32_t work_buffer_size;
  ulvomxf_cp_buffers_t* cp_buffers;
  struct ulvomxf_builder_config* cfg;  // configuration of the file to be written (WriterInternal.h)
};


// Library state shared by the frame's functions.
uint32_t ulvomxf_internal_partition_capacity_static();

extern "C" {
// Frees the builder's configuration and a write file's frame writing state.
void ulvomxf_builder_config_free(ulvomxf_builder_t* builder);
void ulvomxf_write_session_free(ulvomxf_file_t* file);
// Reserves bytes from the end of the handle's static metadata buffer (zeroed); -12 when they do not fit.
ulvomxf_status_t ulvomxf_static_metadata_buffer_reserve(ulvomxf_file_t* file, uint32_t size, void** block);

// Reader internals shared by its parts.
ulvomxf_status_t ulvomxf_init_index_access(ulvomxf_file_t* file);
ulvomxf_status_t ulvomxf_init_cp_internals(ulvomxf_file_t* file);
ulvomxf_status_t ulvomxf_parse_picture_essence_descriptor(ulvomxf_file_t* file);
ulvomxf_status_t ulvomxf_parse_sound_essence_descriptor(ulvomxf_file_t* file);
ulvomxf_status_t ulvomxf_picture_essence_subdescriptors_parse(ulvomxf_file_t* file, const ulvomxf_region_t* batch);
// Reads `length` bytes at a file position into the scratch buffer, aligned to min_io; *data points at
// the wanted position inside it and *got holds how many of the wanted bytes arrived.
ulvomxf_status_t ulvomxf_read_window(ulvomxf_file_t* file, uint64_t position, uint64_t length, const uint8_t** data,
                                     uint64_t* got);
}
