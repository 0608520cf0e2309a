#include "DalvLib/ErrorValue.h"
#include "DalvLib/Json.h"
#include "DalvLib/Output/JsonMetadataWriter.h"
#include "Input/InputTestSupport.h"
#include "Output/OutputTestSupport.h"
#include "SampleMetadata.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

namespace {

using DalvLib::ErrorValue;
using DalvLib::json;
using DalvLib::JsonOutputOptions;
using DalvLib::ResultCode;
using DalvLib::StaticMetadata;
using DalvLib::Output::JsonMetadataWriter;
using DalvLib::Testing::ScratchDir;

json readJson(const std::string& path)
{
    const auto bytes = DalvLib::Testing::readFile(path);
    return json::parse(bytes.begin(), bytes.end());
}

TEST(JsonMetadataWriter, AMaximumBelowFourIsRefused)
{
    struct Case {
        std::optional<std::uint32_t> max;
        bool accepted;
    };
    for (const Case& c : {Case{3, false}, Case{0, false}, Case{4, true}, Case{std::nullopt, true}}) {
        JsonOutputOptions options;
        options.maxStringSize = c.max;
        try {
            JsonMetadataWriter writer(options);
            EXPECT_TRUE(c.accepted) << c.max.value_or(99);
        } catch (const ErrorValue& e) {
            EXPECT_FALSE(c.accepted);
            EXPECT_EQ(e.code(), ResultCode::JSON_ERROR);
            EXPECT_STREQ(e.message(), "Max string size for JSON values must be at least '4'");
        }
    }
}

TEST(JsonMetadataWriter, FileAndStreamHoldTheSameDocument)
{
    ScratchDir dir("jsonwriter");
    const StaticMetadata sm = DalvLib::Testing::sampleStaticMetadata();
    const auto frames = DalvLib::Testing::sampleFrames(3);
    JsonMetadataWriter writer;
    const std::string path = dir / "clip.json";
    writer.writeFile(path, sm, frames);
    std::ostringstream out;
    writer.write(out, sm, frames);
    const json doc = readJson(path);
    EXPECT_EQ(doc, json::parse(out.str()));
    EXPECT_EQ(doc["frameBasedMetadata"]["frames"].size(), 3u);

    writer.writeStaticFile(path, sm);
    std::ostringstream staticOut;
    writer.writeStatic(staticOut, sm);
    EXPECT_EQ(readJson(path), json::parse(staticOut.str()));
}

TEST(JsonMetadataWriter, NoMaximumLeavesStringsWholeAndDynamicDocumentsIgnoreIt)
{
    ScratchDir dir("jsonwriter");
    StaticMetadata sm;
    sm.ulvoJsonHeader.software = "A software name well beyond eight bytes";
    JsonMetadataWriter whole;
    std::ostringstream out;
    whole.writeStatic(out, sm);
    EXPECT_EQ(json::parse(out.str())["ulvoJsonHeader"]["software"], sm.ulvoJsonHeader.software);

    JsonOutputOptions options;
    options.maxStringSize = 8;
    JsonMetadataWriter shortening(options);
    std::ostringstream shortened;
    shortening.writeStatic(shortened, sm);
    EXPECT_EQ(json::parse(shortened.str())["clipBasedMetadataSets"][0]["metadataSetName"], "Sens[...]vice");

    const std::string path = dir / "frames.json";
    shortening.writeDynamicFile(path, DalvLib::Testing::sampleFrames(2), sm.ulvoJsonHeader);
    const json doc = readJson(path);
    EXPECT_EQ(doc["ulvoJsonHeader"]["software"], sm.ulvoJsonHeader.software);
    EXPECT_TRUE(doc["clipBasedMetadataSets"].empty());
    EXPECT_EQ(doc["frameBasedMetadata"]["frames"].size(), 2u);
}

TEST(JsonMetadataWriter, AMissingFolderFailsAndLeavesNoFile)
{
    ScratchDir dir("jsonwriter");
    const std::string path = dir / "missing/clip.json";
    JsonMetadataWriter writer;
    try {
        writer.writeStaticFile(path, StaticMetadata{});
        FAIL() << "write into a missing folder accepted";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_STATE);
        EXPECT_EQ(std::string(e.message()),
                  "Can't write, file not open. FileWriter '" + path + "': " + std::strerror(ENOENT));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(JsonMetadataWriter, AnExistingFileIsReplaced)
{
    ScratchDir dir("jsonwriter");
    const std::string path = dir / "clip.json";
    DalvLib::Testing::writeFile(path, std::vector<std::uint8_t>(200000, '#'));
    JsonMetadataWriter writer;
    writer.writeStaticFile(path, StaticMetadata{});
    std::ostringstream out;
    writer.writeStatic(out, StaticMetadata{});
    const auto bytes = DalvLib::Testing::readFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), out.str());
}

TEST(JsonMetadataWriter, AConversionFailureLeavesTheOldFile)
{
    ScratchDir dir("jsonwriter");
    const std::string path = dir / "clip.json";
    DalvLib::Testing::writeFile(path, {'o', 'l', 'd'});
    StaticMetadata bad;
    bad.clipInfo.videoCodec = static_cast<DalvLib::Metadata::VideoCodec>(42);
    EXPECT_THROW(JsonMetadataWriter().writeStaticFile(path, bad), ErrorValue);
    EXPECT_EQ(DalvLib::Testing::readFile(path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

// A write that fails part way (a file size limit standing in for a full disk) leaves the earlier
// document whole and no hidden file beside it, for each of the three documents.
TEST(JsonMetadataWriter, AFailedWriteLeavesTheEarlierDocument)
{
    ScratchDir dir("jsonwriter");
    const std::string path = dir / "clip.json";
    const StaticMetadata sm = DalvLib::Testing::sampleStaticMetadata();
    const auto frames = DalvLib::Testing::sampleFrames(4);
    JsonMetadataWriter writer;
    writer.writeStaticFile(path, sm);
    const auto before = DalvLib::Testing::readFile(path);
    ASSERT_GT(before.size(), 256u);
    const std::vector<std::function<void()>> writes{
        [&] { writer.writeFile(path, sm, frames); },
        [&] { writer.writeStaticFile(path, sm); },
        [&] { writer.writeDynamicFile(path, frames, sm.ulvoJsonHeader); },
    };
    for (std::size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(i);
        try {
            const DalvLib::Testing::FileSizeLimit limit(64);
            writes[i]();
            ADD_FAILURE() << "a cut write reported as success";
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), ResultCode::FILE_IO_ERROR) << e.message();
            EXPECT_NE(std::string(e.message()).find(std::strerror(EFBIG)), std::string::npos) << e.message();
        }
        EXPECT_EQ(DalvLib::Testing::readFile(path), before);
        EXPECT_EQ(DalvLib::Testing::filesIn(dir.path()), std::vector<std::string>{"clip.json"});
    }
}

TEST(JsonMetadataWriter, AFailingWriteIsAFileIoError)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    try {
        JsonMetadataWriter().writeStaticFile("/dev/full", StaticMetadata{});
        FAIL() << "write to a full device reported as success";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::FILE_IO_ERROR);
        EXPECT_EQ(std::string(e.message()), std::string("FileWriter '/dev/full': ") + std::strerror(ENOSPC));
    }
}

} // namespace
