// Recovery of cut recordings: last complete content package by a binary search over the file, the last
// body partition by a KLV walk before it, the partition chain followed backwards, index segments copied
// from the partitions met and the frames of the last partition scanned one by one. The handle is changed
// only when the whole recovery succeeded.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "core/SetItems.h"
#include "core/Guarded.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"
#include "ulvomxf/reader.h"
#include "ulvomxf/recovery.h"

using namespace ulvomxf;

namespace {

constexpr uint32_t kSearchBufferSize = 0x200000;
constexpr uint64_t kKeyHeadroom = 64;  // bytes a key check may look at past a position
// Bytes read at a position away from the loaded ones: a content package's leading items, or the sound
// items and the next package's leading items behind a picture.
constexpr uint64_t kJumpRead = 16384;
// The largest read of a forward scan: large enough to cost little per byte, small enough that a scan
// which stops (at a frame found) has read little past it.
constexpr uint64_t kSlideRead = 262144;
const uint8_t kSmpte[4] = {0x06, 0x0e, 0x2b, 0x34};

using Bytes = std::vector<uint8_t>;

// The 2 MiB search buffer and the part of the file it holds.
struct Scan {
  ulvomxf_file_t* file = nullptr;
  ulvomxf_media_buffer_t buffer{};
  uint64_t size = 0;  // search size: every load reads this much
  uint64_t start = 0, have = 0;
  uint64_t fileSize = 0;
  uint64_t mio = 1;
  float fraction = 0;
  const char* reloadMessage = nullptr;  // progress message reported on each new load
  uint64_t reportBase = 0, reportTarget = 0;
};

bool cancelled(ulvomxf_file_t* file) {
  return file->callbacks.cancel_requested && file->callbacks.cancel_requested(file->callbacks.user) != 0;
}

void report(Scan& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void report(Scan& s, const char* format, ...) {
  if (!s.file->callbacks.recovery_progress) return;
  char text[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  s.file->callbacks.recovery_progress(text, s.file->callbacks.user, s.fraction);
}

uint64_t roundUp(uint64_t v, uint64_t m) { return m > 1 && v % m ? v + (m - v % m) : v; }

// Reads `length` bytes at the aligned file offset `at` into the buffer at `offset`; the read count.
ulvomxf_status_t load(Scan& s, uint64_t at, uint64_t offset, uint64_t length, uint64_t* got) {
  const int64_t r = ulvomxf_file_read(s.file, &s.buffer, offset, static_cast<int64_t>(at), length);
  if (r < 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error during read (%d/%s), offset %llu/0x%llx, mio %lu",
                "ulvomxf_recovery_scan_current_position", static_cast<int>(r), ulvomxf_strerror(static_cast<int>(r)),
                static_cast<unsigned long long>(at), static_cast<unsigned long long>(at), static_cast<unsigned long>(s.mio));
    return ULVOMXF_ERR_READ;
  }
  *got = static_cast<uint64_t>(r);
  return ULVOMXF_OK;
}

// Makes the bytes from `pos` available; *avail is how many follow `pos` in the buffer (fewer than `need`
// only at the end of the file). `need` never exceeds the search size less one read alignment.
// A position inside the loaded bytes slides the window: the bytes from `pos` on are kept and only the
// bytes behind them are read, so a forward scan reads each byte once. A position elsewhere (a step over
// essence, a new probe) reads only what is needed plus a little lookahead, leaving the bytes skipped unread.
ulvomxf_status_t view(Scan& s, uint64_t pos, uint64_t need, const uint8_t** p, uint64_t* avail) {
  if (pos >= s.fileSize) {
    *p = s.buffer.data;
    *avail = 0;
    return ULVOMXF_OK;
  }
  uint64_t want = need;
  if (want > s.fileSize - pos) want = s.fileSize - pos;
  if (pos < s.start || pos - s.start + want > s.have) {
    const uint64_t aligned = pos - pos % s.mio;
    const uint64_t end = s.start + s.have;
    const bool slide = s.have > 0 && aligned >= s.start && aligned <= end && end % s.mio == 0;
    uint64_t keep = 0;
    if (slide) {
      keep = end - aligned;
      memmove(s.buffer.data, s.buffer.data + (aligned - s.start), keep);
    }
    // A jump reads what the caller needs or the lookahead; a slide twice what the buffer held, up to
    // the largest scan read. Always in whole read units and within the buffer.
    const uint64_t needed = pos - aligned + want;
    uint64_t length = std::max(slide ? std::min(2 * s.have, kSlideRead) : kJumpRead, needed - std::min(needed, keep));
    length = std::min(roundUp(length, s.mio), s.size - keep);
    uint64_t got = 0;
    if (ulvomxf_status_t st = load(s, aligned + keep, keep, length, &got)) return st;
    s.start = aligned;
    s.have = keep + got;
    if (s.reloadMessage && s.reportTarget > s.reportBase) {
      const uint64_t done = pos > s.reportBase ? pos - s.reportBase : 0;
      s.fraction = static_cast<float>(static_cast<double>(done) / static_cast<double>(s.reportTarget - s.reportBase));
      if (s.fraction > 1) s.fraction = 1;
      report(s, s.reloadMessage, static_cast<unsigned long long>(pos), static_cast<unsigned long long>(s.reportTarget));
    }
  }
  *p = s.buffer.data + (pos - s.start);
  *avail = pos - s.start < s.have ? s.have - (pos - s.start) : 0;
  return ULVOMXF_OK;
}

// A KLV at pos whose key and length field are in the file: total size (checked), value offset and its
// value bytes when they fit the buffer (value is null otherwise).
struct Klv {
  const uint8_t* key = nullptr;
  uint64_t total = 0, valueOffset = 0, length = 0;
  const uint8_t* value = nullptr;
};

ulvomxf_status_t klvAt(Scan& s, uint64_t pos, Klv* k, uint64_t valueNeed = 0) {
  const uint8_t* p = nullptr;
  uint64_t avail = 0;
  ulvomxf_status_t st = view(s, pos, kKeyHeadroom + valueNeed, &p, &avail);
  if (st) return st;
  if (avail < 17) return ULVOMXF_ERR_CP_INCOMPLETE;
  uint8_t fs = 0;
  uint64_t len = 0;
  if ((st = ulvomxf_parse_length(p + 16, avail - 16, &len, &fs))) return st == ULVOMXF_ERR_INVALID_DATA ? ULVOMXF_ERR_CP_INCOMPLETE : st;
  uint64_t total = 0;
  if (!addChecked(16 + uint64_t{fs}, len, &total)) return ULVOMXF_ERR_INVALID_DATA;
  // A value asked for is loaded whole when it fits the buffer, however little the last read brought.
  if (valueNeed && avail < total && total <= s.size - s.mio && (st = view(s, pos, total, &p, &avail))) return st;
  k->key = p;
  k->total = total;
  k->valueOffset = 16 + uint64_t{fs};
  k->length = len;
  k->value = avail >= total ? p + k->valueOffset : nullptr;
  return ULVOMXF_OK;
}

// The KLV lies wholly inside the file.
bool inside(const Scan& s, uint64_t pos, const Klv& k) {
  uint64_t end = 0;
  return addChecked(pos, k.total, &end) && end <= s.fileSize;
}

bool isSmpte(const uint8_t* p) { return memcmp(p, kSmpte, 4) == 0; }
bool isKey(const uint8_t* p, const ulvomxf_key_t& key) { return ulvomxf_check_key(p, &key) == 0; }
bool isFillKey(const uint8_t* p) { return isKey(p, ulvomxf_key_fill_item); }
bool isPartitionKey(const uint8_t* p) { return isKey(p, ulvomxf_key_generic_partition_pack); }
bool isBodyPartitionKey(const uint8_t* p) { return isPartitionKey(p) && p[13] == 0x03; }

// One content package as the walker met it.
struct Cp {
  uint64_t start = 0, end = 0;
  uint16_t continuity = 0;
  uint32_t samples = 0;
  uint32_t pictureItemOffset = 0;
  uint8_t pictureBer = 0;
  uint64_t pictureLength = 0;  // value bytes of the picture item
  uint32_t soundOffset = 0;  // start of the sound part (or where it would be) inside the CP
  uint32_t soundKl = 0, soundItemSize = 0, soundPartSize = 0, dataPartSize = 0;
  bool extendedUmid = false;
};

// After an item ending at *at: steps over a fill; at the end of the file the CP ends here unless
// further items are expected.
ulvomxf_status_t afterItem(Scan& s, uint64_t* at, bool moreItems, const char* missing, bool* ended) {
  *ended = false;
  if (*at >= s.fileSize || s.fileSize - *at < 17) {
    if (moreItems) {
      ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: audio or data item beyond file size", "ulvomxf_recovery_scan_current_frame");
      return ULVOMXF_ERR_CP_INCOMPLETE;
    }
    *ended = true;
    return ULVOMXF_OK;
  }
  Klv k;
  ulvomxf_status_t st = klvAt(s, *at, &k);
  if (st == ULVOMXF_ERR_CP_INCOMPLETE && !moreItems) {
    *ended = true;
    return ULVOMXF_OK;
  }
  if (st) return st;
  if (!isSmpte(k.key)) {
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: %s", "ulvomxf_recovery_scan_current_frame", missing);
    return ULVOMXF_ERR_NO_SMPTE_KEY;
  }
  if (isFillKey(k.key)) {
    if (!inside(s, *at, k)) {
      if (moreItems) return ULVOMXF_ERR_CP_INCOMPLETE;
      *ended = true;  // the essence is whole; only the trailing fill was cut
      return ULVOMXF_OK;
    }
    *at += k.total;
  }
  return ULVOMXF_OK;
}

// The CP walker: checks the content package starting at pos and gives where it ends. Every essence item
// must lie wholly inside the file.
ulvomxf_status_t walkCp(Scan& s, uint64_t pos, const uint64_t* frame, Cp* cp) {
  ulvomxf_file_t* file = s.file;
  ulvomxf_reader_state& rd = file->rd;
  char frameText[24] = "<unknown>";
  if (frame) snprintf(frameText, sizeof frameText, "0x%016llx", static_cast<unsigned long long>(*frame));
  Klv k;
  ulvomxf_status_t st = klvAt(s, pos, &k, 16);
  if (st) return st;
  if (!isKey(k.key, ulvomxf_key_system_metadata_pack)) return ULVOMXF_ERR_NO_MATCHING_KEY;
  if (!inside(s, pos, k) || !k.value || k.length < 7) return ULVOMXF_ERR_CP_INCOMPLETE;
  cp->start = pos;
  cp->continuity = be16(k.value + 5);
  if (frame && cp->continuity != static_cast<uint16_t>(*frame)) {
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: cont_count 0x%04x does not match frame_id %s", "ulvomxf_recovery_scan_current_frame",
                cp->continuity, frameText);
    return ULVOMXF_ERR_NO_MATCHING_KEY;
  }
  uint64_t at = pos + k.total;
  if ((st = klvAt(s, at, &k, 80))) return st;
  if (!isKey(k.key, ulvomxf_key_package_metadata_set) || !inside(s, at, k) || !k.value) {
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: ulvomxf_umid_get() failed @frame_id %s", "ulvomxf_recovery_scan_current_frame", frameText);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (k.length < 35 || k.value[0] != 0x83 || be16(k.value + 1) < 32 || uint64_t{be16(k.value + 1)} + 3 > k.length) {
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: ulvomxf_umid_get() failed @frame_id %s", "ulvomxf_recovery_scan_current_frame", frameText);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  uint8_t umid[32];
  memcpy(umid, k.value + 3, 32);
  umid[12] = 0x13;
  cp->extendedUmid = be16(k.value + 1) == 64;
  // The system item holds the file package's UMID: the clip UMID or, as our writer makes it, the clip
  // UMID with byte 16 one more; other writers put the source package's UID there.
  uint8_t fileUmid[32];
  memcpy(fileUmid, rd.file_umid, 32);
  fileUmid[12] = 0x13;
  if (ulvomxf_compare_package_umid_with_file_umid(rd.clip_umid, umid) != 0 && memcmp(fileUmid, umid, 32) != 0) {
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: UMID does not match @frame_id %s", "ulvomxf_recovery_scan_current_frame", frameText);
    return ULVOMXF_ERR_NO_MATCHING_KEY;
  }
  at += k.total;
  // A generic system item, a picture metadata set and a fill may come before the picture item.
  for (int i = 0;; ++i) {
    if ((st = klvAt(s, at, &k))) return st;
    if (rd.picture_element && isKey(k.key, *rd.picture_element)) break;
    if (i == 3 || !isSmpte(k.key) || isKey(k.key, ulvomxf_key_system_metadata_pack) || isPartitionKey(k.key) ||
        !inside(s, at, k)) {
      ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: no video item found, can not continue: %ld (%s)", "ulvomxf_recovery_scan_current_frame",
                  -6l, ulvomxf_strerror(-6));
      return ULVOMXF_ERR_NO_MATCHING_KEY;
    }
    at += k.total;
  }
  if (at - pos > UINT32_MAX) return ULVOMXF_ERR_INVALID_DATA;
  cp->pictureItemOffset = static_cast<uint32_t>(at - pos);
  cp->pictureBer = static_cast<uint8_t>(k.valueOffset - 16);
  cp->pictureLength = k.length;
  if (!inside(s, at, k)) {
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: video item exceeds file size", "ulvomxf_recovery_scan_current_frame");
    return ULVOMXF_ERR_CP_INCOMPLETE;
  }
  at += k.total;
  const bool audio = (file->state_flags & ULVOMXF_STATE_HAS_AUDIO) && rd.audio_streams > 0;
  const bool data = rd.dynamic_metadata_variant == 3;
  bool ended = false;
  if ((st = afterItem(s, &at, audio || data, "fill item after picture is missing", &ended))) return st;
  if (at - pos > UINT32_MAX) return ULVOMXF_ERR_INVALID_DATA;
  cp->soundOffset = static_cast<uint32_t>(at - pos);
  if (audio) {
    if (rd.sound[0].quantization_bits == 0) return ULVOMXF_ERR_INVALID_DATA;
    uint64_t firstItem = at;
    for (uint32_t n = 0; n < rd.audio_streams; ++n) {
      if ((st = klvAt(s, at, &k))) return st;
      if (!isKey(k.key, ulvomxf_key_aes_audio_frame_wrapping)) {
        ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: error checking for audio channel %u: %ld (%s)", "ulvomxf_recovery_scan_current_frame", n,
                    -6l, ulvomxf_strerror(-6));
        return ULVOMXF_ERR_NO_MATCHING_KEY;
      }
      if (!inside(s, at, k)) return ULVOMXF_ERR_CP_INCOMPLETE;
      const uint64_t samples = k.length * 8 / rd.sound[0].quantization_bits;
      if (samples > UINT32_MAX) return ULVOMXF_ERR_INVALID_DATA;
      if (n == 0) {
        cp->samples = static_cast<uint32_t>(samples);
        cp->soundKl = static_cast<uint32_t>(k.valueOffset);
      } else if (samples != cp->samples) {
        ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: sample count error in audio channel %u (%lu/%lu)", "ulvomxf_recovery_scan_current_frame", n,
                    static_cast<unsigned long>(samples), static_cast<unsigned long>(cp->samples));
        return ULVOMXF_ERR_INVALID_DATA;
      }
      at += k.total;
      if ((st = afterItem(s, &at, n + 1 < rd.audio_streams || data, "fill item after sound is missing", &ended))) return st;
      if (n == 0 && rd.audio_streams > 1) {
        if (at - firstItem > UINT32_MAX) return ULVOMXF_ERR_INVALID_DATA;
        cp->soundItemSize = static_cast<uint32_t>(at - firstItem);
      }
    }
    if (at - firstItem > UINT32_MAX) return ULVOMXF_ERR_INVALID_DATA;
    cp->soundPartSize = static_cast<uint32_t>(at - firstItem);
  }
  if (data) {
    const uint64_t dataStart = at;
    if ((st = klvAt(s, at, &k))) return st;
    if (!isKey(k.key, ulvomxf_key_supplemental_data_element)) {
      ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: error checking for data item: %ld (%s)", "ulvomxf_recovery_scan_current_frame", -6l,
                  ulvomxf_strerror(-6));
      return ULVOMXF_ERR_NO_MATCHING_KEY;
    }
    if (!inside(s, at, k)) return ULVOMXF_ERR_CP_INCOMPLETE;
    at += k.total;
    if ((st = afterItem(s, &at, false, "fill item after data is missing", &ended))) return st;
    if (at - dataStart > UINT32_MAX) return ULVOMXF_ERR_INVALID_DATA;
    cp->dataPartSize = static_cast<uint32_t>(at - dataStart);
  }
  cp->end = at;
  return ULVOMXF_OK;
}

