/*
 * Reads the header metadata of an open clip from file->header_region into the reader state and
 * refuses the header at the first required item that is missing or malformed. parseHeader drops
 * what an earlier header left, lets readHeader walk from the preface through the content storage
 * to the packages and descriptors, and drops the pointers again when the walk fails. The small
 * helpers fetch single items, batches of references and the two stored forms of the channel status
 * items. Later steps of the walk use what earlier ones found, so their order matters.
 */
#include "read/HeaderMetadataReader.h"

#include <cstring>

#include "core/Bytes.h"
#include "core/SetItems.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/metadata.h"

namespace ulvomxf::reader {

namespace {

// Reads a required or optional item of a set (2-byte local lengths) with a fixed length.
ulvomxf_status_t item(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key, uint8_t* out,
                      uint64_t size, bool required, bool* present = nullptr) {
  // The length is fixed by size, so out must have room for that many bytes.
  return setItemCopy(file, set, key, {"ulvomxf_parse_header", size, required ? ItemNeed::Required : ItemNeed::Optional},
                     out, present);
}

// A batch item of 16-byte references; -9 for another element size.
ulvomxf_status_t refBatch(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key,
                          ulvomxf_region_t* batch, uint32_t* count) {
  uint8_t fs = 2;
  ulvomxf_status_t st = ulvomxf_find_local_tag_via_key(file, batch, &set, &key, &fs, 1);
  if (st) return st;
  // No minimum count is asked for here, so callers test the count before they read an element.
  if (ulvomxf_batch_check(batch, 16, count)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %s element size invalid", "ulvomxf_init_cp", key.item_name);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  return ULVOMXF_OK;
}

// Skips the 8-byte batch header, so reference 3 starts at 8 + 3 * 16 = 56. The range is not
// checked here: i must be below the count that refBatch gave.
const uint8_t* refAt(const ulvomxf_region_t& batch, uint32_t i) { return batch.data + 8 + uint64_t{i} * 16; }

// An AES3 channel-status item: the plain value, or the array form (count, element size, elements) that
// writers, ours included, produce; the first element is taken.
ulvomxf_status_t arrayOrValue(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key, uint32_t size,
                              uint8_t* out, bool optional = false) {
  ulvomxf_region_t v{};
  bool present = false;
  // Length 0 asks for no fixed length, since both stored forms are accepted and told apart below.
  const ulvomxf_status_t st =
      setItem(file, set, key, {"ulvomxf_parse_header", 0, optional ? ItemNeed::Optional : ItemNeed::Required}, &v, &present);
  // An absent optional item returns OK with out untouched, so the caller must put the default
  // there first.
  if (st || !present) return st;
  uint32_t count = 0;
  // For size 1 the plain form has 1 byte and an array of one element 4 + 4 + 1 = 9; for size 24
  // they have 24 and 32. An array without elements is refused, even when the item is optional.
  if (v.length == size) {
    memcpy(out, v.data, size);
  } else if (ulvomxf_batch_check(&v, size, &count) == ULVOMXF_OK && count >= 1) {
    memcpy(out, v.data + 8, size);
  } else {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid tag for %s", "ulvomxf_parse_header", key.item_name);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  return ULVOMXF_OK;
}

// What points into the header: the primer, the identifications, the sound streams and their descriptor sets.
void forgetHeaderItems(ulvomxf_file_t* file) {
  file->primer = {};
  file->identifications = {};
  // The count goes to 0 together with the sets, so that no stream is left counted without its
  // descriptor set.
  file->rd.audio_streams = 0;
  memset(file->rd.sound_sets, 0, sizeof file->rd.sound_sets);
  file->state_flags &= ~uint32_t{ULVOMXF_STATE_HAS_AUDIO};
}

ulvomxf_status_t readHeader(ulvomxf_file_t* file);

}  // namespace

void forgetHeader(ulvomxf_file_t* file) {
  file->header_region = {};
  forgetHeaderItems(file);
}

// Clears before the walk so that nothing from an older header survives, and again on failure
// because readHeader fills the fields as it goes. header_region stays set, since the walk searches
// it.
ulvomxf_status_t parseHeader(ulvomxf_file_t* file) {
  forgetHeaderItems(file);
  const ulvomxf_status_t st = readHeader(file);
  if (st) forgetHeaderItems(file);
  return st;
}

namespace {

// Returns at the first error with the fields written so far left in place; parseHeader then clears
// those that point into the header.
ulvomxf_status_t readHeader(ulvomxf_file_t* file) {
  const char* fn = "ulvomxf_init_cp";
  ulvomxf_reader_state& rd = file->rd;
  // The primer maps the 2-byte local tags of the sets to their keys, so it has to be located
  // before any item is looked up by key.
  ulvomxf_find_primer_pack(file);
  ulvomxf_region_t preface{};
  uint8_t fs = 0;
  ulvomxf_status_t st = ulvomxf_find_section_with_len(file, &preface, &fs, &file->header_region, &ulvomxf_key_preface_set);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: error in preface set", "ulvomxf_parse_preface");
    return st;
  }
  ulvomxf_region_t ids{};
  uint32_t n = 0;
  st = refBatch(file, preface, ulvomxf_key_identifications, &ids, &n);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: no identifications in preface set", "ulvomxf_parse_preface");
    return st;
  }
  file->identifications = ids;
  uint8_t storageRef[16];
  st = item(file, preface, ulvomxf_key_content_storage, storageRef, 16, true);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: no content storage reference in preface set", "ulvomxf_parse_preface");
    return st;
  }
  // Has to run before rd.dynamic_metadata_variant is read below, where it decides the data stream
  // count and whether a data descriptor is parsed.
  ulvomxf_detect_metadata_variant(file);

