#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Frame-file sequences: one .qrv or .qrx file per frame, the frame number a run of digits in the name,
// opened as one clip under a "%07d" pattern. Names and paths are UTF-8; only lower-case extensions count.
// The map is the file browser's, used on the GUI thread only.
namespace FileSequence {

// One frame of a sequence: where its number stands in the file name (bytes), its value and its digits.
struct FrameRef {
    std::int32_t offset = 0;
    std::int32_t number = 0;
    std::int32_t digits = 0;

    auto operator<=>(const FrameRef&) const = default;
};

// The files of one sequence in a folder: the first file met stands for it; frames holds the frames
// known so far (the first file's own included), empty while only the first file is known.
struct SequenceGroup {
    std::string firstFileName;
    std::set<FrameRef> frames;
};

// Folder (the directory part of the files' paths, not canonicalised) to its groups, in insertion order.
using SequenceMap = std::multimap<std::string, SequenceGroup>;

// One display row.
struct SequenceEntry {
    std::string folder;
    std::string displayName;
    bool hasGaps = false;
};

// Seven digits directly before ".qrv" or ".qrx" at the end (longer runs count too).
bool isFrameFile(const std::string& nameOrPath);
// The digit run before the extension replaced by "%07d", when a "." followed by non-digits comes before
// it; otherwise the path unchanged.
std::string toFramePattern(const std::string& path);
// The pattern with every "%07d" replaced by frame, in decimal with at least seven digits.
std::string framePath(const std::string& pattern, std::uint64_t frame);
// Whether the names differ only in the value of one digit run that is not at the very end of the name;
// fills both frame refs then (identical names give true and leave them untouched). Runs longer than
// nine digits do not fit a frame number and never match.
bool matchFrameNames(const std::string& first, const std::string& other, FrameRef& firstRef, FrameRef& otherRef);
// Adds the file to the first group of the folder whose first file it matches, or starts a new group.
void addFrameFile(SequenceMap& map, const std::string& folder, const std::string& fileName);
// The entries of every group, in folder order and, within a folder, in insertion order.
void buildEntries(const SequenceMap& map, std::vector<SequenceEntry>& out);
// The entries of the groups of one folder.
void buildFolderEntries(const SequenceMap& map, const std::string& folder, std::vector<SequenceEntry>& out);
// Some group of the path's folder has the path's file name as its first file.
bool isFirstFile(const SequenceMap& map, const std::string& path);
// The path's file is a group's first file or one of its recorded frames.
bool isKnownFrame(const SequenceMap& map, const std::string& path);
// The path's folder ("/" for a file in the root, empty without a "/") and its file name.
std::pair<std::string, std::string> splitPath(const std::string& path);

} // namespace FileSequence
