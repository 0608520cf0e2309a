/* The channel label of a sound stream: the audio channel label sub-descriptor of its AES3 descriptor
 * (tag symbol such as "chL", tag name such as "Left", channel ID). */
#ifndef ULVOMXF_SOUND_LABELS_H
#define ULVOMXF_SOUND_LABELS_H

#include "ulvomxf/keys.h"
#include "ulvomxf/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ulvomxf_sound_channel_label {
  ulvomxf_utf16_string_t tag_symbol; /* UTF-16 big-endian, as stored; length 0 when absent */
  ulvomxf_utf16_string_t tag_name;
  uint32_t channel_id; /* 0 when absent */
} ulvomxf_sound_channel_label_t;

/* The label set and its items (the items' tags are dynamic, from the primer pack). */
extern const ulvomxf_key_t ulvomxf_key_sound_channel_label_set;
extern const ulvomxf_key_t ulvomxf_key_mca_link_id;
extern const ulvomxf_key_t ulvomxf_key_mca_tag_symbol;
extern const ulvomxf_key_t ulvomxf_key_mca_tag_name;
extern const ulvomxf_key_t ulvomxf_key_mca_channel_id;

/* The most sub-descriptor references of one sound descriptor that are looked at. */
enum { ULVOMXF_MAX_SOUND_SUBDESCRIPTORS = 64 };

/* The first channel label of sound stream `stream`; *present 0 (status 0) when its descriptor has none.
 * -9 for a malformed reference list or label item (odd or overlong texts, a channel ID not 4 bytes), -2
 * for a stream out of range; the label is then cleared. */
ulvomxf_status_t ulvomxf_sound_channel_label_get(ulvomxf_file_t* file, uint32_t stream,
                                                 ulvomxf_sound_channel_label_t* label, int* present);

/* Gives sound stream `stream` of a new file a channel label (texts of even length, symbol not empty). */
ulvomxf_status_t ulvomxfb_sound_channel_label_set(ulvomxf_builder_t* builder, uint32_t stream,
                                                  const ulvomxf_sound_channel_label_t* label);
/* The label set's items (set writer of ulvomxf_key_sound_channel_label_set). */
int64_t ulvomxf_write_sound_channel_label(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void* context);

#ifdef __cplusplus
}
#endif

#endif
