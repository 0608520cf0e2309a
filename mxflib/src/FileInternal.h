// Layout of the handle and builder records (private to the library and its tests).
#pragma once

#include "ulvomxf/types.h"
#include "ulvomxf/util.h"

enum : uint32_t {
  ULVOMXF_STATE_WRITE_FILE = 1u << 0,
  ULVOMXF_STATE_RECOVERY_NEEDED = 1u << 1,
  ULVOMXF_STATE_RDD55 = 1u << 2,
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
  uint8_t* extra_write_buffer;

  uint32_t write_stack_count;
  ulvomxf_write_stack_entry_t write_stack[ULVOMXF_WRITE_STACK_DEPTH];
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
};

// Library state shared by the frame's functions.
uint32_t ulvomxf_internal_partition_capacity_static();