// Values of a partition pack.
struct Pack {
  uint64_t offset = 0;
  uint64_t total = 0;       // pack KLV
  uint64_t overhead = 0;    // pack, fill, header and index bytes: where the essence starts
  uint64_t previous = 0;
  uint64_t headerBytes = 0, indexBytes = 0;
  uint32_t kag = 0, bodySid = 0;
  uint32_t flags = 0;
  uint64_t indexAt = 0;     // offset of the index bytes
};

ulvomxf_status_t readPack(Scan& s, uint64_t pos, Pack* pack) {
  Klv k;
  ulvomxf_status_t st = klvAt(s, pos, &k, 1024);
  if (st) return st;
  if (!isBodyPartitionKey(k.key)) return ULVOMXF_ERR_NO_MATCHING_KEY;
  if (!inside(s, pos, k)) return ULVOMXF_ERR_CP_INCOMPLETE;
  if (!k.value || k.length < 88) return ULVOMXF_ERR_INVALID_DATA;
  pack->offset = pos;
  pack->total = k.total;
  pack->kag = be32(k.value + 4);
  pack->previous = be64(k.value + 16);
  pack->headerBytes = be64(k.value + 32);
  pack->indexBytes = be64(k.value + 40);
  pack->bodySid = be32(k.value + 60);
  pack->flags = ULVOMXF_PARTITION_VALID;
  if (pack->indexBytes) pack->flags |= ULVOMXF_PARTITION_INDEX;
  if (pack->headerBytes) pack->flags |= ULVOMXF_PARTITION_HEADER;
  if (pack->bodySid) pack->flags |= ULVOMXF_PARTITION_ESSENCE;
  const uint8_t status = k.key[14];
  if (status >= 2 && status <= 4) pack->flags |= static_cast<uint32_t>(status - 1) << 4;
  uint64_t at = 0;
  if (!addChecked(pos, k.total, &at)) return ULVOMXF_ERR_INVALID_DATA;
  Klv f;
  const ulvomxf_status_t fst = klvAt(s, at, &f);
  if (fst == ULVOMXF_ERR_CP_INCOMPLETE || fst == ULVOMXF_ERR_READ) return fst;  // cut right behind the pack
  if (fst == ULVOMXF_OK && isFillKey(f.key)) {
    if (!inside(s, at, f)) return ULVOMXF_ERR_CP_INCOMPLETE;
    at += f.total;
  }
  if (!addChecked(at, pack->headerBytes, &pack->indexAt)) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t end = 0;
  if (!addChecked(pack->indexAt, pack->indexBytes, &end) || end < pos) return ULVOMXF_ERR_INVALID_DATA;
  pack->overhead = end - pos;
  return ULVOMXF_OK;
}

