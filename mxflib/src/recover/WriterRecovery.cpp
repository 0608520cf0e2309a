// Closing a recovered recording in place, and patching header metadata that was written before.
#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>

#include "core/Bytes.h"
#include "core/Guarded.h"
#include "write/WriterInternal.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"
#include "ulvomxf/writer_recovery.h"

using namespace ulvomxf::writer;

namespace {

bool addChecked(uint64_t a, uint64_t b, uint64_t* out) { return !__builtin_add_overflow(a, b, out); }

bool constantSize(const ulvomxf_reader_state& rd) {
  return (rd.file_layout == ULVOMXF_LAYOUT_TRIADS || rd.file_layout == ULVOMXF_LAYOUT_SINGLE_BODY ||
          rd.file_layout == ULVOMXF_LAYOUT_SINGLE_HEADER) &&
         rd.essence_format == ULVOMXF_ESSENCE_CBE;
}

// A handle opened by the reader, cut (no footer, no random index pack) and recovered.
ulvomxf_status_t checkRecovered(ulvomxf_file_t* f, const char* fn) {
  if (!f) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", fn);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  if (f->state_flags & ULVOMXF_STATE_WRITE_FILE) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is no read file", fn);
    return ULVOMXF_ERR_WRONG_FILE_MODE;
  }
  const ulvomxf_reader_state& rd = f->rd;
  // Constant-size triads and single body partitions are addressed by their edit unit size, everything
  // else by per-frame entries.
  const bool constant = constantSize(rd);
  const bool entries = (f->state_flags & ULVOMXF_STATE_INDEX_ENTRIES) && f->index_buffer;
  if ((f->state_flags & ULVOMXF_STATE_RECOVERY_NEEDED) || !(f->state_flags & ULVOMXF_STATE_NO_RIP) ||
      !(constant ? rd.edit_unit_byte_count != 0 : entries) || !rd.index_initialised || !f->partition_count) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is no recovered recording", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (!rd.index_duration) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no segment duration set!", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  return ULVOMXF_OK;
}

// The end of the last frame's content package when only the partition pack behind it marks it.
ulvomxf_status_t endBehind(ulvomxf_file_t* f, uint64_t frame, uint64_t* end) {
  uint64_t pos = 0;
  ulvomxf_status_t st = ulvomxf_get_cp_offset(f, frame, &pos);
  if (st) return st;
  for (int i = 0; i < 1024; ++i) {
    const uint8_t* d = nullptr;
    uint64_t got = 0;
    if ((st = ulvomxf_read_window(f, pos, 32, &d, &got))) return st;
    if (i > 0 && got >= 16 && ulvomxf_check_key(d, &ulvomxf_key_generic_partition_pack) == 0) {
      *end = pos;
      return ULVOMXF_OK;
    }
    uint64_t length = 0, next = 0;
    uint8_t size = 0;
    if (got < 17 || ulvomxf_parse_length(d + 16, got - 16, &length, &size) || !addChecked(pos, 16 + size, &next) ||
        !addChecked(next, length, &next) || (f->file_size > 0 && next > static_cast<uint64_t>(f->file_size)))
      break;
    pos = next;
  }
  ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no partition behind frame %" PRIu64, "ulvomxf_recovery_truncate_clip", frame);
  return ULVOMXF_ERR_INVALID_DATA;
}

// The partition-table entry of the partition that opens segment `m`'s essence: every partition in the
// segmented layouts; in triads every third, after the first index partition for constant sizes.
uint64_t essenceEntry(const ulvomxf_file_t* f, uint64_t m) {
  if (f->rd.file_layout != ULVOMXF_LAYOUT_TRIADS) return m;
  return 3 * m + (f->rd.essence_format == ULVOMXF_ESSENCE_CBE ? 1 : 0);
}

