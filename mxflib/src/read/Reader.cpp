#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "core/SetItems.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"
#include "ulvomxf/metadata.h"
#include "ulvomxf/reader.h"
#include "ulvomxf/stream_reader.h"

using namespace ulvomxf;

namespace {


constexpr uint8_t kHeaderPartitionPrefix[11] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02};
constexpr uint32_t kSyncReadSize = 65560;
constexpr uint32_t kPackReadSize = 512;

ulvomxf_region_t regionOf(const uint8_t* data, uint64_t length) { return {const_cast<uint8_t*>(data), length}; }

// A partition pack at the start of `bytes` (`n` bytes available).
struct PartitionPack {
  uint8_t kind;
  uint8_t status;
  uint32_t kag;
  uint64_t this_partition, previous_partition, footer_partition;
  uint64_t header_byte_count, index_byte_count;
  uint32_t index_sid, body_sid;
  uint64_t pack_size;  // key + length + value
  ulvomxf_region_t containers;  // the EssenceContainers batch
};

ulvomxf_status_t parsePartitionPack(const char* fn, const uint8_t* bytes, uint64_t n, const ulvomxf_key_t* key,
                                    PartitionPack* pp) {
  if (n < 17) return ULVOMXF_ERR_INVALID_DATA;
  ulvomxf_status_t st = ulvomxf_check_key(bytes, key);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: no partition pack key found", fn);
    return st;
  }
  uint64_t len = 0;
  uint8_t fs = 0;
  if (ulvomxf_parse_length(bytes + 16, n - 16, &len, &fs)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: ulvomxf_parse_length failed.", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint8_t* v = bytes + 16 + fs;
  if (len < 88 || len > n - 16 - fs) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: partition pack of %" PRIu64 " bytes does not fit %" PRIu64, fn, len, n);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  pp->kind = bytes[13];
  pp->status = bytes[14];
  pp->kag = be32(v + 4);
  pp->this_partition = be64(v + 8);
  pp->previous_partition = be64(v + 16);
  pp->footer_partition = be64(v + 24);
  pp->header_byte_count = be64(v + 32);
  pp->index_byte_count = be64(v + 40);
  pp->index_sid = be32(v + 48);
  pp->body_sid = be32(v + 60);
  pp->pack_size = 16 + fs + len;
  pp->containers = regionOf(v + 80, len - 80);
  return ULVOMXF_OK;
}

uint32_t partitionFlags(const PartitionPack& pp) {
  uint32_t f = ULVOMXF_PARTITION_VALID;
  if (pp.index_byte_count) f |= ULVOMXF_PARTITION_INDEX;
  if (pp.header_byte_count) f |= ULVOMXF_PARTITION_HEADER;
  if (pp.body_sid) f |= ULVOMXF_PARTITION_ESSENCE;
  if (pp.status >= 2 && pp.status <= 4) f |= uint32_t{pp.status - 1u} << 4;
  return f;
}

// KLV length (key + BER + value) of a fill item at `p`, 0 when none is there.
uint64_t fillLength(const uint8_t* p, uint64_t n) {
  if (n < 17 || ulvomxf_check_key(p, &ulvomxf_key_fill_item) != 0) {
    // Many writers still use the fill key with version byte 01.
    if (n < 17 || memcmp(p, ulvomxf_key_fill_item.ul, 7) != 0 || memcmp(p + 8, ulvomxf_key_fill_item.ul + 8, 8) != 0)
      return 0;
  }
  uint64_t len = 0;
  uint8_t fs = 0;
  if (ulvomxf_parse_length(p + 16, n - 16, &len, &fs)) return 0;
  uint64_t total = 0;
  if (!addChecked(16 + uint64_t{fs}, len, &total)) return 0;
  return total;
}

struct ContainerRow {
  const ulvomxf_key_t* container;
  uint32_t kind;
  const ulvomxf_key_t* element;
  const ulvomxf_key_t* descriptor;
  bool lenient_only;
  const char* message;
};

const ContainerRow kPictureContainers[] = {
    {&ulvomxf_key_ulvoraw_picture_essence_container, ULVOMXF_PICTURE_ULVORAW,
     &ulvomxf_key_ulvoraw_picture_essence_frame_wrapping, &ulvomxf_key_ulvoraw_picture_essence_descriptor, false,
     "%s: detected ULVORAW picture essence (legacy)"},
    {&ulvomxf_key_ulvoraw_vrx_picture_essence_container, ULVOMXF_PICTURE_ULVORAW_VRX,
     &ulvomxf_key_ulvoraw_picture_essence_frame_wrapping, &ulvomxf_key_ulvoraw_picture_essence_descriptor, false,
     "%s: detected ULVORAW Vrx picture essence (legacy)"},
    {&ulvomxf_key_ulvoraw_frame_wrapped_packed_essence_container, ULVOMXF_PICTURE_ULVORAW,
     &ulvomxf_key_ulvoraw_picture_element, &ulvomxf_key_picture_descriptor, false,
     "%s: detected ULVORAW picture essence (RDD 54)"},
    {&ulvomxf_key_ulvoraw_frame_wrapped_vrx_encoded_essence_container, ULVOMXF_PICTURE_ULVORAW_VRX,
     &ulvomxf_key_ulvoraw_picture_element, &ulvomxf_key_picture_descriptor, false,
     "%s: detected ULVORAW Vrx-Encoded essence (RDD 54)"},
    {&ulvomxf_key_ulvocore_frame_wrapped_cbe_essence_container, ULVOMXF_PICTURE_ULVOCORE_CBE,
     &ulvomxf_key_ulvocore_picture_element, &ulvomxf_key_picture_descriptor, false, "%s: detected ULVOCORE CBE essence"},
    {&ulvomxf_key_ulvocore_frame_wrapped_vbe_essence_container, ULVOMXF_PICTURE_ULVOCORE_VBE,
     &ulvomxf_key_ulvocore_picture_element, &ulvomxf_key_picture_descriptor, false, "%s: detected ULVOCORE VBE essence"},
    {&ulvomxf_key_mxf_gc_frame_wrapped_mpeg_es_videostream_0_sid, ULVOMXF_PICTURE_MPEG,
     &ulvomxf_key_mpeg_picture_essence_wrapping, &ulvomxf_key_mpeg_video_descriptor, true,
     "%s: detected MPEG picture essence"},
    {&ulvomxf_key_picture_essence_container_prores, ULVOMXF_PICTURE_PRORES, &ulvomxf_key_picture_essence_element_prores,
     &ulvomxf_key_cdci_descriptor, true, "%s: detected ProRes picture essence"},
};

}  // namespace

extern "C" {

ulvomxf_status_t ulvomxf_static_metadata_buffer_reserve(ulvomxf_file_t* file, uint32_t size, void** block) {
  if (!file || !block) return ULVOMXF_ERR_BAD_PARAMETER;
  const uint64_t used = uint64_t{file->static_metadata_fill} + file->static_metadata_reserved;
  const uint64_t room = file->static_metadata_size > used ? file->static_metadata_size - used : 0;
  // Records hold floats and pointers: keep reservations 16-byte aligned.
  const uint64_t want = (uint64_t{size} + 15) & ~uint64_t{15};
  if (!file->static_metadata || want > room) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: requested %lu but only %lu remaining", __func__, static_cast<unsigned long>(size),
                static_cast<unsigned long>(room));
    return ULVOMXF_ERR_NO_SPACE;
  }
  file->static_metadata_reserved += static_cast<uint32_t>(want);
  uint8_t* p = file->static_metadata + file->static_metadata_size - file->static_metadata_reserved;
  memset(p, 0, want);
  *block = p;
  return ULVOMXF_OK;
}

