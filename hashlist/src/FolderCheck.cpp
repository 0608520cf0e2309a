/*
 * Runs a folder check from scan to report. createHashList and checkHashList choose the history to
 * compare with and hand it to a Run, which scans the tree, hashes and judges each file, adds the
 * recorded paths that are gone and, if asked, writes a new generation. While hashing, record
 * collects the digests and manifest entries per path; pairOf later folds them into directory
 * hashes from the deepest folder up. The writing comes last because it needs all those results,
 * and because a stop through the progress callback must come before it.
 */
#include "DalvHashList/FolderCheck.h"

#include "DalvHashList/Error.h"
#include "DalvHashList/FileHasher.h"
#include "FileBytes.h"
#include "FolderScan.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

namespace DalvHashList {

namespace fs = std::filesystem;

namespace {

struct StatusName {
    FileStatus status;
    const char* text;
};
// The order here is also the order of the counts in the JSON report. The array size must follow
// the number of statuses.
constexpr std::array<StatusName, 7> kStatusNames{{
    {FileStatus::Original, "original"},
    {FileStatus::Verified, "verified"},
    {FileStatus::Changed, "changed"},
    {FileStatus::Missing, "missing"},
    {FileStatus::New, "new"},
    {FileStatus::Unreadable, "unreadable"},
    {FileStatus::NotCheckable, "not checkable"},
}};

// xs:dateTime in local time with its UTC offset, e.g. 2024-03-01T13:00:00+01:00.
std::string localDateTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &tm);
    std::string s(text);
    // strftime writes the offset as +0100; the colon goes before the last two digits, giving
    // +01:00.
    if (s.size() >= 5) s.insert(s.size() - 2, ":");
    return s;
}

std::int64_t nowSeconds(const FolderCheckOptions& options) {
    return options.now != 0 ? options.now : static_cast<std::int64_t>(std::time(nullptr));
}

using Digests = std::map<HashFormat, std::vector<std::uint8_t>>;

// Content and structure of each folder, computed bottom-up from its immediate children.
struct DirectoryPair {
    // Built from the children's digests without their names, so renaming a file leaves it the
    // same.
    Digests content;
    // Built from names and digests together, so a rename changes it here and in every folder
    // above.
    Digests structure;
};

// Takes the list by value and sorts it bytewise, so the result does not depend on the order in
// which children were visited. An empty list gives the format's digest of no input, which is what
// an empty folder gets.
std::vector<std::uint8_t> hashOfHashes(HashFormat format, std::vector<std::vector<std::uint8_t>> list) {
    std::sort(list.begin(), list.end());
    Hasher hasher(format);
    for (const auto& item : list) hasher.update(item);
    return hasher.finish();
}

