/*
 * Turns one stat of a path into a stamp, and compares stamps to tell whether a path still holds
 * the same file.
 */
#include "BoundaryLayer/Caches/ClipFileStamp.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace DalvQt {

ClipFileStamp ClipFileStamp::of(const QString& path)
{
    int error = 0;
    return of(path, &error);
}

ClipFileStamp ClipFileStamp::of(const QString& path, int* error)
{
    ClipFileStamp stamp;
    *error = 0;
    if (path.isEmpty()) {
        *error = ENOENT;
        return stamp;
    }
    struct stat info { };
    // When this fails the stamp keeps its defaults, so two failed asks compare equal whatever
    // their errno.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        *error = errno;
        return stamp;
    }
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::int64_t>(info.st_size);
    // Widened before multiplying, so the product is 64-bit: 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

bool ClipFileStamp::operator==(const ClipFileStamp& other) const
{
    // An unsettled stamp differs even from itself.
    if (!settled || !other.settled)
        return false;
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size
        && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

} // namespace DalvQt
