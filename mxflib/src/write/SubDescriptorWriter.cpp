// Set writers of the picture sub-descriptors and the sets nested in them.
#include <cstring>

#include "write/SetWriterItems.h"
#include "ulvomxf/descriptorwriter.h"

using namespace ulvomxf;
using namespace ulvomxf::items;

namespace {

// Leaves the calling function with the negative code of a failed item. A successful byte count is
// dropped, because the writers below work out their total from how far b->data has moved. An early
// return does not move b->data back.
#define WRITE ULVOMXF_WRITE_ITEM

// The key of a set written with 4-byte BER local lengths: byte 5 becomes 0x13.
ulvomxf_key_t withBerLengths(const ulvomxf_key_t& key) {
  // Works on a copy, so the shared key stays as it is and both forms of the set remain usable side
  // by side.
  ulvomxf_key_t k = key;
  k.ul[5] = 0x13;
  return k;
}

// Returns a reference to a static because push() stores the key's address in the stack entry,
// which is used after the caller has returned; a temporary would dangle. The match is by address,
// so pass the global key itself and not a copy. Any key other than the first three gets the sensor
// key, so a further BER-coded set needs its own static and its own test here.
const ulvomxf_key_t& berKey(const ulvomxf_key_t& key) {
  static const ulvomxf_key_t lut = withBerLengths(ulvomxf_key_3d_lut);
  static const ulvomxf_key_t table = withBerLengths(ulvomxf_key_color_correction_table);
  static const ulvomxf_key_t parameters = withBerLengths(ulvomxf_key_image_processing_model_parameters_table);
  static const ulvomxf_key_t sensor = withBerLengths(ulvomxf_key_sensor_characteristics);
  if (&key == &ulvomxf_key_3d_lut) return lut;
  if (&key == &ulvomxf_key_color_correction_table) return table;
  if (&key == &ulvomxf_key_image_processing_model_parameters_table) return parameters;
  return sensor;
}

// Starts from the parent's context so that its other fields carry down to the child, then replaces
// the record pointer and the length form. A null parent gives an otherwise zeroed context. The
// record itself is not copied: data must stay valid until the queued child set is written. The ber
// flag describes the child's own items, not those of the set that refers to it.
ulvomxf_set_context_t childContext(const void* parent, const void* data, bool ber) {
  ulvomxf_set_context_t c = contextOf(parent);
  c.data = data;
  c.ber = ber ? 1 : 0;
  return c;
}

// Logs the missing record and hands back the error code, so a writer can refuse in a single return
// statement.
ulvomxf_status_t unset(const char* fn, const char* what) {
  ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %s unset", fn, what);
  return ULVOMXF_ERR_INVALID_DATA;
}

// A batch of strong references, one child set per element, each queued with its own record.
template <typename Record>
int64_t referenceBatch(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b, const ulvomxf_key_t& item, const ulvomxf_key_t& child,
                       const void* parent, const Record* records, uint32_t count, bool ber) {
  // Sixteen rows bound the batch; the count is checked against the same number before either array
  // is indexed.
  uint8_t uids[16][16] = {};
  int64_t offsets[16] = {};
  if (count > 16) return ULVOMXF_ERR_OUT_OF_RANGE;
  // The instance numbers are taken first because the batch item needs the UIDs side by side in one
  // piece: 3 records fill the first 48 bytes of uids. Nothing is queued until that item has been
  // written.
  for (uint32_t i = 0; i < count; ++i) {
    ulvomxf_status_t st = nextUid(f, uids[i], &offsets[i]);
    if (st) return st;
  }
  const int64_t n = ulvomxf_add_local_tag_batch(f, b, &item, 0, count, 16, uids);
  if (n < 0) return n;
  // Entry i is queued with the number that uids[i] was made from, which ties the child set to its
  // place in the batch. A failed batch item returns before this loop and so leaves no child sets
  // queued.
  for (uint32_t i = 0; i < count; ++i) {
    // The context may be a local because push() copies its bytes into the entry, but the pointer
    // to records[i] inside it is kept, so the record array has to outlive the queue.
    const ulvomxf_set_context_t c = childContext(parent, &records[i], ber);
    // The one flag picks both the key and the context's ber value. They have to agree, since the
    // key announces the length form that the child's items are then written with.
    ulvomxf_status_t st = push(f, ber ? berKey(child) : child, offsets[i], &c);
    if (st) return st;
  }
  // Counts the reference item alone; the child sets are written later and are not part of this
  // set's length.
  return n;
}

// Items shared by the three forms of the processing sub-descriptor.
int64_t processingItems(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b, const void* context,
                        const ulvomxf_image_essence_processing_subdescriptor_t& p, const char* fn) {
  // b->data is the write position, moved on by the item helpers, so the difference at the end is
  // the number of bytes added here, however many optional items were present.
  const uint8_t* before = b->data;
  // These two labels are written without a presence test. The optional items below appear only
  // when their present field is exactly 1; any other value counts as absent.
  WRITE(ul(f, b, ulvomxf_key_image_processing_model, 0, p.image_processing_model));
  WRITE(ul(f, b, ulvomxf_key_colorimetric_data_set_identifier, 0, p.colorimetric_data_set_identifier));
  if (p.flip.present == 1) WRITE(u8(f, b, ulvomxf_key_flip, 0, p.flip.value));
  if (p.flop.present == 1) WRITE(u8(f, b, ulvomxf_key_flop, 0, p.flop.value));
  if (p.image_processing_version.present == 1)
    WRITE(text(f, b, ulvomxf_key_image_processing_version, 0, p.image_processing_version.value));
  if (p.minimum_required_image_processing_version.present == 1)
    WRITE(text(f, b, ulvomxf_key_minimum_required_image_processing_version, 0, p.minimum_required_image_processing_version.value));
  if (p.model_parameter_table_count > ULVOMXF_MAX_MODEL_PARAMETER_TABLES) {
    // The record holds 16 tables: a larger count is refused rather than cut.
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: image processing model parameter tables count is greater than allowed max count", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // With no tables the item is left out instead of being written as an empty batch. The last
  // argument asks for BER-coded child sets, which matches the table writer below, where the items
  // are written with ber 1.
  if (p.model_parameter_table_count)
    WRITE(referenceBatch(f, b, ulvomxf_key_image_processing_model_parameters_tables,
                         ulvomxf_key_image_processing_model_parameters_table, context, p.tables, p.model_parameter_table_count,
                         true));
  if (p.video_codec_version.present == 1) WRITE(text(f, b, ulvomxf_key_video_codec_version, 0, p.video_codec_version.value));
  return b->data - before;
}

// The block belongs to the writer state and may be null, so callers test the result before using
// it.
const ulvomxf_image_essence_processing_subdescriptor_t* processingBlock(const ulvomxf_file_t* f) {
  return f->wr.picture.image_essence_processing_subdescriptor;
}

}  // namespace

extern "C" {

// Writes the list of strong references from the picture descriptor and queues one set for each key
// in the writer state. The sets themselves are written later by the functions below.
int64_t ulvomxf_write_picture_subdescriptors_item(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const ulvomxf_writer_state& w = file->wr;
  const uint32_t n = w.subdescriptor_count;
  // Without sub-descriptors the item is omitted, and 0 is a valid length rather than an error.
  if (n == 0) return 0;
  // The limit is the length of the key array, while the local rows below are fixed at four. If the
  // key array grows, uids and offsets must grow with it.
  if (n > sizeof w.subdescriptor_keys / sizeof w.subdescriptor_keys[0]) return ULVOMXF_ERR_OUT_OF_RANGE;
  uint8_t uids[4][16] = {};
  int64_t offsets[4] = {};
  for (uint32_t i = 0; i < n; ++i) {
    // A gap in the key list is refused while nothing has been written or queued yet, although
    // instance numbers taken for earlier keys stay used.
    if (!w.subdescriptor_keys[i]) return ULVOMXF_ERR_BAD_PARAMETER;
    ulvomxf_status_t st = nextUid(file, uids[i], &offsets[i]);
    if (st) return st;
  }
  const int64_t written = ulvomxf_add_local_tag_batch(file, b, &ulvomxf_key_sub_descriptors, 0, n, 16, uids);
  if (written < 0) return written;
  // Queued in list order: they follow the descriptor in the reverse order.
  for (uint32_t i = 0; i < n; ++i) {
    // Each entry gets its own copy of the context given to this function, unchanged; these sets
    // find their main record through the writer state and not through the context's data pointer.
    ulvomxf_status_t st = push(file, *w.subdescriptor_keys[i], offsets[i], context);
    if (st) return st;
  }
  return written;
}

// The plain form of the processing sub-descriptor: the shared items and nothing more. The two
// forms that follow put their own items after the same shared part.
int64_t ulvomxf_write_picture_essence_processing_subdescriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const auto* p = processingBlock(file);
  if (!p) return unset(__func__, "image_essence_processing_subdescriptor");
  return processingItems(file, b, context, *p, __func__);
}

// Adds the sensor layout, calibration and level items to the shared ones. The layout is mandatory
// here and is tested before the first write, so a refusal for that reason leaves the buffer
// untouched.
int64_t ulvomxf_write_ulvoraw_picture_essence_subdescriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const auto* p = processingBlock(file);
  if (!p) return unset(__func__, "image_essence_processing_subdescriptor");
  if (p->cfa_layout.present != 1) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no bayer pattern set", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint8_t* before = b->data;
  WRITE(processingItems(file, b, context, *p, __func__));
  WRITE(ul(file, b, ulvomxf_key_cfa_layout, 0, p->cfa_layout.value));
  if (p->unit_calibration_data.present == 1)
    WRITE(block(file, b, ulvomxf_key_unit_calibration_data, 0, p->unit_calibration_data.value, __func__));
  if (p->unit_calibration_data_type.present == 1) {
    // A type without its data only gives a warning in this form and is still written; the ULVOCORE
    // writer below refuses the same combination.
    if (p->unit_calibration_data.present != 1)
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: unit calibration data type is present, but unit calibration data is not", __func__);
    WRITE(ul(file, b, ulvomxf_key_unit_calibration_data_type, 0, p->unit_calibration_data_type.value));
  }
  if (p->black_level_offset.present == 1) WRITE(u32(file, b, ulvomxf_key_black_level_offset, 0, p->black_level_offset.value));
  if (p->max_sample_value.present == 1) WRITE(u32(file, b, ulvomxf_key_max_sample_value, 0, p->max_sample_value.value));
  return b->data - before;
}

