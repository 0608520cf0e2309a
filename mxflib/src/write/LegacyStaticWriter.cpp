// Legacy static metadata of a new file (header-metadata variant 1): one colour processing metadata set
// holding the legacy raw header, the look information, video parameters, LUT design data and the 3D LUTs.
#include <cstring>
#include <string>
#include <vector>

#include "core/Bytes.h"
#include "core/Guarded.h"
#include "write/WriterInternal.h"
#include "ulvomxf/dm_json.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/legacy.h"
#include "ulvomxf/setwriter.h"

using namespace ulvomxf;

namespace {

const char* const kFn = "ulvomxf_static_md_ulvoraw_legacy_write";
// Appended to ULVOMXF_SCHEMA_BASE and compared with an item's whole schema URI, so another version
// of the schema does not match.
const char* const kVideoParamsPath = "/schema/json/camera/processing/ulvo2_video_params/v1-0-0";

// Long-form BER: 0x83 announces three length bytes, so the field has a fixed size and can be
// filled in later. 300 becomes 83 00 01 2C. Bits above 0xFFFFFF would be dropped, which is why the
// set length is checked before the call.
void putBer4(uint8_t* p, uint64_t length) {
  p[0] = 0x83;
  p[1] = static_cast<uint8_t>(length >> 16);
  p[2] = static_cast<uint8_t>(length >> 8);
  p[3] = static_cast<uint8_t>(length);
}

// Indexes 3 to 6 stand for the four 3D LUT types, which share one label and differ in its last
// byte: type 2 is index 5 and ends in 2. For those the result points into the caller's lut, so lut
// must live as long as the returned key is used.
const ulvomxf_key_t* elementKey(uint32_t index, ulvomxf_key_t* lut) {
  switch (index) {
    case 0: return &ulvomxf_key_ulvo_binary_metadata_wrapping;
    case 1: return &ulvomxf_key_ulvo_look_video_parameters_v2;
    case 2: return &ulvomxf_key_ulvo_look_lut_design_data;
    case 7: return &ulvomxf_key_ulvo_look_information;
    default:
      *lut = ulvomxf_key_ulvo_look_3d_lut_data;
      // The byte is changed in the caller's copy, which leaves the shared global key as it is.
      lut->ul[15] = static_cast<uint8_t>(index - 3);
      return lut;
  }
}

// The header of one element: a fill first when its value would not start on a 4-byte boundary of the
// header-metadata buffer, then its local tag and 4-byte BER length. Returns the header bytes written.
int64_t elementHeader(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b, const uint8_t* base, uint32_t index, uint64_t length) {
  ulvomxf_key_t lut{};
  const ulvomxf_key_t* key = elementKey(index, &lut);
  // Offset of the next free byte from base. The caller has to make sure that b->data does not lie
  // before base.
  const uint64_t pos = static_cast<uint64_t>(b->data - base);
  uint64_t fill = 0;
  // Without a fill the value starts at pos + 6. With one it starts at pos + 12 plus the fill's
  // padding. At pos 100, 106 is unaligned and 112 is aligned, so a bare 6-byte fill is enough; at
  // pos 101 the fill takes 9 bytes and the value starts at 116.
  if ((pos + 6) % 4) fill = 6 + (4 - (pos + 12) % 4) % 4;
  const uint8_t* start = b->data;
  if (fill) {
    if (fill > b->remaining) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: fill item does not fit, %lu > %lu", "ulvomxf_legacy_md_element_header_write",
                  static_cast<unsigned long>(fill), static_cast<unsigned long>(b->remaining));
      return ULVOMXF_ERR_NO_SPACE;
    }
    // This call writes the tag and length and checks the room, but neither writes the value nor
    // moves the cursor; both are done by hand below.
    const int64_t n = ulvomxf_add_local_tag_header(f, b->data, &ulvomxf_key_fill_item, 1, fill - 6, b->remaining);
    if (n < 0) return n;
    memset(b->data + 6, 0, fill - 6);
    b->data += fill;
    b->remaining -= fill;
  }
  // The value is counted here although it is written later, so element can copy it without a check
  // of its own. A fill written above has already moved the cursor when this fails.
  if (6 + length > b->remaining) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: data element %s does not fit, %lu > %lu", "ulvomxf_legacy_md_element_header_write",
                key->item_name, static_cast<unsigned long>(6 + length), static_cast<unsigned long>(b->remaining));
    return ULVOMXF_ERR_NO_SPACE;
  }
  const int64_t n = ulvomxf_add_local_tag_header(f, b->data, key, 1, length, b->remaining);
  if (n < 0) return n;
  b->data += 6;
  b->remaining -= 6;
  // Fill and element header together, without the value: 12 when a bare 6-byte fill came first, 6
  // when none was needed.
  return static_cast<int64_t>(b->data - start);
}

