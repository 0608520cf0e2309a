/*
 * Checks how the descriptive metadata list of an MXF clip, a row of titled JSON payloads, turns
 * into StaticMetadata and back. The reading cases wrap JSON texts in library items, run
 * toStaticMetadata, and look at the sets, at the texts kept in failedJsonStrings and at the log.
 * The writing cases fill a StaticMetadata, run toMxf, and inspect the items or parse their
 * payloads again. In both directions a payload can go through a ulvomxf function first and through
 * nlohmann::json when that one refuses it, which leaves a warning naming the function. Cases that
 * check log lines create their LogCapture before the conversion.
 */
#include "../Sdk/LogCapture.h"
#include "ConverterFixtures.h"

#include "DalvLib/Json.h"
#include "DalvLib/Metadata/Converter/DescriptiveMxfConverter.h"
#include "DalvLib/Metadata/Converter/MxfConverterUtils.h"
#include "DalvLib/MetadataSets.h"

#include "ulvomxf/dm_json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace DalvLib;
using namespace DalvLib::Metadata;
using namespace DalvLib::DescriptiveMxfConverter;
using DalvLibTest::LogCapture;

namespace {

// One list entry as plain text. The default media type lets a case give just title and payload;
// SkippedItems sets it to see which spellings are turned away.
struct Item {
    std::string title;
    std::string payload;
    std::string mediaType = "application/json";
};

// A library item list over the items' own texts; the payloads stay owned by the items.
struct ItemList {
    // The payload pointers in list aim at the characters of these strings. Editing or growing this
    // vector after construction, or copying the struct, would leave them aimed at the old text.
    std::vector<Item> items;
    ulvomxf_descriptive_metadata_t list{};

    explicit ItemList(std::vector<Item> given) : items(std::move(given))
    {
        // The count is the full number of items even if the array has fewer slots; the loop below
        // stops at the end of the array, so nothing is written past it.
        list.count = static_cast<std::uint32_t>(items.size());
        for (std::size_t i = 0; i < items.size() && i < std::size(list.items); ++i) {
            ulvomxf_dm_item_t& slot = list.items[i];
            slot.present = 1;
            slot.name = MxfConverterUtils::stringToUtf16(items[i].title);
            slot.media_type = MxfConverterUtils::stringToUtf16(items[i].mediaType);
            slot.payload = reinterpret_cast<const std::uint8_t*>(items[i].payload.data());
            // size() leaves out the terminating null, so the converter is handed the JSON text
            // alone.
            slot.payload_length = static_cast<std::uint32_t>(items[i].payload.size());
        }
    }
};

// Converts the items into a fresh StaticMetadata, so whatever a case finds in the result came from
// its items or from the converter's defaults. The ItemList ends with this call, and with it the
// payload texts.
StaticMetadata read(const std::vector<Item>& items)
{
    const ItemList list(items);
    StaticMetadata m;
    toStaticMetadata(list.list, m);
    return m;
}

// Looks for one whole message at one level, anywhere in the log, so other lines may stand before
// or after it. Cases whose message contains a parser's own wording compare a prefix or a part
// instead.
bool hasLine(LogCapture& log, DalvLib::LogLevel level, const std::string& text)
{
    for (const auto& e : log.entries())
        if (e.level == level && e.message == text)
            return true;
    return false;
}

TEST(DescriptiveMxfReading, EmptyListChangesNothing)
{
    LogCapture log;
    // Starts from filled metadata: with an empty one, a converter that cleared the sets before
    // looking at the count would go unnoticed.
    StaticMetadata m = DalvLibTest::fullStaticMetadata();
    const StaticMetadata before = m;
    toStaticMetadata(ulvomxf_descriptive_metadata_t{}, m);
    EXPECT_TRUE(m == before);
    EXPECT_TRUE(log.entries().empty());
}

TEST(DescriptiveMxfReading, SkippedItems)
{
    LogCapture log;
    const std::string camera = R"({"cameraModel":"A","cameraSerialNumber":"1"})";
    // The payload is a good camera device each time, so only the media type or the title can be
    // the cause: the type is compared with its letter case, text/json is not taken, and "Camera
    // Info" is not a known title. Such items are passed over silently.
    const StaticMetadata m = read({{"Camera Device", camera, "application/JSON"},
                                   {"Camera Device", camera, "text/json"},
                                   {"Camera Info", camera}});
    EXPECT_FALSE(m.descriptiveMetadataSets.cameraDevice);
    EXPECT_TRUE(log.entries().empty());
}

TEST(DescriptiveMxfReading, NonAsciiTitleIsSkippedWithAWarning)
{
    LogCapture log;
    ItemList list({{"Camera Device", R"({"cameraModel":"A"})"}, {"Slate Info", R"({"clipName":"C"})"}});
    list.list.items[0].name.data[1] = 0xE9; // "\u00e9amera Device"
    StaticMetadata m;
    toStaticMetadata(list.list, m);
    EXPECT_FALSE(m.descriptiveMetadataSets.cameraDevice);
    // The slate stands behind the bad title, which shows that an unreadable title costs that one
    // item and not the rest of the list.
    ASSERT_TRUE(m.descriptiveMetadataSets.slateInfo);
    EXPECT_EQ(m.descriptiveMetadataSets.slateInfo->clipName, "C");
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::Warning);
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // that the message starts with this text. The other prefix checks work the same way.
    EXPECT_EQ(entries[0].message.rfind("[DalvLib] Descriptive metadata item 0 skipped: ", 0), 0u) << entries[0].message;
    EXPECT_NE(entries[0].message.find("ulvomxf_utf16_to_cstr_ascii() fails with: -9"), std::string::npos);
}

