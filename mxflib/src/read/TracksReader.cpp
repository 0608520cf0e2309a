/*
 * Turns the header metadata of an open file into plain structs, for the tracks of the material and
 * source packages and for the data essence descriptor. Sets refer to one another by 16-byte
 * instance uid, so the readers follow a chain: preface, content storage, package, track, sequence,
 * structural component. At each step a set is located first and its items are then copied out by
 * key, with absent optional items left at zero. Track results go to structs of the caller, while
 * the data descriptors are kept in the file's reader state, where a separate getter hands them out
 * after parsing.
 */
#include <cstring>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "core/SetItems.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/tracks.h"

using namespace ulvomxf;

namespace {


// Reads an item whose length must be `size`; *found is false when it is absent.
ulvomxf_status_t item(ulvomxf_file_t* file, const char* fn, const ulvomxf_region_t& set, const ulvomxf_key_t& key,
                      uint64_t size, uint8_t* out, bool* found, bool required) {
  return setItemCopy(file, set, key, {fn, size, required ? ItemNeed::Required : ItemNeed::Optional}, out, found);
}

// Reads an optional signed 64-bit item. When the item is absent, *out is not written and the call
// still succeeds, so callers must have zeroed it beforehand for the value to count as missing.
ulvomxf_status_t i64(ulvomxf_file_t* file, const char* fn, const ulvomxf_region_t& set, const ulvomxf_key_t& key,
                     ulvomxf_opt_i64_t* out) {
  uint8_t b[8];
  bool found = false;
  ulvomxf_status_t st = item(file, fn, set, key, 8, b, &found, false);
  if (!st && found) *out = {1, static_cast<int64_t>(be64(b))};
  return st;
}

// Fills one track list from a package set. The three arrays of the list run in parallel: index i
// holds a track, the sequence that the track names and the component that the sequence names. The
// first failing lookup ends the walk with its status.
ulvomxf_status_t packageTracks(ulvomxf_file_t* file, const ulvomxf_region_t& package, const char* which,
                               ulvomxf_track_list_t* list) {
  const char* fn = "ulvomxf_get_tracks";
  memset(list, 0, sizeof *list);
  uint8_t fs = 2;
  ulvomxf_region_t batch{};
  ulvomxf_status_t st = ulvomxf_find_local_tag_via_key(file, &batch, &package, &ulvomxf_key_package_tracks, &fs, 1);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no source package descriptor in source package set", fn);
    return st;
  }
  uint32_t n = 0;
  // When the check fails, the element size for the log is taken from bytes 4 to 7 of the batch, or
  // given as 0 if the batch is too short to have them.
  if (ulvomxf_batch_check(&batch, 16, &n)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: track element size in %s package is %lu", fn, which,
                static_cast<unsigned long>(batch.length >= 8 ? be32(batch.data + 4) : 0));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // The count comes from the file, so it is limited before the loop uses it to index the arrays of
  // the list.
  if (n > ULVOMXF_MAX_TRACKS) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %u tracks in %s package, at most %u supported", fn, n, which,
                static_cast<unsigned>(ULVOMXF_MAX_TRACKS));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  for (uint32_t i = 0; i < n; ++i) {
    // The uids start behind the 8-byte batch header, so the third one (i = 2) lies at byte 40.
    // Each lookup needs the uid that the one before it has just stored, which fixes the order of
    // the three calls. The count is raised after all three succeed: a failure at i = 2 leaves
    // track_count at 2, even if tracks[2] has been partly filled.
    if ((st = ulvomxf_get_track(file, batch.data + 8 + i * 16, &list->tracks[i]))) return st;
    if ((st = ulvomxf_get_sequence(file, list->tracks[i].sequence, &list->sequences[i]))) return st;
    if ((st = ulvomxf_get_source_clip(file, list->sequences[i].structural_component, &list->components[i]))) return st;
    list->track_count = i + 1;
  }
  return ULVOMXF_OK;
}

}  // namespace

