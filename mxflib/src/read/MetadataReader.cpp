/*
 * Fetches metadata from a file opened for reading: descriptive items, XML and identifications from
 * the header region, and one dynamic record per frame from its content package. For a frame, the
 * index gives the byte range, the range is read through a window, and ulvomxf_dyn_metadata chooses
 * between two parsers by data stream count and frame metadata variant. The same choice is made
 * wherever a byte range is cut out, so those tests must stay in step. Several getters return
 * pointers into the reader state instead of copies, so later calls that refill that state change
 * what the caller sees. Some of them depend on an earlier call having filled it.
 */
#include <cinttypes>
#include <cstring>
#include <initializer_list>
#include <tuple>
#include <utility>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "core/SetItems.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/legacy.h"
#include "ulvomxf/metadata.h"

using namespace ulvomxf;

namespace {


// Copies a payload to the front of the static metadata buffer.
ulvomxf_status_t keepPayload(ulvomxf_file_t* file, const ulvomxf_region_t& v, const uint8_t** out) {
  const uint64_t used = uint64_t{file->static_metadata_fill} + file->static_metadata_reserved;
  const uint64_t room = file->static_metadata_size > used ? file->static_metadata_size - used : 0;
  // A payload is copied whole or not at all, and the fill moves only after the copy.
  if (!file->static_metadata || v.length > room) return ULVOMXF_ERR_NO_SPACE;
  uint8_t* p = file->static_metadata + file->static_metadata_fill;
  // An empty payload may come with a null data pointer, which memcpy must not be given even for 0
  // bytes. The result pointer is still set.
  if (v.length) memcpy(p, v.data, v.length);
  file->static_metadata_fill += static_cast<uint32_t>(v.length);
  *out = p;
  return ULVOMXF_OK;
}

ulvomxf_status_t textItem(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key, uint8_t ls,
                          ulvomxf_utf16_string_t* out, bool* present) {
  return setItemText(file, set, key, {"ulvomxf_dyn_metadata", 0, ItemNeed::Quiet, ls}, out, present);
}

// An item of a universal set (16-byte label, BER length); -6 when absent, -9 for another length.
ulvomxf_status_t universalItem(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key,
                               uint64_t size, const uint8_t** out) {
  ulvomxf_region_t v{};
  const ulvomxf_status_t st = setItem(file, set, key, {"ulvomxf_dyn_metadata", size, ItemNeed::Quiet, kUniversalSet}, &v);
  if (st) return st;
  *out = v.data;
  return ULVOMXF_OK;
}

// An optional 4-byte item of a universal set: absent leaves *f not present; `decode` turns the
// big-endian value into the member's type.
template <typename Opt, typename Decode>
ulvomxf_status_t optional4(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key, Opt* f,
                           Decode decode) {
  const uint8_t* p = nullptr;
  ulvomxf_status_t st = universalItem(file, set, key, 4, &p);
  // Cleared before the status is looked at, so an item with a wrong length does not leave an old
  // value marked as present.
  f->present = 0;
  if (st == ULVOMXF_ERR_NO_MATCHING_KEY) return ULVOMXF_OK;
  if (st) return st;
  *f = {1, decode(be32(p))};
  return ULVOMXF_OK;
}

ulvomxf_status_t optFloat(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key,
                          ulvomxf_opt_float_t* f) {
  return optional4(file, set, key, f, floatFromBits);
}

ulvomxf_status_t optU32(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key,
                        ulvomxf_opt_u32_t* f) {
  return optional4(file, set, key, f, [](uint32_t v) { return v; });
}

// Finds a set and insists that it holds a 16-byte data stream id. The id is neither compared nor
// handed on; a set without it fails like a set that is missing.
ulvomxf_status_t findSet(ulvomxf_file_t* file, const ulvomxf_region_t& region, const ulvomxf_key_t& key,
                         ulvomxf_region_t* set) {
  uint8_t fs = 0;
  ulvomxf_status_t st = ulvomxf_find_section_with_len(file, set, &fs, &region, &key);
  if (st) return st;
  const uint8_t* id = nullptr;
  return universalItem(file, *set, ulvomxf_key_data_stream_id, 16, &id);
}

// Reads an array of 32-bit values stored as a batch: 8 bytes of header, then the entries. The
// output array and the count are written only after all checks have passed, so on an error both
// keep what the caller put there.
ulvomxf_status_t arrayItem(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key, uint32_t* out,
                           uint32_t capacity, uint32_t* count) {
  ulvomxf_region_t v{};
  uint8_t fs = 0;
  ulvomxf_status_t st = ulvomxf_find_section_with_len(file, &v, &fs, &set, &key);
  if (st) return st;
  if (v.length < 8) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: section too small for an array", "ulvomxf_read_universal_set_array_item");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  uint32_t n = 0;
  // The length has to match exactly: 3 entries need 3 * 4 + 8 = 20 bytes. The product is taken in
  // 64 bits so that a huge count cannot wrap to a matching value.
  if (ulvomxf_batch_check(&v, 4, &n) || uint64_t{n} * 4 + 8 != v.length) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: section length does not match array size", "ulvomxf_read_universal_set_array_item");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (n > capacity) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %u entries of %s exceed %u", "ulvomxf_parse_frame_capture", n, key.item_name, capacity);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  for (uint32_t i = 0; i < n; ++i) out[i] = be32(v.data + 8 + 4 * i);
  *count = n;
  return ULVOMXF_OK;
}

