/* The primer pack of a new file. */
#ifndef ULVOMXF_PRIMER_WRITER_H
#define ULVOMXF_PRIMER_WRITER_H

#include "ulvomxf/types.h"

#ifdef __cplusplus
extern "C" {
#endif
typedef struct ulvomxf_primer_config {
  int has_picture;
  uint32_t picture_container_type; /* 1, 2 ULVORAW, 3 MPEG, 5 ProRes, 7, 8 ULVOCORE */
  uint32_t static_variant;         /* 1 legacy header, 2 XML, 3 clip metadata sets */
  int streaming;
} ulvomxf_primer_config_t;
/* Writes the primer pack of a new file and makes it the handle's primer for all later tag lookups
 * (the buffer must stay valid while the handle writes). Static tags are kept; keys without one get
 * dynamic tags from 0x8000 up. */
int64_t ulvomxf_write_primer_pack(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, const ulvomxf_primer_config_t* config);
#ifdef __cplusplus
}
#endif

#endif