extern "C" {

// Reads one track set into *t, which is zeroed first. After a failure *t can hold the items read
// up to that point, so its content counts only when the status is ULVOMXF_OK.
ulvomxf_status_t ulvomxf_get_track(ulvomxf_file_t* file, const uint8_t instance_uid[16], ulvomxf_track_t* t) {
  ULVOMXF_CHECK_READ_FILE(file, instance_uid && t);
  const char* fn = __func__;
  memset(t, 0, sizeof *t);
  ulvomxf_region_t set{};
  ulvomxf_status_t st = ulvomxf_find_set_by_instance_uid(file, instance_uid, nullptr, &ulvomxf_key_timeline_track, &set);
  // A uid that is no timeline track may still name a static track. Both kinds go through the same
  // item reads below, which is why edit rate and origin are optional: a static track has neither.
  if (st) st = ulvomxf_find_set_by_instance_uid(file, instance_uid, nullptr, &ulvomxf_key_static_track_dm, &set);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not find track with instance uid: %ld (%s)", fn, static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  bool found = false;
  uint8_t b[8];
  if ((st = item(file, fn, set, ulvomxf_key_instance_uid, 16, t->instance_uid, &found, true))) return st;
  if ((st = item(file, fn, set, ulvomxf_key_generation_uid, 16, t->generation_uid, &found, false))) return st;
  if ((st = item(file, fn, set, ulvomxf_key_generic_track_id, 4, b, &found, true))) return st;
  t->track_id = be32(b);
  if ((st = item(file, fn, set, ulvomxf_key_generic_track_number, 4, b, &found, true))) return st;
  t->track_number = be32(b);
  if ((st = item(file, fn, set, ulvomxf_key_timeline_edit_rate, 8, b, &found, false))) return st;
  // The flag tells a missing edit rate from a stored one. The 8 bytes are two 32-bit numbers,
  // numerator first: 00 00 00 32 00 00 00 01 gives {50, 1}.
  if (found) {
    t->edit_rate_present = 1;
    t->edit_rate = {be32(b), be32(b + 4)};
  }
  if ((st = i64(file, fn, set, ulvomxf_key_timeline_origin, &t->origin))) return st;
  // The sequence uid is required because packageTracks uses it for its next lookup; the status of
  // this last read is the result of the whole call.
  return item(file, fn, set, ulvomxf_key_generic_track_sequence, 16, t->sequence, &found, true);
}

// Reads a sequence that refers to exactly one structural component and stores the uid of that
// component for ulvomxf_get_source_clip. Sequences with several components are refused rather than
// cut down to the first.
ulvomxf_status_t ulvomxf_get_sequence(ulvomxf_file_t* file, const uint8_t instance_uid[16], ulvomxf_sequence_t* s) {
  ULVOMXF_CHECK_READ_FILE(file, instance_uid && s);
  const char* fn = __func__;
  memset(s, 0, sizeof *s);
  ulvomxf_region_t set{};
  ulvomxf_status_t st = ulvomxf_find_set_by_instance_uid(file, instance_uid, nullptr, &ulvomxf_key_generic_sequence, &set);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not find sequence with instance uid: %ld (%s)", fn, static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  bool found = false;
  if ((st = item(file, fn, set, ulvomxf_key_instance_uid, 16, s->instance_uid, &found, true))) return st;
  if ((st = item(file, fn, set, ulvomxf_key_generation_uid, 16, s->generation_uid, &found, false))) return st;
  if ((st = i64(file, fn, set, ulvomxf_key_structural_component_duration, &s->duration))) return st;
  if ((st = item(file, fn, set, ulvomxf_key_structural_component_data_definition, 16, s->data_definition, &found, false))) return st;
  uint8_t fs = 2;
  ulvomxf_region_t v{};
  if ((st = ulvomxf_find_local_tag_via_key(file, &v, &set, &ulvomxf_key_structural_components, &fs, 1))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error getting clip source reference(s) of sequence", fn);
    return st;
  }
  // 24 bytes are the 8-byte batch header plus a single 16-byte uid; two uids would make 40 and
  // fail here. This test must stay first, since the reads at offsets 0 and 4 and the copy from
  // offset 8 rely on it.
  if (v.length != 24) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: unexpected clip source reference(s) of sequence", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // The right total length does not prove the layout: a count of 2 with 8-byte elements also makes
  // 24 bytes. Count and element size are therefore checked one by one.
  if (be32(v.data) != 1) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: more than one source clip found in sequence", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (be32(v.data + 4) != 16) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "unexpected source clip entry size in sequence");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  memcpy(s->structural_component, v.data + 8, 16);
  return ULVOMXF_OK;
}

// Reads the component of a sequence, which may be a source clip, a timecode component or a
// descriptive metadata segment. The first two share one struct and one run of item reads; a
// segment is just flagged.
ulvomxf_status_t ulvomxf_get_source_clip(ulvomxf_file_t* file, const uint8_t instance_uid[16],
                                         ulvomxf_structural_component_t* c) {
  ULVOMXF_CHECK_READ_FILE(file, instance_uid && c);
  const char* fn = __func__;
  memset(c, 0, sizeof *c);
  ulvomxf_region_t set{};
  ulvomxf_status_t st = ulvomxf_find_set_by_instance_uid(file, instance_uid, nullptr, &ulvomxf_key_source_clip, &set);
  if (st) st = ulvomxf_find_set_by_instance_uid(file, instance_uid, nullptr, &ulvomxf_key_structural_metadata_timecode_component, &set);
  if (st) {
    // The result of this third lookup is not stored in st, so the message and the return value
    // below still carry the error of the timecode lookup. For a segment the function stops with
    // is_dm_segment set and everything else zero, including instance_uid.
    if (ulvomxf_find_set_by_instance_uid(file, instance_uid, nullptr, &ulvomxf_key_structural_metadata_dm_segment, &set) == 0) {
      c->is_dm_segment = 1;
      return ULVOMXF_OK;
    }
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not find source clip with instance uid: %ld (%s)", fn, static_cast<long>(st),
                ulvomxf_strerror(st));
    return st;
  }
  bool found = false;
  uint8_t b[8];
  if ((st = item(file, fn, set, ulvomxf_key_instance_uid, 16, c->instance_uid, &found, true))) return st;
  if ((st = item(file, fn, set, ulvomxf_key_generation_uid, 16, c->generation_uid, &found, false))) return st;
  if ((st = i64(file, fn, set, ulvomxf_key_structural_component_duration, &c->duration))) return st;
  // The data definition is required here, whereas ulvomxf_get_sequence accepts a sequence without
  // one.
  if ((st = item(file, fn, set, ulvomxf_key_structural_component_data_definition, 16, c->data_definition, &found, true))) return st;
  // From here on the items belong to either a source clip or a timecode component. They are all
  // optional, so those of the other kind are simply not found and stay marked as absent.
  if ((st = i64(file, fn, set, ulvomxf_key_source_clip_start_position, &c->start_position))) return st;
  if ((st = item(file, fn, set, ulvomxf_key_source_clip_source_package_id, 32, c->source_package_id, &found, false))) return st;
  c->source_package_id_present = found;
  // The buffer b and the flag found are reused by the following reads, so each value has to be
  // taken over before the next call to item.
  if ((st = item(file, fn, set, ulvomxf_key_source_clip_source_track_id, 4, b, &found, false))) return st;
  if (found) {
    c->source_track_id_present = 1;
    c->source_track_id = be32(b);
  }
  if ((st = i64(file, fn, set, ulvomxf_key_timecode_component_start_timecode, &c->start_timecode))) return st;
  if ((st = item(file, fn, set, ulvomxf_key_timecode_component_rounded_timecode_base, 2, b, &found, false))) return st;
  if (found) {
    c->rounded_timecode_base_present = 1;
    c->rounded_timecode_base = be16(b);
  }
  // The presence flag keeps a stored drop frame value of 0 apart from a component that has no such
  // item.
  if ((st = item(file, fn, set, ulvomxf_key_timecode_component_drop_frame_flag, 1, b, &found, false))) return st;
  if (found) {
    c->drop_frame_present = 1;
    c->drop_frame = b[0];
  }
  return ULVOMXF_OK;
}