// Adds the value behind the header that elementHeader wrote and returns fill, header and value
// together. A null value is allowed when length is 0.
int64_t element(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b, const uint8_t* base, uint32_t index, const void* value,
                uint64_t length) {
  const int64_t n = elementHeader(f, b, base, index, length);
  if (n < 0) return n;
  if (length) memcpy(b->data, value, length);
  b->data += length;
  b->remaining -= length;
  return n + static_cast<int64_t>(length);
}

// A string that cannot be converted, for instance because it does not fit the buffer, gives an
// empty result and so does not match the names searched for below.
std::string ascii(const ulvomxf_utf16_string_t& s) {
  char text[257];
  if (ulvomxf_utf16_to_cstr_ascii(&s, text, sizeof text)) return {};
  return text;
}

// The first match wins, and items without a payload are passed over. The result points into dm and
// is not a copy. match is a plain function pointer, so the lambdas given here cannot capture
// anything.
const ulvomxf_dm_item_t* findItem(const ulvomxf_descriptive_metadata_t& dm, bool (*match)(const ulvomxf_dm_item_t&)) {
  for (uint32_t i = 0; i < dm.count && i < ULVOMXF_MAX_DM_ITEMS; ++i)
    if (dm.items[i].payload && match(dm.items[i])) return &dm.items[i];
  return nullptr;
}

}  // namespace

