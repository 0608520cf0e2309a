// Files written beside their names: hidden until committed, gone when not.
#include "DalvLib/ErrorValue.h"
#include "Input/InputTestSupport.h"
#include "Output/OutputTestSupport.h"
#include "Output/PendingFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using DalvLib::ErrorValue;
using DalvLib::ResultCode;
using DalvLib::Output::PendingFile;
using DalvLib::Testing::filesIn;
using DalvLib::Testing::readFile;
using DalvLib::Testing::ScratchDir;

TEST(PendingFile, AHiddenFileBesideTheTargetReplacesItOnlyWhenCommitted)
{
    ScratchDir dir("pendingfile");
    const std::string target = dir / "clip.mxf";
    // The target starts with other content, so reading "new" at the end proves that commit
    // replaced an existing file.
    std::ofstream(target) << "old";
    {
        // The inner scope ends this object's life before a second one is made for the same target.
        PendingFile kept(target);
        EXPECT_EQ(std::filesystem::path(kept.path()).parent_path(), dir.path());
        // Searching from position 0 can only match at the start, so a result of 0 means the name
        // begins with a dot, the target's name and another dot.
        EXPECT_EQ(std::filesystem::path(kept.path()).filename().string().rfind(".clip.mxf.", 0), 0u);
        std::ofstream(kept.path()) << "new";
        kept.commit();
    }
    {
        PendingFile dropped(target);
        // No commit follows, so leaving the scope has to delete the hidden file and keep the "new"
        // written before.
        std::ofstream(dropped.path()) << "half";
    }
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"clip.mxf"});
    EXPECT_EQ(readFile(target), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    struct stat s {};
    ASSERT_EQ(stat(target.c_str(), &s), 0);
    // The mask can only be read by setting it, so it is changed and put straight back. A mask of
    // 022 gives 0666 & ~022 = 0644.
    const mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(s.st_mode & 0777, 0666u & ~mask);
}

// The committed file has the bits the process's umask leaves of 0666, as a file the writers open
// themselves. Each case runs in a fresh process, where the mask is read for the first time.
TEST(PendingFile, ACommittedFileHasTheModeTheUmaskLeaves)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        mode_t mask;
        mode_t mode;
    };
    for (const Case c : {Case{022, 0644}, Case{027, 0640}, Case{002, 0664}, Case{077, 0600}}) {
        EXPECT_EXIT(
            {
                umask(c.mask);
                const bool right = [&] {
                    // The lambda's scope ends before std::exit, which does not unwind the stack,
                    // so the folder and the pending file are still cleaned up.
                    ScratchDir dir("pendingmode");
                    const std::string target = dir / "frame.exr";
                    PendingFile file(target);
                    std::ofstream(file.path()) << "pixels";
                    file.commit();
                    struct stat s {};
                    return stat(target.c_str(), &s) == 0 && (s.st_mode & 0777) == c.mode;
                }();
                std::exit(right ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << "umask " << std::oct << c.mask;
    }
}

TEST(PendingFile, OnlyFilesAreReplaced)
{
    ScratchDir dir("pendingfile");
    const std::string pipe = dir / "pipe.exr";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.exr");
    // A pipe, a folder and a name in a folder that does not exist must each be refused by the
    // constructor, before anything is written.
    for (const std::string& target : {pipe, dir / "folder.exr", dir / "missing/x.exr"}) {
        try {
            PendingFile file(target);
            ADD_FAILURE() << "accepted " << target;
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), ResultCode::FILE_IO_ERROR) << e.message();
        }
    }
    // The listing includes hidden names, so a leftover from a refused attempt would show here.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"folder.exr", "pipe.exr"}));
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

} // namespace