// Fills a record from the supplemental data element of a content package. The camera position,
// lens and frame capture sets must all be present. Items of the first two may be missing, but most
// of the frame capture items are required. An error after the element has been found leaves the
// record partly filled.
ulvomxf_status_t parseDataItem(ulvomxf_file_t* file, const ulvomxf_region_t& cp, ulvomxf_dynamic_metadata_t* r) {
  ulvomxf_region_t data{};
  uint8_t fs = 0;
  ulvomxf_status_t st = ulvomxf_find_section_with_len(file, &data, &fs, &cp, &ulvomxf_key_supplemental_data_element);
  if (st) return st;
  // Done only after the element was found, so a package without one leaves the caller's record
  // untouched.
  memset(r, 0, sizeof *r);
  ulvomxf_region_t set{};
  if ((st = findSet(file, data, ulvomxf_key_camera_position_and_orientation, &set))) return st;
  if ((st = optFloat(file, set, ulvomxf_key_x_coordinate, &r->x_coordinate))) return st;
  if ((st = optFloat(file, set, ulvomxf_key_y_coordinate, &r->y_coordinate))) return st;
  if ((st = optFloat(file, set, ulvomxf_key_tilt, &r->tilt))) return st;
  if ((st = optFloat(file, set, ulvomxf_key_roll, &r->roll))) return st;
  if ((st = optFloat(file, set, ulvomxf_key_z_coordinate, &r->z_coordinate))) return st;
  if ((st = optFloat(file, set, ulvomxf_key_pan, &r->pan))) return st;
  {
    ulvomxf_region_t v{};
    uint8_t f2 = 0;
    st = ulvomxf_find_section_with_len(file, &v, &f2, &set, &ulvomxf_key_coordinate_reference_system);
    if (st == ULVOMXF_OK) {
      uint64_t n = v.length;
      // A text that is too long is cut to the field and not refused. It then fills the field
      // without a terminator, so readers must go by the stored length.
      if (n > sizeof r->coordinate_reference_system.text) {
        ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: coordinate reference system of %" PRIu64 " bytes cut to 256", "ulvomxf_dyn_metadata", n);
        n = sizeof r->coordinate_reference_system.text;
      }
      memcpy(r->coordinate_reference_system.text, v.data, n);
      r->coordinate_reference_system.length = static_cast<uint32_t>(n);
      r->coordinate_reference_system.present = 1;
    } else if (st != ULVOMXF_ERR_NO_MATCHING_KEY) {
      return st;
    }
  }
  if ((st = findSet(file, data, ulvomxf_key_lens_configuration, &set))) return st;
  // Pairs a key with the record field it fills, so that the lens items share one loop. The table
  // holds pointers into the caller's record and is therefore built anew on each call.
  struct U32Item {
    const ulvomxf_key_t* key;
    ulvomxf_opt_u32_t* field;
  };
  const U32Item lens[] = {
      {&ulvomxf_key_focus_distance_metric, &r->focus_distance_metric},
      {&ulvomxf_key_focus_distance_imperial, &r->focus_distance_imperial},
      {&ulvomxf_key_linear_iris, &r->linear_iris},
      {&ulvomxf_key_entrance_pupil_offset, &r->entrance_pupil_offset},
      {&ulvomxf_key_axial_nominal_focal_length, &r->axial_nominal_focal_length},
      {&ulvomxf_key_axial_effective_focal_length, &r->axial_effective_focal_length},
      {&ulvomxf_key_lens_raw_encoder_value_focus, &r->lens_raw_encoder_value_focus},
      {&ulvomxf_key_motor_raw_encoder_value_focus, &r->motor_raw_encoder_value_focus},
      {&ulvomxf_key_lens_raw_encoder_value_iris, &r->lens_raw_encoder_value_iris},
      {&ulvomxf_key_motor_raw_encoder_value_iris, &r->motor_raw_encoder_value_iris},
      {&ulvomxf_key_lens_raw_encoder_value_focal_length, &r->lens_raw_encoder_value_focal_length},
      {&ulvomxf_key_motor_raw_encoder_value_focal_length, &r->motor_raw_encoder_value_focal_length},
      {&ulvomxf_key_uncompensated_focus_distance_metric, &r->uncompensated_focus_distance_metric},
      {&ulvomxf_key_uncompensated_focus_distance_imperial, &r->uncompensated_focus_distance_imperial},
      {&ulvomxf_key_uncompensated_linear_iris, &r->uncompensated_linear_iris},
      {&ulvomxf_key_uncompensated_entrance_pupil_offset, &r->uncompensated_entrance_pupil_offset},
      {&ulvomxf_key_uncompensated_axial_nominal_focal_length, &r->uncompensated_axial_nominal_focal_length},
      {&ulvomxf_key_uncompensated_axial_effective_focal_length, &r->uncompensated_axial_effective_focal_length},
  };
  // A missing item is fine and leaves its field not present; an item of the wrong length stops the
  // parse.
  for (const U32Item& i : lens)
    if ((st = optU32(file, set, *i.key, i.field))) return st;
  {
    const uint8_t* p = nullptr;
    st = universalItem(file, set, ulvomxf_key_optical_image_stabilization, 1, &p);
    if (st == ULVOMXF_OK)
      r->optical_image_stabilization = {1, p[0]};
    else if (st != ULVOMXF_ERR_NO_MATCHING_KEY)
      return st;
  }
  if ((st = findSet(file, data, ulvomxf_key_frame_capture, &set))) return st;
  const uint8_t* p = nullptr;
  // From here to the sensor sample rate the items are required. A missing one returns its status
  // and ends the parse, unlike the optional items before it.
  if ((st = universalItem(file, set, ulvomxf_key_exposure_time, 8, &p))) return st;
  // The 8 bytes are two big-endian 32-bit numbers, numerator first.
  r->exposure_time = {be32(p), be32(p + 4)};
  if ((st = universalItem(file, set, ulvomxf_key_averaged_frames, 4, &p))) return st;
  r->averaged_frames = be32(p);
  if ((st = universalItem(file, set, ulvomxf_key_exposure_index, 4, &p))) return st;
  r->exposure_index = be32(p);
  if ((st = universalItem(file, set, ulvomxf_key_nd_filter_index, 2, &p))) return st;
  r->nd_filter_index = be16(p);
  if ((st = universalItem(file, set, ulvomxf_key_color_temperature, 2, &p))) return st;
  r->color_temperature = be16(p);
  if ((st = universalItem(file, set, ulvomxf_key_tint, 4, &p))) return st;
  r->tint = floatFromBits(be32(p));
  if ((st = universalItem(file, set, ulvomxf_key_sensor_sample_rate, 8, &p))) return st;
  r->sensor_sample_rate = {be32(p), be32(p + 4)};
  if ((st = optFloat(file, set, ulvomxf_key_nd_filter_density, &r->nd_filter_density))) return st;
  // Checksums are kept as stored.
  for (auto [key, field] : {std::pair{&ulvomxf_key_image_checksum, &r->image_checksum},
                            std::pair{&ulvomxf_key_secondary_image_checksum, &r->secondary_image_checksum}}) {
    st = universalItem(file, set, *key, 4, &p);
    if (st == ULVOMXF_OK) {
      field->present = 1;
      // Copied without the be32 step used for the other 4-byte items, so the number it reads as
      // depends on the byte order of the host.
      memcpy(&field->value, p, 4);
    } else if (st != ULVOMXF_ERR_NO_MATCHING_KEY) {
      return st;
    }
  }
  uint32_t ids = 0, values = 0;
  st = arrayItem(file, set, ulvomxf_key_linked_anc_device_id, r->linked_anc_device_id, ULVOMXF_MAX_ANC_ENTRIES, &ids);
  // Without device ids the frame has no such entries, which is a valid end of the record; the data
  // array is then not looked for.
  if (st == ULVOMXF_ERR_NO_MATCHING_KEY) {
    r->anc_count = 0;
    return ULVOMXF_OK;
  }
  if (st) return st;
  // Once there are ids, the data array is required too, so a missing key is an error here.
  if ((st = arrayItem(file, set, ulvomxf_key_anc_device_dynamic_data, r->anc_device_dynamic_data, ULVOMXF_MAX_ANC_ENTRIES,
                      &values)))
    return st;
  // Ids and values are paired by position, so the two arrays must have the same number of entries.
  if (ids != values) {
    ulvomxf_log(ULVOMXF_LOG_ERROR,
                "%s: element count for linked anc device id (%d) and anc device dynamic data (%d) does not match",
                "ulvomxf_parse_frame_capture", static_cast<int>(ids), static_cast<int>(values));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  r->anc_count = static_cast<uint16_t>(ids);
  return ULVOMXF_OK;
}

// Fills a record from the picture metadata set, for files without a data stream. It walks the
// elements of the set until one contains the lens unit set, takes the wrapped binary block from
// there and has it converted. The first such element decides the result, whether good or bad. The
// record is cleared before the search, so it is changed even when nothing is found.
ulvomxf_status_t parsePictureMetadataSet(ulvomxf_file_t* file, const ulvomxf_region_t& cp, ulvomxf_dynamic_metadata_t* r) {
  const char* fn = "ulvomxf_dyn_metadata";
  memset(r, 0, sizeof *r);
  // Default for the averaged frame count, set before the conversion so that the converter can
  // still replace it.
  r->averaged_frames = 1;
  ulvomxf_region_t pms{};
  uint8_t fs = 0;
  ulvomxf_status_t st = ulvomxf_find_section_with_len(file, &pms, &fs, &cp, &ulvomxf_key_picture_metadata_set);
  if (st) return st;
  if (pms.length < 3 || pms.data[0] != 0x88) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: parse error in picture metadata set", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  uint64_t at = 0;
  // An element is one tag byte, a 2-byte big-endian length and the value. The bytes 88 00 10
  // announce 16 bytes of value, so the next element starts 19 bytes further on. One or two bytes
  // left over at the end are ignored.
  while (at + 3 <= pms.length) {
    const uint64_t len = be16(pms.data + at + 1);
    // Compared by subtraction, which cannot wrap because the loop condition guarantees at least 3
    // bytes from this position.
    if (len > pms.length - at - 3) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: parse error in picture metadata set", fn);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    const ulvomxf_region_t element{pms.data + at + 3, len};
    ulvomxf_region_t lens{};
    uint8_t lfs = 0;
    // More than one element may carry the tag 0x88. Those without the lens unit set are stepped
    // over like other tags.
    if (pms.data[at] == 0x88 &&
        ulvomxf_find_section_with_len(file, &lens, &lfs, &element, &ulvomxf_key_rdd18_lens_unit_metadata_set) == 0) {
      ulvomxf_region_t block{};
      uint8_t bfs = 2;
      st = ulvomxf_find_local_tag_via_key(file, &block, &lens, &ulvomxf_key_ulvo_dynamic_binary_metadata_wrapping, &bfs, 0);
      if (st) return st;
      // The converter is given only a pointer, so the exact size has to be checked here.
      if (block.length != ULVOMXF_LEGACY_FRAME_BLOCK_SIZE) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: dynamic metadata block has wrong size %lu", fn, static_cast<unsigned long>(block.length));
        return ULVOMXF_ERR_INVALID_DATA;
      }
      if (ulvomxf_dynmeta_legacy_to_dynmeta(block.data, r, 1, 0)) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: conversion of legacy metadata failed.", fn);
        return ULVOMXF_ERR_INVALID_DATA;
      }
      // The clip's legacy header adds its per-clip values.
      if (file->rd.has_legacy_header) ulvomxf_add_4k_legacy_to_dynmeta(file->rd.legacy_header, r);
      return ULVOMXF_OK;
    }
    at += 3 + len;
  }
  return ULVOMXF_ERR_NO_MATCHING_KEY;
}

}  // namespace

