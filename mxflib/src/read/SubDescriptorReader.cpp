/*
 * Parses the picture essence subdescriptors of an MXF file into the structures hung on the file's
 * picture descriptor. The exported function walks a batch of 16-byte instance UIDs, looks up the
 * set behind each one and dispatches on the set's key to clip, processing or texture; clip then
 * follows further UIDs down into sensor and colour data. Item lookups go through item, by way of
 * required or optional, and use a Set that pairs the bytes with their length coding. Binary blobs
 * are copied by copyBlock into memory reserved from the file. Failures travel upwards as status
 * codes, and fields written before a failure stay written.
 */
#include <cinttypes>
#include <cstring>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "core/SetItems.h"
#include "ulvomxf/klv.h"

using namespace ulvomxf;

namespace {

// Same text as the name of the exported function, so messages logged by the helpers are attributed
// to the public call.
const char* const kWalk = "ulvomxf_picture_essence_subdescriptors_parse";

// One local set of the header metadata and its item length coding.
struct Set {
  // Filled together with ls by one lookup; both are needed to find an item, because the wrong
  // length coding would misplace the items that follow.
  ulvomxf_region_t value;
  uint8_t ls;  // 0 BER, 2 two-byte lengths
};

// Finds an item; -6 when absent; -9 when its length is not `size` (0: any length).
ulvomxf_status_t item(ulvomxf_file_t* file, const Set& set, const ulvomxf_key_t& key, uint64_t size, ulvomxf_region_t* v) {
  // A mismatch between the stored length and a nonzero size fails here, so callers that pass 4 or
  // 16 can read that many bytes without checking the length again. Callers that pass 0 must check
  // it themselves.
  ulvomxf_status_t st = setItem(file, set.value, key, {kWalk, size, ItemNeed::Quiet, set.ls}, v);
  if (st) return st;
  ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: %s %u", kWalk, key.item_name, static_cast<unsigned>(v->length));
  return ULVOMXF_OK;
}

// Logs every failure, absence included, and hands the status back unchanged. The caller therefore
// only has to return it.
ulvomxf_status_t required(ulvomxf_file_t* file, const Set& set, const ulvomxf_key_t& key, uint64_t size, ulvomxf_region_t* v) {
  ulvomxf_status_t st = item(file, set, key, size, v);
  if (st) ulvomxf_log(ULVOMXF_LOG_ERROR, "error finding %s: %ld (%s)", key.item_name, static_cast<long>(st), ulvomxf_strerror(st));
  return st;
}

// Optional item: 0 with *found false when absent.
ulvomxf_status_t optional(ulvomxf_file_t* file, const Set& set, const ulvomxf_key_t& key, uint64_t size, ulvomxf_region_t* v,
                          bool* found) {
  // Only absence is forgiven. An item that is there with the wrong length still returns its error,
  // so a 3-byte value where 4 bytes are asked for stops the parse instead of counting as missing.
  ulvomxf_status_t st = item(file, set, key, size, v);
  *found = st == ULVOMXF_OK;
  return st == ULVOMXF_ERR_NO_MATCHING_KEY ? ULVOMXF_OK : st;
}

// Resolves a 16-byte instance UID to its set, with key naming the type of set wanted. The length
// coding is derived from the key actually found, not from the one asked for, so it follows the way
// the set was stored.
ulvomxf_status_t findSet(ulvomxf_file_t* file, const uint8_t* uid, const ulvomxf_key_t* key, Set* set) {
  const uint8_t* found = nullptr;
  ulvomxf_status_t st = ulvomxf_find_set_by_instance_uid(file, uid, &found, key, &set->value);
  if (st) return st;
  return ulvomxf_local_set_length_length_from_ul(found, &set->ls);
}

// Copies an item into memory reserved from the file, so the block does not depend on the region it
// came from. The block belongs to the file's buffer and nothing here frees it. On failure *block
// is left untouched.
ulvomxf_status_t copyBlock(ulvomxf_file_t* file, const ulvomxf_region_t& v, ulvomxf_data_block_t* block) {
  // The block stores its length in 32 bits, so a longer item is refused rather than truncated by
  // the casts below.
  if (v.length > UINT32_MAX) return ULVOMXF_ERR_INVALID_DATA;
  void* p = nullptr;
  // An empty item still reserves one byte, so it goes through the same path and ends as a block
  // with a pointer and length 0.
  ulvomxf_status_t st = ulvomxf_static_metadata_buffer_reserve(file, static_cast<uint32_t>(v.length ? v.length : 1), &p);
  if (st) return st;
  if (v.length) memcpy(p, v.data, v.length);
  *block = {static_cast<uint32_t>(v.length), static_cast<uint8_t*>(p)};
  return ULVOMXF_OK;
}

// Copies an optional string into the fixed array inside out. The length is kept in bytes, not
// characters, and the bytes are stored in file order with no swapping or terminator. When the item
// is absent, out is not touched and the result is still success.
ulvomxf_status_t text(ulvomxf_file_t* file, const Set& set, const ulvomxf_key_t& key, ulvomxf_opt_utf16_t* out) {
  ulvomxf_region_t v{};
  bool found = false;
  ulvomxf_status_t st = optional(file, set, key, 0, &v, &found);
  if (st || !found) return st;
  // The item was fetched with size 0, so this is the only bound on the copy. A string that exactly
  // fills the array is accepted; one byte more is an error, not a cut.
  if (v.length > sizeof out->value.data) return ULVOMXF_ERR_INVALID_DATA;
  memcpy(out->value.data, v.data, v.length);
  out->value.length = static_cast<uint32_t>(v.length);
  out->present = 1;
  return ULVOMXF_OK;
}

// Reads an optional big-endian 32-bit value. An absent item leaves *out as it was, so the caller's
// earlier contents decide what present says.
ulvomxf_status_t u32opt(ulvomxf_file_t* file, const Set& set, const ulvomxf_key_t& key, ulvomxf_opt_u32_t* out) {
  ulvomxf_region_t v{};
  bool found = false;
  ulvomxf_status_t st = optional(file, set, key, 4, &v, &found);
  if (!st && found) *out = {1, be32(v.data)};
  return st;
}

// Checks a UID batch; its count limited to `limit` with the given message.
ulvomxf_status_t uidBatch(const ulvomxf_region_t& v, uint32_t limit, const char* limiting, uint32_t* count) {
  // A batch starts with a 4-byte count and a 4-byte element size, and its elements follow from
  // offset 8. That is why users of the count address element i at 8 + i * 16: element 2 starts at
  // byte 40.
  if (ulvomxf_batch_check(&v, 16, count)) {
    // The size field sits in bytes 4 to 7, so it may be read only when the item holds at least 8
    // bytes; a shorter one is reported as size 0.
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid batch element size %u", kWalk, v.length >= 8 ? be32(v.data + 4) : 0u);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // Too many elements is not an error: the surplus at the end is dropped with a warning, which
  // keeps the callers' loops inside their fixed arrays. The message in limiting must take a string
  // and an unsigned, in that order.
  if (*count > limit) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, limiting, kWalk, limit);
    *count = limit;
  }
  return ULVOMXF_OK;
}

