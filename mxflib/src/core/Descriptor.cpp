/*
 * Translates between numeric Bayer pattern codes and 16-byte layout labels, and derives a
 * component depth from a picture coding label. Both pattern directions search the same table by
 * exact comparison, so a row added there serves both. They differ on a miss: one direction
 * substitutes a default label, the other returns an error.
 */
#include <cstring>

#include "core/Checks.h"
#include "ulvomxf/descriptor.h"
#include "ulvomxf/keys.h"

namespace {

struct BayerRow {
  uint32_t code;
  const ulvomxf_key_t* key;
};

// In the order the label-to-code conversion compares them.
const BayerRow kBayer[] = {
    {0x47524247, &ulvomxf_key_cfa_order_green_red_blue_green},
    {0x47425247, &ulvomxf_key_cfa_order_green_blue_red_green},
    {0x52474742, &ulvomxf_key_cfa_order_red_green_green_blue},
    {0x42474752, &ulvomxf_key_cfa_order_blue_green_green_red},
    {0x4D4F4E4F, &ulvomxf_key_cfa_order_none},
};

}  // namespace

extern "C" {

// Returns no status, so a caller learns of an unknown code only through the log: ul then holds the
// blue_green_green_red label, as if that pattern had been asked for.
void ulvomxf_metadata_convert_bayer_pattern_to_cfa_layout(uint32_t code, uint8_t ul[16]) {
  if (!ul) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", __func__);
    return;
  }
  for (const BayerRow& r : kBayer) {
    if (r.code == code) {
      memcpy(ul, r.key->ul, 16);
      return;
    }
  }
  ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid bayer pattern value 0x%08lx, using default", __func__,
              static_cast<unsigned long>(code));
  memcpy(ul, ulvomxf_key_cfa_order_blue_green_green_red.ul, 16);
}

ulvomxf_status_t ulvomxf_metadata_convert_cfa_layout_to_bayer_pattern(const uint8_t ul[16], uint32_t* code) {
  ULVOMXF_CHECK_ARGS(ul && code);
  for (const BayerRow& r : kBayer) {
    // The label must match in all 16 bytes; code is left unwritten if no row does.
    if (memcmp(ul, r.key->ul, 16) == 0) {
      *code = r.code;
      return ULVOMXF_OK;
    }
  }
  ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid bayer pattern UL", __func__);
  return ULVOMXF_ERR_INVALID_DATA;
}

ulvomxf_status_t ulvomxf_component_depth_from_picture_essence_coding(ulvomxf_picture_essence_descriptor* d) {
  ULVOMXF_CHECK_ARGS(d);
  const ulvomxf_key_t* twelve[] = {&ulvomxf_key_ulvoraw_essence_12_bit_coding,
                                   &ulvomxf_key_ulvoraw_essence_12_bit_reverse_coding,
                                   &ulvomxf_key_ulvoraw_essence_12_bit_high_density_coding,
                                   &ulvomxf_key_ulvoraw_essence_12_bit_reverse_high_density_coding};
  const ulvomxf_key_t* thirteen[] = {&ulvomxf_key_ulvoraw_essence_13_bit_coding,
                                     &ulvomxf_key_ulvoraw_essence_13_bit_high_density_coding,
                                     &ulvomxf_key_ulvocore_cbe_standard_profile,
                                     &ulvomxf_key_ulvocore_vbe_standard_profile};
  // A label found in neither list leaves component_depth as it was, and the result is still
  // ULVOMXF_OK.
  for (const ulvomxf_key_t* k : twelve)
    if (memcmp(d->picture_essence_coding, k->ul, 16) == 0) d->component_depth = 12;
  for (const ulvomxf_key_t* k : thirteen)
    if (memcmp(d->picture_essence_coding, k->ul, 16) == 0) d->component_depth = 13;
  return ULVOMXF_OK;
}

}  // extern "C"
