/*
 * Holds the table of known keys and searches it by label or by item name. The same include file is
 * expanded twice, first to define the records and then to list their addresses, and both searches
 * walk that list from the front, so the first match wins.
 */
#include <cstring>

#include "core/Checks.h"
#include "write/SetWriters.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/klv.h"

// The ul, mask and tag arguments arrive as parenthesised byte lists; writing this macro name
// before one drops the parentheses.
#define ULVOMXF_BYTES(...) __VA_ARGS__

extern "C" {


#define ULVOMXF_KEY(record, name, ul, mask, tag, length, flags, writer) \
  extern const ulvomxf_key_t record = {{ULVOMXF_BYTES ul}, {ULVOMXF_BYTES mask}, {ULVOMXF_BYTES tag}, length, flags, name, ULVOMXF_SET_WRITER(writer)};
// Empty in this pass, because a repeated entry must not define its record twice.
#define ULVOMXF_KEY_AGAIN(record)
#include "ulvomxf/known_keys.inc"
#undef ULVOMXF_KEY
#undef ULVOMXF_KEY_AGAIN

#define ULVOMXF_KEY(record, name, ul, mask, tag, length, flags, writer) &record,
#define ULVOMXF_KEY_AGAIN(record) &record,
// Too few entries would leave null pointers at the end, which the name search would dereference.
extern const ulvomxf_key_t* const ulvomxf_known_key_list[ULVOMXF_KNOWN_KEY_COUNT] = {
#include "ulvomxf/known_keys.inc"
};
#undef ULVOMXF_KEY
#undef ULVOMXF_KEY_AGAIN


const ulvomxf_key_t* ulvomxf_key_from_ul_get(const uint8_t ul[16]) {
  if (!ul) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: NULL pointer as ul", __func__);
    return nullptr;
  }
  for (const ulvomxf_key_t* k : ulvomxf_known_key_list)
    if (ulvomxf_check_key(ul, k) == ULVOMXF_OK) return k;
  return nullptr;
}

const ulvomxf_key_t* ulvomxf_key_from_item_name_get(const char* item_name) {
  if (!item_name) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: NULL pointer as item_name", __func__);
    return nullptr;
  }
  for (const ulvomxf_key_t* k : ulvomxf_known_key_list)
    if (strcmp(k->item_name, item_name) == 0) return k;
  return nullptr;
}

ulvomxf_status_t ulvomxf_ul_from_item_name_get(uint8_t ul[16], const char* item_name) {
  ULVOMXF_CHECK_ARGS(ul && item_name);
  const ulvomxf_key_t* k = ulvomxf_key_from_item_name_get(item_name);
  if (!k) return ULVOMXF_ERR_NO_MATCHING_KEY;
  memcpy(ul, k->ul, 16);
  return ULVOMXF_OK;
}

int ulvomxf_ul_by_item_name_check(const uint8_t ul[16], const char* item_name) {
  if (!ul || !item_name) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: ul (%p) or item_name (%p) is a NULL pointer", __func__,
                static_cast<const void*>(ul), static_cast<const void*>(item_name));
    return 0;
  }
  const ulvomxf_key_t* k = ulvomxf_key_from_item_name_get(item_name);
  // An unknown name cannot contradict the label, so it counts as a match.
  if (!k) return 1;
  return ulvomxf_check_key(ul, k) == ULVOMXF_OK ? 1 : 0;
}

}  // extern "C"
