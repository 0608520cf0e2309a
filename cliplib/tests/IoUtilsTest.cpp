/*
 * Checks the helpers that deal with numbered frame files: expanding a printf-like pattern,
 * splitting a frame path into such a pattern, finding the frame range of a sequence in a folder,
 * and taking extensions and clip names from paths. The text-only helpers run over tables of cases,
 * while the folder scan works on real files that the SequenceFolder fixture creates and removes.
 * Some tests chain the helpers, since the two parts from toFilePattern() joined together must be a
 * valid pattern for the others. Failures are expected as ErrorValue, mostly with a checked code.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/IoUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace DalvLib;
using namespace DalvLib::IoUtils;

namespace {

struct StringCase {
    std::string input;
    std::string expected;
};

void PrintTo(const StringCase& c, std::ostream* os)
{
    *os << c.input;
}

class LowerCaseExtension : public testing::TestWithParam<StringCase> {};

TEST_P(LowerCaseExtension, GivesTheLowerCasedExtension)
{
    EXPECT_EQ(lowerCaseExtension(GetParam().input), GetParam().expected);
}

// The last dot of the file name counts, so x.tar.GZ gives .gz. A dot in a folder name, or one that
// begins the file name, starts no extension.
INSTANTIATE_TEST_SUITE_P(Cases, LowerCaseExtension,
                         testing::Values(StringCase{"/a/B.MXF", ".mxf"}, StringCase{"/a/.hidden", ""},
                                         StringCase{"/a/noext", ""}, StringCase{"/a/x.tar.GZ", ".gz"},
                                         StringCase{"/a.b/c", ""}, StringCase{"..", ""}));

struct ExpandCase {
    std::string pattern;
    std::int64_t number;
    std::string expected;
};

void PrintTo(const ExpandCase& c, std::ostream* os)
{
    *os << c.pattern << " " << c.number;
}

class ExpandFilePattern : public testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandFilePattern, PrintsTheNumberWithItsOffset)
{
    EXPECT_EQ(expandFilePattern(GetParam().pattern.c_str(), GetParam().number), GetParam().expected);
}

// A signed number directly after a conversion with a width is an offset and leaves the text:
// %07d+100 with 5 prints 0000105, and %04d-1 with 0 prints -001, the sign counting toward the
// width. After a plain %d the "+5" stays as text. 4294967297 is 2^32 + 1 and prints as 0001,
// keeping the low 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandFilePattern,
    testing::Values(ExpandCase{"/out/A_%04d.tif", 12, "/out/A_0012.tif"},
                    ExpandCase{"/out/A_%04d-1.tif", 0, "/out/A_-001.tif"},
                    ExpandCase{"/out/ch%02d.wav", 3, "/out/ch03.wav"},
                    ExpandCase{"clip.%07d+100.exr", 5, "clip.0000105.exr"},
                    ExpandCase{"/x/100%%/no_conversion.qrv", 9, "/x/100%/no_conversion.qrv"},
                    ExpandCase{"a%d+5.x", 7, "a7+5.x"}, ExpandCase{"a%3d.x", 7, "a  7.x"},
                    ExpandCase{"a%00d.x", 42, "a42.x"}, ExpandCase{"a%04d.x", 4294967297, "a0001.x"},
                    ExpandCase{"a%02d.x", -2147483648LL, "a-2147483648.x"}, ExpandCase{"%%%04d%%", 1, "%0001%"}));

class ExpandFilePatternRejects : public testing::TestWithParam<std::string> {};

TEST_P(ExpandFilePatternRejects, AnythingButOneIntegerConversion)
{
    try {
        expandFilePattern(GetParam().c_str(), 1);
        FAIL() << "accepted " << GetParam();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_ARGUMENT);
    }
}

// Refused are other conversions, a second conversion, a lone '%', length modifiers, the '-' flag,
// an offset too big to hold and a width of 999.
INSTANTIATE_TEST_SUITE_P(Cases, ExpandFilePatternRejects,
                         testing::Values("/x/50%s/a_%04d.qrv", "/x/a%n.qrv", "a_%04d_%02d.qrv", "a%04d+1_%04d+2.x",
                                         "a%", "a%ld.x", "a%-4d.x", "a%04d+99999999999.x", "a%999d.x"));

TEST(ExpandFilePattern, OffsetOverflowIsAnError)
{
    // The sum itself must be checked: INT64_MAX + 1 does not fit in 64 bits.
    EXPECT_THROW(expandFilePattern("a%04d+1.x", INT64_MAX), ErrorValue);
}

struct SplitCase {
    std::string path;
    std::string prefix;
    std::string rest;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.path;
}

class ToFilePattern : public testing::TestWithParam<SplitCase> {};

TEST_P(ToFilePattern, SplitsAtTheTrailingDigits)
{
    const auto [prefix, rest] = toFilePattern(GetParam().path);
    EXPECT_EQ(prefix, GetParam().prefix);
    EXPECT_EQ(rest, GetParam().rest);
}

// The digits just before the extension become the conversion and their count its width, so 0000042
// gives %07d. Without digits the width is 00, which expandFilePattern() prints unpadded. A literal
// '%' in the prefix is doubled, and UTF-8 bytes pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToFilePattern,
    testing::Values(SplitCase{"/clips/A001C003.0000042.qrv", "/clips/A001C003.", "%07d.qrv"},
                    SplitCase{"/clips/frame123", "/clips/frame", "%03d"},
                    SplitCase{"/a.qrv/b/x.qrv", "/a.qrv/b/x", "%00d.qrv"},
                    SplitCase{"/data/50%s/x%n_0001.qrv", "/data/50%%s/x%%n_", "%04d.qrv"},
                    SplitCase{"/d/\xc3\xa9t\xc3\xa9_12.qrx", "/d/\xc3\xa9t\xc3\xa9_", "%02d.qrx"}));

TEST(ToFilePattern, EscapedPrefixExpandsBackToTheFrame)
{
    const std::string frame = "/data/50%s %n/clip_0007.qrv";
    const auto [prefix, rest] = toFilePattern(frame);
    // The doubled '%' signs shrink back to one here. Left single, the "%s" in the folder name
    // would be refused as a foreign conversion.
    EXPECT_EQ(expandFilePattern((prefix + rest).c_str(), 7), frame);
}

class SequenceFolder : public testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        // A random number in the name keeps test processes that run at the same time out of each
        // other's folders.
        mDir = fs::temp_directory_path() / ("dalv_seq_" + std::to_string(rd()));
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }
    void touch(const std::string& name) { std::ofstream(mDir / name) << "x"; }
    // Nothing is escaped here, so a literal '%' in a name has to be written as "%%" by the caller.
    std::string pattern(const std::string& name) const { return (mDir / name).string(); }

    fs::path mDir;
};

TEST_F(SequenceFolder, FindsAGapFreeSequence)
{
    for (const char* n : {"a_0005.qrv", "a_0006.qrv", "a_0007.qrv", "a_0008.QRV", "a_0009.qrx", "b_0001.qrv"})
        touch(n);
    // A folder with a matching name must not count as a frame: after 5, 6 and 7 the number 10
    // would look like a gap. The result is the first number and the count, so 8 with its
    // upper-case extension is left out as well.
    fs::create_directory(mDir / "a_0010.qrv");
    EXPECT_EQ(getSequenceFrameRange(pattern("a_%04d.qrv")), std::make_pair(std::uint64_t{5}, std::uint64_t{3}));
}

TEST_F(SequenceFolder, AGapFails)
{
    touch("a_0005.qrv");
    touch("a_0007.qrv");
    try {
        getSequenceFrameRange(pattern("a_%04d.qrv"));
        FAIL();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_STATE);
        EXPECT_EQ(std::string(e.message()), "There are missing files in the sequence " + pattern("a_%04d.qrv") +
                                                ", or length modifier too small.");
    }
}

TEST_F(SequenceFolder, OneNamedFileAndNoMatch)
{
    touch("single.qrv");
    EXPECT_EQ(getSequenceFrameRange(pattern("single.qrv")), std::make_pair(std::uint64_t{0}, std::uint64_t{1}));
    // A pattern that matches no file is no error and gives a count of 0, while a plain existing
    // name counts as one frame numbered 0.
    EXPECT_EQ(getSequenceFrameRange(pattern("z_%04d.qrv")), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
}

TEST_F(SequenceFolder, PercentInFolderAndNameIsLiteral)
{
    const fs::path sub = mDir / "50%s";
    fs::create_directory(sub);
    std::ofstream(sub / "a%n_01.qrv") << "x";
    std::ofstream(sub / "a%n_02.qrv") << "x";
    const auto [prefix, rest] = toFilePattern((sub / "a%n_01.qrv").string());
    EXPECT_EQ(getSequenceFrameRange(prefix + rest), std::make_pair(std::uint64_t{1}, std::uint64_t{2}));
}

TEST_F(SequenceFolder, Errors)
{
    EXPECT_NO_THROW(getSequenceFrameRange(pattern("a%%b_%04d.qrv")));
    struct Case {
        std::string pattern;
        ResultCode code;
    };
    // A path ending in '/' has no file name, which is INVALID_VALUE; a bare name without a folder
    // and a folder that does not exist both give FILE_IO_ERROR.
    for (const Case& c : std::vector<Case>{{pattern("a_%04d_%02d.qrv"), ResultCode::INVALID_ARGUMENT},
                                           {mDir.string() + "/", ResultCode::INVALID_VALUE},
                                           {"bare_%04d.qrv", ResultCode::FILE_IO_ERROR},
                                           {pattern("missing/a_%04d.qrv"), ResultCode::FILE_IO_ERROR},
                                           {pattern("a_%04s.qrv"), ResultCode::INVALID_ARGUMENT}}) {
        try {
            getSequenceFrameRange(c.pattern);
            ADD_FAILURE() << c.pattern;
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), c.code) << c.pattern;
        }
    }
}

TEST(IsSequenceExtension, KnowsTheFrameFormats)
{
    for (const char* e : {".qrv", ".QRX", ".exr", ".tif", ".TIFF"})
        EXPECT_TRUE(isSequenceExtension(e)) << e;
    for (const char* e : {".mxf", ".tiff2", "", "qrv"})
        EXPECT_FALSE(isSequenceExtension(e)) << e;
}

class ClipNameFromPattern : public testing::TestWithParam<StringCase> {};

TEST_P(ClipNameFromPattern, DropsTheConversion)
{
    EXPECT_EQ(getClipNameFromPattern(GetParam().input), GetParam().expected);
}

// A dot before the conversion goes with it, but an underscore stays, and "%%" turns back into a
// single '%'.
INSTANTIATE_TEST_SUITE_P(Cases, ClipNameFromPattern,
                         testing::Values(StringCase{"/x/A001C003.%07d.qrv", "A001C003"},
                                         StringCase{"/x/clip_%04d.exr", "clip_"}, StringCase{"/x/clip.mxf", "clip"},
                                         StringCase{"/x/50%%_%04d.qrv", "50%_"}));

} // namespace