// A copied index segment with the values recovery checks.
struct Segment {
  Bytes bytes;
  uint64_t startPosition = 0, duration = 0;
};

ulvomxf_status_t segmentValue(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key, uint64_t* out) {
  ulvomxf_region_t v{};
  const ulvomxf_status_t st = setItem(file, set, key, {nullptr, 8, ItemNeed::Quiet}, &v);
  if (st) return st;
  *out = be64(v.data);
  return ULVOMXF_OK;
}

// Reads the index segment of a partition (when it has one and the essence has per-frame entries).
ulvomxf_status_t readSegment(Scan& s, const Pack& pack, bool* found, Segment* seg) {
  const char* fn = "ulvomxf_parse_and_copy_index_table";
  *found = false;
  if (!pack.indexBytes) return ULVOMXF_OK;
  uint64_t at = pack.indexAt;
  Klv k;
  ulvomxf_status_t st = klvAt(s, at, &k);
  if (st == ULVOMXF_OK && isFillKey(k.key) && inside(s, at, k)) {
    at += k.total;
    st = klvAt(s, at, &k);
  }
  if (st || !isKey(k.key, ulvomxf_key_index_table)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index item check error %ld(%s)", fn, static_cast<long>(st ? st : -6),
                ulvomxf_strerror(st ? st : -6));
    return st ? st : ULVOMXF_ERR_NO_MATCHING_KEY;
  }
  if (!inside(s, at, k)) return ULVOMXF_ERR_CP_INCOMPLETE;
  if (k.total > s.size - s.mio || k.total > pack.indexBytes) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index length parse error %ld(%s)", fn, -9l, ulvomxf_strerror(-9));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if ((st = klvAt(s, at, &k, k.total))) return st;
  if (!k.value) return ULVOMXF_ERR_INVALID_DATA;
  seg->bytes.assign(k.key, k.key + k.total);
  const ulvomxf_region_t set{seg->bytes.data() + k.valueOffset, k.length};
  if (segmentValue(s.file, set, ulvomxf_key_index_start_position, &seg->startPosition)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index start position error: %ld (%s)", fn, -9l, ulvomxf_strerror(-9));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (segmentValue(s.file, set, ulvomxf_key_index_duration, &seg->duration) || seg->duration == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index duration error: %ld (%s)", fn, -9l, ulvomxf_strerror(-9));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  *found = true;
  return ULVOMXF_OK;
}

// The entry array of a copied segment: element count and size, checked against the segment.
ulvomxf_status_t entryArray(ulvomxf_file_t* file, const Bytes& seg, uint64_t* offset, uint32_t* count, uint32_t* size) {
  const ulvomxf_region_t all{const_cast<uint8_t*>(seg.data()), seg.size()};
  uint64_t len = 0;
  uint8_t fs = 0;
  if (seg.size() < 17 || ulvomxf_parse_length(seg.data() + 16, seg.size() - 16, &len, &fs)) return ULVOMXF_ERR_INVALID_DATA;
  const ulvomxf_region_t set{all.data + 16 + fs, len};
  ulvomxf_region_t v{};
  uint8_t ls = 2;
  ulvomxf_status_t st = ulvomxf_find_local_tag_via_key(file, &v, &set, &ulvomxf_key_index_entry_array, &ls, 1);
  if (st) return st;
  if (v.length < 8) return ULVOMXF_ERR_INVALID_DATA;
  *size = be32(v.data + 4);
  if (*size < 11 || *size > 4096) return ULVOMXF_ERR_INVALID_DATA;
  if (ulvomxf_batch_check(&v, *size, count)) return ULVOMXF_ERR_INVALID_DATA;
  *offset = static_cast<uint64_t>(v.data - all.data);
  return ULVOMXF_OK;
}

uint16_t tagOf(const ulvomxf_key_t& key) { return static_cast<uint16_t>(key.local_tag[0] << 8 | key.local_tag[1]); }

// Everything a successful recovery hands to the handle.
struct Result {
  std::vector<Pack> partitions;
  std::vector<Bytes> slots;
  uint64_t frames = 0;
  uint64_t lastEnd = 0;
  uint64_t indexDuration = 0;
  uint64_t overhead = 0;
  uint64_t entryArrayOffset = 0;
  uint32_t entryLength = 15;
  bool fromFile = false;  // entry layout and delta entries of a copied segment
  // Triads layout: index and header-repetition partitions (no essence) between the essence partitions.
  bool triads = false;
  // A single body partition whose index segment, in that partition or in the header partition, gives
  // a constant edit unit size.
  uint32_t singleBodyUnit = 0;
  bool indexInHeader = false;
};

bool hasEssence(const Pack& p) { return p.bodySid != 0; }

// Indices of the partitions that hold essence, one per index segment.
std::vector<size_t> essencePartitions(const std::vector<Pack>& parts) {
  std::vector<size_t> out;
  for (size_t i = 0; i < parts.size(); ++i)
    if (hasEssence(parts[i])) out.push_back(i);
  return out;
}

// Triads repeat index, header repetition and essence partitions: with a variable-size picture the
// essence comes first (e, i, h, e, i, h, ...), with a constant-size one the index (i, e, h, i, e, h, ...).
bool inTriadsOrder(const Pack& p, size_t index, bool constantSize) {
  const size_t role = index % 3;
  const size_t essenceRole = constantSize ? 1 : 0;
  if (role == essenceRole) return hasEssence(p) && !p.headerBytes;
  if (role == 2) return !hasEssence(p) && p.headerBytes;
  return !hasEssence(p) && !p.headerBytes && p.indexBytes;
}

// Bytes of the partitions inserted between the essence of segments 0 .. `segment` (what stream offsets
// leave out): from the first partition behind each essence partition to where the next one's essence starts.
bool insertedBefore(const std::vector<Pack>& parts, uint64_t segment, uint64_t* inserted) {
  const std::vector<size_t> ess = essencePartitions(parts);
  if (segment >= ess.size()) return false;
  uint64_t sum = 0;
  for (uint64_t j = 1; j <= segment; ++j) {
    const Pack& e = parts[ess[j]];
    const Pack& gap = parts[ess[j - 1] + 1];
    uint64_t start = 0;
    if (!addChecked(e.offset, e.overhead, &start) || start < gap.offset || !addChecked(sum, start - gap.offset, &sum)) return false;
  }
  *inserted = sum;
  return true;
}

class Recovery {
 public:
  Recovery(Scan& s) : s_(s), file_(s.file), rd_(s.file->rd) {}

