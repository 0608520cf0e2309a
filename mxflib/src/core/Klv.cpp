/*
 * Decodes and encodes KLV keys and lengths, and searches in-memory header metadata for sets and
 * for the tagged items inside them. A lookup walks a region key by key, then walks the matching
 * set's value item by item, using a two-byte tag taken from the handle's primer or from the key
 * record's default. The find functions return pointers into the searched buffer, while the read
 * functions copy into the caller's storage. The handle's header_region has to be filled before
 * ulvomxf_find_primer_pack, and the primer and identification list before lookups that depend on
 * them.
 */
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "core/SetItems.h"
#include "ulvomxf/klv.h"

using namespace ulvomxf;

namespace {

// ulvomxf_write_filler_header copies these 16 bytes unchanged in front of the length field.
constexpr uint8_t kFillKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x02,
                                  0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};


// One KLV at the start of `rest`: key at data, value region, field size.
struct Klv {
  uint8_t* key;
  // Points into the parsed region, so it is valid only while that buffer is.
  ulvomxf_region_t value;
  // Counts the whole length field including its lead byte, so 83 00 01 00 gives 4.
  uint8_t ber_size;
  uint64_t total;  // key + length field + value
};

// Parses the KLV at offset pos of the region; -9 when its length is invalid or runs past the region.
ulvomxf_status_t klvAt(const ulvomxf_region_t& region, uint64_t pos, Klv* klv) {
  // The caller keeps pos within the region; a larger pos would wrap this subtraction to a huge
  // remainder.
  const uint64_t remaining = region.length - pos;
  // The smallest KLV is 16 key bytes plus one length byte with an empty value.
  if (remaining < 17) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t len = 0;
  // Zero asks ulvomxf_parse_length for BER decoding and receives the field size it found.
  uint8_t fs = 0;
  ulvomxf_status_t st = ulvomxf_parse_length(region.data + pos + 16, remaining - 16, &len, &fs);
  if (st) return st;
  uint64_t total = 0;
  // The key and length field count towards the limit as well as the value. With 20 bytes remaining
  // and a length byte of 04, the total is 16 + 1 + 4 = 21, so the KLV is refused. Because an
  // accepted total fits in the remainder, callers can add it to pos without passing the region's
  // end.
  if (!addChecked(16 + uint64_t{fs}, len, &total) || total > remaining) return ULVOMXF_ERR_INVALID_DATA;
  klv->key = region.data + pos;
  klv->value = {region.data + pos + 16 + fs, len};
  klv->ber_size = fs;
  klv->total = total;
  return ULVOMXF_OK;
}

// Calls visit(klv) for every KLV of the region whose key matches; visit returns true to stop.
// Returns 0 when stopped by visit, -6 when the region ends, -9 for a malformed KLV.
template <typename Visit>
ulvomxf_status_t forEachMatching(const char* fn, const ulvomxf_region_t& region, const ulvomxf_key_t* key,
                                 Visit visit) {
  uint64_t pos = 0;
  // One to fifteen trailing bytes end the walk quietly as not found, while exactly 16 enter the
  // loop and are refused by klvAt for want of a length byte. An empty region never enters the
  // loop.
  while (region.length - pos >= 16) {
    Klv klv{};
    ulvomxf_status_t st = klvAt(region, pos, &klv);
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: invalid KLV length at offset %" PRIu64, fn, pos);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    // A visitor that hits an error also returns true to stop, and the walk then reports 0. Callers
    // therefore keep the error in a variable of their own and look at it before this result.
    if (ulvomxf_check_key(klv.key, key) == ULVOMXF_OK && visit(klv)) return ULVOMXF_OK;
    pos += klv.total;
  }
  return ULVOMXF_ERR_NO_MATCHING_KEY;
}

// Null data counts as empty whatever the length says.
bool regionEmpty(const ulvomxf_region_t& r) { return !r.data || r.length == 0; }

// Reads the primer batch header of the handle; -9 when it is malformed.
ulvomxf_status_t primerEntries(const char* fn, const ulvomxf_region_t& primer, uint32_t* count) {
  // The batch starts with a four-byte entry count and a four-byte entry size. Each 18-byte entry
  // that follows is a two-byte local tag and the 16-byte key it stands for.
  if (primer.length < 8) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: primer pack too short", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint32_t size = be32(primer.data + 4);
  // ulvomxf_batch_check would refuse this size too; testing it here first lets the log show the
  // size that was found.
  if (size != 18) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s detected wrong primer pack element length %lu", fn,
                static_cast<unsigned long>(size));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // This also proves that all entries fit in the region, so callers may index 8 + i * 18 for i
  // below count without further bounds checks.
  return ulvomxf_batch_check(&primer, 18, count);
}

ulvomxf_status_t findItemOfKey(const char* fn, ulvomxf_file_t* file, ulvomxf_region_t* value,
                               const ulvomxf_region_t* set, const ulvomxf_key_t* key, uint8_t* fs, int use_primer) {
  // A missing item passes through without an error log, because for optional items absence is a
  // normal answer that the caller interprets.
  ulvomxf_status_t st = ulvomxf_find_local_tag_via_key(file, value, set, key, fs, use_primer);
  if (st && st != ULVOMXF_ERR_NO_MATCHING_KEY)
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error reading %s: %ld (%s)", fn, key->item_name, static_cast<long>(st),
                ulvomxf_strerror(st));
  return st;
}

// Reads the 16-byte value of a UID item with the given length coding.
ulvomxf_status_t readUid(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t* key,
                         uint8_t length_size, const uint8_t** uid) {
  ulvomxf_region_t v{};
  // The requested size of 16 is what the callers' 16-byte comparisons and copies rely on. A
  // length_size of 0 means BER item lengths, other values a fixed field of that many bytes.
  const ulvomxf_status_t st = setItem(file, set, *key, {nullptr, 16, ItemNeed::Quiet, length_size}, &v);
  if (st) return st;
  *uid = v.data;
  return ULVOMXF_OK;
}

