/*
 * Converts metadata records to JSON text and back, mostly by walking tables of Field rows that
 * give a key, a byte offset and a value type. On the way out writeGeneric picks the rows to write
 * and formats them through Writer, whose first failure sticks and becomes a no-space status. On
 * the way in tokenize splits the text with jsmn into a fixed stack array, Tokens walks it by
 * index, and readField stores the matching values. LUT design data and framelines have
 * hand-written converters on the same two helpers. A successful writer returns the text length as
 * its status.
 */
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define JSMN_STATIC
#define JSMN_STRICT
#include <jsmn.h>

#include "core/Checks.h"
#include "core/Bytes.h"
#include "ulvomxf/base64.h"
#include "ulvomxf/dm_json.h"
#include "ulvomxf/util.h"

using namespace ulvomxf;

namespace {

// Selects both the text form and the memory form of a member. writeGeneric and readField each
// switch over it, so a new kind needs a case in both.
enum class Type {
  Text,
  Integer,
  QuotedInteger,
  SignedMinMax,
  UnsignedMinMax,
  Boolean,
  Float,
  BigEndianFloat,
  Thousandths,
  SixColours,
  Rgb,
  RationalText,
  UserInfo,
  AncillaryType,
  ValueTypes,
};

// Conditions under which writeGeneric leaves a key out; of these the reader looks at kOptional
// alone, to set the present flag. The values are separate bits, so a row can combine them, as
// lensModel does with kOmitEmpty and kOptional.
enum : unsigned { kOptional = 1, kOmitEmpty = 2, kOmitZero = 4, kOmitCountZero = 8 };

// One table row tying a JSON key to a member by byte offset, so the same loop serves unrelated
// record types. The record handed in must be the type the row was built from, since the offset is
// applied to a plain byte pointer.
struct Field {
  const char* key;
  size_t offset;
  size_t width;  // bytes of a text field
  Type type;
  unsigned flags;
  // Holds 0 in rows without kOptional, which is also a real offset, so the flag has to be tested
  // before this is used.
  size_t present;  // offset of the present flag (kOptional)
};

// The operand of sizeof is not evaluated, so the null pointer yields the member's size without
// touching memory. For an array member this is the whole array, which later bounds the text read
// or written.
#define FIELD(rec, member, key, type, flags) \
  Field { key, offsetof(rec, member), sizeof(static_cast<rec*>(nullptr)->member), Type::type, flags, 0 }
// Pastes _present onto the member name, so this compiles only for members that have such a
// companion in the same record.
#define OPTIONAL(rec, member, key, type, flags)                                                         \
  Field {                                                                                               \
    key, offsetof(rec, member), sizeof(static_cast<rec*>(nullptr)->member), Type::type, (flags) | kOptional, \
        offsetof(rec, member##_present)                                                                 \
  }

const Field kDevInfo[] = {
    FIELD(ulvomxf_dev_info_t, camera_model, "cameraModel", Text, 0),
    FIELD(ulvomxf_dev_info_t, camera_serial_number, "cameraSerialNumber", QuotedInteger, 0),
    FIELD(ulvomxf_dev_info_t, camera_software_package_name, "cameraSoftwarePackageName", Text, 0),
};

// An empty lens model is dropped even when it is flagged present, while an empty serial number
// that is present is written as an empty string.
const Field kLensData[] = {
    OPTIONAL(ulvomxf_lensdata_t, lens_model, "lensModel", Text, kOmitEmpty),
    OPTIONAL(ulvomxf_lensdata_t, lens_serial_number, "lensSerialNumber", Text, 0),
    OPTIONAL(ulvomxf_lensdata_t, lens_squeeze_factor, "lensSqueezeFactor", RationalText, 0),
    OPTIONAL(ulvomxf_lensdata_t, lens_limits_focus_metric, "lensLimitsFocusMetric", SignedMinMax, 0),
    OPTIONAL(ulvomxf_lensdata_t, lens_limits_focus_imperial, "lensLimitsFocusImperial", SignedMinMax, 0),
    OPTIONAL(ulvomxf_lensdata_t, lens_limits_iris, "lensLimitsIris", SignedMinMax, 0),
    OPTIONAL(ulvomxf_lensdata_t, lens_limits_zoom, "lensLimitsZoom", UnsignedMinMax, 0),
    OPTIONAL(ulvomxf_lensdata_t, lens_scale_raw_encoder_source, "lensScaleRawEncoderSource", Text, 0),
    OPTIONAL(ulvomxf_lensdata_t, lens_motor_raw_encoder_limits_focus, "lensMotorRawEncoderLimitsFocus", SignedMinMax, 0),
    OPTIONAL(ulvomxf_lensdata_t, lens_motor_raw_encoder_limits_iris, "lensMotorRawEncoderLimitsIris", SignedMinMax, 0),
    OPTIONAL(ulvomxf_lensdata_t, lens_motor_raw_encoder_limits_fl, "lensMotorRawEncoderLimitsFL", SignedMinMax, 0),
    OPTIONAL(ulvomxf_lensdata_t, lens_scale_raw_encoder_limits_focus, "lensScaleRawEncoderLimitsFocus", SignedMinMax, 0),
    OPTIONAL(ulvomxf_lensdata_t, lens_scale_raw_encoder_limits_iris, "lensScaleRawEncoderLimitsIris", SignedMinMax, 0),
    OPTIONAL(ulvomxf_lensdata_t, lens_scale_raw_encoder_limits_fl, "lensScaleRawEncoderLimitsFL", SignedMinMax, 0),
    OPTIONAL(ulvomxf_lensdata_t, circle_of_confusion, "circleOfConfusion", Float, 0),
    OPTIONAL(ulvomxf_lensdata_t, shim_thickness, "shimThickness", Float, 0),
};

// Multiplier and light loss are kept in the record as whole thousandths: 1400 is written as
// 1.400000 and reads back as 1400.
const Field kLensConverter[] = {
    FIELD(ulvomxf_lensconverter_t, converter_focal_len_multiplier, "converterFocalLenMultiplier", Thousandths, 0),
    FIELD(ulvomxf_lensconverter_t, converter_light_loss_factor, "converterLightLossFactor", Thousandths, 0),
    FIELD(ulvomxf_lensconverter_t, converter_model, "converterModel", Text, 0),
    FIELD(ulvomxf_lensconverter_t, converter_physical_length, "converterPhysicalLength", Integer, 0),
    FIELD(ulvomxf_lensconverter_t, converter_serial_number, "converterSerialNumber", Text, 0),
};

// Reel number and shooting day vanish from the text when they are 0, whereas a clip number of 0 is
// written. The last row stands for two members: its offset names user_info_1, but the UserInfo
// case goes back to the whole record and handles user_info_2 as well.
const Field kSlate[] = {
    FIELD(ulvomxf_rec_slate_t, camera_index, "cameraIndex", Text, 0),
    FIELD(ulvomxf_rec_slate_t, cinematographer, "cinematographer", Text, kOmitEmpty),
    FIELD(ulvomxf_rec_slate_t, circle_take, "circleTake", Boolean, 0),
    FIELD(ulvomxf_rec_slate_t, clip_name, "clipName", Text, 0),
    FIELD(ulvomxf_rec_slate_t, clip_number, "clipNumber", Integer, 0),
    FIELD(ulvomxf_rec_slate_t, director, "director", Text, kOmitEmpty),
    FIELD(ulvomxf_rec_slate_t, episode, "episode", Text, kOmitEmpty),
    FIELD(ulvomxf_rec_slate_t, location, "location", Text, kOmitEmpty),
    FIELD(ulvomxf_rec_slate_t, production, "production", Text, kOmitEmpty),
    FIELD(ulvomxf_rec_slate_t, production_company, "productionCompany", Text, kOmitEmpty),
    FIELD(ulvomxf_rec_slate_t, reel_name, "reelName", Text, kOmitEmpty),
    FIELD(ulvomxf_rec_slate_t, reel_number, "reelNumber", Integer, kOmitZero),
    FIELD(ulvomxf_rec_slate_t, scene, "scene", Text, kOmitEmpty),
    FIELD(ulvomxf_rec_slate_t, season, "season", Text, kOmitEmpty),
    FIELD(ulvomxf_rec_slate_t, shooting_day, "shootingDay", Integer, kOmitZero),
    FIELD(ulvomxf_rec_slate_t, take, "take", Text, kOmitEmpty),
    FIELD(ulvomxf_rec_slate_t, user_info_1, "userInfo", UserInfo, 0),
};

const Field kMedium[] = {
    FIELD(ulvomxf_rec_medium_t, medium_capacity, "mediumCapacity", Integer, 0),
    FIELD(ulvomxf_rec_medium_t, medium_firmware_version, "mediumFirmwareVersion", Text, 0),
    FIELD(ulvomxf_rec_medium_t, medium_model_name, "mediumModelName", Text, 0),
    FIELD(ulvomxf_rec_medium_t, medium_manufacturer, "mediumManufacturer", Text, 0),
    FIELD(ulvomxf_rec_medium_t, medium_serial_number, "mediumSerialNumber", Text, 0),
    FIELD(ulvomxf_rec_medium_t, medium_type, "mediumType", Text, 0),
};

// These members hold their floats as big-endian bytes whatever the host's order, so they go
// through beFloat and putBeFloat and must not be read as plain floats.
const Field kLook[] = {
    FIELD(ulvomxf_look_video_param_t, black_gamma, "blackGamma", BigEndianFloat, 0),
    FIELD(ulvomxf_look_video_param_t, gamma, "gamma", BigEndianFloat, 0),
    FIELD(ulvomxf_look_video_param_t, knee, "knee", BigEndianFloat, 0),
    FIELD(ulvomxf_look_video_param_t, saturation, "saturation", BigEndianFloat, 0),
    FIELD(ulvomxf_look_video_param_t, saturation_by_hue, "saturationByHue", SixColours, 0),
    FIELD(ulvomxf_look_video_param_t, video_gamma, "videoGamma", Rgb, 0),
    FIELD(ulvomxf_look_video_param_t, video_pedestal, "videoPedestal", Rgb, 0),
    FIELD(ulvomxf_look_video_param_t, video_slope, "videoSlope", Rgb, 0),
};

// The value type row points at value_type_count instead of the array, so kOmitCountZero can look
// at the count directly and an empty list writes no key.
const Field kAncillary[] = {
    OPTIONAL(ulvomxf_ancillary_device_t, anc_device_filter_density, "ancDeviceFilterDensity", Float, 0),
    OPTIONAL(ulvomxf_ancillary_device_t, anc_device_description, "ancDeviceDescription", Text, 0),
    OPTIONAL(ulvomxf_ancillary_device_t, anc_device_display_name, "ancDeviceDisplayName", Text, 0),
    FIELD(ulvomxf_ancillary_device_t, anc_device_id, "ancDeviceID", Text, 0),
    OPTIONAL(ulvomxf_ancillary_device_t, anc_device_manufacturer, "ancDeviceManufacturer", Text, 0),
    OPTIONAL(ulvomxf_ancillary_device_t, anc_device_name, "ancDeviceName", Text, 0),
    OPTIONAL(ulvomxf_ancillary_device_t, anc_device_serial_number, "ancDeviceSerialNumber", Text, 0),
    OPTIONAL(ulvomxf_ancillary_device_t, anc_device_diopter_value, "ancDeviceDiopterValue", Float, 0),
    FIELD(ulvomxf_ancillary_device_t, anc_device_type, "ancDeviceType", AncillaryType, 0),
    FIELD(ulvomxf_ancillary_device_t, value_type_count, "ancDeviceValueType", ValueTypes, kOmitCountZero),
};

// The position is the number stored in the record, so the order is fixed. The writer's limit of 4
// and the reader's loop to 5 are written out by hand and have to follow any new entry.
const char* const kAncillaryTypes[] = {"nd-internal", "nd-slot-in-single", "slot-in-single", "lens-rear-element",
                                       "lens-front-element"};
// Also indexed by the stored number; entry 0 doubles as the fallback for an unknown unit. The
// limit 7 in writeValueTypes and the 8 in readValueTypes depend on the length.
const char* const kUnits[] = {"none", "bit", "hertz", "kelvin", "meter", "radian", "second", "volt"};
// The order sets where each colour lies in the record, 4 bytes apart: red at 0, yellow at 4,
// magenta at 20. The order of the keys in the input does not matter.
const char* const kColours[] = {"red", "yellow", "green", "cyan", "blue", "magenta"};
const char* const kRgb[] = {"r", "g", "b"};

// Takes the four bytes in big-endian order, so 3F 80 00 00 gives 1.0 whatever the host's byte
// order.
float beFloat(const uint8_t* p) {
  uint32_t bits;
  memcpy(&bits, p, 4);
  return floatFromBits(be32(reinterpret_cast<const uint8_t*>(&bits)));
}
void putBeFloat(uint8_t* p, float f) { putBe32(p, bitsFromFloat(f)); }

// Formats pieces into the caller's buffer; the first piece that does not fit fails the whole text.
class Writer {
 public:
  // Needs a buffer of at least one byte, because the terminator is written at once; the converters
  // refuse size 0 before they build a Writer.
  Writer(const char* fn, char* buffer, size_t size) : fn_(fn), buf_(buffer), size_(size) { buf_[0] = '\0'; }

  bool put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // Once a piece has failed nothing more is written, so callers can chain puts and test ok() at
    // the end instead of after each call.
    if (!ok_) return false;
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole piece would have needed, without the terminator. With
    // 10 bytes left a piece of 9 fits and one of 10 does not, hence the >= below. On failure n_
    // stays put, although a cut-off piece may already stand in the buffer.
    const int n = vsnprintf(buf_ + n_, size_ - n_, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= size_ - n_) return fail();
    n_ += static_cast<size_t>(n);
    return true;
  }
  // A JSON string of at most `width` bytes of text (0xFF first: unset, written empty).
  bool text(const char* s, size_t width) {
    if (!ok_) return false;
    char tmp[512];
    // Bounded by the member's size because a full array may carry no terminator; the copy in tmp
    // adds one for ulvomxf_str_to_json. Text beyond 511 bytes is cut.
    size_t len = strnlen(s, width < sizeof tmp ? width : sizeof tmp - 1);
    if (len && static_cast<uint8_t>(s[0]) == 0xFF) len = 0;
    memcpy(tmp, s, len);
    tmp[len] = '\0';
    if (!put("\"")) return false;
    const int64_t n = ulvomxf_str_to_json(buf_ + n_, tmp, size_ - n_);
    if (n < 0) return fail();
    n_ += static_cast<size_t>(n);
    return put("\"");
  }
  bool key(const char* name) {
    // The comma goes before the key, not after the value, so a skipped row leaves no stray comma
    // behind.
    const bool r = put("%s\n\t\"%s\" : ", first_ ? "" : ",", name);
    first_ = false;
    return r;
  }
  bool ok() const { return ok_; }
  char* cursor() { return buf_ + n_; }
  // Takes n bytes written at cursor() (with room for a terminator left) into the text.
  void advance(size_t n) {
    n_ += n;
    buf_[n_] = '\0';
  }
  bool any() const { return !first_; }
  size_t length() const { return n_; }
  bool fail() {
    if (ok_) ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: not enough space", fn_);
    ok_ = false;
    return false;
  }

 private:
  const char* fn_;
  char* buf_;
  size_t size_;
  size_t n_ = 0;
  bool ok_ = true;
  bool first_ = true;
};

// The cast matters where char is signed: there a byte of 0xFF would be -1 and would not compare
// equal to 0xFF.
bool textEmpty(const char* s) { return s[0] == '\0' || static_cast<uint8_t>(s[0]) == 0xFF; }

bool writeValueTypes(Writer& w, const ulvomxf_ancillary_device_t* d, const char* fn) {
  w.put("[");
  // Caps the count at 4, the same limit readValueTypes applies; a count of 6 writes the first
  // four.
  const uint16_t count = d->value_type_count > 4 ? 4 : d->value_type_count;
  for (uint16_t i = 0; i < count; ++i) {
    const ulvomxf_anc_value_type_t& v = d->value_types[i];
    w.put("%s\n\t\t{", i ? "," : "");
    bool first = true;
    // Optional members make it unknown beforehand which one comes first in the object, so the
    // separator tracks that itself. Writer::key would not do, as its flag belongs to the outer
    // object.
    auto sep = [&] {
      w.put("%s\n\t\t\t", first ? "" : ",");
      first = false;
    };
    if (v.distinguished_count) {
      sep();
      w.put("\"distinguishedValue\" : [");
      const uint16_t n = v.distinguished_count > 3 ? 3 : v.distinguished_count;
      for (uint16_t k = 0; k < n; ++k) {
        w.put("%s { \"signal\" : ", k ? "," : "");
        w.text(v.distinguished[k].signal, sizeof v.distinguished[k].signal);
        w.put(", \"value\" : %f }", static_cast<double>(v.distinguished[k].value));
      }
      w.put(" ]");
    }
    sep();
    w.put("\"index\" : %u", v.index);
    sep();
    w.put("\"name\" : ");
    w.text(v.name, sizeof v.name);
    if (v.min_value_present == 1) {
      sep();
      w.put("\"minValue\" : %f", static_cast<double>(v.min_value));
    }
    if (v.max_value_present == 1) {
      sep();
      w.put("\"maxValue\" : %f", static_cast<double>(v.max_value));
    }
    if (v.ratio_present == 1) {
      sep();
      w.put("\"ratio\" : \"%u/%u\"", v.ratio.numerator, v.ratio.denominator);
    }
    uint32_t unit = v.unit;
    // Must be settled before kUnits is indexed, which has entries 0 to 7. Unlike an invalid
    // ancillary type, this does not end the conversion.
    if (unit > 7) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid value %d for 'ulvomxf_unit'", fn, static_cast<int>(unit));
      unit = 0;
    }
    sep();
    w.put("\"unit\" : \"%s\"", kUnits[unit]);
    w.put("\n\t\t}");
  }
  return w.put("\n\t]");
}

