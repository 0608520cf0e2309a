// Channel labels of the sound streams: read from the audio channel label sub-descriptors of an open file's
// AES3 descriptors, and given to a new file's streams by its builder.
#include <cstring>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "core/SetItems.h"
#include "write/WriterInternal.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/setwriter.h"
#include "ulvomxf/sound_labels.h"

using namespace ulvomxf;

extern "C" {

// The label items' keys stand in the known-key table.

extern const ulvomxf_key_t ulvomxf_key_sound_channel_label_set = {
    {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x6b, 0x00},
    {0xff, 0xff, 0xff, 0xff, 0xff, 0x80, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
    {0, 0},
    -1,
    0x8,
    "Audio Channel Label Sub-Descriptor",
    ulvomxf_write_sound_channel_label};

// Looks up the label through the stream's descriptor: its list of sub-descriptor references is
// walked and the first one that resolves to a channel label set is used. A stream without
// descriptor, list or label set is no error; the call returns ULVOMXF_OK with present at 0 and a
// zeroed label.
ulvomxf_status_t ulvomxf_sound_channel_label_get(ulvomxf_file_t* file, uint32_t stream,
                                                 ulvomxf_sound_channel_label_t* label, int* present) {
  ULVOMXF_CHECK_READ_FILE(file, label && present);
  *present = 0;
  memset(label, 0, sizeof *label);
  // The stream must exist in the file and also fit the fixed-size arrays, whichever limit is
  // lower.
  if (stream >= file->rd.audio_streams || stream >= ULVOMXF_MAX_SOUND_STREAMS) return ULVOMXF_ERR_OUT_OF_RANGE;
  const ulvomxf_region_t& descriptor = file->rd.sound_sets[stream];
  if (!descriptor.data) return ULVOMXF_OK;
  const char* fn = __func__;
  ulvomxf_region_t refs{};
  bool has = false;
  ulvomxf_status_t st = setItem(file, descriptor, ulvomxf_key_sub_descriptors, {fn, 0, ItemNeed::Optional}, &refs, &has);
  if (st || !has) return st;
  uint32_t count = 0;
  if (ulvomxf_batch_check(&refs, 16, &count)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: sub-descriptor list of sound stream %u is malformed", fn, stream);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // References beyond the limit are ignored, not treated as an error.
  if (count > ULVOMXF_MAX_SOUND_SUBDESCRIPTORS) count = ULVOMXF_MAX_SOUND_SUBDESCRIPTORS;
  for (uint32_t i = 0; i < count; ++i) {
    ulvomxf_region_t set{};
    // The list starts with an 8-byte batch header, followed by 16-byte instance UIDs, so reference
    // 2 is at 8 + 32 = 40. Sub-descriptors of other kinds do not match the label key and are
    // passed over.
    if (ulvomxf_find_set_by_instance_uid(file, refs.data + 8 + uint64_t{i} * 16, nullptr, &ulvomxf_key_sound_channel_label_set,
                                         &set))
      continue;
    const ItemRule text{fn, 0, ItemNeed::Optional};
    bool found = false;
    uint8_t id[4] = {};
    // The first failing step ends the chain. Both texts are UTF-16 with two bytes to a unit, so an
    // odd length marks a damaged item.
    if ((st = setItemText(file, set, ulvomxf_key_mca_tag_symbol, text, &label->tag_symbol)) ||
        (st = setItemText(file, set, ulvomxf_key_mca_tag_name, text, &label->tag_name)) ||
        (st = setItemCopy(file, set, ulvomxf_key_mca_channel_id, {fn, 4, ItemNeed::Optional}, id, &found)) ||
        (label->tag_symbol.length % 2) || (label->tag_name.length % 2)) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: channel label of sound stream %u is malformed", fn, stream);
      // Cleared again so that the caller never gets a half-filled label along with the error.
      memset(label, 0, sizeof *label);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    // A missing channel ID reads as 0; the writer below likewise leaves out an ID of 0.
    label->channel_id = found ? be32(id) : 0;
    *present = 1;
    return ULVOMXF_OK;
  }
  return ULVOMXF_OK;
}

// Stores a copy of the label in the builder's configuration; a later call for the same stream
// replaces it.
ulvomxf_status_t ulvomxfb_sound_channel_label_set(ulvomxf_builder_t* builder, uint32_t stream,
                                                  const ulvomxf_sound_channel_label_t* label) {
  ULVOMXF_CHECK_ARGS(builder && label && builder->cfg);
  ulvomxf_builder_config& c = *builder->cfg;
  if (stream >= c.audio_streams || stream >= ULVOMXF_MAX_SOUND_STREAMS) return ULVOMXF_ERR_OUT_OF_RANGE;
  // The symbol is required and the name may be empty. Lengths are in bytes, must be even and must
  // fit the label's own storage.
  if (label->tag_symbol.length == 0 || label->tag_symbol.length % 2 || label->tag_name.length % 2 ||
      label->tag_symbol.length > sizeof label->tag_symbol.data || label->tag_name.length > sizeof label->tag_name.data)
    return ULVOMXF_ERR_INVALID_DATA;
  c.labels[stream] = *label;
  c.label_set[stream] = true;
  return ULVOMXF_OK;
}

// Writes the items of one label set and returns the number of bytes they took, or a negative
// error. The stream comes from the track context; without a context it is stream 0. A stream with
// no label set is an error, so this should be called for labelled streams only.
int64_t ulvomxf_write_sound_channel_label(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  ulvomxf_track_context_t c{};
  if (context) memcpy(&c, context, sizeof c);
  ulvomxf_writer_state& w = file->wr;
  if (c.track_number >= ULVOMXF_MAX_SOUND_STREAMS || !w.label_set[c.track_number]) return ULVOMXF_ERR_INVALID_DATA;
  const ulvomxf_sound_channel_label_t& l = w.labels[c.track_number];
  const uint8_t* before = b->data;
  uint8_t link[16];
  // The counter moves on with each use, so every label set gets a number of its own for its link
  // ID.
  ulvomxf_status_t st = ulvomxf_write_uid(file, link, w.uid_counter++);
  if (st) return st;
  int64_t n = ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_mca_link_id, 0, link, 16);
  if (n < 0) return n;
  if ((n = ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_mca_tag_symbol, 0, l.tag_symbol.data, l.tag_symbol.length)) < 0)
    return n;
  if (l.tag_name.length && (n = ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_mca_tag_name, 0, l.tag_name.data,
                                                          l.tag_name.length)) < 0)
    return n;
  if (l.channel_id) {
    uint8_t id[4];
    putBe32(id, l.channel_id);
    if ((n = ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_mca_channel_id, 0, id, 4)) < 0) return n;
  }
  // The add calls move b->data forward, so the distance from the saved pointer is the size
  // written.
  return static_cast<int64_t>(b->data - before);
}

}  // extern "C"
