/*
 * Converts a version 3 file header into static metadata for the clip and dynamic metadata for one
 * frame. Both converters reset their output and then read the header by field offset, asking it
 * whether a field was recorded; unrecorded fields get a default or stay empty, while unusable
 * identity, geometry or coding values make the static conversion throw. Some static steps build on
 * earlier ones: the aspect ratio needs the display size, and the identification needs the creation
 * time. The look LUT comes last, and a fault in it is logged without losing the rest. Small
 * helpers above the converters decode text, packed digits, fractions and LUT chunks.
 */
#include "DalvLib/Metadata/V3Converters.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/MetadataUtils.h"
#include "Utils/AsciiText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <regex>

namespace DalvLib {

using namespace Metadata;

namespace {

using namespace V3HeaderField;

// Look LUT block layout.
constexpr std::size_t kLutRootSize = 192;
// Within these 12 bytes readLookLut takes the mesh points at 0, the scaling at 4 and the storage
// format at 10; the samples follow directly.
constexpr std::size_t kLutChunkHeader = 12;
// 33 points along each of three axes, three values per point and two bytes per value: 215622
// bytes.
constexpr std::size_t kLutSamples = 33 * 33 * 33 * 3 * 2;

std::string decimal(std::uint64_t value)
{
    return std::to_string(value);
}

// Reduced "n/d" of unsigned values of any size, as the rational type writes it.
std::string rationalText(std::uint64_t numerator, std::uint64_t denominator)
{
    // Tested first, so a zero denominator throws even when the numerator is zero as well.
    if (denominator == 0)
        DALV_THROW(INVALID_VALUE, "denominator zero");
    if (numerator == 0)
        return "0/1";
    // Both values are non-zero here, so the divisor is at least 1. For 23976 over 1000 it is 8,
    // which gives "2997/125".
    const std::uint64_t g = std::gcd(numerator, denominator);
    return decimal(numerator / g) + "/" + decimal(denominator / g);
}

// Treats empty text as not recorded, so callers never store an empty string in an optional field.
std::optional<std::string> optionalText(const UlvoFileHeaderV3& h, std::size_t offset, std::size_t width)
{
    std::string t = h.text(offset, width);
    if (t.empty())
        return std::nullopt;
    return t;
}

// Returns null for a type without an entry, such as 7; the static converter then uses the model
// text from the header.
const char* cameraModelName(std::uint32_t type)
{
    switch (type) {
    case 2: return "ULVO Norda";
    case 3: return "ULVO Norda Ostrel";
    case 4: return "ULVO Norda Nimbo";
    case 5: return "ULVO Pelta";
    case 6: return "ULVO Norda Sollen";
    case 8: return "ULVO Norda Brisk";
    case 9: return "ULVO Norda Nimbo Brisk";
    case 10: return "ULVO Norda Vireo";
    case 11: return "ULVO Norda Tamostrel";
    default: return nullptr;
    }
}

// The recorded set id decides first. Ids 0xF0000000 and 0xFFFFFFFF hand the choice to the camera
// type, so 0xFFFFFFFF with type 9 gives K2X_QVND, and an id not listed gives K3RevB. The sensor
// name in StaticV3Converter::convert tests some of the same ids, so keep the two lists in step.
Sdk::ColorimetricDataSetIdentifier colorimetry(const UlvoFileHeaderV3& h)
{
    using C = Sdk::ColorimetricDataSetIdentifier;
    const std::uint32_t id = h.u32(kColorimetry);
    const std::uint32_t type = h.u32(kCameraType);
    // True only for camera type 2. Filter option 4 is enough by itself, while an unrecorded option
    // counts only together with ND type 1.
    const bool filterTest =
        type == 2 && (h.u16(kFilterOption) == 4 || (h.u16(kNdType) == 1 && !h.recorded16(kFilterOption)));
    switch (id) {
    case 4: case 0x01020001: case 0x01020102: return C::K3X;
    case 0x01020003: case 0x01020104: return type == 9 ? C::K2X_QVND : C::K2X;
    case 2: case 0x01030101: return C::K3RevC_QVND;
    case 0x02010001: case 0x02010002: case 0x02010102: return C::K4RevA;
    case 0x02010003: return C::K4RevA_QVND;
    case 1: case 0x01010101: return filterTest ? C::K3RevB_QVND : C::K3RevB;
    // This id names no concrete set, so it is refused instead of falling to the default below.
    case 0x10000000:
        DALV_THROW(INVALID_VALUE,
                   "Invalid UlvoFileHeaderV3 imageContentInfo.ColorimetricDataSetId value: 'ULVO_CAM_COLORIMETRY_CAMERA_SPECIFIC'.");
    case 0xF0000000: case 0xFFFFFFFF:
        switch (type) {
        case 2: return filterTest ? C::K3RevB_QVND : C::K3RevB;
        case 3: return C::K3X;
        case 4: case 5: return C::K3RevC_QVND;
        case 8: return C::K2X;
        case 9: return C::K2X_QVND;
        default: return C::K3RevB;
        }
    default: return C::K3RevB;
    }
}

// Splits text such as "ABC_11.1x:42" into the package name "11.01.00" and the version
// "11.1.0-x+42". The letters and the build are optional, and a build in the text takes precedence
// over the separate build number field.
void softwareVersion(const UlvoFileHeaderV3& h, CameraDevice& camera)
{
    // Static, so the expression is compiled on the first call only.
    static const std::regex pattern("^[A-Za-z0-9]+_([0-9]+)\\.([0-9]+)([A-Za-z0-9]*)(?::([0-9]+))?$");
    const std::string text = h.text(kSoftwareVersion, 24);
    const bool buildRecorded = h.recorded32(kBuildNumber);
    std::smatch m;
    // Text of another shape is kept whole as the name, and the build number alone, if recorded,
    // becomes the version.
    if (!std::regex_match(text, m, pattern)) {
        camera.cameraSoftwarePackageName = text.empty() ? std::nullopt : std::optional<std::string>(text);
        camera.cameraSoftwarePackageVersion =
            buildRecorded ? std::optional<std::string>(decimal(h.u32(kBuildNumber))) : std::nullopt;
        return;
    }
    std::string build = m[4].matched ? m[4].str() : "";
    if (build.empty() && buildRecorded)
        build = decimal(h.u32(kBuildNumber));
    // The padding to two digits applies to the name only; the version below uses the minor number
    // as it was matched.
    std::string minor = m[2].str();
    if (minor.size() < 2)
        minor.insert(0, 2 - minor.size(), '0');
    camera.cameraSoftwarePackageName = m[1].str() + "." + minor + ".00";
    std::string version = m[1].str() + "." + m[2].str() + ".0";
    if (m[3].length() > 0)
        version += "-" + m[3].str();
    if (!build.empty())
        version += "+" + build;
    camera.cameraSoftwarePackageVersion = version;
}

// Parses "key:value;key:value" and splits at the first colon, so "t:10:30" has the value "10:30".
// A segment with an empty key is skipped, but an empty segment or one without a colon ends the
// parse: "a:1;;b:2" yields just the first pair.
std::vector<UserInfo> userInfo(const UlvoFileHeaderV3& h)
{
    const std::string text = h.text(kUserInfo, 256);
    std::vector<UserInfo> pairs;
    std::size_t start = 0;
    while (start < text.size()) {
        // When no separator is left, find returns npos and the minimum turns it into the text
        // size; start then lands past the end and the loop stops.
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string segment = text.substr(start, end - start);
        const std::size_t colon = segment.find(':');
        if (segment.empty() || colon == std::string::npos)
            break;
        if (colon > 0)
            pairs.push_back({segment.substr(0, colon), segment.substr(colon + 1)});
        start = end + 1;
    }
    return pairs;
}

// The shift binds tighter than the mask, so this picks the four bits that start at the given
// position.
unsigned digit(std::uint32_t field, int bit)
{
    return field >> bit & 0xFu;
}

// Date and time hold one decimal digit per four bits, highest first: 0x20240315 and 0x13450700
// give "2024-03-15T13:45:07.000Z". The lowest byte of the time is not used.
std::string creationTime(const UlvoFileHeaderV3& h)
{
    const std::uint32_t d = h.u32(kDate);
    const std::uint32_t t = h.u32(kTime);
    // Has room for the widest result, where every digit is 15 and the year prints as 16665.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02uT%02u:%02u:%02u.000Z",
                  1000 * digit(d, 28) + 100 * digit(d, 24) + 10 * digit(d, 20) + digit(d, 16),
                  10 * digit(d, 12) + digit(d, 8), 10 * digit(d, 4) + digit(d, 0), 10 * digit(t, 28) + digit(t, 24),
                  10 * digit(t, 20) + digit(t, 16), 10 * digit(t, 12) + digit(t, 8));
    return buffer;
}

// Does no bounds check: the caller must make sure that four bytes exist at the offset. Each byte
// is widened before its shift, because shifting a promoted signed int by 24 could reach the sign
// bit.
std::uint32_t le32(std::span<const std::uint8_t> block, std::size_t offset)
{
    return std::uint32_t{block[offset]} | std::uint32_t{block[offset + 1]} << 8 |
           std::uint32_t{block[offset + 2]} << 16 | std::uint32_t{block[offset + 3]} << 24;
}

// Ends at the width, the end of the block or the first 0x00 or 0xFF, so a field filled to its last
// byte needs no terminator.
std::string blockText(std::span<const std::uint8_t> block, std::size_t offset, std::size_t width)
{
    std::string out;
    for (std::size_t i = 0; i < width && offset + i < block.size(); ++i) {
        if (block[offset + i] == 0x00 || block[offset + i] == 0xFF)
            break;
        out.push_back(static_cast<char>(block[offset + i]));
    }
    return out;
}

// Searches for the row's text anywhere in the name, with case significant, and the first matching
// row wins. A name like "show_p3.d65_v2" gives P3 with D65 and the DCI curve; a name without a
// match gets the same space that readLookLut uses as the LUT's source.
Sdk::ColorSpace targetColorSpace(const std::string& name)
{
    using P = Sdk::Primaries;
    using W = Sdk::WhitePoint;
    using T = Sdk::TransferCurve;
    struct Row {
        const char* texts[2];
        Sdk::ColorSpace space;
    };
    static const Row rows[] = {
        {{"rec1886", nullptr}, {P::Rec709, W::D65, T::BT1886}},
        {{"rec2020", nullptr}, {P::Rec2020, W::D65, T::BT1886}},
        {{"dci.p3", "p3.dci"}, {P::P3, W::DCI, T::DCI}},
        {{"dci.d65", "p3.d65"}, {P::P3, W::D65, T::DCI}},
        {{"dci.d60", "p3.d60"}, {P::P3, W::D60, T::DCI}},
        {{"rec2100.d65.pq", nullptr}, {P::Rec2020, W::D65, T::PQ}},
        {{"rec2100.d65.hlg", nullptr}, {P::Rec2020, W::D65, T::HLG}},
    };
    // Rows with a single spelling hold a null second entry, which must be skipped because
    // std::string::find does not accept a null pointer.
    for (const Row& row : rows)
        for (const char* text : row.texts)
            if (text != nullptr && name.find(text) != std::string::npos)
                return row.space;
    return {P::Gamvo3, W::D65, T::Tonra3};
}

// A chunk [offset, offset + size) must lie inside the block; sums in 64 bits.
void requireInside(std::uint64_t offset, std::uint64_t size, std::size_t blockSize, const char* chunk)
{
    // The subtraction runs only once the offset is known to be within the block, so it can't wrap.
    // With a block of 1000 bytes, offset 900 and size 200, the test is 200 > 100 and throws.
    if (offset > blockSize || size > blockSize - offset)
        DALV_THROW(INVALID_VALUE, "The " << chunk << " chunk (offset " << offset << ", " << size
                                         << " bytes) reaches past the look LUT data of " << blockSize << " bytes.");
}

void readLookLut(const UlvoFileHeaderV3& h, std::span<const std::uint8_t> block, StaticMetadata& m)
{
    // Guarantees that the fixed offsets used below, up to byte 187, can be read without further
    // checks.
    if (block.size() < kLutRootSize)
        DALV_THROW(INVALID_VALUE, "LookLutSize too small, can't even hold an LutRootInformation struct.");
    if (std::memcmp(block.data(), "QRVLUT3D", 8) != 0) {
        std::uint64_t magic = 0;
        // Builds the number from the last byte down, so the first byte in the block ends up as the
        // lowest two hex digits of the message.
        for (int i = 7; i >= 0; --i)
            magic = magic << 8 | block[static_cast<std::size_t>(i)];
        char hex[32];
        std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(magic));
        DALV_THROW(INVALID_VALUE, "Invalid lutRootInfo.MagicNum 0x'" << hex << "'.");
    }
    const std::uint32_t lutOffset = le32(block, 164);
    const std::uint32_t lutSize = le32(block, 168);
    const std::uint32_t designOffset = le32(block, 172);
    const std::uint32_t designSize = le32(block, 176);
    const std::uint32_t noteOffset = le32(block, 180);
    const std::uint32_t noteSize = le32(block, 184);
    // An offset with all bits set marks an absent chunk. Design data and note may be absent, the
    // LUT may not.
    const bool hasDesign = designOffset != 0xFFFFFFFFu;
    const bool hasNote = noteOffset != 0xFFFFFFFFu;
    if (lutOffset == 0xFFFFFFFFu)
        DALV_THROW(INVALID_VALUE, "Invalid LutDataOffset");
    // Added in 64 bits so that large sizes can't wrap. The LUT offset stands for everything ahead
    // of the LUT, and the sizes of the chunks present are added to it: offset 192, a LUT of 215634
    // bytes and a note of 100 need exactly 215926.
    const std::uint64_t needed = std::uint64_t{lutOffset} + lutSize + (hasDesign ? std::uint64_t{designSize} : 0) +
                                 (hasNote ? std::uint64_t{noteSize} : 0);
    if (needed != block.size())
        DALV_THROW(INVALID_VALUE, "LookLutData size discrepancy: v3 Header reads " << block.size()
                                                                                  << " bytes, but lut root info needs "
                                                                                  << needed << ".");
    // A matching total doesn't prove that each chunk fits, as the design and note offsets play no
    // part in the sum.
    requireInside(lutOffset, lutSize, block.size(), "LUT");
    // Makes the chunk header reads and the fixed-size sample span below valid. Surplus bytes after
    // the samples are accepted and ignored.
    if (lutSize < kLutChunkHeader + kLutSamples)
        DALV_THROW(INVALID_VALUE, "The LUT chunk of " << lutSize << " bytes cannot hold 33 x 33 x 33 samples.");
    if (hasDesign)
        requireInside(designOffset, designSize, block.size(), "design data");
    if (hasNote)
        requireInside(noteOffset, noteSize, block.size(), "look note");
    const std::span<const std::uint8_t> chunk = block.subspan(lutOffset, lutSize);
    const std::uint32_t format = std::uint32_t{chunk[10]} | std::uint32_t{chunk[11]} << 8;
    if (format != 0)
        DALV_THROW(INVALID_VALUE, "Unsupported 3D-LUT storage format '" << format << "'.");
    const std::uint32_t scaling = le32(chunk, 4);
    if (scaling != 65535)
        DALV_THROW(INVALID_VALUE, "Unsupported 3D-LUT scaling factor '" << scaling << "'.");
    const std::uint32_t meshPoints = le32(chunk, 0);
    // The sample size constant is built on 33 points per axis, so another mesh size would be cut
    // at the wrong length.
    if (meshPoints != 33)
        DALV_THROW(INVALID_VALUE, "Unexpected 'Meshpoints' value of '" << meshPoints << "' in 'LutChunkHeader' of qrv-file.");

