#pragma once
// One generation of an offload hash list (an ASC MHL v2.0 manifest): the model, its XML text and the
// checked reading of a manifest file, which is outside input: every path is refused unless it is a
// plain relative path inside the folder, every value unless it parses in its format.

#include "DalvHashList/Digest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DalvHashList {

enum class HashAction { None, Original, Verified, Failed };

struct HashValue {
    HashFormat format;
    std::string value; // text form (lower-case hex, or the C4 ID)
    HashAction action = HashAction::None;
};

struct ManifestEntry {
    bool directory = false;
    std::string path; // relative to the folder the list covers, '/' separated
    std::optional<std::uint64_t> size;     // files only
    std::string lastModificationDate;      // xs:dateTime, may be empty
    std::vector<HashValue> hashes;         // files
    std::vector<HashValue> content;        // folders
    std::vector<HashValue> structure;      // folders
    std::string previousPath;
};

struct Manifest {
    std::string creationDate; // xs:dateTime
    std::string hostname;
    std::string toolName;
    std::string toolVersion;
    std::string comment;
    std::string process = "in-place";
    std::vector<HashValue> rootContent;
    std::vector<HashValue> rootStructure;
    std::vector<std::string> ignorePatterns;
    std::vector<ManifestEntry> entries;
    // Filled when reading: hash elements of formats this library does not compute, e.g. "sha1".
    std::vector<std::string> unsupportedFormats;
};

// Bounds on what a manifest may hold before it is refused.
inline constexpr std::uint64_t kMaxManifestBytes = 512ull << 20;
inline constexpr std::size_t kMaxManifestEntries = 20'000'000;
inline constexpr std::size_t kMaxPathBytes = 4096;

std::string manifestXml(const Manifest& manifest);
// Throws Error naming `name` (the file, for the message), the element and its line.
Manifest parseManifest(std::string_view bytes, const std::string& name);

// A relative path as a list may hold it: not empty, no leading '/', no empty, "." or ".." component,
// no control character, at most kMaxPathBytes.
bool isSafeRelativePath(std::string_view path);

const char* actionText(HashAction action);

} // namespace DalvHashList