// Needs both level values and the six base image values. These tests, and the calibration one,
// come before the first write, so a record that fails them adds no bytes and takes no instance
// numbers.
int64_t ulvomxf_write_ulvocore_picture_essence_subdescriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const auto* p = processingBlock(file);
  if (!p) return unset(__func__, "image_essence_processing_subdescriptor");
  if (p->black_level_offset.present != 1 || p->max_sample_value.present != 1) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: black level offset and max sample value must be set for ULVOCORE essence.", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // Refers to the fields in place, so the table is good only while the processing block is alive.
  // The name is used in the error text.
  struct Base {
    const ulvomxf_opt_u32_t& value;
    const ulvomxf_key_t& key;
    const char* name;
  };
  // One table drives both the presence check and the writing, so a row added here is made
  // mandatory and written as well. The row order is the order of the items in the set.
  const Base base[] = {{p->base_image_stored_width, ulvomxf_key_base_image_stored_width, "stored width"},
                       {p->base_image_stored_height, ulvomxf_key_base_image_stored_height, "stored height"},
                       {p->base_image_sampled_width, ulvomxf_key_base_image_sampled_width, "sampled width"},
                       {p->base_image_sampled_height, ulvomxf_key_base_image_sampled_height, "sampled height"},
                       {p->base_image_sampled_x_offset, ulvomxf_key_base_image_sampled_x_offset, "sampled x offset"},
                       {p->base_image_sampled_y_offset, ulvomxf_key_base_image_sampled_y_offset, "sampled y offset"}};
  for (const Base& v : base) {
    if (v.value.present != 1) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: base image %s must be set in subdescriptor.", __func__, v.name);
      return ULVOMXF_ERR_INVALID_DATA;
    }
  }
  if (p->unit_calibration_data_type.present == 1 && p->unit_calibration_data.present != 1) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: unit calibration data type is present, but unit calibration data is not", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint8_t* before = b->data;
  WRITE(processingItems(file, b, context, *p, __func__));
  // The values are read without another presence test because the loop above has already refused a
  // missing one.
  for (const Base& v : base) WRITE(u32(file, b, v.key, 0, v.value.value));
  // The calibration and level fields are the same ones the ULVORAW form uses, but they go out
  // under this form's own item keys, so the two blocks of code cannot simply be merged.
  if (p->unit_calibration_data.present == 1)
    WRITE(block(file, b, ulvomxf_key_ulvocore_unit_calibration_data, 0, p->unit_calibration_data.value, __func__));
  if (p->unit_calibration_data_type.present == 1)
    WRITE(ul(file, b, ulvomxf_key_ulvocore_unit_calibration_data_type, 0, p->unit_calibration_data_type.value));
  // Written unconditionally, as are the maximum values on the next line, since both were required
  // at the top.
  WRITE(u32(file, b, ulvomxf_key_ulvocore_black_level_offset, 0, p->black_level_offset.value));
  WRITE(u32(file, b, ulvomxf_key_ulvocore_max_sample_value, 0, p->max_sample_value.value));
  return b->data - before;
}