int64_t ulvomxf_file_read(ulvomxf_file_t* file, ulvomxf_media_buffer_t* buffer, uint64_t buffer_offset,
                          int64_t position, uint64_t length) {
  ULVOMXF_CHECK_ARGS(file && buffer);
  if (!file->callbacks.read) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "Error: %s no read callback set", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  if (length == 0) return 0;
  if (buffer->size && (buffer_offset > buffer->size || length > buffer->size - buffer_offset)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: read of %" PRIu64 " bytes at %" PRIu64 " exceeds buffer of %u", __func__, length,
                buffer_offset, buffer->size);
    return ULVOMXF_ERR_INTERNAL;
  }
  ulvomxf_file_position_t pos{position, 0};
  if (position < 0) {
    if (file->file_size > 0) {
      pos.offset = position + file->file_size;
      if (pos.offset < 0) return 0;
    } else {
      pos.from_end = 1;
    }
  }
  uint64_t gathered = 0;
  while (gathered < length) {
    if (!pos.from_end && file->file_size > 0 && static_cast<uint64_t>(pos.offset) + gathered >= static_cast<uint64_t>(file->file_size))
      break;
    if (pos.from_end && gathered >= static_cast<uint64_t>(-position)) break;
    ulvomxf_file_position_t at{pos.offset + static_cast<int64_t>(gathered), pos.from_end};
    const int64_t r = file->callbacks.read(buffer, buffer_offset + gathered, &at, length - gathered, file->callbacks.user);
    if (r < 0) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "error during read (%d/%s)", errno, strerror(errno));
      return ULVOMXF_ERR_READ;
    }
    if (r == 0) break;
    if (static_cast<uint64_t>(r) > length - gathered) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: read callback returned more bytes than asked", __func__);
      return ULVOMXF_ERR_READ;
    }
    gathered += static_cast<uint64_t>(r);
  }
  return static_cast<int64_t>(gathered);
}

ulvomxf_status_t ulvomxf_read_window(ulvomxf_file_t* file, uint64_t position, uint64_t length, const uint8_t** data,
                                     uint64_t* got) {
  const uint64_t mio = file->callbacks.min_io ? file->callbacks.min_io : 1;
  const uint64_t aligned = position - position % mio;
  const uint64_t lead = position - aligned;
  uint64_t total = lead + length;
  if (total % mio) total += mio - total % mio;
  if (total > file->scratch.size || !file->scratch.data) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s:%d error: read size %lu > buffer size %lu", __func__, __LINE__,
                static_cast<unsigned long>(total), static_cast<unsigned long>(file->scratch.size));
    return ULVOMXF_ERR_INTERNAL;
  }
  if (aligned > static_cast<uint64_t>(INT64_MAX)) return ULVOMXF_ERR_INVALID_DATA;
  const int64_t r = ulvomxf_file_read(file, &file->scratch, 0, static_cast<int64_t>(aligned), total);
  if (r < 0) return static_cast<ulvomxf_status_t>(r);
  file->rd.cursor = aligned;
  *data = file->scratch.data + lead;
  *got = static_cast<uint64_t>(r) > lead ? static_cast<uint64_t>(r) - lead : 0;
  if (*got > length) *got = length;
  return ULVOMXF_OK;
}

}  // extern "C"

namespace {

ulvomxf_status_t synchronize(ulvomxf_file_t* file) {
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  ulvomxf_status_t st = ulvomxf_read_window(file, 0, kSyncReadSize, &data, &got);
  if (st) return st;
  const void* hit = ulvomxf_memmem(data, got, kHeaderPartitionPrefix, sizeof kHeaderPartitionPrefix);
  if (!hit) return ULVOMXF_ERR_NO_MXF_CONTENT;
  file->rd.run_in = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - data);
  file->rd.cursor = file->rd.run_in;
  return ULVOMXF_OK;
}

ulvomxf_status_t readPack(ulvomxf_file_t* file, uint64_t offset, const ulvomxf_key_t* key, PartitionPack* pp,
                          const uint8_t** bytes = nullptr, uint64_t* n = nullptr, uint64_t length = kPackReadSize) {
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  ulvomxf_status_t st = ulvomxf_read_window(file, offset, length, &data, &got);
  if (st) return st;
  st = parsePartitionPack("ulvomxf_read_partition_pack", data, got, key, pp);
  if (st) return st;
  if (bytes) *bytes = data;
  if (n) *n = got;
  return ULVOMXF_OK;
}

void enterNoRip(ulvomxf_file_t* file) {
  ulvomxf_reader_state& rd = file->rd;
  rd.footer_status = 0;
  rd.footer_header_byte_count = 0;
  file->partition_count = 1;
  file->partition_offsets[0] = rd.header_byte_count + rd.kag_size + rd.index_byte_count;
  file->partition_packs[0] = 0;
  file->state_flags |= ULVOMXF_STATE_NO_RIP;
}

// Fills the partition table from the random index pack at `offset`; 1 when there is none and recovery
// is not allowed.
ulvomxf_status_t initRandomIndexPack(ulvomxf_file_t* file, uint64_t offset) {
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  ulvomxf_status_t st = ulvomxf_read_window(file, offset, 20, &data, &got);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "error during read of random index pack (%d/%s)", errno, strerror(errno));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (got < 17 || ulvomxf_check_key(data, &ulvomxf_key_random_index_pack) != 0) {
    if (file->open_flags & ULVOMXF_OPEN_ALLOW_RECOVERY) {
      enterNoRip(file);
      return ULVOMXF_OK;
    }
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: no random index pack key found - recovery needed but not allowed",
                "ulvomxf_init_random_index_pack");
    return 1;
  }
  uint64_t len = 0;
  uint8_t fs = 0;
  if (ulvomxf_parse_length(data + 16, got - 16, &len, &fs) || len < 40) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: less than three random index pack key entries found", "ulvomxf_init_random_index_pack");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint64_t entries = (len - 4) / 12;
  if (entries - 2 > file->partition_capacity) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %" PRIu64 " partitions exceed the capacity of %u", "ulvomxf_init_random_index_pack",
                entries - 2, file->partition_capacity);
    return ULVOMXF_ERR_NO_SPACE;
  }
  if (file->file_size > 0 && len > static_cast<uint64_t>(file->file_size)) return ULVOMXF_ERR_INVALID_DATA;
  const uint64_t valueStart = offset + 16 + fs;
  uint64_t previous = 0;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint8_t* e = nullptr;
    st = ulvomxf_read_window(file, valueStart + i * 12, 12, &e, &got);
    if (st || got < 12) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "error during read of random index pack chunk (%d/%s)", errno, strerror(errno));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    const uint64_t at = be64(e + 4);
    // Partition offsets must increase and stay inside the file.
    if ((i > 0 && at <= previous) || (file->file_size > 0 && at >= static_cast<uint64_t>(file->file_size))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: partition offset %" PRIu64 " of entry %" PRIu64 " is out of order",
                  "ulvomxf_init_random_index_pack", at, i);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    previous = at;
    if (i == entries - 1)
      file->rd.footer_offset = at;
    else if (i > 0)
      file->partition_offsets[i - 1] = at;
  }
  file->partition_count = static_cast<uint32_t>(entries - 2);
  ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: done", "ulvomxf_init_random_index_pack");
  return ULVOMXF_OK;
}