// Returns the text length without the terminator, 0 if no row was written, or an error status.
// With 0 the buffer still holds an empty object, so callers have to go by the result. The loop
// stops as soon as the Writer has failed.
ulvomxf_status_t writeGeneric(const char* fn, const void* record, const Field* fields, size_t count, char* buffer,
                              uint32_t size) {
  if (!record || !buffer || size == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid buf size", fn);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  const auto* base = static_cast<const uint8_t*>(record);
  Writer w(fn, buffer, size);
  w.put("{");
  for (size_t i = 0; i < count && w.ok(); ++i) {
    const Field& f = fields[i];
    const uint8_t* p = base + f.offset;
    // The present byte must be exactly 1; another non-zero value counts as absent.
    if ((f.flags & kOptional) && base[f.present] != 1) continue;
    if ((f.flags & kOmitEmpty) && f.type == Type::Text && textEmpty(reinterpret_cast<const char*>(p))) continue;
    uint32_t u = 0;
    // Other widths leave u at 0, so rows that use u, namely Integer, QuotedInteger, Thousandths,
    // AncillaryType and those with kOmitZero, rely on 4-byte members.
    if (f.width == 4) memcpy(&u, p, 4);
    if ((f.flags & kOmitZero) && u == 0) continue;
    if (f.flags & kOmitCountZero) {
      uint16_t c;
      memcpy(&c, p, 2);
      if (c == 0) continue;
    }
    // Comes after the omission tests, because key() writes the comma and the name at once and
    // cannot take them back.
    w.key(f.key);
    switch (f.type) {
      case Type::Text:
        w.text(reinterpret_cast<const char*>(p), f.width);
        break;
      case Type::Integer:
        w.put("%u", u);
        break;
      case Type::QuotedInteger:
        w.put("\"%u\"", u);
        break;
      case Type::SignedMinMax: {
        ulvomxf_min_max_t m;
        memcpy(&m, p, sizeof m);
        w.put("{ \"min\" : %i, \"max\" : %i }", m.min, m.max);
        break;
      }
      case Type::UnsignedMinMax: {
        ulvomxf_umin_max_t m;
        memcpy(&m, p, sizeof m);
        w.put("{ \"min\" : %u, \"max\" : %u }", m.min, m.max);
        break;
      }
      case Type::Boolean:
        w.put("%s", *p ? "true" : "false");
        break;
      case Type::Float: {
        float v;
        memcpy(&v, p, 4);
        w.put("%f", static_cast<double>(v));
        break;
      }
      case Type::BigEndianFloat:
        w.put("%f", static_cast<double>(beFloat(p)));
        break;
      case Type::Thousandths:
        w.put("%f", u / 1000.0);
        break;
      case Type::SixColours:
        w.put("{ ");
        for (int k = 0; k < 6; ++k) w.put("%s\"%s\" : %f", k ? ", " : "", kColours[k], static_cast<double>(beFloat(p + 4 * k)));
        w.put(" }");
        break;
      case Type::Rgb:
        w.put("{ ");
        for (int k = 0; k < 3; ++k) w.put("%s\"%s\" : %f", k ? ", " : "", kRgb[k], static_cast<double>(beFloat(p + 4 * k)));
        w.put(" }");
        break;
      case Type::RationalText: {
        ulvomxf_rational_t r;
        memcpy(&r, p, sizeof r);
        w.put("\"%u/%u\"", r.numerator, r.denominator);
        break;
      }
      // Written as an array of two key and value pairs, both of them even if the texts are empty.
      // readUserInfo matches them by key, not by position.
      case Type::UserInfo: {
        const auto* s = static_cast<const ulvomxf_rec_slate_t*>(record);
        w.put("[ { \"key\" : \"%s\", \"value\" : ", ULVOMXF_USER_INFO_1_KEY);
        w.text(s->user_info_1, sizeof s->user_info_1);
        w.put(" }, { \"key\" : \"%s\", \"value\" : ", ULVOMXF_USER_INFO_2_KEY);
        w.text(s->user_info_2, sizeof s->user_info_2);
        w.put(" } ]");
        break;
      }
      case Type::AncillaryType:
        // Returns at once, with the key already in the buffer, so the text is incomplete and must
        // not be used after this status.
        if (u > 4) {
          ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid value %d for 'ulvomxf_ancillary_type'", fn, static_cast<int>(u));
          return ULVOMXF_ERR_INVALID_DATA;
        }
        w.put("\"%s\"", kAncillaryTypes[u]);
        break;
      case Type::ValueTypes:
        writeValueTypes(w, static_cast<const ulvomxf_ancillary_device_t*>(record), fn);
        break;
    }
  }
  const bool any = w.any();
  w.put("\n}\n");
  if (!w.ok()) return ULVOMXF_ERR_NO_SPACE;
  return any ? static_cast<ulvomxf_status_t>(w.length()) : 0;
}

// Token access over one parsed text.
struct Tokens {
  // The pointers are borrowed. Tokens hold start and end offsets into json, so the text and the
  // token array must both outlive this object.
  const char* fn;
  const char* json;
  jsmntok_t* tok;
  int count;

  size_t len(int i) const { return static_cast<size_t>(tok[i].end - tok[i].start); }
  const char* str(int i) const { return json + tok[i].start; }
  // Compares lengths first, as token text is not terminated. Escapes are not resolved, so a key
  // spelled with an escape sequence does not match. An index past the last token gives false.
  bool is(int i, const char* text) const {
    return i < count && tok[i].type == JSMN_STRING && len(i) == strlen(text) && memcmp(str(i), text, len(i)) == 0;
  }
  // Index after the subtree starting at i.
  int skip(int i) const {
    // pending counts the tokens still owed. Each token settles one and adds its own children; jsmn
    // gives an object its number of keys and a key a size of 1 for its value. For {"a":1} the
    // sizes are 1, 1, 0, so pending goes from 1 to 1, 1, 0 and the result is i + 3.
    int pending = 1;
    while (pending > 0 && i < count) {
      pending += tok[i].size - 1;
      ++i;
    }
    return i;
  }
  bool invalid(const char* what = "invalid input") const {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %s", fn, what);
    return false;
  }
  bool number(int i, char* out) const {
    // Strings count too, so quoted numbers such as the camera serial number parse. The limit of 31
    // characters matches the callers' 32-byte buffers, terminator included.
    if (i >= count || (tok[i].type != JSMN_PRIMITIVE && tok[i].type != JSMN_STRING) || len(i) == 0 || len(i) > 31)
      return invalid();
    memcpy(out, str(i), len(i));
    out[len(i)] = '\0';
    return true;
  }
  bool u32(int i, uint32_t* v) const {
    char t[32];
    if (!number(i, t)) return false;
    // strtoull takes a minus sign and wraps the result, so -18446744073709551615 would come out as
    // 1 and pass the range test below.
    if (t[0] == '-' || t[0] == '+') return invalid();
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix decide: 0x10 is 16 and 010 is 8.
    const unsigned long long x = strtoull(t, &end, 0);
    // A non-zero *end means trailing characters, as in 12a, and end == t means no digits at all.
    if (errno || *end || end == t || x > UINT32_MAX) return invalid();
    *v = static_cast<uint32_t>(x);
    return true;
  }
  bool i32(int i, int32_t* v) const {
    char t[32];
    if (!number(i, t)) return false;
    errno = 0;
    char* end = nullptr;
    const long long x = strtoll(t, &end, 0);
    if (errno || *end || end == t || x < INT32_MIN || x > INT32_MAX) return invalid();
    *v = static_cast<int32_t>(x);
    return true;
  }
  bool f32(int i, float* v) const {
    char t[32];
    // Unlike the integers, a float has to be unquoted. jsmn tests little more than a primitive's
    // first character, so nan gets as far as strtod and is turned away by isfinite.
    if (!number(i, t) || tok[i].type != JSMN_PRIMITIVE) return invalid();
    char* end = nullptr;
    const double x = strtod(t, &end);
    if (*end || end == t || !std::isfinite(x)) return invalid();
    *v = static_cast<float>(x);
    return true;
  }
  bool boolean(int i, uint8_t* v) const {
    if (i < count && tok[i].type == JSMN_PRIMITIVE) {
      if (len(i) == 4 && memcmp(str(i), "true", 4) == 0) return (*v = 1), true;
      if (len(i) == 5 && memcmp(str(i), "false", 5) == 0) return (*v = 0), true;
    }
    return invalid();
  }
  bool text(int i, char* out, size_t width) const {
    if (i >= count || tok[i].type != JSMN_STRING) return invalid();
    if (ulvomxf_json_to_str_n(out, width, str(i), len(i)) < 0) return invalid();
    return true;
  }
  // Calls member(keyIndex) for each key of the object at i; false stops.
  template <typename Member>
  bool members(int i, Member member) const {
    if (i >= count || tok[i].type != JSMN_OBJECT) return invalid("invalid json input");
    // Tokens lie in text order, so the first key follows the object and its value sits at k + 1.
    // Skipping from k + 1 steps over the value with all it contains and lands on the next key, so
    // nested keys are not offered to member. A key that occurs twice is passed twice.
    int k = i + 1;
    for (int n = 0; n < tok[i].size; ++n) {
      // Guarantees a value token behind the key, which the callbacks rely on when they use k + 1.
      if (k + 1 >= count) return invalid("not enough tokens");
      if (!member(k)) return false;
      k = skip(k + 1);
    }
    return true;
  }
  bool minMax(int i, int32_t* mn, int32_t* mx, bool isSigned) const {
    // Both limits are required, but other keys in the object are ignored. For the unsigned kind
    // the same storage is filled through a uint32_t pointer, so 4000000000 keeps its bit pattern.
    bool haveMin = false, haveMax = false;
    const bool ok = members(i, [&](int k) {
      if (is(k, "min")) {
        haveMin = true;
        return isSigned ? i32(k + 1, mn) : u32(k + 1, reinterpret_cast<uint32_t*>(mn));
      }
      if (is(k, "max")) {
        haveMax = true;
        return isSigned ? i32(k + 1, mx) : u32(k + 1, reinterpret_cast<uint32_t*>(mx));
      }
      return true;
    });
    // A failure inside members has logged its reason already, so invalid() is called only when a
    // limit is missing.
    return ok && haveMin && haveMax ? true : (ok ? invalid() : false);
  }
  bool floats(int i, uint8_t* out, const char* const* names, int n) const {
    // Sized for the six colours, the largest n in use; a longer name list needs it enlarged.
    // Values go to out as they are met, so a failure can leave some already replaced.
    bool seen[6] = {};
    const bool ok = members(i, [&](int k) {
      for (int c = 0; c < n; ++c) {
        if (!is(k, names[c])) continue;
        float v;
        if (!f32(k + 1, &v)) return false;
        putBeFloat(out + 4 * c, v);
        seen[c] = true;
      }
      return true;
    });
    if (!ok) return false;
    for (int c = 0; c < n; ++c)
      if (!seen[c]) return invalid();
    return true;
  }
  bool rational(int i, ulvomxf_rational_t* r) const {
    int32_t num = 0;
    uint32_t den = 0;
    // Accepts a text such as 24000/1001 or an object with numerator and denominator. In either
    // form the numerator must lie in 0 to INT32_MAX, though it ends up unsigned, and a denominator
    // of 0 is refused.
    if (i < count && tok[i].type == JSMN_STRING) {
      char t[64];
      if (len(i) >= sizeof t) return invalid();
      memcpy(t, str(i), len(i));
      t[len(i)] = '\0';
      // Cutting the text at the slash lets each half be tested for leftover characters on its own:
      // 2/1 becomes 2 and 1, while 2/1x fails at the x.
      char* slash = strchr(t, '/');
      if (!slash) return invalid();
      *slash = '\0';
      char* end = nullptr;
      errno = 0;
      const long long n = strtoll(t, &end, 10);
      if (errno || *end || end == t || n < 0 || n > INT32_MAX) return invalid();
      const unsigned long long d = strtoull(slash + 1, &end, 10);
      if (errno || *end || end == slash + 1 || d > UINT32_MAX || slash[1] == '-') return invalid();
      num = static_cast<int32_t>(n);
      den = static_cast<uint32_t>(d);
    } else {
      bool haveN = false, haveD = false;
      if (!members(i, [&](int k) {
            if (is(k, "numerator")) return haveN = true, i32(k + 1, &num);
            if (is(k, "denominator")) return haveD = true, u32(k + 1, &den);
            return true;
          }))
        return false;
      if (!haveN || !haveD || num < 0) return invalid();
    }
    if (den == 0) return invalid();
    r->numerator = static_cast<uint32_t>(num);
    r->denominator = den;
    return true;
  }
};

// Tokenizes; -9 for anything but an object.
ulvomxf_status_t tokenize(const char* fn, const char* json, uint32_t length, jsmntok_t* tok, unsigned capacity,
                          int* count) {
  jsmn_parser parser;
  jsmn_init(&parser);
  // jsmn returns the number of tokens used or a negative error, among them one for a text that
  // needs more than capacity tokens. The test for r < 1 also covers empty text, and it has to come
  // first because tok[0] is filled only if a token was found.
  const int r = jsmn_parse(&parser, json, length, tok, capacity);
  if (r < 1 || tok[0].type != JSMN_OBJECT) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid json input", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  *count = r;
  return ULVOMXF_OK;
}

// Goes by each entry's key text, not its place in the array, so the order is free and an entry may
// be missing; its member then keeps what it had. Stricter than the record level: an unknown key,
// or an entry without key or value, fails the whole field.
bool readUserInfo(const Tokens& t, int i, ulvomxf_rec_slate_t* s) {
  if (i >= t.count || t.tok[i].type != JSMN_ARRAY) return t.invalid();
  int k = i + 1;
  for (int n = 0; n < t.tok[i].size; ++n) {
    char keyText[64] = {};
    bool haveKey = false;
    char value[128];
    bool haveValue = false;
    if (!t.members(k, [&](int m) {
          if (t.is(m, "key")) return haveKey = true, t.text(m + 1, keyText, sizeof keyText);
          if (t.is(m, "value")) return haveValue = true, t.text(m + 1, value, sizeof value);
          return t.invalid();
        }))
      return false;
    if (!haveKey || !haveValue) return t.invalid();
    if (strcmp(keyText, ULVOMXF_USER_INFO_1_KEY) == 0)
      memcpy(s->user_info_1, value, strlen(value) + 1);
    else if (strcmp(keyText, ULVOMXF_USER_INFO_2_KEY) == 0)
      memcpy(s->user_info_2, value, strlen(value) + 1);
    else
      return t.invalid();
    k = t.skip(k);
  }
  return true;
}

bool readValueTypes(const Tokens& t, int i, ulvomxf_ancillary_device_t* d) {
  if (i >= t.count || t.tok[i].type != JSMN_ARRAY) return t.invalid("invalid json input");
  // Replaces the list instead of adding to it. The count goes up only after an entry has been read
  // completely, so after a failure it covers just the complete ones.
  d->value_type_count = 0;
  int k = i + 1;
  for (int n = 0; n < t.tok[i].size; ++n) {
    if (d->value_type_count >= 4) return t.invalid("invalid json input");
    ulvomxf_anc_value_type_t& v = d->value_types[d->value_type_count];
    // Clears the previous content so that the present flags and the distinguished count start at 0
    // for keys that are missing.
    memset(&v, 0, sizeof v);
    const bool ok = t.members(k, [&](int m) {
      if (t.is(m, "name")) return t.text(m + 1, v.name, sizeof v.name);
      if (t.is(m, "unit")) {
        // An unknown unit is logged but accepted, and the memset above leaves it at 0, the index
        // of "none".
        for (uint32_t u = 0; u < 8; ++u)
          if (t.is(m + 1, kUnits[u])) return v.unit = u, true;
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: unknown unit type", t.fn);
        return true;
      }
      if (t.is(m, "index")) return t.u32(m + 1, &v.index);
      if (t.is(m, "ratio")) return v.ratio_present = 1, t.rational(m + 1, &v.ratio);
      if (t.is(m, "minValue")) return v.min_value_present = 1, t.f32(m + 1, &v.min_value);
      if (t.is(m, "maxValue")) return v.max_value_present = 1, t.f32(m + 1, &v.max_value);
      if (t.is(m, "distinguishedValue")) {
        const int a = m + 1;
        if (a >= t.count || t.tok[a].type != JSMN_ARRAY) return t.invalid("invalid json input");
        v.distinguished_count = 0;
        int e = a + 1;
        for (int q = 0; q < t.tok[a].size; ++q) {
          if (v.distinguished_count >= 3) return t.invalid("invalid json input");
          // Counted as it is taken, within the limit of 3 tested above. If it then fails to parse,
          // the value type around it is not counted either.
          ulvomxf_distinguished_value_t& dv = v.distinguished[v.distinguished_count++];
          if (!t.members(e, [&](int x) {
                if (t.is(x, "signal")) return t.text(x + 1, dv.signal, sizeof dv.signal);
                if (t.is(x, "value")) return t.f32(x + 1, &dv.value);
                return true;
              }))
            return false;
          e = t.skip(e);
        }
        return true;
      }
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: unknown json input in ancillary device - value type", t.fn);
      return true;
    });
    if (!ok) return false;
    ++d->value_type_count;
    k = t.skip(k);
  }
  return true;
}

// Stores one value at the row's offset; i is the value's token, not the key's. Numbers are parsed
// into a local and copied only after success, so a bad one leaves its member as it was, while
// colour groups and lists are filled in place.
bool readField(const Tokens& t, const Field& f, int i, uint8_t* base) {
  uint8_t* p = base + f.offset;
  switch (f.type) {
    case Type::Text:
      return t.text(i, reinterpret_cast<char*>(p), f.width);
    case Type::Integer:
    case Type::QuotedInteger: {
      uint32_t v;
      if (!t.u32(i, &v)) return false;
      memcpy(p, &v, 4);
      return true;
    }
    case Type::SignedMinMax:
    case Type::UnsignedMinMax: {
      // Serves the signed and the unsigned kind, as the copy just carries 32-bit patterns. This
      // relies on ulvomxf_umin_max_t having the same layout.
      ulvomxf_min_max_t m;
      memcpy(&m, p, sizeof m);
      if (!t.minMax(i, &m.min, &m.max, f.type == Type::SignedMinMax)) return false;
      memcpy(p, &m, sizeof m);
      return true;
    }
    case Type::Boolean:
      return t.boolean(i, p);
    case Type::Float: {
      float v;
      if (!t.f32(i, &v)) return false;
      memcpy(p, &v, 4);
      return true;
    }
    case Type::BigEndianFloat: {
      float v;
      if (!t.f32(i, &v)) return false;
      putBeFloat(p, v);
      return true;
    }
    case Type::Thousandths: {
      float v;
      if (!t.f32(i, &v)) return false;
      // Rounds at ten-thousandths first because a float is rarely exact: 1.4 is held as about
      // 1.39999998, gives 13999.9998, rounds to 14000 and ends as 1400. Scaling by 1000 and
      // truncating would give 1399. The cast below drops a fourth decimal, so 1.2345 is stored as
      // 1234.
      const double scaled = std::round(static_cast<double>(v) * 10000.0) / 10.0;
      // Tested before the cast, since converting an out-of-range double to uint32_t is undefined.
      if (scaled < 0 || scaled > UINT32_MAX) return t.invalid();
      const uint32_t u = static_cast<uint32_t>(scaled);
      memcpy(p, &u, 4);
      return true;
    }
    case Type::SixColours:
      return t.floats(i, p, kColours, 6);
    case Type::Rgb:
      return t.floats(i, p, kRgb, 3);
    case Type::RationalText: {
      ulvomxf_rational_t r;
      if (!t.rational(i, &r)) return false;
      memcpy(p, &r, sizeof r);
      return true;
    }
    case Type::UserInfo:
      return readUserInfo(t, i, reinterpret_cast<ulvomxf_rec_slate_t*>(base));
    case Type::AncillaryType:
      // The index of the matching name becomes the stored number. Text that matches nothing is
      // logged and still returns true, so the record keeps its former type.
      for (uint32_t u = 0; u < 5; ++u) {
        if (t.is(i, kAncillaryTypes[u])) {
          memcpy(p, &u, 4);
          return true;
        }
      }
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: unknown ancillary type", t.fn);
      return true;
    case Type::ValueTypes:
      return readValueTypes(t, i, reinterpret_cast<ulvomxf_ancillary_device_t*>(base));
  }
  // Reached only if the row's type is no listed enumerator, since each case above returns.
  return false;
}

// Updates the record in place: keys missing from the text leave their members and present flags as
// the caller had them, and unlisted keys are skipped. A bad value ends the reading, with the
// fields before it already changed.
ulvomxf_status_t readGeneric(const char* fn, void* record, const Field* fields, size_t count, const char* json,
                             uint32_t length) {
  if (!record || !json) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", fn);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  // A text with more than 256 tokens fails in tokenize. A key with a plain value takes two; an
  // object or array takes one plus its content.
  jsmntok_t tok[256];
  int n = 0;
  ulvomxf_status_t st = tokenize(fn, json, length, tok, 256, &n);
  if (st) return st;
  Tokens t{fn, json, tok, n};
  auto* base = static_cast<uint8_t*>(record);
  // Keys are matched only at the top-level object's own key positions.
  const bool ok = t.members(0, [&](int k) {
    for (size_t f = 0; f < count; ++f) {
      if (!t.is(k, fields[f].key)) continue;
      if (!readField(t, fields[f], k + 1, base)) return false;
      // Set after the value was stored, so a failed read does not mark its field present.
      if (fields[f].flags & kOptional) base[fields[f].present] = 1;
    }
    return true;
  });
  return ok ? ULVOMXF_OK : ULVOMXF_ERR_INVALID_DATA;
}

// The index is the number stored in usage, and has to agree with the mapping in the frameline
// writer.
const char* const kFramelineUsage[] = {"inactive", "master", "aux"};

}  // namespace

