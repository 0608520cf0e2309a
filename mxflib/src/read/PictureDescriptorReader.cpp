/*
 * Turns the picture and sound descriptor sets of the header region into reader state under
 * file->rd. Single items go through value, wrapped by READ, which leaves the calling function on
 * error and otherwise yields a pointer to big-endian bytes, or null for an absent optional item.
 * The picture parser relies on picture_descriptor_key and picture_type being set beforehand, and
 * takes the shared items before those tied to a picture type. The sound parser fills the first
 * sound entry and then flags the file as having audio. An error midway keeps whatever was stored
 * so far.
 */
#include <cstring>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "core/SetItems.h"
#include "ulvomxf/klv.h"

using namespace ulvomxf;

namespace {

const char* const kFn = "ulvomxf_parse_picture_essence_descriptor";

// Reads an item of the descriptor set whose length must be `size`; *out is null when an optional one is absent.
ulvomxf_status_t value(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key, uint64_t size,
                       bool required, const uint8_t** out) {
  // Zeroed first, so *out is null when setItem has nothing to fill in.
  ulvomxf_region_t v{};
  const ulvomxf_status_t st = setItem(file, set, key, {kFn, size, required ? ItemNeed::Required : ItemNeed::Optional}, &v);
  *out = v.data;
  return st;
}

// Expects file, set, st and p in the enclosing function and returns from that function on failure.
// Every use overwrites p, so a value must be consumed before the next READ. After a required item
// p can be used directly; after an optional one it has to be tested for null.
#define READ(key, size, required)                                        \
  do {                                                                   \
    if ((st = value(file, set, key, size, required, &p)) != 0) return st; \
  } while (0)

}  // namespace