// Builds the set through the local cursor in and moves b at the very end, so after an error b
// still points to where the set would have begun. Returns the size of the whole set with its label
// and length.
extern "C" int64_t ulvomxf_static_md_ulvoraw_legacy_write(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b) try {
  if (!f || !b || !b->data || !f->ws) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", kFn);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  const ulvomxf_picture_essence_descriptor& d = f->wr.picture;
  if (!d.clip_subdescriptor) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: clip_subdescriptor unset", kFn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (!d.texture_processing_subdescriptor) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: texture processing_subdescriptor unset", kFn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint8_t* base = f->ws->header.data();
  // Alignment counts from the start of the header buffer. When b points somewhere else, the start
  // of this set serves as the origin instead.
  if (b->data < base || b->data > base + f->ws->header.size()) base = b->data;
  // Room for the 16-byte label and 4-byte length of the set, then the generation UID item with its
  // 6-byte header and 16-byte value.
  if (b->remaining < 20 + 22) return ULVOMXF_ERR_NO_SPACE;
  uint8_t* start = b->data;
  memcpy(start, ulvomxf_key_ulvo_color_processing_metadata_set.ul, 16);
  ulvomxf_wbuffer_t in{start + 20, b->remaining - 20};
  int64_t n;
  // The set belongs to this generation.
  uint8_t generation[16];
  // The offset must equal the one ulvomxf_write_id uses for the current generation UID, because
  // the equal value ties this set to its identification. With 3 adopted identifications it is 14.
  ulvomxf_status_t st = ulvomxf_write_uid(f, generation, 8 + 2 * int64_t{f->wr.adopted_identifications});
  if (st) return st;
  if ((n = ulvomxf_add_local_tag_bin(f, &in, &ulvomxf_key_generation_uid, 1, generation, 16)) < 0) return n;

  uint8_t header[ULVOMXF_LEGACY_HEADER_SIZE];
  // Bytes that the conversion does not set stay 0xFF.
  memset(header, 0xFF, sizeof header);
  if ((st = ulvomxf_rdd55_descriptor_to_4k(&d, header))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: conversion to the legacy header failed, %ld (%s)", kFn, static_cast<long>(st),
                ulvomxf_strerror(st));
    return st;
  }
  if ((n = element(f, &in, base, 0, header, sizeof header)) < 0) return n;

  const ulvomxf_color_processing_t& cp = d.clip_subdescriptor->color_processing;
  std::vector<uint8_t> scratch(ULVOMXF_LEGACY_HEADER_SIZE);
  // A negative result is an error, any other is the number of bytes to write from scratch.
  const ulvomxf_status_t look = ulvomxf_rdd55_to_look_file_information(&cp, scratch.data(), static_cast<uint32_t>(scratch.size()));
  if (look < 0) return look;
  if ((n = element(f, &in, base, 7, scratch.data(), static_cast<uint64_t>(look))) < 0) return n;

  const ulvomxf_descriptive_metadata_t& dm = f->ws->cfg.dm;
  if (const ulvomxf_dm_item_t* item = findItem(dm, [](const ulvomxf_dm_item_t& i) {
        return i.schema_uri_present && ascii(i.schema_uri) == std::string(ULVOMXF_SCHEMA_BASE) + kVideoParamsPath;
      })) {
    ulvomxf_look_video_param_t v{};
    // Parameters that cannot be converted are logged and left out, and the set goes on without
    // them. Failing to write a converted item does end the set.
    st = ulvomxf_metadata_convert_look_video_param_from_json(&v, reinterpret_cast<const char*>(item->payload), item->payload_length);
    if (st)
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: conversion of video parameters failed, %ld (%s)", kFn, static_cast<long>(st),
                  ulvomxf_strerror(st));
    else if ((n = element(f, &in, base, 1, &v, sizeof v)) < 0)
      return n;
  }
  // The design data item is recognised by its name (the set's title).
  if (const ulvomxf_dm_item_t* item =
          findItem(dm, [](const ulvomxf_dm_item_t& i) { return ascii(i.name) == "Custom 3D LUT Design Data"; })) {
    ulvomxf_lut_design_data_t des{};
    st = ulvomxf_metadata_convert_lut_design_data_from_json(&des, reinterpret_cast<const char*>(item->payload), item->payload_length);
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: conversion of LUT design data failed, %ld (%s)", kFn, static_cast<long>(st),
                  ulvomxf_strerror(st));
    } else {
      // A 64-byte key text, then the design value.
      std::vector<uint8_t> value(64 + uint64_t{des.design_value_length}, 0);
      // The text may fill all 64 bytes without a terminator, which strnlen allows for; a shorter
      // one is followed by the zeros of the vector.
      memcpy(value.data(), des.lut3d_design_key, strnlen(des.lut3d_design_key, 64));
      if (des.design_value_length) memcpy(value.data() + 64, des.design_value, des.design_value_length);
      // Frees what the conversion allocated, so it has to come after both copies above.
      ulvomxf_metadata_convert_lut_design_data_from_json_free(&des);
      if ((n = element(f, &in, base, 2, value.data(), value.size())) < 0) return n;
    }
  }
  // Every 3D LUT as a whole legacy container (sample offset + n^3 x 6 bytes).
  for (uint32_t i = 0; i < cp.lut_3d_count && i < ULVOMXF_MAX_LUT3DS; ++i) {
    const ulvomxf_lut3d_t& lut = cp.lut_3ds[i];
    const uint64_t capacity = ulvomxf_ulvo_lut_container_size(lut.mesh_points_per_channel, 48);
    std::vector<uint8_t> container(capacity, 0);
    uint32_t type = 0;
    // A LUT that fails to convert is skipped with a warning, and the remaining ones are still
    // written.
    st = ulvomxf_lut3d_rdd55_to_legacy(&lut, &type, container.data(), capacity);
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: LUT conversion failed: %ld (%s)", kFn, static_cast<long>(st), ulvomxf_strerror(st));
      continue;
    }
    // The element index is 3 + type and has to stay within 3 to 6; type 4 would give 7, the index
    // of the look information.
    if (type > 3) {
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: invalid LUT type %lu, skipping", kFn, static_cast<unsigned long>(type));
      continue;
    }
    // The first factor is widened to 64 bits so that the product cannot overflow. A mesh of 33
    // points gives 35937 x 6 = 215622 bytes behind the sample offset.
    const uint64_t length = ulvomxf_ulvo_lut_data_offset_get(container.data()) +
                            uint64_t{lut.mesh_points_per_channel} * lut.mesh_points_per_channel * lut.mesh_points_per_channel * 6;
    if ((n = element(f, &in, base, 3 + type, container.data(), length)) < 0) return n;
  }
  const uint64_t length = static_cast<uint64_t>(in.data - start) - 20;
  // Three length bytes hold no more than this.
  if (length > 0xFFFFFF) return ULVOMXF_ERR_NO_SPACE;
  putBer4(start + 16, length);
  b->data = in.data;
  b->remaining = in.remaining;
  return static_cast<int64_t>(20 + length);
} ULVOMXF_GUARDED

namespace ulvomxf::writer {

// Returns 0, which is no error, for other variants and for descriptors without the
// sub-descriptors. The check asks for the image essence processing sub-descriptor as well, which
// the writer itself does not test.
int64_t writeStaticMetadata(ulvomxf_file_t* f, ulvomxf_wbuffer_t* m) {
  if (f->wr.static_variant != 1) return 0;
  const ulvomxf_picture_essence_descriptor& d = f->wr.picture;
  // The legacy metadata is made from the maker's sub-descriptors; a descriptor without them has none.
  if (!d.clip_subdescriptor || !d.texture_processing_subdescriptor || !d.image_essence_processing_subdescriptor) {
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: no sub-descriptors, no legacy metadata written", kFn);
    return 0;
  }
  return ulvomxf_static_md_ulvoraw_legacy_write(f, m);
}

}  // namespace ulvomxf::writer
