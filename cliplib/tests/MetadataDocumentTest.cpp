/*
 * Tests the JSON form of the metadata: writing a document from static and frame records, reading
 * it back, and the rules for bad input. Most tests write with JsonMetadataConverter, parse the
 * text to inspect or damage it, and hand it back to the reader. Failures are expected as
 * ErrorValue with a fixed code, and tolerated problems as logged warnings, which the Warnings
 * helper collects. Further tests cover record equality, the monochrome rule and the MXF generic
 * data conversion, and one has an external Python validator check a written document against the
 * stored schemas.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/JsonMetadataConverter.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/SchemaStore.h"
#include "SampleMetadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace DalvLib;
using namespace DalvLib::Metadata;
namespace Conv = DalvLib::JsonMetadataConverter;

namespace {

// Collects warning texts for as long as it lives. It registers itself as the log listener and its
// destructor resets the listener, so it must be created before the call under test, and two at
// once would disturb each other. Other levels are ignored, so that the number of messages is the
// number of warnings.
class Warnings : public ILogListener {
public:
    Warnings() { setLogListener(this); }
    ~Warnings() override { resetLogListener(); }
    void log(LogLevel level, const char* message, const char*, std::int32_t) override
    {
        if (level == LogLevel::Warning)
            messages.emplace_back(message);
    }
    std::vector<std::string> messages;
};

// Every key of every object in ascending byte order, at any depth.
bool keysSorted(const std::string& text)
{
    // Also works as a check of the layout: the text must equal its own re-serialisation with
    // four-space indent and a final newline, so a document written in another layout fails even
    // when its keys are sorted.
    const json j = json::parse(text);
    // A std::function and not auto, because the lambda calls itself by name.
    std::function<bool(const json&)> walk = [&](const json& v) {
        if (v.is_object()) {
            std::string previous;
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first && !(previous < it.key()))
                    return false;
                previous = it.key();
                first = false;
                if (!walk(it.value()))
                    return false;
            }
        } else if (v.is_array()) {
            for (const json& e : v)
                if (!walk(e))
                    return false;
        }
        return true;
    };
    // The serialised order is the object's order; check the text itself too.
    return walk(j) && j.dump(4) + "\n" == text;
}

TEST(MetadataDocument, DefaultStaticDocument)
{
    const std::string text = Conv::staticToJson(StaticMetadata{}, {});
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const json doc = json::parse(text);
    // The clip sets are written even when nothing is filled in, and their positions are fixed.
    // Tests below rely on that by indexing entries 2 and 4 directly.
    ASSERT_EQ(doc["clipBasedMetadataSets"].size(), 10u);
    EXPECT_EQ(doc["clipBasedMetadataSets"][0]["metadataSetName"], "Sensor Device");
    EXPECT_EQ(doc["clipBasedMetadataSets"][9]["metadataSetName"], "White Balance");
    EXPECT_EQ(doc["descriptiveMetadataSets"], json::array());
    EXPECT_EQ(doc["frameBasedMetadata"]["frames"], json::array());
    EXPECT_EQ(doc["frameBasedMetadata"]["schemaUris"], json::object());
    // Unset header strings are written as empty strings and not left out.
    for (const char* key : {"fileCreationDate", "jsonSchemaUri", "mxfFileName", "osVersion", "software", "softwareVersion"})
        EXPECT_EQ(doc["ulvoJsonHeader"][key], "");
    EXPECT_TRUE(keysSorted(text));
}

TEST(MetadataDocument, WriteReadRoundTrip)
{
    const StaticMetadata original = Testing::sampleStaticMetadata();
    const std::vector<DynamicMetadata> frames = Testing::sampleFrames(5);
    const std::string text = Conv::metadataToJson(original, frames, {});
    EXPECT_TRUE(keysSorted(text));
    const json doc = json::parse(text);
    EXPECT_EQ(doc["clipBasedMetadataSets"].size(), 11u); // Audio present, no MXF data
    EXPECT_EQ(doc["frameBasedMetadata"]["schemaUris"].size(), 7u); // frame 0 has a PTP timestamp
    // A frame without a checksum still lists the set, with null as its payload. Reading turns that
    // null into a present but empty checksum, which the comparison loop below has to allow for.
    EXPECT_TRUE(doc["frameBasedMetadata"]["frames"][0]["frameBasedMetadataSets"]["Checksum Dynamic"].is_null());

    StaticMetadata back;
    Conv::staticFromJson(text, back);
    EXPECT_TRUE(back == original);
    // The record's == ignores the header, the ancillary devices and the LUT designs, as
    // EqualityThroughTheWholeRecordForm shows, so the comparison above would not notice their
    // loss. They are checked one by one.
    EXPECT_EQ(back.ulvoJsonHeader.mxfFileName, "A001C002.mxf");
    EXPECT_EQ(back.descriptiveMetadataSets.ancillaryDevices.size(), 2u);
    ASSERT_EQ(back.color.lut3DDesign.size(), 1u);
    EXPECT_EQ(back.color.lut3DDesign[0].custom3dLutDesignData->lut3DDesignValue, (std::vector<std::uint8_t>{9, 8, 7}));
    ASSERT_EQ(back.descriptiveMetadataSets.failedJsonStrings.size(), 1u);
    EXPECT_EQ(back.descriptiveMetadataSets.failedJsonStrings[0].second, "{\n    \"broken\": 1\n}");

    const std::vector<DynamicMetadata> framesBack = Conv::dynamicFromJson(text);
    ASSERT_EQ(framesBack.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        DynamicMetadata expected = frames[i];
        if (!expected.checksumDynamic)
            expected.checksumDynamic.emplace(); // written as null, read as a present, empty checksum
        EXPECT_TRUE(framesBack[i] == expected) << i;
    }
    EXPECT_TRUE(framesBack[0].checksumDynamic.has_value()); // null reads as a present, empty checksum
    DynamicMetadata one;
    Conv::dynamicFrameFromJson(text, 3, one);
    EXPECT_TRUE(one == frames[3]);
    // A document that holds only frames must read back to the same frames as the full document.
    EXPECT_TRUE(Conv::dynamicFromJson(Conv::dynamicToJson(frames, original.ulvoJsonHeader)) == framesBack);
    try {
        // Only frames 0 to 4 exist. The error names the requested index.
        Conv::dynamicFrameFromJson(text, 9, one);
        ADD_FAILURE();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_FORMAT);
        EXPECT_NE(std::string(e.message()).find("Error getting frame with index 9"), std::string::npos);
    }
}

TEST(MetadataDocument, InvalidUtf8IsReplacedWithAWarning)
{
    StaticMetadata m;
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is a plain "(" and no continuation byte. Only
    // the 0xC3 is replaced, by EF BF BD, and the "(" stays in the text.
    m.clipInfo.clipUMID = "a\xC3\x28z";
    Warnings warnings;
    const std::string text = Conv::staticToJson(m, {});
    EXPECT_NE(text.find("a\xEF\xBF\xBD(z"), std::string::npos);
    ASSERT_EQ(warnings.messages.size(), 1u);
    EXPECT_EQ(warnings.messages[0].rfind("[DalvLib] Could not convert metadata structures to json: ", 0), 0u);
    EXPECT_NE(warnings.messages[0].find("Replacing the invalid UTF-8 sequence with 'U+FFFD'."), std::string::npos);
}

TEST(MetadataDocument, FailedTextsAndTheirOrder)
{
    StaticMetadata m;
    auto& failed = m.descriptiveMetadataSets.failedJsonStrings;
    failed = {{"Slate Info", R"({"a": 1})"}, {"Slate Info", "not json"}, {"Lens Device", "[1, 2]"},
              {"Custom 3D LUT Design Data", R"({"x": 1})"}, {"Custom 3D LUT Design Data", R"({"y": 2})"}};
    Warnings warnings;
    const json doc = json::parse(Conv::staticToJson(m, {}));
    const json& sets = doc["descriptiveMetadataSets"];
    // Five texts give four sets. The second "Slate Info" text is not written, while both LUT
    // design texts are, in the order they were added. "Lens Device" comes first although it was
    // added after "Slate Info".
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(sets[0]["metadataSetName"], "Lens Device");
    // Text that holds an array is kept as a string, whereas the object texts below are embedded as
    // JSON values.
    EXPECT_EQ(sets[0]["originalPayload"]["content"], "[1, 2]");
    EXPECT_EQ(sets[1]["metadataSetName"], "Slate Info");
    EXPECT_EQ(sets[1]["originalPayload"]["content"], json::parse(R"({"a":1})"));
    EXPECT_EQ(sets[1]["originalPayload"]["contentType"], "application/json");
    EXPECT_EQ(sets[2]["originalPayload"]["content"], json::parse(R"({"x":1})"));
    EXPECT_EQ(sets[3]["originalPayload"]["content"], json::parse(R"({"y":2})"));
    ASSERT_EQ(warnings.messages.size(), 1u);
    EXPECT_EQ(warnings.messages[0].rfind("[DalvLib] The json string is not valid json:  ", 0), 0u);
}

TEST(MetadataDocument, ShortenedStringsAndOptions)
{
    StaticMetadata m;
    JsonOutputOptions options;
    options.maxStringSize = 8;
    const json doc = json::parse(Conv::staticToJson(m, options));
    // "Sensor Device" has 13 characters. A limit of 8 keeps the first four and the last four, and
    // the "[...]" between them is not counted.
    EXPECT_EQ(doc["clipBasedMetadataSets"][0]["metadataSetName"], "Sens[...]vice");
    // Too small a limit is refused with an error instead of giving a useless text.
    options.maxStringSize = 3;
    EXPECT_THROW(Conv::staticToJson(m, options), ErrorValue);
}

TEST(MetadataDocument, WriterFailureIsAJsonError)
{
    StaticMetadata m;
    // No enumerator has this value. The writer's own message is kept behind a prefix, and the code
    // becomes JSON_ERROR.
    m.clipInfo.videoCodec = static_cast<VideoCodec>(42);
    try {
        Conv::staticToJson(m, {});
        ADD_FAILURE();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::JSON_ERROR);
        EXPECT_STREQ(e.message(), "Failed to create json string: Unknown VideoCodec value: 42");
    }
}

// Returns the reader's error text, or an empty string when the read succeeds, so a search in the
// result fails in that case too. A code other than INVALID_FORMAT counts as a failure.
std::string readError(const std::string& text)
{
    try {
        StaticMetadata m;
        Conv::staticFromJson(text, m);
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_FORMAT);
        return e.message();
    }
    return "";
}

TEST(MetadataDocument, FailedReadReportsTheValidatorsTexts)
{
    json doc = json::parse(Conv::staticToJson(Testing::sampleStaticMetadata(), {}));
    doc["clipBasedMetadataSets"][4]["metadataSetPayload"]["timebase"] = 25; // Project Rate
    const std::string message = readError(doc.dump());
    EXPECT_EQ(message.rfind("Error parsing StaticMetadata from Json file:\n", 0), 0u);
    // The path starts at the payload of the set and not at the document, so "<root>" stands for
    // the Project Rate payload.
    EXPECT_NE(message.find("Node '<root>[\"timebase\"]': "), std::string::npos) << message;

    doc = json::parse(Conv::staticToJson(StaticMetadata{}, {}));
    doc["clipBasedMetadataSets"][2]["metadataSetPayload"]["videoCodec"] = "Nope";
    EXPECT_NE(readError(doc.dump()).find("Node '<root>[\"videoCodec\"]'"), std::string::npos);
}

TEST(MetadataDocument, ReadingToleratesUnknownSets)
{
    json doc = json::parse(Conv::staticToJson(Testing::sampleStaticMetadata(), {}));
    // Neither name is known to the reader, and the descriptive set even lacks a payload. Both are
    // passed over without an error.
    doc["clipBasedMetadataSets"].push_back({{"metadataSetName", "Future Set"}, {"metadataSetSchemaUri", ""}, {"metadataSetPayload", json::object()}});
    doc["descriptiveMetadataSets"].push_back({{"metadataSetName", "Future Device"}, {"metadataSetSchemaUri", ""}});
    StaticMetadata m;
    EXPECT_NO_THROW(Conv::staticFromJson(doc.dump(), m));
    // A static document has an empty frame list, which reads as no frames and not as a failure.
    EXPECT_TRUE(Conv::dynamicFromJson(Conv::staticToJson(m, {})).empty());
}

TEST(MetadataRecords, EqualityThroughTheWholeRecordForm)
{
    StaticMetadata a, b;
    EXPECT_TRUE(a == b);
    // None of these three changes counts for ==, so the records must still be equal after all of
    // them.
    b.ulvoJsonHeader.software = "x";
    b.descriptiveMetadataSets.ancillaryDevices.resize(1);
    b.color.lut3DDesign.resize(1);
    EXPECT_TRUE(a == b);
    // Presence alone counts: a default Audio differs from no Audio. The same holds for the
    // timecode further down.
    b.audio = Audio{};
    EXPECT_FALSE(a == b);

    DescriptiveMetadataSets d1, d2;
    // The second text under a name that is already there does not take part in the comparison.
    d1.failedJsonStrings = {{"Camera Device", "A"}, {"Camera Device", "B"}};
    d2.failedJsonStrings = {{"Camera Device", "A"}};
    EXPECT_TRUE(d1 == d2);

    DynamicMetadata f1, f2;
    f2.pitch = 1;
    EXPECT_FALSE(f1 == f2);
    f2 = f1;
    f2.timecode = Timecode{};
    EXPECT_FALSE(f1 == f2);
    json form;
    to_json(form, f1);
    // In the form of a single frame the missing checksum is left out, while a whole document
    // writes it as null.
    EXPECT_FALSE(form.contains("Checksum Dynamic"));
    // NaN is not equal to itself, and the record's == passes that on, so a frame holding one does
    // not even equal itself.
    f1.whiteBalance.whiteBalanceTint = std::nan("");
    EXPECT_FALSE(f1 == f1);

    StaticMetadata p1, p2;
    p1.application.pixelFormat = static_cast<PixelFormat>(40);
    EXPECT_FALSE(p1 == p2);
    json app;
    to_json(app, p1.application);
    // An unknown pixel format is written as null, unlike an unknown video codec, which makes the
    // writer throw. The records still compare as different.
    EXPECT_TRUE(app["pixelFormat"].is_null());
}

TEST(MetadataUtils, IsMonochrome)
{
    StaticMetadata m;
    EXPECT_FALSE(MetadataUtils::isMonochrome(m)); // ProRes
    // For a raw codec the missing colour filter layout means monochrome, and naming a layout below
    // turns the answer around. A monochrome pixel format then decides on its own, although the
    // layout is still set.
    m.clipInfo.videoCodec = VideoCodec::UlvorawUncompressed;
    EXPECT_TRUE(MetadataUtils::isMonochrome(m));
    m.sensorDevice.colorFilterArrayLayout = Sdk::ColorFilterArrayLayout::GRBG;
    EXPECT_FALSE(MetadataUtils::isMonochrome(m));
    m.application.pixelFormat = PixelFormat::MonochromeFloat;
    EXPECT_TRUE(MetadataUtils::isMonochrome(m));
}

// python3-jsonschema checks a written document: the document schema and every set by its schema.
TEST(MetadataDocument, WrittenDocumentsValidateWithPythonJsonschema)
{
    // The status is non-zero both when Python is missing and when the module is, and the test is
    // skipped in either case.
    if (std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-jsonschema not installed";
    StaticMetadata m = Testing::sampleStaticMetadata();
    m.descriptiveMetadataSets.failedJsonStrings.clear(); // an original payload is not a valid set payload
    const std::string text = Conv::metadataToJson(m, Testing::sampleFrames(4), {});
    // The process id keeps test processes that run at the same time from sharing a directory.
    const auto dir = std::filesystem::temp_directory_path() / ("dalv_doc_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    json schemas = json::array();
    for (const auto& e : SchemaStore::instance().entries())
        schemas.push_back({{"type", static_cast<int>(e.type)}, {"text", std::string(e.schema)}});
    // Each stream is a temporary that is destroyed at the end of its statement, so the files are
    // flushed and closed before Python opens them.
    std::ofstream(dir / "schemas.json") << schemas.dump();
    std::ofstream(dir / "doc.json") << text;
    // The script finds a schema by title and type, 0 for the document and its sets and 1 for frame
    // sets, and resolves references from the same list by "$id". It skips the MXF set and null
    // payloads. A validation error raises an exception, which makes the exit status non-zero.
    std::ofstream(dir / "check.py") << R"PY(
import json, sys, jsonschema
schemas = [(s["type"], json.loads(s["text"])) for s in json.load(open(sys.argv[1]))]
store = {s["$id"]: s for _, s in schemas}
def check(instance, title, kind):
    schema = next(s for t, s in schemas if s["title"] == title and t == kind)
    jsonschema.Draft7Validator(schema, resolver=jsonschema.RefResolver.from_schema(schema, store=store)).validate(instance)
doc = json.load(open(sys.argv[2]))
check(doc, "Ulvo JSON metadata extraction", 0)
for e in doc["clipBasedMetadataSets"]:
    if e["metadataSetName"] != "MXF Generic Data":
        check(e["metadataSetPayload"], e["metadataSetName"], 0)
for e in doc["descriptiveMetadataSets"]:
    check(e["metadataSetPayload"], e["metadataSetName"], 0)
for f in doc["frameBasedMetadata"]["frames"]:
    for name, payload in f["frameBasedMetadataSets"].items():
        if payload is not None:
            check(payload, name, 1)
)PY";
    const std::string command = "python3 -W ignore '" + (dir / "check.py").string() + "' '" +
                                (dir / "schemas.json").string() + "' '" + (dir / "doc.json").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::filesystem::remove_all(dir);
}

TEST(MxfGenericData, ReaderAndWriterRules)
{
    // Holds several things the reader must cope with: a line map with three entries where two are
    // kept, a fractional depth that is cut from 10.9 to 10, a null optional, and the type "coded"
    // without any coded fields.
    const json payload = json::parse(R"({
      "nativeLutThreeDList": [], "nativeIdentificationList": [], "nativeSoundEssenceDescriptorList": [],
      "nativePictureEssenceDescriptor": {"file": {"descriptorUl": "CDCI Descriptor", "linkedTrackId": 2,
          "essenceContainer": "x", "sampleRate": "24/1"}, "videoLineMap": [21, 584, 7], "componentDepth": 10.9,
          "type": "coded"},
      "nativePictureEssenceProcessingSubdescriptor": null,
      "nativeTimecodeDescriptor": {"roundedTimecodeBase": 24}})");
    MxfGenericData data;
    from_json(payload, data);
    EXPECT_EQ(data.nativePictureEssenceDescriptor.componentDepth, 10u);
    EXPECT_EQ(data.nativePictureEssenceDescriptor.videoLineMap[1], 584u);
    EXPECT_FALSE(data.nativePictureEssenceProcessingSubdescriptor);
    json out;
    to_json(out, data);
    EXPECT_EQ(out["nativePictureEssenceDescriptor"]["videoLineMap"], json::parse("[21,584]"));
    // An empty optional is left out when writing, although the input had it as null.
    EXPECT_FALSE(out.contains("nativePictureEssenceProcessingSubdescriptor"));
    EXPECT_FALSE(out["nativePictureEssenceDescriptor"].contains("coded"));
    EXPECT_EQ(out["nativeLutThreeDList"], json::array());

    json bad = payload;
    // Extra line map entries are dropped, but a missing second one is an error. The same holds for
    // a missing timecode descriptor below.
    bad["nativePictureEssenceDescriptor"]["videoLineMap"] = json::parse("[21]");
    EXPECT_THROW(from_json(bad, data), json::out_of_range);
    bad = payload;
    bad.erase("nativeTimecodeDescriptor");
    EXPECT_THROW(from_json(bad, data), json::out_of_range);

    data.nativePictureEssenceDescriptor.coded = NativeCoded{};
    data.nativePictureEssenceDescriptor.coded->codingEquations = Mxf::CodingEquations::ITU709;
    data.nativePictureEssenceDescriptor.colorSpace = Sdk::ColorSpace{};
    NativeSoundEssenceDescriptor sound;
    // A negative level shows that the value stays signed in both directions.
    sound.audioRefLevel = -20;
    data.nativeSoundEssenceDescriptorList.push_back(sound);
    data.writerIdentification = NativeIdentification{};
    to_json(out, data);
    EXPECT_EQ(out["nativeSoundEssenceDescriptorList"][0]["audioRefLevel"].dump(), "-20");
    EXPECT_EQ(out["nativePictureEssenceDescriptor"]["colorSpace"]["primaries"], "");
    MxfGenericData back;
    from_json(out, back);
    EXPECT_EQ(back.nativeSoundEssenceDescriptorList[0].audioRefLevel, -20);
    // The writer identification set above does not come back from the round trip, yet writing the
    // result again gives the same JSON.
    EXPECT_FALSE(back.writerIdentification);
    json again;
    to_json(again, back);
    EXPECT_EQ(again, out);
}

} // namespace

namespace {

TEST(MetadataDocument, DeepNestingFailsCleanly)
{
    // Copying, dumping or validating a deeply nested value would recurse past the stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    json doc = json::parse(Conv::staticToJson(StaticMetadata{}, {}));
    std::string text = doc.dump();
    // dump() without an indent puts no space after the colon, so the marker has none either. An
    // unset timebase is written as an empty string.
    const std::string marker = "\"timebase\":\"\"";
    const auto at = text.find(marker);
    // Stops the test here if the marker is missing, since replace() with npos as its position
    // would throw.
    ASSERT_NE(at, std::string::npos);
    // The nesting is spliced into the text, so the first code that meets it is the reader under
    // test.
    text.replace(at, marker.size(), "\"timebase\":" + deep);
    StaticMetadata m;
    try {
        Conv::staticFromJson(text, m);
        ADD_FAILURE();
    } catch (const ErrorValue& e) {
        EXPECT_NE(std::string(e.message()).find("JSON nesting is deeper than 256 levels"), std::string::npos);
    }
    // The frame reader refuses the document as well, although the deep value sits in a clip set
    // and not in a frame.
    EXPECT_THROW(Conv::dynamicFromJson(text), ErrorValue);
}

} // namespace