    // First write to the metadata. With all checks done before this point, a rejected LUT block
    // leaves nothing half-stored, and the caller can go on after logging the error.
    m.color.lookInfo.lookFilename = optionalText(h, kLookFileName, 32);
    if (hasNote) {
        const auto note = block.subspan(noteOffset, noteSize);
        m.color.lookInfo.lookNote = std::string(note.begin(), note.end());
    }
    Lut3D lut;
    // Skips the chunk header and takes exactly the bytes of the 33-point mesh.
    const auto samples = chunk.subspan(kLutChunkHeader, kLutSamples);
    lut.lut3DData.assign(samples.begin(), samples.end());
    lut.lut3DID = std::string();
    lut.lut3DMeshPoints = 33;
    lut.lut3DNormalization = {1.0, 0.0};
    lut.lut3DScalingFactor = 65535;
    lut.lut3DSourceColorSpace = {Sdk::Primaries::Gamvo3, Sdk::WhitePoint::D65, Sdk::TransferCurve::Tonra3};
    lut.lut3DTargetColorSpace = targetColorSpace(blockText(block, 100, 64));
    m.color.lut3D.push_back(std::move(lut));
    // An entry is added even without a design chunk, so lut3D and lut3DDesign grow together and
    // equal positions belong to the same LUT.
    Custom3dLutDesignData design;
    design.lut3DCDLApplied = false;
    if (hasDesign) {
        const auto data = block.subspan(designOffset, designSize);
        design.lut3DDesignValue.assign(data.begin(), data.end());
    }
    design.lut3DFilename = blockText(block, 36, 64);
    m.color.lut3DDesign.push_back(Lut3DDesignEntry{std::nullopt, std::move(design)});
}