  ulvomxf_status_t run(Result* out);
  const Cp& layout() const { return layout_; }
  const std::vector<Cp>& frames() const { return frames_; }
  uint64_t firstCp() const { return firstCp_; }
  uint64_t grid() const { return grid_; }

 private:
  ulvomxf_status_t setup();
  ulvomxf_status_t binarySearch(uint64_t* found, uint16_t* continuity);
  ulvomxf_status_t findLastPartition(uint64_t found, uint16_t continuity, uint64_t* partition);
  ulvomxf_status_t collectPartitions(uint64_t last, Result* out);
  ulvomxf_status_t scanLastPartitions(uint64_t found, Result* out);
  ulvomxf_status_t flushSlot(Result* out, const std::vector<Cp>& cps, uint64_t segment);
  ulvomxf_status_t detectSingleBody(Result* out);
  bool cancel() {
    if (!cancelled(file_)) return false;
    ulvomxf_log(ULVOMXF_LOG_INFO, "Recovery has been cancelled");
    return true;
  }

  Scan& s_;
  ulvomxf_file_t* file_;
  ulvomxf_reader_state& rd_;
  uint64_t first_ = 0;        // first body partition
  uint64_t firstEssence_ = 0; // first body partition with essence
  uint64_t firstCp_ = 0;      // first content package
  uint64_t estimate_ = 0;     // estimated frame size
  uint64_t grid_ = 1;
  Cp layout_;                 // the first content package
  std::vector<Cp> frames_;    // CPs scanned in the last partitions
  Segment template_;          // first copied segment
};

ulvomxf_status_t Recovery::setup() {
  const char* fn = "ulvomxf_recovery_scan_first_frames";
  if (!file_->partition_offsets || file_->partition_count == 0) return ULVOMXF_ERR_NOT_INITIALIZED;
  first_ = file_->partition_offsets[0];
  Pack pack;
  ulvomxf_status_t st = readPack(s_, first_, &pack);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no partition pack found, can not continue: %ld (%s)", fn, static_cast<long>(st),
                ulvomxf_strerror(st));
    return st == ULVOMXF_ERR_CP_INCOMPLETE ? ULVOMXF_ERR_NOT_AVAILABLE : st;
  }
  if (pack.previous > first_) return ULVOMXF_ERR_INVALID_DATA;
  // Triads with constant-size essence: the first body partition holds the index, the essence follows
  // in the next one.
  uint64_t essenceAt = first_;
  for (int i = 0; !hasEssence(pack); ++i) {
    uint64_t next = 0;
    Pack following;
    if (i == 2 || !addChecked(essenceAt, pack.overhead, &next)) return ULVOMXF_ERR_INVALID_DATA;
    if ((st = readPack(s_, next, &following))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no essence partition after 0x%llx: %ld (%s)", fn, static_cast<unsigned long long>(essenceAt),
                  static_cast<long>(st), ulvomxf_strerror(st));
      return st == ULVOMXF_ERR_CP_INCOMPLETE ? ULVOMXF_ERR_NOT_AVAILABLE : st;
    }
    if (following.previous != essenceAt) return ULVOMXF_ERR_INVALID_DATA;
    essenceAt = next;
    pack = following;
  }
  firstEssence_ = essenceAt;
  const uint32_t kag = pack.kag == 1 ? rd_.kag_size : pack.kag;
  grid_ = s_.mio;
  if (rd_.grid > grid_) grid_ = rd_.grid;
  if (kag > grid_) grid_ = kag;
  if (grid_ == 0 || grid_ > kSearchBufferSize / 4) return ULVOMXF_ERR_INVALID_DATA;
  if (!addChecked(essenceAt, pack.overhead, &firstCp_)) return ULVOMXF_ERR_INVALID_DATA;
  // The first (up to) five content packages give the layout and the estimated frame size.
  uint64_t pos = firstCp_, sum = 0;
  uint32_t minSamples = UINT32_MAX, maxSamples = 0;
  for (uint64_t f = 0; f < 5; ++f) {
    Cp cp;
    if ((st = walkCp(s_, pos, &f, &cp))) {
      if (f == 0) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: first frame not complete: %ld (%s)", fn, static_cast<long>(st), ulvomxf_strerror(st));
        return st == ULVOMXF_ERR_CP_INCOMPLETE ? ULVOMXF_ERR_NOT_AVAILABLE : st;
      }
      break;
    }
    if (f == 0) layout_ = cp;
    frames_.push_back(cp);
    sum += cp.end - cp.start;
    if (cp.samples < minSamples) minSamples = cp.samples;
    if (cp.samples > maxSamples) maxSamples = cp.samples;
    pos = cp.end;
  }
  estimate_ = roundUp(sum / frames_.size(), s_.mio);
  if (estimate_ == 0) return ULVOMXF_ERR_INVALID_DATA;
  if (maxSamples - minSamples > 1 && (file_->state_flags & ULVOMXF_STATE_HAS_AUDIO)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: found invalid sample sequence, dist %d", fn, static_cast<int>(maxSamples - minSamples));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: done, %u/%u/%u/%u", fn, layout_.soundItemSize, 0u, layout_.dataPartSize,
              static_cast<unsigned>(estimate_));
  return ULVOMXF_OK;
}

// Spans [from, to) of probe positions known to hold no valid content package, each with whether one
// starts at its end: the finer probes of the binary search land in windows already scanned.
class ScannedSpans {
 public:
  struct Span {
    uint64_t from = 0, to = 0;
    bool frame = false;
    uint16_t continuity = 0;
  };
  // The span that holds p, or ends at a frame at p; null when p is not known.
  const Span* at(uint64_t p) const {
    for (const Span& s : spans_)
      if ((p >= s.from && p < s.to) || (s.frame && p == s.to)) return &s;
    return nullptr;
  }
  // Adds a scanned span [a, b) that ends at a frame when `hit`, merged with the spans it meets.
  void add(uint64_t a, uint64_t b, bool hit, uint16_t c) {
    if (a >= b && !hit) return;
    Span merged{a, b, hit, c};
    std::vector<Span> kept;
    for (const Span& s : spans_) {
      if (s.to < merged.from || s.from > merged.to) {
        kept.push_back(s);
        continue;
      }
      merged.from = std::min(merged.from, s.from);
      if (s.to > merged.to || (s.to == merged.to && s.frame)) {
        merged.to = s.to;
        merged.frame = s.frame;
        merged.continuity = s.continuity;
      }
    }
    kept.push_back(merged);
    spans_ = std::move(kept);
  }

 private:
  std::vector<Span> spans_;
};

// Probe positions from exact integer arithmetic; the window covers the distance between two probes.
ulvomxf_status_t Recovery::binarySearch(uint64_t* found, uint16_t* continuity) {
  const char* fn = "ulvomxf_recovery_rough_scan";
  const uint64_t base = firstCp_;
  if (s_.fileSize <= base) return ULVOMXF_ERR_NOT_AVAILABLE;
  const uint64_t span = s_.fileSize - base;
  uint64_t window = 2 * estimate_ + grid_;
  const uint64_t quantum = span / 524288 + 1;  // distance of two probes at the finest step
  if (window < quantum + grid_) window = quantum + grid_;
  uint64_t foundBits = 0, last = UINT64_MAX, cursor = UINT64_MAX;
  ScannedSpans known;
  *found = UINT64_MAX;
  for (int l = 19; l >= 1; --l) {
    const uint64_t t = (uint64_t{1} << l) | foundBits;
    const unsigned __int128 product = static_cast<unsigned __int128>(span) * t;
    uint64_t position = base + static_cast<uint64_t>(product / 1048575u);
    position = roundUp(position, s_.mio);
    position -= position % grid_;
    if (position == cursor) {
      ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: file_offset is unchanged", "ulvomxf_recovery_set_search_offset");
      break;
    }
    cursor = position;
    // The window slides over the probed bytes: each is read once however large the window is. The
    // finer probes land in windows already scanned; what those held is remembered, not read again.
    uint64_t o = 0;
    bool hit = false;
    while (o < window && cursor + o < s_.fileSize) {
      const uint64_t p = cursor + o;
      const ScannedSpans::Span* seen = known.at(p);
      if (seen && p < seen->to) {
        o = seen->to - cursor;
        continue;
      }
      Cp cp;
      if (seen) {
        cp.continuity = seen->continuity;
      } else {
        const uint8_t* d = nullptr;
        uint64_t avail = 0;
        ulvomxf_status_t st = view(s_, p, kKeyHeadroom, &d, &avail);
        if (st) {
          ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error while scanning position at offset 0x%016llx: %ld (%s)", fn,
                      static_cast<unsigned long long>(last == UINT64_MAX ? 0 : last), static_cast<long>(st), ulvomxf_strerror(st));
          return st;
        }
        const bool system = avail >= 16 && isKey(d, ulvomxf_key_system_metadata_pack);
        if (!system || walkCp(s_, p, nullptr, &cp) != ULVOMXF_OK) {
          if (system)
            ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: no valid frame at offset %llu/0x%llx", fn, static_cast<unsigned long long>(p),
                        static_cast<unsigned long long>(p));
          o += grid_;
          continue;
        }
      }
      ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: frame found at offset %llu/0x%llx", fn, static_cast<unsigned long long>(p),
                  static_cast<unsigned long long>(p));
      last = p;
      *found = p;
      *continuity = cp.continuity;
      foundBits = t;
      hit = true;
      break;
    }
    known.add(cursor, cursor + o, hit, *continuity);
    if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  }
  if (*found == UINT64_MAX) {
    // No probe met a frame: the recording ends within its first frames.
    *found = layout_.start;
    *continuity = layout_.continuity;
  }
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: last frame found at offset 0x%016llx", fn, static_cast<unsigned long long>(*found));
  return ULVOMXF_OK;
}

