// The content-package header template of a new file (system item, package and picture metadata sets,
// fill) and its data part (per-frame data item and fill), built once and patched per frame.
#pragma once

#include <cstdint>
#include <vector>

#include "ulvomxf/dynamic_metadata.h"
#include "ulvomxf/types.h"

enum : uint32_t { ULVOMXF_CP_DATA_PART_SIZE = 8192, ULVOMXF_CP_TEMPLATE_MAX = 16384 };

// What the template is built from (taken from the builder's configuration).
struct ulvomxf_cp_template_config {
  uint32_t header_len = 0;    // bytes before the picture item; 0: no system item
  bool extended_umid = false; // 64-byte UMID item
  bool ptp = false;           // PTP item in the package metadata set
  bool timecode = false;      // SMPTE 12M timecode in the user date/time stamp
  bool sound = false;
  bool data = false;          // per-frame data item (dynamic variant 3)
  bool legacy_block = false;  // legacy per-frame block in the picture metadata set (dynamic variant 1)
  uint32_t lens_item_size = 0, camera_item_size = 0;
  uint8_t rate_code = 0;
  uint8_t label[16] = {};     // container label of the system metadata pack
  uint8_t umid[32] = {};      // package UMID of the content packages
  uint32_t data_streams = 0;
  uint8_t data_element_key[16] = {};
  uint8_t data_stream_id[16] = {};
};

struct ulvomxf_cp_template {
  bool built = false;
  std::vector<uint8_t> header;  // header_len bytes
  std::vector<uint8_t> data;    // the data part (8192 bytes) or empty
  // Offsets in `header` of the per-frame fields (0 when absent).
  uint32_t continuity_offset = 0, user_stamp_offset = 0, umid_offset = 0, ptp_offset = 0;
  uint32_t legacy_offset = 0, lens_offset = 0, camera_offset = 0;
  uint32_t umid_length = 0;
  uint32_t data_item_length = 0;  // KLV bytes of the data item inside `data`
  uint32_t ptp_seconds = 0, ptp_nanoseconds = 0;
};

// Builds the template; -12 when a part does not fit the header (a gap of 1..19 bytes included, since no
// fill item fits there), -9 for an inconsistent configuration.
ulvomxf_status_t ulvomxf_create_cp_template(const ulvomxf_cp_template_config* config, ulvomxf_cp_template* tpl);
// Writes one frame's metadata into the template: the legacy block or the data item with its fill.
ulvomxf_status_t ulvomxf_put_frame_metadata_cp(const ulvomxf_cp_template_config* config, ulvomxf_cp_template* tpl,
                                               const ulvomxf_dynamic_metadata_t* record);
// The data item (key, length, three sets) of a record into `out`; returns its bytes or a negative status.
int64_t ulvomxf_write_streaming_data_set(const ulvomxf_cp_template_config* config, const ulvomxf_dynamic_metadata_t* record,
                                         uint8_t* out, uint64_t room);
// Per-frame fields of a copied header: continuity count and (when configured) the timecode.
void ulvomxf_cp_template_patch(const ulvomxf_cp_template* tpl, uint8_t* header, uint16_t continuity,
                               const uint8_t* timecode8);