// Reads the two 16-byte labels of a colour encoding set. It logs only missing items; a set that
// cannot be found is returned silently, for the caller to report.
ulvomxf_status_t colorEncoding(ulvomxf_file_t* file, const uint8_t* uid, ulvomxf_color_encoding_t* e) {
  Set set{};
  ulvomxf_status_t st = findSet(file, uid, &ulvomxf_key_color_encoding, &set);
  if (st) return st;
  ulvomxf_region_t v{};
  if ((st = required(file, set, ulvomxf_key_color_encoding_primaries_and_white_point, 16, &v))) return st;
  memcpy(e->primaries_and_white_point, v.data, 16);
  if ((st = required(file, set, ulvomxf_key_color_encoding_transfer_function, 16, &v))) return st;
  memcpy(e->transfer_function, v.data, 16);
  return ULVOMXF_OK;
}

// Reads the items shared by all processing subdescriptors first, then those that depend on form: 1
// and 2 select the branches below, and any other value, such as the 0 passed for the plain
// subdescriptor, reads only the shared part.
ulvomxf_status_t processing(ulvomxf_file_t* file, const Set& set, ulvomxf_image_essence_processing_subdescriptor_t* p,
                            int form) {
  ulvomxf_region_t v{};
  bool found = false;
  ulvomxf_status_t st;
  if ((st = required(file, set, ulvomxf_key_image_processing_model, 16, &v))) return st;
  memcpy(p->image_processing_model, v.data, 16);
  if ((st = required(file, set, ulvomxf_key_colorimetric_data_set_identifier, 16, &v))) return st;
  memcpy(p->colorimetric_data_set_identifier, v.data, 16);
  if ((st = optional(file, set, ulvomxf_key_flip, 1, &v, &found))) return st;
  if (found) p->flip = {1, v.data[0]};
  if ((st = optional(file, set, ulvomxf_key_flop, 1, &v, &found))) return st;
  if (found) p->flop = {1, v.data[0]};
  if ((st = text(file, set, ulvomxf_key_image_processing_version, &p->image_processing_version))) return st;
  if ((st = text(file, set, ulvomxf_key_minimum_required_image_processing_version, &p->minimum_required_image_processing_version)))
    return st;
  if ((st = optional(file, set, ulvomxf_key_image_processing_model_parameters_tables, 0, &v, &found))) return st;
  if (found) {
    uint32_t n = 0;
    if ((st = uidBatch(v, ULVOMXF_MAX_MODEL_PARAMETER_TABLES, "%s: limiting to %u image processing model parameter tables", &n)))
      return st;
    // Counted up only after a table has been read completely, so after a failure midway the count
    // covers finished tables only. With three tables and an error in the second, it stays at 1.
    p->model_parameter_table_count = 0;
    for (uint32_t i = 0; i < n; ++i) {
      Set table{};
      if ((st = findSet(file, v.data + 8 + i * 16, &ulvomxf_key_image_processing_model_parameters_table, &table))) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: image processing model parameters table not found: %ld (%s)", kWalk,
                    static_cast<long>(st), ulvomxf_strerror(st));
        return st;
      }
      table.ls = 0;  // these tables are always BER-coded
      ulvomxf_model_parameter_table_t& t = p->tables[p->model_parameter_table_count];
      // Fresh zeroed locals for every table: when a name or version is absent, the table gets an
      // empty string of length 0 instead of a value left from another table.
      ulvomxf_opt_utf16_t name{}, version{};
      if ((st = text(file, table, ulvomxf_key_image_processing_model_parameters_name, &name))) return st;
      if ((st = text(file, table, ulvomxf_key_image_processing_model_parameters_version, &version))) return st;
      t.name = name.value;
      t.version = version.value;
      ulvomxf_region_t data{};
      if ((st = required(file, table, ulvomxf_key_image_processing_model_parameters_data, 0, &data))) return st;
      // Table data has no length limit of its own; only copyBlock's 32-bit bound and the space the
      // file can reserve apply.
      if ((st = copyBlock(file, data, &t.data))) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "error reserving buffer for image processing model parameters table data: %ld (%s)",
                    static_cast<long>(st), ulvomxf_strerror(st));
        return st;
      }
      ++p->model_parameter_table_count;
    }
  }
  if ((st = text(file, set, ulvomxf_key_video_codec_version, &p->video_codec_version))) return st;
  if (form == 1) {  // ULVORAW
    if ((st = required(file, set, ulvomxf_key_cfa_layout, 16, &v))) return st;
    p->cfa_layout.present = 1;
    memcpy(p->cfa_layout.value, v.data, 16);
    // Calibration data and its type are looked up independently, so either may be present without
    // the other. The present flag is set only after the copy succeeded, so it never announces a
    // block that was not filled.
    if ((st = optional(file, set, ulvomxf_key_unit_calibration_data, 0, &v, &found))) return st;
    if (found) {
      if ((st = copyBlock(file, v, &p->unit_calibration_data.value))) return st;
      p->unit_calibration_data.present = 1;
    }
    if ((st = optional(file, set, ulvomxf_key_unit_calibration_data_type, 16, &v, &found))) return st;
    if (found) {
      p->unit_calibration_data_type.present = 1;
      memcpy(p->unit_calibration_data_type.value, v.data, 16);
    }
    if ((st = u32opt(file, set, ulvomxf_key_black_level_offset, &p->black_level_offset))) return st;
    if ((st = u32opt(file, set, ulvomxf_key_max_sample_value, &p->max_sample_value))) return st;
  } else if (form == 2) {  // ULVOCORE
    // base and fields are parallel arrays: entry i of one must belong to entry i of the other, or
    // values land in the wrong field without any error. A new item has to be added to both, and
    // the loop bound raised.
    const ulvomxf_key_t* base[] = {&ulvomxf_key_base_image_stored_width, &ulvomxf_key_base_image_stored_height,
                                   &ulvomxf_key_base_image_sampled_width, &ulvomxf_key_base_image_sampled_height,
                                   &ulvomxf_key_base_image_sampled_x_offset, &ulvomxf_key_base_image_sampled_y_offset};
    ulvomxf_opt_u32_t* fields[] = {&p->base_image_stored_width, &p->base_image_stored_height, &p->base_image_sampled_width,
                                   &p->base_image_sampled_height, &p->base_image_sampled_x_offset,
                                   &p->base_image_sampled_y_offset};
    for (int i = 0; i < 6; ++i) {
      if ((st = required(file, set, *base[i], 4, &v))) return st;
      *fields[i] = {1, be32(v.data)};
    }
    // This form has its own keys for calibration data, black level and maximum sample value, yet
    // they fill the same fields as form 1. Readers of the structure need not know which form
    // supplied them.
    if ((st = optional(file, set, ulvomxf_key_ulvocore_unit_calibration_data, 0, &v, &found))) return st;
    if (found) {
      if ((st = copyBlock(file, v, &p->unit_calibration_data.value))) return st;
      p->unit_calibration_data.present = 1;
    }
    if ((st = optional(file, set, ulvomxf_key_ulvocore_unit_calibration_data_type, 16, &v, &found))) return st;
    if (found) {
      p->unit_calibration_data_type.present = 1;
      memcpy(p->unit_calibration_data_type.value, v.data, 16);
    }
    if ((st = u32opt(file, set, ulvomxf_key_ulvocore_black_level_offset, &p->black_level_offset))) return st;
    if ((st = u32opt(file, set, ulvomxf_key_ulvocore_max_sample_value, &p->max_sample_value))) return st;
  }
  return ULVOMXF_OK;
}

