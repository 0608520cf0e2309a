// Content-package header template and the per-frame metadata written into it.
#include "write/ContentPackageTemplate.h"

#include <cstring>

#include "core/Bytes.h"
#include "core/Checks.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/legacy.h"
#include "ulvomxf/setwriter.h"
#include "ulvomxf/util.h"
#include "ulvomxf/partition_writer.h"

using namespace ulvomxf;

namespace {

// Lays out the fixed bytes that precede the picture of a content package, plus a separate data
// part of 8192 bytes, and refreshes their per-frame fields. ulvomxf_create_cp_template builds the
// header once and records where its variable fields sit. For each frame,
// ulvomxf_put_frame_metadata_cp replaces the data part or the legacy block, and
// ulvomxf_cp_template_patch stamps a caller's copy of the header through the recorded offsets. The
// data item nests three universal sets, whose lengths are filled in after their items are written.
// The item writers advance a cursor of data and remaining, and a shortage comes back as a negative
// status.
ulvomxf_status_t noRoom(const char* fn, int line, uint64_t need, uint64_t current, uint64_t max) {
  ulvomxf_log(ULVOMXF_LOG_ERROR, "%s:%d entry of len %lu does not fit, current: %lu, max: %lu", fn, line,
              static_cast<unsigned long>(need), static_cast<unsigned long>(current), static_cast<unsigned long>(max));
  return ULVOMXF_ERR_NO_SPACE;
}

// Writes the length in a fixed four bytes, so a header can be reserved before its value is known
// and filled in later. 57 becomes 83 00 00 39. Only the low 24 bits are kept, so a length must
// stay below 16777216.
void putBer4(uint8_t* p, uint64_t length) {
  p[0] = 0x83;
  p[1] = static_cast<uint8_t>(length >> 16);
  p[2] = static_cast<uint8_t>(length >> 8);
  p[3] = static_cast<uint8_t>(length);
}

// A zero-valued fill item covering [from, to) of `p`; 1..19 bytes cannot hold one.
ulvomxf_status_t fill(const char* fn, uint8_t* p, uint64_t from, uint64_t to) {
  if (to == from) return ULVOMXF_OK;
  // The 20 bytes are a 16-byte key and a 4-byte length. The comparison also catches a `from`
  // beyond `to`, before the subtraction below could wrap.
  if (to < from + 20) return noRoom(fn, __LINE__, 20, from, to);
  ulvomxf_wbuffer_t b{p + from, to - from};
  const int64_t n = ulvomxf_write_fill(&b, to - from);
  return n < 0 ? static_cast<ulvomxf_status_t>(n) : ULVOMXF_OK;
}

// Item UL, BER4 length and raw bytes.
int64_t rawItem(ulvomxf_wbuffer_t* b, const ulvomxf_key_t& key, const void* value, uint64_t length) {
  // The check comes before the first write, so a shortage leaves both the buffer and the cursor as
  // they were.
  if (b->remaining < 20 + length) return noRoom("ulvomxf_write_universal_set_item", __LINE__, 20 + length, 0, b->remaining);
  memcpy(b->data, key.ul, 16);
  putBer4(b->data + 16, length);
  if (length) memcpy(b->data + 20, value, length);
  b->data += 20 + length;
  b->remaining -= 20 + length;
  return static_cast<int64_t>(20 + length);
}

// Turns a negative byte count into the status the enclosing function returns. Positive counts are
// dropped, because the cursor in the buffer already tracks what was written.
#define PUT(expr)                                  \
  do {                                             \
    const int64_t r_ = (expr);                     \
    if (r_ < 0) return static_cast<ulvomxf_status_t>(r_); \
  } while (0)

template <typename Opt>
int64_t optItem(ulvomxf_wbuffer_t* b, const ulvomxf_key_t& key, const Opt& o) {
  // An absent value yields 0 bytes, which PUT accepts as success, so optional items vanish without
  // leaving a placeholder. Any `present` value other than 1 counts as absent.
  if (o.present != 1) return 0;
  return ulvomxf_write_universal_set_item(b, &key, &o.value);
}

ulvomxf_status_t cameraItems(ulvomxf_wbuffer_t* b, const ulvomxf_dynamic_metadata_t& r) {
  PUT(optItem(b, ulvomxf_key_x_coordinate, r.x_coordinate));
  PUT(optItem(b, ulvomxf_key_y_coordinate, r.y_coordinate));
  PUT(optItem(b, ulvomxf_key_tilt, r.tilt));
  PUT(optItem(b, ulvomxf_key_roll, r.roll));
  PUT(optItem(b, ulvomxf_key_z_coordinate, r.z_coordinate));
  PUT(optItem(b, ulvomxf_key_pan, r.pan));
  const ulvomxf_opt_text_t& crs = r.coordinate_reference_system;
  if (crs.present == 1) {
    // The length comes from the record, so it is held against the array it describes before the
    // copy reads that many bytes.
    if (crs.length > sizeof crs.text) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: coordinate reference system of %u bytes", "ulvomxf_write_camera_position_and_orientation",
                  crs.length);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    // rawItem makes the same test. Making it here first logs the shortage under the name of the
    // camera set.
    if (b->remaining < 20 + uint64_t{crs.length})
      return noRoom("ulvomxf_write_camera_position_and_orientation", __LINE__, 20 + uint64_t{crs.length}, 0, b->remaining);
    PUT(rawItem(b, ulvomxf_key_coordinate_reference_system, crs.text, crs.length));
  }
  return ULVOMXF_OK;
}

