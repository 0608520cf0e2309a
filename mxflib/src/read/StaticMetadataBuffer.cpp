// Reservations from the end of a handle's static metadata buffer.
#include <cstring>

#include "core/FileInternal.h"

extern "C" {

ulvomxf_status_t ulvomxf_static_metadata_buffer_reserve(ulvomxf_file_t* file, uint32_t size, void** block) {
  if (!file || !block) return ULVOMXF_ERR_BAD_PARAMETER;
  const uint64_t used = uint64_t{file->static_metadata_fill} + file->static_metadata_reserved;
  const uint64_t room = file->static_metadata_size > used ? file->static_metadata_size - used : 0;
  // Records hold floats and pointers: keep reservations 16-byte aligned.
  const uint64_t want = (uint64_t{size} + 15) & ~uint64_t{15};
  if (!file->static_metadata || want > room) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: requested %lu but only %lu remaining", __func__, static_cast<unsigned long>(size),
                static_cast<unsigned long>(room));
    return ULVOMXF_ERR_NO_SPACE;
  }
  file->static_metadata_reserved += static_cast<uint32_t>(want);
  uint8_t* p = file->static_metadata + file->static_metadata_size - file->static_metadata_reserved;
  memset(p, 0, want);
  *block = p;
  return ULVOMXF_OK;
}

}  // extern "C"