// Synchronises on the KLV structure before the found frame and walks KLVs up to it; the last partition
// pack met is the start of the partition that holds the frame. A walk that does not land on the frame
// was a false synchronisation and the search goes on behind it.
ulvomxf_status_t Recovery::findLastPartition(uint64_t found, uint16_t continuity, uint64_t* partition) {
  const char* fn = "ulvomxf_scan_partition_start";
  report(s_, "start scanning to determine the last body partition start");
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: start scanning to determine the last body partition start", fn);
  const uint64_t segment = ulvomxf_calc_segment_duration(rd_.edit_rate.numerator, rd_.edit_rate.denominator, 10);
  uint64_t spanFrames = segment ? (uint64_t{continuity} < segment ? continuity + 65535u : continuity) % segment + 10 : 10;
  uint64_t span = 0;
  if (!mulChecked(estimate_, spanFrames, &span)) span = UINT64_MAX;
  uint64_t rangeStart = first_;
  bool reachesStart = true;
  if (found - first_ > span) {
    rangeStart = found - span;
    rangeStart -= rangeStart % grid_;
    if (rangeStart <= first_) rangeStart = first_;
    else reachesStart = false;
  }
  for (;;) {
    report(s_, "syncing on the KLV structure");
    s_.reloadMessage = "sync to KLV at position 0x%llx/0x%llx";
    s_.reportBase = rangeStart;
    s_.reportTarget = found;
    bool synced = false;
    for (uint64_t p = rangeStart; p < found && !synced; p += grid_) {
      const uint8_t* d = nullptr;
      uint64_t avail = 0;
      ulvomxf_status_t st = view(s_, p, kKeyHeadroom, &d, &avail);
      if (st) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not sync to KLV", "ulvomxf_sync_to_klv");
        return ULVOMXF_ERR_INTERNAL;
      }
      if (avail < 16 || !isSmpte(d)) {
        if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
        continue;
      }
      s_.reloadMessage = "last partition - scanning position 0x%llx/0x%llx";
      uint64_t q = p, latest = UINT64_MAX;
      while (q < found) {
        Klv k;
        if (klvAt(s_, q, &k) || !isSmpte(k.key) || k.total == 0) break;
        if (isBodyPartitionKey(k.key)) latest = q;
        uint64_t next = 0;
        if (!addChecked(q, k.total, &next) || next > found) break;
        q = next;
        if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
      }
      s_.reloadMessage = "sync to KLV at position 0x%llx/0x%llx";
      if (q != found) continue;  // false synchronisation
      synced = true;
      if (latest != UINT64_MAX) {
        s_.reloadMessage = nullptr;
        report(s_, "last partition found at scanning position 0x%llx/0x%llx", static_cast<unsigned long long>(latest),
               static_cast<unsigned long long>(found));
        *partition = latest;
        return ULVOMXF_OK;
      }
    }
    s_.reloadMessage = nullptr;
    if (reachesStart) {
      if (synced) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: did not find partition start, giving up", fn);
        return ULVOMXF_ERR_NOT_AVAILABLE;
      }
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not sync to KLV", "ulvomxf_sync_to_klv");
      return ULVOMXF_ERR_INTERNAL;
    }
    // Retry earlier; the span doubles so that the walks stay within twice the final range.
    rangeStart = rangeStart - first_ > span ? rangeStart - span : first_;
    if (span <= UINT64_MAX / 2) span *= 2;
    rangeStart -= rangeStart % grid_;
    if (rangeStart <= first_) {
      rangeStart = first_;
      reachesStart = true;
    }
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: no partition pack found, retry at 0x%llx", fn, static_cast<unsigned long long>(rangeStart));
    if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  }
}

// Follows PreviousPartition back from the last partition to the first body partition: offsets must
// decrease strictly and stay above the header partition; the table's capacity bounds the chain. Then the
// index segments of the partitions are copied in file order.
ulvomxf_status_t Recovery::collectPartitions(uint64_t last, Result* out) {
  const char* fn = "ulvomxf_collect_partitions";
  std::vector<Pack> chain;
  uint64_t q = last;
  for (;;) {
    if (chain.size() >= file_->partition_capacity) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: more than %u partitions", fn, file_->partition_capacity);
      return ULVOMXF_ERR_NO_SPACE;
    }
    Pack pack;
    ulvomxf_status_t st = readPack(s_, q, &pack);
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no partition pack at 0x%llx: %ld (%s)", fn, static_cast<unsigned long long>(q),
                  static_cast<long>(st), ulvomxf_strerror(st));
      return st == ULVOMXF_ERR_CP_INCOMPLETE ? ULVOMXF_ERR_INVALID_DATA : st;
    }
    chain.push_back(pack);
    if (q == first_) break;
    if (pack.previous >= q || pack.previous < first_) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: previous partition 0x%llx of partition 0x%llx breaks the chain", fn,
                  static_cast<unsigned long long>(pack.previous), static_cast<unsigned long long>(q));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    q = pack.previous;
    if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  }
  out->partitions.assign(chain.rbegin(), chain.rend());
  // Header repetitions in body partitions, or an index partition before the first essence, only occur in
  // triads (the segmented layouts end with an index partition only when they were being finalised).
  for (const Pack& p : out->partitions)
    if (p.headerBytes) out->triads = true;
  if (!out->partitions.empty() && !hasEssence(out->partitions[0])) out->triads = true;
  for (size_t i = 0; out->triads && i < out->partitions.size(); ++i)
    if (!inTriadsOrder(out->partitions[i], i, !hasEssence(out->partitions[0]))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: partition 0x%llx out of the triads order", fn,
                  static_cast<unsigned long long>(out->partitions[i].offset));
      return ULVOMXF_ERR_INVALID_DATA;
    }
  // Essence partitions share one overhead: all but the first in the segmented layouts (the first has no
  // index), all of them in triads.
  const std::vector<size_t> ess = essencePartitions(out->partitions);
  const size_t reference = out->triads ? (ess.empty() ? 0 : ess[0]) : 1;
  if (reference < out->partitions.size()) out->overhead = out->partitions[reference].overhead;
  // Index segments: contiguous from frame 0, one IndexDuration each, all of one length.
  uint64_t expected = 0;
  for (size_t i = 1; i < out->partitions.size(); ++i) {
    const Pack& p = out->partitions[i];
    if ((hasEssence(p) || !out->triads) && i >= reference && p.overhead != out->overhead) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: partition 0x%llx differs in its overhead", fn, static_cast<unsigned long long>(p.offset));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    // Constant-size triads carry entry-less index segments: their frames are scanned.
    if (out->triads && !hasEssence(out->partitions[0])) break;
    if (out->triads && !p.indexBytes) continue;  // essence or header repetition
    Segment seg;
    bool found = false;
    ulvomxf_status_t st = readSegment(s_, p, &found, &seg);
    if (st) return st == ULVOMXF_ERR_CP_INCOMPLETE ? ULVOMXF_ERR_INVALID_DATA : st;
    if (!found) break;
    if (expected == 0) {
      template_ = seg;
      uint32_t count = 0;
      if ((st = entryArray(file_, seg.bytes, &out->entryArrayOffset, &count, &out->entryLength))) {
        // Constant-size essence without entries: its frames are scanned like the last partition's.
        ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: index segment without entries", fn);
        break;
      }
      out->indexDuration = seg.duration;
      out->fromFile = true;
    }
    if (seg.bytes.size() != template_.bytes.size()) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index length mismatch %lu != %lu", "ulvomxf_parse_and_copy_index_table",
                  static_cast<unsigned long>(seg.bytes.size()), static_cast<unsigned long>(template_.bytes.size()));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    if (seg.startPosition != expected) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index start position mismatch %llu != %llu", "ulvomxf_parse_and_copy_index_table",
                  static_cast<unsigned long long>(seg.startPosition), static_cast<unsigned long long>(expected));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    if (seg.duration != out->indexDuration) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index duration error: %ld (%s)", "ulvomxf_parse_and_copy_index_table", -9l,
                  ulvomxf_strerror(-9));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    uint64_t offset = 0;
    uint32_t count = 0, size = 0;
    if (entryArray(file_, seg.bytes, &offset, &count, &size) || offset != out->entryArrayOffset || size != out->entryLength ||
        count != seg.duration) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle index array element length %lu!", "ulvomxf_parse_and_copy_index_table",
                  static_cast<unsigned long>(size));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    out->slots.push_back(std::move(seg.bytes));
    expected += out->indexDuration;
    if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  }
  out->frames = expected;
  return ULVOMXF_OK;
}