TEST(DescriptiveMxfReading, MoreItemsThanSlotsAreRefused)
{
    ulvomxf_descriptive_metadata_t list{};
    // Only the count is out of range and every slot is empty, so the refusal has to come from
    // comparing the count with the 12 slots, not from the content of an item.
    list.count = 13;
    StaticMetadata m;
    try {
        toStaticMetadata(list, m);
        // FAIL() records the failure and leaves the test, so a conversion that returns normally
        // cannot pass for one that threw.
        FAIL() << "13 items accepted";
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_VALUE);
        EXPECT_STREQ(e.message(), "Descriptive metadata list holds 13 items, more than its 12 slots.");
    }
}

TEST(DescriptiveMxfReading, LensDataIsTheLensDevice)
{
    LogCapture log;
    // "Lens Data" is accepted as a second title for the lens device and fills the same set.
    const StaticMetadata m = read({{"Lens Data", R"({"lensModel":"Zoom","shimThickness":0.5})"}});
    ASSERT_TRUE(m.descriptiveMetadataSets.lensDevice);
    EXPECT_EQ(m.descriptiveMetadataSets.lensDevice->lensModel, "Zoom");
    EXPECT_EQ(m.descriptiveMetadataSets.lensDevice->shimThickness, 0.5);
    const StaticMetadata bad = read({{"Lens Data", "not json"}});
    ASSERT_EQ(bad.descriptiveMetadataSets.failedJsonStrings.size(), 1u);
    // A failed text is filed under the name of the set, "Lens Device", and not under the title the
    // item carried. Code that searches failedJsonStrings must use the set's name.
    EXPECT_EQ(bad.descriptiveMetadataSets.failedJsonStrings[0].first, "Lens Device");
    EXPECT_EQ(bad.descriptiveMetadataSets.failedJsonStrings[0].second, "not json");
}

TEST(DescriptiveMxfReading, LaterItemsReplaceOrAdd)
{
    // The camera device has room for one set, so the later item wins. Ancillary devices form a
    // list, where each item adds an entry and the order of the items is kept.
    const StaticMetadata m = read({{"Camera Device", R"({"cameraModel":"First","cameraSerialNumber":"1"})"},
                                   {"Camera Device", R"({"cameraModel":"Second","cameraSerialNumber":"2"})"},
                                   {"Ancillary Device", R"({"ancDeviceID":"a","ancDeviceType":"nd-internal"})"},
                                   {"Ancillary Device", R"({"ancDeviceID":"b","ancDeviceType":"slot-in-single"})"}});
    ASSERT_TRUE(m.descriptiveMetadataSets.cameraDevice);
    EXPECT_EQ(m.descriptiveMetadataSets.cameraDevice->cameraModel, "Second");
    EXPECT_EQ(m.descriptiveMetadataSets.cameraDevice->cameraSerialNumber, "2");
    ASSERT_EQ(m.descriptiveMetadataSets.ancillaryDevices.size(), 2u);
    EXPECT_EQ(m.descriptiveMetadataSets.ancillaryDevices[0].ancDeviceID, "a");
    EXPECT_EQ(m.descriptiveMetadataSets.ancillaryDevices[0].ancDeviceType, AncillaryDeviceType::NdInternal);
    EXPECT_EQ(m.descriptiveMetadataSets.ancillaryDevices[1].ancDeviceType, AncillaryDeviceType::SlotInSingle);
}

TEST(DescriptiveMxfReading, CameraDeviceVersion)
{
    LogCapture log;
    const StaticMetadata m = read({{"Camera Device",
                                    R"({"cameraModel":"A","cameraSerialNumber":"7","cameraSoftwarePackageVersion":5,)"
                                    R"("cameraVariant":"V"})"}});
    ASSERT_TRUE(m.descriptiveMetadataSets.cameraDevice);
    // The version is read only as text. The number 5 leaves it unset, without a log line and
    // without harm to the rest of the set.
    EXPECT_FALSE(m.descriptiveMetadataSets.cameraDevice->cameraSoftwarePackageVersion);
    // The variant is proper text in the payload and still stays unset: reading does not carry it
    // over, just as CameraDevicePayload shows that writing leaves it out.
    EXPECT_FALSE(m.descriptiveMetadataSets.cameraDevice->cameraVariant);
    EXPECT_FALSE(m.descriptiveMetadataSets.cameraDevice->cameraSoftwarePackageName);
    EXPECT_TRUE(log.entries().empty());

    const StaticMetadata text =
        read({{"Camera Device", R"({"cameraModel":"A","cameraSoftwarePackageVersion":"7.0.1"})"}});
    EXPECT_EQ(text.descriptiveMetadataSets.cameraDevice->cameraSoftwarePackageVersion, "7.0.1");
}

