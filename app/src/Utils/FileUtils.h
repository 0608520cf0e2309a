#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace FileUtils {

// Files larger than this are refused before anything is allocated.
inline constexpr std::uint64_t kMaxReadFileBytes = 256ull * 1024 * 1024;

// The whole file (UTF-8 path). A failed open or read throws DalvLib::ErrorValue with the file reader's
// result; a file above kMaxReadFileBytes, or one that changes size while it is read, throws
// DalvLib::ErrorValue FILE_IO_ERROR naming the path. Any thread.
std::vector<std::uint8_t> readFileBytes(std::string_view path);

enum class Publish { Done, TargetExists, Unsupported, Failed };

// Gives the file `from` the name `to` only when nothing stands under `to` (local file names); atomic
// where the file system offers RENAME_NOREPLACE, else through a hard link. Unsupported: across file
// systems or without links. errno tells the cause of Failed.
Publish publishNoReplace(const std::string& from, const std::string& to);

} // namespace FileUtils