ulvomxf_status_t footerFromTail(ulvomxf_file_t* file) {
  ulvomxf_reader_state& rd = file->rd;
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  if (file->file_size < 12) return ULVOMXF_ERR_INVALID_DATA;
  ulvomxf_status_t st = ulvomxf_read_window(file, static_cast<uint64_t>(file->file_size) - 12, 12, &data, &got);
  if (st || got < 12) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "error during (RIP) read (%ld/%ld)", static_cast<long>(got), 12l);
    return ULVOMXF_OK;
  }
  const uint64_t tentative = be64(data);
  const uint32_t overall = be32(data + 8);
  if (tentative == UINT64_MAX) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "tentative footer partition offset invalid");
    return ULVOMXF_OK;
  }
  if (tentative >= static_cast<uint64_t>(file->file_size) || overall > file->file_size || overall < 17) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "tentative footer partition offset inconsistent: %llu > %llu",
                static_cast<unsigned long long>(tentative), static_cast<unsigned long long>(file->file_size));
    return ULVOMXF_OK;
  }
  st = ulvomxf_read_window(file, static_cast<uint64_t>(file->file_size) - overall, 16, &data, &got);
  if (st || got < 16) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: not enough bytes read for checking RIP key - tentative buffer offset invalid",
                "ulvomxf_read_init_header");
    return ULVOMXF_OK;
  }
  if (ulvomxf_check_key(data, &ulvomxf_key_random_index_pack) != 0) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: no random index pack key found - tentative buffer offset invalid",
                "ulvomxf_read_init_header");
    return ULVOMXF_OK;
  }
  rd.footer_offset = tentative;
  ulvomxf_log((file->open_flags & ULVOMXF_OPEN_ALLOW_RECOVERY) ? ULVOMXF_LOG_WARNING : ULVOMXF_LOG_DEBUG,
              "footer offset from RIP: 0x%016llx/%llu", static_cast<unsigned long long>(tentative),
              static_cast<unsigned long long>(tentative));
  return ULVOMXF_OK;
}

// Recognises the essence containers of the metadata partition pack (kept by the caller's parse).
ulvomxf_status_t recogniseContainers(ulvomxf_file_t* file, const PartitionPack& pp) {
  const char* fn = "ulvomxf_parse_metadata_partition_pack";
  ulvomxf_reader_state& rd = file->rd;
  uint32_t count = 0;
  if (ulvomxf_batch_check(&pp.containers, 16, &count) || count < 1 || count > 4) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error setting up essence containers %d", fn, static_cast<int>(count));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  rd.dynamic_metadata_variant = 1;
  rd.picture_type = 0;
  rd.sound_type = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* label = pp.containers.data + 8 + uint64_t{i} * 16;
    if (ulvomxf_check_key(label, &ulvomxf_key_smpte_generic_essence_multiple_mappings_container) == 0) {
      file->state_flags |= ULVOMXF_STATE_MULTIPLE_MAPPINGS;
      ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: multiple mappings signalled", fn);
      continue;
    }
    bool matched = false;
    if (rd.picture_type == 0) {
      for (const ContainerRow& r : kPictureContainers) {
        if (r.lenient_only && !(file->open_flags & ULVOMXF_OPEN_LENIENT)) continue;
        if (ulvomxf_check_key(label, r.container) != 0) continue;
        rd.picture_type = r.kind;
        rd.picture_container = r.container;
        rd.picture_element = r.element;
        rd.picture_descriptor_key = r.descriptor;
        ulvomxf_log(ULVOMXF_LOG_DETAIL, r.message, fn);
        matched = true;
        break;
      }
    }
    if (matched) continue;
    if (ulvomxf_check_key(label, &ulvomxf_key_aes_audio_frame_wrapped_container) == 0) {
      if (rd.sound_type == 0) {
        rd.sound_type = ULVOMXF_SOUND_AES3;
        ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: detected AES3 sound essence", fn);
      }
      continue;
    }
    if (ulvomxf_check_key(label, &ulvomxf_key_supplemental_data_essence_container) == 0) {
      rd.dynamic_metadata_variant = 3;
      ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: detected ULVO RDD55 frame-wrapped dynamic metadata", fn);
      continue;
    }
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: unknown container UL %s", fn, ulvomxf_ul_pretty_format(label));
  }
  if (rd.picture_type == 0) {
    // Name the flag when a lenient open would take the picture container.
    const char* lenientKind = nullptr;
    for (uint32_t i = 0; i < count && !lenientKind && !(file->open_flags & ULVOMXF_OPEN_LENIENT); ++i)
      for (const ContainerRow& r : kPictureContainers)
        if (r.lenient_only && ulvomxf_check_key(pp.containers.data + 8 + uint64_t{i} * 16, r.container) == 0)
          lenientKind = r.kind == ULVOMXF_PICTURE_PRORES ? "ProRes" : "MPEG";
    if (lenientKind)
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle video essence: %s pictures need ULVOMXF_OPEN_LENIENT", fn, lenientKind);
    else
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle video essence", fn);
    return ULVOMXF_ERR_NOT_SUPPORTED;
  }
  return ULVOMXF_OK;
}

// Reads a required or optional item of a set (2-byte local lengths) with a fixed length.
ulvomxf_status_t item(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key, uint8_t* out,
                      uint64_t size, bool required, bool* present = nullptr) {
  return setItemCopy(file, set, key, {"ulvomxf_parse_header", size, required ? ItemNeed::Required : ItemNeed::Optional},
                     out, present);
}