// Reads three flags common to both generations, then fills only one member of the union u. Whoever
// reads the result must choose the same member; the key that the exported function stores in the
// structure tells which one it is.
ulvomxf_status_t texture(ulvomxf_file_t* file, const Set& set, ulvomxf_texture_processing_subdescriptor_t* t, bool gen2) {
  ulvomxf_region_t v{};
  bool found = false;
  ulvomxf_status_t st;
  if ((st = required(file, set, ulvomxf_key_texture_applied, 1, &v))) return st;
  // Any nonzero byte becomes true, so the stored flag is 0 or 1 whatever value the file holds.
  t->texture_applied = v.data[0] != 0;
  if ((st = required(file, set, ulvomxf_key_temporal_processing_applied, 1, &v))) return st;
  t->temporal_processing_applied = v.data[0] != 0;
  if ((st = required(file, set, ulvomxf_key_burst_noise_reduction_applied, 1, &v))) return st;
  t->burst_noise_reduction_applied = v.data[0] != 0;
  if (!gen2) {
    if ((st = required(file, set, ulvomxf_key_texture_noise_reduction_mode, 1, &v))) return st;
    t->u.gen1.noise_reduction_mode = v.data[0];
    if ((st = optional(file, set, ulvomxf_key_texture_noise_reduction_strength, 4, &v, &found))) return st;
    // The strength is optional while the other gen1 items are required, so test its present flag
    // before using the number.
    if (found) t->u.gen1.noise_reduction_strength = {1, floatFromBits(be32(v.data))};
    if ((st = required(file, set, ulvomxf_key_texture_image_sharpness, 4, &v))) return st;
    t->u.gen1.image_sharpness = floatFromBits(be32(v.data));
    if ((st = required(file, set, ulvomxf_key_texture_image_detail, 4, &v))) return st;
    t->u.gen1.image_detail = floatFromBits(be32(v.data));
    return ULVOMXF_OK;
  }
  if ((st = text(file, set, ulvomxf_key_texture_file_name, &t->u.gen2.texture_file_name))) return st;
  if ((st = optional(file, set, ulvomxf_key_texture_data, 0, &v, &found))) return st;
  // Missing texture data does not fail the parse. The empty region set here makes copyBlock
  // produce a block of length 0 and skip its memcpy, so the null pointer is never read. Other
  // lookup errors have already returned above.
  if (!found) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "error finding texture data: %ld (%s), using dummy", -6l, ulvomxf_strerror(-6));
    v = {nullptr, 0};
  }
  return copyBlock(file, v, &t->u.gen2.texture_data);
}

