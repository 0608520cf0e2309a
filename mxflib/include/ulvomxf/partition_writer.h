/* Partition packs, fill items and the random index pack of a new file. */
#ifndef ULVOMXF_PARTITION_WRITER_H
#define ULVOMXF_PARTITION_WRITER_H

#include "ulvomxf/types.h"

#ifdef __cplusplus
extern "C" {
#endif
/* Values of one partition pack as written. */
typedef struct ulvomxf_partition_values {
  uint8_t kind;   /* 2 header, 3 body, 4 footer */
  uint8_t status; /* 1 open incomplete, 2 closed incomplete, 4 closed complete */
  uint32_t kag_size;
  uint64_t this_partition;
  uint64_t previous_partition;
  uint64_t footer_partition;
  uint64_t header_byte_count;
  uint64_t index_byte_count;
  uint32_t index_sid;
  uint64_t body_offset;
  uint32_t body_sid;
  uint32_t container_count;
  const uint8_t (*containers)[16]; /* essence container labels in their order */
  int list_multiple_mappings;      /* the multiple-mappings label first */
} ulvomxf_partition_values_t;

/* A partition pack (108 + 16 x labels bytes with key and length). */
int64_t ulvomxf_write_partition_pack(ulvomxf_wbuffer_t* buffer, const ulvomxf_partition_values_t* values);
/* A KLV fill item of exactly `total` bytes (at least 20) with a zeroed value. */
int64_t ulvomxf_write_fill(ulvomxf_wbuffer_t* buffer, uint64_t total);

typedef struct ulvomxf_rip_entry {
  uint32_t body_sid;
  uint64_t byte_offset;
} ulvomxf_rip_entry_t;
/* The random index pack: the entries given (header first, footer last) and the overall length. */
int64_t ulvomxf_write_random_index_pack(ulvomxf_wbuffer_t* buffer, const ulvomxf_rip_entry_t* entries, uint32_t count);
#ifdef __cplusplus
}
#endif

#endif