// Writes the lens values in a fixed order: the first table, optical image stabilization, then the
// uncompensated table. The tables hold pointers into the record and live only for this call, so
// moving a row changes the order of items in the output.
ulvomxf_status_t lensItems(ulvomxf_wbuffer_t* b, const ulvomxf_dynamic_metadata_t& r) {
  struct Item {
    const ulvomxf_key_t* key;
    const ulvomxf_opt_u32_t* value;
  };
  const Item first[] = {
      {&ulvomxf_key_focus_distance_metric, &r.focus_distance_metric},
      {&ulvomxf_key_focus_distance_imperial, &r.focus_distance_imperial},
      {&ulvomxf_key_linear_iris, &r.linear_iris},
      {&ulvomxf_key_entrance_pupil_offset, &r.entrance_pupil_offset},
      {&ulvomxf_key_axial_nominal_focal_length, &r.axial_nominal_focal_length},
      {&ulvomxf_key_axial_effective_focal_length, &r.axial_effective_focal_length},
      {&ulvomxf_key_lens_raw_encoder_value_focus, &r.lens_raw_encoder_value_focus},
      {&ulvomxf_key_motor_raw_encoder_value_focus, &r.motor_raw_encoder_value_focus},
      {&ulvomxf_key_lens_raw_encoder_value_iris, &r.lens_raw_encoder_value_iris},
      {&ulvomxf_key_motor_raw_encoder_value_iris, &r.motor_raw_encoder_value_iris},
      {&ulvomxf_key_lens_raw_encoder_value_focal_length, &r.lens_raw_encoder_value_focal_length},
      {&ulvomxf_key_motor_raw_encoder_value_focal_length, &r.motor_raw_encoder_value_focal_length},
  };
  const Item uncompensated[] = {
      {&ulvomxf_key_uncompensated_focus_distance_metric, &r.uncompensated_focus_distance_metric},
      {&ulvomxf_key_uncompensated_focus_distance_imperial, &r.uncompensated_focus_distance_imperial},
      {&ulvomxf_key_uncompensated_linear_iris, &r.uncompensated_linear_iris},
      {&ulvomxf_key_uncompensated_entrance_pupil_offset, &r.uncompensated_entrance_pupil_offset},
      {&ulvomxf_key_uncompensated_axial_nominal_focal_length, &r.uncompensated_axial_nominal_focal_length},
      {&ulvomxf_key_uncompensated_axial_effective_focal_length, &r.uncompensated_axial_effective_focal_length},
  };
  for (const Item& i : first) PUT(optItem(b, *i.key, *i.value));
  PUT(optItem(b, ulvomxf_key_optical_image_stabilization, r.optical_image_stabilization));
  for (const Item& i : uncompensated) PUT(optItem(b, *i.key, *i.value));
  return ULVOMXF_OK;
}