// The record comes from the context, where referenceBatch() put the address of one table. The
// items use ber 1 directly instead of reading the context's flag, so this set must be queued with
// the BER form of its key, as processingItems() does.
int64_t ulvomxf_write_image_processing_model_parameters_table(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const ulvomxf_set_context_t c = contextOf(context);
  const auto* t = static_cast<const ulvomxf_model_parameter_table_t*>(c.data);
  if (!t) return unset(__func__, "data");
  const uint8_t* before = b->data;
  WRITE(text(file, b, ulvomxf_key_image_processing_model_parameters_name, 1, t->name));
  WRITE(text(file, b, ulvomxf_key_image_processing_model_parameters_version, 1, t->version));
  WRITE(block(file, b, ulvomxf_key_image_processing_model_parameters_data, 1, t->data, __func__));
  return b->data - before;
}

// Reads the gen1 part of the texture record. Nothing here tests which part was filled in, so the
// key listed in the writer state has to match the record.
int64_t ulvomxf_write_texture_gen1_processing_subdescriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void*) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const ulvomxf_texture_processing_subdescriptor_t* t = file->wr.picture.texture_processing_subdescriptor;
  if (!t) return unset(__func__, "texture_processing_subdescriptor");
  const uint8_t* before = b->data;
  WRITE(u8(file, b, ulvomxf_key_texture_applied, 0, t->texture_applied));
  WRITE(u8(file, b, ulvomxf_key_temporal_processing_applied, 0, t->temporal_processing_applied));
  WRITE(u8(file, b, ulvomxf_key_burst_noise_reduction_applied, 0, t->burst_noise_reduction_applied));
  const ulvomxf_texture_gen1_t& g = t->u.gen1;
  WRITE(u8(file, b, ulvomxf_key_texture_noise_reduction_mode, 0, g.noise_reduction_mode));
  // The strength is the one optional value in this set; the mode before it and the two values
  // after it are written in any case.
  if (g.noise_reduction_strength.present == 1)
    WRITE(f32(file, b, ulvomxf_key_texture_noise_reduction_strength, 0, g.noise_reduction_strength.value));
  WRITE(f32(file, b, ulvomxf_key_texture_image_sharpness, 0, g.image_sharpness));
  WRITE(f32(file, b, ulvomxf_key_texture_image_detail, 0, g.image_detail));
  return b->data - before;
}

