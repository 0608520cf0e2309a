#include "DalvHashList/History.h"

#include "DalvHashList/Error.h"
#include "FileBytes.h"
#include "XmlText.h"

#include "XmlRead.h"

#include <charconv>
#include <ctime>
#include <set>

namespace DalvHashList {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxChainBytes = 64ull << 20;
constexpr int kMaxGenerations = 100'000;

[[noreturn]] void refuseChain(const fs::path& file, const std::string& what, const tinyxml2::XMLElement* at = nullptr) {
    throw Error("The hash list chain \"" + file.string() + "\" is not valid: " + what +
                (at ? " (line " + std::to_string(at->GetLineNum()) + ")" : std::string()) + ".");
}

// A generation's file name: a bare name ending in ".mhl" (the chain may never point out of its folder).
bool isManifestName(std::string_view name) {
    return name.size() > 4 && name.size() <= 255 && name.find('/') == std::string_view::npos &&
           name != "." && name != ".." && name.substr(name.size() - 4) == ".mhl" && isSafeRelativePath(name);
}

} // namespace

std::vector<std::string> defaultIgnorePatterns() { return {".DS_Store", "ascmhl", "ascmhl/"}; }

History History::load(const fs::path& scope) {
    History history;
    const fs::path folder = scope / kHistoryFolder;
    std::error_code ec;
    const auto status = fs::symlink_status(folder, ec);
    if (ec || status.type() == fs::file_type::not_found) return history;
    if (status.type() != fs::file_type::directory)
        throw Error("\"" + folder.string() + "\" is not a folder of hash lists.");
    const fs::path chainFile = folder / kChainFile;
    if (!fs::exists(fs::symlink_status(chainFile, ec)))
        throw Error("The hash list folder \"" + folder.string() + "\" has no chain file (" + kChainFile + ").");
    const std::string chainBytes = readFileBytes(chainFile, kMaxChainBytes);
    tinyxml2::XMLDocument doc;
    if (doc.Parse(chainBytes.data(), chainBytes.size()) != tinyxml2::XML_SUCCESS)
        refuseChain(chainFile, std::string("not XML: ") + doc.ErrorStr());
    auto* root = doc.RootElement();
    if (!root || xmlLocalName(root) != "ascmhldirectory") refuseChain(chainFile, "its root element is not <ascmhldirectory>", root);
    std::set<std::string> names;
    for (auto* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (xmlLocalName(e) != "hashlist") continue;
        if (static_cast<int>(history.generations_.size()) >= kMaxGenerations) refuseChain(chainFile, "too many generations", e);
        Generation g;
        const int expected = static_cast<int>(history.generations_.size()) + 1;
        const char* sequence = e->Attribute("sequencenr");
        if (sequence) {
            std::string_view s(sequence);
            const auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), g.number);
            if (err != std::errc() || end != s.data() + s.size() || g.number != expected)
                refuseChain(chainFile, "generation " + std::to_string(expected) + " has the sequence number \"" +
                                           std::string(s.substr(0, 20)) + "\"", e);
        }
        g.number = expected;
        auto* path = xmlChild(e, "path");
        auto* c4 = xmlChild(e, "c4");
        if (!path || !c4 || !path->GetText() || !c4->GetText())
            refuseChain(chainFile, "generation " + std::to_string(expected) + " has no path or no C4 ID", e);
        g.fileName = path->GetText();
        g.c4 = c4->GetText();
        if (!isManifestName(g.fileName))
            refuseChain(chainFile, "\"" + g.fileName.substr(0, 200) + "\" is not the name of a hash list in its folder", path);
        if (!names.insert(g.fileName).second) refuseChain(chainFile, "\"" + g.fileName + "\" is listed twice", path);
        if (!parseDigest(HashFormat::C4, g.c4)) refuseChain(chainFile, "the C4 ID of \"" + g.fileName + "\" is malformed", c4);
        const fs::path manifestFile = folder / g.fileName;
        if (!fs::exists(fs::symlink_status(manifestFile, ec)))
            throw Error("The hash list \"" + manifestFile.string() + "\" listed in the chain is missing.");
        const std::string bytes = readFileBytes(manifestFile, kMaxManifestBytes);
        const auto digest = digestOf(HashFormat::C4, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        if (digestText(HashFormat::C4, digest) != g.c4)
            throw Error("The hash list \"" + manifestFile.string() + "\" was changed after it was written (its C4 ID differs from the chain's).");
        g.manifest = parseManifest(bytes, manifestFile.string());
        history.generations_.push_back(std::move(g));
    }
    history.index();
    return history;
}

History History::loadStandalone(const fs::path& manifestFile) {
    History history;
    history.standalone_ = true;
    Generation g;
    g.number = 1;
    g.fileName = manifestFile.filename().string();
    g.manifest = parseManifest(readFileBytes(manifestFile, kMaxManifestBytes), manifestFile.string());
    history.generations_.push_back(std::move(g));
    history.index();
    return history;
}

void History::index() {
    for (const auto& g : generations_) {
        for (const auto& entry : g.manifest.entries) {
            if (entry.directory) continue;
            auto& recorded = files_[entry.path];
            if (!recorded.size) recorded.size = entry.size;
            for (const auto& value : entry.hashes) {
                if (value.action == HashAction::Failed) continue;
                recorded.values.emplace(value.format, value.value);
            }
            recorded.onlyUnsupportedFormats = recorded.values.empty();
        }
    }
}

int History::nextNumber() const {
    int highest = 0;
    for (const auto& g : generations_) highest = std::max(highest, g.number);
    return highest + 1;
}

std::vector<std::string> History::ignorePatterns() const {
    for (auto it = generations_.rbegin(); it != generations_.rend(); ++it)
        if (!it->manifest.ignorePatterns.empty()) return it->manifest.ignorePatterns;
    return defaultIgnorePatterns();
}

std::string manifestFileName(int number, const std::string& folderName, std::int64_t utcSeconds) {
    const std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%SZ", &tm);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", number);
    return std::string(digits) + "_" + folderName + "_" + stamp + ".mhl";
}

std::string chainXml(const std::vector<Generation>& generations) {
    XmlWriter xml;
    xml.open("ascmhldirectory", {{"xmlns", "urn:ASC:MHL:DIRECTORY:v2.0"}});
    for (const auto& g : generations) {
        xml.open("hashlist", {{"sequencenr", std::to_string(g.number)}});
        xml.textElement("path", g.fileName);
        xml.textElement("c4", g.c4);
        xml.close("hashlist");
    }
    xml.close("ascmhldirectory");
    return xml.text();
}

} // namespace DalvHashList