ulvomxf_status_t captureItems(ulvomxf_wbuffer_t* b, const ulvomxf_dynamic_metadata_t& r) {
  // Checked before any item is written, since the count decides how many entries are read from
  // both ancillary arrays further down.
  if (r.anc_count > ULVOMXF_MAX_ANC_ENTRIES) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: failed to write dynamic ancillary device data, data count exceeds expected max data count.",
                "ulvomxf_write_frame_capture");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // These seven items have no `present` test and go out for every record, including a default one.
  PUT(ulvomxf_write_universal_set_item(b, &ulvomxf_key_exposure_time, &r.exposure_time));
  PUT(ulvomxf_write_universal_set_item(b, &ulvomxf_key_averaged_frames, &r.averaged_frames));
  PUT(ulvomxf_write_universal_set_item(b, &ulvomxf_key_exposure_index, &r.exposure_index));
  PUT(ulvomxf_write_universal_set_item(b, &ulvomxf_key_nd_filter_index, &r.nd_filter_index));
  PUT(ulvomxf_write_universal_set_item(b, &ulvomxf_key_color_temperature, &r.color_temperature));
  PUT(ulvomxf_write_universal_set_item(b, &ulvomxf_key_tint, &r.tint));
  PUT(ulvomxf_write_universal_set_item(b, &ulvomxf_key_sensor_sample_rate, &r.sensor_sample_rate));
  PUT(optItem(b, ulvomxf_key_nd_filter_density, r.nd_filter_density));
  // Checksums are the 4 bytes as the record holds them.
  if (r.image_checksum.present == 1) PUT(rawItem(b, ulvomxf_key_image_checksum, &r.image_checksum.value, 4));
  if (r.secondary_image_checksum.present == 1)
    PUT(rawItem(b, ulvomxf_key_secondary_image_checksum, &r.secondary_image_checksum.value, 4));
  // The two arrays share one count, so entry i of the device IDs belongs to entry i of the dynamic
  // data. With a count of 0 both items are left out.
  if (r.anc_count) {
    PUT(ulvomxf_write_universal_set_array(b, &ulvomxf_key_linked_anc_device_id, r.linked_anc_device_id, r.anc_count));
    PUT(ulvomxf_write_universal_set_array(b, &ulvomxf_key_anc_device_dynamic_data, r.anc_device_dynamic_data, r.anc_count));
  }
  return ULVOMXF_OK;
}

// One universal set: the maker set key with byte 5 = 0x01, BER4 length, Data Stream ID, the items.
ulvomxf_status_t universalSet(ulvomxf_wbuffer_t* b, const ulvomxf_key_t& key, const uint8_t stream_id[16],
                              ulvomxf_status_t (*items)(ulvomxf_wbuffer_t*, const ulvomxf_dynamic_metadata_t&),
                              const ulvomxf_dynamic_metadata_t& r, const char* failure) {
  const char* fn = "ulvomxf_write_streaming_data_set";
  ulvomxf_status_t st = ULVOMXF_OK;
  // 56 is the smallest set: 16 bytes of key, 4 of length and a 36-byte stream ID item (20 + 16).
  // Past this test the stream ID below has its room.
  if (b->remaining < 56) {
    st = noRoom(fn, __LINE__, 56, 0, b->remaining);
  } else {
    uint8_t* start = b->data;
    memcpy(start, key.ul, 16);
    start[5] = 0x01;
    // The items are written through a second cursor that starts behind the key and the reserved
    // length. The caller's cursor moves only on success, although bytes of a failed set may remain
    // in the buffer.
    ulvomxf_wbuffer_t in{start + 20, b->remaining - 20};
    if (rawItem(&in, ulvomxf_key_data_stream_id, stream_id, 16) < 0) return ULVOMXF_ERR_INTERNAL;
    st = items(&in, r);
    if (!st) {
      // The distance from `start` includes the 20 header bytes, which are taken off again. A set
      // holding just the stream ID ends 56 bytes on and gets the length 36.
      const uint64_t length = static_cast<uint64_t>(in.data - start) - 20;
      putBer4(start + 16, length);
      b->data = in.data;
      b->remaining = in.remaining;
    }
  }
  if (st) ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %s", fn, failure);
  return st;
}

}  // namespace

