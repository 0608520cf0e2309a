// Set writers of the MPEG video descriptor and the data essence descriptors.
#include <cstring>

#include "write/DescriptorWriter.h"
#include "write/SetWriterItems.h"

using namespace ulvomxf;
using namespace ulvomxf::items;

namespace {

// Writes the descriptor sets for MPEG video and for data essence from the values held in the
// file's writer state. Each writer first emits the common descriptor items for its track, then its
// own items in a fixed order, skipping optional ones that are not present. The supplemental data
// descriptor refers to one subdescriptor per data stream and pushes each of them with its stream
// index. That index later leads the subdescriptor writers back to the same stream record. Results
// are the bytes added or a negative status.
#define WRITE ULVOMXF_WRITE_ITEM

// Maps the 16 raw bytes of a stream record to the library's own key object, which the push needs.
// The comparison is exact, and any other label gives null.
const ulvomxf_key_t* dataSubDescriptorKey(const uint8_t key[16]) {
  if (memcmp(key, ulvomxf_key_data_stream_subdescriptor.ul, 16) == 0) return &ulvomxf_key_data_stream_subdescriptor;
  if (memcmp(key, ulvomxf_key_data_stream_device_subdescriptor.ul, 16) == 0) return &ulvomxf_key_data_stream_device_subdescriptor;
  return nullptr;
}

// The data stream record named by the context's stream index.
const ulvomxf_data_stream_subdescriptor_t* dataStream(const ulvomxf_file_t* f, const void* context, const char* fn) {
  const ulvomxf_set_context_t c = contextOf(context);
  // Both limits matter: the first rejects streams that are not configured, the second keeps the
  // index inside the array even if the configured count is too large.
  if (c.index >= f->wr.data_streams || c.index >= ULVOMXF_MAX_DATA_STREAMS) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: data stream %u of %u", fn, c.index, f->wr.data_streams);
    return nullptr;
  }
  return &f->wr.data[c.index].subdescriptor;
}

// Holds the items that both subdescriptor writers share. The returned size covers these items
// only, and the sample rate is left out unless its flag is exactly 1.
int64_t dataStreamCommon(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b, const ulvomxf_data_stream_subdescriptor_t& s) {
  const uint8_t* before = b->data;
  WRITE(ulvomxf_add_local_tag_bin(f, b, &ulvomxf_key_linked_data_stream_id, 0, s.linked_data_stream_id, 16));
  WRITE(text(f, b, ulvomxf_key_data_stream_scheme_uri, 0, s.data_stream_scheme_uri));
  if (s.data_stream_sample_rate_present == 1)
    WRITE(ulvomxf_add_local_tag_inc_var(f, b, &ulvomxf_key_data_stream_sample_rate, 0, &s.data_stream_sample_rate));
  return b->data - before;
}

}  // namespace

