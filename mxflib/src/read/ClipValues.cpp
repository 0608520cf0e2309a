// The clip values of an open handle, as its open read them.
#include <cstring>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "ulvomxf/klv.h"

using namespace ulvomxf;

extern "C" {

// Answers questions about an open file from what its handle already holds. The getters check the
// handle and then their output pointers before they copy fields out, so no order among them is
// needed once the handle is open. Two functions do more than copy: the identification count and
// the search for unknown primer keys both walk a batch held in memory, after ulvomxf_batch_check
// has accepted its entry size. The partition list and the picture descriptor are handed out as
// pointers into the handle, while the sound descriptor is copied. The two layout tests at the end
// need only a layout number.
ulvomxf_status_t ulvomxf_get_essence_types(ulvomxf_file_t* file, uint32_t* picture, uint32_t* sound) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!picture || !sound) return ULVOMXF_ERR_BAD_PARAMETER;
  *picture = file->rd.picture_type;
  *sound = file->rd.sound_type;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_file_layout(ulvomxf_file_t* file, uint32_t* layout) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!layout) return ULVOMXF_ERR_BAD_PARAMETER;
  *layout = file->rd.file_layout;
  return ULVOMXF_OK;
}

// The three values have two sources: the rate and the drop-frame flag are kept for the whole clip,
// but the frame layout comes from the picture descriptor.
ulvomxf_status_t ulvomxf_get_framerate(ulvomxf_file_t* file, ulvomxf_rational_t* edit_rate, uint8_t* frame_layout,
                                       uint8_t* drop_frame) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!edit_rate || !frame_layout || !drop_frame) return ULVOMXF_ERR_BAD_PARAMETER;
  *edit_rate = file->rd.edit_rate;
  *frame_layout = file->rd.picture.frame_layout;
  *drop_frame = file->rd.drop_frame;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_start_timecode(ulvomxf_file_t* file, uint64_t* frames) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!frames) return ULVOMXF_ERR_BAD_PARAMETER;
  *frames = file->rd.start_timecode;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_clip_duration(ulvomxf_file_t* file, uint64_t* frames) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!frames) return ULVOMXF_ERR_BAD_PARAMETER;
  *frames = file->rd.clip_duration;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_file_structure(ulvomxf_file_t* file, ulvomxf_file_structure_t* structure) {
  ULVOMXF_CHECK_READ_FILE(file, structure);
  *structure = {file->header_region, file->primer, file->rd.run_in, file->rd.essence_format, file->partition_packs};
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_rounded_timecode_base(ulvomxf_file_t* file, uint16_t* base) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!base) return ULVOMXF_ERR_BAD_PARAMETER;
  *base = file->rd.rounded_timecode_base;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_clip_umid(ulvomxf_file_t* file, uint8_t umid[32]) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!umid) return ULVOMXF_ERR_BAD_PARAMETER;
  // The caller's buffer must hold 32 bytes: the array size in the parameter list is not enforced
  // by the language.
  memcpy(umid, file->rd.clip_umid, 32);
  return ULVOMXF_OK;
}

// The eight stored bytes are read as one big-endian number, so the first byte becomes the most
// significant and two timestamps compare as integers just as their bytes would.
ulvomxf_status_t ulvomxf_get_creation_date(ulvomxf_file_t* file, uint64_t* timestamp) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!timestamp) return ULVOMXF_ERR_BAD_PARAMETER;
  *timestamp = be64(file->rd.creation_date);
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_last_modified_time(ulvomxf_file_t* file, uint64_t* timestamp) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!timestamp) return ULVOMXF_ERR_BAD_PARAMETER;
  *timestamp = be64(file->rd.modified_date);
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_number_of_identifications(ulvomxf_file_t* file, uint32_t* count) {
  ULVOMXF_CHECK_READ_FILE(file);
  // A handle without an identification batch gives the same error as a null count, and nothing is
  // logged for it.
  if (!count || !file->identifications.data) return ULVOMXF_ERR_BAD_PARAMETER;
  // The batch has an 8-byte header, entry count then entry size, followed by 16-byte entries.
  // Three identifications therefore take 8 + 3 * 16 = 56 bytes.
  if (ulvomxf_batch_check(&file->identifications, 16, count)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s detected wrong identification length %lu", __func__,
                static_cast<unsigned long>(file->identifications.length >= 8 ? be32(file->identifications.data + 4) : 0));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_metadata_variant(ulvomxf_file_t* file, uint32_t* variant) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!variant) return ULVOMXF_ERR_BAD_PARAMETER;
  *variant = file->metadata_variant;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_stream_counts(ulvomxf_file_t* file, uint32_t* video, uint32_t* audio, uint32_t* data) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!video || !audio || !data) return ULVOMXF_ERR_BAD_PARAMETER;
  *video = file->rd.video_streams;
  *audio = file->rd.audio_streams;
  *data = file->rd.data_streams;
  return ULVOMXF_OK;
}