extern "C" {

// Rebuilds the list of descriptive metadata items. The framework in the header region names its
// sets in a batch of 16-byte references, and each reference is resolved to a set whose name, media
// type, payload and optional schema are stored. On an error the items finished before it stay in
// the list.
ulvomxf_status_t ulvomxf_read_ulvo_metadata_rdd55(ulvomxf_file_t* file) {
  ULVOMXF_CHECK_READ_FILE(file);
  const char* fn = __func__;
  ulvomxf_descriptive_metadata_t& dm = file->rd.dm;
  // The list starts afresh, while the payloads are appended behind the current fill of the static
  // metadata buffer.
  dm.count = 0;
  ulvomxf_region_t framework{};
  uint8_t fs = 0;
  if (ulvomxf_find_section_with_len(file, &framework, &fs, &file->header_region,
                                    &ulvomxf_key_clip_descriptive_metadata_framework)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no descriptive metadata framework found", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  ulvomxf_region_t batch{};
  uint8_t bfs = 2;
  ulvomxf_status_t st = ulvomxf_find_local_tag_via_key(file, &batch, &framework, &ulvomxf_key_descriptive_metadata, &bfs, 1);
  // A framework that refers to no sets is valid and gives an empty list.
  if (st == ULVOMXF_ERR_NO_MATCHING_KEY) {
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: descriptive metadata framework is empty", fn);
    return ULVOMXF_OK;
  }
  if (st) return st;
  uint32_t count = 0;
  if (ulvomxf_batch_check(&batch, 16, &count)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: DM batch size %lu invalid", fn,
                static_cast<unsigned long>(batch.length >= 8 ? be32(batch.data + 4) : 0));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // Checked before the loop because the item array has a fixed number of slots and the loop does
  // not test for a free one.
  if (count > ULVOMXF_MAX_DM_ITEMS) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: too much descriptive metadata (%u/%u supported)", fn, count,
                static_cast<unsigned>(ULVOMXF_MAX_DM_ITEMS));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ulvomxf_region_t set{};
    uint8_t ber = 0;
    if ((st = ulvomxf_find_dm_by_index(file, &batch, &set, &ber, i))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: descriptive metadata set #%u not found", fn, i);
      return st;
    }
    // The lookups below take 0 for a set with BER lengths and 2 for one with 2-byte lengths.
    const uint8_t ls = ber ? 0 : 2;
    ulvomxf_dm_item_t& item = dm.items[dm.count];
    memset(&item, 0, sizeof item);
    bool present = false;
    // The name and the media type are required. If one is absent its status is returned as well,
    // only without the log line for an invalid value.
    if ((st = textItem(file, set, ulvomxf_key_descriptive_metadata_name, ls, &item.name, &present))) {
      if (st == ULVOMXF_ERR_INVALID_DATA) ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid dm name", fn);
      return st;
    }
    if ((st = textItem(file, set, ulvomxf_key_descriptive_metadata_media_type, ls, &item.media_type, &present))) {
      if (st == ULVOMXF_ERR_INVALID_DATA) ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid dm media type", fn);
      return st;
    }
    ulvomxf_region_t payload{};
    uint8_t pfs = ls;
    if ((st = ulvomxf_find_local_tag_via_key(file, &payload, &set, &ulvomxf_key_descriptive_metadata_payload, &pfs, 1))) return st;
    // The payload is copied into the static metadata buffer, so the item points there and not into
    // the set it came from.
    if ((st = keepPayload(file, payload, &item.payload))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: not enough buffer for dm payload", fn);
      return st;
    }
    item.payload_length = static_cast<uint32_t>(payload.length);
    st = textItem(file, set, ulvomxf_key_descriptive_metadata_schema_uri, ls, &item.schema_uri, &present);
    // Only the schema URI may be absent. The flag below is the one left by this last lookup, since
    // the three text lookups share it.
    if (st && st != ULVOMXF_ERR_NO_MATCHING_KEY) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid dm schema uri", fn);
      return st;
    }
    item.schema_uri_present = present ? 1 : 0;
    // Counted only when complete, so a slot abandoned halfway is not visible to callers.
    ++dm.count;
  }
  return ULVOMXF_OK;
}