// Decodes an array of three big-endian floats: 4 bytes of count, 4 bytes of element size, then the
// values, hence 8 + 3 * 4 = 20 bytes. Checking the length first makes the header and value reads
// below stay inside the item; the last float occupies bytes 16 to 19.
ulvomxf_status_t cdlArray(const ulvomxf_region_t& v, const char* name, float out[3]) {
  if (v.length != 20) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "CDL %s has invalid length %lu", name, static_cast<unsigned long>(v.length));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (be32(v.data) != 3 || be32(v.data + 4) != 4) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "CDL %s has array parameters %lu/%lu", name, static_cast<unsigned long>(be32(v.data)),
                static_cast<unsigned long>(be32(v.data + 4)));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  for (int i = 0; i < 3; ++i) out[i] = floatFromBits(be32(v.data + 8 + 4 * i));
  return ULVOMXF_OK;
}

// Follows one UID to a correction table set and copies its data into *block. Used by both layouts
// that tbcc understands.
ulvomxf_status_t tbccTable(ulvomxf_file_t* file, const uint8_t* uid, ulvomxf_data_block_t* block) {
  Set set{};
  ulvomxf_status_t st = findSet(file, uid, &ulvomxf_key_color_correction_table, &set);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: TBCC data set not found: %ld (%s)", kWalk, static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  // Replaces the coding findSet derived from the key: items of this set are read with BER lengths,
  // as for the model parameter tables and the 3D LUTs.
  set.ls = 0;
  ulvomxf_region_t v{};
  if ((st = required(file, set, ulvomxf_key_color_correction_table_data, 0, &v))) return st;
  return copyBlock(file, v, block);
}