// A recorded NaN is treated like an unrecorded field, so it can't spread into the colour decision
// values.
double floatOr(const UlvoFileHeaderV3& h, std::size_t offset, double fallback)
{
    const float v = h.f32(offset);
    return !h.recorded32(offset) || std::isnan(v) ? fallback : static_cast<double>(v);
}

} // namespace

// Pass 0 as vrxDecodedDataType for uncompressed frames, and an empty span when the clip has no
// look LUT. Apart from LUT faults, an ErrorValue leaves this function with the metadata partly
// filled, so don't use the output after a throw.
void StaticV3Converter::convert(const UlvoFileHeaderV3& h, std::uint8_t vrxDecodedDataType,
                                std::span<const std::uint8_t> lookLutData, std::uint64_t clipDuration,
                                StaticMetadata& m)
{
    // Clears the previous contents before any check, so they are gone even if the header is
    // rejected.
    m = StaticMetadata{};
    if (std::memcmp(h.bytes.data() + kMagic, "ULVO", 4) != 0)
        DALV_THROW(INVALID_FORMAT, "Invalid vUlvoFileHeaderV3: missing ULVO_MAGIC marker");
    // A header stored in the opposite byte order would read as 0x12345678 here; it is refused
    // because every later integer would be reversed too.
    if (h.u32(kByteOrder) != 0x78563412u)
        DALV_THROW(INVALID_FORMAT, "Invalid UlvoFileHeaderV3: unsupported ByteOrder");
    if (h.u32(kHeaderSize) != 4096)
        DALV_THROW(INVALID_FORMAT, "Invalid UlvoFileHeaderV3: unexpected HeaderSize: " << h.u32(kHeaderSize));
    if (h.u32(kVersion) != 3)
        DALV_THROW(INVALID_FORMAT, "Invalid UlvoFileHeaderV3: unsupported VersionNumber " << h.u32(kVersion)
                                                                                         << ", must be 3.");
    const std::uint32_t cameraType = h.u32(kCameraType);
    // Checked before the type is used for the model name and the colorimetry fallback.
    if (cameraType < 2 || cameraType > 9)
        DALV_THROW(INVALID_FORMAT, "Invalid UlvoFileHeaderV3: invalid CameraTypeID " << cameraType << ", must be between "
                                                                                    << "2" << " and " << "9" << ".");
    // Sets the uncompressed variant of the coding, which a non-zero vrxDecodedDataType replaces
    // further down. The header's own data type must be supported in both cases.
    switch (h.u32(kDataType)) {
    case 1: m.clipInfo.ulvoRawPictureEssenceCoding = Sdk::UlvorawPictureEssenceCoding::PictureCoding12bit; break;
    case 0x42: m.clipInfo.ulvoRawPictureEssenceCoding = Sdk::UlvorawPictureEssenceCoding::PictureCoding12bitReverse; break;
    case 0x44: m.clipInfo.ulvoRawPictureEssenceCoding = Sdk::UlvorawPictureEssenceCoding::PictureCoding13bit; break;
    default:
        DALV_THROW(INVALID_VALUE, "Unsupported UlvoFileHeaderV3 imageDataInfo.DataType value: " << h.u32(kDataType));
    }

    // For fields the geometry can't do without: throws with the field's name when unrecorded, and
    // otherwise returns the value.
    const auto require = [&](std::size_t offset, const char* name) {
        if (!h.recorded32(offset))
            DALV_THROW(INVALID_VALUE, "Invalid UlvoFileHeaderV3 imageDataInfo." << name);
        return h.u32(offset);
    };
    const std::uint32_t width = require(kWidth, "Width");
    const std::uint32_t height = require(kHeight, "Height");
    m.imageSize.storedSize = {height, width};
    const std::uint32_t fullWidth = require(kFullWidth, "FullImage.Width");
    const std::uint32_t fullHeight = require(kFullHeight, "FullImage.Height");
    // When the stored picture fits within the full image, the full image becomes the sampled area
    // and the active area is stored relative to its corner: active left 150 and full left 100 give
    // 50. In the other case the stored size is sampled from 0, 0 and the active offsets are taken
    // unchanged.
    if (width <= fullWidth && height <= fullHeight) {
        const std::uint32_t fullLeft = require(kFullLeft, "FullImage.Left");
        const std::uint32_t fullTop = require(kFullTop, "FullImage.Top");
        m.imageSize.sampledRect = {fullHeight, fullLeft, fullTop, fullWidth};
        // The header words are reinterpreted as signed and subtracted in 64 bits, so a full left
        // of 0xFFFFFFFE counts as -2 and an active left of 10 gives 12.
        m.imageSize.displayRect.left = std::int64_t{static_cast<std::int32_t>(h.u32(kActiveLeft))} -
                                       std::int64_t{static_cast<std::int32_t>(fullLeft)};
        m.imageSize.displayRect.top = std::int64_t{static_cast<std::int32_t>(h.u32(kActiveTop))} -
                                      std::int64_t{static_cast<std::int32_t>(fullTop)};
    } else {
        m.imageSize.sampledRect = {height, 0, 0, width};
        m.imageSize.displayRect.left = require(kActiveLeft, "ActiveImage.Left");
        m.imageSize.displayRect.top = require(kActiveTop, "ActiveImage.Top");
    }
    m.imageSize.displayRect.width = require(kActiveWidth, "ActiveImage.Width");
    m.imageSize.displayRect.height = require(kActiveHeight, "ActiveImage.Height");

    // Texture.
    TextureGen1& gen1 = m.texture.textureGen1.emplace();
    const std::uint32_t noiseMode = h.u32(kNoiseMode);
    const float strength = h.f32(kNoiseStrength);
    const bool strengthKnown = h.recorded32(kNoiseStrength) && !std::isnan(strength);
    if (noiseMode == 1) {
        gen1.textureGen1NoiseReduction.noiseReductionMode = Sdk::NoiseReductionMode::UVNR1;
        // Active noise reduction needs a strength, so 2.5 is supplied when the header has no
        // usable one.
        gen1.textureGen1NoiseReduction.noiseReductionStrength = strengthKnown ? static_cast<double>(strength) : 2.5;
    } else if (noiseMode == 0 || !h.recorded32(kNoiseMode)) {
        // An unrecorded mode counts as off. A usable non-zero strength is still kept, so it isn't
        // lost while the mode is off.
        gen1.textureGen1NoiseReduction.noiseReductionMode = Sdk::NoiseReductionMode::Off;
        if (strengthKnown && strength != 0.0f)
            gen1.textureGen1NoiseReduction.noiseReductionStrength = static_cast<double>(strength);
    } else {
        DALV_THROW(INVALID_VALUE, "Unexpected UlvoFileHeaderV3 textureGen1NoiseReduction.NoiseReductionMode value: "
                                      << noiseMode);
    }
    const std::uint32_t sharpness = h.u32(kSharpness);
    // The scale has two slopes that meet at 100: 0 gives about -5, 100 gives 0 and 300 gives about
    // +5. The float literals are widened on purpose of the arithmetic, so results carry
    // single-precision rounding of the factor.
    const double factor = sharpness < 100 ? static_cast<double>(0.05f) : static_cast<double>(0.025f);
    gen1.textureGen1Sharpening.textureGen1Detail = 0;
    gen1.textureGen1Sharpening.textureGen1Sharpness = (static_cast<double>(sharpness) - 100.0) * factor;
    // Anything but 1, an unrecorded field included, means not applied.
    m.texture.temporalProcessingApplied = h.u32(kTemporal) == 1;

    // Colour filter array.
    const std::uint32_t colorOrder = h.u32(kColorOrder);
    using Cfa = Sdk::ColorFilterArrayLayout;
    // Comes first because bit 0x10 of a recorded variant means no filter array, whatever the
    // colour order says. Further down, a colour order with all bits set is taken as GRBG, and an
    // unknown order throws.
    if (colorOrder == 0x4D4F4E4Fu || (h.recorded16(kVariant) && (h.u16(kVariant) & 0x10u) != 0))
        m.sensorDevice.colorFilterArrayLayout = Cfa::None;
    else if (colorOrder == 0x52474742u)
        m.sensorDevice.colorFilterArrayLayout = Cfa::RGGB;
    else if (colorOrder == 0x47524247u || colorOrder == 0xFFFFFFFFu)
        m.sensorDevice.colorFilterArrayLayout = Cfa::GRBG;
    else if (colorOrder == 0x47425247u)
        m.sensorDevice.colorFilterArrayLayout = Cfa::GBRG;
    else if (colorOrder == 0x42474752u)
        m.sensorDevice.colorFilterArrayLayout = Cfa::BGGR;
    else
        DALV_THROW(INVALID_VALUE, "Unsupported UlvoFileHeaderV3 imageContentInfo.ColorOrder value: " << colorOrder);

    m.whiteBalance.colorimetricDataSetIdentifier = colorimetry(h);
    // Every value other than 2 selects generation 1.
    m.processing.imageProcessingModel = h.u32(kProcessingGen) == 2 ? ImageProcessingModel::ImageProcessingGen2
                                                                    : ImageProcessingModel::ImageProcessingGen1;
    m.processing.minimumRequiredImageProcessingVersion = "2.10.0";
    m.color.sceneColorEncoding = {Sdk::Primaries::Gamvo3, Sdk::WhitePoint::D65, Sdk::TransferCurve::Tonra3};

    // Camera device.
    CameraDevice& camera = m.descriptiveMetadataSets.cameraDevice.emplace();
    const char* model = cameraModelName(cameraType);
    camera.cameraModel = model != nullptr ? model : h.text(kCameraModel, 20);
    // The serial number is never left empty; a dash takes its place when unrecorded.
    camera.cameraSerialNumber = h.recorded32(kSerialNumber) ? decimal(h.u32(kSerialNumber)) : "-";
    softwareVersion(h, camera);
    if (h.recorded16(kVariant))
        camera.cameraVariant = decimal(h.u16(kVariant));

    // Slate.
    SlateInfo& slate = m.descriptiveMetadataSets.slateInfo.emplace();
    // Takes just the first byte of the field as a one-letter index and falls back to "A".
    slate.cameraIndex = h.recorded32(kCameraIndex) ? std::string(1, static_cast<char>(h.bytes[kCameraIndex])) : "A";
    slate.cinematographer = optionalText(h, kCinematographer, 32);
    slate.director = optionalText(h, kDirector, 32);
    slate.production = optionalText(h, kProduction, 32);
    slate.productionCompany = optionalText(h, kProductionCompany, 32);
    slate.reelName = optionalText(h, kReelName, 11);
    slate.scene = optionalText(h, kScene, 16);
    slate.take = optionalText(h, kTake, 8);
    // Keeps three states apart: empty for unrecorded, false for zero and true for anything else.
    if (h.recorded32(kCircleTake))
        slate.circleTake = h.u32(kCircleTake) != 0;
    slate.clipName = h.text(kClipName, 34);
    // A first byte of 0x00 or 0xFF means the field is unused, and the optional stays empty.
    // Otherwise it is set, possibly to an empty list if the text holds no pair.
    if (h.bytes[kUserInfo] != 0x00 && h.bytes[kUserInfo] != 0xFF)
        slate.userInfo = userInfo(h);

    // Frame lines.
    if (!(h.allFF(kFrameLineFolder, 32) && h.allFF(kFrameLineFile, 32))) {
        FrameLine& lines = m.descriptiveMetadataSets.frameline.emplace();
        lines.framelineFilename = h.text(kFrameLineFolder, 32);
        const std::string file = h.text(kFrameLineFile, 32);
        // Joins folder and file with a slash only when both have text, so neither a leading nor a
        // trailing slash appears.
        if (!file.empty()) {
            if (!lines.framelineFilename.empty())
                lines.framelineFilename += "/";
            lines.framelineFilename += file;
        }
        // Six slots of 48 bytes each: usage at 0, name at 4, then left, top, width and height from
        // 36 in steps of two. A slot with 0xFFFF in one of the four is skipped, so an entry's
        // position in the list can differ from its slot number.
        for (std::size_t i = 0; i < 6; ++i) {
            const std::size_t r = kFrameLineRects + 48 * i;
            const std::uint16_t left = h.u16(r + 36), top = h.u16(r + 38), w = h.u16(r + 40), hgt = h.u16(r + 42);
            if (left == 0xFFFF || top == 0xFFFF || w == 0xFFFF || hgt == 0xFFFF)
                continue;
            FrameLineRectangle rect;
            rect.framelineRectName = optionalText(h, r + 4, 32);
            // Usage values other than 1 and 2 count as inactive.
            const std::uint32_t usage = h.u32(r);
            rect.framelineRectUsage = usage == 1   ? FrameLineRectangleUsageType::Master
                                      : usage == 2 ? FrameLineRectangleUsageType::Aux
                                                   : FrameLineRectangleUsageType::Inactive;
            rect.height = hgt;
            rect.left = left;
            rect.top = top;
            rect.width = w;
            lines.framelineRect.push_back(std::move(rect));
        }
    }

    // Lens converter.
    if (h.recorded32(kConverterLength) && h.u32(kConverterLength) != 0) {
        // The physical length decides whether a converter is present at all. Multiplier and light
        // loss are stored in thousandths, so 1400 becomes 1.4.
        LensConverter& converter = m.descriptiveMetadataSets.lensConverter.emplace();
        converter.converterFocalLenMultiplier = h.u32(kConverterMultiplier) / 1000.0;
        converter.converterLightLossFactor = h.u32(kConverterLoss) / 1000.0;
        converter.converterModel = h.text(kConverterModel, 64);
        converter.converterPhysicalLength = h.u32(kConverterLength);
        converter.converterSerialNumber = h.text(kConverterSerial, 64);
    }

    // Lens device.
    LensDevice& lens = m.descriptiveMetadataSets.lensDevice.emplace();
    lens.lensModel = optionalText(h, kLensModel, 32);
    // The minimum sits at the given offset and the maximum two bytes later, while LensLimits takes
    // the maximum first. Equal values span no range and give no limits, which also covers a pair
    // left at all zeros or all ones.
    const auto limits = [&](std::size_t minOffset) -> std::optional<LensLimits> {
        const std::uint16_t mn = h.u16(minOffset), mx = h.u16(minOffset + 2);
        if (mn == mx)
            return std::nullopt;
        return LensLimits{mx, mn};
    };
    // The six pairs follow one another every four bytes, with the three scale ranges ahead of the
    // three motor ranges.
    lens.lensScaleRawEncoderLimitsFocus = limits(964);
    lens.lensScaleRawEncoderLimitsFL = limits(968);
    lens.lensScaleRawEncoderLimitsIris = limits(972);
    lens.lensMotorRawEncoderLimitsFocus = limits(976);
    lens.lensMotorRawEncoderLimitsFL = limits(980);
    lens.lensMotorRawEncoderLimitsIris = limits(984);
    if (h.recorded32(kLensSerial))
        lens.lensSerialNumber = decimal(h.u32(kLensSerial));
    const float squeeze = h.f32(kSqueeze);
    // The lens factor is set only for a usable squeeze, while the aspect ratio below assumes 1.0
    // otherwise.
    const bool squeezeKnown = h.recorded32(kSqueeze) && !std::isnan(squeeze);
    if (squeezeKnown)
        lens.lensSqueezeFactor = MetadataUtils::rationalFromSqueeze(squeeze).toString();

    if (h.recorded32(kChecksumType))
        m.checksumStatic.checksumType = h.u32(kChecksumType) == 1 ? ImageChecksumType::CRC32C : ImageChecksumType::None;

    // Aspect ratio: the nearest integer to squeeze x width, over the height.
    const float product = (squeezeKnown ? squeeze : 1.0f) * static_cast<float>(m.imageSize.displayRect.width);
    // With squeeze 2.0, width 2880 and height 2160, the text is 5760 over 2160, reduced to "8/3".
    // A display height of zero makes rationalText throw.
    const double rounded = std::round(static_cast<double>(product));
    m.imageSize.displayRect.aspectRatio =
        rationalText(static_cast<std::uint64_t>(rounded), static_cast<std::uint64_t>(m.imageSize.displayRect.height));

    // Clip info.
    m.clipInfo.clipCreationTime = creationTime(h);
    m.clipInfo.clipUMID = MetadataConverterUtils::umidToString(h.bytes.data() + kUmid, 32);
    m.clipInfo.videoCodec = vrxDecodedDataType == 0 ? VideoCodec::UlvorawUncompressed : VideoCodec::UlvorawVrx;
    // An unrecorded start frame counts as 0, the same rule the dynamic converter uses for its
    // timecode.
    m.clipInfo.clipStartFrameNumber = h.recorded32(kStartFrame) ? h.u32(kStartFrame) : 0;
    m.clipInfo.clipDuration = static_cast<std::int64_t>(clipDuration);
    // Must run after the header's data type was handled, since it replaces the coding set there
    // with the matching VRX one. A value outside the three listed throws.
    if (vrxDecodedDataType != 0) {
        switch (vrxDecodedDataType) {
        case 1: m.clipInfo.ulvoRawPictureEssenceCoding = Sdk::UlvorawPictureEssenceCoding::PictureCoding12bitVrx; break;
        case 0x42: m.clipInfo.ulvoRawPictureEssenceCoding = Sdk::UlvorawPictureEssenceCoding::PictureCoding12bitReverseVrx; break;
        case 0x44: m.clipInfo.ulvoRawPictureEssenceCoding = Sdk::UlvorawPictureEssenceCoding::PictureCoding13bitVrx; break;
        default: DALV_THROW(INVALID_VALUE, "Invalid VRX decodedDataType: " << unsigned{vrxDecodedDataType});
        }
    }

    // The audio block exists only if the name's first byte is in use.
    if (h.bytes[kAudioFile] != 0x00 && h.bytes[kAudioFile] != 0xFF) {
        Audio& audio = m.audio.emplace();
        audio.audioFileName = std::vector<std::string>{h.text(kAudioFile, 32)};
    }

    const std::uint32_t projectRate = h.u32(kProjectRate);
    // The top bit is the drop-frame flag and the other 31 bits are the rate in thousandths. A word
    // of 0x80000000 plus 29970 gives the timebase "2997/100" with drop-frame set.
    m.projectRate.timebase = rationalText(projectRate & 0x7FFFFFFFu, 1000);
    m.projectRate.dropframe = (projectRate & 0x80000000u) != 0;

    // Recording medium.
    RecordingMedium& medium = m.descriptiveMetadataSets.recordingMedium.emplace();
    // The text serial is preferred. Failing that, the two numbers are written one after the other
    // with no separator, so 12 and 345 read "12345"; if all eight bytes are 0xFF, the serial stays
    // unset.
    if (std::string serial = h.text(kMediumSerialText, 32); !serial.empty())
        medium.mediumSerialNumber = serial;
    else if (!h.allFF(kMediumSerial1, 8))
        medium.mediumSerialNumber = decimal(h.u32(kMediumSerial1)) + decimal(h.u32(kMediumSerial2));
    medium.mediumType = h.text(kMediumType, 32);
    // A renamed "tarsel digital" type still holds that text, so the recorded type decides both.
    const std::string type = asciiLower(medium.mediumType);
    // This rfind call tests the start of the text only. A type that has the phrase further in
    // keeps its own text but still gets the manufacturer below.
    if (type.rfind("tarsel digital", 0) == 0)
        medium.mediumType = "Tarsel Vantrel Drive";
    if (type == "tarsel kestrin drive" || type == "tarsel vantrel drive" || type.find("tarsel digital") != std::string::npos)
        medium.mediumManufacturer = "Quorvel Ltd.";

    // Sensor state.
    m.sensorState.acquisitionRect.left = h.recorded16(kAcqLeft) ? h.i16(kAcqLeft) : 0;
    m.sensorState.acquisitionRect.top = h.recorded16(kAcqTop) ? h.i16(kAcqTop) : 0;
    m.sensorState.acquisitionRect.width = width;
    m.sensorState.acquisitionRect.height = height;
    if (h.recorded32(kMirroring)) {
        // Bit 0 is the horizontal reversal and bit 1 the vertical, so a byte of 2 means vertical
        // only.
        m.sensorState.imageReversal.horizontal = h.bytes[kMirroring] & 1;
        m.sensorState.imageReversal.vertical = h.bytes[kMirroring] >> 1 & 1;
    }
    if (h.recorded32(kPixelMasking))
        m.sensorState.userPixelMasking = UserPixelMasking{h.u32(kPixelMasking) != 0, {}};
    m.sensorState.exposureIndex = h.u32(kExposureIndex);

    const std::uint32_t colorimetryId = h.u32(kColorimetry);
    // The same ids that select K3X and K2X in colorimetry, but without its fallback to the camera
    // type.
    if (colorimetryId == 4 || colorimetryId == 0x01020001 || colorimetryId == 0x01020102)
        m.sensorDevice.sensorName = "Kavri III K3X";
    else if (colorimetryId == 0x01020003 || colorimetryId == 0x01020104)
        m.sensorDevice.sensorName = "Kavri III K2X";
    else
        m.sensorDevice.sensorName = "Kavri III";

    const std::string modelText = h.text(kCameraModel, 20);
    const std::string versionText = h.text(kSoftwareVersion, 24);
    // The MXF block is created only if there is a model or a version text to put into it.
    if (!modelText.empty() || !versionText.empty()) {
        MxfGenericData& mxf = m.mxfMetadata.emplace();
        NativeIdentification id;
        id.thisGenerationUid = "00000000.00000000.00000000.00000000";
        id.companyName = "ULVO";
        id.productName = modelText;
        id.versionString = versionText;
        id.productUid = "00000000.00000000.00000000.00000000";
        // Copies the text built earlier, so this must stay below the clip info step.
        id.modificationDate = m.clipInfo.clipCreationTime;
        mxf.nativeIdentificationList.insert(mxf.nativeIdentificationList.begin(), id);
    }

    // Slope, offset and power are three floats each, four bytes apart. The fallbacks of 1, 0 and
    // 1, with saturation 1, leave colours unchanged.
    m.color.cdl.cdlSlope = {floatOr(h, kCdlSlope, 1), floatOr(h, kCdlSlope + 4, 1), floatOr(h, kCdlSlope + 8, 1)};
    m.color.cdl.cdlOffset = {floatOr(h, kCdlOffset, 0), floatOr(h, kCdlOffset + 4, 0), floatOr(h, kCdlOffset + 8, 0)};
    m.color.cdl.cdlPower = {floatOr(h, kCdlPower, 1), floatOr(h, kCdlPower + 4, 1), floatOr(h, kCdlPower + 8, 1)};
    m.color.cdl.cdlSaturation = floatOr(h, kCdlSaturation, 1);

    if (!lookLutData.empty()) {
        // The look is an extra: an ErrorValue from its parsing becomes a warning, and the metadata
        // gathered so far is still returned. Other exception types pass through.
        try {
            readLookLut(h, lookLutData, m);
        } catch (const ErrorValue& e) {
            DALV_LOG(Warning, "Invalid LookData: " << e.message());
        }
    }
}