TEST(DescriptiveMxfReading, CameraDeviceThatOnlyTheLibraryReads)
{
    LogCapture log;
    // The comma before the closing brace is not strict JSON. The ulvomxf parser accepts it and
    // nlohmann::json does not, so the two readers disagree about this one payload.
    const std::string payload = R"({"cameraModel": "X", "cameraSerialNumber": "1",})";
    const StaticMetadata m = read({{"Camera Device", payload}});
    ASSERT_TRUE(m.descriptiveMetadataSets.cameraDevice);
    EXPECT_EQ(m.descriptiveMetadataSets.cameraDevice->cameraModel, "X");
    EXPECT_EQ(m.descriptiveMetadataSets.cameraDevice->cameraSerialNumber, "1");
    // The version is the part that needs the strict parser, so it is lost here while model and
    // serial number, read by ulvomxf, are kept.
    EXPECT_FALSE(m.descriptiveMetadataSets.cameraDevice->cameraSoftwarePackageVersion);
    ASSERT_EQ(m.descriptiveMetadataSets.failedJsonStrings.size(), 1u);
    // The set is filled and its text is listed as failed at the same time. A present set therefore
    // does not prove that its whole payload was understood; the untouched text is kept for whoever
    // needs the remainder.
    EXPECT_EQ(m.descriptiveMetadataSets.failedJsonStrings[0], std::make_pair(std::string("Camera Device"), payload));
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::Warning);
    // The words between the brackets come from the parser, so only the two fixed ends of the
    // message are compared.
    EXPECT_EQ(entries[0].message.rfind("[DalvLib] Camera Device JSON is not strict JSON (", 0), 0u);
    EXPECT_NE(entries[0].message.find(
                  "). Keeping the metadata ulvomxf could read, without cameraSoftwarePackageVersion."),
              std::string::npos);
}

TEST(DescriptiveMxfReading, LensDeviceWithAnUnknownEncoderSource)
{
    LogCapture log;
    // Sound JSON with one value, XYZ, that names no known encoder source.
    const std::string payload = R"({"lensModel":"Prime","lensLimitsIris":{"min":1,"max":2},)"
                                R"("lensScaleRawEncoderSource":"XYZ","lensSerialNumber":"S","shimThickness":0.5})";
    const StaticMetadata m = read({{"Lens Device", payload}});
    ASSERT_TRUE(m.descriptiveMetadataSets.lensDevice);
    const LensDevice& d = *m.descriptiveMetadataSets.lensDevice;
    EXPECT_EQ(d.lensModel, "Prime");
    ASSERT_TRUE(d.lensLimitsIris);
    EXPECT_EQ(d.lensLimitsIris->max, 2);
    EXPECT_FALSE(d.lensScaleRawEncoderSource);
    // Serial number and shim thickness are well formed in the payload, yet they stay unset: the
    // conversion ends at the bad encoder source and what it had not reached by then is missing.
    // Model and iris limits were already stored and remain, so the result is a partly filled set
    // plus one failed text.
    EXPECT_FALSE(d.lensSerialNumber);
    EXPECT_FALSE(d.lensSqueezeFactor);
    EXPECT_FALSE(d.shimThickness);
    ASSERT_EQ(m.descriptiveMetadataSets.failedJsonStrings.size(), 1u);
    EXPECT_EQ(m.descriptiveMetadataSets.failedJsonStrings[0].first, "Lens Device");
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].message.rfind("[DalvLib] Failed to parse Lens Device: ", 0), 0u);
    EXPECT_NE(log.entries()[0].message.find("invalid value for lens scale raw encoder source: XYZ"), std::string::npos);
}

TEST(DescriptiveMxfReading, FourFrameLinesTakeTheFallback)
{
    LogCapture log;
    std::string rects;
    // Builds four rectangles with widths 10 to 13. The library's record holds three, so the fourth
    // forces the fallback, and the width of 13 at index 3 shows that it arrived in its place.
    for (int i = 0; i < 4; ++i)
        rects += std::string(i ? "," : "") + R"({"framelineRectUsage":"master","height":1,"left":2,"top":3,"width":)" +
                 std::to_string(10 + i) + "}";
    const StaticMetadata m = read({{"Frame Line", R"({"framelineFilename":"f.xml","framelineRect":[)" + rects + "]}"}});
    ASSERT_TRUE(m.descriptiveMetadataSets.frameline);
    ASSERT_EQ(m.descriptiveMetadataSets.frameline->framelineRect.size(), 4u);
    EXPECT_EQ(m.descriptiveMetadataSets.frameline->framelineRect[3].width, 13);
    EXPECT_TRUE(hasLine(log, LogLevel::Warning,
                        "[DalvLib] Error parsing json string with ulvomxf_metadata_convert_frameline_from_json() (Not "
                        "enough space). Using nlohmann::json fallback."));
    // A payload that the fallback reads counts as read: the warning is the only trace and no
    // failed text is kept.
    EXPECT_TRUE(m.descriptiveMetadataSets.failedJsonStrings.empty());
}