// Reads the gen2 part of the texture record, so the same rule about matching key and record
// applies. Both the file name and the texture data items are written even when they have no
// content.
int64_t ulvomxf_write_texture_gen2_processing_subdescriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void*) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const ulvomxf_texture_processing_subdescriptor_t* t = file->wr.picture.texture_processing_subdescriptor;
  if (!t) return unset(__func__, "texture_processing_subdescriptor");
  const ulvomxf_texture_gen2_t& g = t->u.gen2;
  // Tells two cases of missing data apart: a length without bytes is an error, found before
  // anything is written, while no bytes and length 0 goes on to the warning and the empty item
  // below.
  if (!g.texture_data.data && g.texture_data.length) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: req'd element texture_data is empty", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint8_t* before = b->data;
  WRITE(u8(file, b, ulvomxf_key_texture_applied, 0, t->texture_applied));
  WRITE(u8(file, b, ulvomxf_key_temporal_processing_applied, 0, t->temporal_processing_applied));
  WRITE(u8(file, b, ulvomxf_key_burst_noise_reduction_applied, 0, t->burst_noise_reduction_applied));
  // Zero-initialised, so its length is 0 and an absent file name becomes an item with an empty
  // value.
  static const ulvomxf_utf16_string_t kNoName{};
  WRITE(text(file, b, ulvomxf_key_texture_file_name, 0, g.texture_file_name.present == 1 ? g.texture_file_name.value : kNoName));
  // Without texture data the item is written empty (never a placeholder text in its place).
  if (!g.texture_data.data) ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: req'd element texture_data is empty", __func__);
  WRITE(block(file, b, ulvomxf_key_texture_data, 0, g.texture_data, __func__));
  return b->data - before;
}

