#include "DalvHashList/Manifest.h"

#include "DalvHashList/Error.h"
#include "XmlText.h"

#include "XmlRead.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <set>

namespace DalvHashList {

namespace {

constexpr std::string_view kNamespace = "urn:ASC:MHL:v2.0";

struct ActionName {
    HashAction action;
    const char* text;
};
constexpr std::array<ActionName, 3> kActions{{
    {HashAction::Original, "original"},
    {HashAction::Verified, "verified"},
    {HashAction::Failed, "failed"},
}};

void writeValues(XmlWriter& xml, const std::vector<HashValue>& values) {
    // Elements in the schema's order of formats, whatever order the caller gave.
    for (const auto& info : kHashFormats) {
        for (const auto& value : values) {
            if (value.format != info.format) continue;
            std::vector<std::pair<std::string, std::string>> attributes;
            if (value.action != HashAction::None) attributes.emplace_back("action", actionText(value.action));
            xml.textElement(info.element, value.value, attributes);
        }
    }
}

void writeDirectoryPair(XmlWriter& xml, const std::vector<HashValue>& content, const std::vector<HashValue>& structure) {
    xml.open("content");
    writeValues(xml, content);
    xml.close("content");
    xml.open("structure");
    writeValues(xml, structure);
    xml.close("structure");
}

class Reader {
public:
    explicit Reader(const std::string& name) : name_(name) {}

    [[noreturn]] void refuse(const tinyxml2::XMLElement* at, const std::string& what) const {
        std::string where = at ? " (line " + std::to_string(at->GetLineNum()) + ")" : "";
        throw Error("The hash list \"" + name_ + "\" is not valid: " + what + where + ".");
    }

    const tinyxml2::XMLElement* child(const tinyxml2::XMLElement* parent, std::string_view name) const {
        for (auto* e = parent->FirstChildElement(); e; e = e->NextSiblingElement())
            if (xmlLocalName(e) == name) return e;
        return nullptr;
    }
    const tinyxml2::XMLElement* required(const tinyxml2::XMLElement* parent, std::string_view name) const {
        auto* e = child(parent, name);
        if (!e) refuse(parent, "<" + std::string(xmlLocalName(parent)) + "> has no <" + std::string(name) + ">");
        return e;
    }
    std::string text(const tinyxml2::XMLElement* element) const {
        const char* t = element->GetText();
        return t ? t : "";
    }

    std::vector<HashValue> values(const tinyxml2::XMLElement* parent, Manifest& manifest, bool needAction) const {
        std::vector<HashValue> out;
        for (auto* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const auto name = xmlLocalName(e);
            if (name == "path" || name == "previousPath" || name == "metadata") continue;
            const auto format = formatFromElement(name);
            if (!format) {
                if (isKnownUnsupportedElement(name)) {
                    const std::string n(name);
                    if (std::find(manifest.unsupportedFormats.begin(), manifest.unsupportedFormats.end(), n) ==
                        manifest.unsupportedFormats.end())
                        manifest.unsupportedFormats.push_back(n);
                    continue;
                }
                refuse(e, "unknown hash type <" + std::string(name) + ">");
            }
            HashValue value{*format, text(e), HashAction::None};
            if (!parseDigest(*format, value.value))
                refuse(e, "the " + std::string(name) + " value \"" + value.value.substr(0, 100) + "\" is malformed");
            // Hex compares in lower case; base 58 is case-sensitive.
            if (*format != HashFormat::C4)
                for (auto& c : value.value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (const char* action = e->Attribute("action")) {
                bool known = false;
                for (const auto& a : kActions)
                    if (std::string_view(action) == a.text) {
                        value.action = a.action;
                        known = true;
                    }
                if (!known) refuse(e, "unknown action \"" + std::string(action).substr(0, 100) + "\"");
            } else if (needAction) {
                value.action = HashAction::Original;
            }
            out.push_back(std::move(value));
        }
        return out;
    }

    std::string path(const tinyxml2::XMLElement* entry) const {
        auto* p = required(entry, "path");
        std::string value = text(p);
        if (!isSafeRelativePath(value))
            refuse(p, "the path \"" + value.substr(0, 200) + "\" is not a relative path inside the folder");
        return value;
    }

    std::optional<std::uint64_t> size(const tinyxml2::XMLElement* entry) const {
        auto* p = required(entry, "path");
        const char* s = p->Attribute("size");
        if (!s) return std::nullopt;
        std::string_view text(s);
        std::uint64_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size() || text.empty())
            refuse(p, "the size \"" + std::string(text.substr(0, 40)) + "\" is not a byte count");
        return value;
    }

private:
    std::string name_;
};

} // namespace

const char* actionText(HashAction action) {
    for (const auto& a : kActions)
        if (a.action == action) return a.text;
    return "";
}

bool isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.size() > kMaxPathBytes || path.front() == '/') return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

