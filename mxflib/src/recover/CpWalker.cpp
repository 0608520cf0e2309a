/*
 * Walks one content package in a file that may be cut off and records where its parts lie. The
 * walk starts at the system metadata pack, checks continuity count and UMID, then passes the
 * picture item, the sound items and the data item, with a fill allowed after each of these. A
 * running position moves past an item once that item is known to lie within the file. Running out
 * of file is reported as ULVOMXF_ERR_CP_INCOMPLETE, apart from mismatched or malformed content,
 * while a cut after the last expected item still counts as a whole package.
 */
#include "recover/CpWalker.h"

#include <cstdio>
#include <cstring>

#include "core/Bytes.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/util.h"

namespace ulvomxf::recovery {

namespace {

// After an item ending at *at: steps over a fill; at the end of the file the CP ends here unless
// further items are expected.
ulvomxf_status_t afterItem(Scan& s, uint64_t* at, bool moreItems, const char* missing, bool* ended) {
  *ended = false;
  // 17 bytes are a 16-byte key and one length byte. The first comparison also keeps the unsigned
  // subtraction from wrapping. With a file size of 1000 and *at at 990, the 10 bytes left cannot
  // start an item.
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
  // The next header is itself cut off. That does not matter when the package needs nothing more.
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
    // *at is not moved over a cut fill, so the recorded end of the package stays at the end of the
    // last whole item.
    if (!inside(s, *at, k)) {
      if (moreItems) return ULVOMXF_ERR_CP_INCOMPLETE;
      *ended = true;  // the essence is whole; only the trailing fill was cut
      return ULVOMXF_OK;
    }
    *at += k.total;
  }
  return ULVOMXF_OK;
}

}  // namespace

// With a null frame the continuity count is stored but not compared. Fields of *cp are written as
// the walk proceeds, and those of absent sound or data parts are not written at all, so the caller
// has to initialise *cp and must expect partial content after an error.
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
  // 35 is the 3-byte item header plus a basic 32-byte UMID. An extended UMID of 64 bytes needs a
  // value of at least 67.
  if (k.length < 35 || k.value[0] != 0x83 || be16(k.value + 1) < 32 || uint64_t{be16(k.value + 1)} + 3 > k.length) {
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: ulvomxf_umid_get() failed @frame_id %s", "ulvomxf_recovery_scan_current_frame", frameText);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  uint8_t umid[32];
  memcpy(umid, k.value + 3, 32);
  // Byte 12 of a SMPTE UMID is its length byte, 0x13 for basic and 0x33 for extended. Setting it
  // alike on both sides lets the first 32 bytes match whichever form was stored.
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
    // Tested before the limit below, so up to three items are skipped and the fourth may still be
    // the picture. A system metadata pack or a partition key means that this package ended without
    // a picture.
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
  // The value offset counts from the start of the key, so an offset of 20 means a 4-byte length
  // field.
  cp->pictureBer = static_cast<uint8_t>(k.valueOffset - 16);
  cp->pictureLength = k.length;
  // Offset and length are stored before this test, so they are available even when the picture is
  // cut off.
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
  // Set without audio too; it then marks the end of the picture and its fill.
  cp->soundOffset = static_cast<uint32_t>(at - pos);
  if (audio) {
    // The bit depth of stream 0 is the divisor for all streams below and must not be zero.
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
      // Bytes to samples: 5760 bytes at 24 bits give 46080 / 24 = 1920. Every stream must yield
      // the same count as the first.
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
      // The distance from the first sound item to the second, fill included. It is measured only
      // when there is a second stream.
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
  // The position just behind the last whole item or fill.
  cp->end = at;
  return ULVOMXF_OK;
}

}  // namespace ulvomxf::recovery
