/*
 * Decodes the system item that opens a content package already held in memory, and builds two
 * public queries on it: a continuity check against a frame number and a PTP timestamp read. The
 * parser steps from the system metadata pack to the package metadata set, checks the UMID at the
 * start of that set, and the timestamp is looked for right behind the UMID. The UMID is handed
 * back as a pointer into the set, not as a copy, so the underlying buffer must outlive it.
 */
#include "read/SystemItem.h"

#include "core/Bytes.h"
#include "read/BufferKlv.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/reader.h"

using namespace ulvomxf;
using namespace ulvomxf::reader;

namespace ulvomxf::reader {

ulvomxf_status_t systemItem(const uint8_t* p, uint64_t n, uint16_t* continuity, ulvomxf_region_t* package) {
  // A KLV item takes at least 17 bytes: a 16-byte key and one length byte.
  if (n < 17 || ulvomxf_check_key(p, &ulvomxf_key_system_metadata_pack) != 0) return ULVOMXF_ERR_NO_MATCHING_KEY;
  uint64_t total = 0;
  ulvomxf_region_t v{};
  // The continuity count occupies value bytes 5 and 6, so a shorter value cannot hold it.
  if (klvIn(p, n, &total, &v) || v.length < 7) return ULVOMXF_ERR_INVALID_DATA;
  *continuity = be16(v.data + 5);
  // With a null package the caller wants just the count, and whatever follows the pack is not
  // looked at.
  if (package) {
    uint64_t t2 = 0;
    ulvomxf_region_t pv{};
    if (n - total < 17 || ulvomxf_check_key(p + total, &ulvomxf_key_package_metadata_set) != 0 ||
        klvIn(p + total, n - total, &t2, &pv))
      return ULVOMXF_ERR_NO_MATCHING_KEY;
    *package = pv;
  }
  return ULVOMXF_OK;
}

ulvomxf_status_t umidOf(const ulvomxf_region_t& pms, const uint8_t** umid, uint16_t* length) {
  if (pms.length < 3 || pms.data[0] != 0x83) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: incorrect UMID header", "ulvomxf_umid_get");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint16_t len = be16(pms.data + 1);
  // The length has to cover a basic 32-byte UMID and fit in the set with its 3-byte header: a
  // length of 64 needs a set of at least 67 bytes.
  if (len < 32 || uint64_t{len} + 3 > pms.length) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid UMID length", "ulvomxf_umid_get");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  *umid = pms.data + 3;
  *length = len;
  return ULVOMXF_OK;
}

}  // namespace ulvomxf::reader

extern "C" {

ulvomxf_status_t ulvomxf_check_smp_cont_count(ulvomxf_file_t* file, uint64_t frame, const ulvomxf_region_t* cp) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!cp || !cp->data) return ULVOMXF_ERR_BAD_PARAMETER;
  uint16_t cc = 0;
  if (systemItem(cp->data, cp->length, &cc, nullptr)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: system metadata pack not found", __func__);
    return ULVOMXF_ERR_NO_MATCHING_KEY;
  }
  // The stored count has 16 bits, so just the low half of the frame number is compared: frame
  // 0x12345 matches count 0x2345.
  if (cc != static_cast<uint16_t>(frame)) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: cont_count 0x%04x does not match frame_id 0x%016llx", __func__, cc,
                static_cast<unsigned long long>(frame));
    return ULVOMXF_ERR_NO_MATCHING_KEY;
  }
  return ULVOMXF_OK;
}

// A set without a timestamp is no error: the call returns ULVOMXF_OK with *valid at 0 and leaves
// *seconds and *nanoseconds untouched.
ulvomxf_status_t ulvomxf_read_ptp_timestamp(ulvomxf_file_t* file, const ulvomxf_region_t* cp, uint8_t* valid,
                                            uint32_t* seconds, uint32_t* nanoseconds) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!cp || !cp->data || !valid || !seconds || !nanoseconds) return ULVOMXF_ERR_BAD_PARAMETER;
  *valid = 0;
  uint16_t cc = 0;
  ulvomxf_region_t pms{};
  if (systemItem(cp->data, cp->length, &cc, &pms)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: package metadata set not found", __func__);
    return ULVOMXF_ERR_NO_MATCHING_KEY;
  }
  const uint8_t* umid = nullptr;
  uint16_t len = 0;
  ulvomxf_status_t st = umidOf(pms, &umid, &len);
  if (st) return st;
  const uint64_t next = 3 + uint64_t{len};
  // After a 32-byte UMID the tag is expected at offset 35 and its value at 38; seconds start at
  // value byte 2 and nanoseconds at byte 6, hence the minimum of 10.
  if (pms.length >= next + 3 && pms.data[next] == 0x8A) {
    const uint16_t plen = be16(pms.data + next + 1);
    if (plen < 10 || next + 3 + plen > pms.length) return ULVOMXF_ERR_INVALID_DATA;
    const uint8_t* v = pms.data + next + 3;
    *seconds = be32(v + 2);
    *nanoseconds = be32(v + 6);
    *valid = 1;
  }
  return ULVOMXF_OK;
}

}  // extern "C"