// Shared walk of the generation and instance searches.
template <typename Match>
ulvomxf_status_t findSetByItem(const char* fn, ulvomxf_file_t* file, ulvomxf_region_t* out, uint8_t* ber_size,
                               const ulvomxf_region_t& region, const ulvomxf_key_t* set_key,
                               const ulvomxf_key_t* item_key, Match match) {
  // A set that lacks the searched item is remembered, the latest one replacing earlier ones. It is
  // returned only if nothing matched and the region's last KLV has the wanted set key and ends
  // exactly at the region's end. For example, with set A lacking the item and then set B holding
  // another UID as the last KLV, A is returned; with any other KLV after B, the result is no
  // match.
  Klv fallback{};
  bool haveFallback = false;
  ulvomxf_status_t result = ULVOMXF_ERR_NO_MATCHING_KEY;
  bool endedAtRegionEnd = false;
  uint64_t pos = 0;
  while (region.length - pos >= 16) {
    Klv klv{};
    // Without a usable length the start of the next KLV is unknown, so the walk cannot skip a
    // damaged one and gives up.
    if (klvAt(region, pos, &klv)) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: length error at offset %" PRIu64, fn, pos);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    if (ulvomxf_check_key(klv.key, set_key) == ULVOMXF_OK) {
      uint8_t ls = 0;
      // Sets of one kind can differ in how their item lengths are coded, so the coding is taken
      // from each set's own key bytes.
      if (ulvomxf_local_set_length_length_from_ul(klv.key, &ls)) return ULVOMXF_ERR_INVALID_DATA;
      const uint8_t* uid = nullptr;
      ulvomxf_status_t st = readUid(file, klv.value, item_key, ls, &uid);
      if (st == ULVOMXF_OK && match(uid)) {
        *out = klv.value;
        *ber_size = klv.ber_size;
        return ULVOMXF_OK;
      }
      // Only a cleanly absent item makes a set a fallback candidate; an item that cannot be read
      // ends the whole search with its error.
      if (st == ULVOMXF_ERR_NO_MATCHING_KEY) {
        fallback = klv;
        haveFallback = true;
      } else if (st) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: parse error within section", fn);
        return st;
      }
      // Overwritten for each KLV, so after the loop it describes the last one only.
      endedAtRegionEnd = pos + klv.total == region.length;
    } else {
      endedAtRegionEnd = false;
    }
    pos += klv.total;
  }
  // A fallback set with an empty value is not returned.
  if (endedAtRegionEnd && haveFallback && fallback.value.length > 0) {
    *out = fallback.value;
    *ber_size = fallback.ber_size;
    return ULVOMXF_OK;
  }
  return result;
}

}  // namespace

extern "C" {

// field_size is both input and output. Zero selects BER decoding and is replaced by the number of
// bytes the field took; 1 to 8 selects a plain big-endian number of that many bytes and stays as
// it was. On failure neither length nor field_size is changed.
ulvomxf_status_t ulvomxf_parse_length(const uint8_t* data, uint64_t available, uint64_t* length, uint8_t* field_size) {
  ULVOMXF_CHECK_ARGS(data && length && field_size);
  uint8_t s = *field_size;
  if (s > 8) return ULVOMXF_ERR_OUT_OF_RANGE;
  if (s == 0) {
    if (available < 1) return ULVOMXF_ERR_INVALID_DATA;
    const uint8_t b = data[0];
    // Short form: the byte is the length itself, 0 to 127.
    if (b < 0x80) {
      *length = b;
      *field_size = 1;
      return ULVOMXF_OK;
    }
    // The low bits of the lead byte count the length bytes that follow. 0x80, the indefinite form,
    // has no count, and more than seven bytes are not accepted, so a decoded length stays below
    // 2^56.
    if (b < 0x81 || b > 0x87) return ULVOMXF_ERR_INVALID_DATA;
    const uint8_t n = b - 0x80;
    if (available < uint64_t{n} + 1) return ULVOMXF_ERR_INVALID_DATA;
    uint64_t v = 0;
    // Most significant byte first: 83 00 01 00 has n = 3 and builds 0, then 1, then 256, with a
    // field size of 4.
    for (uint8_t i = 0; i < n; ++i) v = v << 8 | data[1 + i];
    *length = v;
    *field_size = n + 1;
    return ULVOMXF_OK;
  }
  // A fixed field has no lead byte, so all s bytes are part of the number.
  if (available < s) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t v = 0;
  for (uint8_t i = 0; i < s; ++i) v = v << 8 | data[i];
  *length = v;
  return ULVOMXF_OK;
}

// With field_size 0 the function picks a size from 1, 2, 4 and 8 and stores it; otherwise it fills
// exactly the requested size, padding with leading zeros. The destination's room is not passed in,
// so the caller provides enough for the field, at most 8 bytes.
ulvomxf_status_t ulvomxf_write_ber_length(uint8_t* destination, uint64_t length, uint8_t* field_size) {
  ULVOMXF_CHECK_ARGS(destination && field_size);
  uint8_t s = *field_size;
  // A field of s bytes holds s - 1 length bytes after the lead byte, which gives these limits.
  // Length 200 takes two bytes, 81 C8, while 300 skips to four, 83 00 01 2C.
  if (s == 0) {
    if (length < 128)
      s = 1;
    else if (length < 256)
      s = 2;
    else if (length < (uint64_t{1} << 24))
      s = 4;
    else if (length < (uint64_t{1} << 56))
      s = 8;
    else {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid length %llu", "ulvomxf_ber_length_size",
                  static_cast<unsigned long long>(length));
      *field_size = 0;
      return ULVOMXF_ERR_OUT_OF_RANGE;
    }
    *field_size = s;
  }
  // One byte means the short form, which has no lead byte and ends at 127.
  if (s == 1) {
    if (length >= 128) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid length %llu", __func__, static_cast<unsigned long long>(length));
      return ULVOMXF_ERR_OUT_OF_RANGE;
    }
    destination[0] = static_cast<uint8_t>(length);
    return ULVOMXF_OK;
  }
  // The length must fit in the s - 1 bytes after the lead byte; 70000 in a three-byte field fails
  // because 70000 >> 16 is 1. The test of s - 1 < 8 comes first because shifting a 64-bit value by
  // 64 is undefined.
  if (s > 9 || (s - 1 < 8 && length >> (8 * (s - 1)) != 0)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid length %llu", __func__, static_cast<unsigned long long>(length));
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  // Five is accepted although the automatic choice does not pick it, so a caller must ask for it.
  // Nothing has been written to the destination when this check fails.
  if (s != 2 && s != 4 && s != 5 && s != 8) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid field length %u", __func__, static_cast<unsigned>(s));
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  destination[0] = static_cast<uint8_t>(0x80 | (s - 1));
  // The shift falls by 8 for each byte so that the highest byte comes first; for s = 4 the shifts
  // are 16, 8 and 0.
  for (uint8_t i = 1; i < s; ++i) destination[i] = static_cast<uint8_t>(length >> (8 * (s - 1 - i)));
  return ULVOMXF_OK;
}