// A batch item of 16-byte references; -9 for another element size.
ulvomxf_status_t refBatch(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key,
                          ulvomxf_region_t* batch, uint32_t* count) {
  uint8_t fs = 2;
  ulvomxf_status_t st = ulvomxf_find_local_tag_via_key(file, batch, &set, &key, &fs, 1);
  if (st) return st;
  if (ulvomxf_batch_check(batch, 16, count)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %s element size invalid", "ulvomxf_init_cp", key.item_name);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  return ULVOMXF_OK;
}

const uint8_t* refAt(const ulvomxf_region_t& batch, uint32_t i) { return batch.data + 8 + uint64_t{i} * 16; }

// An AES3 channel-status item: the plain value, or the array form (count, element size, elements) that
// writers, ours included, produce; the first element is taken.
ulvomxf_status_t arrayOrValue(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key, uint32_t size,
                              uint8_t* out, bool optional = false) {
  ulvomxf_region_t v{};
  bool present = false;
  const ulvomxf_status_t st =
      setItem(file, set, key, {"ulvomxf_parse_header", 0, optional ? ItemNeed::Optional : ItemNeed::Required}, &v, &present);
  if (st || !present) return st;
  uint32_t count = 0;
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

ulvomxf_status_t parseHeader(ulvomxf_file_t* file) {
  const char* fn = "ulvomxf_init_cp";
  ulvomxf_reader_state& rd = file->rd;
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
  if (st || ecdCount == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no essence container data strongref in content storage", fn);
    return st ? st : ULVOMXF_ERR_INVALID_DATA;
  }
  uint8_t ecdRef[16];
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
  if (packageCount < 2) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle %lu packages in content storage", fn,
                static_cast<unsigned long>(packageCount));
    return ULVOMXF_ERR_INVALID_DATA;
  }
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
    for (uint32_t i = 0; i < listCount && rd.audio_streams < ULVOMXF_MAX_SOUND_STREAMS; ++i) {
      ulvomxf_region_t aes{};
      if (ulvomxf_find_set_by_instance_uid(file, refAt(list, i), nullptr, &ulvomxf_key_aes3_sound_essence_descriptor, &aes))
        continue;
      ulvomxf_sound_essence_descriptor_t& s = rd.sound[rd.audio_streams];
      memcpy(s.descriptor_ul, ulvomxf_key_aes3_sound_essence_descriptor.ul, 16);
      memcpy(s.essence_container, ulvomxf_key_aes_audio_frame_wrapped_container.ul, 16);
      uint8_t b[24];
      if ((st = item(file, aes, ulvomxf_key_generic_sound_essence_locked_unlocked_flag, b, 1, true))) return st;
      s.locked = b[0];
      // Optional items that other writers leave out: a lenient open reads them as absent (reference
      // level 0, channel status mode 0 "none", no fixed channel status bytes).
      const bool optional = (file->open_flags & ULVOMXF_OPEN_LENIENT) != 0;
      b[0] = 0;
      if ((st = item(file, aes, ulvomxf_key_generic_sound_essence_audio_ref_level, b, 1, !optional))) return st;
      s.audio_ref_level = static_cast<int8_t>(b[0]);
      if ((st = item(file, aes, ulvomxf_key_wave_audio_essence_sample_block_alignment, b, 2, true))) return st;
      s.block_align = be16(b);
      if ((st = item(file, aes, ulvomxf_key_wave_audio_essence_average_bytes_per_second, b, 4, true))) return st;
      s.average_bytes_per_second = be32(b);
      s.channel_status_mode = 0;
      memset(s.fixed_channel_status_data, 0, sizeof s.fixed_channel_status_data);
      if ((st = arrayOrValue(file, aes, ulvomxf_key_aes3_audio_essence_channel_status_mode, 1, &s.channel_status_mode, optional)))
        return st;
      if ((st = arrayOrValue(file, aes, ulvomxf_key_aes3_audio_essence_fixed_channel_status_data, 24, s.fixed_channel_status_data,
                             optional)))
        return st;
      if ((st = item(file, aes, ulvomxf_key_file_descriptor_sample_rate, b, 8, true))) return st;
      s.sample_rate = {be32(b), be32(b + 4)};
      if ((st = item(file, aes, ulvomxf_key_generic_sound_essence_quantization_bits, b, 4, true))) return st;
      s.quantization_bits = be32(b);
      if (rd.audio_streams == 0) file->state_flags |= ULVOMXF_STATE_HAS_AUDIO;
      ++rd.audio_streams;
    }
  }
  ulvomxf_region_t tc{};
  st = ulvomxf_find_section_with_len(file, &tc, &fs, &file->header_region, &ulvomxf_key_structural_metadata_timecode_component);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no timecode component in content package", fn);
    return st;
  }
  uint8_t b[8];
  if ((st = item(file, tc, ulvomxf_key_structural_component_duration, b, 8, true))) return st;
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
  if (memcmp(uid, ecdRef, 16) != 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: instance UID in content storage does not match", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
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

ulvomxf_status_t readInitHeader(ulvomxf_file_t* file) {
  ulvomxf_reader_state& rd = file->rd;
  PartitionPack hp{};
  ulvomxf_status_t st = readPack(file, rd.run_in, &ulvomxf_key_header_partition_pack, &hp);
  if (st) return st;
  rd.header_status = hp.status;
  rd.kag_size = hp.kag;
  rd.header_byte_count = hp.header_byte_count;
  rd.index_byte_count = hp.index_byte_count;

  if (rd.footer_offset == 0) {
    if (!file->callbacks.get_file_size) {
      ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: no attrib callback set", "ulvomxf_file_attribs_get");
    } else {
      int64_t size = 0;
      if (file->callbacks.get_file_size(&size, file->callbacks.user) >= 0 && size > 0) file->file_size = size;
    }
    if (file->file_size > 0) footerFromTail(file);
  }

  if (!file->partition_offsets) {
    file->partition_offsets = static_cast<uint64_t*>(calloc(file->partition_capacity, sizeof(uint64_t)));
    file->partition_packs = static_cast<uint32_t*>(calloc(file->partition_capacity, sizeof(uint32_t)));
    if (!file->partition_offsets || !file->partition_packs) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not initialize partition offsets", "ulvomxf_init_partition_offsets");
      return ULVOMXF_ERR_ALLOCATION;
    }
  }
  file->partition_count = 0;
  const bool recovery = file->open_flags & ULVOMXF_OPEN_ALLOW_RECOVERY;
  PartitionPack fp{};
  const uint8_t* fbytes = nullptr;
  uint64_t fn = 0;
  st = rd.footer_offset ? readPack(file, rd.footer_offset, &ulvomxf_key_generic_partition_pack, &fp, &fbytes, &fn)
                        : ULVOMXF_ERR_NO_MATCHING_KEY;
  if (st || fp.kind != 0x04) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: no partition pack key found (3)", "ulvomxf_init_partition_offsets");
    if (!recovery) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: recovery needed but not allowed", "ulvomxf_init_partition_offsets");
      return ULVOMXF_ERR_INVALID_DATA;
    }
    rd.footer_offset = 0;
    enterNoRip(file);
  } else {
    rd.footer_status = fp.status;
    rd.footer_header_byte_count = fp.header_byte_count;
    if (fp.header_byte_count && (fp.status == 2 || fp.status == 4)) file->state_flags |= ULVOMXF_STATE_FOOTER_USABLE;
    uint64_t ripOffset = fp.pack_size + fillLength(fbytes + fp.pack_size, fn > fp.pack_size ? fn - fp.pack_size : 0);
    uint64_t sum = 0;
    if (!addChecked(ripOffset, rd.partition_pack_skip, &sum) || !addChecked(sum, fp.header_byte_count, &sum) ||
        !addChecked(sum, fp.index_byte_count, &sum) || !addChecked(sum, rd.footer_offset, &sum))
      return ULVOMXF_ERR_INVALID_DATA;
    st = initRandomIndexPack(file, sum);
    if (st < 0) return st;
    if (st == 1) return ULVOMXF_ERR_INVALID_DATA;
  }

  uint32_t n = file->partition_count;
  if (!(file->open_flags & ULVOMXF_OPEN_ALL_PARTITION_FLAGS) && n > 3) n = 3;
  if (n == 0 && !(file->state_flags & ULVOMXF_STATE_NO_RIP)) {
    // A file whose essence lies in the header partition: no body partitions.
    ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: no body partitions", "ulvomxf_init_partition_flags");
  }
  for (uint32_t i = 0; i < n && !(file->state_flags & ULVOMXF_STATE_NO_RIP); ++i) {
    PartitionPack bp{};
    st = readPack(file, file->partition_offsets[i], &ulvomxf_key_generic_partition_pack, &bp);
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no partition pack at %" PRIu64, "ulvomxf_init_partition_flags",
                  file->partition_offsets[i]);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    file->partition_packs[i] = partitionFlags(bp);
  }

  const unsigned level = recovery ? ULVOMXF_LOG_WARNING : ULVOMXF_LOG_DEBUG;
  if (rd.footer_status >= rd.header_status && (file->state_flags & ULVOMXF_STATE_FOOTER_USABLE)) {
    ulvomxf_log(level, "%s: using metadata from footer partition (stat %u/%u)", "ulvomxf_read_init_header", rd.header_status,
                rd.footer_status);
    rd.metadata_partition_offset = rd.footer_offset;
    file->state_flags |= ULVOMXF_STATE_METADATA_FROM_FOOTER;
  } else {
    ulvomxf_log(level, "%s: using metadata from header partition (stat %u/%u)", "ulvomxf_read_init_header", rd.header_status,
                rd.footer_status);
    rd.metadata_partition_offset = rd.run_in;
  }
  PartitionPack mp{};
  const uint8_t* mbytes = nullptr;
  uint64_t mn = 0;
  st = readPack(file, rd.metadata_partition_offset, &ulvomxf_key_generic_partition_pack, &mp, &mbytes, &mn, 4096);
  if (st) {
    st = readPack(file, rd.metadata_partition_offset, &ulvomxf_key_header_partition_pack, &mp, &mbytes, &mn, 4096);
    if (st) return st;
  }
  rd.kag_size = mp.kag;
  rd.header_byte_count = mp.header_byte_count;
  rd.index_byte_count = mp.index_byte_count;
  st = recogniseContainers(file, mp);
  if (st) return st;
  // The header metadata starts after the pack and a fill item that follows it.
  const uint64_t fill = fillLength(mbytes + mp.pack_size, mn > mp.pack_size ? mn - mp.pack_size : 0);
  if (fill) {
    rd.partition_pack_skip = mp.pack_size + fill;
  } else if (rd.kag_size > 1) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: guessing partition_pack_skip from KAG", "ulvomxf_parse_metadata_partition_pack");
    rd.partition_pack_skip = rd.kag_size > mp.pack_size ? rd.kag_size : mp.pack_size;
  } else {
    rd.partition_pack_skip = mp.pack_size;
  }
  // Refuse a header size above the file or above what one buffer can hold.
  uint64_t headerSize = 0;
  if (!addChecked(rd.header_byte_count, rd.partition_pack_skip, &headerSize) || headerSize > UINT32_MAX - 65536 ||
      (file->file_size > 0 && headerSize > static_cast<uint64_t>(file->file_size))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: header byte count %" PRIu64 " invalid", "ulvomxf_read_init_header", rd.header_byte_count);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint64_t mio = file->callbacks.min_io;
  const uint64_t aligned = rd.metadata_partition_offset - rd.metadata_partition_offset % mio;
  uint64_t bufferSize = headerSize + (rd.metadata_partition_offset - aligned);
  if (bufferSize % mio) bufferSize += mio - bufferSize % mio;
  ulvomxf_media_release(file, &file->header_buffer);
  const int64_t got = ulvomxf_media_alloc(file, &file->header_buffer, static_cast<uint32_t>(bufferSize));
  if (got != static_cast<int64_t>(bufferSize)) {
    if (got > 0) ulvomxf_media_release(file, &file->header_buffer);
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not allocate header buffer", "ulvomxf_read_init_header");
    return ULVOMXF_ERR_ALLOCATION;
  }
  const int64_t r = ulvomxf_file_read(file, &file->header_buffer, 0, static_cast<int64_t>(aligned), bufferSize);
  if (r < 0) return ULVOMXF_ERR_READ;
  const uint64_t lead = rd.metadata_partition_offset - aligned + rd.partition_pack_skip;
  const uint64_t available = static_cast<uint64_t>(r) > lead ? static_cast<uint64_t>(r) - lead : 0;
  file->header_region = {file->header_buffer.data + lead, available < rd.header_byte_count ? available : rd.header_byte_count};
  st = parseHeader(file);
  ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: done (res %d)", "ulvomxf_read_init_header", static_cast<int>(st));
  return st;
}