// Writes the entries of one partition's scanned CPs as an index segment slot.
ulvomxf_status_t Recovery::flushSlot(Result* out, const std::vector<Cp>& cps, uint64_t segment) {
  if (out->slots.size() != segment) return ULVOMXF_ERR_INTERNAL;
  if (cps.size() > out->indexDuration) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: segment size violation %lu / %lu", "ulvomxf_recovery_scan_current_frame",
                static_cast<unsigned long>(cps.size()), static_cast<unsigned long>(out->indexDuration));
    return ULVOMXF_ERR_INTERNAL;
  }
  Bytes slot;
  if (!out->fromFile && out->indexDuration > (0xffffffu - 32) / 15) return ULVOMXF_ERR_NO_SPACE;
  if (out->fromFile) {
    slot = template_.bytes;
  } else {
    slot.assign(out->entryArrayOffset + 8 + out->indexDuration * out->entryLength, 0);
    memcpy(slot.data(), ulvomxf_key_index_table.ul, 16);
    const uint64_t value = slot.size() - 20;
    slot[16] = 0x83;
    slot[17] = static_cast<uint8_t>(value >> 16);
    slot[18] = static_cast<uint8_t>(value >> 8);
    slot[19] = static_cast<uint8_t>(value);
    putBe16(slot.data() + 20, tagOf(ulvomxf_key_index_entry_array));
    putBe16(slot.data() + 22, static_cast<uint16_t>(8 + out->indexDuration * out->entryLength > 0xffff ? 0xffff : 8 + out->indexDuration * out->entryLength));
  }
  uint8_t* batch = slot.data() + out->entryArrayOffset;
  putBe32(batch, static_cast<uint32_t>(cps.size()));
  putBe32(batch + 4, out->entryLength);
  uint64_t overhead = 0;
  if (!insertedBefore(out->partitions, segment, &overhead)) return ULVOMXF_ERR_INVALID_DATA;
  for (size_t i = 0; i < cps.size(); ++i) {
    uint8_t* e = batch + 8 + i * out->entryLength;
    memset(e, 0, out->entryLength);
    const uint64_t rel = cps[i].start - firstCp_;
    if (rel < overhead) return ULVOMXF_ERR_INVALID_DATA;
    putBe64(e + 3, rel - overhead);
    if (out->entryLength >= 15) putBe32(e + 11, cps[i].soundOffset);
  }
  out->slots.push_back(std::move(slot));
  return ULVOMXF_OK;
}

// Scans the frames from the first one the copied index does not cover; partition packs met on the way
// are appended to the table.
ulvomxf_status_t Recovery::scanLastPartitions(uint64_t found, Result* out) {
  const char* fn = "ulvomxf_scan_last_partition";
  if (out->frames % (out->indexDuration ? out->indexDuration : 1)) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t segment = out->indexDuration ? out->frames / out->indexDuration : 0;
  const std::vector<size_t> ess = essencePartitions(out->partitions);
  if (segment >= ess.size()) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index covers every partition met", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  out->partitions.resize(ess[segment] + 1);  // later partitions are met again by the scan
  const Pack start = out->partitions.back();
  uint64_t pos = segment == 0 ? firstCp_ : start.offset + start.overhead;
  if (!out->fromFile) {
    out->entryArrayOffset = 24;
    out->entryLength = 15;
  }
  report(s_, "scan last body partition to find all frames");
  const float base = s_.fraction;
  uint64_t n = out->frames;
  std::vector<Cp> cps;
  ulvomxf_status_t st = ULVOMXF_OK;
  uint64_t lastEnd = 0;
  bool inEssence = true;  // the partition being scanned holds essence
  bool closed = false;     // a short last segment was closed by a partition without essence
  while (pos < s_.fileSize) {
    Klv k;
    if (klvAt(s_, pos, &k)) break;
    if (isBodyPartitionKey(k.key)) {
      Pack pack;
      if (readPack(s_, pos, &pack) || pack.previous != out->partitions.back().offset) break;
      if (out->partitions.size() >= file_->partition_capacity) return ULVOMXF_ERR_NO_SPACE;
      if (pack.headerBytes) out->triads = true;
      if (out->triads && !inTriadsOrder(pack, out->partitions.size(), !hasEssence(out->partitions[0]))) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: partition 0x%llx out of the triads order", fn, static_cast<unsigned long long>(pos));
        return ULVOMXF_ERR_INVALID_DATA;
      }
      const bool essence = hasEssence(pack);
      if (essence) {
        if (out->overhead == 0) out->overhead = pack.overhead;
        if (pack.overhead != out->overhead) {
          ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: partition 0x%llx differs in its overhead", fn, static_cast<unsigned long long>(pos));
          return ULVOMXF_ERR_INVALID_DATA;
        }
      }
      if (essence && closed) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: essence partition 0x%llx behind a short segment", fn, static_cast<unsigned long long>(pos));
        return ULVOMXF_ERR_INVALID_DATA;
      }
      if (inEssence) {
        // The segment being scanned ends here. Only the recording's last segment may be shorter: the
        // partitions that close the file (index, header repetition) follow it, never essence.
        if (out->indexDuration == 0) out->indexDuration = cps.size();
        const bool shortLast = !essence && !cps.empty() && cps.size() < out->indexDuration;
        if (shortLast) closed = true;
        if ((cps.size() != out->indexDuration && !shortLast) || cps.empty()) {
          ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: partition with %lu frames, segments of %lu", fn, static_cast<unsigned long>(cps.size()),
                      static_cast<unsigned long>(out->indexDuration));
          return ULVOMXF_ERR_INVALID_DATA;
        }
        if ((st = flushSlot(out, cps, segment))) return st;
        cps.clear();
        ++segment;
      }
      out->partitions.push_back(pack);
      inEssence = essence;
      if (!addChecked(pos, pack.overhead, &pos)) break;
      continue;
    }
    if ((isFillKey(k.key) || isKey(k.key, ulvomxf_key_index_table)) && inside(s_, pos, k)) {
      pos += k.total;
      continue;
    }
    Cp cp;
    if (!inEssence || (st = walkCp(s_, pos, &n, &cp))) break;
    cps.push_back(cp);
    frames_.push_back(cp);
    ++n;
    lastEnd = cp.end;
    pos = cp.end;
    if (cp.end <= found && found > start.offset) {
      const double part = static_cast<double>(cp.end - start.offset) / static_cast<double>(found - start.offset);
      s_.fraction = base + (1 - base) * static_cast<float>(part);
    }
    report(s_, "scanning frame %lu of last partition", static_cast<unsigned long>(n - out->frames));
    if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  }
  if (n == out->frames && out->frames == 0) return ULVOMXF_ERR_NOT_AVAILABLE;
  if (cps.empty() && inEssence) {
    // The last essence partition holds no frame: it is left out.
    out->partitions.pop_back();
    if (n == out->frames) lastEnd = 0;
  } else if (!cps.empty()) {
    if (out->indexDuration == 0) {
      const uint64_t tenSeconds = ulvomxf_calc_segment_duration(rd_.edit_rate.numerator, rd_.edit_rate.denominator, 10);
      out->indexDuration = cps.size() > tenSeconds ? cps.size() : tenSeconds;
    }
    if ((st = flushSlot(out, cps, segment))) return st;
  }
  out->frames = n;
  out->lastEnd = lastEnd;
  report(s_, "found %llu complete frames", static_cast<unsigned long long>(n));
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: found %llu complete frames with last partition at offset %llu/0x%llx", fn,
              static_cast<unsigned long long>(n), static_cast<unsigned long long>(start.offset),
              static_cast<unsigned long long>(start.offset));
  return ULVOMXF_OK;
}