// Returns the header size in bytes, or the error status of the length writer, so test for an error
// before adding the result to an offset. The fill bytes themselves are left to the caller, and
// fill_length does not include the header. With fill_length 100 and a field size of 4 the result
// is 20 and the whole item spans 120 bytes.
int64_t ulvomxf_write_filler_header(uint8_t* destination, uint64_t fill_length, uint8_t* field_size) {
  ULVOMXF_CHECK_ARGS(destination && field_size);
  // The key is in place even if the length is refused afterwards.
  memcpy(destination, kFillKey, 16);
  ulvomxf_status_t st = ulvomxf_write_ber_length(destination + 16, fill_length, field_size);
  if (st) return st;
  return 16 + *field_size;
}

// Bits that are zero in the key's mask are ignored on both sides, so one key record can stand for
// a family of keys. The extra range test for partition packs compares the record's address, so a
// copy of that record would not get it.
ulvomxf_status_t ulvomxf_check_key(const uint8_t data[16], const ulvomxf_key_t* key) {
  ULVOMXF_CHECK_ARGS(data && key);
  // The first four bytes are compared on their own so that data which is no SMPTE key at all gets
  // a different status from a key of another kind. Both are mismatches, so a caller looking for a
  // match compares with ULVOMXF_OK.
  for (int i = 0; i < 4; ++i) {
    if ((data[i] & key->mask[i]) != (key->ul[i] & key->mask[i])) {
      ulvomxf_log(ULVOMXF_LOG_TRACE, "%s: mismatch in SMPTE header", __func__);
      return ULVOMXF_ERR_NO_SMPTE_KEY;
    }
  }
  for (int i = 4; i < 16; ++i) {
    if ((data[i] & key->mask[i]) != (key->ul[i] & key->mask[i])) {
      ulvomxf_log(ULVOMXF_LOG_TRACE, "%s: key does not match", __func__);
      return ULVOMXF_ERR_NO_MATCHING_KEY;
    }
  }
  // The generic partition pack's mask also lets the primer pack (kind byte 05) through; partition
  // packs have kinds 02 to 04.
  if (key == &ulvomxf_key_generic_partition_pack && (data[13] < 0x02 || data[13] > 0x04)) {
    ulvomxf_log(ULVOMXF_LOG_TRACE, "%s: key does not match", __func__);
    return ULVOMXF_ERR_NO_MATCHING_KEY;
  }
  return ULVOMXF_OK;
}

// Bits 5 and 6 of the sixth key byte select the item length coding, and the result can be passed
// on as a length_size. 0x53 >> 5 is 2, which gives two-byte lengths; 0x13 >> 5 is 0, which gives
// BER.
ulvomxf_status_t ulvomxf_local_set_length_length_from_ul(const uint8_t set_key[16], uint8_t* length_size) {
  ULVOMXF_CHECK_ARGS(set_key && length_size);
  const uint8_t b = set_key[5];
  // Keeps the shifted value within 0 to 3, the bounds of the table.
  if (b >= 0x80) return ULVOMXF_ERR_INVALID_DATA;
  static constexpr uint8_t kSizes[4] = {0, 1, 2, 4};
  *length_size = kSizes[b >> 5];
  return ULVOMXF_OK;
}

// A batch is a four-byte count, a four-byte element size and the elements. A count of zero is
// valid, and bytes after the last element are tolerated. count is written only on success.
ulvomxf_status_t ulvomxf_batch_check(const ulvomxf_region_t* batch, uint32_t element_size, uint32_t* count) {
  ULVOMXF_CHECK_ARGS(batch && count);
  if (!batch->data || batch->length < 8 || element_size == 0) return ULVOMXF_ERR_INVALID_DATA;
  const uint32_t n = be32(batch->data);
  const uint32_t size = be32(batch->data + 4);
  if (size != element_size) return ULVOMXF_ERR_INVALID_DATA;
  // The product is formed in 64 bits because a large count times the size could wrap in 32 and
  // pass. Three elements of 16 bytes need 48 after the header, so a batch length of at least 56.
  if (uint64_t{n} * size > batch->length - 8) return ULVOMXF_ERR_INVALID_DATA;
  *count = n;
  return ULVOMXF_OK;
}

// Returns the position of the key, with no promise about the length behind it;
// ulvomxf_find_section_with_len adds that check.
ulvomxf_status_t ulvomxf_find_section(ulvomxf_file_t* file, uint8_t** found, const ulvomxf_region_t* region,
                                      const ulvomxf_key_t* key) {
  ULVOMXF_CHECK_ARGS(file && found && region && key);
  if (regionEmpty(*region) || region->length < 16) return ULVOMXF_ERR_NO_MATCHING_KEY;
  // The key itself is matched before its length is looked at, so a match at the very end is found.
  uint64_t pos = 0;
  while (region->length - pos >= 16) {
    if (ulvomxf_check_key(region->data + pos, key) == ULVOMXF_OK) {
      *found = region->data + pos;
      return ULVOMXF_OK;
    }
    Klv klv{};
    // Sixteen bytes that did not match have no length byte after them, so there is nothing left to
    // step over.
    if (region->length - pos < 17) return ULVOMXF_ERR_NO_MATCHING_KEY;
    uint64_t len = 0;
    uint8_t fs = 0;
    if (ulvomxf_parse_length(region->data + pos + 16, region->length - pos - 16, &len, &fs))
      return ULVOMXF_ERR_INVALID_DATA;
    uint64_t step = 0;
    // A passed-over KLV that runs beyond the region ends the search as not found, whereas a length
    // field that cannot be decoded is reported as invalid data.
    if (!addChecked(16 + uint64_t{fs}, len, &step) || step > region->length - pos) {
      ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: reached end of search range", __func__);
      return ULVOMXF_ERR_NO_MATCHING_KEY;
    }
    (void)klv;
    pos += step;
  }
  return ULVOMXF_ERR_NO_MATCHING_KEY;
}