// Records where the XML element lies, and must run before ulvomxf_clip_xml_metadata_get can return
// anything. The old entry is cleared first, so a failed search also makes that getter report
// nothing.
ulvomxf_status_t ulvomxf_find_xdcam_xml_metadata(ulvomxf_file_t* file) {
  ULVOMXF_CHECK_READ_FILE(file);
  ulvomxf_xml_metadata_t& x = file->rd.xml;
  memset(&x, 0, sizeof x);
  ulvomxf_region_t v{};
  uint8_t fs = 0;
  if (ulvomxf_find_section_with_len(file, &v, &fs, &file->header_region, &ulvomxf_key_amwa_xml_metadata))
    return ULVOMXF_ERR_NOT_AVAILABLE;
  // The data pointer refers to the header region itself, not to a copy, and the last value is the
  // offset from the start of that region, not from the start of the file.
  x = {1, v.length, v.data, static_cast<uint64_t>(v.data - file->header_region.data)};
  return ULVOMXF_OK;
}

// Parses metadata bytes that the caller already holds. A file with data streams, or with frame
// metadata variant 3, keeps them in a data element; otherwise they sit in the picture metadata
// set.
ulvomxf_status_t ulvomxf_dyn_metadata(ulvomxf_file_t* file, const ulvomxf_region_t* cp, ulvomxf_dynamic_metadata_t* record) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!cp || !cp->data || !record) return ULVOMXF_ERR_BAD_PARAMETER;
  if (file->rd.data_streams > 0 || file->rd.dynamic_metadata_variant == 3) return parseDataItem(file, *cp, record);
  return parsePictureMetadataSet(file, *cp, record);
}

