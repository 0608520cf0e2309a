/*
 * Tests the helpers that open clips, export their metadata as JSON, load it whole and translate
 * GPU platforms. Outcomes are judged from outside: exported files are read back and parsed,
 * failures are recognised by their translated error code, and quiet fallbacks by the captured log.
 * Clips come either from the MXF writer in the fixture or from names with testclip in them, which
 * the factory registered in SetUp answers without a file being written here. The export test also
 * hands its document to a Python schema checker and is skipped where that is not installed.
 */
#include "BoundaryLayer/DalvLibUtils.h"
#include "BoundaryTestSupport.h"
#include "DalvLib/Json.h"
#include "DalvLib/SchemaStore.h"
#include "Input/MxfClipSupport.h"
#include "Utils/DalvQtErrorValue.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using BoundaryTesting::MessageLog;
using BoundaryTesting::ScratchFolder;
using DalvLib::json;
namespace Utils = DalvQt::DalvLibUtils;

// Reads from disk again, so the tests see what was written and not what the exporter held in
// memory.
json readJson(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return json::parse(file.readAll().toStdString());
}

class DalvLibUtilsTest : public ::testing::Test {
protected:
    void SetUp() override { BoundaryTesting::registerTestClipFactory(); }

    // A small MXF clip with camera metadata in a folder with a non-ASCII name.
    QString writeMxf(const QString& name, std::uint32_t frames = 3)
    {
        // The folder has to exist before the clip writer can create a file in it.
        QDir(dir.path()).mkpath(QStringLiteral("Aufnahmen ñ"));
        const QString path = dir.file(QStringLiteral("Aufnahmen ñ/") + name);
        DalvLib::Testing::writeMxfClip(path.toStdString(),
                                       DalvLib::Testing::smallClip(DalvTools::SynthPicture::Vrx, 0, 3, frames));
        return path;
    }

    ScratchFolder dir{"dalvlibutils"};
};

// Opening reports an unsupported type with a null pointer and a log line, while the export below
// throws the same error code for the same name.
TEST_F(DalvLibUtilsTest, AnUnsupportedFileGivesNoSourceAndOneDebugLine)
{
    MessageLog log;
    std::unique_ptr<DalvLib::Input::IClipSource> source;
    EXPECT_NO_THROW(source = Utils::createClipSource(QStringLiteral("x.xyz")));
    EXPECT_FALSE(source);
    // ASSERT, because the checks below index the first entry and must not run on an empty list.
    ASSERT_EQ(log.debugs().size(), 1);
    EXPECT_TRUE(log.debugs()[0].startsWith(QStringLiteral("DALVLIB_FILE_TYPE_NOT_SUPPORTED: "))) << log.debugs()[0].toStdString();
    EXPECT_TRUE(log.debugs()[0].contains(QStringLiteral("Failed to create a clip source for x.xyz: file type not supported")));
    EXPECT_TRUE(log.debugs()[0].contains(QStringLiteral("Throw an DalvQt DALVLIB_FILE_TYPE_NOT_SUPPORTED")));
}