// Binds a child's name to its digest by hashing the name's bytes followed directly by the raw
// digest bytes. For a folder the digest passed in is its structure value.
std::vector<std::uint8_t> childValue(HashFormat format, const std::string& name, const std::vector<std::uint8_t>& digest) {
    Hasher hasher(format);
    hasher.update({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
    hasher.update(digest);
    return hasher.finish();
}

// The map is ordered by the enum, so values come out as C4, Md5, Xxh64 whatever order the caller
// chose the formats in.
std::vector<HashValue> valuesOf(const Digests& digests, HashAction action) {
    std::vector<HashValue> values;
    for (const auto& [format, digest] : digests) values.push_back({format, digestText(format, digest), action});
    return values;
}

// One check of one folder, good for a single call of run, which moves the report out. The options
// and the callback are held by reference and must outlive the object.
class Run {
public:
    Run(const fs::path& scope, const FolderCheckOptions& options, const ProgressCallback& progress, History history)
        : scope_(scope), options_(options), progress_(progress), history_(std::move(history)) {
        report_.scope = scope;
        report_.hadHistory = !history_.empty();
    }

    CheckReport run(bool write) {
        const auto patterns = history_.ignorePatterns();
        // A copy, so that the extra pattern below affects the scan but not the patterns handed to
        // writeGeneration.
        auto scanned = patterns;
        // A stand-alone list does not list itself.
        if (history_.standalone()) scanned.push_back("/" + history_.generations().front().fileName);
        tree_ = scanFolder(scope_, IgnoreMatcher(scanned));
        for (const auto& file : tree_.files) total_.bytesTotal += file.size;
        total_.filesTotal = tree_.files.size();
        // Fills fileDigests_, fileEntries_ and unreadable_, which writeGeneration reads, so it has
        // to run first. Missing files are added after it and so end the report.
        hashFiles();
        reportMissing();
        if (write) writeGeneration(patterns);
        return std::move(report_);
    }

private:
    // Reports between files, on a copy of the running totals, and turns a refusal into Cancelled.
    void tick(const std::string& current, std::uint64_t fileBytes) {
        if (!progress_) return;
        Progress p = total_;
        p.bytesDone += fileBytes;
        p.currentFile = current;
        if (!progress_(p)) throw Cancelled();
    }

    void hashFiles() {
        for (const auto& file : tree_.files) {
            const auto recordedIt = history_.files().find(file.path);
            const History::Recorded* recorded = recordedIt == history_.files().end() ? nullptr : &recordedIt->second;
            std::vector<HashFormat> formats = options_.formats;
            // Recorded formats are added to the chosen ones, so a file is compared even if the
            // choice has changed since. With xxh64 chosen and md5 recorded, both are computed in
            // the same read.
            if (recorded)
                for (const auto& [format, value] : recorded->values)
                    if (std::find(formats.begin(), formats.end(), format) == formats.end()) formats.push_back(format);
            // Announces the file before it is opened. For an empty file this is the only call, as
            // hashFile asks its control after a block and there is none.
            tick(file.path, 0);
            FileDigests digests;
            try {
                digests = hashFile(scope_ / file.path, formats, [&](std::uint64_t done) {
                    if (!progress_) return true;
                    Progress p = total_;
                    // total_ covers finished files only; the bytes of the current one are added to
                    // the copy, so nothing has to be undone if the read fails.
                    p.bytesDone += done;
                    p.currentFile = file.path;
                    return progress_(p);
                });
            } catch (const Cancelled&) {
                // Cancelled derives from Error, so it must be caught first; otherwise a stop would
                // be reported as an unreadable file and the loop would go on.
                throw;
            } catch (const Error& e) {
                // One unreadable file does not end the run. It gets a report row but no digests
                // and no manifest entry, and the flag makes writeGeneration leave out directory
                // hashes.
                report_.files.push_back({file.path, FileStatus::Unreadable, {}, {}, {}, e.what()});
                unreadable_ = true;
                ++total_.filesDone;
                continue;
            }
            report_.bytesHashed += digests.size;
            // Adds the scanned size, the figure bytesTotal was summed from, so a file that grew
            // since the scan does not carry the finished total past it. bytesHashed above counts
            // what was really read.
            total_.bytesDone += file.size;
            ++total_.filesDone;
            record(file, recorded, digests);
        }
        // Reports the last file as done, and gives the callback a final chance to stop before
        // anything is written.
        tick({}, 0);
    }

    // Judges one hashed file against its record, adds its report row and prepares its manifest
    // entry. The status decides which formats the entry holds and which action they carry.
    void record(const ScannedFile& file, const History::Recorded* recorded, const FileDigests& digests) {
        ManifestEntry entry;
        entry.path = file.path;
        entry.size = digests.size;
        entry.lastModificationDate = localDateTime(file.mtime);
        FileResult result{file.path, FileStatus::Original, {}, {}, {}, {}};
        Digests used;
        if (!recorded) {
            // Without a history each file is a first recording; with one, an unlisted path is new.
            // Both enter the manifest as original values.
            result.status = history_.empty() ? FileStatus::Original : FileStatus::New;
            for (HashFormat format : options_.formats) used[format] = digests.digests.at(format);
            entry.hashes = valuesOf(used, HashAction::Original);
        } else if (recorded->onlyUnsupportedFormats) {
            result.status = FileStatus::NotCheckable;
            result.message = "Recorded only in hash formats this program does not compute.";
            for (HashFormat format : options_.formats) used[format] = digests.digests.at(format);
        } else {
            bool matches = true;
            for (const auto& [format, value] : recorded->values) {
                const std::string computed = digestText(format, digests.digests.at(format));
                // Only the first difference is kept for the report, in enum order: if md5 and
                // xxh64 both differ, md5 is shown. The comparison is on text, so the recorded
                // value must be in the form digestText writes.
                if (computed != value && matches) {
                    matches = false;
                    result.format = formatInfo(format).element;
                    result.recorded = value;
                    result.computed = computed;
                }
            }
            if (matches) {
                result.status = FileStatus::Verified;
                // Writes the chosen and the recorded formats. A chosen format without a record may
                // count as verified, since it came from the same read that matched the recorded
                // value; this is how a history takes up a new format.
                for (HashFormat format : options_.formats) used[format] = digests.digests.at(format);
                for (const auto& [format, value] : recorded->values) used[format] = digests.digests.at(format);
                entry.hashes = valuesOf(used, HashAction::Verified);
            } else {
                result.status = FileStatus::Changed;
                // Only recorded formats are written, marked failed. A chosen format without a
                // record is left out, as nothing confirms the content it would describe.
                for (const auto& [format, value] : recorded->values) used[format] = digests.digests.at(format);
                entry.hashes = valuesOf(used, HashAction::Failed);
            }
        }
        report_.files.push_back(std::move(result));
        // Directory hashes mix only the formats every file has.
        for (HashFormat format : options_.formats) fileDigests_[file.path][format] = digests.digests.at(format);
        // A file that is not checkable has no hashes in its entry and so gets no row in the new
        // generation, though its digests still count in the directory hashes.
        if (!entry.hashes.empty()) fileEntries_[file.path] = std::move(entry);
    }

    // Compares the history with the scan, not with the hashing results, so an unreadable file
    // counts as present and is not listed twice.
    void reportMissing() {
        std::set<std::string> present;
        for (const auto& file : tree_.files) present.insert(file.path);
        const IgnoreMatcher ignore(history_.ignorePatterns());
        for (const auto& [path, recorded] : history_.files()) {
            // The scan leaves out ignored paths. Without this test, a file recorded before its
            // pattern was added would be reported missing while still on disk.
            if (present.count(path) || ignore.covers(path)) continue;
            report_.files.push_back({path, FileStatus::Missing, {}, {}, {}, {}});
        }
    }

    // Returns the folder's two hashes and appends the entries of everything below it. Subfolders
    // come first, each after its own contents, then the folder's files: with file x and subfolder
    // B, the order is B's contents, B, x. The folder's own entry is left to the caller, so the
    // root gets none and its pair goes into the manifest's root fields.
    DirectoryPair pairOf(const ScannedFolder& folder, std::vector<ManifestEntry>& entries) {
        std::map<HashFormat, std::vector<std::vector<std::uint8_t>>> content, structure;
        for (const auto& sub : folder.folders) {
            const DirectoryPair pair = pairOf(sub, entries);
            ManifestEntry entry;
            entry.directory = true;
            entry.path = sub.path;
            entry.lastModificationDate = localDateTime(sub.mtime);
            entry.content = valuesOf(pair.content, HashAction::None);
            entry.structure = valuesOf(pair.structure, HashAction::None);
            entries.push_back(std::move(entry));
            for (HashFormat format : options_.formats) {
                // Content passes up as it is, while structure is first tied to the subfolder's
                // name.
                content[format].push_back(pair.content.at(format));
                structure[format].push_back(childValue(format, sub.name, pair.structure.at(format)));
            }
        }
        for (std::size_t index : folder.files) {
            const auto& file = tree_.files[index];
            if (auto it = fileEntries_.find(file.path); it != fileEntries_.end()) entries.push_back(it->second);
            const auto digests = fileDigests_.find(file.path);
            // An unreadable file has no digests, so the pair no longer covers the whole folder;
            // writeGeneration discards it in that case.
            if (digests == fileDigests_.end()) continue;
            for (HashFormat format : options_.formats) {
                content[format].push_back(digests->second.at(format));
                structure[format].push_back(childValue(format, file.name, digests->second.at(format)));
            }
        }
        DirectoryPair pair;
        for (HashFormat format : options_.formats) {
            // The lookup creates an empty list for a folder without children, so each chosen
            // format has a value and the at calls in the parent find it.
            pair.content[format] = hashOfHashes(format, content[format]);
            pair.structure[format] = hashOfHashes(format, structure[format]);
        }
        return pair;
    }

    void writeGeneration(const std::vector<std::string>& patterns) {
        // Read once, so the creation date and the time in the file name agree.
        const std::int64_t now = nowSeconds(options_);
        Manifest manifest;
        manifest.creationDate = localDateTime(now);
        manifest.hostname = options_.creator.hostname;
        manifest.toolName = options_.creator.toolName;
        manifest.toolVersion = options_.creator.toolVersion;
        manifest.comment = options_.creator.comment;
        manifest.ignorePatterns = patterns;
        const DirectoryPair root = pairOf(tree_.root, manifest.entries);
        if (unreadable_) {
            // A folder with an unreadable file has no true directory hashes: record the files alone.
            std::erase_if(manifest.entries, [](const ManifestEntry& e) { return e.directory; });
        } else {
            manifest.rootContent = valuesOf(root.content, HashAction::None);
            manifest.rootStructure = valuesOf(root.structure, HashAction::None);
        }
        // Serialised once: the same bytes are hashed for the chain and written to disk, so the
        // recorded C4 matches the file.
        const std::string bytes = manifestXml(manifest);

        const fs::path folder = scope_ / kHistoryFolder;
        std::error_code ec;
        // An existing folder is not an error here, so this serves the first generation and later
        // ones alike.
        fs::create_directory(folder, ec);
        if (ec) throw Error("Could not make the hash list folder \"" + folder.string() + "\": " + ec.message() + ".");
        Generation g;
        g.number = history_.nextNumber();
        g.fileName = manifestFileName(g.number, scope_.filename().string(), now);
        g.c4 = digestText(HashFormat::C4, digestOf(HashFormat::C4, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
        g.manifest = std::move(manifest);
        // The manifest goes first and the chain second. If the second write fails, the old chain
        // still lists only manifests that exist; the other way round it could name one that was
        // never written.
        writeFileAtomically(folder / g.fileName, bytes, false);
        std::vector<Generation> chain = history_.generations();
        chain.push_back(std::move(g));
        // The chain is rewritten as a whole, earlier generations included, and therefore replaces
        // the existing file.
        writeFileAtomically(folder / kChainFile, chainXml(chain), true);
        report_.manifestWritten = folder / chain.back().fileName;
    }

    fs::path scope_;
    const FolderCheckOptions& options_;
    const ProgressCallback& progress_;
    History history_;
    ScannedTree tree_;
    // Totals over finished files; the sums for the whole tree are set once after the scan.
    Progress total_;
    CheckReport report_;
    // Digests by path in the chosen formats alone, so that each file contributes to every
    // directory hash. A changed file is here with its present digest.
    std::map<std::string, Digests> fileDigests_;
    std::map<std::string, ManifestEntry> fileEntries_;
    bool unreadable_ = false;
};

void requireFolder(const fs::path& scope) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link to a folder is refused, as is a path whose
    // status cannot be read.
    if (!fs::is_directory(fs::symlink_status(scope, ec)))
        throw Error("\"" + scope.string() + "\" is not a folder.");
}

// The one stand-alone manifest at the top of the folder, if there is exactly one.
std::optional<fs::path> standaloneManifest(const fs::path& scope) {
    std::optional<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(scope, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".mhl" || !it->is_regular_file(ec)) continue;
        // With two lists nothing tells which one is the reference, so the check refuses to pick.
        if (found) throw Error("\"" + scope.string() + "\" holds more than one hash list (.mhl file); check it with its ascmhl folder instead.");
        found = it->path();
    }
    return found;
}

} // namespace

const char* fileStatusText(FileStatus status) {
    for (const auto& s : kStatusNames)
        if (s.status == status) return s.text;
    return "";
}

std::size_t CheckReport::count(FileStatus status) const {
    return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [&](const FileResult& f) { return f.status == status; }));
}