TEST(DescriptiveMxfReading, SlateDefaults)
{
    const StaticMetadata m = read({{"Slate Info", R"({"cameraIndex":"A","clipName":"C","clipNumber":3})"}});
    ASSERT_TRUE(m.descriptiveMetadataSets.slateInfo);
    const SlateInfo& s = *m.descriptiveMetadataSets.slateInfo;
    // Missing numbers come back as 0 and a missing circle take as false, while missing texts stay
    // unset. After reading, an absent reel number cannot be told from reel 0.
    EXPECT_EQ(s.reelNumber, 0);
    EXPECT_EQ(s.shootingDay, 0);
    EXPECT_EQ(s.circleTake, false);
    EXPECT_FALSE(s.userInfo);
    EXPECT_FALSE(s.director);

    // Only the second user info is given. Entries stand for numbered places, so the first is
    // filled in with its key and an empty value; otherwise "two" would move to the first place.
    const StaticMetadata second = read(
        {{"Slate Info",
          R"({"cameraIndex":"A","clipName":"C","userInfo":[{"key":"com.ulvo.metadata.UserInfo2","value":"two"}]})"}});
    const auto& info = second.descriptiveMetadataSets.slateInfo->userInfo;
    ASSERT_TRUE(info);
    ASSERT_EQ(info->size(), 2u);
    EXPECT_EQ((*info)[0].key, "com.ulvo.metadata.UserInfo1");
    EXPECT_EQ((*info)[0].value, "");
    EXPECT_EQ((*info)[1].value, "two");
}

TEST(DescriptiveMxfReading, LensConverter)
{
    const StaticMetadata m = read({{"Lens Converter", R"({"converterFocalLenMultiplier":1.4,"converterModel":""})"}});
    ASSERT_TRUE(m.descriptiveMetadataSets.lensConverter);
    // Exact comparison works even by way of thousandths: 1400 / 1000.0 rounds to the same double
    // as the literal 1.4.
    EXPECT_EQ(m.descriptiveMetadataSets.lensConverter->converterFocalLenMultiplier, 1.4);
    EXPECT_EQ(m.descriptiveMetadataSets.lensConverter->converterModel, "");
}

TEST(DescriptiveMxfReading, DesignDataEntries)
{
    LogCapture log;
    const StaticMetadata failed = read({{"Custom 3D LUT Design Data", "{broken"}});
    // A text that cannot be parsed adds no entry to the design list, not even an empty one, and is
    // kept with the failed texts of the descriptive sets although design data belongs to color.
    EXPECT_TRUE(failed.color.lut3DDesign.empty());
    EXPECT_EQ(failed.descriptiveMetadataSets.failedJsonStrings.size(), 1u);

    const StaticMetadata m = read(
        {{"Custom 3D LUT Design Data",
          R"({"lut3DDesignKey":"k","lut3DDesignValue":"3q2+7w==","lut3DDrtType":"ULVO","lut3DID":"id","lut3DCDLApplied":false})"}});
    ASSERT_EQ(m.color.lut3DDesign.size(), 1u);
    ASSERT_TRUE(m.color.lut3DDesign[0].custom3dLutDesignData);
    // An entry has one optional member for each kind of design data, and the title of the item
    // decides which one is filled.
    EXPECT_FALSE(m.color.lut3DDesign[0].ulvoVideoParametersGen2);
    const Custom3dLutDesignData& d = *m.color.lut3DDesign[0].custom3dLutDesignData;
    // The value is base64 in the JSON and plain bytes in the set: eight characters, two of them
    // padding, give four bytes.
    EXPECT_EQ(d.lut3DDesignValue, (std::vector<std::uint8_t>{0xde, 0xad, 0xbe, 0xef}));
    EXPECT_EQ(d.lut3DDrtType, The3DLutDrtType::ULVO);
    EXPECT_EQ(d.lut3DCDLApplied, false);
    EXPECT_FALSE(d.lut3DFilename);
    EXPECT_EQ(d.lut3DID, "id");
}

