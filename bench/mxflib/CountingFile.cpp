/*
 * Puts a plain file descriptor behind the MXF library's read callbacks and keeps a tally of what
 * passes through. The callbacks are static functions that find their object again through the user
 * pointer, and each successful read adds to the totals and the list of ranges that distinctBytes()
 * later merges.
 */
#include "CountingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "ulvomxf_support/FdFile.h"

CountingFile::CountingFile(const std::string& path) {
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd_ >= 0 && fstat(fd_, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
}

CountingFile::~CountingFile() {
  if (fd_ >= 0) close(fd_);
}

ulvomxf_callbacks_t CountingFile::callbacks(uint32_t minIo) {
  ulvomxf_callbacks_t cb{};
  cb.read = &CountingFile::read;
  cb.get_file_size = &CountingFile::fileSize;
  // The library gets a raw pointer to this object, so the object has to outlive every use of the
  // callbacks.
  cb.user = this;
  cb.min_io = minIo;
  return cb;
}

void CountingFile::resetCounts() {
  reads_ = bytes_ = 0;
  ranges_.clear();
}

uint64_t CountingFile::distinctBytes() const {
  // Sorts a copy by start, then adds only what lies past the furthest end so far: [0,10), [5,20)
  // and [30,40) give 10 + 10 + 10 = 30, though 35 bytes were read.
  std::vector<std::pair<uint64_t, uint64_t>> r = ranges_;
  std::sort(r.begin(), r.end());
  uint64_t total = 0, end = 0;
  for (const auto& [from, to] : r) {
    const uint64_t start = std::max(from, end);
    if (to > start) total += to - start;
    end = std::max(end, to);
  }
  return total;
}

int64_t CountingFile::read(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                           uint64_t length, void* user) {
  auto* self = static_cast<CountingFile*>(user);
  const int64_t got = mxfsupport::readFd(self->fd_, buffer, offset, position, length);
  if (got < 0) return -1;
  // Ranges are kept as absolute positions, so that both ways of addressing can overlap: in a file
  // of 1000 bytes, offset -100 from the end is 900.
  const int64_t at = position->from_end ? static_cast<int64_t>(self->size_) + position->offset : position->offset;
  ++self->reads_;
  self->bytes_ += static_cast<uint64_t>(got);
  if (got > 0) self->ranges_.emplace_back(static_cast<uint64_t>(at), static_cast<uint64_t>(at) + static_cast<uint64_t>(got));
  return got;
}

int CountingFile::fileSize(int64_t* size, void* user) {
  *size = static_cast<int64_t>(static_cast<CountingFile*>(user)->size_);
  return 0;
}