// Follows the references from the preface down to the packages and fills both lists, the material
// package first. If the source package then fails, the material list stays filled although the
// call returns an error.
ulvomxf_status_t ulvomxf_get_tracks(ulvomxf_file_t* file, ulvomxf_track_list_t* source, ulvomxf_track_list_t* material) {
  ULVOMXF_CHECK_READ_FILE(file, source && material);
  const char* fn = __func__;
  memset(source, 0, sizeof *source);
  memset(material, 0, sizeof *material);
  ulvomxf_region_t preface{}, storage{};
  uint8_t fs = 0;
  ulvomxf_status_t st = ulvomxf_find_section_with_len(file, &preface, &fs, &file->header_region, &ulvomxf_key_preface_set);
  if (st) return st;
  uint8_t ref[16];
  bool found = false;
  // The preface holds just the uid of the content storage set, so a second lookup is needed to
  // reach the set itself.
  if ((st = item(file, fn, preface, ulvomxf_key_content_storage, 16, ref, &found, true))) return st;
  if ((st = ulvomxf_find_set_by_instance_uid(file, ref, nullptr, &ulvomxf_key_content_storage_md_set, &storage))) return st;
  uint8_t pfs = 2;
  ulvomxf_region_t packages{};
  if ((st = ulvomxf_find_local_tag_via_key(file, &packages, &storage, &ulvomxf_key_packages, &pfs, 1))) return st;
  uint32_t n = 0;
  if (ulvomxf_batch_check(&packages, 16, &n)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: packages element size in content storage is %lu", fn,
                static_cast<unsigned long>(packages.length >= 8 ? be32(packages.data + 4) : 0));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // With fewer than two packages there is no material and source pair to read. Both lists stay
  // empty and the status is ULVOMXF_OK, so callers have to look at track_count as well.
  if (n < 2) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle %lu packages in content storage", fn, static_cast<unsigned long>(n));
    return ULVOMXF_OK;
  }
  // Views the batch behind its 8-byte header as n consecutive 16-byte uids without copying them;
  // the view is valid as long as the packages region is.
  const auto* uids = reinterpret_cast<const uint8_t(*)[16]>(packages.data + 8);
  ulvomxf_region_t mp{}, sp{};
  // Each package is looked up by its kind together with the whole uid list, so this code does not
  // assume which entry of the batch is the material package and which the source package.
  if ((st = ulvomxf_find_section_of_instance_with_len(file, &mp, &fs, &file->header_region, &ulvomxf_key_material_package, n, uids)))
    return st;
  if ((st = packageTracks(file, mp, "material", material))) return st;
  if ((st = ulvomxf_find_section_of_instance_with_len(file, &sp, &fs, &file->header_region,
                                                      &ulvomxf_key_structural_metadata_source_package_descriptor, n, uids)))
    return st;
  return packageTracks(file, sp, "source", source);
}

}  // extern "C"

