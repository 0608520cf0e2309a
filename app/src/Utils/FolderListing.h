#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What a folder holds, as far as a change to it shows in a listing: each entry's name and kind, and a file's
// size and modification time (a sub-folder's own times change with what it holds, not with this folder).
// Entries are looked at without following links, so a link to another volume costs no call there. No Qt;
// any thread; may block on the folder's volume.
class FolderListing {
public:
    // A folder with more entries than this is not looked at entry by entry (its read says too large).
    static constexpr std::size_t kMaxEntries = 20000;

    enum class Status { Read, Unreadable, TooLarge };

    // Reads the folder once.
    static FolderListing read(const std::string& folder, std::size_t maxEntries = kMaxEntries);
    // Whether the kernel learns of every change on a file system of this type (as the mount table names it),
    // so that its watch sees them: not on a network or FUSE file system, whose files other machines or the
    // file system's server change behind it.
    static bool kernelSeesEveryChange(std::string_view fileSystemType);

    Status status() const { return mStatus; }
    // errno of the failed call when Unreadable.
    int error() const { return mError; }
    std::size_t entries() const { return mEntries; }
    // Two reads of a folder hold the same when both were read and their digests (over the sorted entries) match.
    std::uint64_t digest() const { return mDigest; }
    bool sameAs(const FolderListing& other) const
    {
        return mStatus == Status::Read && other.mStatus == Status::Read && mEntries == other.mEntries
            && mDigest == other.mDigest;
    }

private:
    Status mStatus = Status::Unreadable;
    int mError = 0;
    std::size_t mEntries = 0;
    std::uint64_t mDigest = 0;
};