// One direction of tone/colour correction tables; *map_count gets its ND filter count.
ulvomxf_status_t tbcc(ulvomxf_file_t* file, const Set& set, const ulvomxf_key_t& tables, const ulvomxf_key_t& map,
                      const ulvomxf_key_t& older, ulvomxf_tbcc_data_set_t* t, uint32_t* map_count) {
  *map_count = 0;
  // Reset before any lookup, so when neither layout is present the result is success with no
  // tables and a filter count of 0.
  t->count = 0;
  ulvomxf_region_t v{};
  bool found = false;
  // The tables layout is tried first: a batch of distinct tables plus a separate map that gives a
  // table index per ND filter. When it is found, the key in older is not consulted at all.
  ulvomxf_status_t st = optional(file, set, tables, 0, &v, &found);
  if (st) return st;
  if (found) {
    uint32_t n = 0;
    if (v.length < 8 || be32(v.data + 4) != 16) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid batch element size %u", kWalk, v.length >= 8 ? be32(v.data + 4) : 0u);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    n = be32(v.data) & 0xFF;
    // Checked against the count before it is capped, so a batch that is cut short fails even if
    // the tables kept would fit. Three tables need 8 + 3 * 16 = 56 bytes.
    if (8 + uint64_t{n} * 16 > v.length) return ULVOMXF_ERR_INVALID_DATA;
    if (n > ULVOMXF_MAX_TBCC_TABLES) {
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: limiting to %u TBCC data sets", kWalk, static_cast<unsigned>(ULVOMXF_MAX_TBCC_TABLES));
      n = ULVOMXF_MAX_TBCC_TABLES;
    }
    for (uint32_t i = 0; i < n; ++i)
      if ((st = tbccTable(file, v.data + 8 + i * 16, &t->data[t->count++]))) return st;
    ulvomxf_region_t m{};
    // The map is optional. Without it the tables are kept but *map_count stays 0, and that is the
    // number the caller compares between the two directions.
    if ((st = optional(file, set, map, 0, &m, &found))) return st;
    if (found) {
      if (m.length < 8 || be32(m.data + 4) != 1) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid batch element size %u", kWalk, m.length >= 8 ? be32(m.data + 4) : 0u);
        return ULVOMXF_ERR_INVALID_DATA;
      }
      uint32_t c = be32(m.data) & 0xFF;
      // Map entries are single bytes, so four of them need 8 + 4 = 12 bytes.
      if (8 + uint64_t{c} > m.length) return ULVOMXF_ERR_INVALID_DATA;
      if (c > 16) {
        ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: limiting to %u TBCC map entries", kWalk, 16u);
        c = 16;
      }
      // Since t->count is the number after capping, an entry that points at a dropped table is
      // also rejected. With two tables read, only the values 0 and 1 pass.
      for (uint32_t i = 0; i < c; ++i) {
        // A map entry must name a table that was read.
        if (m.data[8 + i] >= t->count) return ULVOMXF_ERR_INVALID_DATA;
        t->map[i] = m.data[8 + i];
      }
      *map_count = c;
    }
    return ULVOMXF_OK;
  }
  // Fallback layout: one table UID per ND filter, with repeats where filters share a table. The
  // loop below turns it into the same tables-plus-map form, so callers see one result for both
  // layouts.
  if ((st = optional(file, set, older, 0, &v, &found)) || !found) return st;
  uint32_t n = 0;
  if ((st = uidBatch(v, ULVOMXF_MAX_TBCC_TABLES, "%s: limiting to %u TBCC data sets", &n))) return st;
  // Holds pointers to the UIDs inside the batch, not copies, indexed like t->data. It lets a
  // repeated UID reuse the table already read.
  const uint8_t* seen[ULVOMXF_MAX_TBCC_TABLES] = {};
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* uid = v.data + 8 + i * 16;
    // Starting at t->count means "not seen yet"; a match lowers it to the existing table. UIDs A,
    // B, A give two tables, the map 0, 1, 0 and a filter count of 3.
    uint32_t index = t->count;
    for (uint32_t k = 0; k < t->count; ++k)
      if (memcmp(seen[k], uid, 16) == 0) index = k;
    if (index == t->count) {
      if ((st = tbccTable(file, uid, &t->data[t->count]))) return st;
      seen[t->count++] = uid;
    }
    t->map[i] = static_cast<uint8_t>(index);
  }
  *map_count = n;
  return ULVOMXF_OK;
}

// Reads one 3D LUT set with its data and its two colour encodings. Everything but the identifier
// is required, so one missing item fails the LUT and, through the caller, the whole clip.
ulvomxf_status_t lut3d(ulvomxf_file_t* file, const uint8_t* uid, ulvomxf_lut3d_t* l) {
  Set set{};
  ulvomxf_status_t st = findSet(file, uid, &ulvomxf_key_3d_lut, &set);
  if (st) return st;
  // Affects only this set's own items. The colour encodings below are separate sets, and
  // colorEncoding works out their coding itself.
  set.ls = 0;
  ulvomxf_region_t v{};
  if ((st = required(file, set, ulvomxf_key_3d_lut_scaling_factor, 4, &v))) return st;
  l->scaling_factor = be32(v.data);
  if ((st = required(file, set, ulvomxf_key_3d_lut_normalization_gain, 4, &v))) return st;
  l->normalization_gain = floatFromBits(be32(v.data));
  if ((st = required(file, set, ulvomxf_key_3d_lut_normalization_offset, 4, &v))) return st;
  l->normalization_offset = floatFromBits(be32(v.data));
  if ((st = required(file, set, ulvomxf_key_3d_lut_mesh_points_per_channel, 2, &v))) return st;
  l->mesh_points_per_channel = be16(v.data);
  if ((st = required(file, set, ulvomxf_key_3d_lut_data, 0, &v))) return st;
  if ((st = copyBlock(file, v, &l->lut_3d_data))) return st;
  if ((st = required(file, set, ulvomxf_key_3d_lut_data_layout, 16, &v))) return st;
  memcpy(l->data_layout, v.data, 16);
  // The item's 16 bytes are the instance UID of another set, not the encoding itself, so they go
  // straight to colorEncoding for a second lookup.
  if ((st = required(file, set, ulvomxf_key_3d_lut_source_color_encoding, 16, &v))) return st;
  if ((st = colorEncoding(file, v.data, &l->source_color_encoding))) return st;
  if ((st = required(file, set, ulvomxf_key_3d_lut_target_color_encoding, 16, &v))) return st;
  if ((st = colorEncoding(file, v.data, &l->target_color_encoding))) return st;
  return text(file, set, ulvomxf_key_3d_lut_identifier, &l->identifier);
}

