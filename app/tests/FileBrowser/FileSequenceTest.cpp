/*
 * Checks how numbered frame files are folded into sequence entries, how their names are
 * recognised, compared and turned into patterns, and how a path relates to the mounted volumes.
 * The grouping cases come from a table: each feeds its names through addFrameFile into a
 * SequenceMap, and entriesOf flattens the built entries into text to compare. The remaining tests
 * call the helpers directly with literal paths. The volume test installs a provider that outlasts
 * its own body, so it has to be cleared at the end.
 */
#include "Presentation/FileSystem/FileSequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using FileSequence::SequenceEntry;
using FileSequence::SequenceMap;

struct FolderFiles {
    std::string folder;
    std::vector<std::string> files;
};

struct SequenceCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    std::vector<FolderFiles> files;
    // "folder|displayName|gaps" per entry, in order.
    std::vector<std::string> entries;
};

// Flattens each entry to one string, so a mismatch prints readable text and a single comparison
// covers folder, name, gap flag and order.
std::vector<std::string> entriesOf(const SequenceMap& map)
{
    std::vector<SequenceEntry> built;
    FileSequence::buildEntries(map, built);
    std::vector<std::string> texts;
    for (const SequenceEntry& e : built)
        texts.push_back(e.folder + "|" + e.displayName + "|" + (e.hasGaps ? "gaps" : "whole"));
    return texts;
}

class SequenceTable : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTable, FilesMetInOrderGiveTheseEntries)
{
    SequenceMap map;
    for (const FolderFiles& folder : GetParam().files)
        for (const std::string& file : folder.files)
            FileSequence::addFrameFile(map, folder.folder, file);
    EXPECT_EQ(entriesOf(map), GetParam().entries);
}