ulvomxf_status_t segmentDuration(ulvomxf_file_t* file) {
  ulvomxf_reader_state& rd = file->rd;
  if (file->state_flags & ULVOMXF_STATE_INDEX_ENTRIES) {
    rd.segment_duration = rd.index_duration;
    return ULVOMXF_OK;
  }
  if (file->partition_count <= 2) {
    rd.segment_duration = 1200;
    return ULVOMXF_OK;
  }
  if (rd.edit_unit_byte_count == 0) return ULVOMXF_ERR_NOT_INITIALIZED;
  rd.segment_duration = 0;
  for (uint32_t i = 0; i + 1 < file->partition_count; ++i) {
    if (!(file->partition_packs[i] & ULVOMXF_PARTITION_ESSENCE)) continue;
    if (file->partition_offsets[i + 1] <= file->partition_offsets[i]) return ULVOMXF_ERR_INVALID_DATA;
    rd.segment_duration = (file->partition_offsets[i + 1] - file->partition_offsets[i]) / rd.edit_unit_byte_count;
    break;
  }
  return ULVOMXF_OK;
}

}  // namespace

extern "C" {

ulvomxf_file_t* ulvomxf_open(const ulvomxf_callbacks_t* callbacks, uint32_t options, ulvomxf_status_t* status) {
  ulvomxf_status_t dummy = 0;
  if (!status) status = &dummy;
  if (!callbacks || !callbacks->read) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "read callback is needed");
    *status = ULVOMXF_ERR_BAD_PARAMETER;
    return nullptr;
  }
  if (callbacks->alloc && !callbacks->release) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "release callback is needed");
    *status = ULVOMXF_ERR_BAD_PARAMETER;
    return nullptr;
  }
  if (callbacks->min_io & (callbacks->min_io - 1)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: min_io %u is no power of two", __func__, callbacks->min_io);
    *status = ULVOMXF_ERR_BAD_PARAMETER;
    return nullptr;
  }
  ulvomxf_file_t* file = ulvomxf_file_alloc(nullptr);
  if (!file) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "allocation of administration data structure failed");
    *status = ULVOMXF_ERR_ALLOCATION;
    return nullptr;
  }
  file->callbacks = *callbacks;
  if (file->callbacks.min_io == 0) file->callbacks.min_io = 1;
  ulvomxf_status_t st = ulvomxf_file_init(file, options, callbacks->alloc);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "ulvomxf_init failed: %d", static_cast<int>(st));
    *status = st;
    ulvomxf_release(file);
    return nullptr;
  }
  if ((st = synchronize(file))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "ulvomxf_synchronize failed:%d", static_cast<int>(st));
    *status = st;
    ulvomxf_release(file);
    return nullptr;
  }
  for (;;) {
    if ((st = readInitHeader(file))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "ulvomxf_read_init_header failed: %d", static_cast<int>(st));
      break;
    }
    st = ulvomxf_init_index_access(file);
    if (st) {
      if ((file->state_flags & ULVOMXF_STATE_RECOVERY_NEEDED) || !(options & ULVOMXF_OPEN_ALLOW_RECOVERY)) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "ulvomxf_init_index_access failed: %d", static_cast<int>(st));
        break;
      }
      ulvomxf_log(ULVOMXF_LOG_WARNING, "reading index failed - enforce recovery");
      file->state_flags |= ULVOMXF_STATE_RECOVERY_NEEDED;
      continue;
    }
    if (!(file->state_flags & ULVOMXF_STATE_RECOVERY_NEEDED) && (st = segmentDuration(file)) < 0) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not initialize segment duration", "ulvomxf_open");
      break;
    }
    if ((st = ulvomxf_set_active_generation_index(file, -1))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "ulvomxf_set_active_generation_index: %d", static_cast<int>(st));
      break;
    }
    if (file->metadata_variant == ULVOMXF_METADATA_VARIANT_RDD55)
      st = ulvomxf_read_ulvo_metadata_rdd55(file);
    else if (file->metadata_variant == ULVOMXF_METADATA_VARIANT_XML)
      st = ulvomxf_find_xdcam_xml_metadata(file);
    else if (file->metadata_variant == ULVOMXF_METADATA_VARIANT_LEGACY)
      st = ulvomxf_read_ulvo_metadata(file);
    else {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "invalid metadata_variant");
      st = ULVOMXF_ERR_INVALID_DATA;
      break;
    }
    if (st && !(options & ULVOMXF_OPEN_LENIENT)) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "ulvomxf_read_ulvo_metadata failed: %d", static_cast<int>(st));
      break;
    }
    *status = (file->state_flags & ULVOMXF_STATE_RECOVERY_NEEDED) ? ULVOMXF_RECOVERY_NEEDED : ULVOMXF_OK;
    return file;
  }
  *status = st < 0 ? st : ULVOMXF_ERR_INVALID_DATA;
  ulvomxf_release(file);
  return nullptr;
}

