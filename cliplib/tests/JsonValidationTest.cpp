/*
 * Checks JSON schema validation at two levels: JsonValidation::validate() takes one payload and
 * the name of one schema, and JsonValidator::validate() takes a whole metadata document made of
 * many such payloads. The verdicts of the first are compared over a table of cases with those of
 * python3-jsonschema, which is given the schema texts from SchemaStore. Payloads that break their
 * schema come back as text messages, whereas unparsable text, an unknown schema name or a broken
 * document structure raises an ErrorValue. The document tests take a fresh goodDocument() and
 * damage it in one place before each check.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/JsonValidation.h"
#include "DalvLib/Json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace DalvLib;

namespace {

// A case carries no expected verdict, because Python supplies it; a new row therefore needs only a
// schema title, its type and the payload as raw JSON text. Many rows come in pairs on either side
// of a rule, such as lensIris -2 and -4 or a videoPedestal of 0.3 and 0.31. The type is part of
// the lookup, since "White Balance" exists both as a static and as a dynamic schema.
struct Case {
    const char* schema;
    SchemaType type;
    const char* payload;
};

// Good and bad payloads around the rules of the embedded schemas.
const std::vector<Case> kCases = {
    {"Project Rate", SchemaType::Static, R"({"dropframe":false,"timebase":"25"})"},
    {"Project Rate", SchemaType::Static, R"({"dropframe":false,"timebase":"25/1"})"},
    {"Project Rate", SchemaType::Static, R"({"dropframe":false,"timebase":"-24000/1001"})"},
    {"Audio", SchemaType::Static, R"({"audioBitDepth":24,"audioChannels":2,"audioCodec":"pcm","audioSampleRate":48000,"audioFileName":["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16","17","18","19","20"]})"},
    {"Color", SchemaType::Static, R"({"cdl":{"cdlOffset":{"r":0,"g":0,"b":0},"cdlPower":{"r":1,"g":1,"b":1},"cdlSaturation":1,"cdlSlope":{"r":1,"g":1,"b":1}},"lookApplied":true,"lookInfo":{"lookModified":false},"sceneColorEncoding":{"sceneColorEncodingPrimaries":"Gamvo4","sceneColorEncodingTransferCurve":"Tonra4","sceneColorEncodingWhitePoint":"D65"}})"},
    {"Color", SchemaType::Static, R"({"cdl":{"cdlOffset":{"r":0,"g":0,"b":0},"cdlPower":{"r":1,"g":1,"b":1},"cdlSaturation":1,"cdlSlope":{"r":1,"g":1,"b":1}},"lookApplied":true,"lookInfo":{"lookModified":false,"lookIntensity":10},"lut3D":[],"sceneColorEncoding":{"sceneColorEncodingPrimaries":"Gamvo4","sceneColorEncodingTransferCurve":"Tonra4","sceneColorEncodingWhitePoint":"D65"}})"},
    {"Color", SchemaType::Static, R"({"cdl":{"cdlOffset":{"r":0,"g":0,"b":0},"cdlPower":{"r":1,"g":1,"b":1},"cdlSaturation":1,"cdlSlope":{"r":1,"g":1,"b":1}},"lookApplied":true,"lookInfo":{"lookModified":false,"lookIntensity":5},"lut3D":[],"sceneColorEncoding":{"sceneColorEncodingPrimaries":"Gamvo4","sceneColorEncodingTransferCurve":"Tonra4","sceneColorEncodingWhitePoint":"D65"}})"},
    {"Color", SchemaType::Static, R"({"cdl":{"cdlOffset":{"r":0,"g":0,"b":0},"cdlPower":{"r":1,"g":1,"b":1},"cdlSaturation":1,"cdlSlope":{"r":1,"g":1,"b":1}},"lookApplied":true,"lookInfo":{"lookModified":false},"lut3D":[],"lut3DDesign":[{"lut3DDesignCustom":{"lut3DDesignValue":"","lut3DID":"a"}}],"sceneColorEncoding":{"sceneColorEncodingPrimaries":"Gamvo4","sceneColorEncodingTransferCurve":"Tonra4","sceneColorEncodingWhitePoint":"D65"}})"},
    {"Color", SchemaType::Static, R"({"cdl":{"cdlOffset":{"r":0,"g":0,"b":0},"cdlPower":{"r":1,"g":1,"b":1},"cdlSaturation":1,"cdlSlope":{"r":1,"g":1,"b":1}},"lookApplied":true,"lookInfo":{"lookModified":false},"lut3D":[],"lut3DDesign":[{"lut3DDesignCustom":{"lut3DDesignKey":"k","lut3DDesignValue":"","lut3DID":"a"}}],"sceneColorEncoding":{"sceneColorEncodingPrimaries":"Gamvo4","sceneColorEncodingTransferCurve":"Tonra4","sceneColorEncodingWhitePoint":"D65"}})"},
    {"Sensor Device", SchemaType::Static, R"({"sensorDimensions":{"height":1,"width":1},"sensorName":"Kavri III","sensorPixelPitch":0})"},
    {"Sensor Device", SchemaType::Static, R"({"sensorDimensions":{"height":1,"width":1},"sensorName":"Kavri III","sensorPixelPitch":"6"})"},
    {"Image Size", SchemaType::Static, R"({"displayRect":{"left":0,"top":0,"width":1,"height":1},"sampledRect":{"left":0,"top":0,"width":1,"height":1},"storedSize":{"width":1,"height":1}})"},
    {"Image Size", SchemaType::Static, R"({"displayRect":{"aspectRatio":"16/9","left":0,"top":0,"width":1,"height":1},"sampledRect":{"left":0,"top":0,"width":1,"height":1},"storedSize":{"width":1,"height":1}})"},
    {"White Balance", SchemaType::Static, R"({"colorimetricDataSetIdentifier":"cameraSpecific","whiteBalanceApplied":true})"},
    {"Clip Info", SchemaType::Static, R"({"clipCreationTime":"","clipDuration":1,"clipStartFrameNumber":0,"clipUMID":"","videoCodec":"Apple ProRes 422 Proxy"})"},
    {"Checksum Static", SchemaType::Static, R"({})"},
    {"Checksum Static", SchemaType::Static, R"({"extra":1,"checksumType":"CRC32C"})"},
    {"Lens State", SchemaType::Dynamic, R"({})"},
    {"Lens State", SchemaType::Dynamic, R"({"lensIris":-2})"},
    {"Lens State", SchemaType::Dynamic, R"({"lensIris":-4})"},
    {"Lens State", SchemaType::Dynamic, R"({"lensFocusDistanceMetric":0,"lensFarFocusDistanceMetric":-1})"},
    {"Lens State", SchemaType::Dynamic, R"({"lensFocusDistanceMetric":-2})"},
    {"Lens State", SchemaType::Dynamic, R"({"lensFocalLength":-1})"},
    {"Lens State", SchemaType::Dynamic, R"({"lensFocalLength":1.5})"},
    {"Positional", SchemaType::Dynamic, R"({"orientation":{"roll":0,"tilt":0,"pan":360}})"},
    {"Positional", SchemaType::Dynamic, R"({"orientation":{"roll":0,"tilt":0}})"},
    {"White Balance", SchemaType::Dynamic, R"({"colorTemperature":1999,"whiteBalanceTint":0})"},
    {"White Balance", SchemaType::Dynamic, R"({"colorTemperature":11000,"whiteBalanceTint":0})"},
    {"Sensor State", SchemaType::Dynamic, R"({"averagedFrames":1,"exposureIndex":800,"exposureTime":"1/50","sensorSampleRate":"25/1"})"},
    {"Sensor State", SchemaType::Dynamic, R"({"averagedFrames":1,"exposureIndex":800,"exposureTime":"0.02","sensorSampleRate":"25/1"})"},
    {"Filter", SchemaType::Dynamic, R"({"ndFilterDensity":0})"},
    {"Parameters", SchemaType::Static, R"({})"},
    {"Parameters", SchemaType::Static, R"({"applyFlip":true,"extra":1})"},
    {"Parameters", SchemaType::Static, R"({"debayer":{"mode":"VQD5SW","other":1}})"},
    {"Parameters", SchemaType::Static, R"({"debayer":{}})"},
    {"Parameters", SchemaType::Static, R"({"outputScaling":{"targetWidth":8193,"targetHeight":1}})"},
    {"Overrides", SchemaType::Static, R"({"shootingDay":0})"},
    {"Overrides", SchemaType::Static, R"({"lensSqueezeFactor":"2/1"})"},
    {"Camera Device", SchemaType::Static, R"({"cameraModel":"m","cameraSerialNumber":"1","cameraSoftwarePackageVersion":"7.2.1-beta.2+15"})"},
    {"Camera Device", SchemaType::Static, R"({"cameraModel":"m","cameraSerialNumber":"1","cameraSoftwarePackageVersion":"7.2"})"},
    {"Lens Device", SchemaType::Static, R"({"lensLimitsIris":{"min":1000}})"},
    {"Lens Device", SchemaType::Static, R"({"lensLimitsIris":{"min":-3,"max":22000}})"},
    {"Slate Info", SchemaType::Static, R"({"cameraIndex":"A_","clipName":"A001C002_230101_A1B2","clipNumber":1000})"},
    {"Slate Info", SchemaType::Static, R"({"cameraIndex":"a1","clipName":"A001C002_230101_A1B2","clipNumber":1})"},
    {"Slate Info", SchemaType::Static, R"({"cameraIndex":"A_","clipName":"A001C002_230101_A1B2 and more","clipNumber":1})"},
    {"Slate Info", SchemaType::Static, R"({"cameraIndex":"A_","clipName":"x A001C002_230101_A1B2","clipNumber":1})"},
    {"Frame Line", SchemaType::Static, R"({"framelineFilename":"f","framelineRect":[{"framelineRectUsage":"aux","left":0,"top":0,"width":1,"height":1},{"framelineRectUsage":"aux","left":0,"top":0,"width":1,"height":1},{"framelineRectUsage":"aux","left":0,"top":0,"width":1,"height":1},{"framelineRectUsage":"aux","left":0,"top":0,"width":1,"height":1},{"framelineRectUsage":"aux","left":0,"top":0,"width":1,"height":1}]})"},
    {"Frame Line", SchemaType::Static, R"({"framelineFilename":"f","framelineRect":[{"left":0,"top":0,"width":1,"height":1}]})"},
    {"Custom 3D LUT Design Data", SchemaType::Static, R"({"lut3DDesignKey":"0123456789012345678901234567890123456789012345678901234567890123","lut3DDesignValue":"","lut3DID":"a"})"},
    {"Ulvo Video Parameters Gen2", SchemaType::Static, R"({"blackGamma":0,"gamma":1,"knee":0,"saturation":1,"saturationByHue":{"blue":1,"cyan":1,"green":1,"magenta":1,"red":1,"yellow":1},"videoGamma":{"r":1,"g":1,"b":1},"videoPedestal":{"r":0.3,"g":0,"b":-0.3},"videoSlope":{"r":1,"g":1,"b":1}})"},
    {"Ulvo Video Parameters Gen2", SchemaType::Static, R"({"blackGamma":0,"gamma":1,"knee":0,"saturation":1,"saturationByHue":{"blue":1,"cyan":1,"green":1,"magenta":1,"red":1,"yellow":1},"videoGamma":{"r":1,"g":1,"b":1},"videoPedestal":{"r":0.31,"g":0,"b":0},"videoSlope":{"r":1,"g":1,"b":1}})"},
    {"Recording Medium", SchemaType::Static, R"({"mediumCapacity":1})"},
    {"Recording Medium", SchemaType::Static, R"({"mediumType":"CFast 2.0 Card"})"},
    {"Ancillary Device", SchemaType::Static, R"({"ancDeviceID":"x","ancDeviceType":"nd-internal","ancDeviceValueType":[{"index":0,"name":"n","unit":"volt","ratio":"1/1000"}]})"},
    {"Ancillary Device", SchemaType::Static, R"(null)"},
    {"Ulvo JSON metadata extraction", SchemaType::Static, R"({"ulvoJsonHeader":{"software":"s","softwareVersion":"v","mxfFileName":"m","fileCreationDate":"d","jsonSchemaUri":"u","osVersion":"o"},"clipBasedMetadataSets":[{"metadataSetName":"a","metadataSetSchemaUri":"u","metadataSetPayload":{}}],"descriptiveMetadataSets":[],"frameBasedMetadata":{"schemaUris":{},"frames":[{"frameBasedMetadataSets":{}}]}})"},
    {"Ulvo JSON metadata extraction", SchemaType::Static, R"({"ulvoJsonHeader":{"software":"s","softwareVersion":"v","mxfFileName":"m","fileCreationDate":"d","jsonSchemaUri":"u","osVersion":"o"},"clipBasedMetadataSets":[{"metadataSetName":"a","metadataSetSchemaUri":"u","metadataSetPayload":{}},{"metadataSetName":"b","metadataSetSchemaUri":"u"}],"descriptiveMetadataSets":[],"frameBasedMetadata":{"schemaUris":{},"frames":[]}})"},
    {"Ulvo JSON metadata extraction", SchemaType::Static, R"({"ulvoJsonHeader":{"software":"s","softwareVersion":"v","mxfFileName":"m","fileCreationDate":"d","jsonSchemaUri":"u","osVersion":"o"},"clipBasedMetadataSets":[{"metadataSetName":"a","metadataSetSchemaUri":"u"}],"descriptiveMetadataSets":[],"frameBasedMetadata":{"schemaUris":{},"frames":[]}})"},
    {"Ulvo JSON metadata extraction", SchemaType::Static, R"({"ulvoJsonHeader":{"software":"s","softwareVersion":"v","mxfFileName":"m","fileCreationDate":"d","jsonSchemaUri":"u","osVersion":"o"},"clipBasedMetadataSets":[{"metadataSetName":"a","metadataSetSchemaUri":"u","metadataSetPayload":{}}],"descriptiveMetadataSets":[{"metadataSetName":"c","metadataSetSchemaUri":"u","originalPayload":{"content":{}}}],"frameBasedMetadata":{"schemaUris":{},"frames":[]}})"},
    {"Ulvo JSON metadata extraction", SchemaType::Static, R"({"ulvoJsonHeader":{"software":"s","softwareVersion":"v","mxfFileName":"m","fileCreationDate":"d","jsonSchemaUri":"u","osVersion":"o"},"clipBasedMetadataSets":[{"metadataSetName":"a","metadataSetSchemaUri":"u","metadataSetPayload":{}}],"descriptiveMetadataSets":[{"metadataSetName":"c","metadataSetSchemaUri":"u"}],"frameBasedMetadata":{"schemaUris":{},"frames":[{"frameNo":0}]}})"},
    {"Ulvo JSON metadata extraction", SchemaType::Static, R"({"ulvoJsonHeader":{"software":"s","softwareVersion":"v","mxfFileName":"m","fileCreationDate":"d","jsonSchemaUri":"u","osVersion":"o"},"clipBasedMetadataSets":[{"metadataSetName":"a","metadataSetSchemaUri":"u","metadataSetPayload":{}}],"descriptiveMetadataSets":[],"frameBasedMetadata":{"schemaUris":{},"frames":[{}]}})"},
    {"Ulvo JSON metadata extraction", SchemaType::Static, R"({"ulvoJsonHeader":{"software":"s","softwareVersion":"v","mxfFileName":"m","fileCreationDate":"d","jsonSchemaUri":"u","osVersion":"o"},"clipBasedMetadataSets":[{"metadataSetName":"a","metadataSetSchemaUri":"u","metadataSetPayload":{}}],"frameBasedMetadata":{"schemaUris":{},"frames":[]}})"},
};

// An empty list means that the payload is valid. Problems that validate() raises as ErrorValue are
// not caught here and would end the calling test.
std::vector<std::string> check(const Case& c)
{
    std::vector<std::string> errors;
    JsonValidation::validate(c.payload, c.schema, c.type, errors);
    return errors;
}

// The exit status is also non-zero when python3 itself is missing, so both cases lead to a skip.
bool havePythonJsonschema()
{
    return std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") == 0;
}

// Runs python3-jsonschema over every case with the store's own schema texts.
std::vector<bool> pythonVerdicts(const std::vector<Case>& cases, bool checkSchemas)
{
    // The process id keeps test processes that run at the same time from sharing the folder.
    const auto dir = std::filesystem::temp_directory_path() / ("dalv_schema_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    json input;
    input["schemas"] = json::array();
    // Each schema travels as a string and not as a nested object, so Python parses the original
    // text itself and its verdict does not depend on the C++ JSON parser. Payloads are sent the
    // same way further down.
    for (const auto& e : SchemaStore::instance().entries())
        input["schemas"].push_back({{"type", static_cast<int>(e.type)}, {"text", std::string(e.schema)}});
    input["cases"] = json::array();
    for (const Case& c : cases)
        input["cases"].push_back({{"schema", c.schema}, {"type", static_cast<int>(c.type)}, {"payload", c.payload}});
    std::ofstream(dir / "in.json") << input.dump();
    // The script takes the input file, the output file and a flag that turns on the check of the
    // schemas themselves. The store maps every $id to its schema, so references between schemas
    // resolve from the data passed in. A schema is picked by title and type together; a title that
    // is not there makes next() raise, and the script ends with an error. Both files written here
    // close at the end of their statements, before Python starts.
    std::ofstream(dir / "check.py") << R"PY(
import json, sys, jsonschema
data = json.load(open(sys.argv[1]))
schemas = [(s["type"], json.loads(s["text"])) for s in data["schemas"]]
store = {s["$id"]: s for _, s in schemas}
if sys.argv[3] == "1":
    for _, s in schemas:
        jsonschema.Draft7Validator.check_schema(s)
out = []
for c in data["cases"]:
    schema = next(s for t, s in schemas if s["title"] == c["schema"] and t == c["type"])
    resolver = jsonschema.RefResolver.from_schema(schema, store=store)
    v = jsonschema.Draft7Validator(schema, resolver=resolver)
    out.append(v.is_valid(json.loads(c["payload"])))
json.dump(out, open(sys.argv[2], "w"))
)PY";
    // Warnings are silenced because newer jsonschema releases report RefResolver as deprecated.
    const std::string command = "python3 -W ignore '" + (dir / "check.py").string() + "' '" + (dir / "in.json").string() +
                                "' '" + (dir / "out.json").string() + "' " + (checkSchemas ? "1" : "0");
    const int rc = std::system(command.c_str());
    std::vector<bool> verdicts;
    // After a failed run the list stays empty, and the size check in the caller stops the test
    // before any verdict is indexed.
    if (rc == 0) {
        std::ifstream f(dir / "out.json");
        for (const json& v : json::parse(f))
            verdicts.push_back(v.get<bool>());
    }
    std::filesystem::remove_all(dir);
    // The exit status is checked only after the folder is removed, so a failed run leaves no files
    // behind; the command is printed to show what was run.
    EXPECT_EQ(rc, 0) << command;
    return verdicts;
}

TEST(JsonValidation, EverySchemaIsValidDraft7AndVerdictsMatchPython)
{
    if (!havePythonJsonschema())
        GTEST_SKIP() << "python3-jsonschema not installed";
    // With true, Python first checks every schema in the store against the Draft 7 meta-schema,
    // including schemas that no case uses. An invalid one fails the script and with it this test.
    const std::vector<bool> expected = pythonVerdicts(kCases, true);
    ASSERT_EQ(expected.size(), kCases.size());
    int invalid = 0;
    for (std::size_t i = 0; i < kCases.size(); ++i) {
        const auto errors = check(kCases[i]);
        // Only valid or invalid is compared, as the wording of messages differs between the two
        // validators. The first message is printed to show why a payload was refused.
        EXPECT_EQ(errors.empty(), expected[i]) << kCases[i].schema << " " << kCases[i].payload
                                               << (errors.empty() ? "" : "\n" + errors.front());
        invalid += !expected[i];
    }
    // If nearly all payloads were valid, a validator that reports nothing could pass the loop
    // above, so at least 11 have to be invalid according to Python.
    EXPECT_GT(invalid, 10); // the table holds both kinds
}

TEST(JsonValidation, MessagesNameThePath)
{
    // The list starts with an entry of its own to show that validate() appends and leaves earlier
    // messages in place.
    std::vector<std::string> errors = {"earlier"};
    JsonValidation::validate(R"({"ndFilterDensity":-1})", "Filter", SchemaType::Dynamic, errors);
    // At least three entries are expected: "earlier", one for the value -1 and one for the
    // ndFilterIndex that the payload lacks.
    ASSERT_GE(errors.size(), 3u);
    EXPECT_EQ(errors[0], "earlier");
    // rfind() with position 0 can match only at the start, so comparing its result with 0 is a
    // test for a prefix. The same form is used throughout the tests below.
    for (std::size_t i = 1; i < errors.size(); ++i)
        EXPECT_EQ(errors[i].rfind("Node '<root>", 0), 0u) << errors[i];
    bool sawMember = false;
    // The order of the messages is left open, so the one for the member is searched for in the
    // whole list, including the bracketed path that leads to it.
    for (const auto& e : errors)
        sawMember |= e.rfind("Node '<root>[\"ndFilterDensity\"]': ", 0) == 0;
    EXPECT_TRUE(sawMember);

    errors.clear();
    // Only the second rectangle has a bad usage, "x", so the path must hold the zero-based index
    // [1] between the two member names.
    JsonValidation::validate(R"({"framelineFilename":"f","framelineRect":[{"framelineRectUsage":"aux","left":0,"top":0,"width":1,"height":1},{"framelineRectUsage":"x","left":0,"top":0,"width":1,"height":1}]})",
                             "Frame Line", SchemaType::Static, errors);
    bool sawIndex = false;
    for (const auto& e : errors)
        sawIndex |= e.rfind("Node '<root>[\"framelineRect\"][1][\"framelineRectUsage\"]'", 0) == 0;
    EXPECT_TRUE(sawIndex) << (errors.empty() ? "" : errors.front());
}

TEST(JsonValidation, Failures)
{
    std::vector<std::string> errors;
    try {
        // Text that is not JSON raises an error and adds no message, which lets callers tell
        // unreadable input from a payload that breaks a rule.
        JsonValidation::validate("{", "Filter", SchemaType::Dynamic, errors);
        ADD_FAILURE();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::JSON_ERROR);
        EXPECT_EQ(std::string(e.message()).rfind("Error parsing JSON: ", 0), 0u);
    }
    try {
        // The payload is fine here and only the schema name is unknown, which gives a different
        // code from the parse error above.
        JsonValidation::validate("{}", "Nope", SchemaType::Static, errors);
        ADD_FAILURE();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_VALUE);
    }
}

// Every call parses a new copy, so a test can damage its document without affecting the next one.
// The sets "MXF Generic Data" and "Unknown Set" carry arbitrary members, and
// GoodDocumentHasNoMessages expects no message for either, so the sample also covers sets that are
// passed over.
json goodDocument()
{
    return json::parse(R"({
      "ulvoJsonHeader":{"fileCreationDate":"d","jsonSchemaUri":"u","mxfFileName":"m","osVersion":"o","software":"s","softwareVersion":"v"},
      "clipBasedMetadataSets":[
        {"metadataSetName":"Project Rate","metadataSetSchemaUri":"u","metadataSetPayload":{"dropframe":false,"timebase":"25/1"}},
        {"metadataSetName":"MXF Generic Data","metadataSetSchemaUri":"","metadataSetPayload":{"anything":1}}],
      "descriptiveMetadataSets":[{"metadataSetName":"Camera Device","metadataSetSchemaUri":"u","metadataSetPayload":{"cameraModel":"m","cameraSerialNumber":"1"}}],
      "frameBasedMetadata":{"schemaUris":{},"frames":[{"frameNo":0,"timecode":"00:00:00:00","frameBasedMetadataSets":{
        "Filter":{"ndFilterDensity":0,"ndFilterIndex":0},"Unknown Set":{"x":1}}}]}})");
}

// Returns the text of the error that a refused document raises, and checks its code on the way. An
// accepted document gives an empty string, even if validate() returned messages for single
// payloads; the callers look for a certain text, so they fail in that case.
std::string documentError(const json& document)
{
    try {
        JsonValidator::validate(document.dump());
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_FORMAT);
        return e.message();
    }
    return "";
}

TEST(JsonValidator, GoodDocumentHasNoMessages)
{
    EXPECT_TRUE(JsonValidator::validate(goodDocument().dump()).empty());
}

TEST(JsonValidator, StagesAndTheirFailures)
{
    try {
        // This call does not go through documentError(), because that function expects
        // INVALID_FORMAT and unparsable text has the code JSON_ERROR.
        JsonValidator::validate("not json");
        ADD_FAILURE();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::JSON_ERROR);
    }

    json doc = goodDocument();
    doc["clipBasedMetadataSets"] = json::array();
    const std::string empty = documentError(doc);
    EXPECT_EQ(empty.rfind("Error validating JSON clip based metadata: ", 0), 0u);
    // The reason follows the general prefix, so it is searched for anywhere in the message.
    EXPECT_NE(empty.find("No clip based metadata sets in JSON string."), std::string::npos);

    doc = goodDocument();
    // The prefix speaks of clip based metadata whichever part of the document is broken: here the
    // descriptive sets are gone, and at the end of this test a frame lacks its sets.
    doc.erase("descriptiveMetadataSets");
    EXPECT_EQ(documentError(doc).rfind("Error validating JSON clip based metadata: ", 0), 0u);

    doc = goodDocument();
    // A clip based set whose name has no static schema refuses the whole document. It differs from
    // "MXF Generic Data" in the sample, which passes without a message.
    doc["clipBasedMetadataSets"][0]["metadataSetName"] = "Application";
    EXPECT_NE(documentError(doc).find("Error getting JSON schema: no static schema with name Application available."),
              std::string::npos);

    doc = goodDocument();
    doc["frameBasedMetadata"]["frames"][0].erase("frameBasedMetadataSets");
    EXPECT_EQ(documentError(doc).rfind("Error validating JSON clip based metadata: ", 0), 0u);
}

TEST(JsonValidator, MessagesPerSet)
{
    json doc = goodDocument();
    // The document structure is still intact, so nothing is raised and the missing member comes
    // back as a message. Its path starts at the payload of the set and not at the document, which
    // is why the missing member is reported at plain '<root>'.
    doc["frameBasedMetadata"]["frames"][0]["frameBasedMetadataSets"]["Filter"].erase("ndFilterIndex");
    auto messages = JsonValidator::validate(doc.dump());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().rfind("Node '<root>': ", 0), 0u) << messages.front();

    doc = goodDocument();
    doc["descriptiveMetadataSets"][0].erase("metadataSetPayload");
    // An originalPayload may stand in for metadataSetPayload: the document is not refused for the
    // missing member. The empty content object lacks what a camera device needs, and that comes
    // back as a message.
    doc["descriptiveMetadataSets"][0]["originalPayload"] = {{"contentType", "application/json"}, {"content", json::object()}};
    messages = JsonValidator::validate(doc.dump());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().rfind("Node '<root>': ", 0), 0u) << messages.front();

    // Only the first element of each array is checked by the document schema.
    doc = goodDocument();
    // The damaged set is the second one, which the document schema does not look at, so the
    // refusal has to come from the later step that goes through the sets one by one. It still
    // carries the same prefix as a failure of the document schema.
    doc["clipBasedMetadataSets"][1].erase("metadataSetPayload");
    EXPECT_EQ(documentError(doc).rfind("Error validating JSON clip based metadata: ", 0), 0u);
}

} // namespace

namespace {

TEST(JsonValidation, LongStringsUnderPatternsAreReportedNotMatched)
{
    // A recursive regular-expression engine would overflow the stack on this identifier.
    const std::string id(200000, 'a');
    std::vector<std::string> errors;
    JsonValidation::validate(json{{"lut3DDesignKey", "k"}, {"lut3DDesignValue", ""}, {"lut3DID", id}}.dump(),
                             "Custom 3D LUT Design Data", SchemaType::Static, errors);
    ASSERT_FALSE(errors.empty());
    // The length message has to come first in the list, in place of a pattern result for the same
    // member.
    EXPECT_EQ(errors[0].rfind("Node '<root>[\"lut3DID\"]': String is too long", 0), 0u) << errors[0];

    // This base has the required parts of a Color payload, so the long identifier can be added
    // deep inside it. The second half of the test shows that the length limit also holds for a
    // member reached through an array and a nested object.
    json color = json::parse(R"({"cdl":{"cdlOffset":{"r":0,"g":0,"b":0},"cdlPower":{"r":1,"g":1,"b":1},"cdlSaturation":1,"cdlSlope":{"r":1,"g":1,"b":1}},"lookApplied":true,"lookInfo":{"lookModified":false},"lut3D":[],"sceneColorEncoding":{"sceneColorEncodingPrimaries":"Gamvo4","sceneColorEncodingTransferCurve":"Tonra4","sceneColorEncodingWhitePoint":"D65"}})");
    // json::array() makes the outer level an array, while each json{{key, value}} turns into an
    // object with a single member. Plain nested braces would leave that choice to the rules of the
    // JSON library.
    color["lut3DDesign"] = json::array({json{{"lut3DDesignULVOVideoParamsV2", json{{"lut3DID", id}}}}});
    errors.clear();
    JsonValidation::validate(color.dump(), "Color", SchemaType::Static, errors);
    // The design entry holds nothing but the identifier and may break further rules, so the length
    // message is accepted at any position in the list.
    bool guarded = false;
    for (const auto& e : errors)
        guarded |= e.rfind("Node '<root>[\"lut3DDesign\"][0][\"lut3DDesignULVOVideoParamsV2\"][\"lut3DID\"]': String is too long", 0) == 0;
    EXPECT_TRUE(guarded);
}

} // namespace
