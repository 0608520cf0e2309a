// A content package held in memory (or behind copy_in) split into its picture, sound and data items.
#include <atomic>
#include <cstring>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "read/BufferKlv.h"
#include "read/FrameAccess.h"
#include "read/IndexReader.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"
#include "ulvomxf/reader.h"

using namespace ulvomxf;
using namespace ulvomxf::reader;

namespace {

// Suppresses repeated structure messages of the CP split until a split succeeds.
std::atomic<bool> g_cpSplitLogged{false};

// Item headers of a content package in host memory or, through copy_in, in the caller's memory.
struct CpBytes {
  // A 16-byte key and a BER length of at most 9 bytes take 25 bytes, so 32 bytes are enough to
  // read an item header.
  static constexpr uint64_t kPeek = 32;
  ulvomxf_file_t* file;
  const ulvomxf_media_buffer_t* cp;
  uint64_t n;
  // Up to kPeek bytes at `at` (fewer at the end); -4 when copy_in fails.
  ulvomxf_status_t peek(uint64_t at, uint8_t* out, uint64_t* got) const {
    // Bytes past the end read as zero, so a key comparison on a short peek never sees the previous
    // item's header left in the buffer.
    memset(out, 0, kPeek);
    *got = 0;
    // Starting at or past the end is no error but gives *got = 0, so callers must judge by *got.
    // The test also keeps n - at from wrapping.
    if (at >= n) return ULVOMXF_OK;
    const uint64_t k = n - at < kPeek ? n - at : kPeek;
    if (cp->data) {
      memcpy(out, cp->data + at, k);
    } else {
      // A user pointer on the buffer takes precedence over the one registered with the callbacks.
      void* user = cp->user ? cp->user : file->callbacks.user;
      const int r = file->callbacks.copy_in(out, cp, at, static_cast<uint32_t>(k), user);
      if (r < 0) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "error during cpyin: %ld (%s)", static_cast<long>(r), ulvomxf_strerror(r));
        return ULVOMXF_ERR_READ;
      }
    }
    *got = k;
    return ULVOMXF_OK;
  }
  // Total size of the KLV at `at`, which must lie inside the package.
  ulvomxf_status_t klv(uint64_t at, uint8_t* h, uint64_t* total) const {
    uint64_t got = 0, len = 0;
    uint8_t ber = 0;
    if (peek(at, h, &got) || klHeader(h, got, &len, &ber)) return ULVOMXF_ERR_INVALID_DATA;
    uint64_t t = 0;
    // With ber 4 and len 1000 the item takes 1020 bytes. At position 100 of a 1119-byte package
    // only 1019 remain, so it is refused.
    if (!addChecked(16 + uint64_t{ber}, len, &t) || t > n - at) return ULVOMXF_ERR_INVALID_DATA;
    *total = t;
    return ULVOMXF_OK;
  }
};

}  // namespace

