/*
 * Runs JsonMetadataSource over documents made by JsonMetadataConverter, some of them altered
 * afterwards to break one part. The parameterised tests repeat each situation for the four
 * combinations of reading frames and strict mode. Together they pin down that strictness decides
 * only about an unreadable static part, while a missing file or unreadable frames fail
 * construction in lenient mode too.
 */
#include "DalvLib/Input/JsonMetadataSource.h"
#include "DalvLib/JsonMetadataConverter.h"
#include "InputTestSupport.h"
#include "Metadata/Sdk/LogCapture.h"
#include "SampleMetadata.h"

using namespace DalvLib;
using namespace DalvLib::Input;
using namespace DalvLib::Testing;

namespace {

// The writer's document of the sample clip (the one the schema checker accepts) with frames 100..109.
std::string sampleDocument()
{
    StaticMetadata m = sampleStaticMetadata();
    // Cleared here and again in the value AValidDocument expects, so both sides of that comparison
    // agree.
    m.descriptiveMetadataSets.failedJsonStrings.clear();
    std::vector<DynamicMetadata> frames = sampleFrames(10);
    // Numbers from 100 on keep position and frameNo apart: getDynamicMetadata(0) has to return
    // frame 100, which shows that the lookup goes by position.
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i].frameNo = 100 + i;
    return JsonMetadataConverter::metadataToJson(m, frames, {});
}

// The same document whose Project Rate set does not satisfy its schema.
std::string badStaticDocument()
{
    json doc = json::parse(sampleDocument());
    // The set is found by its content. If no payload had a timebase, the document would stay valid
    // and the tests that expect an error would fail.
    for (json& set : doc["clipBasedMetadataSets"])
        if (set["metadataSetPayload"].contains("timebase"))
            set["metadataSetPayload"]["timebase"] = 25;
    return doc.dump();
}

struct Flags {
    bool readFrames;
    bool strict;
};

class JsonSourceMatrix : public testing::TestWithParam<Flags> {};

TEST_P(JsonSourceMatrix, AValidDocument)
{
    ScratchDir dir;
    // The temporary stream is closed at the end of this statement, so the document is complete
    // before the source reads it.
    std::ofstream(dir / "metadata.json") << sampleDocument();
    const Flags f = GetParam();
    JsonMetadataSource source(dir.path().string(), f.readFrames, f.strict); // the folder's metadata.json
    EXPECT_TRUE(source.hasStaticMetadata());
    EXPECT_EQ(source.getStaticMetadata(), [] {
        StaticMetadata m = sampleStaticMetadata();
        m.descriptiveMetadataSets.failedJsonStrings.clear();
        return m;
    }());
    // A token cancelled beforehand still yields all ten frames here, unlike MxfSource, whose scan
    // then returns an empty list.
    CancellationToken cancelled;
    cancelled.cancel();
    if (!f.readFrames) {
        EXPECT_EQ(source.getMetadataFrameCount(), 0u);
        EXPECT_DALV_ERROR(source.getDynamicMetadata(0), INVALID_VALUE, "Frame number not found");
        return;
    }
    EXPECT_EQ(source.getMetadataFrameCount(), 10u);
    EXPECT_EQ(source.getDynamicMetadata(0).frameNo, 100u);
    EXPECT_EQ(source.getDynamicMetadata(9).frameNo, 109u);
    EXPECT_DALV_ERROR(source.getDynamicMetadata(10), INVALID_VALUE, "Frame number not found");
    EXPECT_EQ(source.getAllDynamicMetadata(cancelled).size(), 10u);
}

TEST_P(JsonSourceMatrix, AnUnreadableStaticPart)
{
    ScratchDir dir;
    const std::string path = dir / "doc.json";
    std::ofstream(path) << badStaticDocument();
    const Flags f = GetParam();
    // Has to exist before the source is constructed, because the error is logged during
    // construction.
    DalvLibTest::LogCapture log;
    if (f.strict) {
        const ErrorValue e = errorOf([&] { JsonMetadataSource(path, f.readFrames, f.strict); });
        EXPECT_EQ(e.code(), ResultCode::INVALID_FORMAT);
        // rfind with position 0 can match only at the start, so this is a prefix test and the
        // parser's own details stay open.
        EXPECT_EQ(std::string(e.message()).rfind("Error parsing StaticMetadata from Json file:\n", 0), 0u);
    } else {
        JsonMetadataSource source(path, f.readFrames, f.strict);
        EXPECT_FALSE(source.hasStaticMetadata());
        EXPECT_DALV_ERROR(source.getStaticMetadata(), NOT_FOUND, "JSON metadata source has no static metadata");
        EXPECT_EQ(source.getMetadataFrameCount(), f.readFrames ? 10u : 0u);
    }
    // Both modes log the error exactly once; strict mode throws it in addition.
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::Error);
    EXPECT_EQ(entries[0].message.rfind("[DalvLib] Error parsing StaticMetadata from Json file:\n", 0), 0u);
}

TEST_P(JsonSourceMatrix, AMissingDocument)
{
    ScratchDir dir;
    const Flags f = GetParam();
    EXPECT_DALV_ERROR(JsonMetadataSource(dir / "absent.json", f.readFrames, f.strict), FILE_IO_ERROR,
                      "FileReader '" + (dir / "absent.json") + "': No such file or directory");
    // A folder given with a trailing slash still gets metadata.json appended, with a single slash
    // between them.
    EXPECT_DALV_ERROR(JsonMetadataSource(dir.path().string() + "/", f.readFrames, f.strict), FILE_IO_ERROR,
                      "FileReader '" + dir.path().string() + "/metadata.json': No such file or directory");
}

INSTANTIATE_TEST_SUITE_P(Flags, JsonSourceMatrix,
                         testing::Values(Flags{false, false}, Flags{false, true}, Flags{true, false}, Flags{true, true}),
                         [](const auto& info) {
                             return std::string(info.param.readFrames ? "Frames" : "NoFrames") +
                                    (info.param.strict ? "Strict" : "Lenient");
                         });

TEST(JsonMetadataSource, UnreadableFramesFailConstruction)
{
    ScratchDir dir;
    json doc = json::parse(sampleDocument());
    doc["frameBasedMetadata"]["frames"][0]["frameNo"] = "one";
    std::ofstream(dir / "doc.json") << doc.dump();
    // Lenient mode does not help here, since it covers the static part only. With readFrames off,
    // the same document loads even in strict mode.
    const ErrorValue e = errorOf([&] { JsonMetadataSource(dir / "doc.json", true, false); });
    EXPECT_EQ(e.code(), ResultCode::INVALID_FORMAT);
    EXPECT_NO_THROW(JsonMetadataSource(dir / "doc.json", false, true));
}

} // namespace