TEST(DescriptiveMxfReading, VideoParameters)
{
    const StaticMetadata m = read({{"Ulvo Video Parameters Gen2",
                                    R"({"knee":0.1,"gamma":2.2,"lut3DID":"x","videoSlope":{"r":1.5,"g":0.3,"b":0.7}})"}});
    ASSERT_EQ(m.color.lut3DDesign.size(), 1u);
    const auto& v = m.color.lut3DDesign[0].ulvoVideoParametersGen2;
    ASSERT_TRUE(v);
    // These numbers pass through 32-bit floats, so 0.1 comes back as the double equal to 0.1f,
    // about 0.1000000015. Comparing with the literal 0.1 would fail.
    EXPECT_EQ(v->knee, static_cast<double>(0.1f));
    EXPECT_EQ(v->gamma, static_cast<double>(2.2f));
    EXPECT_EQ(v->videoSlope.g, static_cast<double>(0.3f));
    // The identifier is in the payload but is not carried over for this kind of design data.
    EXPECT_FALSE(v->lut3DID);
}

TEST(DescriptiveMxfReading, TextNoTierReadsAndTheLoopGoesOn)
{
    LogCapture log;
    // Neither parser can read the first payload; the slate behind it shows that the loop continues
    // all the same.
    const StaticMetadata m = read({{"Recording Medium", "garbage"}, {"Slate Info", R"({"clipName":"next"})"}});
    EXPECT_FALSE(m.descriptiveMetadataSets.recordingMedium);
    ASSERT_EQ(m.descriptiveMetadataSets.failedJsonStrings.size(), 1u);
    EXPECT_EQ(m.descriptiveMetadataSets.failedJsonStrings[0].first, "Recording Medium");
    EXPECT_EQ(m.descriptiveMetadataSets.slateInfo->clipName, "next");
    const auto entries = log.entries();
    // One line for each attempt, in order: a warning when ulvomxf gives up and the fallback is
    // tried, then an error when the fallback fails too. Nothing is thrown; the text moves to
    // failedJsonStrings.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, LogLevel::Warning);
    EXPECT_EQ(entries[0].message, "[DalvLib] Error parsing json string with "
                                  "ulvomxf_metadata_convert_rec_medium_from_json() (Invalid or unexpected data). "
                                  "Using nlohmann::json fallback.");
    EXPECT_EQ(entries[1].level, LogLevel::Error);
    EXPECT_EQ(entries[1].message.rfind("[DalvLib] Error parsing json string: ", 0), 0u);
}

TEST(DescriptiveMxfReading, AncillaryDeviceBeyondTheLibraryRecordTakesTheFallback)
{
    LogCapture log;
    std::string types;
    // Five value types are more than the library's record takes for one device, so all five can
    // arrive only through the fallback.
    for (int i = 0; i < 5; ++i)
        types += std::string(i ? "," : "") + R"({"index":)" + std::to_string(i) + R"(,"name":"t","unit":"bit"})";
    const StaticMetadata m = read(
        {{"Ancillary Device", R"({"ancDeviceID":"a","ancDeviceType":"nd-internal","ancDeviceValueType":[)" + types + "]}"}});
    ASSERT_EQ(m.descriptiveMetadataSets.ancillaryDevices.size(), 1u);
    ASSERT_TRUE(m.descriptiveMetadataSets.ancillaryDevices[0].ancDeviceValueType);
    EXPECT_EQ(m.descriptiveMetadataSets.ancillaryDevices[0].ancDeviceValueType->size(), 5u);
    ASSERT_FALSE(log.entries().empty());
    EXPECT_EQ(log.entries()[0].message.rfind("[DalvLib] Error parsing json string with "
                                             "ulvomxf_metadata_convert_ancillary_device_from_json() (",
                                             0),
              0u);
}

// Writing ----------------------------------------------------------------------------------------------

std::string payloadOf(const ulvomxf_dm_item_t& item)
{
    // Copies by length and not up to a null. A null counted into the payload by mistake therefore
    // stays in the string, where the writing test can find it.
    return std::string(reinterpret_cast<const char*>(item.payload), item.payload_length);
}

std::string titleOf(const ulvomxf_dm_item_t& item)
{
    return MxfConverterUtils::utf16ToString(item.name);
}

TEST(DescriptiveMxfWriting, NoSetsGiveAnEmptyList)
{
    const DescriptiveMetadataPtr list = toMxf(StaticMetadata{});
    EXPECT_EQ(list->count, 0u);
    // Goes over all slots and not just the counted ones: unused slots must hold a null pointer and
    // length 0.
    for (const ulvomxf_dm_item_t& item : list->items) {
        EXPECT_EQ(item.payload, nullptr);
        EXPECT_EQ(item.payload_length, 0u);
    }
}