// Refers to two child sets, the sensor characteristics and the color processing, and adds the
// optional checksum type. The sensor set's length form is decided here, before it is queued.
int64_t ulvomxf_write_clip_subdescriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const ulvomxf_clip_subdescriptor_t* c = file->wr.picture.clip_subdescriptor;
  if (!c) return unset(__func__, "clip_subdescriptor");
  const ulvomxf_opt_data_block_t& mask = c->sensor_characteristics.sensor_user_pixel_mask_data;
  // A pixel mask too long for 2-byte lengths makes the sensor set BER-coded.
  const bool ber = mask.present == 1 && mask.value.length >= 0x10000;
  const uint8_t* before = b->data;
  const ulvomxf_set_context_t sensor = childContext(context, &c->sensor_characteristics, ber);
  // The 0 is the length form of this reference item, which belongs to the clip set; the child's
  // form goes through its key and context. Choosing one without the other would give a set whose
  // key and items disagree.
  WRITE(reference(file, b, ulvomxf_key_image_sensor_characteristics, 0,
                  ber ? berKey(ulvomxf_key_sensor_characteristics) : ulvomxf_key_sensor_characteristics, &sensor));
  const ulvomxf_set_context_t processing = childContext(context, &c->color_processing, false);
  WRITE(reference(file, b, ulvomxf_key_clip_color_processing, 0, ulvomxf_key_color_processing, &processing));
  if (c->image_checksum_type.present == 1) WRITE(u8(file, b, ulvomxf_key_image_checksum_type, 0, c->image_checksum_type.value));
  return b->data - before;
}

