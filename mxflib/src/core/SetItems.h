// Reading the items of a header-metadata set: lookup through the primer, the length rule and what a
// missing or malformed item logs, in one place for every reader of the library.
#pragma once

#include <cstdint>

#include "core/FileInternal.h"
#include "ulvomxf/klv.h"

namespace ulvomxf {

enum class ItemNeed : uint8_t {
  Required,  // absent: -6, logged "error finding"
  Optional,  // absent: 0 with *present false; other lookup errors logged "error reading"
  Quiet,     // absent: -6; lookup errors returned unlogged (the caller names them)
};

// Item lengths of a local set are 2-byte (2) or BER (0); kUniversalSet looks the key up as a 16-byte label.
constexpr uint8_t kUniversalSet = 0xFF;

struct ItemRule {
  const char* fn;     // named in "invalid tag for" messages; null: a wrong length is refused unlogged
  uint64_t size = 0;  // required value length; 0 takes any
  ItemNeed need = ItemNeed::Required;
  uint8_t lengthSize = 2;
};

// Finds `key` in the set; a length other than rule.size is -9 ("invalid tag for"). *v is empty when absent.
ulvomxf_status_t setItem(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key,
                         const ItemRule& rule, ulvomxf_region_t* v, bool* present = nullptr);

// setItem, then copies rule.size bytes (rule.size must not be 0) when the item is there.
ulvomxf_status_t setItemCopy(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key,
                             const ItemRule& rule, void* out, bool* present = nullptr);

// A UTF-16 text item; -9 (unlogged) when it is longer than the string holds.
ulvomxf_status_t setItemText(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key,
                             const ItemRule& rule, ulvomxf_utf16_string_t* out, bool* present = nullptr);

}  // namespace ulvomxf
