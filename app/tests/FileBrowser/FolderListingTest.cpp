// What a folder holds as a listing shows it: a change of an entry's name, kind, size or time is one, what
// happens inside a sub-folder is not; a folder that cannot be read, or holds too much, says so.
#include "Utils/FolderListing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Checks FolderListing against real folders on disk: two listings compare as the same only while
// the direct entries are unchanged and both reads succeeded. The fixture builds a small temporary
// folder for a test, and the tests read it, change it or pick a bad path, then read again and
// compare. The first table test rebuilds the folder for each case, so its changes do not add up.
// The last test needs no folder and checks only how file system type names are classified.
class FolderListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in the string itself, so the pattern must be writable and holds
        // the final path afterwards.
        const char* base = std::getenv("TEST_TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/folderlisting-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "sub");
        write(root / "a.mxf", "clip");
        write(root / "sub" / "b.mxf", "clip");
        // The root now holds three direct entries: a.mxf, sub and link. The limit cases of 2 and 3
        // entries rely on that count; b.mxf lies one level down and is not part of it.
        fs::create_symlink("a.mxf", root / "link");
    }
    void TearDown() override { fs::remove_all(root); }
    static void write(const fs::path& path, const std::string& bytes)
    {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before a caller sets its times or lists the folder.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // The file's times set to a fixed second, as a copy that keeps them does.
    static void setTimes(const fs::path& path, time_t seconds)
    {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        // Without AT_SYMLINK_NOFOLLOW the link's case would change the time of a.mxf, its target,
        // and not that of the link.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }

    fs::path root;
};

TEST_F(FolderListingTest, AChangeOfAnEntryIsSeenAndWhatHappensInsideASubFolderIsNot)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        bool changed;
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, false},
        {"a file added", [](const fs::path& r) { write(r / "c.mov", "clip"); }, true},
        {"a hidden file added", [](const fs::path& r) { write(r / ".c", ""); }, true},
        {"a file removed", [](const fs::path& r) { fs::remove(r / "a.mxf"); }, true},
        {"a file renamed", [](const fs::path& r) { fs::rename(r / "a.mxf", r / "z.mxf"); }, true},
        {"a file written again with the same time", [](const fs::path& r) {
             // The outer comparison would already differ through this new time. The inner listing
             // is therefore taken after it, and the time is set again after the write, leaving the
             // size to tell them apart: 4 bytes before, 13 after.
             setTimes(r / "a.mxf", 1000000000);
             const FolderListing before = FolderListing::read(r.string());
             write(r / "a.mxf", "a longer clip");
             setTimes(r / "a.mxf", 1000000000);
             ASSERT_FALSE(FolderListing::read(r.string()).sameAs(before));
         }, true},
        {"a file's time changed", [](const fs::path& r) { setTimes(r / "a.mxf", 1200000000); }, true},
        {"a file replaced by a folder", [](const fs::path& r) {
             // The name stays a.mxf, so the entry count and the names are equal before and after;
             // the kind of the entry is what changed.
             fs::remove(r / "a.mxf");
             fs::create_directory(r / "a.mxf");
         }, true},
        {"a link's time changed", [](const fs::path& r) { setTimes(r / "link", 1300000000); }, true},
        {"a file whose name is no UTF-8 added", [](const fs::path& r) { write(r / "\xff\xfe\x01.mxf", "clip"); }, true},
        {"a file renamed to a name that differs only in bytes that are no UTF-8",
         [](const fs::path& r) {
             // Adding the file alone satisfies the outer check. The inner pair isolates the
             // rename, which keeps size and modification time: a listing that turned invalid bytes
             // into one replacement character would see the same name twice.
             write(r / "\xff.mxf", "clip");
             setTimes(r / "\xff.mxf", 1000000000);
             const FolderListing before = FolderListing::read(r.string());
             fs::rename(r / "\xff.mxf", r / "\xfe.mxf");
             ASSERT_FALSE(FolderListing::read(r.string()).sameAs(before));
         }, true},
        {"a file added in a sub-folder", [](const fs::path& r) { write(r / "sub" / "c.mov", "clip"); }, false},
        {"a sub-folder's time changed", [](const fs::path& r) { setTimes(r / "sub", 1300000000); }, false},
        {"the folder's own time changed", [](const fs::path& r) { setTimes(r, 1300000000); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Called by hand for a fresh folder per case: this removes the previous one, and the
        // framework's own TearDown removes the last.
        TearDown();
        SetUp();
        const FolderListing before = FolderListing::read(root.string());
        ASSERT_EQ(before.status(), FolderListing::Status::Read);
        // The entries as the file system names them (an independent count).
        std::size_t count = 0;
        // The iterator leaves out the dot and dot-dot entries, so a listing that counted them
        // would give 5 here, not 3.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root))
            ++count;
        EXPECT_EQ(before.entries(), count);
        // Two reads with nothing between them must match, otherwise a difference after the change
        // would prove nothing.
        EXPECT_TRUE(FolderListing::read(root.string()).sameAs(before));
        c.change(root);
        EXPECT_EQ(!FolderListing::read(root.string()).sameAs(before), c.changed);
    }
}