TEST(DescriptiveMxfWriting, ItemsInTheirOrderWithTitlesSchemasAndExactPayloads)
{
    LogCapture log;
    const StaticMetadata m = DalvLibTest::fullStaticMetadata();
    const DescriptiveMetadataPtr list = toMxf(m);
    // The six single sets come first, then the design entries, then one item for each ancillary
    // device. Names and schema addresses are taken from MetadataSets, so the table fixes the order
    // and the pairing, not the spelling.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {MetadataSets::CameraDevice::name(), MetadataSets::CameraDevice::schemaUri()},
        {MetadataSets::LensDevice::name(), MetadataSets::LensDevice::schemaUri()},
        {MetadataSets::LensConverter::name(), MetadataSets::LensConverter::schemaUri()},
        {MetadataSets::RecordingMedium::name(), MetadataSets::RecordingMedium::schemaUri()},
        {MetadataSets::SlateInfo::name(), MetadataSets::SlateInfo::schemaUri()},
        {MetadataSets::FrameLine::name(), MetadataSets::FrameLine::schemaUri()},
        {MetadataSets::Custom3dLutDesignData::name(), MetadataSets::Custom3dLutDesignData::schemaUri()},
        {MetadataSets::UlvoVideoParametersGen2::name(), MetadataSets::UlvoVideoParametersGen2::schemaUri()},
        {MetadataSets::AncillaryDevice::name(), MetadataSets::AncillaryDevice::schemaUri()},
        {MetadataSets::AncillaryDevice::name(), MetadataSets::AncillaryDevice::schemaUri()},
    };
    ASSERT_EQ(list->count, expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ulvomxf_dm_item_t& item = list->items[i];
        EXPECT_EQ(titleOf(item), expected[i].first) << i;
        EXPECT_EQ(MxfConverterUtils::utf16ToString(item.media_type), "application/json");
        EXPECT_EQ(item.schema_uri_present, 1);
        EXPECT_EQ(MxfConverterUtils::utf16ToString(item.schema_uri), expected[i].second);
        const std::string payload = payloadOf(item);
        // The stored length must cover the JSON text only; a terminator counted in would show up
        // here as a null character.
        EXPECT_EQ(payload.find('\0'), std::string::npos) << i;
        EXPECT_TRUE(json::accept(payload)) << i;
    }
    EXPECT_TRUE(log.entries().empty());

    // Read back: every set as it was, the slate's defaults included.
    StaticMetadata back;
    toStaticMetadata(*list, back);
    // Both sides are turned into JSON text, so a mismatch prints the two contents in readable
    // form. The comparison covers descriptiveMetadataSets; the design entries are held in color.
    json a, e;
    to_json(a, back.descriptiveMetadataSets);
    to_json(e, m.descriptiveMetadataSets);
    EXPECT_EQ(a.dump(), e.dump());
}

TEST(DescriptiveMxfWriting, CameraDevicePayload)
{
    StaticMetadata m;
    CameraDevice& c = m.descriptiveMetadataSets.cameraDevice.emplace();
    c.cameraModel = "Cam";
    c.cameraSerialNumber = "12345";
    c.cameraSoftwarePackageVersion = "1.2.3";
    c.cameraVariant = "Variant";
    // A slate without any value of its own still makes an item: presence of the set decides, not
    // its content.
    m.descriptiveMetadataSets.slateInfo.emplace();
    const DescriptiveMetadataPtr list = toMxf(m);
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(titleOf(list->items[0]), "Camera Device");
    EXPECT_EQ(titleOf(list->items[1]), "Slate Info");
    const std::string payload = payloadOf(list->items[0]);
    const json j = json::parse(payload);
    EXPECT_EQ(j.at("cameraSoftwarePackageVersion"), "1.2.3");
    EXPECT_FALSE(j.contains("cameraVariant"));
    // Parsing and dumping again must give the same bytes, which rules out any spaces or line
    // breaks in the payload.
    EXPECT_EQ(payload, j.dump()) << "compact";
    ulvomxf_dev_info_t r{};
    ASSERT_EQ(ulvomxf_metadata_convert_dev_info_from_json(&r, payload.data(), static_cast<std::uint32_t>(payload.size())),
              0);
    // The serial number is text in the set and a number in the library's record, so the digits
    // "12345" become 12345.
    EXPECT_EQ(r.camera_serial_number, 12345u);

    // c refers into m, so these changes reach the second toMxf call. A serial number that is not
    // numeric must not stop the writing; the record then holds 0.
    c.cameraSerialNumber = "ABC";
    c.cameraSoftwarePackageVersion.reset();
    const DescriptiveMetadataPtr again = toMxf(m);
    const std::string text = payloadOf(again->items[0]);
    ulvomxf_dev_info_t s{};
    ASSERT_EQ(ulvomxf_metadata_convert_dev_info_from_json(&s, text.data(), static_cast<std::uint32_t>(text.size())), 0);
    EXPECT_EQ(s.camera_serial_number, 0u);
}

TEST(DescriptiveMxfWriting, BothDesignMembersGiveTheVideoParameters)
{
    StaticMetadata m;
    Lut3DDesignEntry entry;
    entry.custom3dLutDesignData.emplace().lut3DDesignKey = "k";
    entry.ulvoVideoParametersGen2.emplace().knee = 0.5;
    // The first entry has both members and still makes one item, in which the video parameters win
    // over the design data. The second has neither and makes none, so the count is 1.
    m.color.lut3DDesign = {entry, Lut3DDesignEntry{}};
    const DescriptiveMetadataPtr list = toMxf(m);
    ASSERT_EQ(list->count, 1u);
    EXPECT_EQ(titleOf(list->items[0]), "Ulvo Video Parameters Gen2");
}

