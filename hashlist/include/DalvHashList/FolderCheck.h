#pragma once
// Making and checking the hash list of a folder (a card or its copy): every file below it hashed in one
// sequential read each, compared with the folder's history, and a new generation written when asked.
// Blocks the calling thread; call it from a worker. Only paths found on disk are opened; paths read
// from a manifest are compared, never opened.

#include "DalvHashList/Digest.h"
#include "DalvHashList/History.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace DalvHashList {

enum class FileStatus {
    Original,     // first hash of the path (no history before, or a history that did not list it)
    Verified,     // matched what was recorded
    Changed,      // a recorded hash differs
    Missing,      // recorded, not on disk
    New,          // on disk, not in the history
    Unreadable,   // could not be read now
    NotCheckable, // recorded only in formats this program does not compute
};
const char* fileStatusText(FileStatus status);

struct FileResult {
    std::string path;
    FileStatus status = FileStatus::Original;
    std::string format;   // for Changed: the format that differs
    std::string recorded; // for Changed
    std::string computed; // for Changed
    std::string message;  // for Unreadable and NotCheckable
};

struct CheckReport {
    std::filesystem::path scope;
    std::vector<FileResult> files; // in the order of the folder walk, then the missing ones
    std::uint64_t bytesHashed = 0;
    bool hadHistory = false;
    std::filesystem::path manifestWritten; // empty when no generation was written
    std::size_t count(FileStatus status) const;
    // No changed, missing or unreadable file.
    bool passed() const;
};

struct Progress {
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
    std::size_t filesDone = 0;
    std::size_t filesTotal = 0;
    std::string currentFile;
};
// False stops the work (Cancelled is thrown, nothing is written); it may block, which pauses it.
using ProgressCallback = std::function<bool(const Progress&)>;

struct CreatorInfo {
    std::string hostname;
    std::string toolName;
    std::string toolVersion;
    std::string comment;
};

struct FolderCheckOptions {
    std::vector<HashFormat> formats{HashFormat::Xxh64, HashFormat::Md5};
    CreatorInfo creator;
    // Check only: whether the check is recorded as a new generation (never for a stand-alone manifest).
    bool writeGeneration = true;
    // Seconds since the epoch for the generation's name and dates; 0: now.
    std::int64_t now = 0;
};

// Writes a new generation into scope/ascmhl (creating the history when there is none; with a history,
// each file is checked against it as it is recorded). Throws Error for an unusable folder or history.
CheckReport createHashList(const std::filesystem::path& scope, const FolderCheckOptions& options,
                           const ProgressCallback& progress = {});

// Checks the folder against its history (scope/ascmhl), or against the one stand-alone `.mhl` file at its
// top when it has no history. Throws Error when there is neither.
CheckReport checkHashList(const std::filesystem::path& scope, const FolderCheckOptions& options,
                          const ProgressCallback& progress = {});

// The report as a JSON document (for "Save Report").
std::string reportJson(const CheckReport& report);

} // namespace DalvHashList
