/*
 * Converts metadata records to JSON text and back, and checks the text, the returned status and
 * the parsed members. Most tests fill a zeroed record, write it through a shared helper, search
 * the text for expected pairs and parse it into a second zeroed record. Writers return the text
 * length, zero when there is nothing to write, or an error; parsers return zero or an error and
 * take the text length as an argument. Records are local to each test, so the tests can run in any
 * order. The LUT design record also needs a release call after parsing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf/dm_json.h"

namespace {

// Runs a writer on a large buffer and returns its text. Both an empty result and an error give an
// empty string, so a caller that must tell them apart passes status.
template <typename Record, typename Write>
std::string written(const Record& r, Write write, int* status = nullptr) {
  char buf[8192];
  const int st = write(&r, buf, sizeof buf);
  if (status) *status = st;
  return st > 0 ? std::string(buf, static_cast<size_t>(st)) : std::string();
}

}  // namespace

// A zeroed lens record gives status 0 and no text, not an empty object. Once the present flag is
// set along with the string, the exact layout is checked: tab indent, spaces around the colon and
// a final newline.
TEST(DmJson, LensWithOnlyModel) {
  ulvomxf_lensdata_t lens{};
  int st = 0;
  written(lens, ulvomxf_metadata_convert_lensdata_to_json, &st);
  EXPECT_EQ(st, 0);
  strcpy(lens.lens_model, "Prime 50");
  lens.lens_model_present = 1;
  const std::string text = written(lens, ulvomxf_metadata_convert_lensdata_to_json, &st);
  EXPECT_EQ(text, "{\n\t\"lensModel\" : \"Prime 50\"\n}\n");
  EXPECT_EQ(st, static_cast<int>(text.size()));
}

// Being empty does not mean the same for each member: an empty camera index and a zero clip number
// are still written, while a zero reel number and an empty cinematographer are left out. Code that
// reads this text must therefore cope with missing keys.
TEST(DmJson, SlateOmissions) {
  ulvomxf_rec_slate_t s{};
  strcpy(s.clip_name, "A001");
  const std::string text = written(s, ulvomxf_metadata_convert_rec_slate_to_json);
  EXPECT_NE(text.find("\"cameraIndex\" : \"\""), std::string::npos);
  EXPECT_EQ(text.find("reelNumber"), std::string::npos);
  EXPECT_EQ(text.find("cinematographer"), std::string::npos);
  EXPECT_NE(text.find("\"clipNumber\" : 0"), std::string::npos);
  EXPECT_NE(text.find("\"key\" : \"" ULVOMXF_USER_INFO_1_KEY "\""), std::string::npos);
  s.reel_number = 7;
  s.cinematographer[0] = static_cast<char>(0xFF);  // unset
  const std::string t2 = written(s, ulvomxf_metadata_convert_rec_slate_to_json);
  EXPECT_NE(t2.find("\"reelNumber\" : 7"), std::string::npos);
  EXPECT_EQ(t2.find("cinematographer"), std::string::npos);
}

// Quotes, a backslash, a newline and a tab must be escaped when written and restored when parsed.
// The user info texts must also return to their own members.
TEST(DmJson, SlateRoundTripWithEscapesAndLargeSerials) {
  ulvomxf_rec_slate_t s{};
  strcpy(s.camera_index, "A \"cam\" \\ 1/2\n");
  strcpy(s.clip_name, "clip\ttab");
  // Above 2147483647, so a signed 32-bit conversion anywhere on the way would change it. The reel
  // number below is the largest unsigned 32-bit value.
  s.clip_number = 3000000000u;
  s.reel_number = 4294967295u;
  s.circle_take = 1;
  strcpy(s.user_info_1, "first \"info\"");
  strcpy(s.user_info_2, "second");
  strcpy(s.take, "take");  // a string value equal to a key
  const std::string text = written(s, ulvomxf_metadata_convert_rec_slate_to_json);
  EXPECT_NE(text.find("\"clipNumber\" : 3000000000"), std::string::npos);
  ulvomxf_rec_slate_t back{};
  ASSERT_EQ(ulvomxf_metadata_convert_rec_slate_from_json(&back, text.data(), static_cast<uint32_t>(text.size())), 0);
  EXPECT_STREQ(back.camera_index, s.camera_index);
  EXPECT_STREQ(back.clip_name, s.clip_name);
  EXPECT_EQ(back.clip_number, 3000000000u);
  EXPECT_EQ(back.reel_number, 4294967295u);
  EXPECT_EQ(back.circle_take, 1);
  EXPECT_STREQ(back.user_info_1, s.user_info_1);
  EXPECT_STREQ(back.user_info_2, "second");
  EXPECT_STREQ(back.take, "take");
}

TEST(DmJson, StringValuesAndNestedKeysAreNotKeys) {
  // "cameraModel" appears as a value and as a nested key; only the top-level key counts.
  const char* json = "{\"x\" : \"cameraModel\", \"y\" : {\"cameraModel\" : \"Wrong\"}, \"cameraModel\" : \"Right\"}";
  ulvomxf_dev_info_t d{};
  ASSERT_EQ(ulvomxf_metadata_convert_dev_info_from_json(&d, json, static_cast<uint32_t>(strlen(json))), 0);
  EXPECT_STREQ(d.camera_model, "Right");
}

// The serial number is a quoted string in the JSON but a number in the record. The parser accepts
// a hexadecimal prefix, so "0x10" becomes 16, while the writer always uses decimal, so hexadecimal
// text does not come back in its first form.
TEST(DmJson, CameraSerialInHex) {
  const char* json = "{\"cameraModel\" : \"X\", \"cameraSerialNumber\" : \"0x10\"}";
  ulvomxf_dev_info_t d{};
  ASSERT_EQ(ulvomxf_metadata_convert_dev_info_from_json(&d, json, static_cast<uint32_t>(strlen(json))), 0);
  EXPECT_STREQ(d.camera_model, "X");
  EXPECT_EQ(d.camera_serial_number, 16u);
  d.camera_serial_number = 4000000000u;
  const std::string text = written(d, ulvomxf_metadata_convert_dev_info_to_json);
  EXPECT_NE(text.find("\"cameraSerialNumber\" : \"4000000000\""), std::string::npos);
}

// The record holds the multiplier in thousandths: 1.25 is stored as 1250 and written as 1.250000.
TEST(DmJson, ConverterThousandths) {
  const char* json = "{\"converterFocalLenMultiplier\" : 1.25, \"converterModel\" : \"Ext\"}";
  ulvomxf_lensconverter_t c{};
  ASSERT_EQ(ulvomxf_metadata_convert_lensconverter_from_json(&c, json, static_cast<uint32_t>(strlen(json))), 0);
  EXPECT_EQ(c.converter_focal_len_multiplier, 1250u);
  const std::string text = written(c, ulvomxf_metadata_convert_lensconverter_to_json);
  EXPECT_NE(text.find("\"converterFocalLenMultiplier\" : 1.250000"), std::string::npos);
  ulvomxf_lensconverter_t empty{};
  // An empty converter returns 0 without touching the buffer, so callers must look at the status
  // before they treat the buffer as a string.
  char buf[4] = {'z', 'z', 'z', 'z'};
  EXPECT_EQ(ulvomxf_metadata_convert_lensconverter_to_json(&empty, buf, sizeof buf), 0);
  EXPECT_EQ(buf[0], 'z');
}

// The squeeze factor is accepted as a "2/1" string or as an object with both parts. A zero
// denominator, text without numbers and a missing denominator are all refused.
TEST(DmJson, SqueezeRationals) {
  struct Case {
    const char* json;
    int status;
  };
  for (const Case& c : {Case{"{\"lensSqueezeFactor\" : \"2/1\"}", 0},
                        Case{"{\"lensSqueezeFactor\" : {\"numerator\" : 2, \"denominator\" : 1}}", 0},
                        Case{"{\"lensSqueezeFactor\" : \"2/0\"}", ULVOMXF_ERR_INVALID_DATA},
                        Case{"{\"lensSqueezeFactor\" : \"two\"}", ULVOMXF_ERR_INVALID_DATA},
                        Case{"{\"lensSqueezeFactor\" : {\"numerator\" : 2}}", ULVOMXF_ERR_INVALID_DATA}}) {
    ulvomxf_lensdata_t l{};
    EXPECT_EQ(ulvomxf_metadata_convert_lensdata_from_json(&l, c.json, static_cast<uint32_t>(strlen(c.json))), c.status)
        << c.json;
    if (c.status == 0) {
      EXPECT_EQ(l.lens_squeeze_factor.numerator, 2u);
      EXPECT_EQ(l.lens_squeeze_factor.denominator, 1u);
      EXPECT_EQ(l.lens_squeeze_factor_present, 1);
    }
  }
}

// Checks that signed and unsigned limits keep their ranges: the focus minimum is negative, and the
// zoom maximum of 4000000000 does not fit a signed 32-bit integer. A member that was never written
// must stay marked as absent after parsing.
TEST(DmJson, LensRoundTrip) {
  ulvomxf_lensdata_t l{};
  l.lens_limits_focus_metric = {-5, 300};
  l.lens_limits_focus_metric_present = 1;
  l.lens_limits_zoom = {10, 4000000000u};
  l.lens_limits_zoom_present = 1;
  l.shim_thickness = 0.5f;
  l.shim_thickness_present = 1;
  strcpy(l.lens_serial_number, "S/N 1");
  l.lens_serial_number_present = 1;
  const std::string text = written(l, ulvomxf_metadata_convert_lensdata_to_json);
  ulvomxf_lensdata_t b{};
  ASSERT_EQ(ulvomxf_metadata_convert_lensdata_from_json(&b, text.data(), static_cast<uint32_t>(text.size())), 0);
  EXPECT_EQ(b.lens_limits_focus_metric.min, -5);
  EXPECT_EQ(b.lens_limits_focus_metric.max, 300);
  EXPECT_EQ(b.lens_limits_zoom.max, 4000000000u);
  EXPECT_FLOAT_EQ(b.shim_thickness, 0.5f);
  EXPECT_STREQ(b.lens_serial_number, "S/N 1");
  EXPECT_EQ(b.lens_model_present, 0);
}

// These members hold floats as big-endian bytes, so they are filled with memcpy and not by
// assignment. Read in little-endian order, the bytes of 1.0 would be about 4.6e-41 and print as
// 0.000000.
TEST(DmJson, LookVideoParametersBigEndian) {
  ulvomxf_look_video_param_t v{};
  const uint8_t one[4] = {0x3f, 0x80, 0, 0};  // 1.0 big-endian
  memcpy(&v.gamma, one, 4);
  // Entry 5 of this array is written under the key "magenta".
  memcpy(&v.saturation_by_hue[5], one, 4);
  memcpy(&v.video_slope[2], one, 4);
  const std::string text = written(v, ulvomxf_metadata_convert_look_video_param_to_json);
  EXPECT_NE(text.find("\"gamma\" : 1.000000"), std::string::npos);
  EXPECT_NE(text.find("\"magenta\" : 1.000000"), std::string::npos);
  ulvomxf_look_video_param_t b{};
  ASSERT_EQ(ulvomxf_metadata_convert_look_video_param_from_json(&b, text.data(), static_cast<uint32_t>(text.size())), 0);
  // The whole record is compared, so the parser must store big-endian bytes again and turn the
  // untouched members back into zero bytes.
  EXPECT_EQ(memcmp(&b, &v, sizeof v), 0);
}

// Covers nested arrays: a device holds value types, and a value type holds named distinguished
// values. The device type is a number in the record and a name in the text, with 1 written as
// "nd-slot-in-single" and mapped back to 1.
TEST(DmJson, AncillaryDeviceValueTypes) {
  ulvomxf_ancillary_device_t d{};
  strcpy(d.anc_device_id, "nd1");
  d.anc_device_type = 1;
  d.value_type_count = 1;
  d.value_types[0].index = 2;
  strcpy(d.value_types[0].name, "density");
  d.value_types[0].unit = 3;
  d.value_types[0].ratio = {1, 10};
  d.value_types[0].ratio_present = 1;
  d.value_types[0].min_value = -1.5f;
  d.value_types[0].min_value_present = 1;
  d.value_types[0].distinguished_count = 1;
  strcpy(d.value_types[0].distinguished[0].signal, "open");
  d.value_types[0].distinguished[0].value = 2.0f;
  const std::string text = written(d, ulvomxf_metadata_convert_ancillary_device_to_json);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find("\"ancDeviceType\" : \"nd-slot-in-single\""), std::string::npos);
  ulvomxf_ancillary_device_t b{};
  ASSERT_EQ(ulvomxf_metadata_convert_ancillary_device_from_json(&b, text.data(), static_cast<uint32_t>(text.size())), 0);
  EXPECT_EQ(b.value_type_count, 1);
  EXPECT_EQ(b.value_types[0].index, 2u);
  EXPECT_EQ(b.value_types[0].unit, 3u);
  EXPECT_EQ(b.value_types[0].ratio.denominator, 10u);
  EXPECT_FLOAT_EQ(b.value_types[0].min_value, -1.5f);
  EXPECT_STREQ(b.value_types[0].distinguished[0].signal, "open");
  EXPECT_EQ(b.anc_device_type, 1u);

  // A type without a name makes the whole write fail; the number is not written in its place.
  d.anc_device_type = 9;
  LogCapture capture;
  int st = 0;
  written(d, ulvomxf_metadata_convert_ancillary_device_to_json, &st);
  EXPECT_EQ(st, ULVOMXF_ERR_INVALID_DATA);
  EXPECT_TRUE(capture.contains("invalid value 9 for 'ulvomxf_ancillary_type'"));
}

// Each text exceeds one fixed capacity: five value types, four distinguished values in one value
// type, or a 16-character signal name. The parser must refuse them and not cut them short.
TEST(DmJson, AncillaryDeviceLimits) {
  std::string five = "{\"ancDeviceValueType\" : [";
  // The comma goes before every element but the first, which keeps the array valid JSON, so the
  // count alone is the reason for refusal.
  for (int i = 0; i < 5; ++i) five += std::string(i ? "," : "") + "{\"index\" : 1}";
  five += "]}";
  std::string four_signals =
      "{\"ancDeviceValueType\" : [{\"distinguishedValue\" : [{\"signal\":\"a\",\"value\":1},{\"signal\":\"b\",\"value\":1},"
      "{\"signal\":\"c\",\"value\":1},{\"signal\":\"d\",\"value\":1}]}]}";
  std::string long_signal = "{\"ancDeviceValueType\" : [{\"distinguishedValue\" : [{\"signal\":\"0123456789abcdef\",\"value\":1}]}]}";
  for (const std::string& j : {five, four_signals, long_signal}) {
    ulvomxf_ancillary_device_t d{};
    EXPECT_EQ(ulvomxf_metadata_convert_ancillary_device_from_json(&d, j.data(), static_cast<uint32_t>(j.size())),
              ULVOMXF_ERR_INVALID_DATA)
        << j;
    // Even after a failure the count must stay within the four value types, or a loop over the
    // array would run past its end.
    EXPECT_LE(d.value_type_count, 4);
  }
}

// Covers texts that are no object, wrong value types, numbers out of range, a 34-character model
// name and text that stops early. 99999999999 is above 4294967295, the largest unsigned 32-bit
// value, and must be refused, not wrapped.
TEST(DmJson, InvalidInputs) {
  struct Case {
    const char* json;
  };
  for (const char* j : {"", "[1]", "\"x\"", "{\"cameraModel\" : 5}", "{\"cameraSerialNumber\" : \"-1\"}",
                        "{\"cameraSerialNumber\" : \"99999999999\"}", "{\"cameraModel\" : \"0123456789012345678901234567890123\"}",
                        "{\"cameraSerialNumber\" : 12345678901234567890123456789012}", "{\"cameraModel\" : "}) {
    ulvomxf_dev_info_t d{};
    EXPECT_EQ(ulvomxf_metadata_convert_dev_info_from_json(&d, j, static_cast<uint32_t>(strlen(j))), ULVOMXF_ERR_INVALID_DATA)
        << j;
  }
  ulvomxf_rec_slate_t s{};
  const char* b = "{\"circleTake\" : tru}";
  EXPECT_EQ(ulvomxf_metadata_convert_rec_slate_from_json(&s, b, static_cast<uint32_t>(strlen(b))), ULVOMXF_ERR_INVALID_DATA);
  // An object without keys is valid: the members are optional to the parser.
  const char* ok = "{}";
  EXPECT_EQ(ulvomxf_metadata_convert_rec_slate_from_json(&s, ok, 2), 0);
}

// A buffer that is too short and a buffer of size zero give different errors: the first is a lack
// of space, the second a wrong argument.
TEST(DmJson, BufferTooSmall) {
  ulvomxf_rec_medium_t m{};
  strcpy(m.medium_type, "SSD");
  char buf[20];
  EXPECT_EQ(ulvomxf_metadata_convert_rec_medium_to_json(&m, buf, sizeof buf), ULVOMXF_ERR_NO_SPACE);
  EXPECT_EQ(ulvomxf_metadata_convert_rec_medium_to_json(&m, buf, 0), ULVOMXF_ERR_BAD_PARAMETER);
}

TEST(DmJson, LutDesignData) {
  uint8_t value[300];
  // The cast wraps after 255, so value[256] is 0 and value[299] is 43. The data therefore holds
  // every byte value, including zeros that would end a C string.
  for (int i = 0; i < 300; ++i) value[i] = static_cast<uint8_t>(i);
  ulvomxf_lut_design_data_t d{};
  strcpy(d.lut3d_design_key, "design");
  // The record being written only points at the local array, so it is not passed to the release
  // function; the parsed record is.
  d.design_value = value;
  d.design_value_length = 300;
  strcpy(d.lut3d_id, "id-1");
  d.drt_type = 2;
  d.lut3d_cdl_applied = 1;
  d.lut3d_cdl_applied_present = 1;
  char small[256];
  EXPECT_EQ(ulvomxf_metadata_convert_lut_design_data_to_json(&d, small, sizeof small), ULVOMXF_ERR_NO_SPACE);
  char buf[1024];
  const int n = ulvomxf_metadata_convert_lut_design_data_to_json(&d, buf, sizeof buf);
  ASSERT_GT(n, 400);
  // The writer ends the text with a zero byte and leaves that byte out of the returned length.
  EXPECT_EQ(strlen(buf), static_cast<size_t>(n));
  EXPECT_NE(std::string(buf).find("\"lut3DDrtType\" : \"Custom\""), std::string::npos);
  EXPECT_EQ(std::string(buf).find("lut3DFilename"), std::string::npos);
  ulvomxf_lut_design_data_t b{};
  ASSERT_EQ(ulvomxf_metadata_convert_lut_design_data_from_json(&b, buf, static_cast<uint32_t>(n)), 0);
  // Must hold before the memcmp below, which reads 300 bytes from the parsed value.
  ASSERT_EQ(b.design_value_length, 300u);
  EXPECT_EQ(memcmp(b.design_value, value, 300), 0);
  EXPECT_STREQ(b.lut3d_id, "id-1");
  EXPECT_EQ(b.id_length, 4u);
  EXPECT_EQ(b.drt_type, 2u);
  EXPECT_EQ(b.lut3d_cdl_applied_present, 1);
  // Releases the parsed design value and sets the pointer to null, so nothing may read it after
  // this call.
  ulvomxf_metadata_convert_lut_design_data_from_json_free(&b);
  EXPECT_EQ(b.design_value, nullptr);
}

// Writes two frame lines under one file name and parses them through an array of caller-owned
// records. Order is kept, a negative left edge survives and quotes in a name are escaped. The
// third record is spare, so count tells how many were filled.
TEST(DmJson, FrameLines) {
  ulvomxf_frameline_t a{1, "main", -10, 20, 1920, 1080};
  ulvomxf_frameline_t b{2, "aux \"1\"", 0, 0, 100, 50};
  const ulvomxf_frameline_t* list[] = {&a, &b};
  char buf[2048];
  const int n = ulvomxf_metadata_convert_frameline_to_json("lines.xml", list, 2, buf, sizeof buf);
  ASSERT_GT(n, 0);
  char name[64];
  ulvomxf_frameline_t r1{}, r2{}, r3{};
  ulvomxf_frameline_t* out[] = {&r1, &r2, &r3};
  uint32_t count = 0;
  ASSERT_EQ(ulvomxf_metadata_convert_frameline_from_json(name, sizeof name, out, 3, &count, buf, static_cast<uint32_t>(n)), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_STREQ(name, "lines.xml");
  EXPECT_EQ(r1.usage, 1u);
  EXPECT_EQ(r1.left, -10);
  EXPECT_EQ(r1.width, 1920);
  EXPECT_STREQ(r2.name, "aux \"1\"");
  EXPECT_EQ(r2.usage, 2u);

  // Four rectangles for three records: the call fails, but count reports the four that were found,
  // so a caller can provide enough records and try again.
  std::string four = "{\"framelineRect\" : [{\"top\":1},{\"top\":1},{\"top\":1},{\"top\":1}]}";
  EXPECT_EQ(ulvomxf_metadata_convert_frameline_from_json(name, sizeof name, out, 3, &count, four.data(),
                                                         static_cast<uint32_t>(four.size())),
            ULVOMXF_ERR_NO_SPACE);
  EXPECT_EQ(count, 4u);
  // Without the rectangle list the result is a separate error, which differs from the one for
  // malformed data.
  const char* none = "{\"framelineFilename\" : \"x\"}";
  EXPECT_EQ(ulvomxf_metadata_convert_frameline_from_json(name, sizeof name, out, 3, &count, none,
                                                         static_cast<uint32_t>(strlen(none))),
            ULVOMXF_ERR_NO_MATCHING_KEY);
  // 40000 is above 32767, the top of the signed 16-bit range, and must be refused, not wrapped to
  // a negative edge.
  const char* big = "{\"framelineRect\" : [{\"top\": 40000}]}";
  EXPECT_EQ(ulvomxf_metadata_convert_frameline_from_json(name, sizeof name, out, 3, &count, big,
                                                         static_cast<uint32_t>(strlen(big))),
            ULVOMXF_ERR_INVALID_DATA);
}