extern "C" {

// Defines the two public entries for a record type. __func__ is expanded inside each, so log lines
// name the entry and not the shared helper. table must be the array itself, as sizeof on a pointer
// would give a wrong row count.
#define ULVOMXF_GENERIC_PAIR(name, type, table)                                                        \
  ulvomxf_status_t ulvomxf_metadata_convert_##name##_to_json(const type* record, char* buffer, uint32_t size) { \
    return writeGeneric(__func__, record, table, sizeof table / sizeof table[0], buffer, size);         \
  }                                                                                                    \
  ulvomxf_status_t ulvomxf_metadata_convert_##name##_from_json(type* record, const char* json, uint32_t length) { \
    return readGeneric(__func__, record, table, sizeof table / sizeof table[0], json, length);          \
  }

ULVOMXF_GENERIC_PAIR(dev_info, ulvomxf_dev_info_t, kDevInfo)
ULVOMXF_GENERIC_PAIR(lensdata, ulvomxf_lensdata_t, kLensData)
ULVOMXF_GENERIC_PAIR(rec_slate, ulvomxf_rec_slate_t, kSlate)
ULVOMXF_GENERIC_PAIR(rec_medium, ulvomxf_rec_medium_t, kMedium)
ULVOMXF_GENERIC_PAIR(look_video_param, ulvomxf_look_video_param_t, kLook)
ULVOMXF_GENERIC_PAIR(ancillary_device, ulvomxf_ancillary_device_t, kAncillary)

