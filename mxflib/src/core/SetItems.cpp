/*
 * Looks up one item in a metadata set and turns the outcome into a status under the caller's rule.
 * setItem does the search, the logging and the length check; the other two call it and copy the
 * value into the caller's storage once it has passed. A missing optional item counts as success
 * and copies nothing, so a caller that must tell the difference has to pass present.
 */
#include "core/SetItems.h"

#include <cstring>

namespace ulvomxf {

ulvomxf_status_t setItem(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key,
                         const ItemRule& rule, ulvomxf_region_t* v, bool* present) {
  uint8_t fs = rule.lengthSize == kUniversalSet ? 0 : rule.lengthSize;
  *v = {};
  ulvomxf_status_t st = rule.lengthSize == kUniversalSet ? ulvomxf_find_section_with_len(file, v, &fs, &set, &key)
                                                         : ulvomxf_find_local_tag_via_key(file, v, &set, &key, &fs, 1);
  // Set before the length check, so present can be true together with ULVOMXF_ERR_INVALID_DATA.
  if (present) *present = st == ULVOMXF_OK;
  if (st) {
    *v = {};
    if (st == ULVOMXF_ERR_NO_MATCHING_KEY && rule.need == ItemNeed::Optional) return ULVOMXF_OK;
    if (rule.need != ItemNeed::Quiet)
      ulvomxf_log(ULVOMXF_LOG_ERROR,
                  rule.need == ItemNeed::Required ? "error finding %s: %ld (%s)" : "error reading %s: %ld (%s)",
                  key.item_name, static_cast<long>(st), ulvomxf_strerror(st));
    return st;
  }
  if (rule.size && v->length != rule.size) {
    if (rule.fn) ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid tag for %s", rule.fn, key.item_name);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  return ULVOMXF_OK;
}

ulvomxf_status_t setItemCopy(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key,
                             const ItemRule& rule, void* out, bool* present) {
  ulvomxf_region_t v{};
  bool found = false;
  const ulvomxf_status_t st = setItem(file, set, key, rule, &v, &found);
  // Stricter than in setItem: an item of the wrong length is reported as not present, so true
  // means that out was written.
  if (present) *present = found && !st;
  if (!st && found) memcpy(out, v.data, rule.size);
  return st;
}

ulvomxf_status_t setItemText(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key,
                             const ItemRule& rule, ulvomxf_utf16_string_t* out, bool* present) {
  ulvomxf_region_t v{};
  bool found = false;
  ulvomxf_status_t st = setItem(file, set, key, rule, &v, &found);
  if (present) *present = found;
  if (st || !found) return st;
  // Checked before the copy, so a text that is too long leaves out unchanged.
  if (v.length > sizeof out->data) return ULVOMXF_ERR_INVALID_DATA;
  memcpy(out->data, v.data, v.length);
  out->length = static_cast<uint32_t>(v.length);
  return ULVOMXF_OK;
}

}  // namespace ulvomxf