// Computes which bytes of the file hold a frame's metadata. Without data streams that is the front
// of the content package up to the next element. With them it is the tail, from the first data
// element to the end of the package.
ulvomxf_status_t ulvomxf_get_cp_metadata_offset(ulvomxf_file_t* file, uint64_t frame, uint64_t* offset, uint32_t* length) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!offset || !length) return ULVOMXF_ERR_BAD_PARAMETER;
  ulvomxf_index_data_t index{};
  ulvomxf_status_t st = ulvomxf_get_index_data(file, frame, &index);
  if (st) return st;
  const ulvomxf_reader_state& rd = file->rd;
  // Here the range starts with the package. Its length is the position of the second delta entry,
  // a big-endian number at byte 2 of the entry, or the picture item offset when there are fewer
  // than two entries.
  if (rd.data_streams == 0 && rd.dynamic_metadata_variant != 3) {
    *offset = index.cp_offset;
    *length = rd.delta_count > 1 ? be32(rd.delta[1] + 2) : rd.picture_item_offset;
    return ULVOMXF_OK;
  }
  // Variant 3 without counted data streams is treated as having one.
  const uint32_t n = rd.data_streams ? rd.data_streams : 1;
  // At least one entry must come before the data entries. This also keeps the subtraction below
  // from wrapping.
  if (n >= rd.delta_count) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: inconsistent data, streams %lu > count %lu", __func__, static_cast<unsigned long>(n),
                static_cast<unsigned long>(rd.delta_count));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // The data elements own the last n delta entries: with 4 entries and 1 stream it is entry 3.
  uint64_t start = be32(rd.delta[rd.delta_count - n] + 2);
  // With variable-size packages the delta position counts from the slice, so the slice offset of
  // this frame is added.
  if (rd.essence_format == ULVOMXF_ESSENCE_VBE) start += index.slice_offset;
  // Guarantees a length of at least 1 below. With a package of 500000 bytes and a start of 480000,
  // the range is the last 20000 bytes.
  if (start >= index.cp_length) return ULVOMXF_ERR_INVALID_DATA;
  *offset = index.cp_offset + start;
  *length = static_cast<uint32_t>(index.cp_length - start);
  return ULVOMXF_OK;
}

// Reads the metadata of one frame from the file: locates the range, loads it through the read
// window and parses it. The scratch buffer has to be set up beforehand.
ulvomxf_status_t ulvomxf_get_frame_dyn_metadata(ulvomxf_file_t* file, uint64_t frame, ulvomxf_dynamic_metadata_t* record) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!record) return ULVOMXF_ERR_BAD_PARAMETER;
  if (!file->scratch.data) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: scratch buffer not initialized", __func__);
    return ULVOMXF_ERR_NOT_INITIALIZED;
  }
  uint64_t offset = 0;
  uint32_t length = 0;
  ulvomxf_status_t st = ulvomxf_get_cp_metadata_offset(file, frame, &offset, &length);
  if (st) return st;
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  if ((st = ulvomxf_read_window(file, offset, length, &data, &got))) return st;
  // A short read counts as a failure, so the parsers never see a range that was cut off.
  if (got < length) return ULVOMXF_ERR_READ;
  const ulvomxf_region_t region{const_cast<uint8_t*>(data), got};
  // The continuity check applies only when asked for at open and only to files without data
  // streams. If it fails, the frame is not parsed.
  if ((file->open_flags & ULVOMXF_OPEN_VERIFY_FRAMES) && file->rd.data_streams == 0 &&
      (st = ulvomxf_check_smp_cont_count(file, frame, &region)))
    return st;
  return ulvomxf_dyn_metadata(file, &region, record);
}