extern "C" {

// Picture descriptor items come first, then the component layout, then the MPEG values. The
// description is taken from the single picture record in the writer state, while the context
// supplies just the track ID.
int64_t ulvomxf_write_mped(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const ulvomxf_picture_essence_descriptor& d = file->wr.picture;
  const ulvomxf_set_context_t c = contextOf(context);
  const uint8_t* before = b->data;
  WRITE(ulvomxf_write_picture_essence_descriptor_common(file, b, c.track_id));
  WRITE(u8(file, b, ulvomxf_key_picture_essence_signal_standard, 0, d.signal_standard));
  WRITE(u8(file, b, ulvomxf_key_picture_essence_frame_layout, 0, d.frame_layout));
  uint8_t lines[8];
  putBe32(lines, static_cast<uint32_t>(d.video_line_map[0]));
  putBe32(lines + 4, static_cast<uint32_t>(d.video_line_map[1]));
  WRITE(ulvomxf_add_local_tag_batch(file, b, &ulvomxf_key_picture_essence_video_line_map, 0, 2, 4, lines));
  WRITE(ul(file, b, ulvomxf_key_picture_essence_transfer_characteristic, 0, d.transfer_characteristic));
  if (d.coding_equations.present == 1) WRITE(ul(file, b, ulvomxf_key_picture_essence_coding_equations, 0, d.coding_equations.value));
  if (d.image_alignment_offset.present == 1)
    WRITE(u32(file, b, ulvomxf_key_picture_essence_image_alignment_offset, 0, d.image_alignment_offset.value));
  if (d.field_dominance.present == 1) WRITE(u8(file, b, ulvomxf_key_picture_essence_field_dominance, 0, d.field_dominance.value));
  WRITE(ul(file, b, ulvomxf_key_picture_essence_coding, 0, d.picture_essence_coding));
  WRITE(u32(file, b, ulvomxf_key_cdci_component_depth, 0, d.component_depth));
  WRITE(u32(file, b, ulvomxf_key_cdci_horizontal_subsampling, 0, d.horizontal_subsampling));
  WRITE(u32(file, b, ulvomxf_key_cdci_vertical_subsampling, 0, d.vertical_subsampling));
  // Pairs a value with its key by reference, so nothing is copied. The references stay valid
  // because the record belongs to the file and the keys are library objects.
  struct Flag {
    const ulvomxf_opt_u8_t& value;
    const ulvomxf_key_t& key;
  };
  if (d.color_siting.present == 1) WRITE(u8(file, b, ulvomxf_key_cdci_color_siting, 0, d.color_siting.value));
  if (d.reversed_byte_order.present == 1) WRITE(u8(file, b, ulvomxf_key_cdci_reversed_byte_order, 0, d.reversed_byte_order.value));
  if (d.padding_bits.present == 1)
    WRITE(u16(file, b, ulvomxf_key_cdci_padding_bits, 0, static_cast<uint16_t>(d.padding_bits.value)));
  if (d.black_ref_level.present == 1) WRITE(u32(file, b, ulvomxf_key_cdci_black_ref_level, 0, d.black_ref_level.value));
  if (d.white_ref_level.present == 1) WRITE(u32(file, b, ulvomxf_key_cdci_white_ref_level, 0, d.white_ref_level.value));
  if (d.color_range.present == 1) WRITE(u32(file, b, ulvomxf_key_cdci_color_range, 0, d.color_range.value));
  // These values share one optional byte type, which lets a single loop write them. The coded
  // content type is among them for that reason although it is not a yes/no flag. The order of the
  // rows is the order in the file.
  const Flag flags[] = {{d.single_mpeg_sequence, ulvomxf_key_mpeg_video_single_sequence_flag},
                        {d.constant_b_frames, ulvomxf_key_mpeg_video_constant_b_frame_flag},
                        {d.coded_content_type, ulvomxf_key_mpeg_video_coded_content_type},
                        {d.low_delay, ulvomxf_key_mpeg_video_low_delay_flag},
                        {d.closed_gop, ulvomxf_key_mpeg_video_closed_gop_flag},
                        {d.identical_gop, ulvomxf_key_mpeg_video_identical_gop_flag}};
  for (const Flag& f : flags)
    if (f.value.present == 1) WRITE(u8(file, b, f.key, 0, f.value.value));
  if (d.max_gop.present == 1) WRITE(u16(file, b, ulvomxf_key_mpeg_video_maximum_gop_size, 0, d.max_gop.value));
  if (d.b_picture_count.present == 1) WRITE(u16(file, b, ulvomxf_key_mpeg_video_b_picture_count, 0, d.b_picture_count.value));
  if (d.bit_rate.present == 1) WRITE(u32(file, b, ulvomxf_key_mpeg_video_bit_rate, 0, d.bit_rate.value));
  if (d.profile_and_level.present == 1)
    WRITE(u8(file, b, ulvomxf_key_mpeg_video_profile_and_level, 0, d.profile_and_level.value));
  if (d.active_format_descriptor.present == 1)
    WRITE(u8(file, b, ulvomxf_key_picture_essence_active_format_descriptor, 0, d.active_format_descriptor.value));
  return b->data - before;
}

int64_t ulvomxf_write_supplemental_data_element_essence_descriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const ulvomxf_writer_state& w = file->wr;
  const uint32_t n = w.data_streams;
  // Tested before the loops, because the count bounds every local array in this function.
  if (n > ULVOMXF_MAX_DATA_STREAMS) return ULVOMXF_ERR_OUT_OF_RANGE;
  const ulvomxf_key_t* keys[ULVOMXF_MAX_DATA_STREAMS];
  for (uint32_t i = 0; i < n; ++i) {
    // All stream keys are resolved before anything is written. An unknown one therefore ends the
    // call with the buffer and the UID numbers untouched.
    if (!(keys[i] = dataSubDescriptorKey(w.data[i].subdescriptor.key))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "invalid data stream subdescriptor UL");
      return ULVOMXF_ERR_INVALID_DATA;
    }
  }
  const ulvomxf_set_context_t c = contextOf(context);
  const uint8_t* before = b->data;
  WRITE(ulvomxf_write_essence_descriptor_common(file, b, c.track_id, &w.edit_rate,
                                                ulvomxf_key_supplemental_data_essence_container.ul));
  uint8_t uids[ULVOMXF_MAX_DATA_STREAMS][16] = {};
  int64_t offsets[ULVOMXF_MAX_DATA_STREAMS] = {};
  for (uint32_t i = 0; i < n; ++i) {
    // Stores the reference for this descriptor and keeps its offset, which the push below uses
    // again so that subdescriptor and reference match.
    ulvomxf_status_t st = nextUid(file, uids[i], &offsets[i]);
    if (st) return st;
  }
  // Entry i refers to data stream i, with 16 bytes per entry. With three streams the batch holds
  // 48 bytes of UIDs.
  WRITE(ulvomxf_add_local_tag_batch(file, b, &ulvomxf_key_sub_descriptors, 0, n, 16, uids));
  for (uint32_t i = 0; i < n; ++i) {
    // The child starts as a copy of this descriptor's context and so keeps its track ID. Only the
    // stream index changes.
    ulvomxf_set_context_t child = c;
    child.index = i;
    // keys[i], offsets[i] and the index belong to the same stream. Changing the order in one of
    // them alone would link a reference to the wrong record.
    ulvomxf_status_t st = push(file, *keys[i], offsets[i], &child);
    if (st) return st;
  }
  return b->data - before;
}