// Takes its record from the writer state and only the length form from the context. That form has
// to be passed on to each item below, because a set cannot mix the two.
int64_t ulvomxf_write_sensor_characteristics(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const ulvomxf_clip_subdescriptor_t* clip = file->wr.picture.clip_subdescriptor;
  if (!clip) return unset(__func__, "clip_subdescriptor");
  const ulvomxf_sensor_characteristics_t& s = clip->sensor_characteristics;
  const ulvomxf_set_context_t c = contextOf(context);
  const int ber = c.ber;
  const uint8_t* before = b->data;
  WRITE(text(file, b, ulvomxf_key_sensor_name, ber, s.sensor_name));
  WRITE(f32(file, b, ulvomxf_key_sensor_pixel_pitch, ber, s.sensor_pixel_pitch));
  // The children are queued in the normal form even when this set is BER-coded: the flag does not
  // spread downwards, though the reference items themselves follow this set's form.
  const ulvomxf_set_context_t dims = childContext(context, &s.overall_sensor_dimensions, false);
  WRITE(reference(file, b, ulvomxf_key_overall_sensor_dimensions, ber, ulvomxf_key_sensor_dimensions, &dims));
  const ulvomxf_set_context_t rect = childContext(context, &s.sensor_acquisition_rectangle, false);
  WRITE(reference(file, b, ulvomxf_key_sensor_acquisition_rectangle, ber, ulvomxf_key_rectangle, &rect));
  WRITE(u8(file, b, ulvomxf_key_sensor_user_pixel_mask_active, ber, s.sensor_user_pixel_mask_active));
  if (s.sensor_user_pixel_mask_data.present == 1)
    WRITE(block(file, b, ulvomxf_key_sensor_user_pixel_mask_data, ber, s.sensor_user_pixel_mask_data.value, __func__));
  return b->data - before;
}

// Needs no context, because a clip sub-descriptor holds just one set of overall dimensions and it
// is reached directly.
int64_t ulvomxf_write_sensor_dimensions(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void*) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const ulvomxf_clip_subdescriptor_t* clip = file->wr.picture.clip_subdescriptor;
  if (!clip) return unset(__func__, "clip_subdescriptor");
  const auto& d = clip->sensor_characteristics.overall_sensor_dimensions;
  const uint8_t* before = b->data;
  WRITE(f32(file, b, ulvomxf_key_sensor_width, 0, d.sensor_width));
  WRITE(f32(file, b, ulvomxf_key_sensor_height, 0, d.sensor_height));
  return b->data - before;
}

// Works on whichever rectangle the context points to, so it has no tie to the sensor record;
// whoever queues it must supply data.
int64_t ulvomxf_write_rectangle(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const auto* r = static_cast<const ulvomxf_rectangle_t*>(contextOf(context).data);
  if (!r) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: data is unset", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint8_t* before = b->data;
  WRITE(u16(file, b, ulvomxf_key_rectangle_top_offset, 0, r->top_offset));
  WRITE(u16(file, b, ulvomxf_key_rectangle_left_offset, 0, r->left_offset));
  WRITE(u16(file, b, ulvomxf_key_rectangle_width, 0, r->width));
  WRITE(u16(file, b, ulvomxf_key_rectangle_height, 0, r->height));
  return b->data - before;
}

// Used for the scene encoding and for the source and target encodings of the 3D LUTs. The key is
// the same for them, so the context's data pointer is what tells the writer which record to use.
int64_t ulvomxf_write_color_encoding(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const auto* e = static_cast<const ulvomxf_color_encoding_t*>(contextOf(context).data);
  if (!e) return unset(__func__, "data");
  const uint8_t* before = b->data;
  WRITE(ul(file, b, ulvomxf_key_color_encoding_primaries_and_white_point, 0, e->primaries_and_white_point));
  WRITE(ul(file, b, ulvomxf_key_color_encoding_transfer_function, 0, e->transfer_function));
  return b->data - before;
}

