// Clip metadata of a QuickTime camera clip: headers, sample descriptions and metadata items to the
// static sets, the descriptive sets and the per-frame template.
#include "DalvLib/Metadata/Converter/QuicktimeMetadataConverter.h"

#include "DalvLib/ErrorValue.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

namespace DalvLib::QuicktimeMetadataConverter {

using namespace QuicktimeMetadataConverterUtils;
using namespace Metadata;

namespace {

// Prefix of the camera's own keys. Items from other families, such as "com.apple.", are looked up
// by their full key and must not go through ulvoKey.
constexpr const char* kPrefix = "com.ulvo.camera.";

std::string ulvoKey(std::string_view name)
{
    return kPrefix + std::string(name);
}

// Takes the item out of the map, so a second read of the same name gives nullopt. Test with
// items.contains when the item must stay.
std::optional<std::string> optionalText(MetadataItems& items, std::string_view name)
{
    if (std::optional<DataAtomPayload> item = getOptionalMetadataItem(items, ulvoKey(name)))
        return toUtf8String(*item);
    return std::nullopt;
}

// For items a clip has to carry: a missing one ends in the QUICKTIME_ERROR thrown by
// getMetadataItem.
std::string requiredText(MetadataItems& items, std::string_view name)
{
    return toUtf8String(getMetadataItem(items, ulvoKey(name)));
}

// Consumes the item like optionalText. Callers copy the number out only when the item exists, so
// an absent item leaves the target field at its default.
std::optional<std::int32_t> optionalInt32(MetadataItems& items, std::string_view name)
{
    if (std::optional<DataAtomPayload> item = getOptionalMetadataItem(items, ulvoKey(name)))
        return toInt32(*item);
    return std::nullopt;
}

// Unsigned 32-bit read as uint32, signed read as int32; any other type gives fallback.
template <typename T> T integerOf(const DataAtomPayload& item, T fallback)
{
    if (item.type == DataAtomType::BeUnsignedInt)
        return static_cast<T>(toUInt32(item));
    // The cast decides what a negative number becomes: -1 stays -1 for a 64-bit T but turns into
    // 4294967295 for uint32.
    if (item.type == DataAtomType::BeSignedInt)
        return static_cast<T>(toInt32(item));
    return fallback;
}

// Products "in 32 bits": wrapped, never undefined.
std::int32_t wrappingProduct(std::int32_t a, std::int32_t b)
{
    // The multiplication runs on unsigned values because signed overflow is undefined in C++. For
    // example, 65536 * 65536 gives 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// An unsigned decimal the way strtoul reads one: leading blanks skipped, stops at the first other character.
double photoSitesPart(const std::string& part, const std::string& text)
{
    // strtoul sets errno on overflow but does not clear it on success, so a stale ERANGE from an
    // earlier call would otherwise be taken for a failure here.
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(part.c_str(), &end, 10);
    // end still at the start means that no digit was read, as with an empty part. Trailing text is
    // accepted: "1620 px" gives 1620.
    if (end == part.c_str() || errno == ERANGE)
        DALV_THROW(QUICKTIME_ERROR,
            "Quicktime reader: metadata 'com.ulvo.camera.sensor.PhotoSites' holds no sensor size: '" << text << "'");
    return static_cast<double>(static_cast<std::uint32_t>(value));
}

// Works on A to Z alone, independent of the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
std::string asciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Index '1' reads keys such as "com.ulvo.camera.FramelineRect1A.Width". The name and the four
// numbers are all required, so a partly described rectangle throws instead of giving a half-filled
// one.
FrameLineRectangle frameLineRectangle(MetadataItems& items, char index)
{
    const std::string base = std::string("FramelineRect") + index + "A.";
    FrameLineRectangle r;
    r.framelineRectName = requiredText(items, base + "Name");
    r.width = toInt32(getMetadataItem(items, ulvoKey(base + "Width")));
    r.height = toInt32(getMetadataItem(items, ulvoKey(base + "Height")));
    r.left = toInt32(getMetadataItem(items, ulvoKey(base + "Left")));
    r.top = toInt32(getMetadataItem(items, ulvoKey(base + "Top")));
    return r;
}

// Pairs an item name, without the prefix, with the SlateInfo field it fills. toSlateInfo walks the
// rows, so a further optional text needs just a new row and an updated array size.
struct SlateTextRow {
    const char* name;
    std::optional<std::string> SlateInfo::*member;
};

constexpr std::array<SlateTextRow, 8> kSlateTexts = {{
    {"ProductionInfoCinematographer", &SlateInfo::cinematographer},
    {"ProductionInfoDirector", &SlateInfo::director},
    {"ProductionInfoLocation", &SlateInfo::location},
    {"ProductionInfoProduction", &SlateInfo::production},
    {"ProductionInfoCompany", &SlateInfo::productionCompany},
    {"ReelName", &SlateInfo::reelName},
    {"SceneName", &SlateInfo::scene},
    {"TakeName", &SlateInfo::take},
}};

// name is the item to read, without the prefix; key is the full name under which toSlateInfo
// stores the value in the user info list.
struct UserInfoRow {
    const char* name;
    const char* key;
};

constexpr std::array<UserInfoRow, 2> kUserInfo = {{
    {"ProductionInfoUser1", "com.ulvo.metadata.UserInfo1"},
    {"ProductionInfoUser2", "com.ulvo.metadata.UserInfo2"},
}};

// One encoder range of the lens: toLensDevice appends the two endings to name and stores the pair
// through the member pointer.
struct LensLimitRow {
    const char* name; // the keys end in "Min" and "Max"
    std::optional<LensLimits> LensDevice::*member;
};

constexpr std::array<LensLimitRow, 6> kLensLimits = {{
    {"VormEncZoom", &LensDevice::lensMotorRawEncoderLimitsFL},
    {"VormEncFocus", &LensDevice::lensMotorRawEncoderLimitsFocus},
    {"VormEncIris", &LensDevice::lensMotorRawEncoderLimitsIris},
    {"DruvoEncZoom", &LensDevice::lensScaleRawEncoderLimitsFL},
    {"DruvoEncFocus", &LensDevice::lensScaleRawEncoderLimitsFocus},
    {"DruvoEncIris", &LensDevice::lensScaleRawEncoderLimitsIris},
}};

// text is compared exactly, including case. The coding equations are kept beside the color space
// because toMxfGenericData has to set both from the same row.
struct ColorGammaRow {
    const char* text;
    Sdk::ColorSpace colorSpace;
    Mxf::CodingEquations codingEquations;
};

// The color spaces come from function calls, so the table is a local static built on the first
// call rather than a constexpr array. This also keeps it clear of the initialization order between
// source files.
const std::array<ColorGammaRow, 8>& colorGammaTable()
{
    using Mxf::CodingEquations;
    static const std::array<ColorGammaRow, 8> table = {{
        {"TONRA", Sdk::ColorSpace::gamvo3Tonra3(), CodingEquations::ITU709},
        {"LOG-REC709", Sdk::ColorSpace::rec709Bt1886(), CodingEquations::ITU709},
        {"REC-709", Sdk::ColorSpace::rec709Bt1886(), CodingEquations::ITU709},
        {"DCI-P3", Sdk::ColorSpace::p3DciDci(), CodingEquations::ITU709},
        {"dci.p3.gamma26", Sdk::ColorSpace::p3DciDci(), CodingEquations::ITU709},
        {"rec2020.d65.gamma24", Sdk::ColorSpace::rec2020Bt1886(), CodingEquations::ITU2020NCL},
        {"dci.d65.gamma26", Sdk::ColorSpace::p3D65Dci(), CodingEquations::ITU709},
        {"dci.d60.gamma26", Sdk::ColorSpace::p3D60Dci(), CodingEquations::ITU709},
    }};
    return table;
}

// Whole model names in the accepted spellings. The comparison is case-sensitive, which is why each
// name is listed in two forms.
constexpr std::array<std::string_view, 4> kPeltaModels
    = {"ULVO NORDA NIMBO", "ULVO NORDA Nimbo", "ULVO PELTA", "ULVO Pelta"};

} // namespace

// Same consuming read as getOptionalMetadataItem, with absence turned into an error that names the
// full key.
DataAtomPayload getMetadataItem(MetadataItems& items, const std::string& key)
{
    std::optional<DataAtomPayload> item = getOptionalMetadataItem(items, key);
    if (!item)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader: no metadata with name '" << key << "' found.");
    return std::move(*item);
}

// Reading removes the item, so the map shrinks as the conversion proceeds and holds just the items
// not yet read. Two conversions that need the same item therefore cannot both read it; the value
// has to be passed on instead.
std::optional<DataAtomPayload> getOptionalMetadataItem(MetadataItems& items, const std::string& key)
{
    const auto found = items.find(key);
    if (found == items.end())
        return std::nullopt;
    // The payload is moved out before erase, because erase destroys the map element that found
    // refers to.
    DataAtomPayload payload = std::move(found->second);
    items.erase(found);
    return payload;
}

// Both items are taken out before either is tested, so a lone lower or upper limit is dropped from
// the map as well and gives no limits. The order of the two values is not checked.
std::optional<LensLimits> getOptionalLensLimits(
    MetadataItems& items, const std::string& lowerKey, const std::string& upperKey)
{
    std::optional<DataAtomPayload> lower = getOptionalMetadataItem(items, lowerKey);
    std::optional<DataAtomPayload> upper = getOptionalMetadataItem(items, upperKey);
    if (!lower || !upper)
        return std::nullopt;
    LensLimits limits;
    limits.min = toInt32(*lower);
    limits.max = toInt32(*upper);
    return limits;
}

// Nests three areas: the sampled rectangle is centered in the stored frame, and the display
// rectangle is centered in the sampled one. Without a clean aperture the display size equals the
// sampled size and its offsets are 0.
ImageSize toImageSize(
    const VideoSampleDescription& video, const Rectangle& sampledRect, const std::optional<Dimensions>& cleanAperture)
{
    const std::int64_t storedWidth = video.width;
    const std::int64_t storedHeight = video.height;
    const std::int64_t displayWidth = cleanAperture ? cleanAperture->width : sampledRect.width;
    const std::int64_t displayHeight = cleanAperture ? cleanAperture->height : sampledRect.height;
    ImageSize size;
    size.storedSize = {storedHeight, storedWidth};
    // The initializers are positional: height, horizontal offset, vertical offset, width. With
    // 1088 stored and 1080 sampled lines the vertical offset is (1088 - 1080) / 2 = 4; an odd
    // difference loses its half line.
    size.sampledRect = {sampledRect.height, (storedWidth - sampledRect.width) / 2,
        (storedHeight - sampledRect.height) / 2, sampledRect.width};
    size.displayRect.height = displayHeight;
    size.displayRect.width = displayWidth;
    // These offsets count from the sampled rectangle, not from the stored frame. A clean aperture
    // of 1888 x 1062 in 1920 x 1080 gives left 16 and top 9.
    size.displayRect.left = (sampledRect.width - displayWidth) / 2;
    size.displayRect.top = (sampledRect.height - displayHeight) / 2;
    // The display aspect ratio is the size ratio times the pixel aspect ratio: 1920 x 1080 with
    // 2:1 pixels gives 3840:1080, that is 32:9.
    const Rational display(static_cast<std::int32_t>(displayWidth), static_cast<std::uint32_t>(displayHeight));
    const Rational& pixel = video.pixelAspectRatio;
    size.displayRect.aspectRatio
        = Rational(wrappingProduct(display.numerator(), pixel.numerator()), display.denominator() * pixel.denominator())
              .toString();
    size.frameLayout = video.progressive ? FrameLayout::FullFrame : FrameLayout::SeparateFields;
    return size;
}

// The media UUID may be stored as a number or as text: a number becomes its decimal digits, text
// is taken as it is. An item of another type is still removed from the map but leaves clipUMID
// unset.
ClipInfo toClipInfo(const VideoSampleDescription& video, const MovieHeader& movie, std::uint32_t frameCount,
    std::uint32_t startTimecodeFrame, MetadataItems& items)
{
    ClipInfo info;
    info.videoCodec = toVideoCodec(video.compressorName);
    info.clipDuration = frameCount;
    // 0 is the QuickTime epoch itself: the time was never set.
    if (movie.creationTime != 0)
        info.clipCreationTime = timeToString(movie.creationTime);
    if (std::optional<DataAtomPayload> uuid = getOptionalMetadataItem(items, "com.apple.finalcutstudio.media.uuid")) {
        if (uuid->type == DataAtomType::BeUnsignedInt)
            info.clipUMID = std::to_string(toUInt32(*uuid));
        else if (uuid->type == DataAtomType::Utf8)
            info.clipUMID = toUtf8String(*uuid);
    }
    info.clipStartFrameNumber = startTimecodeFrame;
    return info;
}

// The rate is time units per second divided by time units per frame: a time scale of 24000 with a
// frame duration of 1001 gives 24000/1001, about 23.976 frames per second. Drop-frame counting is
// recorded separately and does not change this ratio.
ProjectRate toProjectRate(const TimecodeSampleDescription& timecode)
{
    ProjectRate rate;
    rate.dropframe = timecode.dropFrame;
    rate.timebase = Rational(static_cast<std::int32_t>(timecode.timeScale), timecode.frameDuration).toString();
    return rate;
}

// All three items are required. The camera model is consumed here, so toSensorDevice and
// usesPeltaAtomLayout take it as an argument instead of reading it from the map.
CameraDevice toCameraDevice(MetadataItems& items)
{
    CameraDevice camera;
    camera.cameraModel = requiredText(items, "CameraModel");
    camera.cameraSerialNumber = requiredText(items, "CameraSerialNumber");
    camera.cameraSoftwarePackageName = requiredText(items, "SupVersion");
    return camera;
}

SensorDevice toSensorDevice(MetadataItems& items, std::string_view cameraModel)
{
    SensorDevice sensor;
    // The model is searched for a part of its name, case-sensitively, and the first match decides.
    // Any other model gets the plain sensor name.
    if (cameraModel.find("Brisk") != std::string_view::npos)
        sensor.sensorName = "Kavri III K2X";
    else if (cameraModel.find("Ostrel") != std::string_view::npos)
        sensor.sensorName = "Kavri III K3X";
    else
        sensor.sensorName = "Kavri III";
    if (std::optional<std::string> photoSites = optionalText(items, "sensor.PhotoSites")) {
        // "2880x1620" splits into width 2880 and height 1620. Without an 'x', find gives npos,
        // substr(0, npos) is the whole text, and the one number serves as both width and height.
        const std::size_t x = photoSites->find('x');
        const std::string width = photoSites->substr(0, x);
        const std::string height = x == std::string::npos ? *photoSites : photoSites->substr(x + 1);
        sensor.sensorDimensions.width = photoSitesPart(width, *photoSites);
        sensor.sensorDimensions.height = photoSitesPart(height, *photoSites);
    }
    return sensor;
}

// No frame line results when the first file name is missing or is "off" or "none" in any letter
// case. In these cases the rectangle items stay in the map unread.
std::optional<FrameLine> toFrameLine(MetadataItems& items)
{
    const std::optional<std::string> fileName = optionalText(items, "FramelineFileName1");
    if (!fileName)
        return std::nullopt;
    const std::string lower = asciiLower(*fileName);
    if (lower == "off" || lower == "none")
        return std::nullopt;
    FrameLine frameLine;
    // Keeps the spelling of the clip; the lower-case copy serves the test above alone.
    frameLine.framelineFilename = *fileName;
    frameLine.framelineRect.push_back(frameLineRectangle(items, '1'));
    // The second file name is only tested for presence.
    if (items.contains(ulvoKey("FramelineFileName2")))
        frameLine.framelineRect.push_back(frameLineRectangle(items, '2'));
    return frameLine;
}

// Camera index and clip name are required, everything else is optional and leaves its field unset
// when missing.
SlateInfo toSlateInfo(MetadataItems& items)
{
    SlateInfo slate;
    slate.cameraIndex = requiredText(items, "CameraIndex");
    slate.clipName = requiredText(items, "CameraClipName");
    for (const SlateTextRow& row : kSlateTexts)
        if (std::optional<std::string> text = optionalText(items, row.name))
            slate.*row.member = std::move(text);
    // The list is created with the first entry found, so a clip without user info keeps userInfo
    // unset rather than holding an empty list.
    for (const UserInfoRow& row : kUserInfo)
        if (items.contains(ulvoKey(row.name))) {
            if (!slate.userInfo)
                slate.userInfo.emplace();
            // The dereference relies on the contains test just above. optionalText then removes
            // the item, so it has to run once per row.
            slate.userInfo->push_back({row.key, *optionalText(items, row.name)});
        }
    return slate;
}

// The squeeze factor does not come from a lens item but from the pixel aspect ratio of the video,
// so it is set even when the clip has no lens items at all.
LensDevice toLensDevice(MetadataItems& items, const Rational& pixelAspectRatio)
{
    LensDevice lens;
    lens.lensModel = optionalText(items, "LensType");
    // Row "VormEncZoom" reads the items "VormEncZoomMin" and "VormEncZoomMax". A row with one of
    // them missing ends up without limits.
    for (const LensLimitRow& row : kLensLimits)
        lens.*row.member = getOptionalLensLimits(
            items, ulvoKey(std::string(row.name) + "Min"), ulvoKey(std::string(row.name) + "Max"));
    lens.lensSerialNumber = optionalText(items, "LensSerialNumber");
    lens.lensSqueezeFactor = pixelAspectRatio.toString();
    return lens;
}

SensorStateStatic toSensorStateStatic(MetadataItems& items, bool horizontalFlip, bool verticalFlip)
{
    SensorStateStatic state;
    if (std::optional<std::int32_t> exposureIndex = optionalInt32(items, "ExposureIndexAsa"))
        state.exposureIndex = *exposureIndex;
    // Four outcomes: no item leaves imageReversal as it was; an item of a non-integer type, or the
    // value 0 or 1, means no reversal; 12 takes over the flips passed in by the caller; any other
    // number leaves the field as it was.
    if (std::optional<DataAtomPayload> orientation = getOptionalMetadataItem(items, ulvoKey("ImageOrientation"))) {
        if (orientation->type != DataAtomType::BeUnsignedInt && orientation->type != DataAtomType::BeSignedInt) {
            state.imageReversal = {0, 0};
        } else {
            // Read as unsigned, a negative value becomes a large number that matches none of the
            // cases below.
            const std::uint32_t value = integerOf<std::uint32_t>(*orientation, 0);
            if (value == 0 || value == 1)
                state.imageReversal = {0, 0};
            else if (value == 12)
                state.imageReversal = {horizontalFlip ? 1 : 0, verticalFlip ? 1 : 0};
        }
    }
    return state;
}

// Describes the picture as 10-bit coded video. Apart from the two 4444 codecs, which carry full
// horizontal chroma, every codec passed in is treated as 4:2:2, hence the factor 2.
MxfGenericData toMxfGenericData(MetadataItems& items, VideoCodec videoCodec)
{
    MxfGenericData data;
    NativePictureEssenceDescriptor& picture = data.nativePictureEssenceDescriptor;
    picture.type = ToString(PictureEssenceDescriptorType::Coded);
    picture.componentDepth = 10;
    NativeCoded coded;
    coded.horizontalSubsampling
        = videoCodec == VideoCodec::AppleProRes4444 || videoCodec == VideoCodec::AppleProRes4444XQ ? 1 : 2;
    coded.verticalSubsampling = 1;
    NativeMpeg mpeg;
    // The levels belong to the 10-bit component depth set above; a different depth would need
    // different numbers.
    mpeg.blackRefLevel = 64;
    mpeg.whiteRefLevel = 940;
    mpeg.colorRange = 897;
    coded.mpeg = mpeg;
    // A missing item leaves color space and coding equations unset, while an unknown text throws,
    // so a new camera setting is noticed instead of being mislabeled.
    if (std::optional<std::string> gamma = optionalText(items, "ColorGammaSxS")) {
        const auto& table = colorGammaTable();
        const auto row
            = std::find_if(table.begin(), table.end(), [&](const ColorGammaRow& r) { return *gamma == r.text; });
        if (row == table.end())
            DALV_THROW(QUICKTIME_ERROR, "Quicktime reader: unexpected color space '" << *gamma << "' in ColorGammaSxS");
        picture.colorSpace = row->colorSpace;
        coded.codingEquations = row->codingEquations;
    }
    // Assigned last because this copies coded: the MPEG levels and the coding equations have to be
    // in it by now, or they would be missing from the result.
    picture.coded = coded;
    return data;
}

RecordingMedium toRecordingMedium(MetadataItems& items)
{
    RecordingMedium medium;
    medium.mediumSerialNumber = optionalText(items, "SxsSerialNumber");
    return medium;
}

// The item acts as a switch: any non-zero value selects UVNR1 with the fixed strength 2.5, and the
// number itself is not passed on. A missing item or one of a non-integer type counts as 0 and
// gives Off with strength 0.
Texture toTexture(MetadataItems& items)
{
    std::int64_t denoising = 0;
    // The 64-bit type holds both the signed and the unsigned 32-bit range without changing the
    // value.
    if (std::optional<DataAtomPayload> item = getOptionalMetadataItem(items, ulvoKey("ImageDenoising")))
        denoising = integerOf<std::int64_t>(*item, 0);
    TextureGen1 gen1;
    gen1.textureGen1NoiseReduction.noiseReductionMode
        = denoising != 0 ? Sdk::NoiseReductionMode::UVNR1 : Sdk::NoiseReductionMode::Off;
    gen1.textureGen1NoiseReduction.noiseReductionStrength = denoising != 0 ? 2.5 : 0.0;
    Texture texture;
    texture.textureGen1 = gen1;
    return texture;
}

// Needs the complete model name, unlike the partial match in toSensorDevice: a name with anything
// appended does not count as Pelta.
bool usesPeltaAtomLayout(std::string_view cameraModel)
{
    return std::find(kPeltaModels.begin(), kPeltaModels.end(), cameraModel) != kPeltaModels.end();
}

// A clip without the item counts as version 1 in either layout.
std::int32_t getDynamicMetadataVersion(MetadataItems& items, bool peltaLayout)
{
    const std::optional<std::int32_t> version = optionalInt32(items, "DynamicMetadataVersion");
    if (!version)
        return 1;
    // For Pelta, 3 and 65536 are both mapped to 1, and other numbers are returned without a range
    // check. The caller therefore has to deal with values outside 1 to 3 for this layout.
    if (peltaLayout)
        return *version == 3 || *version == 65536 ? 1 : *version;
    if (*version < 1 || *version > 3)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader: unexpected dynamic metadata version");
    return *version;
}

// Fills in the values that come from the clip's items rather than from the per-frame atoms. A
// missing item leaves its field at the default.
DynamicMetadata toDynamicMetadataTemplate(MetadataItems& items)
{
    DynamicMetadata metadata;
    if (std::optional<std::int32_t> kelvin = optionalInt32(items, "WhiteBalanceKelvin"))
        metadata.whiteBalance.colorTemperature = *kelvin;
    if (std::optional<std::int32_t> tint = optionalInt32(items, "WhiteBalanceTintCc"))
        metadata.whiteBalance.whiteBalanceTint = *tint;
    // The item counts thousandths, so 600 means 0.6. The division runs in single precision and is
    // widened afterwards, so the stored double is about 0.60000002; dividing in double would
    // change the output.
    if (std::optional<std::int32_t> density = optionalInt32(items, "NdFilterDensity"))
        metadata.filter.ndFilterDensity = static_cast<double>(static_cast<float>(*density) / 1000.0f);
    if (std::optional<std::int32_t> type = optionalInt32(items, "NdFilterType"))
        metadata.filter.ndFilterIndex = *type;
    if (std::optional<std::int32_t> fps = optionalInt32(items, "SensorFps")) {
        // SensorFps counts thousandths of a frame per second, ShutterAngle tenths of a degree.
        metadata.sensorState.sensorSampleRate = Rational(*fps, 1000).toString();
        // Exposure time is (angle / 3600) / (fps / 1000) seconds, which reduces to angle * 10 /
        // (fps * 36). 180 degrees at 24 fps arrive as 1800 and 24000 and give 18000 / 864000 =
        // 1/48 s. The angle is read inside this branch because it yields no time without a frame
        // rate.
        if (std::optional<std::int32_t> angle = optionalInt32(items, "ShutterAngle"))
            metadata.sensorState.exposureTime
                = Rational(wrappingProduct(*angle, 10), static_cast<std::uint32_t>(*fps) * 36u).toString();
    }
    return metadata;
}

// Accepts two spellings; a missing item or any other text means metric.
bool isImperialUnitPreference(MetadataItems& items)
{
    const std::optional<std::string> unit = optionalText(items, "UnitPreference");
    return unit && (*unit == "imperial" || *unit == "Imperial");
}

} // namespace DalvLib::QuicktimeMetadataConverter