  ulvomxf_region_t storage{};
  st = ulvomxf_find_set_by_instance_uid(file, storageRef, nullptr, &ulvomxf_key_content_storage_md_set, &storage);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: content package error: faulty source package, no content storage found: %ld (%s)", fn,
                static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  ulvomxf_region_t ecd{};
  uint32_t ecdCount = 0;
  st = refBatch(file, storage, ulvomxf_key_essence_container_data, &ecd, &ecdCount);
  // A batch that reads well but is empty has status OK, so it needs an error code of its own.
  if (st || ecdCount == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no essence container data strongref in content storage", fn);
    return st ? st : ULVOMXF_ERR_INVALID_DATA;
  }
  uint8_t ecdRef[16];
  // Only the first essence container reference is kept; the set found further down must carry this
  // same UID.
  memcpy(ecdRef, refAt(ecd, 0), 16);
  ulvomxf_region_t packages{};
  uint32_t packageCount = 0;
  st = refBatch(file, storage, ulvomxf_key_packages, &packages, &packageCount);
  if (st == ULVOMXF_ERR_INVALID_DATA) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: packages element size in content storage is invalid", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no packages in content storage", fn);
    return st;
  }
  // At least one material and one source package are needed. The check also ensures that reference
  // 0 exists before its address is taken.
  if (packageCount < 2) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle %lu packages in content storage", fn,
                static_cast<unsigned long>(packageCount));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // The references lie back to back, so the batch can be passed on as an array of 16-byte UIDs.
  // Both package searches get the whole array, which makes the order of the packages in it
  // irrelevant.
  const auto* uids = reinterpret_cast<const uint8_t(*)[16]>(refAt(packages, 0));
  ulvomxf_region_t material{};
  st = ulvomxf_find_section_of_instance_with_len(file, &material, &fs, &file->header_region, &ulvomxf_key_material_package,
                                                 packageCount, uids);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: content package error: faulty material package: %ld (%s)", fn,
                static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  if ((st = item(file, material, ulvomxf_key_package_creation_date, rd.creation_date, 8, true))) return st;
  if ((st = item(file, material, ulvomxf_key_package_modified_date, rd.modified_date, 8, true))) return st;
  if ((st = item(file, material, ulvomxf_key_package_uid, rd.clip_umid, 32, true))) return st;

  ulvomxf_region_t source{};
  st = ulvomxf_find_section_of_instance_with_len(file, &source, &fs, &file->header_region,
                                                 &ulvomxf_key_structural_metadata_source_package_descriptor, packageCount, uids);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: content package error: faulty source package: %ld (%s)", fn, static_cast<long>(st),
                ulvomxf_strerror(st));
    return st;
  }
  // The item is optional, so the field is zeroed first and an absent UMID cannot show the one of
  // an earlier header.
  memset(rd.file_umid, 0, sizeof rd.file_umid);
  if ((st = item(file, source, ulvomxf_key_package_uid, rd.file_umid, 32, false))) return st;
  uint8_t descriptorRef[16];
  if ((st = item(file, source, ulvomxf_key_source_package_descriptor, descriptorRef, 16, true))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no source package descriptor in source package set", fn);
    return st;
  }
  rd.video_streams = 1;
  rd.data_streams = rd.dynamic_metadata_variant == 3 ? 1 : 0;
  rd.audio_streams = 0;
  ulvomxf_region_t multiple{};
  // Not finding a multiple descriptor is no error: the clip then simply keeps audio_streams at 0.
  if (ulvomxf_find_set_by_instance_uid(file, descriptorRef, nullptr, &ulvomxf_key_multiple_descriptor, &multiple) == 0) {
    ulvomxf_region_t list{};
    uint32_t listCount = 0;
    st = refBatch(file, multiple, ulvomxf_key_file_descriptors, &list, &listCount);
    if (st == ULVOMXF_ERR_INVALID_DATA) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file descriptors element size in multiple descriptor is invalid", fn);
      return st;
    }
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no subdescriptor array in multiple essence descriptor", fn);
      return st;
    }
    // Descriptors that are not AES3 sound are skipped without using up a slot: picture, sound,
    // sound gives streams 0 and 1. Once ULVOMXF_MAX_SOUND_STREAMS are filled, the rest of the list
    // is ignored.
    for (uint32_t i = 0; i < listCount && rd.audio_streams < ULVOMXF_MAX_SOUND_STREAMS; ++i) {
      ulvomxf_region_t aes{};
      if (ulvomxf_find_set_by_instance_uid(file, refAt(list, i), nullptr, &ulvomxf_key_aes3_sound_essence_descriptor, &aes))
        continue;
      ulvomxf_sound_essence_descriptor_t& s = rd.sound[rd.audio_streams];
      rd.sound_sets[rd.audio_streams] = aes;
      memcpy(s.descriptor_ul, ulvomxf_key_aes3_sound_essence_descriptor.ul, 16);
      // The container label is set from the constant, not read from the descriptor.
      memcpy(s.essence_container, ulvomxf_key_aes_audio_frame_wrapped_container.ul, 16);
      uint8_t b[24];
      if ((st = item(file, aes, ulvomxf_key_generic_sound_essence_locked_unlocked_flag, b, 1, true))) return st;
      s.locked = b[0];
      // Optional items that other writers leave out: a lenient open reads them as absent (reference
      // level 0, channel status mode 0 "none", no fixed channel status bytes).
      const bool optional = (file->open_flags & ULVOMXF_OPEN_LENIENT) != 0;
      // b still holds the locked flag, so it is reset to give an absent reference level the value
      // 0.
      b[0] = 0;
      if ((st = item(file, aes, ulvomxf_key_generic_sound_essence_audio_ref_level, b, 1, !optional))) return st;
      // The byte is signed: 0xEC becomes -20.
      s.audio_ref_level = static_cast<int8_t>(b[0]);
      if ((st = item(file, aes, ulvomxf_key_wave_audio_essence_sample_block_alignment, b, 2, true))) return st;
      s.block_align = be16(b);
      if ((st = item(file, aes, ulvomxf_key_wave_audio_essence_average_bytes_per_second, b, 4, true))) return st;
      s.average_bytes_per_second = be32(b);
      // Defaults for the two items below, because arrayOrValue leaves its output alone when an
      // optional item is absent.
      s.channel_status_mode = 0;
      memset(s.fixed_channel_status_data, 0, sizeof s.fixed_channel_status_data);
      if ((st = arrayOrValue(file, aes, ulvomxf_key_aes3_audio_essence_channel_status_mode, 1, &s.channel_status_mode, optional)))
        return st;
      if ((st = arrayOrValue(file, aes, ulvomxf_key_aes3_audio_essence_fixed_channel_status_data, 24, s.fixed_channel_status_data,
                             optional)))
        return st;
      if ((st = item(file, aes, ulvomxf_key_file_descriptor_sample_rate, b, 8, true))) return st;
      // Numerator, then denominator, both big-endian: 00 00 BB 80 00 00 00 01 is 48000/1.
      s.sample_rate = {be32(b), be32(b + 4)};
      if ((st = item(file, aes, ulvomxf_key_generic_sound_essence_quantization_bits, b, 4, true))) return st;
      s.quantization_bits = be32(b);
      if (rd.audio_streams == 0) file->state_flags |= ULVOMXF_STATE_HAS_AUDIO;
      // Raised last, so a stream counts only when all its items were read.
      ++rd.audio_streams;
    }
  }
  ulvomxf_region_t tc{};
  // Searched by key through the whole header region; no reference from the packages is followed to
  // it.
  st = ulvomxf_find_section_with_len(file, &tc, &fs, &file->header_region, &ulvomxf_key_structural_metadata_timecode_component);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no timecode component in content package", fn);
    return st;
  }
  uint8_t b[8];
  if ((st = item(file, tc, ulvomxf_key_structural_component_duration, b, 8, true))) return st;
  // The index reader divides this by the segment duration to get the number of segments, and takes
  // 0 or UINT64_MAX as a sign that recovery is needed.
  rd.clip_duration = be64(b);
  if ((st = item(file, tc, ulvomxf_key_timecode_component_start_timecode, b, 8, true))) return st;
  rd.start_timecode = be64(b);
  if ((st = item(file, tc, ulvomxf_key_timecode_component_drop_frame_flag, b, 1, true))) return st;
  rd.drop_frame = b[0] ? 1 : 0;
  if ((st = item(file, tc, ulvomxf_key_timecode_component_rounded_timecode_base, b, 2, true))) return st;
  rd.rounded_timecode_base = be16(b);

  ulvomxf_region_t ecdSet{};
  st = ulvomxf_find_section_with_len(file, &ecdSet, &fs, &file->header_region, &ulvomxf_key_essence_container_md_set);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: content package error: essence container data not found", fn);
    return st;
  }
  uint8_t uid[16];
  if ((st = item(file, ecdSet, ulvomxf_key_instance_uid, uid, 16, true))) return st;
  // The set was found by its key alone, so its UID is compared with the reference from the content
  // storage to prove that the two belong together.
  if (memcmp(uid, ecdRef, 16) != 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: instance UID in content storage does not match", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // Both stream IDs are provisional: the first index segment overrides them, with a warning, when
  // it disagrees.
  if ((st = item(file, ecdSet, ulvomxf_key_body_sid, b, 4, true))) return st;
  rd.body_sid = be32(b);
  if ((st = item(file, ecdSet, ulvomxf_key_index_sid, b, 4, true))) return st;
  rd.index_sid = be32(b);

  st = ulvomxf_parse_picture_essence_descriptor(file);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: parsing picture essence descriptor failed (%ld)", "ulvomxf_parse_header",
                static_cast<long>(st));
    return st;
  }
  if (rd.dynamic_metadata_variant == 3) {
    st = ulvomxf_parse_data_essence_descriptor(file, 0);
    // Only negative results refuse the header here and for the sound descriptor below; for the
    // picture descriptor above any nonzero result does.
    if (st < 0) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: parsing data essence descriptor %u failed (%ld)", "ulvomxf_parse_header", 0u,
                  static_cast<long>(st));
      return st;
    }
  }
  if (rd.sound_type == ULVOMXF_SOUND_AES3) {
    st = ulvomxf_parse_sound_essence_descriptor(file);
    if (st < 0) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: parsing sound essence descriptor failed (%ld)", "ulvomxf_parse_header",
                  static_cast<long>(st));
      return st;
    }
  }
  return ULVOMXF_OK;
}

}  // namespace

}  // namespace ulvomxf::reader