// Does the same as ulvomxf_get_frame_dyn_metadata for a content package that is already in memory,
// so neither the index nor the file is consulted.
ulvomxf_status_t ulvomxf_get_cp_dyn_metadata(ulvomxf_file_t* file, const ulvomxf_cp_data_t* cp,
                                             ulvomxf_dynamic_metadata_t* record) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!cp || !record) return ULVOMXF_ERR_BAD_PARAMETER;
  if (!cp->cp.data) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: buffer must be host-accessible", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const ulvomxf_reader_state& rd = file->rd;
  ulvomxf_region_t region{};
  if (rd.data_streams == 0 && rd.dynamic_metadata_variant != 3) {
    // The metadata ends where the picture item starts, or at the end of a package that is shorter
    // than that.
    region = {cp->cp.data, rd.picture_item_offset < cp->cp_length ? rd.picture_item_offset : cp->cp_length};
  } else {
    if (!cp->data.data) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: call to ulvomxf_get_cp_data() is required first", __func__);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    // Both pointers must lie in the same buffer. A data pointer before the package turns into a
    // huge offset and is caught by the next test.
    const uint64_t at = static_cast<uint64_t>(cp->data.data - cp->cp.data);
    if (at > cp->cp_length) return ULVOMXF_ERR_INVALID_DATA;
    const uint64_t avail = cp->cp_length - at;
    // A part size of 0 or one larger than the remainder means all the remaining bytes. With 100
    // bytes left, a part size of 64 gives 64, and 200 gives 100.
    region = {cp->data.data, rd.data_part_size && rd.data_part_size < avail ? rd.data_part_size : avail};
  }
  return ulvomxf_dyn_metadata(file, &region, record);
}

// A file that still needs recovery has no usable duration: the caller gets 0 frames together with
// an error.
ulvomxf_status_t ulvomxf_get_duration(ulvomxf_file_t* file, uint64_t* frames) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!frames) return ULVOMXF_ERR_BAD_PARAMETER;
  if (file->state_flags & ULVOMXF_STATE_RECOVERY_NEEDED) {
    *frames = 0;
    return ULVOMXF_ERR_NOT_AVAILABLE;
  }
  *frames = file->rd.clip_duration;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_edit_unit_size(ulvomxf_file_t* file, uint64_t* size) {
  if (!file || !size) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with zero pointer", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  // The layout is worked out on first use, so this call may fail with the status of that step.
  if (!file->rd.cp_initialised) {
    ulvomxf_status_t st = ulvomxf_init_cp_internals(file);
    if (st) return st;
  }
  *size = file->rd.edit_unit_byte_count;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_number_of_audio_streams_get(ulvomxf_file_t* file, uint32_t* count) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!count) return ULVOMXF_ERR_BAD_PARAMETER;
  *count = file->rd.audio_streams;
  return ULVOMXF_OK;
}

// The returned pointer refers to the reader state, so it is valid only as long as the file object.
ulvomxf_status_t ulvomxf_aes3_sound_essence_descriptor_get(ulvomxf_file_t* file, uint32_t index,
                                                           const ulvomxf_sound_essence_descriptor_t** descriptor) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!descriptor) return ULVOMXF_ERR_BAD_PARAMETER;
  if (index >= file->rd.audio_streams) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: stream_index out of range (%u / %u)", __func__, index, file->rd.audio_streams);
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  *descriptor = &file->rd.sound[index];
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_number_of_data_streams_get(ulvomxf_file_t* file, uint32_t* count) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!count) return ULVOMXF_ERR_BAD_PARAMETER;
  *count = file->rd.data_streams;
  return ULVOMXF_OK;
}

// Returns the live list, not a copy. Reading the metadata again changes what the pointer shows,
// and before a read the list may simply be empty.
ulvomxf_status_t ulvomxf_descriptive_metadata_get(ulvomxf_file_t* file, const ulvomxf_descriptive_metadata_t** dm) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!dm) return ULVOMXF_ERR_BAD_PARAMETER;
  *dm = &file->rd.dm;
  return ULVOMXF_OK;
}

// Returns a pointer only if ulvomxf_find_xdcam_xml_metadata has found an element; otherwise the
// answer is ULVOMXF_ERR_NOT_AVAILABLE.
ulvomxf_status_t ulvomxf_clip_xml_metadata_get(ulvomxf_file_t* file, const ulvomxf_xml_metadata_t** xml) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!xml) return ULVOMXF_ERR_BAD_PARAMETER;
  if (!file->rd.xml.present) return ULVOMXF_ERR_NOT_AVAILABLE;
  *xml = &file->rd.xml;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_metadata_variants_get(ulvomxf_file_t* file, uint32_t* header_variant, uint32_t* frame_variant) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!header_variant || !frame_variant) return ULVOMXF_ERR_BAD_PARAMETER;
  *header_variant = file->metadata_variant;
  *frame_variant = file->rd.dynamic_metadata_variant;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_audio_sample_sequence_get(ulvomxf_file_t* file, ulvomxf_audio_sample_sequence_t* sequence) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!sequence) return ULVOMXF_ERR_BAD_PARAMETER;
  *sequence = file->rd.audio_sequence;
  return ULVOMXF_OK;
}

// Tells how many audio samples belong to a frame, worked out from the stored sample sequence. The
// package layout must already be initialised, because this call does not do that itself.
ulvomxf_status_t ulvomxf_get_audio_samples(ulvomxf_file_t* file, uint64_t frame, uint32_t* samples) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!samples) return ULVOMXF_ERR_BAD_PARAMETER;
  if (!file->rd.cp_initialised || !(file->state_flags & ULVOMXF_STATE_HAS_AUDIO)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "Error: %s called for uninitialized file", __func__);
    return ULVOMXF_ERR_NOT_INITIALIZED;
  }
  // While recovery is needed the duration is not reliable, so the range check is left out then.
  if (!(file->state_flags & ULVOMXF_STATE_RECOVERY_NEEDED) && frame >= file->rd.clip_duration) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "Error: %s frame id out of range (%llu)", __func__, static_cast<unsigned long long>(frame));
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  *samples = ulvomxf_audio_samples_of_frame(&file->rd.audio_sequence, frame);
  return ULVOMXF_OK;
}