extern "C" ulvomxf_status_t ulvomxf_parse_picture_essence_descriptor(ulvomxf_file_t* file) {
  if (!file) return ULVOMXF_ERR_BAD_PARAMETER;
  ulvomxf_reader_state& rd = file->rd;
  ulvomxf_picture_essence_descriptor& d = rd.picture;
  if (!file->static_metadata) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: static_metadata_buffer not available", kFn);
    return ULVOMXF_ERR_INTERNAL;
  }
  void* block = nullptr;
  // The subdescriptor lives in the file's static metadata buffer, hence the check above. Reserving
  // it before d is cleared means a failure here leaves the previous picture descriptor intact.
  ulvomxf_status_t st =
      ulvomxf_static_metadata_buffer_reserve(file, sizeof(ulvomxf_image_essence_processing_subdescriptor_t), &block);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not alloc buffer for picture essence subdescriptor", kFn);
    return st;
  }
  // Clearing has to come before the subdescriptor pointer is stored, or the pointer would be lost.
  // It also gives absent items their meaning: fields assigned as {1, value} keep a leading 0 when
  // the item is missing.
  memset(&d, 0, sizeof d);
  d.image_essence_processing_subdescriptor = static_cast<ulvomxf_image_essence_processing_subdescriptor_t*>(block);
  ulvomxf_region_t set{};
  uint8_t fs = 0;
  st = ulvomxf_find_section_with_len(file, &set, &fs, &file->header_region, rd.picture_descriptor_key);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no picture essence descriptor found", kFn);
    return st;
  }
  const uint8_t* p = nullptr;
  READ(ulvomxf_key_picture_essence_image_start_offset, 4, false);
  if (p) d.image_start_offset = {1, be32(p)};
  READ(ulvomxf_key_picture_essence_image_end_offset, 4, false);
  if (p) d.image_end_offset = {1, be32(p)};
  READ(ulvomxf_key_picture_essence_stored_width, 4, true);
  d.stored_width = be32(p);
  READ(ulvomxf_key_picture_essence_stored_height, 4, true);
  d.stored_height = be32(p);
  READ(ulvomxf_key_picture_essence_sampled_width, 4, false);
  // Missing sizes fall back from display to sampled to stored, so this order of reads matters.
  // With a stored width of 1920 and neither of the others present, all three become 1920.
  d.sampled_width = p ? be32(p) : d.stored_width;
  READ(ulvomxf_key_picture_essence_sampled_height, 4, false);
  d.sampled_height = p ? be32(p) : d.stored_height;
  READ(ulvomxf_key_picture_essence_sampled_x_offset, 4, false);
  d.sampled_x_offset = p ? static_cast<int32_t>(be32(p)) : 0;
  READ(ulvomxf_key_picture_essence_sampled_y_offset, 4, false);
  d.sampled_y_offset = p ? static_cast<int32_t>(be32(p)) : 0;
  READ(ulvomxf_key_picture_essence_display_width, 4, false);
  d.display_width = p ? be32(p) : d.sampled_width;
  READ(ulvomxf_key_picture_essence_display_height, 4, false);
  d.display_height = p ? be32(p) : d.sampled_height;
  READ(ulvomxf_key_picture_essence_display_x_offset, 4, false);
  d.display_x_offset = p ? static_cast<int32_t>(be32(p)) : 0;
  READ(ulvomxf_key_picture_essence_display_y_offset, 4, false);
  d.display_y_offset = p ? static_cast<int32_t>(be32(p)) : 0;
  READ(ulvomxf_key_file_descriptor_sample_rate, 8, true);
  d.sample_rate = {static_cast<int32_t>(be32(p)), static_cast<int32_t>(be32(p + 4))};
  // The same eight bytes also supply the reader's edit rate, here unsigned, whereas the descriptor
  // keeps them signed.
  rd.edit_rate = {be32(p), be32(p + 4)};
  READ(ulvomxf_key_file_descriptor_linked_track_id, 4, false);
  if (p) d.linked_track_id = be32(p);
  READ(ulvomxf_key_file_descriptor_essence_container, 16, false);
  if (p) memcpy(d.essence_container, p, 16);
  // Taken from the key used to find the set, not from an item inside it.
  memcpy(d.descriptor_ul, rd.picture_descriptor_key->ul, 16);
  READ(ulvomxf_key_cdci_component_depth, 4, false);
  // When absent the depth stays 0, which the coding step further down treats as unknown.
  if (p) d.component_depth = be32(p);
  READ(ulvomxf_key_rgba_picture_essence_scanning_direction, 1, false);
  if (p) {
    auto* proc = d.image_essence_processing_subdescriptor;
    // Directions 2 and 3 flip, 1 and 3 flop, so 3 sets both and 0 neither. Both are marked present
    // whenever the item exists, even if the result is 0.
    proc->flip = {1, static_cast<uint8_t>(p[0] == 2 || p[0] == 3)};
    proc->flop = {1, static_cast<uint8_t>(p[0] == 1 || p[0] == 3)};
  }
  READ(ulvomxf_key_picture_essence_aspect_ratio, 8, false);
  if (p) d.aspect_ratio = {static_cast<int32_t>(be32(p)), static_cast<int32_t>(be32(p + 4))};
  READ(ulvomxf_key_picture_essence_coding, 16, true);
  memcpy(d.picture_essence_coding, p, 16);
  if (memcmp(d.picture_essence_coding, ulvomxf_key_ulvoraw_picture_essence_coding.ul, 16) == 0) {
    // The general coding label is replaced by one specific to the depth. Only 13 selects the
    // 13-bit label; any other depth, including the 0 of an absent item, selects the 12-bit reverse
    // one.
    const ulvomxf_key_t& k = d.component_depth == 13 ? ulvomxf_key_ulvoraw_essence_13_bit_coding
                                                     : ulvomxf_key_ulvoraw_essence_12_bit_reverse_coding;
    memcpy(d.picture_essence_coding, k.ul, 16);
  } else if (d.component_depth == 0) {
    // Other codings can supply a missing depth, which is why this runs after the label has been
    // copied into d. A depth read from the file is left alone.
    ulvomxf_component_depth_from_picture_essence_coding(&d);
  }
  READ(ulvomxf_key_picture_essence_stored_f2_offset, 4, false);
  if (p) d.stored_f2_offset = {1, static_cast<int32_t>(be32(p))};
  READ(ulvomxf_key_picture_essence_display_f2_offset, 4, false);
  if (p) d.display_f2_offset = {1, static_cast<int32_t>(be32(p))};
  READ(ulvomxf_key_picture_essence_frame_layout, 1, false);
  if (p) d.frame_layout = p[0];
  {
    uint8_t lfs = 2;
    ulvomxf_region_t v{};
    st = ulvomxf_find_local_tag_via_key(file, &v, &set, &ulvomxf_key_picture_essence_video_line_map, &lfs, 1);
    if (st == 0) {
      uint32_t n = 0;
      // The map must be a batch of exactly two 4-byte entries: 8 bytes of count and entry size,
      // then 8 of data, making 16. The entries therefore start at offset 8.
      if (v.length != 16 || ulvomxf_batch_check(&v, 4, &n) || n != 2) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid video line map descriptor tag", kFn);
        return ULVOMXF_ERR_INVALID_DATA;
      }
      d.video_line_map[0] = static_cast<int32_t>(be32(v.data + 8));
      d.video_line_map[1] = static_cast<int32_t>(be32(v.data + 12));
    } else if (st != ULVOMXF_ERR_NO_MATCHING_KEY) {
      return st;
    }
  }
  READ(ulvomxf_key_picture_essence_transfer_characteristic, 16, false);
  if (p) memcpy(d.transfer_characteristic, p, 16);
  READ(ulvomxf_key_picture_essence_color_primaries, 16, false);
  if (p) memcpy(d.color_primaries, p, 16);
  {
    uint8_t sfs = 2;
    ulvomxf_region_t batch{};
    st = ulvomxf_find_local_tag_via_key(file, &batch, &set, &ulvomxf_key_sub_descriptors, &sfs, 1);
    if (st == 0) {
      // Subdescriptors are optional as a batch, but once the batch is there a failure to parse it
      // fails the whole descriptor.
      if ((st = ulvomxf_picture_essence_subdescriptors_parse(file, &batch))) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: failed to parse subdescriptors", kFn);
        return st;
      }
    } else if (st != ULVOMXF_ERR_NO_MATCHING_KEY) {
      return st;
    }
  }

  // Only these two picture types get the component layout items, and for them horizontal
  // subsampling is mandatory while the rest may be absent.
  if (rd.picture_type == ULVOMXF_PICTURE_PRORES || rd.picture_type == ULVOMXF_PICTURE_MPEG) {
    READ(ulvomxf_key_picture_essence_coding_equations, 16, false);
    if (p) {
      d.coding_equations.present = 1;
      memcpy(d.coding_equations.value, p, 16);
    }
    READ(ulvomxf_key_cdci_horizontal_subsampling, 4, true);
    // The item is a 4-byte big-endian number and the field takes its lowest byte: 00 00 00 02
    // gives 2.
    d.horizontal_subsampling = p[3];
    READ(ulvomxf_key_cdci_vertical_subsampling, 4, false);
    if (p) d.vertical_subsampling = p[3];
    READ(ulvomxf_key_cdci_black_ref_level, 4, false);
    if (p) d.black_ref_level = {1, be32(p)};
    READ(ulvomxf_key_cdci_white_ref_level, 4, false);
    if (p) d.white_ref_level = {1, be32(p)};
    READ(ulvomxf_key_cdci_color_range, 4, false);
    if (p) d.color_range = {1, be32(p)};
    READ(ulvomxf_key_cdci_color_siting, 1, false);
    if (p) d.color_siting = {1, p[0]};
    READ(ulvomxf_key_cdci_reversed_byte_order, 1, false);
    // Only a stored 1 counts as true; other values are recorded as present but 0.
    if (p) d.reversed_byte_order = {1, static_cast<uint8_t>(p[0] == 1)};
    READ(ulvomxf_key_cdci_padding_bits, 2, false);
    if (p) d.padding_bits = {1, static_cast<int16_t>(be16(p))};
  }
  switch (rd.picture_type) {
    case ULVOMXF_PICTURE_ULVORAW:
    case ULVOMXF_PICTURE_ULVORAW_VRX:
      d.descriptor_type = ULVOMXF_DESCRIPTOR_ULVORAW;
      // Metadata variant 3 skips this item; for other variants a missing Bayer pattern fails the
      // parse. The pattern code is converted into the layout held by the subdescriptor reserved at
      // the start.
      if (file->metadata_variant != 3) {
        READ(ulvomxf_key_ulvoraw_bayer_pattern_descriptor, 4, true);
        auto* proc = d.image_essence_processing_subdescriptor;
        proc->cfa_layout.present = 1;
        ulvomxf_metadata_convert_bayer_pattern_to_cfa_layout(be32(p), proc->cfa_layout.value);
      }
      break;
    case ULVOMXF_PICTURE_MPEG:
      d.descriptor_type = ULVOMXF_DESCRIPTOR_CODED;
      READ(ulvomxf_key_mpeg_video_bit_rate, 4, false);
      if (p) d.bit_rate = {1, be32(p)};
      READ(ulvomxf_key_mpeg_video_maximum_gop_size, 2, false);
      if (p) d.max_gop = {1, be16(p)};
      READ(ulvomxf_key_mpeg_video_b_picture_count, 2, false);
      if (p) d.b_picture_count = {1, be16(p)};
      READ(ulvomxf_key_mpeg_video_closed_gop_flag, 1, false);
      if (p) d.closed_gop = {1, p[0]};
      READ(ulvomxf_key_picture_essence_image_alignment_offset, 4, false);
      if (p) d.image_alignment_offset = {1, p[3]};
      READ(ulvomxf_key_picture_essence_field_dominance, 1, false);
      if (p) d.field_dominance = {1, p[0]};
      READ(ulvomxf_key_picture_essence_active_format_descriptor, 1, false);
      if (p) d.active_format_descriptor = {1, p[0]};
      break;
    case ULVOMXF_PICTURE_PRORES:
      d.descriptor_type = ULVOMXF_DESCRIPTOR_CODED;
      break;
    default:
      d.descriptor_type = ULVOMXF_DESCRIPTOR_ULVOCORE;
      break;
  }
  return ULVOMXF_OK;
}