// New and not checkable files do not make a check fail.
bool CheckReport::passed() const {
    return count(FileStatus::Changed) == 0 && count(FileStatus::Missing) == 0 && count(FileStatus::Unreadable) == 0;
}

// Always writes a generation, even if some files turn out changed; their entries are then marked
// failed.
CheckReport createHashList(const fs::path& scope, const FolderCheckOptions& options, const ProgressCallback& progress) {
    requireFolder(scope);
    if (options.formats.empty()) throw Error("No hash format was chosen.");
    Run run(scope, options, progress, History::load(scope));
    return run.run(true);
}

CheckReport checkHashList(const fs::path& scope, const FolderCheckOptions& options, const ProgressCallback& progress) {
    requireFolder(scope);
    History history = History::load(scope);
    if (history.empty()) {
        std::error_code ec;
        // An empty history means either no folder or a chain without entries. The second is
        // refused here, so that it does not quietly fall back to a stand-alone list.
        if (fs::exists(scope / kHistoryFolder, ec))
            throw Error("The hash list folder of \"" + scope.string() + "\" lists no generation.");
        const auto single = standaloneManifest(scope);
        if (!single) throw Error("\"" + scope.string() + "\" has no hash list (no ascmhl folder and no .mhl file).");
        history = History::loadStandalone(*single);
    }
    // Must be settled before the next line, which moves the history away.
    const bool write = options.writeGeneration && !history.standalone();
    Run run(scope, options, progress, std::move(history));
    return run.run(write);
}