ulvomxf_status_t ulvomxf_get_essence_types(ulvomxf_file_t* file, uint32_t* picture, uint32_t* sound) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!picture || !sound) return ULVOMXF_ERR_BAD_PARAMETER;
  *picture = file->rd.picture_type;
  *sound = file->rd.sound_type;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_file_layout(ulvomxf_file_t* file, uint32_t* layout) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!layout) return ULVOMXF_ERR_BAD_PARAMETER;
  *layout = file->rd.file_layout;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_framerate(ulvomxf_file_t* file, ulvomxf_rational_t* edit_rate, uint8_t* frame_layout,
                                       uint8_t* drop_frame) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!edit_rate || !frame_layout || !drop_frame) return ULVOMXF_ERR_BAD_PARAMETER;
  *edit_rate = file->rd.edit_rate;
  *frame_layout = file->rd.picture.frame_layout;
  *drop_frame = file->rd.drop_frame;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_start_timecode(ulvomxf_file_t* file, uint64_t* frames) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!frames) return ULVOMXF_ERR_BAD_PARAMETER;
  *frames = file->rd.start_timecode;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_clip_duration(ulvomxf_file_t* file, uint64_t* frames) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!frames) return ULVOMXF_ERR_BAD_PARAMETER;
  *frames = file->rd.clip_duration;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_file_structure(ulvomxf_file_t* file, ulvomxf_file_structure_t* structure) {
  ULVOMXF_CHECK_READ_FILE(file, structure);
  *structure = {file->header_region, file->primer, file->rd.run_in, file->rd.essence_format, file->partition_packs};
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_rounded_timecode_base(ulvomxf_file_t* file, uint16_t* base) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!base) return ULVOMXF_ERR_BAD_PARAMETER;
  *base = file->rd.rounded_timecode_base;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_clip_umid(ulvomxf_file_t* file, uint8_t umid[32]) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!umid) return ULVOMXF_ERR_BAD_PARAMETER;
  memcpy(umid, file->rd.clip_umid, 32);
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_creation_date(ulvomxf_file_t* file, uint64_t* timestamp) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!timestamp) return ULVOMXF_ERR_BAD_PARAMETER;
  *timestamp = be64(file->rd.creation_date);
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_last_modified_time(ulvomxf_file_t* file, uint64_t* timestamp) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!timestamp) return ULVOMXF_ERR_BAD_PARAMETER;
  *timestamp = be64(file->rd.modified_date);
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_number_of_identifications(ulvomxf_file_t* file, uint32_t* count) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!count || !file->identifications.data) return ULVOMXF_ERR_BAD_PARAMETER;
  if (ulvomxf_batch_check(&file->identifications, 16, count)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s detected wrong identification length %lu", __func__,
                static_cast<unsigned long>(file->identifications.length >= 8 ? be32(file->identifications.data + 4) : 0));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_metadata_variant(ulvomxf_file_t* file, uint32_t* variant) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!variant) return ULVOMXF_ERR_BAD_PARAMETER;
  *variant = file->metadata_variant;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_stream_counts(ulvomxf_file_t* file, uint32_t* video, uint32_t* audio, uint32_t* data) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!video || !audio || !data) return ULVOMXF_ERR_BAD_PARAMETER;
  *video = file->rd.video_streams;
  *audio = file->rd.audio_streams;
  *data = file->rd.data_streams;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_partitions(ulvomxf_file_t* file, const uint64_t** offsets, uint32_t* count,
                                        uint64_t* footer_offset) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!offsets || !count || !footer_offset) return ULVOMXF_ERR_BAD_PARAMETER;
  *offsets = file->partition_offsets;
  *count = file->partition_count;
  *footer_offset = file->rd.footer_offset;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_unknown_primer_pack_entries(ulvomxf_file_t* file, uint8_t (*labels)[16], uint32_t capacity,
                                                     uint32_t* count) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!count || (!labels && capacity)) return ULVOMXF_ERR_BAD_PARAMETER;
  *count = 0;
  if (!file->primer.data) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: Primer pack has not been read yet", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  uint32_t n = 0;
  if (ulvomxf_batch_check(&file->primer, 18, &n)) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: Invalid primer pack entry size %u", __func__, be32(file->primer.data + 4));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* ul = file->primer.data + 8 + uint64_t{i} * 18 + 2;
    if (memcmp(ul, ulvomxf_key_3d_lut_data.ul, 15) == 0) return ULVOMXF_OK;
    bool known = false;
    for (const ulvomxf_key_t* k : ulvomxf_known_key_list) known = known || memcmp(k->ul, ul, 16) == 0;
    if (known) continue;
    if (*count >= capacity) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: Max count for unknown ULs too small %u", __func__, capacity);
      return ULVOMXF_ERR_NO_SPACE;
    }
    memcpy(labels[(*count)++], ul, 16);
  }
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_picture_essence_descriptor_get(ulvomxf_file_t* file,
                                                        const ulvomxf_picture_essence_descriptor** descriptor) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!descriptor) return ULVOMXF_ERR_BAD_PARAMETER;
  *descriptor = &file->rd.picture;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_sound_essence_descriptor_get(ulvomxf_file_t* file, uint32_t stream,
                                                      ulvomxf_sound_essence_descriptor_t* descriptor) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!descriptor) return ULVOMXF_ERR_BAD_PARAMETER;
  if (stream >= file->rd.audio_streams) return ULVOMXF_ERR_OUT_OF_RANGE;
  *descriptor = file->rd.sound[stream];
  return ULVOMXF_OK;
}

