/* The public headers compile as C. */
#include "ulvomxf/ulvomxf.h"

int ulvomxf_c_header_check(void);
int ulvomxf_c_header_check(void) {
  ulvomxf_region_t region = {0, 0};
  return (int)region.length + (ulvomxf_known_key_list[0] == &ulvomxf_key_header_partition_pack ? 0 : 1);
}