std::string reportJson(const CheckReport& report) {
    nlohmann::ordered_json json;
    json["folder"] = report.scope.string();
    json["passed"] = report.passed();
    json["bytesHashed"] = report.bytesHashed;
    if (!report.manifestWritten.empty()) json["hashListWritten"] = report.manifestWritten.string();
    nlohmann::ordered_json counts;
    // Each status gets a count, zeros included, so a reader of the report finds the same keys
    // every time.
    for (const auto& s : kStatusNames) counts[s.text] = report.count(s.status);
    json["counts"] = counts;
    // The reference stays valid only while no further key is added to json, because ordered_json
    // keeps its members in a vector that may move.
    auto& files = json["files"] = nlohmann::ordered_json::array();
    for (const auto& f : report.files) {
        nlohmann::ordered_json item;
        item["path"] = f.path;
        item["status"] = fileStatusText(f.status);
        // record sets format only for a changed file, so this one test decides on all three
        // fields.
        if (!f.format.empty()) {
            item["format"] = f.format;
            item["recorded"] = f.recorded;
            item["computed"] = f.computed;
        }
        if (!f.message.empty()) item["message"] = f.message;
        files.push_back(std::move(item));
    }
    // File names need not be valid UTF-8. With the replace handler bad bytes become the
    // replacement character, where the default would throw and lose the report.
    return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace DalvHashList