extern "C" {

// Walks the package front to back: picture item, optional fill, sound item, then the data item for
// variant 3. Each start comes from the size of what precedes it, so the order of steps is fixed.
// With neither host data nor copy_in the walk is skipped and only the index fields are filled.
ulvomxf_status_t ulvomxf_get_cp_data(ulvomxf_file_t* file, uint64_t frame, ulvomxf_cp_data_t* d) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!d) return ULVOMXF_ERR_BAD_PARAMETER;
  ulvomxf_status_t st = ensureLayout(file);
  if (st) return st;
  ulvomxf_reader_state& rd = file->rd;
  // exchange returns the old value, so the first failure logs and later ones just return their
  // status. The flag is shared by all handles in the process.
  auto failOnce = [&](ulvomxf_status_t status, const char* format, unsigned long a, unsigned long b) {
    if (!g_cpSplitLogged.exchange(true)) ulvomxf_log(ULVOMXF_LOG_ERROR, format, "ulvomxf_get_cp_data", a, b);
    return status;
  };
  const uint64_t n = d->cp_length;
  CpBytes src{file, &d->cp, n};
  if (d->cp.data || file->callbacks.copy_in) {
    uint8_t h[CpBytes::kPeek];
    uint64_t got = 0;
    if (uint64_t{rd.picture_item_offset} + 24 > n)
      return failOnce(ULVOMXF_ERR_INVALID_DATA, "%s: CP incomplete (%lu, %lu)", rd.picture_item_offset + 24ul, n);
    uint64_t plen = 0;
    uint8_t ber = 0;
    if ((st = src.peek(rd.picture_item_offset, h, &got))) return st;
    if (ulvomxf_check_key(h, rd.picture_element) != 0 || klHeader(h, got, &plen, &ber))
      return failOnce(ULVOMXF_ERR_INVALID_DATA, "%s: structure error: video wrapping key not found (%lu, %lu)", rd.picture_item_offset, n);
    uint64_t soundStart = 0;
    // A content package shorter than its picture item is incomplete, not only worth a warning.
    if (!addChecked(uint64_t{rd.picture_item_offset} + 16 + ber, plen, &soundStart) || soundStart > n ||
        plen < uint64_t{rd.picture_lead} + rd.picture_trail)
      return failOnce(ULVOMXF_ERR_INVALID_DATA, "%s: CP incomplete (%lu, %lu)", soundStart, n);
    d->picture = {};
    // The picture buffer begins after key, length and picture_lead, at the essence itself.
    ulvomxf_media_buffer_offset(&d->picture, &d->cp, rd.picture_item_offset + 16 + ber + rd.picture_lead);
    // The check above ruled out a wrap here. A plen of 1000 with lead 20 and trail 36 leaves 944
    // bytes.
    d->picture_length = static_cast<uint32_t>(plen - rd.picture_lead - rd.picture_trail);
    uint64_t at = soundStart, t = 0;
    if (n - at > 20) {
      if ((st = src.peek(at, h, &got))) return st;
      if (isFill(h, got)) {
        if (src.klv(at, h, &t)) return failOnce(ULVOMXF_ERR_INVALID_DATA, "%s: CP incomplete (%lu, %lu)", at, n);
        at += t;
      }
    }
    if (file->state_flags & ULVOMXF_STATE_HAS_AUDIO) {
      uint64_t slen = 0;
      uint8_t sber = 0;
      if (at + 24 > n) return failOnce(ULVOMXF_ERR_INVALID_DATA, "%s: CP incomplete (%lu, %lu)", at + 24, n);
      if ((st = src.peek(at, h, &got))) return st;
      if (ulvomxf_check_key(h, &ulvomxf_key_aes_audio_frame_wrapping) != 0 || klHeader(h, got, &slen, &sber))
        return failOnce(ULVOMXF_ERR_INVALID_DATA, "%s: audio wrapping key not found at %lu of %lu", at, n);
      if (slen > n - at || rd.sound[0].quantization_bits == 0)
        return failOnce(ULVOMXF_ERR_INVALID_DATA, "%s: CP incomplete (%lu, %lu)", at, n);
      d->sound = {};
      ulvomxf_media_buffer_offset(&d->sound, &d->cp, static_cast<uint32_t>(at));
      // Unlike the picture, the sound buffer and its offset point at the item's key, not at its
      // value.
      d->sound_offset = static_cast<uint32_t>(at);
      // The bit depth was checked for zero above. An slen of 5760 bytes at 24 bits gives 1920
      // samples.
      d->samples_per_frame = static_cast<uint32_t>(slen * 8 / rd.sound[0].quantization_bits);
      d->sound_item_stride = rd.sound_item_size;
    }
    if (rd.dynamic_metadata_variant == 3) {
      auto dataAt = [&](uint64_t p) {
        return src.peek(p, h, &got) == 0 && got >= 17 && ulvomxf_check_key(h, &ulvomxf_key_supplemental_data_element) == 0;
      };
      // Every sound stream has its item and fill before the data item.
      while (at + 17 <= n && !dataAt(at) && src.klv(at, h, &t) == 0) at += t;
      // The loop also ends on a bad item or the package end, so the key is tested again. klv then
      // sets t to the whole item, and data_length therefore includes key and length.
      if (at + 17 > n || !dataAt(at) || src.klv(at, h, &t))
        return failOnce(ULVOMXF_ERR_INVALID_DATA, "%s: CP incomplete (%lu, %lu)", at, n);
      d->data = {};
      ulvomxf_media_buffer_offset(&d->data, &d->cp, static_cast<uint32_t>(at));
      d->data_length = static_cast<uint32_t>(t);
    }
  }
  d->temporal_offset = d->key_frame_offset = d->flags = 0;
  // Entries exist per frame only for VBE. Other formats keep the zeros set above.
  if (rd.essence_format == ULVOMXF_ESSENCE_VBE) {
    if ((st = prepare(file, frame))) return st;
    const uint8_t* e = nullptr;
    if ((st = indexEntry(file, frame, &e))) return st;
    d->temporal_offset = e[0];
    d->key_frame_offset = e[1];
    d->flags = e[2];
  }
  // Reached only on success, which lets the next failure be logged again.
  g_cpSplitLogged.store(false);
  return ULVOMXF_OK;
}

}  // extern "C"