ulvomxf_status_t ulvomxf_metadata_convert_lensconverter_to_json(const ulvomxf_lensconverter_t* record, char* buffer,
                                                                uint32_t size) {
  // An empty converter model stands for no converter: the result is 0 with the buffer untouched. A
  // null record is treated alike and not as an error.
  if (!record || textEmpty(record->converter_model)) return 0;
  return writeGeneric(__func__, record, kLensConverter, sizeof kLensConverter / sizeof kLensConverter[0], buffer, size);
}

ulvomxf_status_t ulvomxf_metadata_convert_lensconverter_from_json(ulvomxf_lensconverter_t* record, const char* json,
                                                                  uint32_t length) {
  return readGeneric(__func__, record, kLensConverter, sizeof kLensConverter / sizeof kLensConverter[0], json, length);
}

ulvomxf_status_t ulvomxf_metadata_convert_lut_design_data_to_json(const ulvomxf_lut_design_data_t* r, char* buffer,
                                                                  uint32_t size) {
  if (!r || !buffer || size == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid buf size", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  if (r->design_value_length && !r->design_value) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  Writer w(__func__, buffer, size);
  w.put("{");
  w.key("lut3DDesignKey");
  w.text(r->lut3d_design_key, sizeof r->lut3d_design_key);
  w.key("lut3DDesignValue");
  // Base64 turns each started group of 3 bytes into 4 characters: 5 bytes give (5 + 2) / 3 * 4 =
  // 8. The 3 extra bytes in the test are the two quotes and the terminator, so 11 must be left.
  // Working in 64 bits keeps a length near UINT32_MAX from wrapping.
  const uint64_t encoded = (uint64_t{r->design_value_length} + 2) / 3 * 4;
  if (w.ok() && encoded + 3 > size - w.length()) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: data length %lu does not fit in buffer %zd", __func__,
                static_cast<unsigned long>(r->design_value_length), static_cast<ssize_t>(size - w.length()));
    return ULVOMXF_ERR_NO_SPACE;
  }
  if (w.put("\"")) {
    // Passes the capacity in and comes back as the number of characters, which advance() then
    // takes over.
    size_t n = size - w.length();
    if (ulvomxf_encode_base64(r->design_value, r->design_value_length, w.cursor(), &n)) return w.fail(), ULVOMXF_ERR_NO_SPACE;
    w.advance(n);
  }
  w.put("\"");
  // The length only decides whether the key appears; the text itself ends at its terminator or at
  // the member's size.
  if (r->file_name_length) {
    w.key("lut3DFilename");
    w.text(r->lut3d_filename, sizeof r->lut3d_filename);
  }
  // A type of 0 writes nothing; a number other than 0, 1 and 2 is logged and left out without
  // failing the conversion.
  if (r->drt_type == 1 || r->drt_type == 2) {
    w.key("lut3DDrtType");
    w.put("\"%s\"", r->drt_type == 1 ? "ULVO" : "Custom");
  } else if (r->drt_type != 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid value %d for 'drt_type'", __func__, static_cast<int>(r->drt_type));
  }
  if (r->lut3d_cdl_applied_present == 1) {
    w.key("lut3DCDLApplied");
    w.put("%s", r->lut3d_cdl_applied ? "true" : "false");
  }
  w.key("lut3DID");
  w.text(r->lut3d_id, sizeof r->lut3d_id);
  w.put("\n}\n");
  if (!w.ok()) return ULVOMXF_ERR_NO_SPACE;
  return static_cast<ulvomxf_status_t>(w.length());
}