// Reads the colour settings of a clip: flags, scene encoding, CDL values, look texts, 3D LUTs and
// both directions of correction tables. The two tbcc calls come last because their filter counts
// have to be compared before nd_filter_count can be set.
ulvomxf_status_t colorProcessing(ulvomxf_file_t* file, const uint8_t* uid, ulvomxf_color_processing_t* c) {
  Set set{};
  ulvomxf_status_t st = findSet(file, uid, &ulvomxf_key_color_processing, &set);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: Clip Color Processing not found: %ld (%s)", kWalk, static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  ulvomxf_region_t v{};
  bool found = false;
  if ((st = required(file, set, ulvomxf_key_white_balance_applied, 1, &v))) return st;
  c->white_balance_applied = v.data[0] != 0;
  if ((st = required(file, set, ulvomxf_key_scene_color_encoding, 16, &v))) return st;
  if ((st = colorEncoding(file, v.data, &c->scene_color_encoding))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: Scene Color Encoding parsing failed: %ld / %s", kWalk, static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  if ((st = required(file, set, ulvomxf_key_color_look_applied, 1, &v))) return st;
  c->color_look_applied = v.data[0] != 0;
  if ((st = required(file, set, ulvomxf_key_look_modified, 1, &v))) return st;
  c->look_modified = v.data[0] != 0;
  // Size 0 lets any length through, so that cdlArray can report a wrong one by name. The || runs
  // cdlArray only after a successful lookup, when v is valid.
  if ((st = required(file, set, ulvomxf_key_cdl_slope, 0, &v)) || (st = cdlArray(v, "slope", c->cdl_slope))) return st;
  if ((st = required(file, set, ulvomxf_key_cdl_offset, 0, &v)) || (st = cdlArray(v, "offset", c->cdl_offset))) return st;
  if ((st = required(file, set, ulvomxf_key_cdl_power, 0, &v)) || (st = cdlArray(v, "power", c->cdl_power))) return st;
  if ((st = required(file, set, ulvomxf_key_cdl_saturation, 0, &v))) return st;
  // Unlike the three arrays, saturation is a bare 4-byte float with no count and element size in
  // front.
  if (v.length != 4) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "CDL saturation has invalid length %lu", static_cast<unsigned long>(v.length));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  c->cdl_saturation = floatFromBits(be32(v.data));
  if ((st = u32opt(file, set, ulvomxf_key_look_intensity, &c->look_intensity))) return st;
  if ((st = text(file, set, ulvomxf_key_look_file_name, &c->look_file_name))) return st;
  if ((st = text(file, set, ulvomxf_key_look_note, &c->look_note))) return st;
  if ((st = text(file, set, ulvomxf_key_video_rendering_version, &c->video_rendering_version))) return st;
  if ((st = optional(file, set, ulvomxf_key_3d_luts, 0, &v, &found))) return st;
  c->lut_3d_count = 0;
  if (found) {
    uint32_t n = 0;
    if ((st = uidBatch(v, ULVOMXF_MAX_LUT3DS, "%s: limiting to %u 3D LUTs", &n))) return st;
    for (uint32_t i = 0; i < n; ++i) {
      // Entry i is filled in place and counted afterwards, so lut_3d_count covers only LUTs read
      // completely. The error below is logged for any failure inside the LUT, not just for a
      // missing set.
      if ((st = lut3d(file, v.data + 8 + i * 16, &c->lut_3ds[i]))) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: LUT3D index %u not found: %ld (%s)", kWalk, i, static_cast<long>(st), ulvomxf_strerror(st));
        return st;
      }
      ++c->lut_3d_count;
    }
  }
  uint32_t forward = 0, inverse = 0;
  if ((st = tbcc(file, set, ulvomxf_key_forward_color_correction_tables, ulvomxf_key_forward_color_correction_map,
                 ulvomxf_key_forward_color_correction, &c->forward_tbcc, &forward)))
    return st;
  if ((st = tbcc(file, set, ulvomxf_key_inverse_color_correction_tables, ulvomxf_key_inverse_color_correction_map,
                 ulvomxf_key_inverse_color_correction, &c->inverse_tbcc, &inverse)))
    return st;
  // Compares map entries per direction, not tables: three filters sharing one forward table but
  // using three inverse tables still match at 3. Zero on both sides also passes, as when a clip
  // has no correction tables.
  if (forward != inverse) {
    ulvomxf_log(ULVOMXF_LOG_ERROR,
                "%s: invalid tbcc data - forward tbcc data count %u does not match inverse tbcc data count %u (= ND filter count)",
                kWalk, forward, inverse);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  c->nd_filter_count = forward;
  return ULVOMXF_OK;
}

