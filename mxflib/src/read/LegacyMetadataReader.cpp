/*
 * Turns the legacy metadata block of a file opened for reading into descriptive metadata items and
 * picture descriptor values. The exported function walks the generations from the active one back
 * to the oldest, gathers the item regions into one LegacyItems, and hands them to convert. There
 * each group of header fields is decoded into a small struct, turned into JSON text by addJson and
 * registered by addSet. JSON texts are written straight into the free part of the static metadata
 * buffer, so they must be added one at a time. The padded header block is kept in the reader state
 * at the end, where the frame metadata reader picks it up.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "core/SetItems.h"
#include "ulvomxf/dm_json.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/legacy.h"
#include "ulvomxf/metadata.h"

using namespace ulvomxf;

namespace {

// Name that addJson and convert put into their log lines in place of their own.
const char* const kFn = "ulvomxf_legacy_metadata_convert";

struct SchemaRow {
  const char* name;
  const char* path;
};

// Names are compared with strcmp, so a name passed to addJson needs a row here with the same
// spelling; otherwise addSet refuses the item with ULVOMXF_ERR_INVALID_DATA. The path is appended
// to ULVOMXF_SCHEMA_BASE.
const SchemaRow kSchemas[] = {
    {"Camera Device", "/schema/json/camera/camera_device/v1-0-0"},
    {"Lens Converter", "/schema/json/camera/lens_converter/v1-0-0"},
    {"Lens Device", "/schema/json/camera/lens_device/v1-0-1"},
    {"Frame Line", "/schema/json/camera/monitoring/frameline/v1-0-0"},
    {"ULVO Video Parameters Gen2", "/schema/json/camera/processing/ulvo2_video_params/v1-0-0"},
    {"Custom 3D LUT Design Data", "/schema/json/camera/processing/custom_lut3d_design/v1-1-0"},
    {"Recording Medium", "/schema/json/camera/recording_medium/v1-0-0"},
    {"Slate Info", "/schema/json/camera/slate_info/v1-1-0"},
};

// Where the legacy items of the colour processing set lie inside the header region.
struct LegacyItems {
  // A region whose data is null was not found. Only the header is compulsory for the caller; the
  // array index of a LUT is the last byte of its key.
  ulvomxf_region_t header, look, video, design;
  ulvomxf_region_t luts[4];
};

// A header text: fixed width, ending at the first 0x00 or 0xFF byte.
void headerText(const uint8_t* h, uint32_t offset, uint32_t width, char* out, size_t size) {
  // The test on n + 1 keeps one byte for the terminator, so a 32-byte field needs a 33-byte buffer
  // to survive whole; a smaller buffer cuts the text. The size must be at least 1.
  size_t n = 0;
  while (n < width && n + 1 < size && h[offset + n] != 0 && h[offset + n] != 0xFF) {
    out[n] = static_cast<char>(h[offset + n]);
    ++n;
  }
  out[n] = '\0';
}

// Registers one JSON text as a descriptive metadata item. The checks for a free slot, a known name
// and enough room all come before the first write, and the count is raised last, so a refused item
// leaves the list and the buffer fill as they were.
ulvomxf_status_t addSet(ulvomxf_file_t* file, const uint8_t* generation, const char* name, const char* json, uint32_t length) {
  ulvomxf_descriptive_metadata_t& dm = file->rd.dm;
  if (dm.count >= ULVOMXF_MAX_DM_ITEMS) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: already %u blocks of DM allocated", "ulvomxf_read_dm_set_add", dm.count);
    return ULVOMXF_ERR_NO_SPACE;
  }
  const SchemaRow* row = nullptr;
  for (const SchemaRow& r : kSchemas)
    if (strcmp(r.name, name) == 0) row = &r;
  if (!row) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: unknown DM name %s", "ulvomxf_read_dm_set_add", name);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // The fill and the reserved bytes share one buffer, so both count as used. The sum is taken in
  // 64 bits so that it cannot wrap, and a sum beyond the size gives a room of 0 instead of a huge
  // unsigned number.
  const uint64_t used = uint64_t{file->static_metadata_fill} + file->static_metadata_reserved;
  const uint64_t room = file->static_metadata_size > used ? file->static_metadata_size - used : 0;
  if (length > room) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: requested %lu but only %lu remaining", "ulvomxf_read_dm_set_add",
                static_cast<unsigned long>(length), static_cast<unsigned long>(room));
    return ULVOMXF_ERR_NO_SPACE;
  }
  ulvomxf_dm_item_t& item = dm.items[dm.count];
  memset(&item, 0, sizeof item);
  item.present = 1;
  memcpy(item.generation_uid, generation, 16);
  ulvomxf_cstr_ascii_to_utf16(name, &item.name);
  char uri[160];
  snprintf(uri, sizeof uri, "%s%s", ULVOMXF_SCHEMA_BASE, row->path);
  ulvomxf_cstr_ascii_to_utf16(uri, &item.schema_uri);
  item.schema_uri_present = 1;
  ulvomxf_cstr_ascii_to_utf16("application/json", &item.media_type);
  uint8_t* p = file->static_metadata + file->static_metadata_fill;
  // addJson had the text written at this very address, so usually nothing moves. A text from
  // elsewhere is copied with memmove, which allows the two ranges to overlap.
  if (json != reinterpret_cast<const char*>(p)) memmove(p, json, length);
  item.payload = p;
  item.payload_length = length;
  // Moving the fill is what claims the bytes; until then the next jsonRoom call would hand out the
  // same address again.
  file->static_metadata_fill += length;
  ++dm.count;
  return ULVOMXF_OK;
}

// The free front of the metadata buffer, for one JSON text.
char* jsonRoom(ulvomxf_file_t* file, uint32_t* size) {
  const uint64_t used = uint64_t{file->static_metadata_fill} + file->static_metadata_reserved;
  // Offers at most 65536 bytes even when more are free. Nothing is reserved here, so the pointer
  // is good only until the fill moves.
  const uint64_t room = file->static_metadata_size > used ? file->static_metadata_size - used : 0;
  *size = static_cast<uint32_t>(room > 65536 ? 65536 : room);
  return reinterpret_cast<char*>(file->static_metadata + file->static_metadata_fill);
}

// Runs a converter on the free buffer space and registers what it wrote. The converter returns a
// negative status on failure, 0 when there is nothing to add, or the number of bytes written.
// After a failure or a 0 the fill has not moved, so the space is free for the next text.
template <typename Convert>
ulvomxf_status_t addJson(ulvomxf_file_t* file, const uint8_t* gen, const char* name, Convert convert) {
  uint32_t size = 0;
  char* out = jsonRoom(file, &size);
  if (size == 0) return ULVOMXF_ERR_NO_SPACE;
  const ulvomxf_status_t n = convert(out, size);
  if (n < 0) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: conversion failed: %ld (%s)", kFn, static_cast<long>(n), ulvomxf_strerror(n));
    return n;
  }
  if (n == 0) return ULVOMXF_OK;
  const ulvomxf_status_t st = addSet(file, gen, name, out, static_cast<uint32_t>(n));
  if (st) ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: adding dm set failed: %ld (%s)", kFn, static_cast<long>(st), ulvomxf_strerror(st));
  return st;
}

// Builds the JSON for one frame line set. Records are 48 bytes long and start at 2192, three to a
// set: record 1 of set 2 lies at 2192 + (3 + 1) * 48 = 2384. Recorded lines are packed to the
// front, so only the first count entries of ptrs are filled.
ulvomxf_status_t framelines(const uint8_t* h, int setNumber, char* out, uint32_t size) {
  ulvomxf_frameline_t lines[3] = {};
  const ulvomxf_frameline_t* ptrs[3];
  uint32_t count = 0;
  for (int i = 0; i < 3; ++i) {
    const uint8_t* r = h + 2192 + ((setNumber - 1) * 3 + i) * 48;
    const uint16_t left = le16(r + 36), top = le16(r + 38), width = le16(r + 40), height = le16(r + 42);
    // A rectangle with all four values at 0xFFFF was not recorded. One with only some of them at
    // 0xFFFF is kept.
    if (left == 0xFFFF && top == 0xFFFF && width == 0xFFFF && height == 0xFFFF) continue;
    ulvomxf_frameline_t& f = lines[count];
    f.usage = le32(r);
    memcpy(f.name, r + 4, 32);
    // The stored name may fill all 32 bytes without a terminator, so one is added behind it.
    f.name[32] = '\0';
    // The stored 16 bits are reinterpreted as signed, so 0xFFF6 becomes -10.
    f.left = static_cast<int16_t>(left);
    f.top = static_cast<int16_t>(top);
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    ptrs[count] = &f;
    ++count;
  }
  char fileName[33];
  headerText(h, setNumber == 1 ? 2128 : 2160, 32, fileName, sizeof fileName);
  bool allOnes = true;
  // The raw bytes are tested because fileName is empty both for an unrecorded field and for one
  // that starts with 0x00. Only the unrecorded field, all 0xFF, may suppress the item.
  for (int i = 0; i < 32; ++i) allOnes = allOnes && h[(setNumber == 1 ? 2128 : 2160) + i] == 0xFF;
  if (count == 0 && allOnes) {
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: framelineInfo has not been converted (no valid values and no frameline file)",
                "ulvomxf_legacy_metadata_convert_framelines");
    return 0;
  }
  return ulvomxf_metadata_convert_frameline_to_json(fileName, ptrs, count, out, size);
}

// Works in three stages. The look, LUT, video, design and frame line steps return their error at
// once; the camera, lens, medium and slate steps only cut the JSON part short; the descriptor and
// aspect ratio at the header label must succeed in either case. The items added to the list carry
// the generation passed in.
ulvomxf_status_t convert(ulvomxf_file_t* file, const LegacyItems& items, const uint8_t* gen) {
  ulvomxf_reader_state& rd = file->rd;
  if (rd.video_streams == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid video stream index %u", "ulvomxf_md_buffer_get", 0u);
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  // The block is copied into the fixed array h below, so a longer one has to be refused first.
  if (items.header.length > ULVOMXF_LEGACY_HEADER_SIZE) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: metadata block is too big (%lu > %zd)", kFn, static_cast<unsigned long>(items.header.length),
                static_cast<ssize_t>(ULVOMXF_LEGACY_HEADER_SIZE));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // A shorter block is read as if its missing bytes were "not recorded".
  uint8_t h[ULVOMXF_LEGACY_HEADER_SIZE];
  memset(h, 0xFF, sizeof h);
  memcpy(h, items.header.data, items.header.length);
  if (items.header.length < ULVOMXF_LEGACY_HEADER_SIZE)
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: metadata block smaller (%lu) than expected (%zd))", kFn,
                static_cast<unsigned long>(items.header.length), static_cast<ssize_t>(ULVOMXF_LEGACY_HEADER_SIZE));
  ulvomxf_picture_essence_descriptor& d = rd.picture;
  void* block = nullptr;
  ulvomxf_status_t st = ulvomxf_static_metadata_buffer_reserve(file, sizeof(ulvomxf_clip_subdescriptor_t), &block);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: failed to allocate %lu bytes for ulvomxf_clip_subdescriptor_t", kFn,
                static_cast<unsigned long>(sizeof(ulvomxf_clip_subdescriptor_t)));
    return st;
  }
  d.clip_subdescriptor = static_cast<ulvomxf_clip_subdescriptor_t*>(block);
  // A texture processing subdescriptor that is already there is kept, whereas the clip
  // subdescriptor is replaced by a new block on every call.
  if (!d.texture_processing_subdescriptor) {
    if ((st = ulvomxf_static_metadata_buffer_reserve(file, sizeof(ulvomxf_texture_processing_subdescriptor_t), &block))) return st;
    d.texture_processing_subdescriptor = static_cast<ulvomxf_texture_processing_subdescriptor_t*>(block);
  }
  ulvomxf_color_processing_t& cp = d.clip_subdescriptor->color_processing;
  if ((st = ulvomxf_look_file_information_to_rdd55(items.look.data, static_cast<uint32_t>(items.look.length), &cp))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: conversion failed: %ld (%s)", kFn, static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  int firstLut = -1;
  for (uint32_t i = 0; i < 4; ++i) {
    if (!items.luts[i].data) continue;
    if (items.luts[i].length < 28) return ULVOMXF_ERR_INVALID_DATA;
    const uint16_t n = be16(items.luts[i].data + 24);
    // The table has n * n * n entries of 6 bytes, so n = 33 needs 215622 bytes. The product is
    // taken in 64 bits; the largest n that passes the 32-bit limit is 894.
    const uint64_t size = uint64_t{n} * n * n * 6;
    if (size > UINT32_MAX || size > items.luts[i].length) return ULVOMXF_ERR_INVALID_DATA;
    ulvomxf_lut3d_t& lut = cp.lut_3ds[cp.lut_3d_count];
    memset(&lut, 0, sizeof lut);
    // An empty table still reserves one byte so that the data pointer is a real one; the recorded
    // size stays 0.
    if ((st = ulvomxf_static_metadata_buffer_reserve(file, static_cast<uint32_t>(size ? size : 1), &block))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: failed to allocate %lu bytes for 3D LUT buffer", kFn, static_cast<unsigned long>(size));
      return st;
    }
    lut.lut_3d_data = {static_cast<uint32_t>(size), static_cast<uint8_t*>(block)};
    // The converter receives the slot number i, while the result goes to the next free entry. With
    // slots 1 and 3 filled, they land next to each other but keep their own slot numbers in this
    // call.
    if ((st = ulvomxf_lut3d_legacy_to_rdd55(items.luts[i].data, items.luts[i].length, i, &cp.scene_color_encoding, &lut))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: ulvomxf_lut3d_legacy_to_rdd55 failed: %ld (%s)", kFn, static_cast<long>(st), ulvomxf_strerror(st));
      return st;
    }
    if (firstLut < 0) firstLut = static_cast<int>(cp.lut_3d_count);
    // The count rises only after a successful conversion, so a failed entry is never counted.
    ++cp.lut_3d_count;
  }
  if (items.video.data) {
    ulvomxf_look_video_param_t v{};
    // A shorter block leaves the remaining fields at zero, and bytes beyond the struct are
    // ignored.
    memcpy(&v, items.video.data, items.video.length < sizeof v ? items.video.length : sizeof v);
    if ((st = addJson(file, gen, "ULVO Video Parameters Gen2",
                      [&](char* out, uint32_t size) { return ulvomxf_metadata_convert_look_video_param_to_json(&v, out, size); })))
      return st;
  }
  if (firstLut >= 0 && items.design.data && items.design.length > 0) {
    // The design block: a 64-byte key text, then the design value.
    if (items.design.length < 64) return ULVOMXF_ERR_INVALID_DATA;
    ulvomxf_lut_design_data_t des{};
    headerText(items.design.data, 0, 64, des.lut3d_design_key, sizeof des.lut3d_design_key);
    des.key_length = static_cast<uint32_t>(strlen(des.lut3d_design_key));
    des.design_value = const_cast<uint8_t*>(items.design.data + 64);
    des.design_value_length = static_cast<uint32_t>(items.design.length - 64);
    // The design text refers to the first converted LUT by its identifier. Without one, the id
    // stays empty and its length becomes 0.
    if (cp.lut_3ds[firstLut].identifier.present)
      ulvomxf_utf16_to_cstr_ascii(&cp.lut_3ds[firstLut].identifier.value, des.lut3d_id, sizeof des.lut3d_id);
    des.id_length = static_cast<uint32_t>(strlen(des.lut3d_id));
    if ((st = addJson(file, gen, "Custom 3D LUT Design Data",
                      [&](char* out, uint32_t size) { return ulvomxf_metadata_convert_lut_design_data_to_json(&des, out, size); })))
      return st;
  } else if (firstLut < 0 && items.design.data) {
    // A design without a LUT is only logged; the conversion goes on.
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: 3D LUT is required to convert LUT Design Data", "ulvomxf_legacy_metadata_convert_3dlut_design");
  }
  // Steps whose failure ends the conversion successfully.
  auto soft = [&](const char* what, ulvomxf_status_t s) {
    if (s) ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: conversion of %s failed: %ld (%s)", kFn, what, static_cast<long>(s), ulvomxf_strerror(s));
    return s != 0;
  };
  ulvomxf_dev_info_t dev{};
  headerText(h, 760, 20, dev.camera_model, sizeof dev.camera_model);
  headerText(h, 736, 24, dev.camera_software_package_name, sizeof dev.camera_software_package_name);
  dev.camera_serial_number = le32(h + 368);
  if (soft("&camera_dev_info", addJson(file, gen, "Camera Device", [&](char* o, uint32_t s) {
        return ulvomxf_metadata_convert_dev_info_to_json(&dev, o, s);
      })))
    goto header;
  // All ones means that no converter was recorded. A block too short to reach this field reads the
  // same way because of the 0xFF padding.
  if (le32(h + 2568) != 0xFFFFFFFFu) {
    ulvomxf_lensconverter_t lc{};
    headerText(h, 2572, 64, lc.converter_model, sizeof lc.converter_model);
    headerText(h, 2636, 64, lc.converter_serial_number, sizeof lc.converter_serial_number);
    lc.converter_focal_len_multiplier = le32(h + 2708);
    lc.converter_light_loss_factor = le32(h + 2704);
    lc.converter_physical_length = le32(h + 2700);
    if (soft("&lens_converter_info", addJson(file, gen, "Lens Converter", [&](char* o, uint32_t s) {
          return ulvomxf_metadata_convert_lensconverter_to_json(&lc, o, s);
        })))
      goto header;
  }
  {
    // The braces around this and the later blocks end the scope of their variables, because C++
    // does not let goto header jump past an initialisation into its scope.
    ulvomxf_lensdata_t lens{};
    const float squeeze = floatFromBits(le32(h + 196));
    if (std::isfinite(squeeze) && squeeze > 0 && squeeze < 1e5f) {
      // Rounds to four decimals and then cuts to thousandths: 1.3 gives 13000 / 10 = 1300 over
      // 1000. Padding of all ones is a NaN and is turned away above, and the upper bound keeps the
      // numerator within 32 bits.
      lens.lens_squeeze_factor = {static_cast<uint32_t>(std::round(static_cast<double>(squeeze) * 10000.0) / 10.0), 1000};
      lens.lens_squeeze_factor_present = 1;
    }
    headerText(h, 920, 32, lens.lens_model, sizeof lens.lens_model);
    lens.lens_model_present = lens.lens_model[0] ? 1 : 0;
    if (le32(h + 896) != 0xFFFFFFFFu) {
      snprintf(lens.lens_serial_number, sizeof lens.lens_serial_number, "%u", le32(h + 896));
      lens.lens_serial_number_present = 1;
    }
    const ulvomxf_min_max_t focus{le16(h + 964), le16(h + 966)};
    // One pair of focus limits is stored, and the unit decides which field receives it. A unit
    // other than 0 or 1, such as the unrecorded 0xFFFFFFFF, leaves both absent.
    const uint32_t unit = le32(h + 884);
    if (unit == 0) {
      lens.lens_limits_focus_imperial = focus;
      lens.lens_limits_focus_imperial_present = 1;
    } else if (unit == 1) {
      lens.lens_limits_focus_metric = focus;
      lens.lens_limits_focus_metric_present = 1;
    }
    if (soft("&lens_device", addJson(file, gen, "Lens Device", [&](char* o, uint32_t s) {
          return ulvomxf_metadata_convert_lensdata_to_json(&lens, o, s);
        })))
      goto header;
  }
  // Each set becomes an item of its own, and an unrecorded set adds none. Unlike the soft steps
  // around it, a failure here returns before the descriptor is converted.
  for (int set = 1; set <= 2; ++set) {
    if ((st = addJson(file, gen, "Frame Line", [&](char* o, uint32_t s) { return framelines(h, set, o, s); }))) return st;
  }
  {
    ulvomxf_rec_medium_t medium{};
    headerText(h, 584, 32, medium.medium_serial_number, sizeof medium.medium_serial_number);
    char type[33];
    headerText(h, 676, 32, type, sizeof type);
    // Two known type texts are replaced by display names, and other texts pass through unchanged.
    // The manufacturer is filled only for the first.
    if (strcmp(type, "TARSEL Kestrin Drive") == 0) {
      strcpy(medium.medium_type, "Tarsel Kestrin Drive");
      strcpy(medium.medium_manufacturer, "Quorvel Ltd.");
    } else if (strcmp(type, "CFast 2.0") == 0) {
      strcpy(medium.medium_type, "CFast 2.0 Card");
    } else {
      strcpy(medium.medium_type, type);
    }
    if (soft("&medium_info", addJson(file, gen, "Recording Medium", [&](char* o, uint32_t s) {
          return ulvomxf_metadata_convert_rec_medium_to_json(&medium, o, s);
        })))
      goto header;
  }
  {
    ulvomxf_rec_slate_t slate{};
    headerText(ulvomxf_4k_camera_clip_name_ptr(h), 0, ulvomxf_4k_camera_clip_name_size(h), slate.clip_name, sizeof slate.clip_name);
    headerText(ulvomxf_4k_reel_name_ptr(h), 0, ulvomxf_4k_reel_name_size(h), slate.reel_name, sizeof slate.reel_name);
    headerText(h, 1336, 32, slate.cinematographer, sizeof slate.cinematographer);
    headerText(h, 1304, 32, slate.director, sizeof slate.director);
    headerText(h, 1368, 32, slate.production, sizeof slate.production);
    headerText(h, 1400, 32, slate.production_company, sizeof slate.production_company);
    headerText(h, 1280, 16, slate.scene, sizeof slate.scene);
    if (le32(h + 376) != 0xFFFFFFFFu) snprintf(slate.camera_index, sizeof slate.camera_index, "%u", le32(h + 376));
    slate.circle_take = le32(h + 1268) == 1;
    // The result is ignored because the header step comes next either way.
    soft("&slate_info", addJson(file, gen, "Slate Info", [&](char* o, uint32_t s) {
      return ulvomxf_metadata_convert_rec_slate_to_json(&slate, o, s);
    }));
  }
header:
  if ((st = ulvomxf_4k_to_rdd55_descriptor(h, rd.picture_type == ULVOMXF_PICTURE_PRORES ? 1 : 0, &d))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: conversion of UlvoFileV3 to RDD55 failed: %ld (%s)", kFn, static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  ulvomxf_rational_t ar{};
  if ((st = ulvomxf_aspect_ratio_from_4k_legacy(h, &ar))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "calculating aspect ratio failed: %ld (%s)", static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  d.aspect_ratio = {static_cast<int32_t>(ar.numerator), static_cast<int32_t>(ar.denominator)};
  // Stored only once all the compulsory steps have succeeded. The flag tells
  // parsePictureMetadataSet that the padded copy may be used for the values that hold for the
  // whole clip.
  memcpy(rd.legacy_header, h, sizeof h);
  rd.has_legacy_header = true;
  return ULVOMXF_OK;
}

ulvomxf_status_t findItem(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key, ulvomxf_region_t* out) {
  return setItem(file, set, key, {nullptr, 0, ItemNeed::Quiet, 0}, out);
}

}  // namespace

// Finds the legacy items and converts them. Newer generations are searched first and older ones
// fill only the gaps, so the newest copy of the header, look, video and design items wins. A
// missing header gives ULVOMXF_ERR_NOT_AVAILABLE.
extern "C" ulvomxf_status_t ulvomxf_read_ulvo_metadata(ulvomxf_file_t* file) {
  if (!file) return ULVOMXF_ERR_BAD_PARAMETER;
  if (file->state_flags & ULVOMXF_STATE_WRITE_FILE) return ULVOMXF_ERR_WRONG_FILE_MODE;
  if (!file->header_region.data) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s called wrong", "ulvomxf_ulvo_4k_header_find");
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  LegacyItems items{};
  uint8_t activeGen[16] = {};
  bool haveHeader = false, haveLook = false, haveVideo = false, haveDesign = false, lutsDone = false;
  uint32_t count = 0;
  // An unreadable or empty identification batch counts as one generation, so index 0 is still
  // tried.
  if (ulvomxf_batch_check(&file->identifications, 16, &count) || count == 0) count = 1;
  // An active index beyond the list is pulled back to the last entry: 5 with a count of 3 becomes
  // 2.
  const int64_t active = file->active_generation < static_cast<int64_t>(count) ? file->active_generation : count - 1;
  for (int64_t g = active; g >= 0; --g) {
    uint8_t gen[16] = {};
    ulvomxf_find_generation_uid_by_index(file, gen, nullptr, g);
    // The new items are stamped with the active generation, even when their content is found in an
    // older one.
    if (g == active) memcpy(activeGen, gen, 16);
    ulvomxf_region_t set{};
    uint8_t fs = 0;
    if (ulvomxf_find_section_of_generation_with_len(file, &set, &fs, &file->header_region, &ulvomxf_key_ulvo_color_processing_metadata_set,
                                                    gen))
      continue;
    if (!haveHeader) haveHeader = findItem(file, set, ulvomxf_key_ulvo_binary_metadata_wrapping, &items.header) == 0;
    if (!haveLook) haveLook = findItem(file, set, ulvomxf_key_ulvo_look_information, &items.look) == 0;
    // All four LUT slots come from the newest generation that has the set, even if it holds none,
    // so tables of different generations are never mixed.
    if (!lutsDone) {
      for (int i = 0; i < 4; ++i) {
        ulvomxf_key_t key = ulvomxf_key_ulvo_look_3d_lut_data;
        key.ul[15] = static_cast<uint8_t>(i);
        if (findItem(file, set, key, &items.luts[i]) == 0)
          ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: 3D LUT index %d found", "ulvomxf_ulvo_lut_data_find", i);
      }
      lutsDone = true;
    }
    if (!haveVideo) haveVideo = findItem(file, set, ulvomxf_key_ulvo_look_video_parameters_v2, &items.video) == 0;
    if (!haveDesign) haveDesign = findItem(file, set, ulvomxf_key_ulvo_look_lut_design_data, &items.design) == 0;
    if (haveHeader && haveLook && haveVideo && haveDesign) break;
  }
  if (!haveHeader) return ULVOMXF_ERR_NOT_AVAILABLE;
  const ulvomxf_status_t st = convert(file, items, activeGen);
  if (st) ulvomxf_log(ULVOMXF_LOG_ERROR, "legacy metadata conversion failed");
  return st;
}
