/*
 * Checks that the parameter documents written by toJson and read by fromJson agree with the
 * embedded static schema titled "Parameters". One list of documents with expected verdicts is
 * judged twice, by JsonValidation in this process and by Python's jsonschema in a child process.
 * The last test goes the other way: it starts from hand-written text, reads it into parameters,
 * writes it out and compares the JSON trees.
 */
#include "DalvLib/JsonValidation.h"
#include "DalvLib/SchemaStore.h"
#include "DalvLib/Sdk/JsonForm.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace DalvLib;
using namespace DalvLib::Sdk;

namespace {

// Every member the "Parameters" schema admits, with values inside its bounds.
UlvoRawDecoderParameters schemaRaw()
{
    // fitAspectMode and lensSqueezeOverride stay unset, because documents() expects a document
    // that carries either one to be rejected. Setting one here would break the valid base case.
    UlvoRawDecoderParameters p;
    p.inputCrop = InputCrop{4096, 2160, 0, 8};
    p.outputScaling = OutputScaling{1920, 1080};
    p.applyFlip = true;
    p.applyFlop = false;
    p.colorTemperatureOverride = 5600;
    p.tintOverride = -2.5f;
    p.exposureIndexOverride = 800;
    p.debayer = Debayer{DebayerMode::VQD5SW, Vqd5SwParams{100, 100, 50}};
    p.inputBinning = InputBinning::Bin4x4;
    p.userPixelMask = std::vector<PixelCoordinate>{{1, 1}, {640, 480}};
    // All three numbers are given, since an absent one is written as null and documents() expects
    // a null sharpness to be rejected.
    p.textureGen1Override = TextureGen1Override{NoiseReductionMode::UVNR1, 2.5f, 10.0f, -1.0f};
    p.transferCurveOverride = TransferCurve::Tonra3;
    return p;
}

UlvoCoreDecoderParameters schemaCore()
{
    UlvoCoreDecoderParameters p;
    // Mirrors the 1 by 8192 scaling that the last test reads back, so each dimension is tried at
    // both sizes.
    p.outputScaling = OutputScaling{8192, 1};
    p.exposureIndexOverride = 160;
    p.proxyMode = UlvoCoreProxyMode::HalfBase;
    return p;
}

// One case: a label for failure messages, the JSON text, and the verdict that both validators must
// reach.
struct Document {
    const char* what;
    std::string text;
    bool valid;
};

// Builds the same cases in the same order on each call. The Python test relies on this, as it
// writes the texts from one call and matches the verdicts by index against another.
std::vector<Document> documents()
{
    UlvoRawDecoderParameters fit = schemaRaw();
    // Even the value None is expected to fail: leaving the member unset is what keeps the document
    // valid.
    fit.fitAspectMode = FitAspectMode::None;
    UlvoRawDecoderParameters squeeze = schemaRaw();
    squeeze.lensSqueezeOverride = 1.5f;
    UlvoRawDecoderParameters nullTexture = schemaRaw();
    // The writer turns the missing number into null instead of omitting it. The schema takes a
    // texture object without some of its numbers, but not one with a null.
    nullTexture.textureGen1Override->sharpnessOverride.reset();
    UlvoCoreDecoderParameters coreFit = schemaCore();
    coreFit.fitAspectMode = FitAspectMode::Cropped;
    return {
        {"every raw member", toJson(schemaRaw()), true},
        {"core members", toJson(schemaCore()), true},
        {"empty debayer tuning", toJson([] {
             // A debayer without tuning values and a mask that is present but has no pixels are
             // both expected to pass.
             UlvoRawDecoderParameters p;
             p.debayer = Debayer{DebayerMode::Proxy4x4, std::nullopt};
             p.userPixelMask = std::vector<PixelCoordinate>{};
             return p;
         }()),
         true},
        {"fit aspect mode", toJson(fit), false},
        {"lens squeeze", toJson(squeeze), false},
        {"null texture override", toJson(nullTexture), false},
        {"core fit aspect mode", toJson(coreFit), false},
    };
}

TEST(ParametersSchema, WrittenDocumentsAgainstTheLibrarysValidator)
{
    for (const Document& d : documents()) {
        // A fresh list per document, so that messages from one case can't make the next look
        // invalid.
        std::vector<std::string> errors;
        JsonValidation::validate(d.text, "Parameters", SchemaType::Static, errors);
        EXPECT_EQ(errors.empty(), d.valid) << d.what << ": " << d.text;
    }
}

// python3-jsonschema, an independent validator, over the same documents and the embedded schema.
TEST(ParametersSchema, WrittenDocumentsAgainstPythonJsonschema)
{
    // The exit status is nonzero when either the interpreter or the module is absent, and the test
    // is then skipped, not failed.
    if (std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-jsonschema not installed";
    std::string schema;
    for (const auto& e : SchemaStore::instance().entries()) {
        // The entry is found by its title; a schema without one yields an empty string here and
        // doesn't match.
        if (e.type == SchemaType::Static && json::parse(e.schema).value("title", "") == "Parameters")
            schema = std::string(e.schema);
    }
    ASSERT_FALSE(schema.empty());
    const auto dir = std::filesystem::temp_directory_path() / ("dalv_parameters_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    json cases = json::array();
    for (const Document& d : documents())
        cases.push_back(json::parse(d.text));
    // These unnamed streams are destroyed at the end of their statements, which flushes and closes
    // the files before Python opens them.
    std::ofstream(dir / "schema.json") << schema;
    std::ofstream(dir / "cases.json") << cases.dump();
    // check_schema raises on a malformed schema, which gives a nonzero exit status. Otherwise the
    // script writes a list of booleans in the order of the cases.
    std::ofstream(dir / "check.py") << R"PY(
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft7Validator.check_schema(schema)
v = jsonschema.Draft7Validator(schema)
json.dump([v.is_valid(c) for c in json.load(open(sys.argv[2]))], open(sys.argv[3], "w"))
)PY";
    const std::string command = "python3 -W ignore '" + (dir / "check.py").string() + "' '" +
                                (dir / "schema.json").string() + "' '" + (dir / "cases.json").string() + "' '" +
                                (dir / "out.json").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream out(dir / "out.json");
    const json verdicts = json::parse(out);
    std::filesystem::remove_all(dir);
    const std::vector<Document> docs = documents();
    // Guards the indexing below, which pairs verdict i with document i.
    ASSERT_EQ(verdicts.size(), docs.size());
    for (std::size_t i = 0; i < docs.size(); ++i)
        EXPECT_EQ(verdicts[i].get<bool>(), docs[i].valid) << docs[i].what << ": " << docs[i].text;
}

// Documents as a user writes them: any member order and spacing, every admitted member.
TEST(ParametersSchema, SchemaValidDocumentsReadBackAndWriteOutEqual)
{
    const std::vector<std::string> raw = {
        R"({ "inputCrop": {"displayXOffsetOverride": 0, "displayYOffsetOverride": 4, "displayWidthOverride": 4,
             "displayHeightOverride": 8},
           "outputScaling": {"targetWidth": 1, "targetHeight": 8192},
           "applyFlip": false, "applyFlop": true, "exposureIndexOverride": 6400, "colorTemperatureOverride": 2000,
           "tintOverride": 16.0,
           "debayer": {"mode": "VQD5SW", "vqd5SwParams": {"finetuneRed": 0, "finetuneGreen": 100, "finetuneBlue": 50}},
           "inputBinning": "bin2x2",
           "userPixelMask": {"pixelCoordinate": [{"xPos": 2, "yPos": 1}, {"yPos": 7, "xPos": 9}]},
           "textureGen1Override": {"noiseReductionModeOverride": "off", "noiseReductionStrengthOverride": 3.5,
                                   "sharpnessOverride": -5.0, "detailOverride": 0.25},
           "transferCurveOverride": "Tonra4" })",
        R"({"debayer": {"mode": "VQD7HW"}, "textureGen1Override": {"sharpnessOverride": 35}, "tintOverride": -0.5})",
    };
    for (const std::string& text : raw) {
        std::vector<std::string> errors;
        JsonValidation::validate(text, "Parameters", SchemaType::Static, errors);
        ASSERT_TRUE(errors.empty()) << errors.front();
        const UlvoRawDecoderParameters p = fromJson<UlvoRawDecoderParameters>(text);
        json original = json::parse(text);
        // The writer always writes the three texture numbers, as null when they were not given.
        if (original.contains("textureGen1Override")) {
            // The second text gives sharpnessOverride alone, so the other two keys are added as
            // null before the comparison.
            for (const char* key : {"detailOverride", "noiseReductionStrengthOverride", "sharpnessOverride"})
                if (!original["textureGen1Override"].contains(key))
                    original["textureGen1Override"][key] = nullptr;
        }
        // Parsed trees are compared because member order and spacing may differ; numbers compare
        // by value, so 35 equals 35.0.
        EXPECT_EQ(json::parse(toJson(p)), original) << text;
        // The written text may hold nulls that the schema refuses, yet the reader must take them
        // as absent numbers.
        EXPECT_TRUE(fromJson<UlvoRawDecoderParameters>(toJson(p)) == p);
    }
    const std::string core = R"({"proxyMode": "fullBase", "inputCrop": {"displayXOffsetOverride": 1,
        "displayYOffsetOverride": 2, "displayWidthOverride": 640, "displayHeightOverride": 480}, "applyFlop": false})";
    std::vector<std::string> errors;
    JsonValidation::validate(core, "Parameters", SchemaType::Static, errors);
    ASSERT_TRUE(errors.empty());
    EXPECT_EQ(json::parse(toJson(fromJson<UlvoCoreDecoderParameters>(core))), json::parse(core));
}

} // namespace