int ulvomxf_layout_is_segmented(uint32_t layout) { return layout >= 3 && layout <= 5 ? 1 : 0; }
int ulvomxf_layout_has_index_repetition(uint32_t layout) { return layout == 4 || layout == 5 ? 1 : 0; }

}  // extern "C"

namespace {

// Copies bytes [offset, offset + length) of a fed buffer to `destination` (host memory or copy_in).
ulvomxf_status_t copyFromBuffer(ulvomxf_file_t* file, const ulvomxf_media_buffer_t* buffer, uint64_t offset,
                                uint64_t length, void* destination) {
  if (length == 0) return ULVOMXF_OK;
  if (buffer->data) {
    memcpy(destination, buffer->data + offset, length);
    return ULVOMXF_OK;
  }
  if (!file->callbacks.copy_in || length > UINT32_MAX) return ULVOMXF_ERR_NOT_SUPPORTED;
  void* user = buffer->user ? buffer->user : file->callbacks.user;
  const int r = file->callbacks.copy_in(destination, buffer, offset, static_cast<uint32_t>(length), user);
  if (r < 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "error during cpyin: %ld (%s)", static_cast<long>(r), ulvomxf_strerror(r));
    return ULVOMXF_ERR_READ;
  }
  return ULVOMXF_OK;
}

// The first `want` bytes of a fed buffer at `offset` (fewer at its end): the buffer itself when it is host
// memory, else a copy in the scratch buffer.
ulvomxf_status_t bufferWindow(ulvomxf_file_t* file, const ulvomxf_media_buffer_t* buffer, uint64_t length,
                              uint64_t offset, uint64_t want, const uint8_t** bytes, uint64_t* got) {
  *bytes = nullptr;
  *got = 0;
  if (offset > length) return ULVOMXF_ERR_INVALID_DATA;
  const uint64_t k = length - offset < want ? length - offset : want;
  if (buffer->data) {
    *bytes = buffer->data + offset;
    *got = k;
    return ULVOMXF_OK;
  }
  uint32_t delta = 0;
  ulvomxf_media_buffer_t view = *buffer;
  view.size = static_cast<uint32_t>(length > UINT32_MAX ? UINT32_MAX : length);
  ulvomxf_status_t st = ulvomxf_copy_to_scratch_aligned(file, &view, offset, k, &delta);
  if (st) return st;
  *bytes = file->scratch.data + delta;
  *got = k;
  return ULVOMXF_OK;
}

// Header partition and header metadata of a stream from one fed buffer.
ulvomxf_status_t parseInitHeaderFromBuffer(ulvomxf_file_t* file, const ulvomxf_media_buffer_t* buffer, uint64_t length) {
  ulvomxf_reader_state& rd = file->rd;
  if (file->scratch.size < 512) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s:%d error: read size %lu > buffer size %lu", "ulvomxf_parse_init_header", __LINE__,
                512ul, static_cast<unsigned long>(file->scratch.size));
    return ULVOMXF_ERR_INTERNAL;
  }
  // A host buffer is parsed in place; another one through a 512-byte copy of its start.
  const uint8_t* bytes = nullptr;
  uint64_t avail = 0;
  ulvomxf_status_t st = bufferWindow(file, buffer, length, 0, buffer->data ? length : 512, &bytes, &avail);
  if (st) return st;
  PartitionPack pp{};
  st = parsePartitionPack("ulvomxf_parse_init_header", bytes, avail, &ulvomxf_key_generic_partition_pack, &pp);
  if (st) st = parsePartitionPack("ulvomxf_parse_init_header", bytes, avail, &ulvomxf_key_header_partition_pack, &pp);
  if (st) return st;
  rd.header_status = pp.status;
  rd.kag_size = pp.kag;
  rd.header_byte_count = pp.header_byte_count;
  rd.index_byte_count = pp.index_byte_count;
  if ((st = recogniseContainers(file, pp))) return st;
  const uint64_t fill = fillLength(bytes + pp.pack_size, avail - pp.pack_size);
  rd.partition_pack_skip = pp.pack_size + fill;
  if (!fill && rd.kag_size > pp.pack_size) rd.partition_pack_skip = rd.kag_size;
  uint64_t end = 0;
  if (!addChecked(rd.partition_pack_skip, rd.header_byte_count, &end) || end > length || rd.header_byte_count > UINT32_MAX) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: header of %" PRIu64 " bytes exceeds the buffer of %" PRIu64, "ulvomxf_parse_init_header",
                end, length);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  ulvomxf_media_release(file, &file->header_buffer);
  const uint32_t size = static_cast<uint32_t>(rd.header_byte_count);
  if (ulvomxf_media_alloc(file, &file->header_buffer, size) != size) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not allocate header buffer", "ulvomxf_parse_init_header");
    return ULVOMXF_ERR_ALLOCATION;
  }
  if ((st = copyFromBuffer(file, buffer, rd.partition_pack_skip, size, file->header_buffer.data))) return st;
  file->header_region = {file->header_buffer.data, size};
  st = parseHeader(file);
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: done (res %d)", "ulvomxf_parse_init_header", static_cast<int>(st));
  return st;
}

// Content-package layout from the first content package of a stream.
ulvomxf_status_t streamInitCpInternals(ulvomxf_file_t* file, const uint8_t* cp, uint64_t n) {
  ulvomxf_reader_state& rd = file->rd;
  rd.picture_length = 0;
  rd.sound_part_size = rd.data_part_size = 0;
  const uint64_t window = n < 8192 ? n : 8192;
  uint64_t at = 0, t = 0;
  // Items before the picture (system item, fills) are stepped over KLV by KLV.
  while (at + 17 <= window && ulvomxf_check_key(cp + at, rd.picture_element) != 0) {
    uint64_t len = 0;
    uint8_t fs = 0;
    if (ulvomxf_parse_length(cp + at + 16, n - at - 16, &len, &fs) || !addChecked(16 + uint64_t{fs}, len, &t) || t > n - at) break;
    at += t;
  }
  uint64_t plen = 0;
  uint8_t ber = 0;
  if (at + 17 > window || ulvomxf_check_key(cp + at, rd.picture_element) != 0 ||
      ulvomxf_parse_length(cp + at + 16, n - at - 16, &plen, &ber)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no picture wrapping key found in frame", "ulvomxf_stream_init_cp_internals");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  rd.picture_item_offset = static_cast<uint32_t>(at);
  rd.picture_lead = rd.picture.image_start_offset.present ? rd.picture.image_start_offset.value : 0;
  rd.picture_trail = rd.picture.image_end_offset.present ? rd.picture.image_end_offset.value : 0;
  rd.picture_kl_size = 16 + ber + rd.picture_lead;
  rd.cp_initialised = true;
  return ULVOMXF_OK;
}

}  // namespace