std::string manifestXml(const Manifest& m) {
    XmlWriter xml;
    xml.open("hashlist", {{"version", "2.0"}, {"xmlns", std::string(kNamespace)}});
    xml.open("creatorinfo");
    xml.textElement("creationdate", m.creationDate);
    xml.textElement("hostname", m.hostname);
    std::vector<std::pair<std::string, std::string>> toolAttributes;
    if (!m.toolVersion.empty()) toolAttributes.emplace_back("version", m.toolVersion);
    xml.textElement("tool", m.toolName, toolAttributes);
    if (!m.comment.empty()) xml.textElement("comment", m.comment);
    xml.close("creatorinfo");
    xml.open("processinfo");
    xml.textElement("process", m.process);
    if (!m.rootContent.empty()) {
        xml.open("roothash");
        writeDirectoryPair(xml, m.rootContent, m.rootStructure);
        xml.close("roothash");
    }
    if (!m.ignorePatterns.empty()) {
        xml.open("ignore");
        for (const auto& pattern : m.ignorePatterns) xml.textElement("pattern", pattern);
        xml.close("ignore");
    }
    xml.close("processinfo");
    if (!m.entries.empty()) {
        xml.open("hashes");
        for (const auto& e : m.entries) {
            std::vector<std::pair<std::string, std::string>> pathAttributes;
            if (!e.directory && e.size && *e.size > 0) pathAttributes.emplace_back("size", std::to_string(*e.size));
            if (!e.lastModificationDate.empty()) pathAttributes.emplace_back("lastmodificationdate", e.lastModificationDate);
            xml.open(e.directory ? "directoryhash" : "hash");
            xml.textElement("path", e.path, pathAttributes);
            if (e.directory)
                writeDirectoryPair(xml, e.content, e.structure);
            else
                writeValues(xml, e.hashes);
            if (!e.previousPath.empty()) xml.textElement("previousPath", e.previousPath);
            xml.close(e.directory ? "directoryhash" : "hash");
        }
        xml.close("hashes");
    }
    xml.close("hashlist");
    return xml.text();
}

Manifest parseManifest(std::string_view bytes, const std::string& name) {
    Reader r(name);
    if (bytes.size() > kMaxManifestBytes) r.refuse(nullptr, "it is larger than " + std::to_string(kMaxManifestBytes >> 20) + " MiB");
    tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
    if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) {
        throw Error("The hash list \"" + name + "\" is not valid XML: " + std::string(doc.ErrorStr()) + ".");
    }
    auto* root = doc.RootElement();
    if (!root || xmlLocalName(root) != "hashlist") r.refuse(root, "its root element is not <hashlist>");
    const char* version = root->Attribute("version");
    if (!version || std::string_view(version) != "2.0")
        r.refuse(root, "it is not version 2.0 of the format");

    Manifest m;
    auto* creator = r.required(root, "creatorinfo");
    m.creationDate = r.text(r.required(creator, "creationdate"));
    if (auto* e = r.child(creator, "hostname")) m.hostname = r.text(e);
    if (auto* e = r.child(creator, "tool")) {
        m.toolName = r.text(e);
        if (const char* v = e->Attribute("version")) m.toolVersion = v;
    }
    if (auto* e = r.child(creator, "comment")) m.comment = r.text(e);
    auto* process = r.required(root, "processinfo");
    m.process = r.text(r.required(process, "process"));
    if (auto* rootHash = r.child(process, "roothash")) {
        m.rootContent = r.values(r.required(rootHash, "content"), m, false);
        m.rootStructure = r.values(r.required(rootHash, "structure"), m, false);
    }
    if (auto* ignore = r.child(process, "ignore")) {
        for (auto* p = ignore->FirstChildElement(); p; p = p->NextSiblingElement())
            if (xmlLocalName(p) == "pattern") m.ignorePatterns.push_back(r.text(p));
    }
    std::set<std::string> seen;
    if (auto* hashes = r.child(root, "hashes")) {
        for (auto* e = hashes->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const auto kind = xmlLocalName(e);
            if (kind != "hash" && kind != "directoryhash") r.refuse(e, "unknown entry <" + std::string(kind) + ">");
            if (m.entries.size() >= kMaxManifestEntries) r.refuse(e, "it lists too many files");
            ManifestEntry entry;
            entry.directory = kind == "directoryhash";
            entry.path = r.path(e);
            if (!seen.insert(entry.path).second) r.refuse(e, "the path \"" + entry.path + "\" is listed twice");
            if (auto* p = r.child(e, "path"); p && p->Attribute("lastmodificationdate"))
                entry.lastModificationDate = p->Attribute("lastmodificationdate");
            if (auto* previous = r.child(e, "previousPath")) {
                entry.previousPath = r.text(previous);
                if (!isSafeRelativePath(entry.previousPath))
                    r.refuse(previous, "the previous path is not a relative path inside the folder");
            }
            if (entry.directory) {
                entry.content = r.values(r.required(e, "content"), m, false);
                entry.structure = r.values(r.required(e, "structure"), m, false);
            } else {
                entry.size = r.size(e);
                entry.hashes = r.values(e, m, true);
            }
            m.entries.push_back(std::move(entry));
        }
    }
    return m;
}

} // namespace DalvHashList