// A recording of one body partition with a constant-size index segment before its essence or in the
// header partition.
ulvomxf_status_t Recovery::detectSingleBody(Result* out) {
  if (out->triads || out->partitions.size() != 1) return ULVOMXF_OK;
  const Pack& p = out->partitions[0];
  if (!hasEssence(p)) return ULVOMXF_OK;
  uint64_t at = p.indexAt;
  if (!p.indexBytes) {
    if (!rd_.index_byte_count || rd_.metadata_partition_offset != 0 ||
        !addChecked(rd_.partition_pack_skip, rd_.header_byte_count, &at) || at >= p.offset)
      return ULVOMXF_OK;
    out->indexInHeader = true;
  }
  Klv k;
  ulvomxf_status_t st = klvAt(s_, at, &k);
  if (st == ULVOMXF_OK && isFillKey(k.key) && inside(s_, at, k)) {
    at += k.total;
    st = klvAt(s_, at, &k);
  }
  if (st || !isKey(k.key, ulvomxf_key_index_table) || !inside(s_, at, k) || k.total > s_.size - s_.mio) return ULVOMXF_OK;
  if ((st = klvAt(s_, at, &k, k.total)) || !k.value) return ULVOMXF_OK;
  const ulvomxf_region_t set{const_cast<uint8_t*>(k.value), k.length};
  ulvomxf_region_t v{};
  uint8_t fs = 2;
  if (ulvomxf_find_local_tag_via_key(file_, &v, &set, &ulvomxf_key_edit_unit_byte_count, &fs, 1) || v.length != 4) return ULVOMXF_OK;
  out->singleBodyUnit = be32(v.data);
  if (!out->singleBodyUnit) out->indexInHeader = false;
  return ULVOMXF_OK;
}

ulvomxf_status_t Recovery::run(Result* out) {
  ulvomxf_status_t st = setup();
  if (st) return st;
  if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  uint64_t found = 0;
  uint16_t continuity = 0;
  if ((st = binarySearch(&found, &continuity))) return st;
  uint64_t last = firstEssence_;
  if (found != layout_.start) {
    if ((st = findLastPartition(found, continuity, &last))) return st;
  }
  if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  ulvomxf_log(ULVOMXF_LOG_INFO, "%s: last partition offset 0x%016llx", "ulvomxf_attempt_recovery", static_cast<unsigned long long>(last));
  if ((st = collectPartitions(last, out))) return st;
  if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: %lu partitions", "ulvomxf_attempt_recovery", static_cast<unsigned long>(out->partitions.size()));
  report(s_, "found %lu body partitions", static_cast<unsigned long>(out->partitions.size()));
  if ((st = scanLastPartitions(found, out))) return st;
  if ((st = detectSingleBody(out))) return st;
  report(s_, "determined segment duration of %lu", static_cast<unsigned long>(out->indexDuration));
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: last frame at offset 0x%016llx, %llu frames", "ulvomxf_attempt_recovery",
              static_cast<unsigned long long>(out->lastEnd), static_cast<unsigned long long>(out->frames));
  if (cancel()) return ULVOMXF_ERR_RECOVERY_CANCELLED;
  return ULVOMXF_OK;
}

// Synthesized delta entries: system item, picture, one per sound stream, the data stream.
ulvomxf_status_t synthesizeDeltas(ulvomxf_reader_state& rd, const Cp& layout, bool constantSize) {
  const uint32_t count = 1 + rd.video_streams + rd.audio_streams + rd.data_streams;
  if (count > ULVOMXF_MAX_DELTA_ENTRIES) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: too many streams for delta entry array (%u)", "ulvomxf_synthesize_vbe_delta_entry_array", count);
    return ULVOMXF_ERR_NO_SPACE;
  }
  uint32_t i = 0;
  auto put = [&](uint8_t slice, uint32_t delta) {
    rd.delta[i][0] = 0;
    rd.delta[i][1] = slice;
    putBe32(rd.delta[i] + 2, delta);
    ++i;
  };
  // Variable sizes: sound and data in slice 1 behind the picture; constant sizes: one slice.
  const uint8_t slice = constantSize ? 0 : 1;
  const uint32_t base = constantSize ? layout.soundOffset : 0;
  put(0, 0);
  for (uint32_t v = 0; v < rd.video_streams; ++v) put(0, layout.pictureItemOffset);
  for (uint32_t a = 0; a < rd.audio_streams; ++a) put(slice, base + a * layout.soundItemSize);
  for (uint32_t d = 0; d < rd.data_streams; ++d) put(slice, base + layout.soundPartSize);
  rd.delta_count = i;
  return ULVOMXF_OK;
}

// Hands a successful result to the handle.
ulvomxf_status_t commit(ulvomxf_file_t* file, Result& r, const Cp& layout, const std::vector<Cp>& frames, uint64_t firstCp,
                        uint64_t grid) {
  ulvomxf_reader_state& rd = file->rd;
  // Triads of constant-size essence (the index partition comes first) are addressed by the edit unit
  // size; every other recording by the copied and synthesized per-frame entries.
  const bool constantSize = (r.triads && !r.partitions.empty() && !hasEssence(r.partitions[0])) || r.singleBodyUnit;
  uint64_t unit = r.singleBodyUnit ? r.singleBodyUnit : layout.end - layout.start;
  if (constantSize) {
    // The last content package may have lost its trailing fill.
    for (const Cp& cp : frames)
      if (cp.end != r.lastEnd && cp.end - cp.start != unit) unit = 0;
    if (unit == 0 || unit > UINT32_MAX || r.indexDuration == 0) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: content packages of a constant-size recording differ in size", "ulvomxf_attempt_recovery");
      return ULVOMXF_ERR_INVALID_DATA;
    }
  }
  uint64_t its = r.slots.empty() ? 0 : r.slots[0].size();
  for (const Bytes& b : r.slots)
    if (b.size() != its) return ULVOMXF_ERR_INTERNAL;
  uint64_t needed = 0;
  if (!mulChecked(its, r.slots.size(), &needed) || needed > (uint64_t{1} << 32)) return ULVOMXF_ERR_NO_SPACE;
  if (r.partitions.size() > file->partition_capacity) return ULVOMXF_ERR_NO_SPACE;
  if (!constantSize && r.entryLength < 15 && (file->state_flags & ULVOMXF_STATE_HAS_AUDIO) && rd.audio_streams) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index entries without slice offsets in a file with sound", "ulvomxf_attempt_recovery");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint32_t savedDeltaCount = rd.delta_count;
  uint8_t savedDelta[ULVOMXF_MAX_DELTA_ENTRIES][6];
  memcpy(savedDelta, rd.delta, sizeof savedDelta);
  if (ulvomxf_status_t st = synthesizeDeltas(rd, layout, constantSize)) return st;
  if ((file->state_flags & ULVOMXF_STATE_HAS_AUDIO) && rd.audio_streams) {
    const ulvomxf_rational_t sr = rd.sound[0].sample_rate;
    if (ulvomxf_setup_audio_sample_sequence(&rd.audio_sequence, sr.numerator, sr.denominator, rd.edit_rate.numerator,
                                            rd.edit_rate.denominator)) {
      rd.delta_count = savedDeltaCount;
      memcpy(rd.delta, savedDelta, sizeof savedDelta);
      return ULVOMXF_ERR_INVALID_DATA;
    }
  }
  uint8_t* index = nullptr;
  if (file->arena_slot >= 0) {
    if (needed > ULVOMXF_INDEX_BUFFER_SIZE) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index table buffer overflow: %lu + %lu > %lu", "ulvomxf_parse_and_copy_index_table", 0ul,
                  static_cast<unsigned long>(needed), static_cast<unsigned long>(ULVOMXF_INDEX_BUFFER_SIZE));
      return ULVOMXF_ERR_NO_SPACE;
    }
    index = file->index_buffer;
  } else {
    index = static_cast<uint8_t*>(calloc(1, needed ? needed : 1));
    if (!index) {
      rd.delta_count = savedDeltaCount;
      memcpy(rd.delta, savedDelta, sizeof savedDelta);
      return ULVOMXF_ERR_ALLOCATION;
    }
  }
  for (size_t i = 0; i < r.slots.size(); ++i) memcpy(index + i * its, r.slots[i].data(), its);
  if (file->arena_slot < 0) {
    free(file->index_buffer);
    file->index_buffer = index;
  }
  for (size_t i = 0; i < r.partitions.size(); ++i) {
    file->partition_offsets[i] = r.partitions[i].offset;
    file->partition_packs[i] = r.partitions[i].flags;
  }
  file->partition_count = static_cast<uint32_t>(r.partitions.size());
  rd.slice_count = !constantSize && r.entryLength >= 15 ? 1 : 0;
  rd.file_layout = r.triads           ? ULVOMXF_LAYOUT_TRIADS
                   : r.singleBodyUnit ? (r.indexInHeader ? ULVOMXF_LAYOUT_SINGLE_HEADER : ULVOMXF_LAYOUT_SINGLE_BODY)
                                      : ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED;
  rd.essence_format = constantSize ? ULVOMXF_ESSENCE_CBE : ULVOMXF_ESSENCE_VBE;
  if (constantSize) {
    rd.edit_unit_byte_count = static_cast<uint32_t>(unit);
    file->state_flags &= ~ULVOMXF_STATE_INDEX_ENTRIES;
  } else {
    file->state_flags |= ULVOMXF_STATE_INDEX_ENTRIES;
  }
  rd.its_length = its;
  rd.index_buffer_size = needed;
  rd.entry_array_offset = r.entryArrayOffset;
  rd.entry_length = r.entryLength;
  rd.index_duration = r.indexDuration;
  rd.segment_duration = r.indexDuration;
  rd.segment_overhead = r.overhead;
  rd.loaded_first = 0;
  rd.loaded_count = r.slots.size();
  rd.index_initialised = true;
  rd.first_cp_offset = firstCp;
  rd.picture_item_offset = layout.pictureItemOffset;
  rd.picture_delta_index = 1;  // the synthesized deltas start with the system item
  const ulvomxf_picture_essence_descriptor& pd = rd.picture;
  rd.picture_lead = pd.image_start_offset.present ? pd.image_start_offset.value : 0;
  rd.picture_trail = pd.image_end_offset.present ? pd.image_end_offset.value : 0;
  rd.picture_kl_size = 16 + layout.pictureBer + rd.picture_lead;
  rd.picture_length = 0;
  if (constantSize) {
    if (layout.pictureLength < uint64_t{rd.picture_lead} + rd.picture_trail || layout.pictureLength > UINT32_MAX)
      return ULVOMXF_ERR_INVALID_DATA;
    rd.picture_length = static_cast<uint32_t>(layout.pictureLength - rd.picture_lead - rd.picture_trail);
  }
  rd.sound_kl_size = layout.soundKl;
  rd.sound_item_size = layout.soundItemSize;
  rd.sound_part_size = layout.soundPartSize;
  rd.data_part_size = layout.dataPartSize;
  rd.extended_umid = layout.extendedUmid;
  rd.grid = static_cast<uint32_t>(grid);
  rd.cp_initialised = true;
  rd.footer_offset = r.lastEnd;
  return ULVOMXF_OK;
}

}  // namespace

