#pragma once
// Hashes one file in every requested format in a single sequential read (one reader thread ahead of
// the hashing, no seek back). Any thread may call; the call blocks until the file is hashed.

#include "DalvHashList/Digest.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace DalvHashList {

// Asked after each block with the bytes of this file hashed so far: false stops the work (Cancelled is
// thrown). It may block, which pauses the read.
using ProgressControl = std::function<bool(std::uint64_t bytesDone)>;

struct FileDigests {
    std::uint64_t size = 0;
    std::map<HashFormat, std::vector<std::uint8_t>> digests;
};

// Throws Error naming the file when it cannot be opened or read or its threads cannot start, Cancelled when
// the control said stop.
FileDigests hashFile(const std::filesystem::path& file, const std::vector<HashFormat>& formats,
                     const ProgressControl& control = {});

} // namespace DalvHashList