namespace {

ulvomxf_status_t textItem(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key,
                          ulvomxf_utf16_string_t* out) {
  return setItemText(file, set, key, {"ulvomxf_parse_data_essence_descriptor"}, out);
}

}  // namespace

extern "C" {

// Parses the data essence descriptor into file->rd.data, one entry per sub-descriptor. Values that
// belong to the descriptor itself, such as sample rate and linked track, are repeated in every
// entry, so a reader of one entry needs no other.
ulvomxf_status_t ulvomxf_parse_data_essence_descriptor(ulvomxf_file_t* file, uint32_t index) {
  ULVOMXF_CHECK_READ_FILE(file);
  const char* fn = __func__;
  ulvomxf_region_t set{};
  uint8_t fs = 0;
  ulvomxf_status_t st =
      ulvomxf_find_section_with_len(file, &set, &fs, &file->header_region, &ulvomxf_key_supplemental_data_essence_descriptor);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no data essence descriptor %u found", fn, index);
    return st;
  }
  // Entry 0 does double duty: it collects the shared values now and is the source from which the
  // later entries copy them.
  ulvomxf_data_essence_descriptor_t& d = file->rd.data[0];
  memset(&d, 0, sizeof d);
  memcpy(d.descriptor_ul, ulvomxf_key_supplemental_data_essence_descriptor.ul, 16);
  bool found = false;
  uint8_t b[16];
  if ((st = item(file, fn, set, ulvomxf_key_file_descriptor_linked_track_id, 4, b, &found, true))) return st;
  d.linked_track_id = be32(b);
  if ((st = item(file, fn, set, ulvomxf_key_file_descriptor_sample_rate, 8, b, &found, true))) return st;
  d.sample_rate = {be32(b), be32(b + 4)};
  if ((st = item(file, fn, set, ulvomxf_key_file_descriptor_essence_container, 16, d.essence_container, &found, true))) return st;
  uint8_t sfs = 2;
  ulvomxf_region_t batch{};
  if ((st = ulvomxf_find_local_tag_via_key(file, &batch, &set, &ulvomxf_key_sub_descriptors, &sfs, 1))) return st;
  uint32_t n = 0;
  if (ulvomxf_batch_check(&batch, 16, &n)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid sub descriptors tag in data essence descriptor", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // The limit is applied before the loop because i indexes the entries in the reader state.
  if (n > ULVOMXF_MAX_DATA_STREAMS) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %u sub-descriptors, at most %u supported", fn, n, static_cast<unsigned>(ULVOMXF_MAX_DATA_STREAMS));
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* uid = batch.data + 8 + i * 16;
    ulvomxf_region_t sub{};
    bool device = false;
    st = ulvomxf_find_set_by_instance_uid(file, uid, nullptr, &ulvomxf_key_data_stream_subdescriptor, &sub);
    // A uid that names no plain stream sub-descriptor is tried as the device variant, which has
    // the additional text items read further down.
    if (st) {
      st = ulvomxf_find_set_by_instance_uid(file, uid, nullptr, &ulvomxf_key_data_stream_device_subdescriptor, &sub);
      device = true;
    }
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: subdescriptor #%u not found", fn, i);
      return st;
    }
    ulvomxf_data_essence_descriptor_t& r = file->rd.data[i];
    // For i = 0, r and d are the same entry, so clearing r would wipe the shared values read
    // above. Later entries are cleared first and then get their copies.
    if (i) {
      memset(&r, 0, sizeof r);
      r.linked_track_id = d.linked_track_id;
      r.sample_rate = d.sample_rate;
      memcpy(r.descriptor_ul, d.descriptor_ul, 16);
      memcpy(r.essence_container, d.essence_container, 16);
    }
    ulvomxf_data_stream_subdescriptor_t& s = r.subdescriptor;
    // The stored key lets users of the entry tell which of the two kinds it was read from, and so
    // whether the device texts can be filled.
    memcpy(s.key, (device ? ulvomxf_key_data_stream_device_subdescriptor : ulvomxf_key_data_stream_subdescriptor).ul, 16);
    // Each operand assigns st, and the chain stops at the first nonzero status, so the log shows
    // the error of the item that failed.
    if ((st = item(file, fn, sub, ulvomxf_key_linked_data_stream_id, 16, s.linked_data_stream_id, &found, true)) ||
        (st = textItem(file, sub, ulvomxf_key_data_stream_scheme_uri, &s.data_stream_scheme_uri))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: parsing subdescriptor #%u failed: %ld (%s)", fn, i, static_cast<long>(st), ulvomxf_strerror(st));
      return st;
    }
    if ((st = item(file, fn, sub, ulvomxf_key_data_stream_sample_rate, 8, b, &found, false))) return st;
    if (found) {
      s.data_stream_sample_rate_present = 1;
      s.data_stream_sample_rate = {be32(b), be32(b + 4)};
    }
    if (device && ((st = textItem(file, sub, ulvomxf_key_device_creator_name, &s.device_creator_name)) ||
                   (st = textItem(file, sub, ulvomxf_key_device_product_name, &s.device_product_name)) ||
                   (st = textItem(file, sub, ulvomxf_key_device_version, &s.device_version)) ||
                   (st = textItem(file, sub, ulvomxf_key_device_instance_identifier, &s.device_instance_identifier))))
      return st;
    // The count moves on once entry i is complete: a failure at i = 2 leaves it at 2, and the
    // getter refuses the unfinished entry.
    file->rd.data_descriptor_count = i + 1;
  }
  return ULVOMXF_OK;
}

// Hands out a pointer into the reader state, not a copy. It needs a parsed descriptor first, and a
// later parse of the same file writes to the same entries. With an index out of range *descriptor
// is left as it was.
ulvomxf_status_t ulvomxf_data_essence_descriptor_get(ulvomxf_file_t* file, uint32_t index,
                                                     const ulvomxf_data_essence_descriptor_t** descriptor) {
  ULVOMXF_CHECK_READ_FILE(file, descriptor);
  if (index >= file->rd.data_descriptor_count) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: stream_index out of range (%u / %u)", __func__, index, file->rd.data_descriptor_count);
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  *descriptor = &file->rd.data[index];
  return ULVOMXF_OK;
}

}  // extern "C"