ulvomxf_status_t ulvomxf_find_section_with_len(ulvomxf_file_t* file, ulvomxf_region_t* value, uint8_t* ber_size,
                                               const ulvomxf_region_t* region, const ulvomxf_key_t* key) {
  ULVOMXF_CHECK_ARGS(file && value && ber_size && region && key);
  uint8_t* found = nullptr;
  ulvomxf_status_t st = ulvomxf_find_section(file, &found, region, key);
  if (st) return st;
  Klv klv{};
  // The found pointer becomes an offset again so that klvAt can check the length against what is
  // left of the region. A wanted KLV that is cut short is therefore an error here, although a
  // cut-short KLV passed over on the way only means not found.
  st = klvAt(*region, static_cast<uint64_t>(found - region->data), &klv);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid length of %s", __func__, key->item_name);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  *value = klv.value;
  *ber_size = klv.ber_size;
  return ULVOMXF_OK;
}

// Matches on the generation UID item of each set. Through the fallback of findSetByItem the result
// can also be a set that carries no generation UID, so success does not prove that the UID was
// present.
ulvomxf_status_t ulvomxf_find_section_of_generation_with_len(ulvomxf_file_t* file, ulvomxf_region_t* value,
                                                             uint8_t* ber_size, const ulvomxf_region_t* region,
                                                             const ulvomxf_key_t* set_key,
                                                             const uint8_t generation_uid[16]) {
  ULVOMXF_CHECK_ARGS(file && value && ber_size && region && set_key && generation_uid);
  if (regionEmpty(*region)) return ULVOMXF_ERR_NO_MATCHING_KEY;
  return findSetByItem(__func__, file, value, ber_size, *region, set_key, &ulvomxf_key_generation_uid,
                       [&](const uint8_t* uid) { return memcmp(uid, generation_uid, 16) == 0; });
}

ulvomxf_status_t ulvomxf_find_section_of_active_generation_with_len(ulvomxf_file_t* file, ulvomxf_region_t* value,
                                                                    uint8_t* ber_size, const ulvomxf_region_t* region,
                                                                    const ulvomxf_key_t* set_key) {
  ULVOMXF_CHECK_ARGS(file && value && ber_size && region && set_key);
  uint8_t gen[16];
  // Resolved again on every call: the stored index selects an entry of the identification list,
  // that entry leads to an identification set, and the set supplies the generation UID to search
  // for.
  ulvomxf_status_t st = ulvomxf_find_generation_uid_by_index(file, gen, nullptr, file->active_generation);
  if (st) return st;
  return ulvomxf_find_section_of_generation_with_len(file, value, ber_size, region, set_key, gen);
}

// Returns the first set in region order whose instance UID is any of those given; the order of the
// list has no effect. With a count of zero nothing matches, but the fallback of findSetByItem
// still applies.
ulvomxf_status_t ulvomxf_find_section_of_instance_with_len(ulvomxf_file_t* file, ulvomxf_region_t* value,
                                                           uint8_t* ber_size, const ulvomxf_region_t* region,
                                                           const ulvomxf_key_t* set_key, uint32_t count,
                                                           const uint8_t (*instance_uids)[16]) {
  ULVOMXF_CHECK_ARGS(file && value && ber_size && region && set_key && (instance_uids || count == 0));
  if (regionEmpty(*region)) return ULVOMXF_ERR_NO_MATCHING_KEY;
  return findSetByItem(__func__, file, value, ber_size, *region, set_key, &ulvomxf_key_instance_uid,
                       [&](const uint8_t* uid) {
                         for (uint32_t i = 0; i < count; ++i)
                           if (memcmp(uid, instance_uids[i], 16) == 0) return true;
                         return false;
                       });
}

// Searches the handle's header metadata by exact instance UID, with no fallback to sets lacking
// one. A null set_key accepts any set with two-byte local tags, and found_key then tells the
// caller which kind was found.
ulvomxf_status_t ulvomxf_find_set_by_instance_uid(ulvomxf_file_t* file, const uint8_t instance_uid[16],
                                                  const uint8_t** found_key, const ulvomxf_key_t* set_key,
                                                  ulvomxf_region_t* value) {
  ULVOMXF_CHECK_ARGS(file && instance_uid && value);
  const ulvomxf_key_t* key = set_key ? set_key : &ulvomxf_key_any_set_using_a_2_byte_local_tag;
  // Set by the visitor when it stops because of an error, since the walk itself reports success
  // for every stop.
  ulvomxf_status_t failure = ULVOMXF_OK;
  ulvomxf_status_t st = forEachMatching(__func__, file->header_region, key, [&](const Klv& klv) {
    uint8_t ls = 0;
    if (ulvomxf_local_set_length_length_from_ul(klv.key, &ls)) {
      // Inside the lambda __func__ would name its call operator, so the entry's name is written
      // out.
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: invalid length coding", "ulvomxf_find_set_by_instance_uid");
      failure = ULVOMXF_ERR_INVALID_DATA;
      return true;
    }
    const uint8_t* uid = nullptr;
    ulvomxf_status_t r = readUid(file, klv.value, &ulvomxf_key_instance_uid, ls, &uid);
    // A set without an instance UID cannot be the wanted one and is passed over; other read errors
    // end the search.
    if (r == ULVOMXF_ERR_NO_MATCHING_KEY) {
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: no instance UID in set", "ulvomxf_find_set_by_instance_uid");
      return false;
    }
    if (r) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error parsing tag length: %ld (%s)", "ulvomxf_find_set_by_instance_uid",
                  static_cast<long>(r), ulvomxf_strerror(r));
      failure = ULVOMXF_ERR_INVALID_DATA;
      return true;
    }
    if (memcmp(uid, instance_uid, 16) != 0) return false;
    *value = klv.value;
    if (found_key) *found_key = klv.key;
    return true;
  });
  // Must come before st is used, because st is 0 after a visitor error.
  if (failure) return failure;
  if (st == ULVOMXF_ERR_NO_MATCHING_KEY) ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: desired section not found", __func__);
  if (st == ULVOMXF_ERR_INVALID_DATA) ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: length error in header metadata", __func__);
  return st;
}