int64_t ulvomxf_write_data_stream_subdescriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const ulvomxf_data_stream_subdescriptor_t* s = dataStream(file, context, __func__);
  // dataStream has already logged the index and the stream count, so only the status is passed on.
  if (!s) return ULVOMXF_ERR_OUT_OF_RANGE;
  return dataStreamCommon(file, b, *s);
}

// The device form is the plain subdescriptor followed by four texts. These have no presence flag,
// so each is handed to the text writer even when empty.
int64_t ulvomxf_write_data_stream_device_subdescriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const ulvomxf_data_stream_subdescriptor_t* s = dataStream(file, context, __func__);
  if (!s) return ULVOMXF_ERR_OUT_OF_RANGE;
  const uint8_t* before = b->data;
  // A failure in the shared part returns at once, before any device text is written. Its size
  // needs no adding up, as the cursor difference at the end includes it.
  WRITE(dataStreamCommon(file, b, *s));
  WRITE(text(file, b, ulvomxf_key_device_creator_name, 0, s->device_creator_name));
  WRITE(text(file, b, ulvomxf_key_device_product_name, 0, s->device_product_name));
  WRITE(text(file, b, ulvomxf_key_device_version, 0, s->device_version));
  WRITE(text(file, b, ulvomxf_key_device_instance_identifier, 0, s->device_instance_identifier));
  return b->data - before;
}

int64_t ulvomxf_write_gded(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const ulvomxf_set_context_t c = contextOf(context);
  // The streaming state selects the container label: the masked RDD 18 frame-wrapped label when
  // the flag is set, the auxiliary data label otherwise. The other items do not depend on it.
  const bool streaming = (file->state_flags & ULVOMXF_STATE_STREAMING) != 0;
  const uint8_t* container = streaming ? ulvomxf_key_ulvo_rdd18_frame_wrapped_track_container_label_masked.ul
                                       : ulvomxf_key_aux_data_essence_container_label.ul;
  const uint8_t* before = b->data;
  WRITE(ulvomxf_write_essence_descriptor_common(file, b, c.track_id, &file->wr.edit_rate, container));
  // The coding label comes from the track's context, not from the writer state, so whoever pushes
  // this set has to fill it in.
  WRITE(ul(file, b, ulvomxf_key_generic_data_essence_coding, 0, c.label));
  return b->data - before;
}

}  // extern "C"