// Where the first `count` frames end, and how many body partitions hold them.
ulvomxf_status_t keptEnd(ulvomxf_file_t* f, uint64_t count, uint64_t* end, uint32_t* partitions) {
  const ulvomxf_reader_state& rd = f->rd;
  const uint64_t d = rd.index_duration;
  if (count == 0) {
    *end = rd.first_cp_offset;
    *partitions = static_cast<uint32_t>(essenceEntry(f, 0) + 1);
    return *partitions <= f->partition_count ? ULVOMXF_OK : ULVOMXF_ERR_INVALID_DATA;
  }
  const uint64_t m = (count - 1) / d;
  const uint64_t entry = essenceEntry(f, m);
  if (entry >= f->partition_count) return ULVOMXF_ERR_INVALID_DATA;
  *partitions = static_cast<uint32_t>(entry + 1);
  if (count == rd.clip_duration) {
    if (rd.footer_offset) {
      *end = rd.footer_offset;
      return ULVOMXF_OK;
    }
    return endBehind(f, count - 1, end);
  }
  // The first dropped frame is frame `count`: the file ends where it or its partition starts.
  if (count % d == 0) {
    if (entry + 1 >= f->partition_count) return ULVOMXF_ERR_INVALID_DATA;
    *end = f->partition_offsets[entry + 1];
    return ULVOMXF_OK;
  }
  return ulvomxf_get_cp_offset(f, count, end);
}

// Where the closing partitions start: behind the last package's whole edit unit (constant sizes) or on
// the `grid`. A recording cut inside the last package's trailing fill gets the rest of the fill
// (`*target` beyond `*end`); a constant-size package whose missing fill cannot be written is dropped.
ulvomxf_status_t closingStart(ulvomxf_file_t* f, uint32_t grid, bool constant, uint64_t* end, uint32_t* partitions,
                              uint64_t* target) {
  ulvomxf_reader_state& rd = f->rd;
  *target = *end;
  if (rd.clip_duration == 0 || *partitions == 0) return ULVOMXF_OK;
  if (constant) {
    uint64_t last = 0;
    ulvomxf_status_t st = ulvomxf_get_cp_offset(f, rd.clip_duration - 1, &last);
    if (st) return st;
    if (!addChecked(last, rd.edit_unit_byte_count, target) || *target < *end) return ULVOMXF_ERR_INVALID_DATA;
    const uint64_t missing = *target - *end;
    if (missing == 0 || (missing >= 20 && missing + grid <= ULVOMXF_SCRATCH_BUFFER_SIZE)) return ULVOMXF_OK;
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: last frame without %llu bytes of its fill is dropped", "ulvomxf_recover_finalize_clip",
                static_cast<unsigned long long>(missing));
    if ((st = keptEnd(f, rd.clip_duration - 1, end, partitions))) return st;
    rd.clip_duration -= 1;
    *target = *end;
    return ULVOMXF_OK;
  }
  if (grid <= 1) return ULVOMXF_OK;
  const uint64_t base = f->partition_offsets[*partitions - 1];
  if (*end < base) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t rel = *end - base;
  if (!alignUp(&rel, grid, 20) || !addChecked(base, rel, target)) return ULVOMXF_ERR_INVALID_DATA;
  return ULVOMXF_OK;
}

// Patches an 8-byte item of a local set in place.
void patchItem(ulvomxf_file_t* f, ulvomxf_region_t set, const ulvomxf_key_t& key, const uint8_t value[8]) {
  ulvomxf_region_t item{};
  uint8_t size = 2;
  if (ulvomxf_find_local_tag_via_key(f, &item, &set, &key, &size, 1) == ULVOMXF_OK && item.length == 8)
    memcpy(item.data, value, 8);
}

}  // namespace