// Starts from the key record's default tag and replaces it if the primer maps the key to another
// one. A key that is missing from the primer still gives success with the default, so the status
// does not tell whether it was registered.
ulvomxf_status_t ulvomxf_get_local_tag(ulvomxf_file_t* file, uint8_t tag[2], const ulvomxf_key_t* key, int use_primer) {
  ULVOMXF_CHECK_ARGS(file && tag && key);
  tag[0] = key->local_tag[0];
  tag[1] = key->local_tag[1];
  if (!use_primer || regionEmpty(file->primer)) return ULVOMXF_OK;
  uint32_t count = 0;
  ulvomxf_status_t st = primerEntries(__func__, file->primer, &count);
  if (st) return st;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = file->primer.data + 8 + uint64_t{i} * 18;
    // The entry's key starts after its two tag bytes. The comparison honours the key's mask, and
    // the first matching entry wins.
    if (ulvomxf_check_key(entry + 2, key) == ULVOMXF_OK) {
      tag[0] = entry[0];
      tag[1] = entry[1];
      return ULVOMXF_OK;
    }
  }
  return ULVOMXF_OK;
}

// item receives the address of the tag, not of the value. Each item is its tag, a length field and
// a value: with two-byte lengths and a 16-byte value, it takes 2 + 2 + 16 = 20 bytes.
ulvomxf_status_t ulvomxf_find_local_tag(ulvomxf_file_t* file, uint8_t** item, const ulvomxf_region_t* set,
                                        const uint8_t tag[2], uint8_t length_size) {
  ULVOMXF_CHECK_ARGS(file && item && set && tag);
  if (length_size > 8) return ULVOMXF_ERR_OUT_OF_RANGE;
  if (regionEmpty(*set)) return ULVOMXF_ERR_NO_MATCHING_KEY;
  uint64_t pos = 0;
  for (;;) {
    const uint64_t remaining = set->length - pos;
    uint64_t len = 0;
    // Reset for every item because BER decoding overwrites it with the size it found, which would
    // make the next item read as a fixed-size field.
    uint8_t fs = length_size;
    // Two tag bytes and one length byte are the least an item can have, so one or two stray bytes
    // at the end of the set are an error.
    if (remaining < 3 || ulvomxf_parse_length(set->data + pos + 2, remaining - 2, &len, &fs)) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: found invalid local tag at offset %" PRIu64, __func__, pos);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    uint64_t size = 0;
    // Checked before the tags are compared, so a returned item lies completely inside the set.
    if (!addChecked(2 + uint64_t{fs}, len, &size) || size > remaining) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: found invalid local tag length %llu, remaining %llu", __func__,
                  static_cast<unsigned long long>(len), static_cast<unsigned long long>(remaining));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    if (set->data[pos] == tag[0] && set->data[pos + 1] == tag[1]) {
      ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: found tag %02x %02x", __func__, tag[0], tag[1]);
      *item = set->data + pos;
      return ULVOMXF_OK;
    }
    // The only way to finish without a match is an item that ends exactly at the set's end.
    // Leaving here also means the next round has at least one byte remaining.
    if (size == remaining) return ULVOMXF_ERR_NO_MATCHING_KEY;
    pos += size;
  }
}

// length_size goes in as the set's coding and comes out as the size of the field just read. For a
// set with BER lengths the caller puts it back to 0 before the next lookup, or the size of this
// field would be taken as a fixed one.
ulvomxf_status_t ulvomxf_find_local_tag_via_key(ulvomxf_file_t* file, ulvomxf_region_t* value,
                                                const ulvomxf_region_t* set, const ulvomxf_key_t* key,
                                                uint8_t* length_size, int use_primer) {
  ULVOMXF_CHECK_ARGS(file && value && set && key && length_size);
  uint8_t tag[2];
  ulvomxf_status_t st = ulvomxf_get_local_tag(file, tag, key, use_primer);
  if (st) return st;
  uint8_t* item = nullptr;
  st = ulvomxf_find_local_tag(file, &item, set, tag, *length_size);
  if (st) return st;
  // find_local_tag has checked that the whole item lies inside the set.
  const uint64_t remaining = set->length - static_cast<uint64_t>(item - set->data);
  // The length is decoded a second time because the tag search returns only the item's address.
  uint64_t len = 0;
  uint8_t fs = *length_size;
  st = ulvomxf_parse_length(item + 2, remaining - 2, &len, &fs);
  if (st) return st;
  *length_size = fs;
  *value = {item + 2 + fs, len};
  return ULVOMXF_OK;
}

// limit is the room in destination. A longer value is refused as a whole with nothing copied, and
// count is written only on success.
ulvomxf_status_t ulvomxf_read_local_tag_bin_via_key(ulvomxf_file_t* file, const ulvomxf_region_t* set,
                                                    const ulvomxf_key_t* key, uint8_t* length_size, int use_primer,
                                                    uint8_t* destination, uint64_t limit, uint64_t* count) {
  ULVOMXF_CHECK_ARGS(file && set && key && length_size && destination && count);
  ulvomxf_region_t v{};
  ulvomxf_status_t st = findItemOfKey(__func__, file, &v, set, key, length_size, use_primer);
  if (st) {
    if (st == ULVOMXF_ERR_NO_MATCHING_KEY) ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: error getting %s", __func__, key->item_name);
    return st;
  }
  if (v.length > limit) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %s length exceeds limit %lu", __func__, key->item_name,
                static_cast<unsigned long>(limit));
    return ULVOMXF_ERR_NO_SPACE;
  }
  // An item with an empty value is a success with a count of zero.
  if (v.length) memcpy(destination, v.data, v.length);
  *count = v.length;
  return ULVOMXF_OK;
}

