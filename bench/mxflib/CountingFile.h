#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ulvomxf/reader.h"

// A file behind the MXF library's read callbacks that counts what the library reads through them: calls,
// bytes, and the distinct bytes (a byte read twice counts once). One thread at a time.
class CountingFile {
 public:
  explicit CountingFile(const std::string& path);
  ~CountingFile();
  CountingFile(const CountingFile&) = delete;
  CountingFile& operator=(const CountingFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  uint64_t size() const { return size_; }
  ulvomxf_callbacks_t callbacks(uint32_t minIo = 1);

  void resetCounts();
  uint64_t reads() const { return reads_; }
  uint64_t bytesRead() const { return bytes_; }
  uint64_t distinctBytes() const;

 private:
  static int64_t read(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                      uint64_t length, void* user);
  static int fileSize(int64_t* size, void* user);

  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t reads_ = 0, bytes_ = 0;
  std::vector<std::pair<uint64_t, uint64_t>> ranges_;  // [start, end) of each read
};