TEST_F(FolderListingTest, AFolderThatCannotBeReadOrHoldsTooMuchSaysSoAndIsNeverTheSame)
{
    struct Case {
        const char* what;
        std::string path;
        std::size_t maxEntries;
        FolderListing::Status status;
        int error;
    };
    // Placed in sub so that the root keeps its three entries. The target is relative to the link's
    // own folder, so it resolves to itself and opening it ends in ELOOP.
    fs::create_symlink("loop", root / "sub" / "loop");
    const Case cases[] = {
        {"missing", (root / "none").string(), FolderListing::kMaxEntries, FolderListing::Status::Unreadable, ENOENT},
        {"a file", (root / "a.mxf").string(), FolderListing::kMaxEntries, FolderListing::Status::Unreadable, ENOTDIR},
        {"a link to a file", (root / "link").string(), FolderListing::kMaxEntries, FolderListing::Status::Unreadable,
            ENOTDIR},
        {"a link to itself", (root / "sub" / "loop").string(), FolderListing::kMaxEntries,
            FolderListing::Status::Unreadable, ELOOP},
        {"more entries than allowed", root.string(), 2, FolderListing::Status::TooLarge, 0},
        {"as many as allowed", root.string(), 3, FolderListing::Status::Read, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FolderListing listing = FolderListing::read(c.path, c.maxEntries);
        EXPECT_EQ(listing.status(), c.status);
        EXPECT_EQ(listing.error(), c.error);
        // Two reads that fail in the same way still do not compare as the same, so equality cannot
        // be taken from a missing or oversized folder.
        EXPECT_EQ(listing.sameAs(FolderListing::read(c.path, c.maxEntries)), c.status == FolderListing::Status::Read);
    }
}

TEST(FolderListingTypes, NetworkAndFuseFileSystemsAreTheOnesWhoseChangesTheKernelDoesNotSee)
{
    struct Case {
        const char* type;
        bool seen;
    };
    // fuseblk counts as seen while fuse and its dotted subtypes do not, so a plain prefix match on
    // "fuse" would fail here.
    for (const Case& c : {Case{"ext4", true}, Case{"xfs", true}, Case{"btrfs", true}, Case{"tmpfs", true},
             Case{"vfat", true}, Case{"exfat", true}, Case{"fuseblk", true}, Case{"nfs", false}, Case{"nfs4", false},
             Case{"cifs", false}, Case{"smb3", false}, Case{"9p", false}, Case{"ceph", false},
             Case{"fuse", false}, Case{"fuse.sshfs", false}, Case{"fuse.stallfs", false}, Case{"virtiofs", false},
             Case{"", true}}) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(FolderListing::kernelSeesEveryChange(c.type), c.seen);
    }
}

} // namespace