// The offsets stay in the handle's own array. The caller gets a pointer to it, must not free it,
// and may read count entries.
ulvomxf_status_t ulvomxf_get_partitions(ulvomxf_file_t* file, const uint64_t** offsets, uint32_t* count,
                                        uint64_t* footer_offset) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!offsets || !count || !footer_offset) return ULVOMXF_ERR_BAD_PARAMETER;
  *offsets = file->partition_offsets;
  *count = file->partition_count;
  *footer_offset = file->rd.footer_offset;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_unknown_primer_pack_entries(ulvomxf_file_t* file, uint8_t (*labels)[16], uint32_t capacity,
                                                     uint32_t* count) {
  ULVOMXF_CHECK_READ_FILE(file);
  // Null labels are accepted only with a capacity of 0. Such a call can still succeed, but the
  // first unknown key ends it with ULVOMXF_ERR_NO_SPACE.
  if (!count || (!labels && capacity)) return ULVOMXF_ERR_BAD_PARAMETER;
  *count = 0;
  if (!file->primer.data) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: Primer pack has not been read yet", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  uint32_t n = 0;
  if (ulvomxf_batch_check(&file->primer, 18, &n)) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: Invalid primer pack entry size %u", __func__, be32(file->primer.data + 4));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  for (uint32_t i = 0; i < n; ++i) {
    // An entry is a 2-byte local tag and a 16-byte key after the 8-byte batch header. Entry 2 has
    // its key at 8 + 2 * 18 + 2 = 46. Widening i first keeps the product from wrapping at 32 bits.
    const uint8_t* ul = file->primer.data + 8 + uint64_t{i} * 18 + 2;
    // The last key byte is left out of this comparison. A match ends the whole scan with success,
    // so later entries are not looked at, and the keys copied so far stay counted.
    if (memcmp(ul, ulvomxf_key_3d_lut_data.ul, 15) == 0) return ULVOMXF_OK;
    bool known = false;
    for (const ulvomxf_key_t* k : ulvomxf_known_key_list) known = known || memcmp(k->ul, ul, 16) == 0;
    if (known) continue;
    // When the array is full, count equals capacity and the keys already copied remain valid,
    // although the call reports an error.
    if (*count >= capacity) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: Max count for unknown ULs too small %u", __func__, capacity);
      return ULVOMXF_ERR_NO_SPACE;
    }
    memcpy(labels[(*count)++], ul, 16);
  }
  return ULVOMXF_OK;
}

// The descriptor is not copied: the pointer leads into the handle's state and must not be used
// after the handle is gone.
ulvomxf_status_t ulvomxf_picture_essence_descriptor_get(ulvomxf_file_t* file,
                                                        const ulvomxf_picture_essence_descriptor** descriptor) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!descriptor) return ULVOMXF_ERR_BAD_PARAMETER;
  *descriptor = &file->rd.picture;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_sound_essence_descriptor_get(ulvomxf_file_t* file, uint32_t stream,
                                                      ulvomxf_sound_essence_descriptor_t* descriptor) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!descriptor) return ULVOMXF_ERR_BAD_PARAMETER;
  // Streams are numbered from 0, so with two audio streams 0 and 1 pass and 2 is refused before
  // the array is indexed.
  if (stream >= file->rd.audio_streams) return ULVOMXF_ERR_OUT_OF_RANGE;
  *descriptor = file->rd.sound[stream];
  return ULVOMXF_OK;
}

// Layouts 3, 4 and 5 count as segmented. Of these, 4 and 5 also repeat the index, so layout 3
// gives 1 here and 0 in the next test.
int ulvomxf_layout_is_segmented(uint32_t layout) { return layout >= 3 && layout <= 5 ? 1 : 0; }
int ulvomxf_layout_has_index_repetition(uint32_t layout) { return layout == 4 || layout == 5 ? 1 : 0; }

}  // extern "C"
