/*
 * Checks the helpers that turn a clip and its metadata into output names, folders and JSON
 * documents. Clips are in-memory fakes with one frame, so no media files are read, and most paths
 * are mere strings; one test creates a real folder because template expansion treats existing
 * folders differently. Larger sets of inputs are kept in tables run by parameterized tests, each
 * with a small case struct and a PrintTo for readable failures. The codec test adds a factory to
 * the shared registry, and the fake clip that factory creates supplies the codec.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/JsonUtils.h"
#include "DalvLib/MetadataSets.h"
#include "DalvLib/SchemaStore.h"
#include "FakeClipSource.h"
#include "SampleMetadata.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <random>

namespace fs = std::filesystem;
using namespace DalvLib;
using namespace DalvLib::IoUtils;

namespace {

// One frame at 24000/1001.
class FakeClip : public Testing::FakeClipSource {
public:
    FakeClip(std::string path, StaticMetadata metadata)
        : FakeClipSource(std::move(path), std::move(metadata), {Frame{}}, CodecFamily::UlvorawVrx)
    {
        // Set in the frame's own metadata, since the sensor rate belongs to a frame and not to the
        // clip. It is what [sensorfps] reads, giving 23.976fps.
        mFrames[0].metadata.sensorState.sensorSampleRate = "24000/1001";
    }
};

// Has only a valid project rate and a picture size, with no slate, camera or lens data. The rate
// is needed even by templates that do not mention it, as BadRatesFailAndLeaveTheTemplate shows.
StaticMetadata plainMetadata()
{
    StaticMetadata m;
    m.projectRate.timebase = "30000/1001";
    m.imageSize.displayRect.width = 4096;
    m.imageSize.displayRect.height = 2160;
    return m;
}

struct TemplateCase {
    std::string templ;
    std::int64_t frameOffset;
    std::string expected;
};

// GoogleTest finds this overload through the type's namespace and prints the template instead of
// the raw bytes of the struct.
void PrintTo(const TemplateCase& c, std::ostream* os)
{
    *os << c.templ;
}

class ExpandNameTemplate : public testing::TestWithParam<TemplateCase> {};

TEST_P(ExpandNameTemplate, FillsPlaceholders)
{
    StaticMetadata m = Testing::sampleStaticMetadata();
    m.descriptiveMetadataSets.cameraDevice->cameraVariant = "";
    FakeClip clip("/in/day1/A001C002.mxf", m);
    std::string t = GetParam().templ;
    // True means that the template held a bracketed part, not that the text changed:
    // [foo]_[####].mxf comes back as it was and still gives true.
    EXPECT_TRUE(expandNameTemplate(t, clip, GetParam().frameOffset));
    EXPECT_EQ(t, GetParam().expected);
}

// Hash marks become a printf field of their length, but only for frame files: x.[####].EXR gives
// %04d, while .mxf keeps them. Numbers are summed into one suffix, so +10 with an offset of -10
// leaves none. A literal percent is doubled because the result is itself a printf pattern. For
// /in/day1/A001C002.mxf, [clipdir] is day1, +1 is in, and +2 is empty, which explains the double
// underscore.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandNameTemplate,
    testing::Values(
        TemplateCase{"/nonexistent/[clip].[#######,framenr].exr", 0, "/nonexistent/A001C002_230101_A1B2.%07d+86400.exr"},
        TemplateCase{"/nonexistent/[camera]_[serialnr]_[reel]_[scene]_[take].mxf", 0,
                     "/nonexistent/Tarsel_One_1234_A001_AB12_12_A_3.mxf"},
        TemplateCase{"/nonexistent/[resolution]_[projectfps]_[sensorfps]_[anamorph].mxf", 0,
                     "/nonexistent/4096x2160_23.976fps_23.976fps_2.00.mxf"},
        TemplateCase{"/nonexistent/[inputfile]_[clipdir]_[clipdir+1]_[clipdir+2]_[inputcodec]_[texture].mxf", 0,
                     "/nonexistent/A001C002_day1_in__ULVORAW_VRX_tex.mxf"},
        TemplateCase{"/nonexistent/[foo]_[####].mxf", 0, "/nonexistent/[foo]_[####].mxf"},
        TemplateCase{"/nonexistent/x.[####].EXR", 0, "/nonexistent/x.%04d.EXR"},
        TemplateCase{"/nonexistent/x.[####+10].exr", -10, "/nonexistent/x.%04d.exr"},
        TemplateCase{"/nonexistent/x.[####-3].exr", 0, "/nonexistent/x.%04d-3.exr"},
        TemplateCase{"/nonexistent/100%_[##,other].tif", 5, "/nonexistent/100%%_%02d+5.tif"}));

TEST(ExpandNameTemplate, WithoutBracketsNothingChanges)
{
    FakeClip clip("/in/a.mxf", plainMetadata());
    // The loop variable is a copy because the function edits its argument in place. A lone closing
    // bracket does not count as a placeholder.
    for (std::string t : {"/out/plain.mxf", "/out/]x.mxf"}) {
        const std::string before = t;
        EXPECT_FALSE(expandNameTemplate(t, clip, 0));
        EXPECT_EQ(t, before);
    }
}

TEST(ExpandNameTemplate, MissingSetsGiveNotPresent)
{
    FakeClip clip("/in/a.mxf", plainMetadata());
    std::string t = "/nonexistent/[clip]_[reel]_[scene]_[take]_[camera]_[serialnr]_[texture]_[anamorph]_[projectfps].mxf";
    ASSERT_TRUE(expandNameTemplate(t, clip, 0));
    // Absent values are named after their placeholder, so the gap is visible in the file name. The
    // anamorphic factor falls back to 1.00 instead, and 30000/1001 is shown as 29.97.
    EXPECT_EQ(t, "/nonexistent/clip-NotPresent_reel-NotPresent_scene-NotPresent_take-NotPresent_camera-NotPresent_"
                 "serialnr-NotPresent_texture-NotPresent_1.00_29.97fps.mxf");
}

TEST(ExpandNameTemplate, MetadataValuesCannotSteerThePath)
{
    StaticMetadata m = plainMetadata();
    Metadata::SlateInfo slate;
    // Slashes in a value turn into underscores, so a value cannot add folders: the whole name
    // stays one path element. A value that is just two dots becomes a single underscore, and so
    // does a line break.
    slate.clipName = "../../etc/passwd";
    slate.reelName = "..";
    slate.scene = "a\nb";
    slate.take = "50%s";
    m.descriptiveMetadataSets.slateInfo = slate;
    FakeClip clip("/in/a.mxf", m);
    std::string t = "/nonexistent/[clip]/[reel]/[scene]_[take].[####].exr";
    ASSERT_TRUE(expandNameTemplate(t, clip, 0));
    EXPECT_EQ(t, "/nonexistent/.._.._etc_passwd/_/a_b_50%%s.%04d.exr");
    // Filling in the frame number turns %% back into one percent sign, so the take reads 50%s
    // again and is not taken for a conversion.
    EXPECT_EQ(expandFilePattern(t.c_str(), 7), "/nonexistent/.._.._etc_passwd/_/a_b_50%s.0007.exr");
}

TEST(ExpandNameTemplate, ExistingFoldersStayLiteral)
{
    // The folder itself is called [clip] and exists on disk, so only the same text in the file
    // name below may be replaced. The random number keeps parallel runs apart.
    const fs::path dir = fs::temp_directory_path() / ("dalv_tpl_" + std::to_string(std::random_device{}())) / "[clip]";
    fs::create_directories(dir);
    FakeClip clip("/in/a.mxf", plainMetadata());
    std::string t = (dir / "[clip].mxf").string();
    ASSERT_TRUE(expandNameTemplate(t, clip, 0));
    EXPECT_EQ(t, (dir / "clip-NotPresent.mxf").string());
    fs::remove_all(dir.parent_path());
}

TEST(ExpandNameTemplate, BadRatesFailAndLeaveTheTemplate)
{
    StaticMetadata m = plainMetadata();
    m.projectRate.timebase = "";
    FakeClip clip("/in/a.mxf", m);
    std::string t = "/nonexistent/[clip].mxf";
    // The empty rate fails the call although the template asks only for [clip]. The caller's
    // string must then be unchanged, not partly expanded.
    EXPECT_THROW(expandNameTemplate(t, clip, 0), ErrorValue);
    EXPECT_EQ(t, "/nonexistent/[clip].mxf");
}

struct RelCase {
    std::string path, root, expected; // empty expected: fails
};

void PrintTo(const RelCase& c, std::ostream* os)
{
    *os << c.path << " below " << c.root;
}

class PathRelToRoot : public testing::TestWithParam<RelCase> {};

TEST_P(PathRelToRoot, ComparesWholeElements)
{
    const RelCase& c = GetParam();
    if (c.expected.empty()) {
        try {
            getPathRelToRoot(c.path, c.root);
            ADD_FAILURE() << c.path << " below " << c.root;
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), ResultCode::INVALID_ARGUMENT);
        }
    } else {
        EXPECT_EQ(getPathRelToRoot(c.path, c.root), c.expected);
    }
}

// Elements are compared whole, so /data/clip is no root of /data/clips. The path is normalized
// first: /a/../../etc/x becomes /etc/x and is no longer below /a. The root is not, which is why
// /a/./ fails where /a matches. A trailing slash on the root does no harm, an empty root only
// strips the leading slash, and a path equal to its root gives a dot.
INSTANTIATE_TEST_SUITE_P(Cases, PathRelToRoot,
                         testing::Values(RelCase{"/a/b/c.mxf", "/a", "b/c.mxf"}, RelCase{"/a/b/c.mxf", "", "a/b/c.mxf"},
                                         RelCase{"/a/b/c.mxf", "/a/b/c.mxf", "."}, RelCase{"/a/b/c.mxf", "/x", ""},
                                         RelCase{"/a/./b/../c.mxf", "/a", "c.mxf"}, RelCase{"/a/./b/../c.mxf", "/a/./", ""},
                                         RelCase{"/data/clips/a.mxf", "/data/clip", ""},
                                         RelCase{"/a/b/c.mxf", "/a/", "b/c.mxf"},
                                         RelCase{"/a/../../etc/x", "/a", ""}));

TEST(PathRelToRoot, MessageQuotesBothPaths)
{
    try {
        getPathRelToRoot("/a/b\"c.mxf", "/x");
        FAIL();
    } catch (const ErrorValue& e) {
        // Quotes inside a path are escaped with a backslash, so the ends of each quoted path stay
        // recognizable.
        EXPECT_STREQ(e.message(),
                     "getPathRelToRoot: absolute rootPath \"/x\" isn't a prefix of absolute path \"/a/b\\\"c.mxf\".");
    }
}

TEST(OutputPaths, CommonRootAndOutputLocations)
{
    EXPECT_EQ(getCommonRootPath({}), "");
    EXPECT_EQ(getCommonRootPath({"/a/b/c1.mxf", "/a/b/c2.mxf"}), "/a/b");
    // The names bc and bd share a letter, but only whole elements count, so the root is /a.
    EXPECT_EQ(getCommonRootPath({"/a/bc/x.mxf", "/a/bd/y.mxf"}), "/a");
    // A single path is its own root, file name included. Paths with nothing in common give an
    // empty string, not a slash.
    EXPECT_EQ(getCommonRootPath({"/a/b/c.mxf"}), "/a/b/c.mxf");
    EXPECT_EQ(getCommonRootPath({"/a/x.mxf", "/b/y.mxf"}), "");
    // The part below the root is kept and the clip's name without extension becomes a folder. A
    // file name in the output argument moves to the end, behind that folder.
    EXPECT_EQ(getOutputPath("/in/day1/A001.mxf", "/in", "/out"), "/out/day1/A001/");
    EXPECT_EQ(getOutputPath("/in/day1/A001.mxf", "/in", "/out/x.mxf"), "/out/day1/A001/x.mxf");
    // Here the input is the root itself, so its own name supplies the folder, without the frame
    // pattern.
    EXPECT_EQ(getOutputPath("/in/A001.%07d.qrv", "/in/A001.%07d.qrv", "/out"), "/out/A001/");
    EXPECT_THROW(getOutputPath("/other/A001.mxf", "/in", "/out"), ErrorValue);
    // The frame number is dropped from the folder name, so the frames of a sequence share one
    // folder.
    EXPECT_EQ(getSequenceOutputPath("/in/day1/A001.0000001.qrv", "/in", "/out"), "/out/day1/A001/");
    EXPECT_TRUE(isOutputFileExtension(".WAVE"));
    EXPECT_FALSE(isOutputFileExtension(".mov"));
    EXPECT_TRUE(isContainerExtension(".MXF"));
    EXPECT_TRUE(isContainerExtension(".Mov"));
    EXPECT_FALSE(isContainerExtension(".mxf2"));
    EXPECT_FALSE(isContainerExtension(""));
}

TEST(MetadataHeader, FilledFromTheCaller)
{
    Metadata::UlvoJsonHeader header;
    // A stale value shows that the header is overwritten even when the caller passes an empty
    // name.
    header.mxfFileName = "old";
    makeMetadataJsonHeader(header, "", "ULVO Dalvren Viewer", "1.0.0");
    EXPECT_EQ(header.mxfFileName, "");
    EXPECT_EQ(header.software, "ULVO Dalvren Viewer (using DALV Library version 0.8.6-hotfix2)");
    EXPECT_EQ(header.softwareVersion, "1.0.0");
    // The URI of the document schema the document follows.
    std::string documentSchemaId;
    // The identifier is looked up by schema title instead of being written out here, so the test
    // still holds when the schema gets a new one.
    for (const auto& e : SchemaStore::instance().entries()) {
        const nlohmann::json schema = nlohmann::json::parse(e.schema);
        if (schema.value("title", "") == "Ulvo JSON metadata extraction")
            documentSchemaId = schema.value("$id", "");
    }
    ASSERT_FALSE(documentSchemaId.empty());
    EXPECT_EQ(header.jsonSchemaUri, documentSchemaId);
    EXPECT_FALSE(header.osVersion.empty());
    EXPECT_EQ(header.fileCreationDate.size(), 24u); // 2024-03-05T14:07:09+0100
    // Without spaces and colons the text can be used in file names.
    const std::string plain = getCurrentTimeString(false, false);
    EXPECT_EQ(plain.find(' '), std::string::npos);
    EXPECT_EQ(plain.find(':'), std::string::npos);
    EXPECT_FALSE(getHostName().empty());
}

class OneFactory : public Input::IClipSourceFactory {
public:
    std::unique_ptr<Input::IClipSource> create(std::string_view path) override
    {
        return std::make_unique<FakeClip>(std::string(path), StaticMetadata{});
    }
    bool canHandle(std::string_view path) override { return lowerCaseExtension(path) == ".fake"; }
};

TEST(ClipCodec, ThroughTheRegistry)
{
    // The registry is shared by the whole process and the factory stays registered after this
    // test, hence an extension that real clips do not use.
    Input::ClipSourceFactory::instance().registerFactory("TestFakeFactory", std::make_unique<OneFactory>());
    // The upper-case extension matches because canHandle lowers it before comparing.
    EXPECT_EQ(getClipCodec("/x/a.FAKE"), CodecFamily::UlvorawVrx);
    try {
        getClipCodec("/x/a.none");
        ADD_FAILURE();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::TYPE_NOT_SUPPORTED);
        EXPECT_STREQ(e.message(), "Failed to create a clip source for /x/a.none: file type not supported");
    }
}

struct ShortenCase {
    unsigned max;
    std::string in, out;
};

void PrintTo(const ShortenCase& c, std::ostream* os)
{
    *os << c.max << " " << c.in.size() << " bytes";
}

class ShortenStringValues : public testing::TestWithParam<ShortenCase> {};

TEST_P(ShortenStringValues, KeepsHeadAndTail)
{
    // The member name is longer than the limits used, to show that names are left alone. The list
    // checks that nested strings are shortened and that null and booleans are skipped.
    json v = {{"a very long member name", GetParam().in}, {"n", 1}, {"list", {GetParam().in, nullptr, true}}};
    JsonUtils::shortenStringValues(v, GetParam().max);
    EXPECT_EQ(v["a very long member name"], GetParam().out);
    EXPECT_EQ(v["list"][0], GetParam().out);
    EXPECT_EQ(v["n"], 1);
    // dump throws on broken UTF-8, so this fails if a cut splits a character.
    EXPECT_NO_THROW(v.dump()); // always valid UTF-8
}

// A string within the limit stays as it is; nine bytes with a limit of 8 keep four at each end.
// With a limit of 4 still four are kept at each end, so the result can be longer than the input.
// Where four bytes would split a character, the piece shrinks: of three euro signs of 3 bytes
// each, one remains at either end.
INSTANTIATE_TEST_SUITE_P(Cases, ShortenStringValues,
                         testing::Values(ShortenCase{8, "abcdefgh", "abcdefgh"},
                                         ShortenCase{8, "abcdefghi", "abcd[...]fghi"},
                                         ShortenCase{4, "abcde", "abcd[...]bcde"},
                                         // 'é' is two bytes: the cuts move to character boundaries.
                                         ShortenCase{4, "abc\xc3\xa9xyz\xc3\xa9q", "abc[...]z\xc3\xa9q"},
                                         ShortenCase{4, "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", "\xe2\x82\xac[...]\xe2\x82\xac"}));

} // namespace