// Fills one record per identification set, in the order in which the sets lie in the header
// region. The batch supplies only their number; its references are not followed. On an error the
// records before the failing one remain filled.
ulvomxf_status_t ulvomxf_identifications_get(ulvomxf_file_t* file, ulvomxf_identification_t* records, uint32_t capacity) {
  ULVOMXF_CHECK_READ_FILE(file);
  // A null array is accepted with a capacity of 0. The call then succeeds only if the file has no
  // sets.
  if (!records && capacity) return ULVOMXF_ERR_BAD_PARAMETER;
  uint32_t count = 0;
  if (ulvomxf_batch_check(&file->identifications, 16, &count)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s detected wrong identification length %lu", __func__,
                static_cast<unsigned long>(file->identifications.length >= 8 ? be32(file->identifications.data + 4) : 0));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  count &= 0xFFFF;
  if (count > capacity) return ULVOMXF_ERR_NO_SPACE;
  ulvomxf_region_t rest = file->header_region;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* at = nullptr;
    ulvomxf_status_t st = ulvomxf_find_section(file, &at, &rest, &ulvomxf_key_identification_set);
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: identification set error", __func__);
      return st;
    }
    // The first search gives the position of the set and the second its value and length field.
    // The distance skipped is kept because the step to the next set needs it.
    const uint64_t skip = static_cast<uint64_t>(at - rest.data);
    ulvomxf_region_t from{at, rest.length - skip};
    ulvomxf_region_t set{};
    uint8_t fs = 0;
    if ((st = ulvomxf_find_section_with_len(file, &set, &fs, &from, &ulvomxf_key_identification_set))) return st;
    ulvomxf_identification_t& r = records[i];
    memset(&r, 0, sizeof r);
    uint8_t f2 = 2;
    if ((st = ulvomxf_read_local_tag_fixed_len_bin_via_key(file, &set, &ulvomxf_key_instance_uid, &f2, r.instance_uid, 16))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "error finding instance uid: %ld (%s)", static_cast<long>(st), ulvomxf_strerror(st));
      return st;
    }
    // Set again before the lookups that share it, because it is passed by address and may have
    // been changed by the previous one.
    f2 = 2;
    if ((st = ulvomxf_read_local_tag_fixed_len_bin_via_key(file, &set, &ulvomxf_key_this_generation_uid, &f2,
                                                           r.this_generation_uid, 16))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "error finding generation uid: %ld (%s)", static_cast<long>(st), ulvomxf_strerror(st));
      return st;
    }
    bool present = false;
    for (auto [key, out] : {std::pair{&ulvomxf_key_company_name, &r.company_name},
                            std::pair{&ulvomxf_key_application_name, &r.product_name},
                            std::pair{&ulvomxf_key_application_version_string, &r.version_string}}) {
      st = textItem(file, set, *key, 2, out, &present);
      // The three texts may be absent. Other failures are all reported as invalid data.
      if (st && st != ULVOMXF_ERR_NO_MATCHING_KEY) return ULVOMXF_ERR_INVALID_DATA;
    }
    for (auto [key, out, flag] : {std::tuple{&ulvomxf_key_application_version_number, &r.product_version, &r.product_version_present},
                                  std::tuple{&ulvomxf_key_toolkit_version, &r.toolkit_version, &r.toolkit_version_present}}) {
      uint8_t f3 = 2;
      ulvomxf_region_t v{};
      st = ulvomxf_find_local_tag_via_key(file, &v, &set, key, &f3, 1);
      if (st == ULVOMXF_ERR_NO_MATCHING_KEY) continue;
      // A version is up to five 16-bit numbers, hence the limit of 10 bytes.
      if (st || v.length > 10) return ULVOMXF_ERR_INVALID_DATA;
      uint16_t n[5] = {};
      // A shorter value leaves the later numbers at 0, and an odd last byte is ignored: 7 bytes
      // fill the first three numbers.
      for (uint64_t k = 0; k + 1 < v.length && k < 10; k += 2) n[k / 2] = be16(v.data + k);
      *out = {n[0], n[1], n[2], n[3], n[4]};
      *flag = 1;
    }
    uint8_t present8 = 0;
    f2 = 2;
    if ((st = ulvomxf_read_optional_local_tag_fixed_len_bin_via_key(file, &set, &ulvomxf_key_product_uid, &f2, r.product_uid, 16,
                                                                    &present8)))
      return st;
    uint64_t n = 0;
    f2 = 2;
    if ((st = ulvomxf_read_optional_local_tag_bin_via_key(file, &set, &ulvomxf_key_modification_date, &f2, 1,
                                                          r.modification_date, 8, &n, &present8)))
      return ULVOMXF_ERR_INVALID_DATA;
    // Steps over the gap, the 16-byte key, the length field and the value: with 100 bytes skipped,
    // a 4-byte length field and 200 bytes of value, the search goes on at 320.
    const uint64_t next = skip + 16 + fs + set.length;
    rest = {rest.data + next, rest.length - next};
  }
  return ULVOMXF_OK;
}

}  // extern "C"

