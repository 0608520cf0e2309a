#include "Utils/FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

struct Entry {
    std::string name;
    char kind = '?';
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
};

// FNV-1a, 64 bits, over each field with its length, so that no two entry lists share a byte stream.
class Digest {
public:
    void add(const void* bytes, std::size_t size)
    {
        const auto* at = static_cast<const unsigned char*>(bytes);
        for (std::size_t i = 0; i < size; ++i) {
            mValue ^= at[i];
            mValue *= 0x100000001b3ULL;
        }
    }
    template <typename T>
    void addValue(T value)
    {
        add(&value, sizeof value);
    }
    std::uint64_t value() const { return mValue; }

private:
    std::uint64_t mValue = 0xcbf29ce484222325ULL;
};

char kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return 'd';
    if (S_ISREG(mode))
        return 'f';
    if (S_ISLNK(mode))
        return 'l';
    return 'o';
}

} // namespace

FolderListing FolderListing::read(const std::string& folder, std::size_t maxEntries)
{
    FolderListing listing;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        listing.mError = errno;
        return listing;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        listing.mError = errno;
        ::close(fd);
        return listing;
    }
    std::vector<Entry> entries;
    for (;;) {
        errno = 0;
        const dirent* found = ::readdir(dir);
        if (found == nullptr) {
            if (errno != 0) {
                listing.mError = errno;
                ::closedir(dir);
                return listing;
            }
            break;
        }
        if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0)
            continue;
        if (entries.size() >= maxEntries) {
            listing.mStatus = Status::TooLarge;
            ::closedir(dir);
            return listing;
        }
        Entry entry;
        entry.name = found->d_name;
        if (found->d_type == DT_DIR) {
            entry.kind = 'd';
        } else {
            struct stat info = {};
            // An entry gone since the folder was read, or one that cannot be looked at, is listed by name.
            if (::fstatat(fd, found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                entry.kind = kindOf(info.st_mode);
                if (entry.kind != 'd') {
                    entry.size = std::uint64_t(info.st_size);
                    entry.modifiedNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
                }
            }
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    Digest digest;
    for (const Entry& entry : entries) {
        digest.addValue(entry.name.size());
        digest.add(entry.name.data(), entry.name.size());
        digest.addValue(entry.kind);
        digest.addValue(entry.size);
        digest.addValue(entry.modifiedNs);
    }
    listing.mStatus = Status::Read;
    listing.mEntries = entries.size();
    listing.mDigest = digest.value();
    return listing;
}

bool FolderListing::kernelSeesEveryChange(std::string_view type)
{
    // A FUSE file system on a local block device (NTFS, exFAT) is changed only through this kernel.
    if (type == "fuseblk" || type.starts_with("fuseblk."))
        return true;
    if (type == "fuse" || type.starts_with("fuse."))
        return false;
    static constexpr std::array<std::string_view, 19> kRemote{"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p",
        "afs", "ceph", "coda", "ncpfs", "lustre", "glusterfs", "gfs2", "ocfs2", "gpfs", "virtiofs", "vboxsf",
        "vmhgfs", "davfs"};
    return std::find(kRemote.begin(), kRemote.end(), type) == kRemote.end();
}