// Expects a header that is known to be version 3, as magic, byte order, size and version are
// tested in StaticV3Converter::convert and not here.
void DynamicV3Converter::convert(std::uint64_t frameNumber, const UlvoFileHeaderV3& h, DynamicMetadata& m)
{
    m = DynamicMetadata{};
    const std::uint32_t type = h.u32(kCameraType);
    const bool nimbo = type == 4 || type == 5 || type == 9;
    // The same ND type gives different indices depending on the camera: type 3 gives index 2 on
    // camera types 4, 5 and 9 but 0 on the others. An ND type not listed gives 0.
    switch (h.u16(kNdType)) {
    // The comparison chain as a whole is the condition of the conditional operator. It mirrors the
    // filter test in colorimetry, so the filter index and the colorimetric set follow the same
    // reading of an unrecorded option.
    case 1: m.filter.ndFilterIndex = type == 2 && (h.u16(kFilterOption) == 4 || !h.recorded16(kFilterOption)) ? 1 : 0; break;
    case 2: m.filter.ndFilterIndex = nimbo ? 1 : 0; break;
    case 3: m.filter.ndFilterIndex = nimbo ? 2 : 0; break;
    case 4: m.filter.ndFilterIndex = type == 4 || type == 5 ? 3 : 0; break;
    case 5: m.filter.ndFilterIndex = type == 9 ? 3 : 0; break;
    default: m.filter.ndFilterIndex = 0; break;
    }
    m.filter.ndFilterDensity = h.recorded16(kNdDensity) ? h.u16(kNdDensity) / 1000.0 : 0.0;

    if (h.recorded16(kPan) || h.recorded16(kTilt) || h.recorded16(kRoll)) {
        // Created when at least one angle is recorded, and the missing ones stay unset. Values are
        // signed tenths, so -155 becomes -15.5.
        Orientation& o = m.positional.orientation.emplace();
        if (h.recorded16(kPan))
            o.pan = h.i16(kPan) / 10.0;
        if (h.recorded16(kTilt))
            o.tilt = h.i16(kTilt) / 10.0;
        if (h.recorded16(kRoll))
            o.roll = h.i16(kRoll) / 10.0;
    }
    if (h.recorded32(kPosX) || h.recorded32(kPosY) || h.recorded32(kPosZ)) {
        Position& p = m.positional.position.emplace();
        // Once a position exists, a missing x or y becomes 0, whereas a missing z stays unset.
        p.posXCoordinate = h.recorded32(kPosX) ? h.u32(kPosX) / 1000.0 : 0.0;
        p.posYCoordinate = h.recorded32(kPosY) ? h.u32(kPosY) / 1000.0 : 0.0;
        if (h.recorded32(kPosZ))
            p.posZCoordinate = h.u32(kPosZ) / 1000.0;
    }
    m.whiteBalance.colorTemperature = h.u32(kColorTemperature);
    m.whiteBalance.whiteBalanceTint = static_cast<double>(h.f32(kTint));

    if (h.u32(kChecksumType) == 1)
        m.checksumDynamic.emplace().checksumValue = h.u32(kChecksum);
    // Independent of the first checksum, so the block may have to be created here with only the
    // secondary value filled in.
    if (h.recorded32(kSecondaryMarker) && h.u32(kSecondaryMarker) != 0) {
        if (!m.checksumDynamic)
            m.checksumDynamic.emplace();
        m.checksumDynamic->secondaryChecksumValue = h.u32(kSecondaryChecksum);
    }

    LensState& lens = m.lensState;
    // The unit field selects the target: zero means imperial, anything else metric. A distance of
    // zero sets neither.
    if (h.recorded32(kFocusUnit) && h.u32(kFocusDistance) != 0) {
        if (h.u32(kFocusUnit) != 0)
            lens.lensFocusDistanceMetric = h.u32(kFocusDistance);
        else
            lens.lensFocusDistanceImperial = h.u32(kFocusDistance);
    }
    // Zero counts as no focal length, while the iris below is kept whenever it was recorded, zero
    // included.
    if (h.u32(kFocalLength) != 0)
        lens.lensFocalLength = h.u32(kFocalLength);
    if (h.recorded32(kIris))
        lens.lensIris = h.u32(kIris);
    const auto raw = [&](std::size_t offset, std::optional<std::int64_t>& out) {
        if (h.recorded16(offset))
            out = h.u16(offset);
    };
    // Scale and motor values alternate here for focus, focal length and iris, two bytes apart,
    // unlike the limits in the static converter, where all scale ranges come first.
    raw(kLensRawValues, lens.lensScaleRawEncoderValueFocus);
    raw(kLensRawValues + 2, lens.lensMotorRawEncoderValueFocus);
    raw(kLensRawValues + 4, lens.lensScaleRawEncoderValueFL);
    raw(kLensRawValues + 6, lens.lensMotorRawEncoderValueFL);
    raw(kLensRawValues + 8, lens.lensScaleRawEncoderValueIris);
    raw(kLensRawValues + 10, lens.lensMotorRawEncoderValueIris);
    if (h.recorded32(kOis))
        lens.lensOISActive = h.u32(kOis) != 0;

    m.sensorState.averagedFrames = 1;
    m.sensorState.exposureIndex = h.u32(kExposureIndex);
    // Stored in millionths, so 20000 becomes "1/50"; the sample rate below is in thousandths, so
    // 24000 becomes "24/1".
    m.sensorState.exposureTime = rationalText(h.u32(kExposureTime), 1000000);
    m.sensorState.sensorSampleRate = rationalText(h.u32(kSensorRate), 1000);

    // A zero in either part counts as no timestamp. The initialiser takes the nanoseconds first.
    if (h.u32(kPtpSeconds) != 0 && h.u32(kPtpNanos) != 0)
        m.ptpTimestamp = PtpTimestamp{h.u32(kPtpNanos), h.u32(kPtpSeconds)};
    m.frameNo = frameNumber;
    // The timecode the clip's start frame and project rate give this frame, as the viewer shows it.
    const std::uint32_t projectRate = h.u32(kProjectRate);
    // A rate of zero has no timecode, so the field stays empty. Masking off the top bit also keeps
    // the value within the signed 32-bit numerator.
    if (const std::uint32_t milli = projectRate & 0x7FFFFFFFu; milli != 0) {
        const std::uint64_t start = h.recorded32(kStartFrame) ? h.u32(kStartFrame) : 0;
        // The clip's start is added to the frame number, so start 100 and frame 5 give the
        // timecode of frame 105.
        m.timecode = MetadataUtils::frameToTimecode(
            start + frameNumber, Rational(static_cast<std::int32_t>(milli), 1000), (projectRate & 0x80000000u) != 0);
    }
}

// Writes two lower-case digits per byte and a dot between groups of four bytes, for example
// "00112233.44556677" for eight bytes.
std::string MetadataConverterUtils::bytesToHexString(const std::uint8_t* bytes, std::size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // Enough for all digits and dots: 32 bytes reserve 72 characters and use 71.
    out.reserve(count * 2 + count / 4);
    for (std::size_t i = 0; i < count; ++i) {
        // Placing the dot before a group, and not before the first, avoids one at either end.
        if (i > 0 && i % 4 == 0)
            out.push_back('.');
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xF]);
    }
    return out;
}

// Checks the length before any byte is read. The caller must supply a pointer to as many bytes as
// the count states.
std::string MetadataConverterUtils::umidToString(const std::uint8_t* bytes, std::size_t count)
{
    if (count != 32)
        DALV_THROW(INVALID_VALUE, "Error converting UMID to string: unexpected size of UMID vector ("
                                      << count << " instead of " << "32" << ").");
    return bytesToHexString(bytes, count);
}

} // namespace DalvLib