// Walks from the clip set to the sensor set, from there to its dimensions and rectangle sets, and
// finally to the colour processing set. v, w and d hold items of different levels, so reading a
// nested set does not overwrite the outer item.
ulvomxf_status_t clip(ulvomxf_file_t* file, const Set& set, ulvomxf_clip_subdescriptor_t* c) {
  ulvomxf_region_t v{};
  bool found = false;
  ulvomxf_status_t st = optional(file, set, ulvomxf_key_image_checksum_type, 1, &v, &found);
  if (st) return st;
  if (found) c->image_checksum_type = {1, v.data[0]};
  if ((st = required(file, set, ulvomxf_key_image_sensor_characteristics, 16, &v))) return st;
  Set sensor{};
  if ((st = findSet(file, v.data, &ulvomxf_key_sensor_characteristics, &sensor))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: Image Sensor Characteristics not found: %ld (%s)", kWalk, static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  ulvomxf_sensor_characteristics_t& s = c->sensor_characteristics;
  ulvomxf_region_t w{};
  if ((st = required(file, sensor, ulvomxf_key_sensor_name, 0, &w))) return st;
  // Sensor name is required, so it does not go through text, and it needs its own check against
  // the fixed array before the copy.
  if (w.length > sizeof s.sensor_name.data) return ULVOMXF_ERR_INVALID_DATA;
  memcpy(s.sensor_name.data, w.data, w.length);
  s.sensor_name.length = static_cast<uint32_t>(w.length);
  if ((st = required(file, sensor, ulvomxf_key_sensor_pixel_pitch, 4, &w))) return st;
  s.sensor_pixel_pitch = floatFromBits(be32(w.data));
  if ((st = required(file, sensor, ulvomxf_key_overall_sensor_dimensions, 16, &w))) return st;
  Set dims{};
  if ((st = findSet(file, w.data, &ulvomxf_key_sensor_dimensions, &dims))) return st;
  ulvomxf_region_t d{};
  if ((st = required(file, dims, ulvomxf_key_sensor_width, 4, &d))) return st;
  s.overall_sensor_dimensions.sensor_width = floatFromBits(be32(d.data));
  if ((st = required(file, dims, ulvomxf_key_sensor_height, 4, &d))) return st;
  s.overall_sensor_dimensions.sensor_height = floatFromBits(be32(d.data));
  if ((st = required(file, sensor, ulvomxf_key_sensor_acquisition_rectangle, 16, &w))) return st;
  Set rect{};
  if ((st = findSet(file, w.data, &ulvomxf_key_rectangle, &rect))) return st;
  // r and rk must stay in the same order, as entry i of rk is the key whose 16-bit value goes to
  // entry i of r.
  uint16_t* r[] = {&s.sensor_acquisition_rectangle.top_offset, &s.sensor_acquisition_rectangle.left_offset,
                   &s.sensor_acquisition_rectangle.width, &s.sensor_acquisition_rectangle.height};
  const ulvomxf_key_t* rk[] = {&ulvomxf_key_rectangle_top_offset, &ulvomxf_key_rectangle_left_offset,
                               &ulvomxf_key_rectangle_width, &ulvomxf_key_rectangle_height};
  for (int i = 0; i < 4; ++i) {
    if ((st = required(file, rect, *rk[i], 2, &d))) return st;
    *r[i] = be16(d.data);
  }
  if ((st = optional(file, sensor, ulvomxf_key_sensor_user_pixel_mask_active, 1, &w, &found))) return st;
  // An absent item means false. The test of found must come first, because w.data is meaningful
  // only when the item was there.
  s.sensor_user_pixel_mask_active = found && w.data[0] != 0;
  if ((st = optional(file, sensor, ulvomxf_key_sensor_user_pixel_mask_data, 0, &w, &found))) return st;
  if (found) {
    if ((st = copyBlock(file, w, &s.sensor_user_pixel_mask_data.value))) return st;
    s.sensor_user_pixel_mask_data.present = 1;
  }
  if ((st = required(file, set, ulvomxf_key_clip_color_processing, 16, &v))) return st;
  return colorProcessing(file, v.data, &c->color_processing);
}

// Reserves the structure behind *block on first use and keeps it afterwards, so a second
// subdescriptor of the same kind is parsed into the same structure. No constructor runs, so T must
// be a plain C structure. On failure *block stays null.
template <typename T>
ulvomxf_status_t reserveOnce(ulvomxf_file_t* file, T** block, const char* what) {
  if (*block) return ULVOMXF_OK;
  void* p = nullptr;
  ulvomxf_status_t st = ulvomxf_static_metadata_buffer_reserve(file, sizeof(T), &p);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not alloc buffer for %s", kWalk, what);
    return st;
  }
  *block = static_cast<T*>(p);
  return ULVOMXF_OK;
}

}  // namespace