TEST(DescriptiveMxfWriting, Refusals)
{
    // Content that toMxf refuses altogether, with the exact code and message. The frame lines
    // differ from reading here: a fourth one is read by way of the fallback, but it is not
    // written.
    const struct {
        const char* name;
        std::function<void(StaticMetadata&)> make;
        ResultCode code;
        const char* message;
    } rows[] = {
        {"four frame lines",
         [](StaticMetadata& m) { m.descriptiveMetadataSets.frameline.emplace().framelineRect.resize(4); },
         ResultCode::INVALID_VALUE, "More framelines than expected (4 instead of 3)"},
        {"ancillary type",
         [](StaticMetadata& m) {
             // The cast makes a value outside the known device types, for which there is no JSON
             // name to write.
             m.descriptiveMetadataSets.ancillaryDevices.emplace_back().ancDeviceType = static_cast<AncillaryDeviceType>(5);
         },
         ResultCode::INVALID_VALUE, "Unable to convert to ancillary device JSON - unknown value for ancillary device type."},
        {"thirteen items",
         [](StaticMetadata& m) {
             m.descriptiveMetadataSets = DalvLibTest::fullStaticMetadata().descriptiveMetadataSets;
             // The six single sets and seven ancillary devices make 13 items, one more than the 12
             // slots. The design entries play no part, since only descriptiveMetadataSets was
             // copied from the fixture.
             m.descriptiveMetadataSets.ancillaryDevices.resize(7);
         },
         ResultCode::INVALID_VALUE, "Static metadata holds more descriptive sets than the 12 an MXF clip holds."},
        {"squeeze", [](StaticMetadata& m) { m.descriptiveMetadataSets.lensDevice.emplace().lensSqueezeFactor = "wide"; },
         ResultCode::INVALID_ARGUMENT, "Error in conversion from string to rational: invalid rational string \"wide\""},
        {"json tier fails",
         [](StaticMetadata& m) { m.descriptiveMetadataSets.cameraDevice.emplace().cameraModel = std::string(40, '\xff'); },
         ResultCode::JSON_ERROR, "Failed to create JSON string for Camera Device"},
    };
    // In the last row both ways of writing must fail. 40 characters are too long for the library's
    // record, where 32 already are, and the byte 0xff cannot occur in UTF-8, so nlohmann::json
    // refuses to write it as well.
    for (const auto& row : rows) {
        LogCapture log;
        StaticMetadata m;
        row.make(m);
        try {
            toMxf(m);
            // ADD_FAILURE does not leave the test, so the remaining rows still run.
            ADD_FAILURE() << row.name << " accepted";
        } catch (const ErrorValue& e) {
            EXPECT_EQ(e.code(), row.code) << row.name;
            EXPECT_STREQ(e.message(), row.message) << row.name;
        }
    }
}