// Works on sound[0] alone and does not depend on the picture parser having run. The audio flag and
// stream count change only after every check has passed, so a failed call does not announce audio,
// though the sample rate may already be stored.
extern "C" ulvomxf_status_t ulvomxf_parse_sound_essence_descriptor(ulvomxf_file_t* file) {
  if (!file) return ULVOMXF_ERR_BAD_PARAMETER;
  ulvomxf_region_t set{};
  uint8_t fs = 0;
  ulvomxf_status_t st =
      ulvomxf_find_section_with_len(file, &set, &fs, &file->header_region, &ulvomxf_key_aes3_sound_essence_descriptor);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no sound essence descriptor found", __func__);
    return st;
  }
  const uint8_t* p = nullptr;
  READ(ulvomxf_key_file_descriptor_sample_rate, 8, true);
  file->rd.sound[0].sample_rate = {be32(p), be32(p + 4)};
  READ(ulvomxf_key_generic_sound_essence_quantization_bits, 4, true);
  file->rd.sound[0].quantization_bits = be32(p);
  // Samples must fill whole bytes: 16 and 24 pass, 20 is refused. Zero needs its own test because
  // 0 % 8 is also 0.
  if (file->rd.sound[0].quantization_bits == 0 || file->rd.sound[0].quantization_bits % 8) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid quantization bits %u", __func__, file->rd.sound[0].quantization_bits);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  file->state_flags |= ULVOMXF_STATE_HAS_AUDIO;
  // A stream count that is already set is kept; 1 is just the default.
  if (file->rd.audio_streams == 0) file->rd.audio_streams = 1;
  return ULVOMXF_OK;
}