extern "C" {

ulvomxf_file_t* ulvomxf_stream_init(const ulvomxf_callbacks_t* callbacks, uint32_t options, ulvomxf_status_t* status) {
  ulvomxf_status_t dummy = 0;
  if (!status) status = &dummy;
  if (!callbacks) {
    *status = ULVOMXF_ERR_BAD_PARAMETER;
    return nullptr;
  }
  if (callbacks->alloc && !callbacks->release) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "release callback is needed");
    *status = ULVOMXF_ERR_BAD_PARAMETER;
    return nullptr;
  }
  ulvomxf_file_t* file = ulvomxf_file_alloc(nullptr);
  if (!file) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "allocation of administration data structure failed");
    *status = ULVOMXF_ERR_ALLOCATION;
    return nullptr;
  }
  file->callbacks = *callbacks;
  if (file->callbacks.min_io == 0) file->callbacks.min_io = 1;
  ulvomxf_status_t st = ulvomxf_file_init(file, options, callbacks->alloc);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "ulvomxf_init failed: %d", static_cast<int>(st));
    *status = st;
    ulvomxf_release(file);
    return nullptr;
  }
  file->state_flags |= ULVOMXF_STATE_STREAMING;
  return file;
}

ulvomxf_status_t ulvomxf_copy_to_scratch_aligned(ulvomxf_file_t* file, const ulvomxf_media_buffer_t* buffer, uint64_t offset,
                                                  uint64_t length, uint32_t* delta) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!buffer || !delta) return ULVOMXF_ERR_BAD_PARAMETER;
  const uint64_t io = file->callbacks.min_io ? file->callbacks.min_io : 1;
  const uint64_t diff = offset % io;
  const uint64_t from = offset - diff;
  uint64_t want = 0;
  if (!addChecked(length, diff, &want) || !addChecked(want, io - 1, &want)) return ULVOMXF_ERR_OUT_OF_RANGE;
  want -= want % io;
  // Rounding up never reaches past the bytes the buffer holds.
  uint64_t end = 0;
  if (!addChecked(offset, length, &end)) return ULVOMXF_ERR_OUT_OF_RANGE;
  if (buffer->size) {
    if (end > buffer->size) return ULVOMXF_ERR_OUT_OF_RANGE;
    if (want > buffer->size - from) want = buffer->size - from;
  }
  if (!file->scratch.data || want > file->scratch.size) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error: read size %lu > buffer size %lu", __func__, static_cast<unsigned long>(want),
                static_cast<unsigned long>(file->scratch.size));
    return ULVOMXF_ERR_INTERNAL;
  }
  ulvomxf_status_t st = copyFromBuffer(file, buffer, from, want, file->scratch.data);
  if (st) return st;
  *delta = static_cast<uint32_t>(diff);
  return ULVOMXF_OK;
}

int64_t ulvomxf_stream_feed(ulvomxf_file_t* file, ulvomxf_media_buffer_t* buffer, uint64_t length) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!buffer) return ULVOMXF_ERR_BAD_PARAMETER;
  if (!(file->state_flags & ULVOMXF_STATE_STREAMING)) return ULVOMXF_ERR_WRONG_FILE_MODE;
  if (!buffer->data && !file->callbacks.copy_in) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: a buffer outside host memory needs the copy_in callback", __func__);
    return ULVOMXF_ERR_NOT_SUPPORTED;
  }
  if (buffer->size && length > buffer->size) return ULVOMXF_ERR_OUT_OF_RANGE;
  ulvomxf_reader_state& rd = file->rd;
  if (!(file->state_flags & ULVOMXF_STATE_HEADER_SEEN)) {
    ulvomxf_status_t st = parseInitHeaderFromBuffer(file, buffer, length);
    if (st == ULVOMXF_OK) {
      file->state_flags |= ULVOMXF_STATE_HEADER_SEEN;
      if ((st = ulvomxf_set_active_generation_index(file, -1)))
        ulvomxf_log(ULVOMXF_LOG_ERROR, "ulvomxf_set_active_generation_index: %d", static_cast<int>(st));
      else if (file->metadata_variant == ULVOMXF_METADATA_VARIANT_RDD55)
        st = ulvomxf_read_ulvo_metadata_rdd55(file);
      else if (file->metadata_variant == ULVOMXF_METADATA_VARIANT_LEGACY)
        st = ulvomxf_read_ulvo_metadata(file);
      if (st && (file->open_flags & ULVOMXF_OPEN_LENIENT)) st = ULVOMXF_OK;
    }
    if (st == ULVOMXF_ERR_NO_MATCHING_KEY || st == ULVOMXF_ERR_NO_SMPTE_KEY) {
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: possibly frame received but no header seen yet", __func__);
      return 0;
    }
    if (st) ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: probably out of sync (%ld / %s)", __func__, static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  // Partition packs and their fill are read from the buffer's first bytes.
  const uint8_t* bytes = nullptr;
  uint64_t avail = 0;
  ulvomxf_status_t wst = bufferWindow(file, buffer, length, 0, buffer->data ? length : 512, &bytes, &avail);
  if (wst) return wst;
  uint64_t start = 0;
  if (avail >= 17 && ulvomxf_check_key(bytes, &ulvomxf_key_generic_partition_pack) == 0) {
    if (length <= 112) {
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: not enough data", "ulvomxf_stream_parse_body_partition_header");
      start = rd.partition_pack_skip < length ? rd.partition_pack_skip : length;
    } else {
      PartitionPack pp{};
      if (parsePartitionPack("ulvomxf_stream_parse_body_partition_header", bytes, avail, &ulvomxf_key_generic_partition_pack, &pp))
        return 0;
      rd.kag_size = pp.kag;
      rd.header_byte_count = pp.header_byte_count;
      rd.index_byte_count = pp.index_byte_count;
      const uint8_t* after = nullptr;
      uint64_t afterLength = 0;
      if ((wst = bufferWindow(file, buffer, length, pp.pack_size, 24, &after, &afterLength))) return wst;
      uint64_t skip = pp.pack_size + fillLength(after, afterLength);
      if (!addChecked(skip, pp.header_byte_count, &skip) || !addChecked(skip, pp.index_byte_count, &skip)) return 0;
      rd.partition_pack_skip = skip;
      if (skip >= length) return 0;
      start = skip;
    }
  }
  const uint64_t n = length - start;
  if (n == 0) return 0;
  if (start > UINT32_MAX || n > UINT32_MAX) return 0;
  if (!rd.cp_initialised) {
    const uint8_t* cp = nullptr;
    uint64_t got = 0;
    if ((wst = bufferWindow(file, buffer, length, start, 8192, &cp, &got))) return wst;
    if (streamInitCpInternals(file, cp, got)) return 0;
  }
  ulvomxf_cp_data_t d{};
  ulvomxf_media_buffer_offset(&d.cp, buffer, static_cast<uint32_t>(start));
  d.cp.user = buffer->user;
  d.cp.size = static_cast<uint32_t>(n);
  d.cp_length = d.cp.size;
  if (ulvomxf_get_cp_data(file, 0, &d)) return 0;
  if (!file->callbacks.stream_frame) return ULVOMXF_ERR_INVALID_DATA;
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: success", "ulvomxf_stream_feed_frame");
  return file->callbacks.stream_frame(&d, file->callbacks.user);
}

}  // extern "C"
