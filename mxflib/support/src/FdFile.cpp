/*
 * Serves the library's read callbacks from an open descriptor: the static functions get the FdFile
 * back through `user` and readFd does the positional read. The descriptor is neither opened nor
 * closed here.
 */
#include "ulvomxf_support/FdFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include "ulvomxf_support/ReadCallbacks.h"

namespace mxfsupport {

int64_t readFd(int fd, ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
               uint64_t length) {
  off_t at = position->offset;
  if (position->from_end) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return -1;
    // An offset from the end is normally negative: size 1000 and offset -100 read at 900.
    at = st.st_size + position->offset;
  }
  if (at < 0) return -1;
  // pread leaves the descriptor's own position alone. It may return fewer bytes than asked, and 0
  // at the end of the file.
  const ssize_t n = pread(fd, buffer->data + offset, length, at);
  return n < 0 ? -1 : n;
}

int64_t FdFile::read(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                     uint64_t length, void* user) {
  return readFd(static_cast<const FdFile*>(user)->fd, buffer, offset, position, length);
}

int FdFile::fileSize(int64_t* size, void* user) {
  struct stat st {};
  if (fstat(static_cast<const FdFile*>(user)->fd, &st) != 0) return -1;
  *size = st.st_size;
  return 0;
}

// The record keeps a pointer to this object, which must outlive its use.
ulvomxf_callbacks_t FdFile::callbacks() { return readCallbacks(&FdFile::read, &FdFile::fileSize, this); }

}  // namespace mxfsupport