// python3-jsonschema checks the exported document against the document schema of the library.
TEST_F(DalvLibUtilsTest, AnExportedMxfDocumentValidatesAndNamesTheClip)
{
    if (std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-jsonschema not installed";
    const QString clip = writeMxf(QStringLiteral("X.MXF"));
    const QString out = dir.file(QStringLiteral("X ü.json"));
    Utils::writeMetadataJson(clip, out, true);
    const json doc = readJson(out);
    // The header carries the bare file name, without the folder the clip lies in.
    EXPECT_EQ(doc["ulvoJsonHeader"]["mxfFileName"], "X.MXF");
    EXPECT_EQ(doc["ulvoJsonHeader"]["softwareVersion"], "ULVO Dalvren Viewer 0.9.0");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test and leaves the rest of the text open.
    EXPECT_EQ(doc["ulvoJsonHeader"]["software"].get<std::string>().rfind("Ulvo Dalvren Viewer (using DALV Library", 0), 0u);
    EXPECT_EQ(doc["frameBasedMetadata"]["frames"].size(), 3u);

    // The schemas are passed with their type because the script picks the main one by title and
    // type 0. It files all of them under their $id, so references between them resolve from this
    // store.
    json schemas = json::array();
    for (const auto& e : DalvLib::SchemaStore::instance().entries())
        schemas.push_back({{"type", static_cast<int>(e.type)}, {"text", std::string(e.schema)}});
    const std::string schemaPath = dir.file("schemas.json").toStdString();
    const std::string scriptPath = dir.file("check.py").toStdString();
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete before Python starts.
    std::ofstream(schemaPath) << schemas.dump();
    std::ofstream(scriptPath) << R"PY(
import json, sys, jsonschema
schemas = [(s["type"], json.loads(s["text"])) for s in json.load(open(sys.argv[1]))]
store = {s["$id"]: s for _, s in schemas}
schema = next(s for t, s in schemas if s["title"] == "Ulvo JSON metadata extraction" and t == 0)
doc = json.load(open(sys.argv[2], encoding="utf-8"))
jsonschema.Draft7Validator(schema, resolver=jsonschema.RefResolver.from_schema(schema, store=store)).validate(doc)
)PY";
    // The quotes keep paths with spaces together, as the exported file has one in its name. A
    // failed validation raises in Python, which gives the non-zero exit status checked below.
    const std::string command =
        "python3 -W ignore '" + scriptPath + "' '" + schemaPath + "' '" + out.toStdString() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(DalvLibUtilsTest, AnotherClipKindNamesNoMxfFileAndWithoutFramesHasNoFrameRecords)
{
    const QString out = dir.file(QStringLiteral("mov.json"));
    Utils::writeMetadataJson(dir.file(QStringLiteral("testclip.mov")), out, false);
    const json doc = readJson(out);
    EXPECT_EQ(doc["ulvoJsonHeader"]["mxfFileName"], "");
    EXPECT_TRUE(doc["frameBasedMetadata"]["frames"].empty());
    EXPECT_FALSE(doc["clipBasedMetadataSets"].empty());

    // Exports to the same path again, so the earlier document without frames must be replaced as a
    // whole.
    Utils::writeMetadataJson(dir.file(QStringLiteral("testclip.mov")), out, true);
    EXPECT_EQ(readJson(out)["frameBasedMetadata"]["frames"].size(), 3u);
}

TEST_F(DalvLibUtilsTest, ExportFailuresAreTranslated)
{
    struct Case {
        QString clip;
        QString json;
        DalvQt::ErrorCode code;
    };
    // Three points of failure: the clip type is refused, the folder for the JSON file was never
    // created, and the clip source throws. None of them may leave an output file behind.
    const std::vector<Case> cases = {
        {QStringLiteral("x.xyz"), dir.file("a.json"), DalvQt::ErrorCode::DALVLIB_FILE_TYPE_NOT_SUPPORTED},
        {dir.file("testclip.mov"), dir.file("missing/a.json"), DalvQt::ErrorCode::DALVLIB_UNEXPECTED_ERROR},
        {dir.file("throwing-testclip.mov"), dir.file("a.json"), DalvQt::ErrorCode::DALVLIB_UNEXPECTED_ERROR},
    };
    for (const Case& c : cases) {
        try {
            Utils::writeMetadataJson(c.clip, c.json, false);
            ADD_FAILURE() << c.clip.toStdString();
        } catch (const DalvQt::DalvQtErrorValue& e) {
            EXPECT_EQ(e.code(), c.code) << c.clip.toStdString();
        }
        EXPECT_FALSE(QFile::exists(c.json));
    }
}

TEST_F(DalvLibUtilsTest, FullMetadataHoldsTheDocumentAndFramesUnlessCancelled)
{
    const DalvLib::Input::CancellationToken token;
    const Utils::FullClipMetadata full = Utils::loadFullClipMetadata(dir.file("testclip.mov"), token);
    ASSERT_EQ(full.frames.size(), 3u);
    EXPECT_EQ(full.frames[2].frameNo, 2u);
    const json doc = json::parse(full.json.toStdString());
    EXPECT_EQ(doc["frameBasedMetadata"]["frames"].size(), 3u);

    // The token is cancelled before the call, and the result is an empty value rather than an
    // exception, so callers have to check for emptiness.
    DalvLib::Input::CancellationToken cancelled;
    cancelled.cancel();
    const Utils::FullClipMetadata none = Utils::loadFullClipMetadata(dir.file("testclip.mov"), cancelled);
    EXPECT_TRUE(none.json.isEmpty());
    EXPECT_TRUE(none.frames.empty());
}

TEST(DalvLibUtilsPlatform, MapsBothWaysAndWarnsForUnknownValues)
{
    struct Pair {
        GpuEnums::Platform gpu;
        DalvLib::Platform library;
    };
    const Pair pairs[] = {{GpuEnums::Platform::CPU, DalvLib::Platform::CPU},
                          {GpuEnums::Platform::METAL, DalvLib::Platform::Metal},
                          {GpuEnums::Platform::CUDA, DalvLib::Platform::CUDA},
                          {GpuEnums::Platform::OPENCL, DalvLib::Platform::OpenCL}};
    // Covers the loop as well, to show that the four known pairs pass in both directions without a
    // warning.
    MessageLog log;
    for (const Pair& p : pairs) {
        EXPECT_EQ(Utils::toLibraryPlatform(p.gpu), p.library);
        EXPECT_EQ(Utils::toGpuPlatform(p.library), p.gpu);
    }
    EXPECT_TRUE(log.warnings().isEmpty());
    // Unknown values fall back to the CPU in either direction. These three calls account for the
    // three warnings expected below.
    EXPECT_EQ(Utils::toLibraryPlatform(GpuEnums::Platform::NONE), DalvLib::Platform::CPU);
    EXPECT_EQ(Utils::toGpuPlatform(static_cast<DalvLib::Platform>(0)), GpuEnums::Platform::CPU);
    EXPECT_EQ(Utils::toGpuPlatform(static_cast<DalvLib::Platform>(5)), GpuEnums::Platform::CPU);
    EXPECT_EQ(log.warnings(), QStringList(3, QStringLiteral("Unknown GPU platform!")));
}

} // namespace