// Entry point: batch is the raw item with the subdescriptor UIDs, and results go to the picture
// descriptor inside file. UIDs are handled in stored order, and the first one that fails to
// resolve or parse ends the walk with its status; a null argument is refused before anything is
// read.
extern "C" ulvomxf_status_t ulvomxf_picture_essence_subdescriptors_parse(ulvomxf_file_t* file, const ulvomxf_region_t* batch) {
  if (!file || !batch) return ULVOMXF_ERR_BAD_PARAMETER;
  ulvomxf_picture_essence_descriptor& d = file->rd.picture;
  uint32_t n = 0;
  // The batch's element size must be 16 and its UIDs inside the item.
  if (ulvomxf_batch_check(batch, 16, &n)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid sub-descriptors batch", kWalk);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* uid = batch->data + 8 + uint64_t{i} * 16;
    const uint8_t* key = nullptr;
    Set set{};
    // No wanted type is given here, unlike in findSet, because the kind is not known yet. The key
    // that comes back decides which parser runs.
    ulvomxf_status_t st = ulvomxf_find_set_by_instance_uid(file, uid, &key, nullptr, &set.value);
    if (st == ULVOMXF_OK) st = ulvomxf_local_set_length_length_from_ul(key, &set.ls);
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: subdescriptor #%u of stream %u not found: %ld (%s)", kWalk, i, 0u, static_cast<long>(st),
                  ulvomxf_strerror(st));
      return st;
    }
    // Names the branch taken, for the log lines after the chain; each branch that reaches them has
    // to set it.
    const char* kind = nullptr;
    if (ulvomxf_check_key(key, &ulvomxf_key_clip_subdescriptor) == 0) {
      kind = "clip subdescriptor";
      if ((st = reserveOnce(file, &d.clip_subdescriptor, kind)) == 0) {
        memcpy(d.clip_subdescriptor->key, key, 16);
        st = clip(file, set, d.clip_subdescriptor);
      }
    } else if (ulvomxf_check_key(key, &ulvomxf_key_picture_essence_processing_subdescriptor) == 0 ||
               ulvomxf_check_key(key, &ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor) == 0 ||
               ulvomxf_check_key(key, &ulvomxf_key_ulvocore_picture_essence_processing_subdescriptor) == 0) {
      // Narrows the three accepted keys to the number processing expects: 1 for ulvoraw, 2 for
      // ULVOCORE, 0 for the plain one.
      const int form = ulvomxf_check_key(key, &ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor) == 0    ? 1
                       : ulvomxf_check_key(key, &ulvomxf_key_ulvocore_picture_essence_processing_subdescriptor) == 0 ? 2
                                                                                                                       : 0;
      kind = form == 1 ? "ulvoraw picture essence processing subdescriptor"
             : form == 2 ? "ULVOCORE picture essence processing subdescriptor"
                         : "picture essence processing subdescriptor";
      memcpy(d.image_essence_processing_subdescriptor->key, key, 16);
      st = processing(file, set, d.image_essence_processing_subdescriptor, form);
    } else if (ulvomxf_check_key(key, &ulvomxf_key_texture_gen1_processing_subdescriptor) == 0 ||
               ulvomxf_check_key(key, &ulvomxf_key_texture_gen2_processing_subdescriptor) == 0) {
      const bool gen2 = ulvomxf_check_key(key, &ulvomxf_key_texture_gen2_processing_subdescriptor) == 0;
      kind = gen2 ? "texture gen2 processing subdescriptor" : "texture gen1 processing subdescriptor";
      // The structure must exist before its key is stored and the parser runs, so a failed
      // reservation skips both and is reported by the common check below.
      if ((st = reserveOnce(file, &d.texture_processing_subdescriptor, kind)) == 0) {
        memcpy(d.texture_processing_subdescriptor->key, key, 16);
        st = texture(file, set, d.texture_processing_subdescriptor, gen2);
      }
    } else if (ulvomxf_check_key(key, &ulvomxf_key_container_constraints_sub_descriptor) == 0) {
      // A known kind from which nothing is read, so it is passed over without the log line or the
      // status check below.
      continue;
    } else {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no matching type for subdescriptor #%u of stream %u found, UL %s", kWalk, i, 0u,
                  ulvomxf_ul_pretty_format(key));
      return ULVOMXF_OK;
    }
    // Logged after the parser has run and before its status is checked, so this line also appears
    // for a subdescriptor whose parsing failed.
    ulvomxf_log(ULVOMXF_LOG_DETAIL, "found %s", kind);
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: parsing %s %u failed: %ld (%s)", kWalk, kind, i, static_cast<long>(st), ulvomxf_strerror(st));
      return st;
    }
  }
  return ULVOMXF_OK;
}