namespace ulvomxf::writer {

// The recovered header partition patched with the final values, written back at offset 0.
ulvomxf_status_t writeRecoveredHeader(ulvomxf_file_t* f) {
  ulvomxf_write_session& s = *f->ws;
  if (s.header_busy) return busy(s, "ulvomxf_recover_finalize_clip", "header");
  const int64_t n = ulvomxf_update_header(f, s.hb.data, s.hb.size, 2);
  if (n < 0) return static_cast<ulvomxf_status_t>(n);
  return writeChunk(f, &s.hb, 0, s.header_length, &s.header_busy);
}

}  // namespace ulvomxf::writer

extern "C" {

int64_t ulvomxf_update_header(ulvomxf_file_t* file, uint8_t* buffer, uint64_t length, uint8_t kind) try {
  const char* fn = __func__;
  ULVOMXF_CHECK_WRITE_SESSION(file, buffer);
  uint64_t value = 0, pack = 0;
  uint8_t size = 0;
  if (length < 20 || ulvomxf_check_key(buffer, &ulvomxf_key_generic_partition_pack) != 0 ||
      ulvomxf_parse_length(buffer + 16, length - 16, &value, &size) || value < 88 || !addChecked(16 + size, value, &pack) ||
      pack > length) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no partition header in buffer!", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (kind < 2 || kind > 4) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with unknown type 0x%02x", fn, kind);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  ulvomxf_write_session& s = *file->ws;
  uint8_t* v = buffer + 16 + size;
  const uint64_t headerBytes = ulvomxf::be64(v + 32);
  buffer[13] = kind;
  buffer[14] = partitionStatus(file, kind, headerBytes != 0);
  // IndexByteCount and IndexSID stay the partition's own: the header partition holds no index.
  const uint64_t last = s.partitions.empty() ? 0 : s.partitions.back().offset;
  if (kind == 4 || kind == 3) {
    ulvomxf::putBe64(v + 8, s.position);
    ulvomxf::putBe64(v + 16, last);
    ulvomxf::putBe64(v + 24, kind == 4 ? s.position : 0);
  } else {
    ulvomxf::putBe64(v + 24, s.footer_start);
  }
  // The header metadata follows the pack and its fill.
  uint64_t at = pack;
  uint64_t fill = 0;
  size = 0;
  if (length - at >= 20 && ulvomxf_check_key(buffer + at, &ulvomxf_key_fill_item) == 0 &&
      ulvomxf_parse_length(buffer + at + 16, length - at - 16, &fill, &size) == ULVOMXF_OK &&
      addChecked(at + 16 + size, fill, &fill) && fill <= length)
    at = fill;
  uint64_t end = 0;
  if (!addChecked(at, headerBytes, &end) || end > length) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: header byte count %" PRIu64 " exceeds the buffer", fn, headerBytes);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const ulvomxf_writer_state& w = file->wr;
  uint8_t duration[8];
  ulvomxf::putBe64(duration, w.frame_count);
  while (at + 17 <= end) {
    uint64_t setLength = 0, next = 0;
    size = 0;
    if (ulvomxf_parse_length(buffer + at + 16, end - at - 16, &setLength, &size) || !addChecked(at + 16 + size, setLength, &next) ||
        next > end)
      break;
    const ulvomxf_region_t set{buffer + at + 16 + size, setLength};
    const uint8_t* key = buffer + at;
    if (ulvomxf_check_key(key, &ulvomxf_key_preface_set) == 0)
      patchItem(file, set, ulvomxf_key_last_modified_date, w.modified_date);
    else if (ulvomxf_check_key(key, &ulvomxf_key_identification_set) == 0)
      patchItem(file, set, ulvomxf_key_modification_date, w.modified_date);
    else if (ulvomxf_check_key(key, &ulvomxf_key_material_package) == 0 ||
             ulvomxf_check_key(key, &ulvomxf_key_structural_metadata_source_package_descriptor) == 0)
      patchItem(file, set, ulvomxf_key_package_modified_date, w.modified_date);
    else if (ulvomxf_check_key(key, &ulvomxf_key_generic_sequence) == 0 || ulvomxf_check_key(key, &ulvomxf_key_source_clip) == 0 ||
             ulvomxf_check_key(key, &ulvomxf_key_structural_metadata_timecode_component) == 0)
      patchItem(file, set, ulvomxf_key_structural_component_duration, duration);
    at = next;
  }
  return kind == 4 ? static_cast<int64_t>(end) : static_cast<int64_t>(length);
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxf_recovery_truncate_clip(ulvomxf_file_t* file, uint64_t frame_count) try {
  const char* fn = __func__;
  ulvomxf_status_t st = checkRecovered(file, fn);
  if (st) return st;
  ulvomxf_reader_state& rd = file->rd;
  if (frame_count > rd.clip_duration) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: frame_count %llu > duration %llu", fn, static_cast<unsigned long long>(frame_count),
                static_cast<unsigned long long>(rd.clip_duration));
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  uint64_t end = 0;
  uint32_t partitions = 0;
  if ((st = keptEnd(file, frame_count, &end, &partitions))) return st;
  rd.clip_duration = frame_count;
  rd.footer_offset = end;
  file->partition_count = partitions;
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: new count %llu offset %llu", fn, static_cast<unsigned long long>(frame_count),
              static_cast<unsigned long long>(end));
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxf_recover_finalize_clip(ulvomxf_file_t* file, uint64_t* total_length) try {
  const char* fn = __func__;
  if (file && (file->state_flags & ULVOMXF_STATE_WRITE_FILE)) {
    // A finalisation that answered -16 (or failed) goes on where it stopped.
    if (!file->ws || !file->ws->recovered) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is no recovered recording", fn);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    return ulvomxf_finalize_clip(file, total_length);
  }
  ulvomxf_status_t st = checkRecovered(file, fn);
  if (st) return st;
  if (!file->callbacks.write) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no write callback set", fn);
    return ULVOMXF_ERR_NOT_INITIALIZED;
  }
  if (!file->callbacks.generate_uuid) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no uuid callback set", fn);
    return ULVOMXF_ERR_NOT_INITIALIZED;
  }
  const ulvomxf_reader_state& rd = file->rd;
  const uint32_t minIo = file->callbacks.min_io ? file->callbacks.min_io : 1;
  const uint32_t kag = rd.kag_size ? rd.kag_size : 1;
  uint64_t end = 0;
  uint32_t partitions = 0;
  if ((st = keptEnd(file, rd.clip_duration, &end, &partitions))) return st;
  if (kag % minIo && minIo % kag) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: KAG %u is not on the write unit %u", fn, kag, minIo);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const bool triads = rd.file_layout == ULVOMXF_LAYOUT_TRIADS;
  const bool single = rd.file_layout == ULVOMXF_LAYOUT_SINGLE_BODY || rd.file_layout == ULVOMXF_LAYOUT_SINGLE_HEADER;
  const bool constant = constantSize(rd);
  if (constant && !rd.edit_unit_byte_count) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t target = end;
  if ((st = closingStart(file, kag > minIo ? kag : minIo, constant, &end, &partitions, &target))) return st;
  if (target % minIo) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: recovered end %llu is not on the write unit %u", fn, static_cast<unsigned long long>(target),
                minIo);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // The header partition as read: pack, fill and header metadata from offset 0 of the header buffer.
  const uint8_t* h = file->header_buffer.data;
  uint64_t packValue = 0, pack = 0;
  uint8_t size = 0;
  const uint64_t headerLength = rd.partition_pack_skip + rd.header_byte_count;
  const uint64_t written = headerLength % minIo ? headerLength + (minIo - headerLength % minIo) : headerLength;
  if (rd.metadata_partition_offset != 0 || !h || file->header_buffer.size < written ||
      file->header_region.length != rd.header_byte_count || ulvomxf_check_key(h, &ulvomxf_key_header_partition_pack) != 0 ||
      ulvomxf_parse_length(h + 16, file->header_buffer.size - 16, &packValue, &size) || packValue < 88 ||
      !addChecked(16 + size, packValue, &pack) || pack > headerLength) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: header partition not held for patching", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint8_t* v = h + 16 + size;
  const uint32_t labels = ulvomxf::be32(v + 80), labelSize = ulvomxf::be32(v + 84);
  if (labelSize != 16 || labels > 8 || 88 + uint64_t{labels} * 16 > packValue) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: essence container batch of %u labels not written", fn, labels);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (triads && written != headerLength) {
    // The header is written again as the closing header repetition: no bytes behind it may go along.
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: header length %llu is not on the write unit %u", fn,
                static_cast<unsigned long long>(headerLength), minIo);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // The entries of the last segment, which no index segment in the file holds yet (and, for the footer
  // of triads, those of every earlier segment).
  const uint64_t d = rd.index_duration;
  const uint64_t m = rd.clip_duration ? (rd.clip_duration - 1) / d : 0;
  const uint64_t pending = constant ? 0 : rd.clip_duration - m * d;
  auto slotOf = [&](uint64_t k, uint64_t entries) -> const uint8_t* {
    const uint8_t* slot = k >= rd.loaded_first && k - rd.loaded_first < rd.loaded_count
                              ? file->index_buffer + (k - rd.loaded_first) * rd.its_length
                              : nullptr;
    if (!slot || entries > ULVOMXF_MAX_PENDING_INDEX_ENTRIES || rd.entry_length < 11 || rd.entry_length > 15 ||
        rd.entry_array_offset + 8 + entries * rd.entry_length > rd.its_length ||
        ulvomxf::be32(slot + rd.entry_array_offset) < entries)
      return nullptr;
    return slot + rd.entry_array_offset + 8;
  };
  const uint8_t* entries = constant ? nullptr : slotOf(m, pending);
  if (!constant && !entries) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index of the last segment not available", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // Owned here until the handle takes it, so an exception on the way frees it.
  std::unique_ptr<ulvomxf_write_session> owned(new (std::nothrow) ulvomxf_write_session());
  ulvomxf_write_session* s = owned.get();
  if (!s) return ULVOMXF_ERR_ALLOCATION;
  try {
    s->scratch.assign(ULVOMXF_SCRATCH_BUFFER_SIZE, 0);
  } catch (const std::bad_alloc&) {
    return ULVOMXF_ERR_ALLOCATION;
  }
  // Triads are closed as triads (header metadata in the footer, header partition left as it is);
  // everything else as a segmented file: a last index partition, the footer, the patched header.
  // A single body partition with its constant-size index stays one: the footer closes it.
  s->cfg.layout = ULVOMXF_LAYOUT_SEGMENTED;
  if (triads || single) s->cfg.layout = rd.file_layout;
  s->linear = triads;
  s->kag = kag;
  s->min_io = minIo;
  s->align = kag > minIo ? kag : minIo;
  s->segment_duration = static_cast<uint32_t>(d);
  uint64_t pps = pack;
  alignUp(&pps, kag, 20);
  s->pps = static_cast<uint32_t>(pps);
  s->sb = {0, s->scratch.data(), 0, 1, nullptr, static_cast<uint32_t>(s->scratch.size())};
  s->hb = {0, file->header_buffer.data, 0, 1, nullptr, file->header_buffer.size};
  s->header_length = written;
  for (uint32_t i = 0; i < partitions; ++i)
    s->partitions.push_back(
        {file->partition_offsets[i], !triads || (file->partition_packs[i] & ULVOMXF_PARTITION_ESSENCE) ? 1u : 0u});
  s->position = end;
  s->essence_start = rd.first_cp_offset;
  s->started = true;
  s->recovered = true;
  ulvomxf_writer_state& w = file->wr;
  memcpy(w.clip_umid, rd.clip_umid, 32);
  w.edit_rate = rd.edit_rate;
  w.sizes = {};
  w.sizes.header_len = rd.picture_item_offset;
  w.sizes.audio_item_size = rd.sound_item_size;
  w.system_item = rd.picture_item_offset > 0;  // the picture item follows the system item
  w.audio_streams = (file->state_flags & ULVOMXF_STATE_HAS_AUDIO) ? rd.audio_streams : 0;
  w.sizes.audio_total = w.audio_streams * rd.sound_item_size;
  w.data_streams = rd.data_streams;
  w.slice_count = rd.slice_count;
  w.per_frame_entries = !constant;
  if (constant) {
    // Constant sizes: the sound items sit at a fixed offset, which the recovered delta entries hold.
    w.sizes.total = rd.edit_unit_byte_count;
    const uint32_t sound = 1 + rd.video_streams;
    if (w.audio_streams && sound < rd.delta_count) w.sizes.audio_offset = ulvomxf::be32(rd.delta[sound] + 2);
  }
  w.picture_type = rd.picture_type;
  w.frame_count = rd.clip_duration;
  w.container_count = labels;
  memcpy(w.containers, v + 88, uint64_t{labels} * 16);
  w.multiple_mappings = false;
  file->ws = owned.release();
  file->state_flags |= ULVOMXF_STATE_WRITE_FILE;
  if (target > end) {
    // The last package lost the end of its trailing fill: a fill up to `target`, written from the
    // write unit that holds `end` (its leading bytes read back).
    const uint64_t lead = end % minIo;
    if (lead) {
      const int64_t got = ulvomxf_file_read(file, &s->sb, 0, static_cast<int64_t>(end - lead), minIo);
      if (got < static_cast<int64_t>(lead)) st = got < 0 ? static_cast<ulvomxf_status_t>(got) : ULVOMXF_ERR_READ;
    }
    const int64_t n = st ? 0 : fillTo(s->scratch.data(), lead, lead + (target - end), s->scratch.size());
    if (n < 0) st = static_cast<ulvomxf_status_t>(n);
    if (!st) st = writeChunk(file, &s->sb, end - lead, lead + (target - end), &s->scratch_busy);
    if (st) {
      file->state_flags &= ~ULVOMXF_STATE_WRITE_FILE;
      file->ws = nullptr;
      delete s;
      return st;
    }
    s->position = target;
    file->rd.footer_offset = target;
  }
  auto setPending = [&](const uint8_t* from, uint64_t count) {
    w.pending_count = static_cast<uint32_t>(count);
    for (uint64_t i = 0; i < count; ++i) {
      memset(w.pending[i], 0, sizeof w.pending[i]);
      memcpy(w.pending[i], from + i * rd.entry_length, rd.entry_length);
    }
  };
  // Triads of variable sizes: the footer holds every segment, the finished ones written again from the
  // recovered entries.
  w.index_start_position = 0;
  for (uint64_t k = 0; triads && !constant && k < m; ++k) {
    const uint8_t* full = slotOf(k, d);
    std::vector<uint8_t> segment(ULVOMXF_SCRATCH_BUFFER_SIZE, 0);
    ulvomxf_wbuffer_t b{segment.data(), segment.size()};
    int64_t n = full ? 0 : ULVOMXF_ERR_INVALID_DATA;
    if (full) {
      setPending(full, d);
      n = ulvomxf_write_index_segment(file, &b);
    }
    if (n < 0) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index of segment %llu not available", fn, static_cast<unsigned long long>(k));
      file->state_flags &= ~ULVOMXF_STATE_WRITE_FILE;
      file->ws = nullptr;
      delete s;
      return static_cast<ulvomxf_status_t>(n);
    }
    s->kept.insert(s->kept.end(), segment.begin(), segment.begin() + n);
    s->kept_lengths.push_back(static_cast<uint64_t>(n));
  }
  w.index_start_position = m * d;
  if (!constant) setPending(entries, pending);
  return ulvomxf_finalize_clip(file, total_length);
} ULVOMXF_GUARDED

}  // extern "C"
