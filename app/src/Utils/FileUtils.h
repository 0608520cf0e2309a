#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace FileUtils {

// Files larger than this are refused before anything is allocated.
inline constexpr std::uint64_t kMaxReadFileBytes = 256ull * 1024 * 1024;

// The whole file (UTF-8 path). A failed open or read throws DalvLib::ErrorValue with the file reader's
// result; a file above kMaxReadFileBytes, or one that changes size while it is read, throws
// DalvLib::ErrorValue FILE_IO_ERROR naming the path. Any thread.
std::vector<std::uint8_t> readFileBytes(std::string_view path);

} // namespace FileUtils