// On entry design_value must be null or come from malloc, because a non-empty design value in the
// text frees it. Afterwards the caller owns the block, also after a failed call, and releases it
// with the matching _free function.
ulvomxf_status_t ulvomxf_metadata_convert_lut_design_data_from_json(ulvomxf_lut_design_data_t* r, const char* json,
                                                                    uint32_t length) {
  ULVOMXF_CHECK_ARGS(r && json);
  // If the caller comes with a block, its length limits what is accepted; without one there is no
  // limit and a left-over length is ignored.
  const uint32_t knownLength = r->design_value ? r->design_value_length : 0;
  // Cleared so that keys missing from the text read as absent. Of the text members only the
  // lengths are reset, not the characters.
  r->drt_type = 0;
  r->key_length = r->file_name_length = r->id_length = 0;
  r->lut3d_cdl_applied = r->lut3d_cdl_applied_present = 0;
  jsmntok_t tok[128];
  int n = 0;
  ulvomxf_status_t st = tokenize(__func__, json, length, tok, 128, &n);
  if (st) return st;
  Tokens t{__func__, json, tok, n};
  // out must have 128 bytes, the limit passed on here. The length is counted without the
  // terminator.
  auto copyText = [&](int i, char* out, uint32_t* len) {
    if (!t.text(i, out, 128)) return false;
    *len = static_cast<uint32_t>(strlen(out));
    return true;
  };
  const bool ok = t.members(0, [&](int k) {
    if (t.is(k, "lut3DID")) return copyText(k + 1, r->lut3d_id, &r->id_length);
    if (t.is(k, "lut3DFilename")) return copyText(k + 1, r->lut3d_filename, &r->file_name_length);
    if (t.is(k, "lut3DDesignKey")) return copyText(k + 1, r->lut3d_design_key, &r->key_length);
    if (t.is(k, "lut3DDrtType")) {
      r->drt_type = t.is(k + 1, "ULVO") ? 1 : t.is(k + 1, "Custom") ? 2 : 0;
      if (r->drt_type == 0) ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: unknown drt type", t.fn);
      return true;
    }
    if (t.is(k, "lut3DCDLApplied")) {
      r->lut3d_cdl_applied_present = 1;
      return t.boolean(k + 1, &r->lut3d_cdl_applied);
    }
    if (t.is(k, "lut3DDesignValue")) {
      const int v = k + 1;
      if (tok[v].type != JSMN_STRING) return t.invalid();
      const size_t textLength = t.len(v);
      if (textLength == 0) return true;
      if (knownLength && uint64_t{knownLength} < uint64_t{textLength} * 3 / 4) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: data length %lu does not fit in buffer %lu", t.fn,
                    static_cast<unsigned long>(textLength * 3 / 4), static_cast<unsigned long>(knownLength));
        // Carries the precise reason out of the callback, which can only return false; the last
        // line falls back to invalid data when st is still 0.
        st = ULVOMXF_ERR_NO_SPACE;
        return false;
      }
      // Comes after the size test, so a refused text leaves the old block in place. It also
      // releases the first block of a repeated key, which would otherwise leak.
      ulvomxf_metadata_convert_lut_design_data_from_json_free(r);
      // Four characters decode to at most 3 bytes, so the text length is room enough.
      r->design_value = static_cast<uint8_t*>(malloc(textLength));
      if (!r->design_value) {
        st = ULVOMXF_ERR_ALLOCATION;
        return false;
      }
      size_t out = textLength;
      if (ulvomxf_decode_base64(t.str(v), textLength, r->design_value, &out)) return t.invalid();
      r->design_value_length = static_cast<uint32_t>(out);
      return true;
    }
    return true;
  });
  if (ok) return ULVOMXF_OK;
  return st ? st : ULVOMXF_ERR_INVALID_DATA;
}