// Writes the color record of the clip and queues its encodings, 3D LUTs and correction tables. The
// two tests at the top run before any output; the map checks come later, in
// ulvomxf_write_tbcc_data_sets().
int64_t ulvomxf_write_color_processing(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const ulvomxf_clip_subdescriptor_t* clip = file->wr.picture.clip_subdescriptor;
  if (!clip) return unset(__func__, "clip_subdescriptor");
  const ulvomxf_color_processing_t& p = clip->color_processing;
  if (p.lut_3d_count > ULVOMXF_MAX_LUT3DS) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %u 3D LUTs exceed the %u held", __func__, p.lut_3d_count,
                static_cast<unsigned>(ULVOMXF_MAX_LUT3DS));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // Both directions carry one map per ND filter: the reader refuses a file where only one does.
  if ((p.forward_tbcc.count == 0) != (p.inverse_tbcc.count == 0)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: tbcc data sets in one direction only (%u forward, %u inverse)", __func__,
                p.forward_tbcc.count, p.inverse_tbcc.count);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint8_t* before = b->data;
  WRITE(u8(file, b, ulvomxf_key_white_balance_applied, 0, p.white_balance_applied));
  const ulvomxf_set_context_t scene = childContext(context, &p.scene_color_encoding, false);
  WRITE(reference(file, b, ulvomxf_key_scene_color_encoding, 0, ulvomxf_key_color_encoding, &scene));
  WRITE(u8(file, b, ulvomxf_key_color_look_applied, 0, p.color_look_applied));
  WRITE(u8(file, b, ulvomxf_key_look_modified, 0, p.look_modified));
  // Three values per item, which floats() turns into 12 big-endian bytes; its own limit is 16
  // values.
  WRITE(floats(file, b, ulvomxf_key_cdl_slope, 0, p.cdl_slope, 3));
  WRITE(floats(file, b, ulvomxf_key_cdl_offset, 0, p.cdl_offset, 3));
  WRITE(floats(file, b, ulvomxf_key_cdl_power, 0, p.cdl_power, 3));
  WRITE(f32(file, b, ulvomxf_key_cdl_saturation, 0, p.cdl_saturation));
  if (p.look_intensity.present == 1) WRITE(u32(file, b, ulvomxf_key_look_intensity, 0, p.look_intensity.value));
  if (p.look_file_name.present == 1) WRITE(text(file, b, ulvomxf_key_look_file_name, 0, p.look_file_name.value));
  if (p.look_note.present == 1) WRITE(text(file, b, ulvomxf_key_look_note, 0, p.look_note.value));
  if (p.video_rendering_version.present == 1)
    WRITE(text(file, b, ulvomxf_key_video_rendering_version, 0, p.video_rendering_version.value));
  if (p.lut_3d_count)
    WRITE(referenceBatch(file, b, ulvomxf_key_3d_luts, ulvomxf_key_3d_lut, context, p.lut_3ds, p.lut_3d_count, true));
  // Both directions share one filter count but have their own tables and map. With no tables in
  // either direction the two calls return 0 and write nothing.
  WRITE(ulvomxf_write_tbcc_data_sets(file, b, context, &p.forward_tbcc, p.nd_filter_count,
                                     &ulvomxf_key_forward_color_correction_tables, &ulvomxf_key_forward_color_correction_map));
  WRITE(ulvomxf_write_tbcc_data_sets(file, b, context, &p.inverse_tbcc, p.nd_filter_count,
                                     &ulvomxf_key_inverse_color_correction_tables, &ulvomxf_key_inverse_color_correction_map));
  return b->data - before;
}

