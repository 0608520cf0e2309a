#include "FolderScan.h"

#include "DalvHashList/Error.h"
#include "DalvHashList/Manifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace DalvHashList {

namespace {

constexpr int kMaxDepth = 256;

struct Dir {
    DIR* dir = nullptr;
    ~Dir() {
        if (dir) ::closedir(dir);
    }
};

struct Child {
    std::string name;
    struct stat info {};
};

class Scanner {
public:
    Scanner(const std::filesystem::path& scope, const IgnoreMatcher& ignore) : scope_(scope), ignore_(ignore) {}

    void walk(ScannedFolder& folder, int depth) {
        if (depth > kMaxDepth) throw Error("The folders below \"" + scope_.string() + "\" nest too deep.");
        const std::filesystem::path dirPath = folder.path.empty() ? scope_ : scope_ / folder.path;
        Dir d;
        d.dir = ::opendir(dirPath.c_str());
        if (!d.dir) throw Error("Could not list the folder \"" + dirPath.string() + "\": " + std::strerror(errno) + ".");
        std::vector<Child> children;
        for (;;) {
            errno = 0;
            dirent* entry = ::readdir(d.dir);
            if (!entry) {
                if (errno != 0) throw Error("Could not list the folder \"" + dirPath.string() + "\": " + std::strerror(errno) + ".");
                break;
            }
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            Child child;
            child.name = name;
            if (::fstatat(::dirfd(d.dir), name.c_str(), &child.info, AT_SYMLINK_NOFOLLOW) != 0) continue; // gone meanwhile
            children.push_back(std::move(child));
        }
        std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.name < b.name; });
        for (const auto& child : children) {
            const std::string path = folder.path.empty() ? child.name : folder.path + "/" + child.name;
            const bool isDir = S_ISDIR(child.info.st_mode);
            if (!isDir && !S_ISREG(child.info.st_mode)) continue;
            if (!isSafeRelativePath(path) || ignore_.matches(path, isDir)) continue;
            if (++entries_ > kMaxManifestEntries) throw Error("\"" + scope_.string() + "\" holds too many files for one hash list.");
            if (isDir) {
                ScannedFolder sub;
                sub.path = path;
                sub.name = child.name;
                sub.mtime = child.info.st_mtime;
                walk(sub, depth + 1);
                folder.folders.push_back(std::move(sub));
            } else {
                folder.files.push_back(tree.files.size());
                tree.files.push_back({path, child.name, static_cast<std::uint64_t>(child.info.st_size), child.info.st_mtime});
            }
        }
    }

    ScannedTree tree;

private:
    std::filesystem::path scope_;
    const IgnoreMatcher& ignore_;
    std::size_t entries_ = 0;
};

} // namespace

IgnoreMatcher::IgnoreMatcher(const std::vector<std::string>& patterns) {
    for (std::string p : patterns) {
        while (!p.empty() && p.back() == ' ' && !(p.size() >= 2 && p[p.size() - 2] == '\\')) p.pop_back();
        if (p.empty() || p.front() == '#' || p.front() == '!') continue;
        Rule rule;
        if (p.back() == '/') {
            rule.directoryOnly = true;
            p.pop_back();
        }
        if (p.find('/') != std::string::npos) {
            rule.anchored = true;
            if (p.front() == '/') p.erase(0, 1);
        }
        if (p.empty()) continue;
        rule.pattern = p;
        rules_.push_back(std::move(rule));
    }
}

bool IgnoreMatcher::matches(const std::string& relativePath, bool directory) const {
    const auto slash = relativePath.rfind('/');
    const std::string name = slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
    for (const auto& rule : rules_) {
        if (rule.directoryOnly && !directory) continue;
        const bool hit = rule.anchored ? ::fnmatch(rule.pattern.c_str(), relativePath.c_str(), FNM_PATHNAME) == 0
                                       : ::fnmatch(rule.pattern.c_str(), name.c_str(), 0) == 0;
        if (hit) return true;
    }
    return false;
}

bool IgnoreMatcher::covers(const std::string& relativePath) const {
    for (std::size_t slash = relativePath.find('/'); slash != std::string::npos; slash = relativePath.find('/', slash + 1))
        if (matches(relativePath.substr(0, slash), true)) return true;
    return matches(relativePath, false);
}

ScannedTree scanFolder(const std::filesystem::path& scope, const IgnoreMatcher& ignore) {
    Scanner scanner(scope, ignore);
    struct stat info {};
    if (::stat(scope.c_str(), &info) == 0) scanner.tree.root.mtime = info.st_mtime;
    scanner.walk(scanner.tree.root, 0);
    return std::move(scanner.tree);
}

} // namespace DalvHashList