void ulvomxf_metadata_convert_lut_design_data_from_json_free(ulvomxf_lut_design_data_t* record) {
  if (!record) return;
  free(record->design_value);
  // With the pointer cleared, a second call frees nothing.
  record->design_value = nullptr;
}

// With count 0 records may be null and an empty array is written. A null entry among the records
// ends the conversion midway and leaves unfinished text in the buffer.
ulvomxf_status_t ulvomxf_metadata_convert_frameline_to_json(const char* file_name,
                                                            const ulvomxf_frameline_t* const* records, uint32_t count,
                                                            char* buffer, uint32_t size) {
  if (!file_name || (!records && count) || !buffer || size == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid buf size", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  Writer w(__func__, buffer, size);
  w.put("{");
  w.key("framelineFilename");
  w.text(file_name, 256);
  w.put(",\n\t\"framelineRect\" : [");
  for (uint32_t i = 0; i < count; ++i) {
    const ulvomxf_frameline_t* f = records[i];
    ULVOMXF_CHECK_ARGS(f);
    w.put("%s\n\t\t{\n\t\t\t\"framelineRectName\" : ", i ? "," : "");
    w.text(f->name, sizeof f->name);
    // Numbers other than 1 and 2 are written as inactive, without a log entry.
    const char* usage = f->usage == 1 ? "master" : f->usage == 2 ? "aux" : "inactive";
    w.put(",\n\t\t\t\"framelineRectUsage\" : \"%s\",\n\t\t\t\"height\" : %d,\n\t\t\t\"left\" : %d,\n\t\t\t\"top\" : %d,"
          "\n\t\t\t\"width\" : %d\n\t\t}",
          usage, f->height, f->left, f->top, f->width);
  }
  w.put("\n\t]\n\n}\n");
  if (!w.ok()) return ULVOMXF_ERR_NO_SPACE;
  return static_cast<ulvomxf_status_t>(w.length());
}

ulvomxf_status_t ulvomxf_metadata_convert_frameline_from_json(char* file_name, uint32_t file_name_size,
                                                              ulvomxf_frameline_t* const* records, uint32_t capacity,
                                                              uint32_t* count, const char* json, uint32_t length) {
  ULVOMXF_CHECK_ARGS(file_name && records && count && json);
  // The outer object, two keys, the file name and the array take 5 tokens, and a rectangle with
  // six keys takes 13. So 9 full rectangles fit with 122, while 10 would need 135, which tokenize
  // refuses.
  jsmntok_t tok[128];
  int n = 0;
  ulvomxf_status_t st = tokenize(__func__, json, length, tok, 128, &n);
  if (st) return st;
  // An empty object is a single token and is reported as having no matching key, not as invalid.
  if (n < 2) return ULVOMXF_ERR_NO_MATCHING_KEY;
  Tokens t{__func__, json, tok, n};
  // The first pass only notes the array's token index, so the file name may come before or after
  // the array. Testing rect < 0 makes the first of several arrays count.
  int rect = -1;
  bool ok = t.members(0, [&](int k) {
    if (t.is(k, "framelineFilename")) return t.text(k + 1, file_name, file_name_size);
    if (t.is(k, "framelineRect") && rect < 0) rect = k + 1;
    return true;
  });
  if (!ok) return ULVOMXF_ERR_INVALID_DATA;
  if (rect < 0) return ULVOMXF_ERR_NO_MATCHING_KEY;
  if (tok[rect].type != JSMN_ARRAY) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: parsing frameline failed.", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  *count = static_cast<uint32_t>(tok[rect].size);
  // count is set before this test, so a caller with too little room learns how many entries to
  // provide.
  if (*count > capacity) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: not enough space for all framelines", __func__);
    return ULVOMXF_ERR_NO_SPACE;
  }
  int e = rect + 1;
  for (uint32_t i = 0; i < *count; ++i) {
    ulvomxf_frameline_t* f = records[i];
    if (!f || e >= n || tok[e].type != JSMN_OBJECT) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: parsing frameline failed.", __func__);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    // Keys missing from the rectangle thus read as 0, which for usage means inactive.
    memset(f, 0, sizeof *f);
    // Parses in 32 bits and checks before narrowing, because a plain cast would turn 40000 into
    // -25536.
    auto i16 = [&](int v, int16_t* out, const char* what) {
      int32_t x = 0;
      if (!t.i32(v, &x) || x < INT16_MIN || x > INT16_MAX) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: parsing %s failed", t.fn, what);
        return false;
      }
      *out = static_cast<int16_t>(x);
      return true;
    };
    ok = t.members(e, [&](int k) {
      if (t.is(k, "top")) return i16(k + 1, &f->top, "top");
      if (t.is(k, "left")) return i16(k + 1, &f->left, "left");
      if (t.is(k, "width")) return i16(k + 1, &f->width, "width");
      if (t.is(k, "height")) return i16(k + 1, &f->height, "height");
      if (t.is(k, "framelineRectName")) return t.text(k + 1, f->name, sizeof f->name);
      if (t.is(k, "framelineRectUsage")) {
        for (uint32_t u = 0; u < 3; ++u)
          if (t.is(k + 1, kFramelineUsage[u])) return f->usage = u, true;
        // Stricter than the DRT type and the units, where unknown text is only logged: here it
        // fails the whole call.
        return t.invalid();
      }
      return true;
    });
    if (!ok) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: parsing frameline failed.", __func__);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    e = t.skip(e);
  }
  return ULVOMXF_OK;
}

}  // extern "C"
