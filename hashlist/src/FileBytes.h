#pragma once
// Reading and writing the small files of a history: a bounded read, and a write that publishes the file
// under its name only once complete.

#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace DalvHashList {

struct UniqueFd {
    int fd = -1;
    UniqueFd() = default;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd >= 0) ::close(fd);
    }
};

// Throws Error when the file cannot be read or is larger than maxBytes.
std::string readFileBytes(const std::filesystem::path& file, std::uint64_t maxBytes);
// Writes beside the target and renames over it (replace) or refuses an existing one (!replace).
void writeFileAtomically(const std::filesystem::path& file, const std::string& bytes, bool replace);

} // namespace DalvHashList
