/* The tracks, sequences and source clips of the packages of an open file. */
#ifndef ULVOMXF_TRACKS_H
#define ULVOMXF_TRACKS_H

#include "ulvomxf/types.h"

#ifdef __cplusplus
extern "C" {
#endif
/* Optional 64-bit value: `present` tells an absent property from a stored 0, so test it before
   using `value`. */
typedef struct ulvomxf_opt_i64 {
  uint8_t present;
  int64_t value;
} ulvomxf_opt_i64_t;

/* `sequence` holds the instance UID to look up with ulvomxf_get_sequence, whose
   `structural_component` in turn leads to ulvomxf_get_source_clip. */
typedef struct ulvomxf_track {
  uint8_t instance_uid[16];
  uint8_t generation_uid[16];
  uint32_t track_id;
  uint32_t track_number;
  uint8_t edit_rate_present;
  /* Edit units per second, meaningful only with edit_rate_present set; 24000/1001 is about 23.976. */
  ulvomxf_rational_t edit_rate;
  ulvomxf_opt_i64_t origin;
  uint8_t sequence[16];
} ulvomxf_track_t;

typedef struct ulvomxf_sequence {
  uint8_t instance_uid[16];
  uint8_t generation_uid[16];
  uint8_t data_definition[16];
  ulvomxf_opt_i64_t duration;
  /* Room for one reference only, although an MXF sequence may list several components. */
  uint8_t structural_component[16];
} ulvomxf_sequence_t;

/* One record serves source clips, timecode components and descriptive metadata segments, so the
   presence flags decide which fields may be read. */
typedef struct ulvomxf_structural_component {
  uint8_t instance_uid[16];
  uint8_t generation_uid[16];
  uint8_t data_definition[16];
  ulvomxf_opt_i64_t duration;
  ulvomxf_opt_i64_t start_position;
  uint8_t source_package_id_present;
  uint8_t source_package_id[32];
  uint8_t source_track_id_present;
  uint32_t source_track_id;
  ulvomxf_opt_i64_t start_timecode;
  uint8_t rounded_timecode_base_present;
  /* Whole frames per second: a 30000/1001 rate counts timecode with base 30. */
  uint16_t rounded_timecode_base;
  uint8_t drop_frame_present;
  uint8_t drop_frame;
  uint8_t is_dm_segment;
} ulvomxf_structural_component_t;

enum { ULVOMXF_MAX_TRACKS = 9 };

/* One `track_count` serves all three arrays, so a track, its sequence and its component share an
   index. */
typedef struct ulvomxf_track_list {
  ulvomxf_track_t tracks[ULVOMXF_MAX_TRACKS];
  ulvomxf_sequence_t sequences[ULVOMXF_MAX_TRACKS];
  ulvomxf_structural_component_t components[ULVOMXF_MAX_TRACKS];
  uint32_t track_count;
} ulvomxf_track_list_t;

/* The source package's tracks into the first list, the material package's into the second; more than
 * nine tracks in a package are refused (-9). */
ulvomxf_status_t ulvomxf_get_tracks(ulvomxf_file_t* file, ulvomxf_track_list_t* source, ulvomxf_track_list_t* material);
ulvomxf_status_t ulvomxf_get_track(ulvomxf_file_t* file, const uint8_t instance_uid[16], ulvomxf_track_t* track);
ulvomxf_status_t ulvomxf_get_sequence(ulvomxf_file_t* file, const uint8_t instance_uid[16], ulvomxf_sequence_t* sequence);
ulvomxf_status_t ulvomxf_get_source_clip(ulvomxf_file_t* file, const uint8_t instance_uid[16],
                                         ulvomxf_structural_component_t* component);
#ifdef __cplusplus
}
#endif

#endif