// The bracketed range spans the whole run of digits around the difference, with its leading zeros:
// A001C001 and A002C001 differ in one digit but give A[001-002]C001. A lone file keeps its plain
// name. Files 1 and 3 still form one entry, marked as having gaps.
INSTANTIATE_TEST_SUITE_P(FileSequence, SequenceTable,
    ::testing::Values(
        SequenceCase{"ThreeFrames",
            {{"/c", {"A001C001.0000001.qrv", "A001C001.0000002.qrv", "A001C001.0000003.qrv"}}},
            {"/c|A001C001.[0000001-0000003].qrv|whole"}},
        SequenceCase{"Gap", {{"/c", {"A001C001.0000001.qrv", "A001C001.0000003.qrv"}}},
            {"/c|A001C001.[0000001-0000003].qrv|gaps"}},
        SequenceCase{"OnlyTheFirstFile", {{"/c", {"A001C001.0000001.qrx"}}}, {"/c|A001C001.0000001.qrx|whole"}},
        SequenceCase{"OneDigitRunOfTheClipName",
            {{"/c", {"A001C001.0000001.qrv", "A002C001.0000001.qrv"}}}, {"/c|A[001-002]C001.0000001.qrv|whole"}},
        SequenceCase{"NumbersAtTheEndNeverMatch", {{"/c", {"A0000001", "A0000002"}}}, {"/c|A0000001|whole", "/c|A0000002|whole"}},
        SequenceCase{"TwoFolders",
            {{"/a", {"A001C001.0000001.qrv", "A001C001.0000002.qrv"}}, {"/b", {"A001C001.0000001.qrv"}}},
            {"/a|A001C001.[0000001-0000002].qrv|whole", "/b|A001C001.0000001.qrv|whole"}},
        SequenceCase{"HundredWithOneMissing",
            {{"/c", [] {
                  // Builds 99 names spanning 100 numbers. Padding keeps every number seven digits
                  // wide: 7 gets six zeros, 100 gets four.
                  std::vector<std::string> files;
                  for (int n = 1; n <= 100; ++n)
                      if (n != 50)
                          files.push_back("A001C001." + std::string(7 - std::to_string(n).size(), '0') + std::to_string(n) + ".qrv");
                  return files;
              }()}},
            {"/c|A001C001.[0000001-0000100].qrv|gaps"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FrameFileCase {
    const char* text;
    bool frameFile;
};

// Seven digits is a minimum: eight pass and six fail. A name of digits alone is enough before the
// extension, while .mxf is refused even after seven digits.
TEST(FileSequence, FrameFileNamesNeedSevenDigitsBeforeALowerCaseExtension)
{
    const std::vector<FrameFileCase> cases{
        {"A001C001.0000001.qrv", true},
        {"/Volumes/CARD/A001C001.0000001.qrx", true},
        {"A001C001.00000001.qrv", true},
        {"A001C001.000001.qrv", false},
        {"A001C001.0000001.QRV", false},
        {"A001C001.0000001", false},
        {"A001C001.0000001.mxf", false},
        {"0000001.qrv", true},
        {".qrv", false},
        {"", false},
    };
    for (const FrameFileCase& c : cases)
        EXPECT_EQ(FileSequence::isFrameFile(c.text), c.frameFile) << c.text;
}

TEST(FileSequence, PatternsReplaceTheFrameNumberAfterADottedName)
{
    // The number is replaced only when a dot precedes it, so the underscore name comes back
    // unchanged, as does a path without a frame number.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/Volumes/CARD/A001C001.0000001.qrv", "/Volumes/CARD/A001C001.%07d.qrv"},
        {"A001C001.0000042.qrx", "A001C001.%07d.qrx"},
        {"/Volumes/CARD/A001_0000001.qrv", "/Volumes/CARD/A001_0000001.qrv"},
        {"/a/clip.mxf", "/a/clip.mxf"},
    };
    for (const auto& [path, pattern] : cases)
        EXPECT_EQ(FileSequence::toFramePattern(path), pattern) << path;
    EXPECT_EQ(FileSequence::framePath("A001C001.%07d.qrv", 42), "A001C001.0000042.qrv");
    // Round trip: only the last dotted part is the frame number, so the dot inside A.B survives
    // and frame 7 gives the starting path again.
    EXPECT_EQ(FileSequence::framePath(FileSequence::toFramePattern("/c/A.B.0000007.qrv"), 7), "/c/A.B.0000007.qrv");
}

TEST(FileSequence, MatchedNamesReportTheirRuns)
{
    FileSequence::FrameRef first;
    FileSequence::FrameRef other;
    ASSERT_TRUE(FileSequence::matchFrameNames("A001C001.0000009.qrv", "A001C001.0000010.qrv", first, other));
    // The fields here are the offset of the digit run, its value and its width. "A001C001." is 9
    // characters long, and the run is reported as all seven digits although only the last two
    // differ between 0000009 and 0000010.
    EXPECT_EQ(first, (FileSequence::FrameRef{9, 9, 7}));
    EXPECT_EQ(other, (FileSequence::FrameRef{9, 10, 7}));

    // Identical names match but have no differing run, so the outputs keep their old values; a
    // caller must not take them as filled in just because the result is true.
    FileSequence::FrameRef untouched{1, 2, 3};
    EXPECT_TRUE(FileSequence::matchFrameNames("same.qrv", "same.qrv", untouched, untouched));
    EXPECT_EQ(untouched, (FileSequence::FrameRef{1, 2, 3}));
    EXPECT_FALSE(FileSequence::matchFrameNames("A.0000001.qrv", "A.0000001.qrv.bak", first, other));
    EXPECT_FALSE(FileSequence::matchFrameNames("A.0000001.qrv", "B.0000001.qrv", first, other));
    EXPECT_FALSE(FileSequence::matchFrameNames("A.0000001.qrv", "A.0000002.qrx", first, other));
    // Runs too long for a frame number never match, instead of overflowing.
    EXPECT_FALSE(FileSequence::matchFrameNames("A.99999999999999999991.qrv", "A.99999999999999999992.qrv", first, other));
}

TEST(FileSequence, FirstFilesAndKnownFramesAreFoundInTheirFolderOnly)
{
    SequenceMap map;
    FileSequence::addFrameFile(map, "/a", "A001C001.0000001.qrv");
    FileSequence::addFrameFile(map, "/a", "A001C001.0000002.qrv");
    EXPECT_TRUE(FileSequence::isFirstFile(map, "/a/A001C001.0000001.qrv"));
    EXPECT_FALSE(FileSequence::isFirstFile(map, "/a/A001C001.0000002.qrv"));
    EXPECT_FALSE(FileSequence::isFirstFile(map, "/b/A001C001.0000001.qrv"));
    EXPECT_TRUE(FileSequence::isKnownFrame(map, "/a/A001C001.0000001.qrv"));
    EXPECT_TRUE(FileSequence::isKnownFrame(map, "/a/A001C001.0000002.qrv"));
    EXPECT_FALSE(FileSequence::isKnownFrame(map, "/a/A001C001.0000003.qrv"));
    EXPECT_FALSE(FileSequence::isKnownFrame(map, "/b/A001C001.0000002.qrv"));

    std::vector<SequenceEntry> folder;
    FileSequence::buildFolderEntries(map, "/b", folder);
    EXPECT_TRUE(folder.empty());
    FileSequence::buildFolderEntries(map, "/a", folder);
    // Stops the test here on a wrong size, since the next line indexes the first element.
    ASSERT_EQ(folder.size(), 1u);
    EXPECT_EQ(folder[0].displayName, "A001C001.[0000001-0000002].qrv");
}

TEST(FileSequence, PathsSplitIntoFolderAndName)
{
    // A file directly under the root keeps "/" as its folder, while a bare name gets an empty one,
    // so the two cases stay distinct.
    EXPECT_EQ(FileSequence::splitPath("/a/b.qrv"), std::make_pair(std::string("/a"), std::string("b.qrv")));
    EXPECT_EQ(FileSequence::splitPath("/b.qrv"), std::make_pair(std::string("/"), std::string("b.qrv")));
    EXPECT_EQ(FileSequence::splitPath("b.qrv"), std::make_pair(std::string(), std::string("b.qrv")));
}

} // namespace

#include "Presentation/FileSystem/MountedVolumes.h"

namespace {

TEST(MountedVolumes, TheDrivesTreeStartsAboveAllVolumesAndShowsTheWayDown)
{
    const QStringList one{QStringLiteral("/media/u/CARD")};
    const QStringList two{QStringLiteral("/media/u/CARD"), QStringLiteral("/mnt/usb")};
    // A single volume yields its parent folder, not itself, so the volume still appears as a row
    // below the root. Volumes that share no folder, or an empty list, yield "/".
    EXPECT_EQ(MountedVolumes::commonParent(one), QStringLiteral("/media/u"));
    EXPECT_EQ(MountedVolumes::commonParent({QStringLiteral("/media/u/A"), QStringLiteral("/media/u/B")}), QStringLiteral("/media/u"));
    EXPECT_EQ(MountedVolumes::commonParent(two), QStringLiteral("/"));
    EXPECT_EQ(MountedVolumes::commonParent({}), QStringLiteral("/"));
    // True both for folders leading down to a volume and for paths inside one. CARD2 starts with
    // the same text as CARD but is another folder, so whole path components have to match.
    EXPECT_TRUE(MountedVolumes::isOnVolumePath(QStringLiteral("/media"), two));
    EXPECT_TRUE(MountedVolumes::isOnVolumePath(QStringLiteral("/media/u/CARD/clip.mxf"), two));
    EXPECT_FALSE(MountedVolumes::isOnVolumePath(QStringLiteral("/media/u/CARD2"), two));
    EXPECT_FALSE(MountedVolumes::isOnVolumePath(QStringLiteral("/home"), two));

    // The provider's answer is unsorted, repeats /mnt/a and ends one path with a slash; list()
    // returns it sorted, without the duplicate or the slash.
    MountedVolumes::setProvider([] { return QStringList{QStringLiteral("/mnt/b/"), QStringLiteral("/mnt/a"), QStringLiteral("/mnt/a")}; });
    EXPECT_EQ(MountedVolumes::list(), (QStringList{QStringLiteral("/mnt/a"), QStringLiteral("/mnt/b")}));
    // An empty function removes the provider, which would otherwise stay in force for later tests
    // in this process.
    MountedVolumes::setProvider({});
}

} // namespace