// Writes the tables of one direction as a batch of references, then a map that gives the table
// index for each ND filter.
int64_t ulvomxf_write_tbcc_data_sets(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context, const ulvomxf_tbcc_data_set_t* t,
                                     uint32_t nd_filter_count, const ulvomxf_key_t* tables_key, const ulvomxf_key_t* map_key) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data && t && tables_key && map_key);
  // Comes before the filter checks, so a direction without tables is accepted whatever the filter
  // count is.
  if (t->count == 0) return 0;
  if (nd_filter_count > 16) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: nd_filter_count %d exceeds max ND filter count %d", __func__,
                static_cast<int>(nd_filter_count), 16);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  // Filters may share a table, so fewer tables than filters is fine. Together with the limit above
  // this also keeps the table count within the 16 that referenceBatch() accepts.
  if (t->count > nd_filter_count) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: more tbcc data sets then ND filters", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  // Every map entry must name a table; checked before anything is written.
  for (uint32_t i = 0; i < nd_filter_count; ++i) {
    // With 2 tables and 4 filters the map 0, 1, 1, 0 passes, while an entry of 2 is refused
    // because the last table has index 1.
    if (t->map[i] >= t->count) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: tbcc data set index is out of bounds", __func__);
      return ULVOMXF_ERR_BAD_PARAMETER;
    }
  }
  const uint8_t* before = b->data;
  // The batch keeps the order of t->data, which the map depends on: its entries are positions in
  // this list.
  WRITE(referenceBatch(file, b, *tables_key, ulvomxf_key_color_correction_table, context, t->data, t->count, true));
  // One byte per filter, so the element count is the number of filters and not the number of
  // tables.
  WRITE(ulvomxf_add_local_tag_batch(file, b, map_key, 0, nd_filter_count, 1, t->map));
  return b->data - before;
}

// The context points to a single data block from the table array. The set has this one item, so
// its length is returned directly, and ber 1 matches the key form that referenceBatch() queued it
// with.
int64_t ulvomxf_write_tbcc_data(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const auto* d = static_cast<const ulvomxf_data_block_t*>(contextOf(context).data);
  if (!d) return unset(__func__, "data");
  return block(file, b, ulvomxf_key_color_correction_table_data, 1, *d, __func__);
}

// Writes one LUT from the record in the context, with ber 1 throughout to match the BER key it is
// queued under. Its two encodings become child sets of their own.
int64_t ulvomxf_write_3d_lut(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const auto* l = static_cast<const ulvomxf_lut3d_t*>(contextOf(context).data);
  if (!l) return unset(__func__, "data");
  const uint8_t* before = b->data;
  WRITE(u32(file, b, ulvomxf_key_3d_lut_scaling_factor, 1, l->scaling_factor));
  WRITE(f32(file, b, ulvomxf_key_3d_lut_normalization_gain, 1, l->normalization_gain));
  WRITE(f32(file, b, ulvomxf_key_3d_lut_normalization_offset, 1, l->normalization_offset));
  WRITE(u16(file, b, ulvomxf_key_3d_lut_mesh_points_per_channel, 1, l->mesh_points_per_channel));
  WRITE(block(file, b, ulvomxf_key_3d_lut_data, 1, l->lut_3d_data, __func__));
  WRITE(ul(file, b, ulvomxf_key_3d_lut_data_layout, 1, l->data_layout));
  // The encoding sets are queued in the normal form, as ulvomxf_write_color_encoding() writes its
  // items with ber 0. The two references share a child key but have separate instance numbers and
  // record pointers.
  const ulvomxf_set_context_t source = childContext(context, &l->source_color_encoding, false);
  WRITE(reference(file, b, ulvomxf_key_3d_lut_source_color_encoding, 1, ulvomxf_key_color_encoding, &source));
  const ulvomxf_set_context_t target = childContext(context, &l->target_color_encoding, false);
  WRITE(reference(file, b, ulvomxf_key_3d_lut_target_color_encoding, 1, ulvomxf_key_color_encoding, &target));
  if (l->identifier.present == 1) WRITE(text(file, b, ulvomxf_key_3d_lut_identifier, 1, l->identifier.value));
  return b->data - before;
}

}  // extern "C"