// Turns a missing item into success with present at 0, leaving destination and count as they were.
// Other errors are passed on, also with present at 0.
ulvomxf_status_t ulvomxf_read_optional_local_tag_bin_via_key(ulvomxf_file_t* file, const ulvomxf_region_t* set,
                                                             const ulvomxf_key_t* key, uint8_t* length_size,
                                                             int use_primer, uint8_t* destination, uint64_t limit,
                                                             uint64_t* count, uint8_t* present) {
  ULVOMXF_CHECK_ARGS(present);
  *present = 0;
  ulvomxf_status_t st =
      ulvomxf_read_local_tag_bin_via_key(file, set, key, length_size, use_primer, destination, limit, count);
  if (st == ULVOMXF_ERR_NO_MATCHING_KEY) return ULVOMXF_OK;
  if (st == ULVOMXF_OK) *present = 1;
  return st;
}

// The value must have exactly the given size; shorter values are refused as well as longer ones,
// so success means destination was filled completely. The tag is looked up through the primer.
ulvomxf_status_t ulvomxf_read_local_tag_fixed_len_bin_via_key(ulvomxf_file_t* file, const ulvomxf_region_t* set,
                                                              const ulvomxf_key_t* key, uint8_t* length_size,
                                                              uint8_t* destination, uint64_t size) {
  ULVOMXF_CHECK_ARGS(file && set && key && length_size && destination);
  ulvomxf_region_t v{};
  ulvomxf_status_t st = findItemOfKey(__func__, file, &v, set, key, length_size, 1);
  if (st) return st;
  if (v.length != size) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: unexpected size of %s", __func__, key->item_name);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (size) memcpy(destination, v.data, size);
  return ULVOMXF_OK;
}

// Because absence leaves destination untouched, a caller can store a default there first and need
// not look at present.
ulvomxf_status_t ulvomxf_read_optional_local_tag_fixed_len_bin_via_key(ulvomxf_file_t* file,
                                                                       const ulvomxf_region_t* set,
                                                                       const ulvomxf_key_t* key, uint8_t* length_size,
                                                                       uint8_t* destination, uint64_t size,
                                                                       uint8_t* present) {
  ULVOMXF_CHECK_ARGS(present);
  *present = 0;
  ulvomxf_status_t st = ulvomxf_read_local_tag_fixed_len_bin_via_key(file, set, key, length_size, destination, size);
  if (st == ULVOMXF_ERR_NO_MATCHING_KEY) return ULVOMXF_OK;
  if (st == ULVOMXF_OK) *present = 1;
  return st;
}

// The eight bytes are two big-endian 32-bit numbers, numerator first: 00 00 61 A8 00 00 03 E9 is
// 25000/1001. value is written only after the full item was read.
ulvomxf_status_t ulvomxf_read_local_tag_rational_via_key(ulvomxf_file_t* file, const ulvomxf_region_t* set,
                                                         const ulvomxf_key_t* key, uint8_t* length_size,
                                                         ulvomxf_rational_t* value) {
  ULVOMXF_CHECK_ARGS(value);
  uint8_t bytes[8];
  ulvomxf_status_t st = ulvomxf_read_local_tag_fixed_len_bin_via_key(file, set, key, length_size, bytes, 8);
  if (st) return st;
  value->numerator = be32(bytes);
  value->denominator = be32(bytes + 4);
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_read_optional_local_tag_rational_via_key(ulvomxf_file_t* file, const ulvomxf_region_t* set,
                                                                  const ulvomxf_key_t* key, uint8_t* length_size,
                                                                  ulvomxf_rational_t* value, uint8_t* present) {
  ULVOMXF_CHECK_ARGS(present);
  *present = 0;
  // The inner call leaves value alone when the item is missing, so an earlier value survives with
  // present at 0.
  ulvomxf_status_t st = ulvomxf_read_local_tag_rational_via_key(file, set, key, length_size, value);
  if (st == ULVOMXF_ERR_NO_MATCHING_KEY) return ULVOMXF_OK;
  if (st == ULVOMXF_OK) *present = 1;
  return st;
}

// The bytes are copied in the order in which the file holds them, with no conversion to the
// machine's byte order.
ulvomxf_status_t ulvomxf_read_local_tag_utf16_string_via_key(ulvomxf_file_t* file, const ulvomxf_region_t* set,
                                                             const ulvomxf_key_t* key, uint8_t* length_size,
                                                             int use_primer, ulvomxf_utf16_string_t* value) {
  ULVOMXF_CHECK_ARGS(value);
  uint64_t count = 0;
  ulvomxf_status_t st = ulvomxf_read_local_tag_bin_via_key(file, set, key, length_size, use_primer, value->data,
                                                           sizeof value->data, &count);
  if (st) return st;
  // Counts bytes, not characters: a string of two UTF-16 units has length 4. The cast cannot lose
  // anything as long as the buffer, which bounds count, is itself smaller than 4 GiB.
  value->length = static_cast<uint32_t>(count);
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_read_optional_local_tag_utf16_string_via_key(ulvomxf_file_t* file,
                                                                      const ulvomxf_region_t* set,
                                                                      const ulvomxf_key_t* key, uint8_t* length_size,
                                                                      ulvomxf_utf16_string_t* value,
                                                                      uint8_t* present) {
  ULVOMXF_CHECK_ARGS(file && set && key && length_size && value && present);
  *present = 0;
  ulvomxf_region_t v{};
  ulvomxf_status_t st = findItemOfKey(__func__, file, &v, set, key, length_size, 1);
  if (st == ULVOMXF_ERR_NO_MATCHING_KEY) return ULVOMXF_OK;
  if (st) return st;
  // A string that is too long is invalid data here, while the required form reports it as lack of
  // space, so callers of the two see different codes for the same input.
  if (v.length > sizeof value->data) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %s length %lu exceeds limit %lu", __func__, key->item_name,
                static_cast<unsigned long>(v.length), static_cast<unsigned long>(sizeof value->data));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  memcpy(value->data, v.data, v.length);
  value->length = static_cast<uint32_t>(v.length);
  *present = 1;
  return ULVOMXF_OK;
}

// Needs header_region to be loaded. Until it has run successfully, tag lookups that ask for the
// primer fall back to default tags.
ulvomxf_status_t ulvomxf_find_primer_pack(ulvomxf_file_t* file) {
  ULVOMXF_CHECK_ARGS(file);
  ulvomxf_region_t v{};
  uint8_t fs = 0;
  // Cleared first so that a failure leaves no primer rather than one pointing into earlier header
  // data.
  file->primer = {};
  ulvomxf_status_t st = ulvomxf_find_section_with_len(file, &v, &fs, &file->header_region, &ulvomxf_key_primer_pack);
  if (st == ULVOMXF_OK) {
    uint32_t count = 0;
    st = primerEntries(__func__, v, &count);
  }
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: primer pack error", __func__);
    return st;
  }
  // Stored only after the entry size and count were checked; it still refers to the header buffer,
  // so it must be found again when that buffer is refilled.
  file->primer = v;
  return ULVOMXF_OK;
}

