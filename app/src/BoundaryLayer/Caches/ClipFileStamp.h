#pragma once

#include <QString>

#include <cstdint>

namespace DalvQt {

// What tells one file at a path from another: device, inode, size, modification and change times. A path
// that cannot be stat'ed (missing, or a frame-number pattern) has the stamp of no file. A stamp that is
// not settled (the file changed while it was read) equals no stamp, so what was read is read again.
struct ClipFileStamp {
    bool exists = false;
    bool settled = true;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    // One stat; may block on a stalled mount, so never on the GUI thread.
    static ClipFileStamp of(const QString& path);
    // The same, with the stat's errno in *error (0 when it succeeded): a path with no file (ENOENT) is
    // told from one that could not be asked (EIO, ETIMEDOUT).
    static ClipFileStamp of(const QString& path, int* error);

    bool operator==(const ClipFileStamp& other) const;
    bool operator!=(const ClipFileStamp& other) const { return !(*this == other); }
};

} // namespace DalvQt
