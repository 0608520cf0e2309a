// Reads through the caller's read callback: into a caller's buffer, or into the scratch buffer aligned
// to min_io.
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "read/FileRead.h"

#include "ulvomxf/library.h"

namespace ulvomxf::reader {

ulvomxf_file_t* newReadFile(const ulvomxf_callbacks_t* callbacks, uint32_t options, ulvomxf_status_t* status) {
  ulvomxf_file_t* file = ulvomxf_file_alloc(nullptr);
  if (!file) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "allocation of administration data structure failed");
    *status = ULVOMXF_ERR_ALLOCATION;
    return nullptr;
  }
  // The callback table is copied, so the caller's struct may go away, but what its pointers refer
  // to must outlive the handle.
  file->callbacks = *callbacks;
  // The window arithmetic divides by min_io, and 1 means no alignment.
  if (file->callbacks.min_io == 0) file->callbacks.min_io = 1;
  ulvomxf_status_t st = ulvomxf_file_init(file, options, callbacks->alloc);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "ulvomxf_init failed: %d", static_cast<int>(st));
    *status = st;
    // The handle already exists when init fails, so it must be released here, as the caller gets
    // only null.
    ulvomxf_release(file);
    return nullptr;
  }
  return file;
}

}  // namespace ulvomxf::reader

extern "C" {

// Returns the bytes read, fewer than asked at the end of the file, or a negative status. A
// negative position counts from the end of the file.
int64_t ulvomxf_file_read(ulvomxf_file_t* file, ulvomxf_media_buffer_t* buffer, uint64_t buffer_offset,
                          int64_t position, uint64_t length) {
  ULVOMXF_CHECK_ARGS(file && buffer);
  if (!file->callbacks.read) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "Error: %s no read callback set", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  if (length == 0) return 0;
  // A buffer size of 0 means unknown and is not checked. The subtraction avoids overflow: offset
  // 90 and length 20 in a 100-byte buffer fail, as 20 > 10.
  if (buffer->size && (buffer_offset > buffer->size || length > buffer->size - buffer_offset)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: read of %" PRIu64 " bytes at %" PRIu64 " exceeds buffer of %u", __func__, length,
                buffer_offset, buffer->size);
    return ULVOMXF_ERR_INTERNAL;
  }
  ulvomxf_file_position_t pos{position, 0};
  if (position < 0) {
    if (file->file_size > 0) {
      // With a size of 1000, position -100 becomes 900. A start before the file gives 0 bytes.
      pos.offset = position + file->file_size;
      if (pos.offset < 0) return 0;
    } else {
      // With the size unknown the offset stays negative and the callback has to resolve it from
      // the end.
      pos.from_end = 1;
    }
  }
  uint64_t gathered = 0;
  // The callback may deliver less than asked, so it is called again for the rest.
  while (gathered < length) {
    if (!pos.from_end && file->file_size > 0 && static_cast<uint64_t>(pos.offset) + gathered >= static_cast<uint64_t>(file->file_size))
      break;
    // From -100 only 100 bytes exist, and going on would bring the offset to 0 or beyond.
    if (pos.from_end && gathered >= static_cast<uint64_t>(-position)) break;
    ulvomxf_file_position_t at{pos.offset + static_cast<int64_t>(gathered), pos.from_end};
    const int64_t r = file->callbacks.read(buffer, buffer_offset + gathered, &at, length - gathered, file->callbacks.user);
    if (r < 0) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "error during read (%d/%s)", errno, strerror(errno));
      return ULVOMXF_ERR_READ;
    }
    if (r == 0) break;
    // Accepting more would make length - gathered wrap on the next round.
    if (static_cast<uint64_t>(r) > length - gathered) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: read callback returned more bytes than asked", __func__);
      return ULVOMXF_ERR_READ;
    }
    gathered += static_cast<uint64_t>(r);
  }
  return static_cast<int64_t>(gathered);
}

// With min_io 512, position 1000 and length 100, the read starts at 512 with lead 488, and 588
// bytes round up to 1024. *data points into the scratch buffer, so the next window overwrites it.
ulvomxf_status_t ulvomxf_read_window(ulvomxf_file_t* file, uint64_t position, uint64_t length, const uint8_t** data,
                                     uint64_t* got) {
  const uint64_t mio = file->callbacks.min_io ? file->callbacks.min_io : 1;
  const uint64_t aligned = position - position % mio;
  const uint64_t lead = position - aligned;
  uint64_t total = lead + length;
  if (total % mio) total += mio - total % mio;
  if (total > file->scratch.size || !file->scratch.data) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s:%d error: read size %lu > buffer size %lu", __func__, __LINE__,
                static_cast<unsigned long>(total), static_cast<unsigned long>(file->scratch.size));
    return ULVOMXF_ERR_INTERNAL;
  }
  // A larger value would turn negative in the cast and be taken as a position from the end.
  if (aligned > static_cast<uint64_t>(INT64_MAX)) return ULVOMXF_ERR_INVALID_DATA;
  const int64_t r = ulvomxf_file_read(file, &file->scratch, 0, static_cast<int64_t>(aligned), total);
  if (r < 0) return static_cast<ulvomxf_status_t>(r);
  file->rd.cursor = aligned;
  *data = file->scratch.data + lead;
  *got = static_cast<uint64_t>(r) > lead ? static_cast<uint64_t>(r) - lead : 0;
  // Rounding up may load bytes past the request, and these are not reported. Fewer than length is
  // possible at the file end, so callers must check *got.
  if (*got > length) *got = length;
  return ULVOMXF_OK;
}

}  // extern "C"