extern "C" {

ulvomxf_status_t ulvomxf_report_recovery_progress(ulvomxf_file_t* file, const char* format, ...) try {
  ULVOMXF_CHECK_ARGS(file && format);
  if (!file->callbacks.recovery_progress) return ULVOMXF_OK;
  char text[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  file->callbacks.recovery_progress(text, file->callbacks.user, 0);
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxf_apply_recovery(ulvomxf_file_t* file, const ulvomxf_recovery_t* record) try {
  ULVOMXF_CHECK_ARGS(file && record);
  if (file->state_flags & ULVOMXF_STATE_WRITE_FILE) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is no read file", __func__);
    return ULVOMXF_ERR_WRONG_FILE_MODE;
  }
  if (memcmp(record->clip_umid, file->rd.clip_umid, 32) != 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: UMID mismatch", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  file->state_flags &= ~ULVOMXF_STATE_RECOVERY_NEEDED;
  file->rd.clip_duration = record->frame_count;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxf_attempt_recovery(ulvomxf_file_t* file, ulvomxf_recovery_t* record) try {
  const char* fn = __func__;
  ULVOMXF_CHECK_ARGS(file);
  if (file->state_flags & ULVOMXF_STATE_WRITE_FILE) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is no read file", fn);
    return ULVOMXF_ERR_WRONG_FILE_MODE;
  }
  if (!(file->state_flags & ULVOMXF_STATE_RECOVERY_NEEDED)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is not in recovery mode", fn);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  Scan s;
  s.file = file;
  s.mio = file->callbacks.min_io ? file->callbacks.min_io : 1;
  report(s, "starting clip recovery");
  ulvomxf_status_t st = ULVOMXF_OK;
  if (file->file_size <= 0) {
    int64_t size = 0;
    if (!file->callbacks.get_file_size) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no attrib callback set", "ulvomxf_file_attribs_get");
      st = ULVOMXF_ERR_NOT_AVAILABLE;
    } else if (file->callbacks.get_file_size(&size, file->callbacks.user) < 0 || size <= 0) {
      st = ULVOMXF_ERR_NOT_AVAILABLE;
    }
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file size not available but needed for recovery: %ld (%s)",
                  "ulvomxf_recovery_set_search_offset", static_cast<long>(st), ulvomxf_strerror(st));
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: get search offset failed: %ld (%s)", "ulvomxf_recovery_rough_scan", static_cast<long>(st),
                  ulvomxf_strerror(st));
      report(s, "recovery failed with: %s", ulvomxf_strerror(ULVOMXF_ERR_BAD_PARAMETER));
      return ULVOMXF_ERR_BAD_PARAMETER;
    }
    file->file_size = size;
  }
  s.fileSize = static_cast<uint64_t>(file->file_size);
  // Search buffer: 2 MiB from the caller's allocator or the system's.
  const int64_t got = ulvomxf_media_alloc(file, &s.buffer, kSearchBufferSize);
  if (got < 0 || !s.buffer.data) {
    report(s, "recovery failed with: %s", ulvomxf_strerror(ULVOMXF_ERR_ALLOCATION));
    return ULVOMXF_ERR_ALLOCATION;
  }
  if (static_cast<uint64_t>(got) < kSearchBufferSize || s.mio > kSearchBufferSize / 4) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle partial allocation", fn);
    ulvomxf_media_release(file, &s.buffer);
    report(s, "recovery failed with: %s", ulvomxf_strerror(ULVOMXF_ERR_ALLOCATION));
    return ULVOMXF_ERR_ALLOCATION;
  }
  s.size = kSearchBufferSize - kSearchBufferSize % s.mio;

  // Work on a copy of the reader state; the handle changes only on success.
  ulvomxf_reader_state* saved = static_cast<ulvomxf_reader_state*>(malloc(sizeof(ulvomxf_reader_state)));
  if (!saved) {
    ulvomxf_media_release(file, &s.buffer);
    return ULVOMXF_ERR_ALLOCATION;
  }
  memcpy(saved, &file->rd, sizeof *saved);
  Result result;
  Recovery recovery(s);
  try {
    st = recovery.run(&result);
  } catch (...) {
    free(saved);
    ulvomxf_media_release(file, &s.buffer);
    throw;
  }
  uint64_t frames = result.frames;
  const bool ulvocore = file->rd.picture_type == ULVOMXF_PICTURE_ULVOCORE_CBE || file->rd.picture_type == ULVOMXF_PICTURE_ULVOCORE_VBE;
  if (st == ULVOMXF_OK && frames == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: res %ld but frame_count %lu, probably internal error", fn, 0l, 0ul);
    st = ULVOMXF_ERR_INTERNAL;
  }
  if (st == ULVOMXF_OK) st = commit(file, result, recovery.layout(), recovery.frames(), recovery.firstCp(), recovery.grid());
  if (st == ULVOMXF_OK && ulvocore && frames > 1) {
    // The last ULVOCORE package found is not kept: the recording ends where the package before it ends
    // (at the dropped package or at the partition that holds it).
    file->rd.clip_duration = frames;
    uint64_t offset = 0;
    uint32_t length = 0;
    st = ulvomxf_get_cp_offset(file, frames - 2, &offset);
    if (st == ULVOMXF_OK) st = ulvomxf_get_cp_length(file, frames - 2, &length);
    if (st == ULVOMXF_OK) file->rd.footer_offset = offset + length;
  }
  if (st != ULVOMXF_OK) memcpy(&file->rd, saved, sizeof *saved);
  free(saved);
  ulvomxf_media_release(file, &s.buffer);
  if (st == ULVOMXF_ERR_RECOVERY_CANCELLED) {
    s.fraction = 0;
    report(s, "recovery was cancelled");
    return st;
  }
  if (st != ULVOMXF_OK) {
    s.fraction = 0;
    report(s, "recovery failed with: %s", ulvomxf_strerror(st));
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: failed, res %ld", fn, static_cast<long>(st));
    return st;
  }
  if (ulvocore && frames > 0) --frames;
  file->rd.clip_duration = frames;
  file->state_flags &= ~ULVOMXF_STATE_RECOVERY_NEEDED;
  s.fraction = 1;
  report(s, "recovery successfully finished");
  ulvomxf_log(ULVOMXF_LOG_INFO, "%s: success, res %ld", fn, 0l);
  if (record) {
    memcpy(record->clip_umid, file->rd.clip_umid, 32);
    record->frame_count = frames;
  }
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

}  // extern "C"