// The reverse of ulvomxf_get_local_tag: from a tag to the 16-byte key registered for it. The
// result points into the primer value, and the first entry with the tag wins.
ulvomxf_status_t ulvomxf_find_tag_in_primerpack(const uint8_t** ul, const uint8_t tag[2],
                                                const ulvomxf_region_t* primer_value) {
  ULVOMXF_CHECK_ARGS(ul && tag && primer_value);
  if (regionEmpty(*primer_value)) return ULVOMXF_ERR_NO_MATCHING_KEY;
  uint32_t count = 0;
  if (ulvomxf_batch_check(primer_value, 18, &count)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s detected wrong primer pack batch", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = primer_value->data + 8 + uint64_t{i} * 18;
    if (entry[0] == tag[0] && entry[1] == tag[1]) {
      *ul = entry + 2;
      return ULVOMXF_OK;
    }
  }
  return ULVOMXF_ERR_NO_MATCHING_KEY;
}

// Rewrites the tags of a set in place from the source primer's numbering to that of the handle's
// primer, going from tag to key to tag. Tags keep their two-byte size, so no item moves. An error
// partway leaves the items before it already rewritten, so the set should then be discarded.
ulvomxf_status_t ulvomxf_remap_local_tags(ulvomxf_file_t* file, ulvomxf_region_t* set,
                                          const ulvomxf_region_t* source_primer_value, uint8_t length_size) {
  ULVOMXF_CHECK_ARGS(file && set && source_primer_value);
  if (length_size > 8) return ULVOMXF_ERR_OUT_OF_RANGE;
  if (regionEmpty(*set)) return ULVOMXF_OK;
  uint64_t pos = 0;
  while (pos < set->length) {
    const uint64_t remaining = set->length - pos;
    uint64_t len = 0;
    uint8_t fs = length_size;
    uint64_t size = 0;
    if (remaining < 3 || ulvomxf_parse_length(set->data + pos + 2, remaining - 2, &len, &fs) ||
        !addChecked(2 + uint64_t{fs}, len, &size) || size > remaining)
      return ULVOMXF_ERR_INVALID_DATA;
    const uint8_t* ul = nullptr;
    // A tag unknown to the source primer stops the remapping, because its meaning cannot be
    // established.
    ulvomxf_status_t st = ulvomxf_find_tag_in_primerpack(&ul, set->data + pos, source_primer_value);
    if (st) return st;
    ulvomxf_key_t key{};
    memcpy(key.ul, ul, 16);
    // A full mask makes the primer lookup compare all 16 key bytes exactly.
    memset(key.mask, 0xFF, 16);
    // The old tag serves as the default, so an item whose key the handle's primer does not list
    // keeps its tag.
    key.local_tag[0] = set->data[pos];
    key.local_tag[1] = set->data[pos + 1];
    key.item_name = "remapped item";
    uint8_t tag[2];
    st = ulvomxf_get_local_tag(file, tag, &key, 1);
    if (st) return st;
    set->data[pos] = tag[0];
    set->data[pos + 1] = tag[1];
    pos += size;
  }
  return ULVOMXF_OK;
}

// Follows the list entry at index to the identification set with that instance UID, and copies
// that set's generation UID. The identification_set output is optional.
ulvomxf_status_t ulvomxf_find_generation_uid_by_index(ulvomxf_file_t* file, uint8_t generation_uid[16],
                                                      ulvomxf_region_t* identification_set, int64_t index) {
  ULVOMXF_CHECK_ARGS(file && generation_uid);
  const ulvomxf_region_t& list = file->identifications;
  if (list.length >= 8 && be32(list.data + 4) != 16) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s detected wrong identification length %lu", __func__,
                static_cast<unsigned long>(be32(list.data + 4)));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  uint32_t count = 0;
  if (ulvomxf_batch_check(&list, 16, &count)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s detected invalid identification list", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // A negative index means the last entry: with three entries, -1 becomes 2. An empty list leaves
  // it at -1, which the range check below refuses.
  if (index < 0) index = static_cast<int64_t>(count) - 1;
  if (index < 0 || index >= static_cast<int64_t>(count)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s index requested %ld, count %lu", __func__, static_cast<long>(index),
                static_cast<unsigned long>(count));
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  // A malformed primer is reported here, before the walk, since the item lookups below depend on
  // it.
  if (!regionEmpty(file->primer)) {
    uint32_t n = 0;
    if (primerEntries(__func__, file->primer, &n)) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error getting instance uid local tag", __func__);
      return ULVOMXF_ERR_INVALID_DATA;
    }
  }
  const uint8_t* wanted = list.data + 8 + static_cast<uint64_t>(index) * 16;
  ulvomxf_status_t failure = ULVOMXF_OK;
  ulvomxf_status_t st = forEachMatching(__func__, file->header_region, &ulvomxf_key_identification_set,
                                        [&](const Klv& klv) {
    const uint8_t* uid = nullptr;
    ulvomxf_status_t r = readUid(file, klv.value, &ulvomxf_key_instance_uid, 2, &uid);
    // Here a set without an instance UID ends the search with an error, unlike in
    // ulvomxf_find_set_by_instance_uid, which passes over such sets.
    if (r) {
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: no instance UID in identification set",
                  "ulvomxf_find_generation_uid_by_index");
      failure = r;
      return true;
    }
    if (memcmp(uid, wanted, 16) != 0) return false;
    const uint8_t* gen = nullptr;
    r = readUid(file, klv.value, &ulvomxf_key_this_generation_uid, 2, &gen);
    if (r) {
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: no this generation uid in identification set",
                  "ulvomxf_find_generation_uid_by_index");
      failure = r;
      return true;
    }
    memcpy(generation_uid, gen, 16);
    if (identification_set) *identification_set = klv.value;
    return true;
  });
  if (failure) return failure;
  if (st) ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: identification set error", __func__);
  return st;
}