// Unlike the refusals above, these sets are valid and only fail to fit the fixed fields of the
// ulvomxf record. Writing must then go on with nlohmann::json, log one known warning and shorten
// nothing.
TEST(DescriptiveMxfWriting, WhatTheLibraryRecordCannotHoldGoesToTheJsonLibrary)
{
    const struct {
        const char* name;
        std::function<void(StaticMetadata&)> make;
        // The function name and the status text are put into the expected warning, so a row also
        // proves which ulvomxf call gave up and why.
        const char* function;
        const char* status;
    } rows[] = {
        {"empty converter model", [](StaticMetadata& m) { m.descriptiveMetadataSets.lensConverter.emplace(); },
         "ulvomxf_metadata_convert_lensconverter_to_json", "Unknown error code"},
        {"long camera model",
         [](StaticMetadata& m) { m.descriptiveMetadataSets.cameraDevice.emplace().cameraModel = std::string(32, 'm'); },
         "ulvomxf_metadata_convert_dev_info_to_json", "Not enough space"},
        {"long user info",
         [](StaticMetadata& m) {
             m.descriptiveMetadataSets.slateInfo.emplace().userInfo = std::vector<UserInfo>{{"k", std::string(256, 'u')}};
         },
         "ulvomxf_metadata_convert_rec_slate_to_json", "Not enough space"},
        {"five value types",
         [](StaticMetadata& m) {
             m.descriptiveMetadataSets.ancillaryDevices.emplace_back().ancDeviceValueType =
                 std::vector<AncillaryDeviceDynamicValueType>(5);
         },
         "ulvomxf_metadata_convert_ancillary_device_to_json", "Not enough space"},
        {"four distinguished values",
         [](StaticMetadata& m) {
             // A single value type keeps the outer list within its limit, so the refusal can only
             // come from the four distinguished values inside it.
             AncillaryDeviceDynamicValueType t;
             t.distinguishedValue = std::vector<DistinguishedValue>(4);
             m.descriptiveMetadataSets.ancillaryDevices.emplace_back().ancDeviceValueType =
                 std::vector<AncillaryDeviceDynamicValueType>{t};
         },
         "ulvomxf_metadata_convert_ancillary_device_to_json", "Not enough space"},
        {"long signal",
         [](StaticMetadata& m) {
             AncillaryDeviceDynamicValueType t;
             // Here both lists are short enough, and the 16 characters of the signal alone are too
             // long.
             t.distinguishedValue = std::vector<DistinguishedValue>{{std::string(16, 's'), 1.0}};
             m.descriptiveMetadataSets.ancillaryDevices.emplace_back().ancDeviceValueType =
                 std::vector<AncillaryDeviceDynamicValueType>{t};
         },
         "ulvomxf_metadata_convert_ancillary_device_to_json", "Not enough space"},
        {"long design key",
         [](StaticMetadata& m) {
             m.color.lut3DDesign.emplace_back().custom3dLutDesignData.emplace().lut3DDesignKey = std::string(129, 'k');
         },
         "ulvomxf_metadata_convert_lut_design_data_to_json", "Not enough space"},
    };
    for (const auto& row : rows) {
        LogCapture log;
        StaticMetadata m;
        row.make(m);
        // No exception is expected: the list must still hold its one item, now with the fallback's
        // text.
        const DescriptiveMetadataPtr list = toMxf(m);
        ASSERT_EQ(list->count, 1u) << row.name;
        EXPECT_TRUE(hasLine(log, LogLevel::Warning,
                            std::string("[DalvLib] Error creating json string with ") + row.function + "() (" +
                                row.status + "). Using nlohmann::json fallback."))
            << row.name;
        // Nothing is cut: the JSON library's text reads back whole.
        StaticMetadata back;
        toStaticMetadata(*list, back);
        json a, e;
        to_json(a, back.descriptiveMetadataSets);
        to_json(e, m.descriptiveMetadataSets);
        EXPECT_EQ(a.dump(), e.dump()) << row.name;
    }
}

TEST(DescriptiveMxfWriting, LensConverterThousandths)
{
    StaticMetadata m;
    LensConverter& c = m.descriptiveMetadataSets.lensConverter.emplace();
    c.converterModel = "M";
    c.converterFocalLenMultiplier = 1.5;
    c.converterLightLossFactor = 0.8;
    const DescriptiveMetadataPtr list = toMxf(m);
    const std::string payload = payloadOf(list->items[0]);
    // Reads the payload with the library's own function, so the check is on the value a reader
    // gets and not on how the number is spelled in the JSON.
    ulvomxf_lensconverter_t r{};
    ASSERT_EQ(ulvomxf_metadata_convert_lensconverter_from_json(&r, payload.data(),
                                                               static_cast<std::uint32_t>(payload.size())),
              0);
    // The record keeps these factors as whole thousandths: 1.5 becomes 1500 and 0.8 becomes 800.
    EXPECT_EQ(r.converter_focal_len_multiplier, 1500u);
    EXPECT_EQ(r.converter_light_loss_factor, 800u);
}

TEST(DescriptiveMxfWriting, UserInfoByPosition)
{
    StaticMetadata m;
    SlateInfo& s = m.descriptiveMetadataSets.slateInfo.emplace();
    // The keys are swapped on purpose: writing goes by position and ignores them, so the entry
    // keyed UserInfo2 lands in the first place because it stands first.
    s.userInfo = std::vector<UserInfo>{{"com.ulvo.metadata.UserInfo2", "second"}, {"com.ulvo.metadata.UserInfo1", "first"}};
    // The list returned by toMxf lasts only until the end of this statement, so the payload has to
    // be copied out of it here.
    std::string payload = payloadOf(toMxf(m)->items[0]);
    ulvomxf_rec_slate_t r{};
    ASSERT_EQ(ulvomxf_metadata_convert_rec_slate_from_json(&r, payload.data(), static_cast<std::uint32_t>(payload.size())),
              0);
    EXPECT_STREQ(r.user_info_1, "second");
    EXPECT_STREQ(r.user_info_2, "first");

    s.userInfo = std::vector<UserInfo>{{"com.ulvo.metadata.UserInfo1", "only"}};
    payload = payloadOf(toMxf(m)->items[0]);
    ulvomxf_rec_slate_t one{};
    ASSERT_EQ(
        ulvomxf_metadata_convert_rec_slate_from_json(&one, payload.data(), static_cast<std::uint32_t>(payload.size())), 0);
    EXPECT_STREQ(one.user_info_1, "only");
    // With one entry the second place is an empty text, which is also what SlateDefaults sees from
    // the reading side.
    EXPECT_STREQ(one.user_info_2, "");
}

} // namespace