// Reserves 20 bytes for key and length, lets the three sets follow each other through one cursor,
// then fills in the length. The result counts those 20 bytes too. On failure `out` may hold a
// partial item, so callers should pass a scratch buffer, as ulvomxf_put_frame_metadata_cp does.
int64_t ulvomxf_write_streaming_data_set(const ulvomxf_cp_template_config* c, const ulvomxf_dynamic_metadata_t* r,
                                         uint8_t* out, uint64_t room) {
  const char* fn = __func__;
  ULVOMXF_CHECK_ARGS(c && r && out);
  if (room < 20) return noRoom(fn, __LINE__, 20, 0, room);
  memcpy(out, c->data_element_key, 16);
  // The key bytes in `out` are adjusted, not those in the configuration. Byte 13 carries the low
  // eight bits of the stream count.
  out[13] = static_cast<uint8_t>(c->data_streams);
  out[15] = 0;
  ulvomxf_wbuffer_t b{out + 20, room - 20};
  ulvomxf_status_t st;
  if ((st = universalSet(&b, ulvomxf_key_camera_position_and_orientation, c->data_stream_id, cameraItems, *r,
                         "writing camera position and orientation failed.")))
    return st;
  if ((st = universalSet(&b, ulvomxf_key_lens_configuration, c->data_stream_id, lensItems, *r,
                         "writing lens configuration failed.")))
    return st;
  if ((st = universalSet(&b, ulvomxf_key_frame_capture, c->data_stream_id, captureItems, *r, "writing frame capture failed.")))
    return st;
  const uint64_t length = static_cast<uint64_t>(b.data - out) - 20;
  putBer4(out + 16, length);
  return static_cast<int64_t>(20 + length);
}

