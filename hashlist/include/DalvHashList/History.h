#pragma once
// The history of hash lists of one folder: its `ascmhl/` folder with the chain file
// `ascmhl_chain.xml` and the generations it lists, each checked against the C4 ID the chain records;
// or a single stand-alone manifest. Loading reads only the history's own files.

#include "DalvHashList/Manifest.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace DalvHashList {

inline constexpr const char* kHistoryFolder = "ascmhl";
inline constexpr const char* kChainFile = "ascmhl_chain.xml";

struct Generation {
    int number = 0;
    std::string fileName; // within ascmhl/
    std::string c4;
    Manifest manifest;
};

class History {
public:
    // The history under `scope`/ascmhl; an empty history when there is no such folder. Throws Error for a
    // folder without a chain file, a chain entry whose manifest is missing or whose C4 differs, and a
    // malformed chain or manifest.
    static History load(const std::filesystem::path& scope);
    // A single manifest lying in `scope` (not a generation): checks may read it but never add to it.
    static History loadStandalone(const std::filesystem::path& manifestFile);

    bool empty() const { return generations_.empty(); }
    bool standalone() const { return standalone_; }
    const std::vector<Generation>& generations() const { return generations_; }
    int nextNumber() const;
    // Patterns of the newest generation that has any; the defaults otherwise.
    std::vector<std::string> ignorePatterns() const;

    // The first original or verified value recorded for the path in each format (failed ones never count).
    struct Recorded {
        std::map<HashFormat, std::string> values;
        std::optional<std::uint64_t> size;
        bool onlyUnsupportedFormats = false;
    };
    const std::map<std::string, Recorded>& files() const { return files_; }

private:
    void index();

    std::vector<Generation> generations_;
    std::map<std::string, Recorded> files_;
    bool standalone_ = false;
};

// "NNNN_<folder>_<YYYY-MM-DD>_<HHMMSS>Z.mhl" for a UTC time in seconds since the epoch.
std::string manifestFileName(int number, const std::string& folderName, std::int64_t utcSeconds);

std::string chainXml(const std::vector<Generation>& generations);

std::vector<std::string> defaultIgnorePatterns();

} // namespace DalvHashList
