/*
 * Converts descriptive metadata between the item list of an MXF clip, whose items carry UTF-16
 * names and byte payloads, and the StaticMetadata model. Reading runs from toStaticMetadata
 * through readItem, which picks a converter by item name; writing runs from toMxf, which turns the
 * sets into JSON text and appends them with putSet. Both directions have two tiers: a ulvomxf
 * converter working through a fixed-size C record comes first, and nlohmann::json takes over when
 * that tier fails or the data does not fit the record. A payload that neither tier can parse is
 * kept as text in failedJsonStrings. The list built by toMxf owns its payload buffers, and
 * freeMxfDescriptiveMetadata releases them.
 */
#include "DalvLib/Metadata/Converter/DescriptiveMxfConverter.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/Json.h"
#include "DalvLib/Metadata/Converter/MxfConverterUtils.h"
#include "DalvLib/MetadataSets.h"

#include "ulvomxf/dm_json.h"
#include "ulvomxf/util.h"

#include <bit>
#include <cctype>
#include <cstring>
#include <iterator>

namespace DalvLib::DescriptiveMxfConverter {

using namespace Metadata;
using namespace MxfConverterUtils;

namespace {

// Taken from the library's own array, so the bounds checks in toStaticMetadata and putItem follow
// the struct if its slot count changes.
constexpr std::size_t kItemSlots = std::size(ulvomxf_descriptive_metadata_t{}.items);
// Bounds the rectangle arrays in both directions. Reading more than this sends the payload to the
// JSON library, while writing more is an error.
constexpr std::size_t kFrameLineRects = 3;
constexpr std::size_t kFrameLineFileNameBuffer = 64;
// Output size for the sets with short fields. The ancillary device and the design data have larger
// buffers of their own, because their records hold nested arrays or a long byte value.
constexpr std::size_t kTextBuffer = 2096;
constexpr std::size_t kAncillaryTextBuffer = 20480;
// 5,244,928 bytes, allocated on the heap by libraryText for each design data set that is written.
constexpr std::size_t kDesignDataTextBuffer = 0x500800;

// Bounded by the array size, so a field filled to its last byte without a terminator yields N
// characters instead of reading past its end.
template <std::size_t N>
std::string fieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// The value of a float member held in file (big-endian) byte order.
double bigEndianFloat(std::uint32_t member)
{
    // Going through memory bytes rather than shifting the integer makes the result independent of
    // the host's byte order. The bytes 3F 80 00 00 give the bits 0x3F800000, which is 1.0.
    std::uint8_t b[4];
    std::memcpy(b, &member, 4);
    const std::uint32_t bits = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                               (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    return std::bit_cast<float>(bits);
}

// The inverse of bigEndianFloat: the value is narrowed to a float and its most significant byte is
// stored first in memory. 1.0 is stored as 3F 80 00 00, so on a little-endian host the returned
// integer reads 0x0000803F and must not be used as a number.
std::uint32_t toBigEndianFloat(double value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(toFloat(value));
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
                               static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    std::uint32_t member = 0;
    std::memcpy(&member, b, 4);
    return member;
}

// Reading ---------------------------------------------------------------------------------------------------

void logReadFailure(const char* function, int status)
{
    // Takes the converter's name as text so that one message serves the readers. It is a warning
    // because the JSON library still gets its turn afterwards.
    DALV_LOG(Warning, "Error parsing json string with " << function << "() (" << ulvomxf_strerror(status)
                                                        << "). Using nlohmann::json fallback.");
}

// Second tier of the readers. A parse or conversion error does not leave this function: it is
// logged, and the raw payload is stored under the set's name so that the text is not lost. Callers
// therefore cannot assume that dest holds a value afterwards.
template <typename T>
void readFallback(const std::string& payload, std::optional<T>& dest, const char* name, DescriptiveMetadataSets& sets)
{
    try {
        // The arguments after the text mean no callback, exceptions on error, and comments in the
        // JSON treated as errors. The catch below depends on the exceptions being enabled.
        const json j = json::parse(payload, nullptr, true, false);
        Metadata::from_json(j, dest);
    } catch (const std::exception& e) {
        DALV_LOG(Error, "Error parsing json string: " << e.what());
        sets.failedJsonStrings.emplace_back(name, payload);
    }
}

// Library status 0 with a record that holds more than its arrays counts as a failure of the library tier.
int checkedStatus(int status, bool fits)
{
    return status == 0 && !fits ? ULVOMXF_ERR_OUT_OF_RANGE : status;
}

std::uint32_t payloadLength(const std::string& payload)
{
    return static_cast<std::uint32_t>(payload.size()); // payloads come from a 32-bit length
}

// Combines two sources: the library record supplies the model, serial number and package name, and
// a second parse of the same payload supplies the package version, which is not taken from the
// record.
void readCameraDevice(const std::string& payload, std::optional<CameraDevice>& dest, DescriptiveMetadataSets& sets)
{
    const char* name = MetadataSets::CameraDevice::name();
    // Zeroed before the call, so text fields the library does not fill read back as empty.
    ulvomxf_dev_info_t r{};
    const int status = ulvomxf_metadata_convert_dev_info_from_json(&r, payload.data(), payloadLength(payload));
    if (status != 0) {
        logReadFailure("ulvomxf_metadata_convert_dev_info_from_json", status);
        readFallback(payload, dest, name, sets);
        return;
    }
    // The value is created only after the library has succeeded; on the fallback path above,
    // from_json decides what dest holds.
    CameraDevice& d = dest.emplace();
    d.cameraModel = fieldText(r.camera_model);
    // The record holds the serial number as an integer while the model keeps it as text.
    d.cameraSerialNumber = std::to_string(r.camera_serial_number);
    // The record field has no presence flag in use here, so an empty name stands for an absent
    // one.
    if (r.camera_software_package_name[0] != 0)
        d.cameraSoftwarePackageName = fieldText(r.camera_software_package_name);
    try {
        const json j = json::parse(payload, nullptr, true, false);
        // Looking up a key needs an object, and a version that is not a string is skipped instead
        // of raising a type error.
        if (j.is_object()) {
            const auto it = j.find("cameraSoftwarePackageVersion");
            if (it != j.end() && it->is_string())
                d.cameraSoftwarePackageVersion = it->get<std::string>();
        }
    } catch (const std::exception& e) {
        DALV_LOG(Warning, "Camera Device JSON is not strict JSON ("
                              << e.what()
                              << "). Keeping the metadata ulvomxf could read, without cameraSoftwarePackageVersion.");
        // The payload is listed as failed even though the set itself is kept, because the version
        // may have been lost.
        sets.failedJsonStrings.emplace_back(name, payload);
    }
}

// Guards copyAncillaryDevice, which indexes the record's arrays by these counts and its unit table
// by v.unit. It has to run before that copy.
bool ancillaryFits(const ulvomxf_ancillary_device_t& r)
{
    // Checked before the loop, since the loop itself uses this count to index value_types.
    if (r.value_type_count > std::size(r.value_types))
        return false;
    for (std::size_t i = 0; i < r.value_type_count; ++i) {
        // A unit above ULVOMXF_UNIT_VOLT would lie beyond the end of the kUnits table used for the
        // copy.
        const ulvomxf_anc_value_type_t& v = r.value_types[i];
        if (v.distinguished_count > std::size(v.distinguished) || v.unit > ULVOMXF_UNIT_VOLT)
            return false;
    }
    return true;
}

// Expects a record that has passed ancillaryFits. The device type is not covered by that check and
// is tested here instead, with a throw that readAncillaryDevice does not catch, so such a device
// is not added to the sets.
void copyAncillaryDevice(const ulvomxf_ancillary_device_t& r, AncillaryDevice& d)
{
    d.ancDeviceID = fieldText(r.anc_device_id);
    // Taking the field by reference keeps its array type, which fieldText needs to deduce the
    // size. A flag other than 1 counts as absent.
    const auto optText = [](const auto& field, std::uint8_t present) {
        return present == 1 ? std::optional<std::string>(fieldText(field)) : std::nullopt;
    };
    d.ancDeviceSerialNumber = optText(r.anc_device_serial_number, r.anc_device_serial_number_present);
    d.ancDeviceName = optText(r.anc_device_name, r.anc_device_name_present);
    d.ancDeviceDisplayName = optText(r.anc_device_display_name, r.anc_device_display_name_present);
    d.ancDeviceDescription = optText(r.anc_device_description, r.anc_device_description_present);
    d.ancDeviceManufacturer = optText(r.anc_device_manufacturer, r.anc_device_manufacturer_present);
    if (r.anc_device_filter_density_present == 1)
        d.ancDeviceFilterDensity = r.anc_device_filter_density;
    if (r.anc_device_diopter_value_present == 1)
        d.ancDeviceDiopterValue = r.anc_device_diopter_value;
    // Indexed by the library's numeric type, so the entries must stay in the order of the
    // library's values. The table in ancillaryDeviceText goes the other way and is ordered by the
    // model's enum.
    static constexpr AncillaryDeviceType kTypes[] = {AncillaryDeviceType::NdInternal, AncillaryDeviceType::NdSlotInSingle,
                                                     AncillaryDeviceType::SlotInSingle,
                                                     AncillaryDeviceType::LensRearElement,
                                                     AncillaryDeviceType::LensFrontElement};
    if (r.anc_device_type >= std::size(kTypes))
        DALV_THROW(INVALID_VALUE, "Unable to convert to ancillary device - unknown value for ancillary device type.");
    d.ancDeviceType = kTypes[r.anc_device_type];
    // Leaves ancDeviceValueType unset rather than set to an empty list.
    if (r.value_type_count == 0)
        return;
    // Indexed by the library's unit number; the last entry matches ULVOMXF_UNIT_VOLT, the upper
    // limit that ancillaryFits enforces.
    static constexpr Unit kUnits[] = {Unit::None,  Unit::Bit,    Unit::Hertz,  Unit::Kelvin,
                                      Unit::Meter, Unit::Radian, Unit::Second, Unit::Volt};
    auto& types = d.ancDeviceValueType.emplace();
    for (std::size_t i = 0; i < r.value_type_count; ++i) {
        const ulvomxf_anc_value_type_t& v = r.value_types[i];
        AncillaryDeviceDynamicValueType t;
        t.index = v.index;
        t.name = fieldText(v.name);
        // The model keeps the ratio as text; ancillaryDeviceText turns it back with
        // mxfRationalFromString.
        if (v.ratio_present == 1)
            t.ratio = mxfRationalToString(v.ratio);
        t.unit = kUnits[v.unit];
        if (v.max_value_present == 1)
            t.maxValue = v.max_value;
        if (v.min_value_present == 1)
            t.minValue = v.min_value;
        // As with the value types, a count of zero leaves the list unset.
        if (v.distinguished_count != 0) {
            auto& values = t.distinguishedValue.emplace();
            for (std::size_t k = 0; k < v.distinguished_count; ++k)
                values.push_back({fieldText(v.distinguished[k].signal), v.distinguished[k].value});
        }
        types.push_back(std::move(t));
    }
}

// Unlike the readers that fill one optional, this one appends, so a clip may carry several
// ancillary devices. The device is built in a local first and joins the list only if one of the
// two tiers produced it.
void readAncillaryDevice(const std::string& payload, DescriptiveMetadataSets& sets)
{
    std::optional<AncillaryDevice> device;
    ulvomxf_ancillary_device_t r{};
    int status = ulvomxf_metadata_convert_ancillary_device_from_json(&r, payload.data(), payloadLength(payload));
    // The record is examined only when the library reported success. If its counts are too large,
    // the status becomes an out-of-range error and the JSON library reads the payload, which has
    // no such array limits.
    status = checkedStatus(status, status == 0 && ancillaryFits(r));
    if (status != 0) {
        logReadFailure("ulvomxf_metadata_convert_ancillary_device_from_json", status);
        readFallback(payload, device, MetadataSets::AncillaryDevice::name(), sets);
    } else {
        copyAncillaryDevice(r, device.emplace());
    }
    // Empty when the fallback failed as well; readFallback has then already stored the payload.
    if (device)
        sets.ancillaryDevices.push_back(*device);
}

// Template over the record's pair types, which differ in their integer type. The braces reject a
// narrowing conversion at compile time, and LensLimits is filled with max before min.
template <typename Pair>
std::optional<LensLimits> limits(const Pair& pair, std::uint8_t present)
{
    if (present != 1)
        return std::nullopt;
    return LensLimits{std::int64_t{pair.max}, std::int64_t{pair.min}};
}

// Once the library has succeeded the set exists, and an error while converting a single field does
// not remove it. The fields copied before the error stay, the later ones remain unset, and the
// payload is recorded as failed.
void readLensDevice(const std::string& payload, std::optional<LensDevice>& dest, DescriptiveMetadataSets& sets)
{
    const char* name = MetadataSets::LensDevice::name();
    ulvomxf_lensdata_t r{};
    const int status = ulvomxf_metadata_convert_lensdata_from_json(&r, payload.data(), payloadLength(payload));
    if (status != 0) {
        logReadFailure("ulvomxf_metadata_convert_lensdata_from_json", status);
        readFallback(payload, dest, name, sets);
        return;
    }
    LensDevice& d = dest.emplace();
    // Covers the conversions from text and rationals below, such as the encoder source lookup, so
    // that one bad value does not cost the whole set.
    try {
        if (r.circle_of_confusion_present == 1)
            d.circleOfConfusion = r.circle_of_confusion;
        d.lensLimitsFocusImperial = limits(r.lens_limits_focus_imperial, r.lens_limits_focus_imperial_present);
        d.lensLimitsFocusMetric = limits(r.lens_limits_focus_metric, r.lens_limits_focus_metric_present);
        d.lensLimitsIris = limits(r.lens_limits_iris, r.lens_limits_iris_present);
        d.lensLimitsZoom = limits(r.lens_limits_zoom, r.lens_limits_zoom_present);
        if (r.lens_model_present == 1)
            d.lensModel = fieldText(r.lens_model);
        d.lensMotorRawEncoderLimitsFL =
            limits(r.lens_motor_raw_encoder_limits_fl, r.lens_motor_raw_encoder_limits_fl_present);
        d.lensMotorRawEncoderLimitsFocus =
            limits(r.lens_motor_raw_encoder_limits_focus, r.lens_motor_raw_encoder_limits_focus_present);
        d.lensMotorRawEncoderLimitsIris =
            limits(r.lens_motor_raw_encoder_limits_iris, r.lens_motor_raw_encoder_limits_iris_present);
        d.lensScaleRawEncoderLimitsFL =
            limits(r.lens_scale_raw_encoder_limits_fl, r.lens_scale_raw_encoder_limits_fl_present);
        d.lensScaleRawEncoderLimitsFocus =
            limits(r.lens_scale_raw_encoder_limits_focus, r.lens_scale_raw_encoder_limits_focus_present);
        d.lensScaleRawEncoderLimitsIris =
            limits(r.lens_scale_raw_encoder_limits_iris, r.lens_scale_raw_encoder_limits_iris_present);
        if (r.lens_scale_raw_encoder_source_present == 1)
            d.lensScaleRawEncoderSource = lensScaleRawEncoderSourceFromString(fieldText(r.lens_scale_raw_encoder_source));
        if (r.lens_serial_number_present == 1)
            d.lensSerialNumber = fieldText(r.lens_serial_number);
        if (r.lens_squeeze_factor_present == 1)
            d.lensSqueezeFactor = mxfRationalToString(r.lens_squeeze_factor);
        if (r.shim_thickness_present == 1)
            d.shimThickness = r.shim_thickness;
    } catch (const std::exception& e) {
        DALV_LOG(Warning, "Failed to parse " << name << ": " << e.what());
        sets.failedJsonStrings.emplace_back(name, payload);
    }
}

// The record holds the two factors as whole thousandths, which are divided by 1000 here: 1500
// becomes 1.5. The writing side applies thousandths for the reverse.
void readLensConverter(const std::string& payload, std::optional<LensConverter>& dest, DescriptiveMetadataSets& sets)
{
    ulvomxf_lensconverter_t r{};
    const int status = ulvomxf_metadata_convert_lensconverter_from_json(&r, payload.data(), payloadLength(payload));
    if (status != 0) {
        logReadFailure("ulvomxf_metadata_convert_lensconverter_from_json", status);
        readFallback(payload, dest, MetadataSets::LensConverter::name(), sets);
        return;
    }
    LensConverter& d = dest.emplace();
    d.converterFocalLenMultiplier = r.converter_focal_len_multiplier / 1000.0;
    d.converterLightLossFactor = r.converter_light_loss_factor / 1000.0;
    d.converterModel = fieldText(r.converter_model);
    d.converterPhysicalLength = r.converter_physical_length;
    d.converterSerialNumber = fieldText(r.converter_serial_number);
}

// For record fields that have no presence flag in use here: empty text is the mark of an absent
// value. putOptionalText without a flag writes absence the same way.
template <std::size_t N>
std::optional<std::string> nonEmpty(const char (&field)[N])
{
    std::string text = fieldText(field);
    if (text.empty())
        return std::nullopt;
    return text;
}

// Capacity 0 and empty texts are read as absent. The medium type is the exception: it is not
// optional in the model, so it is copied even when empty.
void readRecordingMedium(const std::string& payload, std::optional<RecordingMedium>& dest, DescriptiveMetadataSets& sets)
{
    ulvomxf_rec_medium_t r{};
    const int status = ulvomxf_metadata_convert_rec_medium_from_json(&r, payload.data(), payloadLength(payload));
    if (status != 0) {
        logReadFailure("ulvomxf_metadata_convert_rec_medium_from_json", status);
        readFallback(payload, dest, MetadataSets::RecordingMedium::name(), sets);
        return;
    }
    RecordingMedium& d = dest.emplace();
    if (r.medium_capacity != 0)
        d.mediumCapacity = r.medium_capacity;
    d.mediumFirmwareVersion = nonEmpty(r.medium_firmware_version);
    d.mediumManufacturer = nonEmpty(r.medium_manufacturer);
    d.mediumModelName = nonEmpty(r.medium_model_name);
    d.mediumSerialNumber = nonEmpty(r.medium_serial_number);
    d.mediumType = fieldText(r.medium_type);
}

// Optional texts come back unset when empty, but circleTake, reelNumber and shootingDay are set
// from the record in each case. An absent value written as 0 by slateInfoText therefore returns as
// false or 0, not as unset.
void readSlateInfo(const std::string& payload, std::optional<SlateInfo>& dest, DescriptiveMetadataSets& sets)
{
    ulvomxf_rec_slate_t r{};
    const int status = ulvomxf_metadata_convert_rec_slate_from_json(&r, payload.data(), payloadLength(payload));
    if (status != 0) {
        logReadFailure("ulvomxf_metadata_convert_rec_slate_from_json", status);
        readFallback(payload, dest, MetadataSets::SlateInfo::name(), sets);
        return;
    }
    SlateInfo& d = dest.emplace();
    d.cameraIndex = fieldText(r.camera_index);
    d.cinematographer = nonEmpty(r.cinematographer);
    d.circleTake = r.circle_take != 0;
    d.clipName = fieldText(r.clip_name);
    d.clipNumber = r.clip_number;
    d.director = nonEmpty(r.director);
    d.episode = nonEmpty(r.episode);
    d.location = nonEmpty(r.location);
    d.production = nonEmpty(r.production);
    d.productionCompany = nonEmpty(r.production_company);
    d.reelName = nonEmpty(r.reel_name);
    d.reelNumber = r.reel_number;
    d.scene = nonEmpty(r.scene);
    d.season = nonEmpty(r.season);
    d.shootingDay = r.shooting_day;
    d.take = nonEmpty(r.take);
    const std::string first = fieldText(r.user_info_1);
    const std::string second = fieldText(r.user_info_2);
    // Both entries are created as soon as one has text, so the second value stays at index 1 even
    // if the first is empty. slateInfoText relies on these positions when it writes them back.
    if (!first.empty() || !second.empty())
        d.userInfo = std::vector<UserInfo>{{ULVOMXF_USER_INFO_1_KEY, first}, {ULVOMXF_USER_INFO_2_KEY, second}};
}

// Reads the file name and up to three rectangles through separate buffers instead of one record. A
// conversion error in a rectangle keeps the set and the rectangles read so far, and records the
// payload as failed.
void readFrameLine(const std::string& payload, std::optional<FrameLine>& dest, DescriptiveMetadataSets& sets)
{
    const char* name = MetadataSets::FrameLine::name();
    char fileName[kFrameLineFileNameBuffer] = {};
    ulvomxf_frameline_t rects[kFrameLineRects] = {};
    // The library takes an array of pointers to rectangles, so each slot points to its element of
    // the local array.
    ulvomxf_frameline_t* const slots[kFrameLineRects] = {&rects[0], &rects[1], &rects[2]};
    std::uint32_t count = 0;
    int status = ulvomxf_metadata_convert_frameline_from_json(fileName, sizeof fileName, slots, kFrameLineRects, &count,
                                                             payload.data(), payloadLength(payload));
    // The count reported by the library may exceed the number of slots offered to it. Reading
    // rects up to such a count would run past the array, so this case goes to the JSON library
    // instead.
    status = checkedStatus(status, count <= kFrameLineRects);
    if (status != 0) {
        logReadFailure("ulvomxf_metadata_convert_frameline_from_json", status);
        readFallback(payload, dest, name, sets);
        return;
    }
    FrameLine& d = dest.emplace();
    d.framelineFilename = fieldText(fileName);
    try {
        for (std::uint32_t i = 0; i < count; ++i) {
            const ulvomxf_frameline_t& in = rects[i];
            // The element is appended before it is filled, so a rectangle whose usage cannot be
            // converted remains in the list with just its name copied.
            FrameLineRectangle& out = d.framelineRect.emplace_back();
            out.framelineRectName = nonEmpty(in.name);
            out.framelineRectUsage = frameLineRectangleUsageFromMxf(in.usage);
            out.height = in.height;
            out.left = in.left;
            out.top = in.top;
            out.width = in.width;
        }
    } catch (const std::exception& e) {
        DALV_LOG(Warning, "Failed to parse " << name << ": " << e.what());
        sets.failedJsonStrings.emplace_back(name, payload);
    }
}

// The texts are counted rather than terminated, so each length is compared with the full size of
// its array. A value length without a buffer is refused too, since the copy would read from a null
// pointer.
bool designDataFits(const ulvomxf_lut_design_data_t& r)
{
    return r.key_length <= sizeof r.lut3d_design_key && r.file_name_length <= sizeof r.lut3d_filename &&
           r.id_length <= sizeof r.lut3d_id && (r.design_value_length == 0 || r.design_value != nullptr);
}

// Frees the design value the library allocated, whatever happens to the copy.
struct DesignDataRelease {
    ulvomxf_lut_design_data_t& record;
    // Holds a reference, so the record must be declared before this object and outlive it.
    ~DesignDataRelease() { ulvomxf_metadata_convert_lut_design_data_from_json_free(&record); }
};

// Copies out of a record whose value buffer belongs to the library. The inner block limits the
// life of that buffer: it is freed after the copy on success, and before the JSON library starts
// on failure.
void readDesignData(const std::string& payload, std::optional<Custom3dLutDesignData>& dest,
                    DescriptiveMetadataSets& sets)
{
    const char* name = MetadataSets::Custom3dLutDesignData::name();
    ulvomxf_lut_design_data_t r{};
    int status = 0;
    bool fits = false;
    {
        // Set up before the converter runs, so the free function is called after a failed
        // conversion as well. The zeroed record above gives it defined contents in that case.
        DesignDataRelease release{r};
        status = ulvomxf_metadata_convert_lut_design_data_from_json(&r, payload.data(), payloadLength(payload));
        fits = designDataFits(r);
        if (status == 0 && fits) {
            // The assignments below copy the data into the model, which is needed because the
            // library's buffer is gone once this block is left.
            Custom3dLutDesignData& d = dest.emplace();
            try {
                if (r.lut3d_cdl_applied_present == 1)
                    d.lut3DCDLApplied = r.lut3d_cdl_applied != 0;
                // Assigned by length, so a key that fills its array without a terminator is read
                // correctly and embedded zero bytes are kept.
                d.lut3DDesignKey.assign(r.lut3d_design_key, r.key_length);
                if (r.design_value_length != 0)
                    d.lut3DDesignValue.assign(r.design_value, r.design_value + r.design_value_length);
                // Type 0 leaves the model's field at its default.
                if (r.drt_type != 0)
                    d.lut3DDrtType = drtTypeFromMxf(static_cast<std::int32_t>(r.drt_type));
                if (r.file_name_length != 0)
                    d.lut3DFilename = std::string(r.lut3d_filename, r.file_name_length);
                d.lut3DID.assign(r.lut3d_id, r.id_length);
            } catch (const std::exception& e) {
                DALV_LOG(Warning, "Failed to parse " << name << ": " << e.what());
                // The set stays in dest with the fields copied before the error, for example
                // everything ahead of a type that drtTypeFromMxf rejects.
                sets.failedJsonStrings.emplace_back(name, payload);
            }
            return;
        }
    }
    // If the library reported success but the lengths did not fit, checkedStatus turns the 0 into
    // an out-of-range error, so the log does not show a failure with a success status.
    logReadFailure("ulvomxf_metadata_convert_lut_design_data_from_json", checkedStatus(status, fits));
    readFallback(payload, dest, name, sets);
}

// The float members of this record are raw big-endian bytes in 32-bit integers, hence
// bigEndianFloat on each one. Assigning a member directly would convert its integer value instead
// of reinterpreting its bits.
void readVideoParameters(const std::string& payload, std::optional<UlvoVideoParametersGen2>& dest,
                         DescriptiveMetadataSets& sets)
{
    ulvomxf_look_video_param_t r{};
    const int status = ulvomxf_metadata_convert_look_video_param_from_json(&r, payload.data(), payloadLength(payload));
    if (status != 0) {
        logReadFailure("ulvomxf_metadata_convert_look_video_param_from_json", status);
        readFallback(payload, dest, MetadataSets::UlvoVideoParametersGen2::name(), sets);
        return;
    }
    UlvoVideoParametersGen2& d = dest.emplace();
    d.blackGamma = bigEndianFloat(r.black_gamma);
    d.gamma = bigEndianFloat(r.gamma);
    d.knee = bigEndianFloat(r.knee);
    d.saturation = bigEndianFloat(r.saturation);
    // The hue array runs red, yellow, green, cyan, blue, magenta. videoParametersText writes the
    // same order, and the two have to change together.
    d.saturationByHue.red = bigEndianFloat(r.saturation_by_hue[0]);
    d.saturationByHue.yellow = bigEndianFloat(r.saturation_by_hue[1]);
    d.saturationByHue.green = bigEndianFloat(r.saturation_by_hue[2]);
    d.saturationByHue.cyan = bigEndianFloat(r.saturation_by_hue[3]);
    d.saturationByHue.blue = bigEndianFloat(r.saturation_by_hue[4]);
    d.saturationByHue.magenta = bigEndianFloat(r.saturation_by_hue[5]);
    d.videoGamma = {bigEndianFloat(r.video_gamma[0]), bigEndianFloat(r.video_gamma[1]), bigEndianFloat(r.video_gamma[2])};
    d.videoPedestal = {bigEndianFloat(r.video_pedestal[0]), bigEndianFloat(r.video_pedestal[1]),
                       bigEndianFloat(r.video_pedestal[2])};
    d.videoSlope = {bigEndianFloat(r.video_slope[0]), bigEndianFloat(r.video_slope[1]), bigEndianFloat(r.video_slope[2])};
}

// Appends a design entry for the reader to fill; an entry the reader left empty is removed again.
template <typename Member, typename Reader>
void readDesignEntry(const std::string& payload, StaticMetadata& m, Member member, Reader reader)
{
    // Each design item gets an entry of its own, so look parameters and design data read from
    // separate items end up in separate entries.
    std::vector<Lut3DDesignEntry>& entries = m.color.lut3DDesign;
    entries.emplace_back();
    const std::size_t index = entries.size() - 1;
    try {
        // member is a pointer to one of the optionals of the entry, which lets the same function
        // serve both kinds of design set. The reader receives a reference into the vector and so
        // must not add entries itself.
        reader(payload, entries[index].*member, m.descriptiveMetadataSets);
    } catch (...) {
        // An exception must not leave an empty entry behind, but a value the reader had already
        // set is kept before the exception continues to the caller.
        if (!(entries[index].*member))
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
        throw;
    }
    // Reached when the reader returned normally without a value, as after a failed fallback.
    if (!(entries[index].*member))
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
}

// Chooses the reader by item name; a name that matches none is ignored without a message. For the
// single sets, a later item that the library can read replaces an earlier one, while ancillary
// devices and design entries accumulate.
void readItem(const std::string& title, const std::string& payload, StaticMetadata& m)
{
    DescriptiveMetadataSets& sets = m.descriptiveMetadataSets;
    if (title == MetadataSets::CameraDevice::name())
        readCameraDevice(payload, sets.cameraDevice, sets);
    else if (title == MetadataSets::AncillaryDevice::name())
        readAncillaryDevice(payload, sets);
    else if (title == MetadataSets::LensDevice::name() || title == "Lens Data")
        readLensDevice(payload, sets.lensDevice, sets);
    else if (title == MetadataSets::LensConverter::name())
        readLensConverter(payload, sets.lensConverter, sets);
    else if (title == MetadataSets::RecordingMedium::name())
        readRecordingMedium(payload, sets.recordingMedium, sets);
    else if (title == MetadataSets::SlateInfo::name())
        readSlateInfo(payload, sets.slateInfo, sets);
    else if (title == MetadataSets::FrameLine::name())
        readFrameLine(payload, sets.frameline, sets);
    else if (title == MetadataSets::Custom3dLutDesignData::name())
        readDesignEntry(payload, m, &Lut3DDesignEntry::custom3dLutDesignData, readDesignData);
    else if (title == MetadataSets::UlvoVideoParametersGen2::name())
        readDesignEntry(payload, m, &Lut3DDesignEntry::ulvoVideoParametersGen2, readVideoParameters);
}

} // namespace

// An oversized count rejects the whole list, because its slots cannot be trusted to match it.
// Problems in the name, media type or payload pointer of one item cost only that item: it is
// logged and the loop goes on.
void toStaticMetadata(const ulvomxf_descriptive_metadata_t& list, StaticMetadata& m)
{
    if (list.count > kItemSlots)
        DALV_THROW(INVALID_VALUE, "Descriptive metadata list holds " << list.count << " items, more than its "
                                                                     << kItemSlots << " slots.");
    for (std::size_t slot = 0; slot < list.count && slot < kItemSlots; ++slot) {
        const ulvomxf_dm_item_t& item = list.items[slot];
        std::string title;
        std::string payload;
        try {
            // Items of other media types are skipped silently and do not count as errors.
            if (utf16ToString(item.media_type) != "application/json")
                continue;
            // A null pointer is accepted with length 0, which leaves the payload empty. With a
            // non-zero length the assign below would read from null.
            if (item.payload_length != 0 && item.payload == nullptr)
                DALV_THROW(INVALID_VALUE, "payload of " << item.payload_length << " bytes without data");
            // The payload is copied by its length, since it is plain bytes without a guaranteed
            // terminator.
            if (item.payload_length != 0)
                payload.assign(reinterpret_cast<const char*>(item.payload), item.payload_length);
            title = utf16ToString(item.name);
        } catch (const ErrorValue& e) {
            DALV_LOG(Warning, "Descriptive metadata item " << slot << " skipped: " << e.what());
            continue;
        }
        // Called outside the try block, so an exception from a reader is not treated as a skipped
        // item: it leaves this function, and the items after it are not read.
        readItem(title, payload, m);
    }
}

// Writing ---------------------------------------------------------------------------------------------------

namespace {

// A model value that the library record cannot hold whole: the set is written by the JSON library instead.
struct DoesNotFit {};

// Accepts at most N - 1 characters, for example 7 in a char[8], so that a terminator remains. The
// terminator itself is not written, which is why the record must be zeroed beforehand. Text with
// an embedded zero byte is refused as well, because it would read back shortened.
template <std::size_t N>
void putText(char (&field)[N], const std::string& text)
{
    if (text.size() >= N || text.find('\0') != std::string::npos)
        throw DoesNotFit{};
    std::memcpy(field, text.data(), text.size());
}

// An absent value leaves the zeroed field as it is, which the reading side sees as empty text.
template <std::size_t N>
void putOptionalText(char (&field)[N], const std::optional<std::string>& text)
{
    if (text)
        putText(field, *text);
}

// For fields with a presence flag, where an empty but present text can be told apart from an
// absent one: the flag becomes 1 even for empty text.
template <std::size_t N>
void putOptionalText(char (&field)[N], std::uint8_t& present, const std::optional<std::string>& text)
{
    if (!text)
        return;
    putText(field, *text);
    present = 1;
}

// Without a value both the number and its flag stay zero, so 0.0 with the flag set remains a real
// value.
void putOptionalNumber(float& field, std::uint8_t& present, const std::optional<double>& value)
{
    if (!value)
        return;
    field = toFloat(*value);
    present = 1;
}

// Length-counted text without terminator, at most the field's size.
template <std::size_t N>
void putCountedText(char (&field)[N], std::uint32_t& length, const std::string& text)
{
    // The text may fill all N bytes because no room for a terminator is needed. Zero bytes are
    // allowed too, since the reader goes by the length.
    if (text.size() > N)
        throw DoesNotFit{};
    std::memcpy(field, text.data(), text.size());
    length = static_cast<std::uint32_t>(text.size());
}

// The leading decimal integer (white space and one sign allowed), low 32 bits; 0 without digits.
std::uint32_t leadingInteger(const std::string& text)
{
    std::size_t at = 0;
    // The cast matters because isspace is undefined for negative char values, which bytes above
    // 127 can be.
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    // Reads the sign and steps past it in one expression, so a second sign stops the digit loop at
    // once and gives 0.
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    std::uint32_t value = 0;
    // Unsigned arithmetic wraps modulo 2^32 without undefined behaviour: "123abc" gives 123 and
    // "4294967297" gives 1.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = value * 10u + static_cast<std::uint32_t>(text[at] - '0');
    // Negation also wraps, so " -12" gives 4294967284.
    return negative ? 0u - value : value;
}

// Converts a factor to the whole thousandths of the lens converter record, dropping any remainder:
// 1.5 becomes 1500 and 1.2345 becomes 1234.
std::uint32_t thousandths(double value)
{
    const double scaled = value * 1000.0;
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The limit is 2^32; converting a value outside the range to the integer type would be
    // undefined.
    if (!(scaled >= 0.0 && scaled < 4294967296.0))
        throw DoesNotFit{};
    return static_cast<std::uint32_t>(scaled);
}

// The library's writing converter of a set and the error text when no tier can write it.
struct SetWriter {
    // Appears in the warning when the JSON library has to step in.
    const char* function;
    // Becomes the message of the JSON_ERROR thrown when the JSON library fails as well.
    const char* failureText;
};

// The library tier's text; empty when the library failed or printed nothing (status in *status).
template <typename Print>
std::string libraryText(std::size_t bufferSize, int& status, Print print)
{
    // Filled with zero bytes, so a converter that prints nothing leaves a text of length 0.
    std::string buffer(bufferSize, '\0');
    status = print(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    // Cuts the buffer at the first terminator, or keeps it whole if the converter used every byte.
    buffer.resize(strnlen(buffer.data(), buffer.size()));
    // A negative status discards whatever was printed, so setText cannot mistake a truncated text
    // for a finished one.
    if (status < 0)
        buffer.clear();
    return buffer;
}

// The library tier's text when fill makes one, else the JSON library's.
template <typename T, typename Fill>
std::string setText(const SetWriter& writer, const T& record, Fill fill)
{
    // Preset for the case in which fill throws DoesNotFit before any converter has set a status.
    int status = ULVOMXF_ERR_NO_SPACE;
    std::string text;
    try {
        // fill builds the record and prints it. DoesNotFit is the one exception handled here; it
        // is not derived from std::exception, and errors thrown with DALV_THROW inside fill pass
        // straight to the caller without trying the JSON library.
        text = fill(status);
    } catch (const DoesNotFit&) {
        status = ULVOMXF_ERR_NO_SPACE;
        text.clear();
    }
    // Empty text is the sole sign of failure, whether it comes from a bad status, an empty print
    // or data that did not fit.
    if (!text.empty())
        return text;
    DALV_LOG(Warning, "Error creating json string with " << writer.function << "() (" << ulvomxf_strerror(status)
                                                         << "). Using nlohmann::json fallback.");
    try {
        // Works from the model rather than the record, so the record's field sizes do not limit
        // it.
        json j;
        Metadata::to_json(j, record);
        // dump() throws on strings that are not valid UTF-8, which ends in the error below.
        return j.dump();
    } catch (const std::exception& e) {
        DALV_LOG(Error, "Error creating json string: " << e.what());
        DALV_THROW(JSON_ERROR, writer.failureText);
    }
}

// The record has no place in use here for the package version, so it is added to the finished text
// by parsing and printing it again. This step applies to the text of either tier.
std::string cameraDeviceText(const CameraDevice& d)
{
    const SetWriter w{"ulvomxf_metadata_convert_dev_info_to_json", "Failed to create JSON string for Camera Device"};
    std::string text = setText(w, d, [&](int& status) {
        ulvomxf_dev_info_t r{};
        putText(r.camera_model, d.cameraModel);
        putOptionalText(r.camera_software_package_name, d.cameraSoftwarePackageName);
        // The record takes a number, so text after the leading digits is not carried over in this
        // tier.
        r.camera_serial_number = leadingInteger(d.cameraSerialNumber);
        return libraryText(kTextBuffer, status, [&](char* b, std::uint32_t s) {
            return ulvomxf_metadata_convert_dev_info_to_json(&r, b, s);
        });
    });
    if (d.cameraSoftwarePackageVersion) {
        try {
            json j = json::parse(text);
            // Assigning by key replaces a version the JSON library may already have written, so
            // the key is not duplicated.
            j["cameraSoftwarePackageVersion"] = *d.cameraSoftwarePackageVersion;
            // text is replaced as the last step, so an error before it leaves the earlier text
            // intact and the set is still written, without the injected version.
            text = j.dump();
        } catch (const std::exception& e) {
            DALV_LOG(Warning, "Could not inject cameraSoftwarePackageVersion into Camera Device JSON: " << e.what());
        }
    }
    return text;
}

// Optional fields are flagged individually, so what is absent in the model stays unflagged in the
// zeroed record and returns as unset from readLensDevice.
std::string lensDeviceText(const LensDevice& d)
{
    const SetWriter w{"ulvomxf_metadata_convert_lensdata_to_json", "Failed to create JSON string for Lens Device"};
    return setText(w, d, [&](int& status) {
        ulvomxf_lensdata_t r{};
        putOptionalText(r.lens_model, r.lens_model_present, d.lensModel);
        putOptionalText(r.lens_serial_number, r.lens_serial_number_present, d.lensSerialNumber);
        if (d.lensSqueezeFactor) {
            r.lens_squeeze_factor = mxfRationalFromString(*d.lensSqueezeFactor);
            r.lens_squeeze_factor_present = 1;
        }
        // One generic lambda serves pairs of different integer types by casting to the type of the
        // target member. An absent pair leaves the flag at 0.
        const auto pair = [](auto& out, std::uint8_t& present, const std::optional<LensLimits>& in) {
            if (!in)
                return;
            out.min = static_cast<decltype(out.min)>(in->min);
            out.max = static_cast<decltype(out.max)>(in->max);
            present = 1;
        };
        pair(r.lens_limits_focus_metric, r.lens_limits_focus_metric_present, d.lensLimitsFocusMetric);
        pair(r.lens_limits_focus_imperial, r.lens_limits_focus_imperial_present, d.lensLimitsFocusImperial);
        pair(r.lens_limits_iris, r.lens_limits_iris_present, d.lensLimitsIris);
        pair(r.lens_limits_zoom, r.lens_limits_zoom_present, d.lensLimitsZoom);
        if (d.lensScaleRawEncoderSource) {
            // The longest source name has to fit the record field with its terminator; otherwise
            // the whole set goes to the JSON library.
            putText(r.lens_scale_raw_encoder_source, lensScaleRawEncoderSourceToString(*d.lensScaleRawEncoderSource));
            r.lens_scale_raw_encoder_source_present = 1;
        }
        pair(r.lens_scale_raw_encoder_limits_focus, r.lens_scale_raw_encoder_limits_focus_present,
             d.lensScaleRawEncoderLimitsFocus);
        pair(r.lens_scale_raw_encoder_limits_iris, r.lens_scale_raw_encoder_limits_iris_present,
             d.lensScaleRawEncoderLimitsIris);
        pair(r.lens_scale_raw_encoder_limits_fl, r.lens_scale_raw_encoder_limits_fl_present,
             d.lensScaleRawEncoderLimitsFL);
        pair(r.lens_motor_raw_encoder_limits_focus, r.lens_motor_raw_encoder_limits_focus_present,
             d.lensMotorRawEncoderLimitsFocus);
        pair(r.lens_motor_raw_encoder_limits_iris, r.lens_motor_raw_encoder_limits_iris_present,
             d.lensMotorRawEncoderLimitsIris);
        pair(r.lens_motor_raw_encoder_limits_fl, r.lens_motor_raw_encoder_limits_fl_present,
             d.lensMotorRawEncoderLimitsFL);
        putOptionalNumber(r.circle_of_confusion, r.circle_of_confusion_present, d.circleOfConfusion);
        putOptionalNumber(r.shim_thickness, r.shim_thickness_present, d.shimThickness);
        return libraryText(kTextBuffer, status, [&](char* b, std::uint32_t s) {
            return ulvomxf_metadata_convert_lensdata_to_json(&r, b, s);
        });
    });
}

// A factor that is negative, NaN or too large for 32-bit thousandths, or a text too long for its
// field, sends the set to the JSON library, which keeps the original values.
std::string lensConverterText(const LensConverter& d)
{
    const SetWriter w{"ulvomxf_metadata_convert_lensconverter_to_json", "Failed to create JSON string for Lens Converter"};
    return setText(w, d, [&](int& status) {
        ulvomxf_lensconverter_t r{};
        r.converter_focal_len_multiplier = thousandths(d.converterFocalLenMultiplier);
        r.converter_light_loss_factor = thousandths(d.converterLightLossFactor);
        r.converter_physical_length = static_cast<std::uint32_t>(d.converterPhysicalLength);
        putText(r.converter_model, d.converterModel);
        putText(r.converter_serial_number, d.converterSerialNumber);
        return libraryText(kTextBuffer, status, [&](char* b, std::uint32_t s) {
            return ulvomxf_metadata_convert_lensconverter_to_json(&r, b, s);
        });
    });
}

std::string recordingMediumText(const RecordingMedium& d)
{
    const SetWriter w{"ulvomxf_metadata_convert_rec_medium_to_json", "Failed to create JSON string for Recording Medium"};
    return setText(w, d, [&](int& status) {
        ulvomxf_rec_medium_t r{};
        // Absence is written as 0, which readRecordingMedium turns back into an unset capacity.
        r.medium_capacity = d.mediumCapacity ? static_cast<std::uint32_t>(*d.mediumCapacity) : 0;
        putOptionalText(r.medium_firmware_version, d.mediumFirmwareVersion);
        putOptionalText(r.medium_manufacturer, d.mediumManufacturer);
        putOptionalText(r.medium_model_name, d.mediumModelName);
        putOptionalText(r.medium_serial_number, d.mediumSerialNumber);
        putText(r.medium_type, d.mediumType);
        return libraryText(kTextBuffer, status, [&](char* b, std::uint32_t s) {
            return ulvomxf_metadata_convert_rec_medium_to_json(&r, b, s);
        });
    });
}

std::string slateInfoText(const SlateInfo& d)
{
    const SetWriter w{"ulvomxf_metadata_convert_rec_slate_to_json", "Failed to create JSON string for Slate Info"};
    return setText(w, d, [&](int& status) {
        ulvomxf_rec_slate_t r{};
        putText(r.camera_index, d.cameraIndex);
        putText(r.clip_name, d.clipName);
        r.clip_number = static_cast<std::uint32_t>(d.clipNumber);
        // This record has no flags in use for the take mark, reel number and shooting day, so an
        // absent value is written like false or 0.
        r.circle_take = d.circleTake.value_or(false) ? 1 : 0;
        r.reel_number = static_cast<std::uint32_t>(d.reelNumber.value_or(0));
        r.shooting_day = static_cast<std::uint32_t>(d.shootingDay.value_or(0));
        putOptionalText(r.cinematographer, d.cinematographer);
        putOptionalText(r.director, d.director);
        putOptionalText(r.episode, d.episode);
        putOptionalText(r.location, d.location);
        putOptionalText(r.production, d.production);
        putOptionalText(r.production_company, d.productionCompany);
        putOptionalText(r.reel_name, d.reelName);
        putOptionalText(r.scene, d.scene);
        putOptionalText(r.season, d.season);
        putOptionalText(r.take, d.take);
        // The two values go by position in the list; their keys are not written, as the reader
        // supplies fixed ones.
        if (d.userInfo) {
            if (!d.userInfo->empty())
                putText(r.user_info_1, (*d.userInfo)[0].value);
            if (d.userInfo->size() > 1)
                putText(r.user_info_2, (*d.userInfo)[1].value);
        }
        return libraryText(kTextBuffer, status, [&](char* b, std::uint32_t s) {
            return ulvomxf_metadata_convert_rec_slate_to_json(&r, b, s);
        });
    });
}

std::string frameLineText(const FrameLine& d)
{
    // Tested before setText, so too many rectangles is an error for the caller and not a reason to
    // switch to the JSON library. It also keeps the loop below within rects.
    if (d.framelineRect.size() > kFrameLineRects)
        DALV_THROW(INVALID_VALUE, "More framelines than expected (" << d.framelineRect.size() << " instead of "
                                                                   << kFrameLineRects << ")");
    const SetWriter w{"ulvomxf_metadata_convert_frameline_to_json", "Failed to create JSON string for Frameline"};
    return setText(w, d, [&](int& status) {
        ulvomxf_frameline_t rects[kFrameLineRects] = {};
        // All three pointers are set, and the count passed along tells the library how many of
        // them to use.
        const ulvomxf_frameline_t* slots[kFrameLineRects] = {&rects[0], &rects[1], &rects[2]};
        for (std::size_t i = 0; i < d.framelineRect.size(); ++i) {
            const FrameLineRectangle& in = d.framelineRect[i];
            putOptionalText(rects[i].name, in.framelineRectName);
            rects[i].usage = frameLineRectangleUsageToMxf(in.framelineRectUsage);
            rects[i].left = static_cast<std::int16_t>(in.left);
            rects[i].top = static_cast<std::int16_t>(in.top);
            rects[i].width = static_cast<std::int16_t>(in.width);
            rects[i].height = static_cast<std::int16_t>(in.height);
        }
        // The library reads at most 256 bytes of the file name.
        if (d.framelineFilename.size() >= 256 || d.framelineFilename.find('\0') != std::string::npos)
            throw DoesNotFit{};
        return libraryText(kTextBuffer, status, [&](char* b, std::uint32_t s) {
            return ulvomxf_metadata_convert_frameline_to_json(d.framelineFilename.c_str(), slots,
                                                              static_cast<std::uint32_t>(d.framelineRect.size()), b, s);
        });
    });
}

std::string videoParametersText(const UlvoVideoParametersGen2& d)
{
    const SetWriter w{"ulvomxf_metadata_convert_look_video_param_to_json", "Failed to create JSON string for Ulvo Video Look Parameters V2"};
    return setText(w, d, [&](int& status) {
        ulvomxf_look_video_param_t r{};
        r.knee = toBigEndianFloat(d.knee);
        r.black_gamma = toBigEndianFloat(d.blackGamma);
        r.gamma = toBigEndianFloat(d.gamma);
        r.saturation = toBigEndianFloat(d.saturation);
        // Same hue order as in readVideoParameters; the position in this array is the position in
        // the record.
        const double hues[] = {d.saturationByHue.red,  d.saturationByHue.yellow, d.saturationByHue.green,
                               d.saturationByHue.cyan, d.saturationByHue.blue,   d.saturationByHue.magenta};
        for (std::size_t i = 0; i < std::size(hues); ++i)
            r.saturation_by_hue[i] = toBigEndianFloat(hues[i]);
        // The two arrays are walked in step, so slope, gamma and pedestal must stand in the same
        // order in both.
        const RgbValues* triples[] = {&d.videoSlope, &d.videoGamma, &d.videoPedestal};
        std::uint32_t* targets[] = {r.video_slope, r.video_gamma, r.video_pedestal};
        for (int i = 0; i < 3; ++i) {
            targets[i][0] = toBigEndianFloat(triples[i]->r);
            targets[i][1] = toBigEndianFloat(triples[i]->g);
            targets[i][2] = toBigEndianFloat(triples[i]->b);
        }
        return libraryText(kTextBuffer, status, [&](char* b, std::uint32_t s) {
            return ulvomxf_metadata_convert_look_video_param_to_json(&r, b, s);
        });
    });
}

// Fills the counted fields of the record and lends it the model's byte value without copying. As
// that buffer belongs to the model, the library's free function must not be called on this record,
// unlike the one in readDesignData.
std::string designDataText(const Custom3dLutDesignData& d)
{
    const SetWriter w{"ulvomxf_metadata_convert_lut_design_data_to_json", "Failed to create JSON string for Custom 3D LUT Design Data"};
    return setText(w, d, [&](int& status) {
        ulvomxf_lut_design_data_t r{};
        if (d.lut3DCDLApplied) {
            r.lut3d_cdl_applied = *d.lut3DCDLApplied ? 1 : 0;
            r.lut3d_cdl_applied_present = 1;
        }
        r.drt_type = static_cast<std::uint32_t>(drtTypeToMxf(d.lut3DDrtType));
        putCountedText(r.lut3d_design_key, r.key_length, d.lut3DDesignKey);
        // An absent file name leaves the length at 0, which the reader treats as unset.
        if (d.lut3DFilename)
            putCountedText(r.lut3d_filename, r.file_name_length, *d.lut3DFilename);
        putCountedText(r.lut3d_id, r.id_length, d.lut3DID);
        // The record's length has 32 bits; without this test a larger size would be cut by the
        // cast below.
        if (d.lut3DDesignValue.size() > UINT32_MAX)
            throw DoesNotFit{};
        // The library only reads the bytes.
        r.design_value = const_cast<std::uint8_t*>(d.lut3DDesignValue.data());
        r.design_value_length = static_cast<std::uint32_t>(d.lut3DDesignValue.size());
        return libraryText(kDesignDataTextBuffer, status, [&](char* b, std::uint32_t s) {
            return ulvomxf_metadata_convert_lut_design_data_to_json(&r, b, s);
        });
    });
}

// Size limits and an unknown unit lead to the JSON library through DoesNotFit, whereas an unknown
// device type is thrown as an error and has no fallback.
std::string ancillaryDeviceText(const AncillaryDevice& d)
{
    const SetWriter w{"ulvomxf_metadata_convert_ancillary_device_to_json", "Failed to create JSON string for Ancillary Device"};
    return setText(w, d, [&](int& status) {
        ulvomxf_ancillary_device_t r{};
        putText(r.anc_device_id, d.ancDeviceID);
        putOptionalText(r.anc_device_serial_number, r.anc_device_serial_number_present, d.ancDeviceSerialNumber);
        putOptionalText(r.anc_device_name, r.anc_device_name_present, d.ancDeviceName);
        putOptionalText(r.anc_device_display_name, r.anc_device_display_name_present, d.ancDeviceDisplayName);
        putOptionalText(r.anc_device_description, r.anc_device_description_present, d.ancDeviceDescription);
        putOptionalText(r.anc_device_manufacturer, r.anc_device_manufacturer_present, d.ancDeviceManufacturer);
        putOptionalNumber(r.anc_device_filter_density, r.anc_device_filter_density_present, d.ancDeviceFilterDensity);
        putOptionalNumber(r.anc_device_diopter_value, r.anc_device_diopter_value_present, d.ancDeviceDiopterValue);
        // Indexed by the numeric value of the model's AncillaryDeviceType, so its order must
        // follow that enum. It differs from the table in copyAncillaryDevice, which is indexed by
        // the library's value.
        static constexpr std::uint32_t kTypes[] = {ULVOMXF_ANC_LENS_FRONT_ELEMENT, ULVOMXF_ANC_LENS_REAR_ELEMENT,
                                                   ULVOMXF_ANC_ND_INTERNAL, ULVOMXF_ANC_ND_SLOT_IN_SINGLE,
                                                   ULVOMXF_ANC_SLOT_IN_SINGLE};
        const auto type = static_cast<std::size_t>(d.ancDeviceType);
        if (type >= std::size(kTypes))
            DALV_THROW(INVALID_VALUE,
                       "Unable to convert to ancillary device JSON - unknown value for ancillary device type.");
        r.anc_device_type = kTypes[type];
        // An empty list is written like an absent one, with a count of 0.
        if (d.ancDeviceValueType && !d.ancDeviceValueType->empty()) {
            // Tested before the loop, because value_type_count indexes the fixed array without a
            // further check.
            if (d.ancDeviceValueType->size() > std::size(r.value_types))
                throw DoesNotFit{};
            // Indexed by the model's Unit, whose order places Bit first and None between Meter and
            // Radian. The library's order, used by kUnits on the reading side, starts with None.
            static constexpr std::uint32_t kUnits[] = {ULVOMXF_UNIT_BIT,   ULVOMXF_UNIT_HERTZ,  ULVOMXF_UNIT_KELVIN,
                                                       ULVOMXF_UNIT_METER, ULVOMXF_UNIT_NONE,   ULVOMXF_UNIT_RADIAN,
                                                       ULVOMXF_UNIT_SECOND, ULVOMXF_UNIT_VOLT};
            for (const AncillaryDeviceDynamicValueType& t : *d.ancDeviceValueType) {
                // The running count doubles as the index of the next free element and is raised at
                // the end of the loop body, once the element is complete.
                ulvomxf_anc_value_type_t& v = r.value_types[r.value_type_count];
                v.index = t.index;
                putText(v.name, t.name);
                if (t.ratio) {
                    v.ratio = mxfRationalFromString(*t.ratio);
                    v.ratio_present = 1;
                }
                const auto unit = static_cast<std::size_t>(t.unit);
                if (unit >= std::size(kUnits))
                    throw DoesNotFit{};
                v.unit = kUnits[unit];
                putOptionalNumber(v.max_value, v.max_value_present, t.maxValue);
                putOptionalNumber(v.min_value, v.min_value_present, t.minValue);
                if (t.distinguishedValue) {
                    // Keeps distinguished_count within its array during the loop below, where it
                    // serves as the index.
                    if (t.distinguishedValue->size() > std::size(v.distinguished))
                        throw DoesNotFit{};
                    for (const DistinguishedValue& dv : *t.distinguishedValue) {
                        putText(v.distinguished[v.distinguished_count].signal, dv.signal);
                        v.distinguished[v.distinguished_count].value = toFloat(dv.value);
                        ++v.distinguished_count;
                    }
                }
                ++r.value_type_count;
            }
        }
        return libraryText(kAncillaryTextBuffer, status, [&](char* b, std::uint32_t s) {
            return ulvomxf_metadata_convert_ancillary_device_to_json(&r, b, s);
        });
    });
}

// Turns the status of the library conversion into an exception, so putItem can write its three
// texts without checking each one.
void toUtf16(ulvomxf_utf16_string_t& out, const char* text)
{
    const ulvomxf_status_t status = ulvomxf_metadata_convert_cstr_to_utf16(text, &out);
    if (status != 0)
        DALV_THROW(INVALID_VALUE, "Error calling ulvomxf_metadata_convert_cstr_to_utf16(): " << status << "("
                                                                                            << ulvomxf_strerror(status)
                                                                                            << ")");
}

// Fills the next free slot. The steps are ordered so that an exception cannot leak memory: the
// limits and the text conversions, which may throw, come before the payload buffer is allocated.
void putItem(ulvomxf_descriptive_metadata_t& list, const char* name, const char* schemaUri, const std::string& payload)
{
    if (list.count >= kItemSlots)
        DALV_THROW(INVALID_VALUE, "Static metadata holds more descriptive sets than the " << kItemSlots
                                                                                         << " an MXF clip holds.");
    if (payload.size() > UINT32_MAX)
        DALV_THROW(INVALID_VALUE, "Descriptive set " << name << " of " << payload.size() << " bytes is too large.");
    ulvomxf_dm_item_t& item = list.items[list.count];
    // Clears the slot, so the payload pointer is null if one of the conversions below throws and
    // the list is then released.
    item = ulvomxf_dm_item_t{};
    toUtf16(item.media_type, "application/json");
    toUtf16(item.name, name);
    toUtf16(item.schema_uri, schemaUri);
    item.schema_uri_present = 1;
    item.present = 1;
    // Allocated with new[] because freeMxfDescriptiveMetadata releases it with delete[]. A payload
    // of size 0 still yields a pointer that can be deleted.
    std::uint8_t* bytes = new std::uint8_t[payload.size()];
    std::memcpy(bytes, payload.data(), payload.size());
    item.payload = bytes;
    item.payload_length = static_cast<std::uint32_t>(payload.size());
    ++list.count; // counted once it owns the payload
}

// Takes the name and schema URI from the set's type, so the two cannot be paired wrongly at the
// call site.
template <typename Set>
void putSet(ulvomxf_descriptive_metadata_t& list, const std::string& payload)
{
    putItem(list, Set::name(), Set::schemaUri(), payload);
}

} // namespace

// For lists created as in toMxf, with new for the list and new[] for the payloads; a list filled
// by other means must not be passed here. A null list is accepted.
void freeMxfDescriptiveMetadata(ulvomxf_descriptive_metadata_t* list) noexcept
{
    if (list == nullptr)
        return;
    // Visits all slots rather than just the counted ones. Unused slots hold null from the zeroed
    // list, and deleting null has no effect.
    for (ulvomxf_dm_item_t& item : list->items)
        delete[] item.payload;
    delete list;
}

// The order of the statements fixes the order of the items in the clip. More sets than the list
// has slots make putItem throw, and an error in any set abandons the whole list.
DescriptiveMetadataPtr toMxf(const StaticMetadata& m)
{
    // Owned by the smart pointer from the start and zeroed, so count begins at 0 and the payload
    // pointers at null.
    DescriptiveMetadataPtr list(new ulvomxf_descriptive_metadata_t{});
    const DescriptiveMetadataSets& sets = m.descriptiveMetadataSets;
    if (sets.cameraDevice)
        putSet<MetadataSets::CameraDevice>(*list, cameraDeviceText(*sets.cameraDevice));
    if (sets.lensDevice)
        putSet<MetadataSets::LensDevice>(*list, lensDeviceText(*sets.lensDevice));
    if (sets.lensConverter)
        putSet<MetadataSets::LensConverter>(*list, lensConverterText(*sets.lensConverter));
    if (sets.recordingMedium)
        putSet<MetadataSets::RecordingMedium>(*list, recordingMediumText(*sets.recordingMedium));
    if (sets.slateInfo)
        putSet<MetadataSets::SlateInfo>(*list, slateInfoText(*sets.slateInfo));
    if (sets.frameline)
        putSet<MetadataSets::FrameLine>(*list, frameLineText(*sets.frameline));
    // One entry yields at most one item: look parameters take precedence over design data when
    // both are set, and an entry with neither writes nothing.
    for (const Lut3DDesignEntry& entry : m.color.lut3DDesign) {
        if (entry.ulvoVideoParametersGen2)
            putSet<MetadataSets::UlvoVideoParametersGen2>(*list, videoParametersText(*entry.ulvoVideoParametersGen2));
        else if (entry.custom3dLutDesignData)
            putSet<MetadataSets::Custom3dLutDesignData>(*list, designDataText(*entry.custom3dLutDesignData));
    }
    for (const AncillaryDevice& device : sets.ancillaryDevices)
        putSet<MetadataSets::AncillaryDevice>(*list, ancillaryDeviceText(device));
    return list;
}

} // namespace DalvLib::DescriptiveMxfConverter