// A negative index is resolved now and the resulting position is stored, so -1 with three entries
// stores 2. On failure the previous choice stays in force.
ulvomxf_status_t ulvomxf_set_active_generation_index(ulvomxf_file_t* file, int64_t index) {
  ULVOMXF_CHECK_ARGS(file);
  uint32_t count = 0;
  if (ulvomxf_batch_check(&file->identifications, 16, &count)) return ULVOMXF_ERR_INVALID_DATA;
  if (index < 0) index = static_cast<int64_t>(count) - 1;
  if (index >= static_cast<int64_t>(count) || index < 0) return ULVOMXF_ERR_OUT_OF_RANGE;
  file->active_generation = index;
  return ULVOMXF_OK;
}

// The batch lists instance UIDs, and index picks one of them, with a negative value meaning the
// last. ber_lengths is set to 1 when the found set codes its item lengths in BER and to 0 when
// they are two bytes, which the caller needs to read the set's items.
ulvomxf_status_t ulvomxf_find_dm_by_index(ulvomxf_file_t* file, const ulvomxf_region_t* batch,
                                          ulvomxf_region_t* value, uint8_t* ber_lengths, int64_t index) {
  ULVOMXF_CHECK_ARGS(file && batch && value && ber_lengths);
  if (batch->length >= 8 && be32(batch->data + 4) != 16) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s detected wrong metadata length %lu", __func__,
                static_cast<unsigned long>(be32(batch->data + 4)));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  uint32_t count = 0;
  if (ulvomxf_batch_check(batch, 16, &count)) return ULVOMXF_ERR_INVALID_DATA;
  if (index < 0) index = static_cast<int64_t>(count) - 1;
  if (index < 0 || index >= static_cast<int64_t>(count)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s index requested %ld, count %lu", __func__, static_cast<long>(index),
                static_cast<unsigned long>(count));
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  const uint8_t* wanted = batch->data + 8 + static_cast<uint64_t>(index) * 16;
  ulvomxf_status_t failure = ULVOMXF_OK;
  ulvomxf_status_t st = forEachMatching(__func__, file->header_region, &ulvomxf_key_clip_descriptive_metadata,
                                        [&](const Klv& klv) {
    const bool ber = klv.key[5] == 0x13;
    const uint8_t* uid = nullptr;
    ulvomxf_status_t r = readUid(file, klv.value, &ulvomxf_key_instance_uid, ber ? 0 : 2, &uid);
    if (r) {
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: no instance UID in descriptive metadata", "ulvomxf_find_dm_by_index");
      // A set that merely lacks an instance UID is passed over; an item that cannot be read ends
      // the search.
      if (r != ULVOMXF_ERR_NO_MATCHING_KEY) {
        failure = r;
        return true;
      }
      return false;
    }
    if (memcmp(uid, wanted, 16) != 0) return false;
    *value = klv.value;
    *ber_lengths = ber ? 1 : 0;
    return true;
  });
  if (failure) return failure;
  if (st) ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: descriptive metadata section not found", __func__);
  return st;
}

// The tests run in order of precedence: the descriptive metadata framework wins over an XML
// document, and legacy is what remains when neither is found. Both header_region and the primer
// should be set beforehand, since a missing primer hides an XML item. Search errors count as not
// found, so the result is a variant rather than a failure.
ulvomxf_status_t ulvomxf_detect_metadata_variant(ulvomxf_file_t* file) {
  ULVOMXF_CHECK_ARGS(file);
  uint8_t* found = nullptr;
  if (ulvomxf_find_section(file, &found, &file->header_region, &ulvomxf_key_clip_descriptive_metadata_framework) ==
      ULVOMXF_OK) {
    file->metadata_variant = ULVOMXF_METADATA_VARIANT_RDD55;
    file->state_flags |= ULVOMXF_STATE_RDD55;
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: rdd55 detected", __func__);
    return ULVOMXF_OK;
  }
  // The XML document is an item of a set; it has no default tag, so it is registered in the primer.
  bool xml = ulvomxf_find_section(file, &found, &file->header_region, &ulvomxf_key_amwa_xml_metadata) == ULVOMXF_OK;
  uint32_t count = 0;
  // A malformed primer is treated here like one that does not list the key.
  if (!xml && !regionEmpty(file->primer) && primerEntries(__func__, file->primer, &count) == ULVOMXF_OK) {
    for (uint32_t i = 0; i < count && !xml; ++i)
      xml = ulvomxf_check_key(file->primer.data + 8 + uint64_t{i} * 18 + 2, &ulvomxf_key_amwa_xml_metadata) ==
            ULVOMXF_OK;
  }
  if (xml) {
    file->metadata_variant = ULVOMXF_METADATA_VARIANT_XML;
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: xml metadata detected", __func__);
    return ULVOMXF_OK;
  }
  file->metadata_variant = ULVOMXF_METADATA_VARIANT_LEGACY;
  return ULVOMXF_OK;
}

void ulvomxf_dump_hex_address(const uint8_t* bytes, uint64_t count, uint64_t start_address) {
  if (!bytes) return;
  for (uint64_t line = 0; line < count; line += 16) {
    // Sixteen bytes at three characters each take 48. The address takes at most 19 with all 16
    // digits, the prefix and the colon, so the line and its terminator fit.
    char text[16 * 3 + 24];
    int n = snprintf(text, sizeof text, "0x%08llx:", static_cast<unsigned long long>(start_address + line));
    for (uint64_t i = line; i < count && i < line + 16; ++i)
      n += snprintf(text + n, sizeof text - static_cast<size_t>(n), " %02x", bytes[i]);
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s", text);
  }
}

void ulvomxf_dump_hex(const uint8_t* bytes, uint64_t count) {
  if (!bytes) return;
  for (uint64_t line = 0; line < count; line += 16) {
    // Exactly 16 groups of a space and two digits, plus the terminator; a longer line needs a
    // larger buffer.
    char text[16 * 3 + 1];
    int n = 0;
    text[0] = '\0';
    for (uint64_t i = line; i < count && i < line + 16; ++i)
      n += snprintf(text + n, sizeof text - static_cast<size_t>(n), " %02x", bytes[i]);
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s", text);
  }
}

}  // extern "C"