ulvomxf_status_t ulvomxf_create_cp_template(const ulvomxf_cp_template_config* c, ulvomxf_cp_template* t) {
  const char* fn = __func__;
  ULVOMXF_CHECK_ARGS(c && t);
  // The reset below clears every field, so the PTP time is saved around it and survives a rebuild.
  const uint32_t keepSeconds = t->ptp_seconds, keepNanoseconds = t->ptp_nanoseconds;
  *t = ulvomxf_cp_template{};
  t->ptp_seconds = keepSeconds;
  t->ptp_nanoseconds = keepNanoseconds;
  if (c->header_len == 0) {
    t->built = true;  // no system item
    return ULVOMXF_OK;
  }
  const uint32_t H = c->header_len;
  if (H > ULVOMXF_CP_TEMPLATE_MAX) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %lu > max. static cp_header buffer size %lu", fn, static_cast<unsigned long>(H),
                static_cast<unsigned long>(ULVOMXF_CP_TEMPLATE_MAX));
    return ULVOMXF_ERR_ALLOCATION;
  }
  // The header grows in a local vector and is moved into the template once it is complete. Offsets
  // are stored along the way, so after a failure they may be set while `header` is empty; `built`
  // tells whether they can be used.
  std::vector<uint8_t> h(H, 0);
  // System metadata pack.
  const uint32_t umidLength = c->extended_umid ? 64 : 32;
  // Each item has a 1-byte tag and a 2-byte length: 3 + 32 for the UMID, and 3 + 16 = 19 for PTP.
  // With both the 64-byte UMID and PTP this gives 3 + 64 + 19 = 86.
  const uint32_t pmsLength = 3 + umidLength + (c->ptp ? 19 : 0);
  // The system metadata pack takes 20 + 57 = 77 bytes, followed by the 20-byte header of the
  // package set. The smallest layout ends at 77 + 20 + 35 = 132, the largest at 183.
  uint32_t at = 77 + 20 + pmsLength;
  if (at > H) return noRoom(fn, __LINE__, at, 0, H);
  memcpy(h.data(), ulvomxf_key_system_metadata_pack.ul, 16);
  putBer4(h.data() + 16, 57);
  uint8_t* v = h.data() + 20;
  // Timecode, sound and data each add one bit to the fixed 0x48. With all three enabled the byte
  // is 0x5E.
  v[0] = static_cast<uint8_t>(0x48 | (c->timecode ? 0x10 : 0) | (c->sound ? 0x04 : 0) | (c->data ? 0x02 : 0));
  v[1] = c->rate_code;
  t->continuity_offset = 20 + 5;
  memcpy(v + 7, c->label, 16);
  if (c->timecode) {
    v[40] = 0x81;
    // The stamp's first byte at v + 40 is written once here, and the offset points just behind it
    // at 61, where the 8 timecode bytes go.
    t->user_stamp_offset = 20 + 41;
  }
  // Package metadata set: the package UMID and, when enabled, the PTP timestamp.
  uint8_t* p = h.data() + 77;
  memcpy(p, ulvomxf_key_package_metadata_set.ul, 16);
  p[15] = c->ptp ? 2 : 1;
  putBer4(p + 16, pmsLength);
  p[20] = 0x83;
  putBe16(p + 21, static_cast<uint16_t>(umidLength));
  // Just 32 bytes are copied. In the extended form the other 32 keep their zeros, while
  // umid_length still reports 64.
  memcpy(p + 23, c->umid, 32);
  t->umid_offset = 77 + 23;
  t->umid_length = umidLength;
  if (c->ptp) {
    uint8_t* q = p + 23 + umidLength;
    q[0] = 0x8A;
    putBe16(q + 1, 16);
    // The PTP value itself is left zero. Its offset is 135 after a 32-byte UMID and 167 after a
    // 64-byte one.
    t->ptp_offset = static_cast<uint32_t>(q + 3 - h.data());
  }
  // Picture metadata set: lens element (legacy block, lens items) and camera element.
  const uint64_t lensValue = (c->legacy_block ? 4 + ULVOMXF_LEGACY_FRAME_BLOCK_SIZE : 0) + uint64_t{c->lens_item_size};
  const uint64_t cameraValue = c->camera_item_size;
  const uint32_t elements = (lensValue ? 1 : 0) + (cameraValue ? 1 : 0);
  if (elements) {
    const uint64_t lensElement = lensValue ? 20 + lensValue : 0, cameraElement = cameraValue ? 20 + cameraValue : 0;
    // An element's length is stored in two bytes, so a larger one would be cut off by the casts
    // below.
    if (lensElement > 0xFFFF || cameraElement > 0xFFFF) return noRoom(fn, __LINE__, lensElement + cameraElement, 0, 0xFFFF);
    // With 100 bytes of lens items and nothing else, the element is 120 bytes and the set length
    // 123. The set then takes 143 bytes, moving `at` from 132 to 275.
    const uint64_t setLength = (lensElement ? 3 + lensElement : 0) + (cameraElement ? 3 + cameraElement : 0);
    if (at + 20 + setLength > H) {
      const uint64_t heads = uint64_t{at} + 20 + 3 + 20 + 4;  // set, element and item headers before the block
      if (c->legacy_block && heads + ULVOMXF_LEGACY_FRAME_BLOCK_SIZE > H) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: ulvo length %lu > available length %lu", fn,
                    static_cast<unsigned long>(ULVOMXF_LEGACY_FRAME_BLOCK_SIZE),
                    static_cast<unsigned long>(heads < H ? H - heads : 0));
        return ULVOMXF_ERR_NO_SPACE;
      }
      return noRoom(fn, __LINE__, 20 + setLength, at, H);
    }
    uint8_t* s = h.data() + at;
    memcpy(s, ulvomxf_key_picture_metadata_set.ul, 16);
    s[15] = static_cast<uint8_t>(elements);
    putBer4(s + 16, setLength);
    uint8_t* e = s + 20;
    if (lensElement) {
      e[0] = 0x88;
      putBe16(e + 1, static_cast<uint16_t>(lensElement));
      memcpy(e + 3, ulvomxf_key_rdd18_lens_unit_metadata_set.ul, 16);
      putBer4(e + 19, lensValue);
      uint8_t* lv = e + 23;
      if (c->legacy_block) {
        memcpy(lv, ulvomxf_key_ulvo_dynamic_binary_metadata_wrapping.local_tag, 2);
        putBe16(lv + 2, ULVOMXF_LEGACY_FRAME_BLOCK_SIZE);
        t->legacy_offset = static_cast<uint32_t>(lv + 4 - h.data());
        // Prepares the block before any frame has been written into it;
        // ulvomxf_put_frame_metadata_cp later overwrites it in full.
        ulvomxf_dynmeta_legacy_invalidate_all(lv + 4);
        lv += 4 + ULVOMXF_LEGACY_FRAME_BLOCK_SIZE;
      }
      // Lens items are not written here. Their space stays zero and the offset marks its start,
      // behind the legacy block if there is one.
      if (c->lens_item_size) t->lens_offset = static_cast<uint32_t>(lv - h.data());
      e += 3 + lensElement;
    }
    if (cameraElement) {
      e[0] = 0x88;
      putBe16(e + 1, static_cast<uint16_t>(cameraElement));
      memcpy(e + 3, ulvomxf_key_rdd18_camera_unit_metadata_set.ul, 16);
      putBer4(e + 19, cameraValue);
      t->camera_offset = static_cast<uint32_t>(e + 23 - h.data());
    }
    at += static_cast<uint32_t>(20 + setLength);
  }
  // The rest of the header must be exactly used up or leave at least 20 bytes. With `at` at 132, a
  // header_len of 132 or 152 passes this gap test and 140 fails.
  ulvomxf_status_t st = fill(fn, h.data(), at, H);
  if (st) return st;
  t->header = std::move(h);
  if (c->data) {
    // ulvomxf_put_frame_metadata_cp accepts only a data part of exactly this size, so it has to be
    // allocated before the call.
    t->data.assign(ULVOMXF_CP_DATA_PART_SIZE, 0);
    const ulvomxf_dynamic_metadata_t none{};
    if ((st = ulvomxf_put_frame_metadata_cp(c, t, &none))) return st;
  }
  t->built = true;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_put_frame_metadata_cp(const ulvomxf_cp_template_config* c, ulvomxf_cp_template* t,
                                               const ulvomxf_dynamic_metadata_t* r) {
  const char* fn = __func__;
  ULVOMXF_CHECK_ARGS(c && t && r);
  // The data item takes precedence: when it is enabled, a legacy block in the header is not
  // updated by this call.
  if (c->data) {
    if (t->data.size() != ULVOMXF_CP_DATA_PART_SIZE) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", "ulvomxf_write_filler_header");
      return ULVOMXF_ERR_BAD_PARAMETER;
    }
    // Built aside first: a record that does not fit leaves the previous frame's item in place.
    std::vector<uint8_t> part(ULVOMXF_CP_DATA_PART_SIZE, 0);
    const int64_t n = ulvomxf_write_streaming_data_set(c, r, part.data(), part.size());
    if (n < 0) return static_cast<ulvomxf_status_t>(n);
    // The item must end at 8192 exactly or at 8172 at the latest, because a fill item needs 20
    // bytes.
    ulvomxf_status_t st = fill(fn, part.data(), static_cast<uint64_t>(n), part.size());
    if (st) return st;
    t->data = std::move(part);
    t->data_item_length = static_cast<uint32_t>(n);
    return ULVOMXF_OK;
  }
  // 0 can stand for absent because the header begins with the system metadata pack key, so no
  // field lies there.
  if (t->legacy_offset) {
    if (uint64_t{t->legacy_offset} + ULVOMXF_LEGACY_FRAME_BLOCK_SIZE > t->header.size()) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid data, %lu > %lu", fn,
                  static_cast<unsigned long>(t->legacy_offset + ULVOMXF_LEGACY_FRAME_BLOCK_SIZE),
                  static_cast<unsigned long>(t->header.size()));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    // The conversion goes to a local block first, so a failure keeps the previous frame's block in
    // the header.
    uint8_t block[ULVOMXF_LEGACY_FRAME_BLOCK_SIZE];
    ulvomxf_status_t st = ulvomxf_dynmeta_to_dynmeta_legacy(r, block);
    if (st) return st;
    memcpy(t->header.data() + t->legacy_offset, block, sizeof block);
  }
  return ULVOMXF_OK;
}

// Writes only to `header`, which must be at least as long as the template's own header, since no
// length is passed to check it. Without a system item the call does nothing. A null timecode8
// leaves the stamp bytes as copied.
void ulvomxf_cp_template_patch(const ulvomxf_cp_template* t, uint8_t* header, uint16_t continuity, const uint8_t* timecode8) {
  if (!t || !header || t->header.empty()) return;
  putBe16(header + t->continuity_offset, continuity);
  if (timecode8 && t->user_stamp_offset) memcpy(header + t->user_stamp_offset, timecode8, 8);
}
