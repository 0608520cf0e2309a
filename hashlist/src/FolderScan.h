#pragma once
// The files and folders below a folder that a hash list covers, in name order (bytes of the UTF-8 name),
// without what the ignore patterns drop. Symbolic links and special files are not followed or listed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace DalvHashList {

// The common forms of ignore lines: a name pattern matched at any depth ("*.tmp", ".DS_Store"), a
// pattern with a '/' anchored at the folder ("/tmp", "Sub/*.txt"), a trailing '/' for folders only.
// Negated lines ("!x") are kept in the list but match nothing here.
class IgnoreMatcher {
public:
    explicit IgnoreMatcher(const std::vector<std::string>& patterns);
    bool matches(const std::string& relativePath, bool directory) const;
    // The path or one of the folders above it is ignored.
    bool covers(const std::string& relativePath) const;

private:
    struct Rule {
        std::string pattern;
        bool anchored = false;
        bool directoryOnly = false;
    };
    std::vector<Rule> rules_;
};

struct ScannedFile {
    std::string path; // relative, '/' separated
    std::string name;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
};

struct ScannedFolder {
    std::string path; // relative; empty for the top
    std::string name;
    std::int64_t mtime = 0;
    std::vector<ScannedFolder> folders;
    std::vector<std::size_t> files; // indices into ScannedTree::files
};

struct ScannedTree {
    ScannedFolder root;
    std::vector<ScannedFile> files;
};

// Throws Error naming a folder that cannot be listed.
ScannedTree scanFolder(const std::filesystem::path& scope, const IgnoreMatcher& ignore);

} // namespace DalvHashList