namespace {

// Reads at most ten identification sets; -12 when the file has more.
ulvomxf_status_t readIdentificationList(ulvomxf_file_t* file, const char* fn, ulvomxf_identification_list_t* list) {
  uint32_t count = 0;
  // A batch that cannot be read is let through, because ulvomxf_identifications_get below logs and
  // reports it. Only a count that is valid but too large is refused here.
  if (ulvomxf_batch_check(&file->identifications, 16, &count) == 0 && (count & 0xFFFF) > ULVOMXF_MAX_IDENTIFICATION_LIST) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: too many identification sets in MXF clip to fit in the given structure.", fn);
    return ULVOMXF_ERR_NO_SPACE;
  }
  memset(list, 0, sizeof *list);
  ulvomxf_status_t st = ulvomxf_identifications_get(file, list->sets, ULVOMXF_MAX_IDENTIFICATION_LIST);
  if (st) return st;
  // Set after the records have been read, so a list that failed halfway keeps a count of 0.
  list->count = count & 0xFFFF;
  return ULVOMXF_OK;
}

}  // namespace

extern "C" {

ulvomxf_status_t ulvomxf_identification_list_get(ulvomxf_file_t* file, ulvomxf_identification_list_t* list) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!list) return ULVOMXF_ERR_BAD_PARAMETER;
  ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: depracted, use ulvomxf_identifications_get() instead.", __func__);
  return readIdentificationList(file, __func__, list);
}

ulvomxf_status_t ulvomxf_identification_set_get(ulvomxf_file_t* file, uint32_t index, const ulvomxf_identification_t** set) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!set) return ULVOMXF_ERR_BAD_PARAMETER;
  ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: depracted, use ulvomxf_identifications_get() instead.", __func__);
  ulvomxf_reader_state& rd = file->rd;
  // The list is read once and then served from the reader state. A failed read leaves the flag
  // unset, so the next call tries again.
  if (!rd.identification_list_read) {
    ulvomxf_status_t st = readIdentificationList(file, __func__, &rd.identification_list);
    if (st) return st;
    rd.identification_list_read = true;
  }
  if (index >= rd.identification_list.count) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "Identification index out of bounds");
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  *set = &rd.identification_list.sets[index];
  return ULVOMXF_OK;
}

// Assembles the descriptor from the reader state on every call. The same storage is used each
// time, so an earlier pointer shows the refreshed values.
ulvomxf_status_t ulvomxf_timecode_descriptor_get(ulvomxf_file_t* file, const ulvomxf_timecode_descriptor_t** descriptor) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!descriptor) return ULVOMXF_ERR_BAD_PARAMETER;
  ulvomxf_reader_state& rd = file->rd;
  rd.timecode = {};
  rd.timecode.edit_rate = rd.edit_rate;
  rd.timecode.rounded_timecode_base = rd.rounded_timecode_base;
  rd.timecode.drop_frame = rd.drop_frame;
  *descriptor = &rd.timecode;
  return ULVOMXF_OK;
}

// Reports the sizes and positions of the parts of a content package. A file being written answers
// from the writer's own record. For reading, the values are derived from the layout, and 0 stands
// for a size or position that is not fixed or does not fit in 32 bits.
ulvomxf_status_t ulvomxf_cp_sizes(ulvomxf_file_t* file, ulvomxf_cp_sizes_t* sizes) {
  if (!file || !sizes) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with zero pointer", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  if (file->state_flags & ULVOMXF_STATE_WRITE_FILE) {
    *sizes = file->wr.sizes;
    return ULVOMXF_OK;
  }
  ulvomxf_reader_state& rd = file->rd;
  if (!rd.cp_initialised) {
    // A stream learns its layout from its first content package, never from a file read.
    if (file->state_flags & ULVOMXF_STATE_STREAMING) return ULVOMXF_ERR_NOT_INITIALIZED;
    ulvomxf_status_t st = ulvomxf_init_cp_internals(file);
    if (st) return st;
  }
  ulvomxf_cp_sizes_t s{};
  // Only constant-size essence has one total for all packages. The 0 for other kinds also keeps
  // the audio offset below at 0.
  s.total = rd.essence_format == ULVOMXF_ESSENCE_CBE ? rd.edit_unit_byte_count : 0;
  s.header_len = rd.picture_item_offset;
  s.video_hdr = rd.picture_kl_size;
  // What remains of the key and length bytes after the 16-byte key and the lead: 24 with no lead
  // gives 8. The test avoids wrapping when the size is smaller than those two together.
  s.video_len_size = rd.picture_kl_size >= 16 + rd.picture_lead ? rd.picture_kl_size - 16 - rd.picture_lead : 0;
  s.video_size = rd.picture_length;
  // With a lead the offset points behind the key and length bytes; without one it points at the
  // start of the picture item.
  s.video_offset = rd.picture_lead ? rd.picture_item_offset + rd.picture_kl_size : rd.picture_item_offset;
  if ((file->state_flags & ULVOMXF_STATE_HAS_AUDIO) && rd.audio_streams) {
    s.audio_hdr = rd.sound_kl_size;
    s.audio_item_size = rd.sound_item_size;
    // Multiplied in 64 bits so that an overflow is noticed and reported as 0, not as a wrapped
    // number.
    const uint64_t total = uint64_t{rd.sound_item_size} * rd.audio_streams;
    s.audio_total = total > UINT32_MAX ? 0 : static_cast<uint32_t>(total);
    // The sound items' place is fixed only when every content package has the same size.
    if (s.total) {
      const uint64_t at = uint64_t{rd.picture_item_offset} + rd.picture_kl_size + rd.picture_length + rd.picture_trail +
                          rd.sound_part_size;
      s.audio_offset = at > UINT32_MAX ? 0 : static_cast<uint32_t>(at);
    }
  }
  s.data_size = rd.dynamic_metadata_variant == 3 ? 8192 : 0;
  *sizes = s;
  return ULVOMXF_OK;
}

}  // extern "C"
