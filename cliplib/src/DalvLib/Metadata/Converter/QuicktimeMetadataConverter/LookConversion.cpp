// The look items of a QuickTime camera clip (ASC CDL, look information, 3D LUTs, video parameters,
// design data) to the Color set. Every binary item is checked for its minimum size before a field is read.
#include "DalvLib/Metadata/Converter/QuicktimeMetadataConverter.h"

#include "DalvLib/ErrorValue.h"
#include "Input/BigEndianReader.h"

#include <array>

namespace DalvLib::QuicktimeMetadataConverter {

using namespace QuicktimeMetadataConverterUtils;
using namespace Metadata;
using Input::BigEndianReader;

namespace {

// Shared by the minimum size check and the three length checks in toLookInfo.
constexpr const char* kLookInfoSizeText = "Quicktime reader: size of look info does not match buffer size.";
constexpr const char* kLutSizeText = "Quicktime reader error: size of the 3D LUT does not match the mesh point count.";

// In bytes, not characters: designEntry cuts the text at this position.
constexpr std::size_t kDesignKeySize = 64;
constexpr std::uint64_t kLookNameCapacity = 64;

// Fails unless the item holds at least minimum bytes.
BigEndianReader itemReader(std::span<const std::uint8_t> data, std::uint64_t minimum, const std::string& text)
{
    BigEndianReader in(data, text);
    in.need(0, minimum);
    return in;
}

double f32At(const BigEndianReader& in, std::uint64_t offset)
{
    return static_cast<double>(in.f32(offset));
}

// Three consecutive 32-bit floats, 12 bytes from offset.
RgbValues rgbAt(const BigEndianReader& in, std::uint64_t offset)
{
    return {f32At(in, offset), f32At(in, offset + 4), f32At(in, offset + 8)};
}

// Six consecutive floats, 24 bytes from offset, stored in the order of the hue circle starting at
// red. The order of the reads is the file layout, so it must not follow the order of the struct.
SaturationByHue hueAt(const BigEndianReader& in, std::uint64_t offset)
{
    SaturationByHue s;
    s.red = f32At(in, offset);
    s.yellow = f32At(in, offset + 4);
    s.green = f32At(in, offset + 8);
    s.cyan = f32At(in, offset + 12);
    s.blue = f32At(in, offset + 16);
    s.magenta = f32At(in, offset + 20);
    return s;
}

// Ties an item key to the fixed identifier under which toColor files the LUT.
struct LutKeyRow {
    const char* key;
    const char* id;
};

constexpr std::array<LutKeyRow, 4> kLutKeys = {{
    {"com.ulvo.camera.look.lut3d", "ulvomxf_llk_3d_lut_rec709"},
    {"com.ulvo.camera.look.lut3d_with_cdl", "ulvomxf_llk_3d_lut_with_cdl_rec709"},
    {"com.ulvo.camera.look.lut3d.master", "ulvomxf_llk_3d_lut_master"},
    {"com.ulvo.camera.look.lut3d_with_cdl.master", "ulvomxf_llk_3d_lut_with_cdl_master"},
}};

// Ties an item key to the function that knows its byte layout. Two of the keys below share the V2
// layout.
struct VideoParameterRow {
    const char* key;
    UlvoVideoParametersGen2 (*convert)(std::span<const std::uint8_t>);
};

constexpr std::array<VideoParameterRow, 3> kVideoParameters = {{
    {"com.ulvo.camera.look.video_param", &toVideoParametersV1},
    {"com.ulvo.camera.look.video_param_with_target_colorspace", &toVideoParametersV2},
    {"com.ulvo.camera.look.video_param_v2", &toVideoParametersV2},
}};

// The first 64 bytes are the key, the rest is the value: 70 bytes of text leave a 6-byte value,
// exactly 64 an empty one. Shorter text has to fail first, since begin() + 64 would lie past its
// end.
Lut3DDesignEntry designEntry(const std::string& text)
{
    if (text.size() < kDesignKeySize)
        DALV_THROW(QUICKTIME_ERROR,
            "Quicktime reader: LUT design data of " << text.size() << " bytes is shorter than its " << kDesignKeySize
                                                    << "-byte key.");
    Custom3dLutDesignData design;
    design.lut3DDesignKey = text.substr(0, kDesignKeySize);
    design.lut3DDesignValue.assign(text.begin() + kDesignKeySize, text.end());
    design.lut3DID = "";
    Lut3DDesignEntry entry;
    entry.custom3dLutDesignData = std::move(design);
    return entry;
}

} // namespace

// The minimum of 44 bytes is the end of the last field read: power starts at 32 and takes 12
// bytes.
Cdl toAscCdl(std::span<const std::uint8_t> data)
{
    const BigEndianReader in = itemReader(data, 44, "Quicktime reader: ASC CDL item too small.");
    Cdl cdl;
    cdl.cdlSaturation = f32At(in, 4);
    cdl.cdlSlope = rgbAt(in, 8);
    cdl.cdlOffset = rgbAt(in, 20);
    cdl.cdlPower = rgbAt(in, 32);
    return cdl;
}

// The layout has a fixed part of 76 bytes: total size at 0, modified flag at 6, name length at 8,
// up to 64 name bytes from 10, note length at 74, and the note from 76. The stored size must equal
// the item size exactly.
LookInfo toLookInfo(std::span<const std::uint8_t> data)
{
    const BigEndianReader in = itemReader(data, 76, kLookInfoSizeText);
    if (in.u32(0) != data.size())
        DALV_THROW(QUICKTIME_ERROR, kLookInfoSizeText);
    LookInfo info;
    info.lookModified = in.u16(6) != 0;
    const std::uint16_t nameLength = in.u16(8);
    // A longer name would run into the note length at offset 74, as 10 + 64 = 74.
    if (nameLength > kLookNameCapacity)
        DALV_THROW(QUICKTIME_ERROR, kLookInfoSizeText);
    if (nameLength != 0)
        info.lookFilename = in.text(10, nameLength);
    const std::uint16_t noteLength = in.u16(74);
    if (noteLength != 0) {
        // The subtraction cannot wrap because at least 76 bytes were required above. In an item of
        // 100 bytes the note may take up to 24; bytes after a shorter note are ignored.
        if (noteLength > data.size() - 76)
            DALV_THROW(QUICKTIME_ERROR, kLookInfoSizeText);
        info.lookNote = in.text(76, noteLength);
    }
    return info;
}

Lut3D toLut3d(std::span<const std::uint8_t> data)
{
    const BigEndianReader in = itemReader(data, 28, "Quicktime reader error: 3D LUT item too small for its header.");
    Lut3D lut;
    // The item's own four-character identifier; toColor replaces it with the one from kLutKeys.
    lut.lut3DID = in.text(4, 4);
    lut.lut3DScalingFactor = in.u32(12);
    lut.lut3DNormalization.gain = f32At(in, 16);
    lut.lut3DNormalization.offset = f32At(in, 20);
    const std::uint64_t meshPoints = in.u16(24);
    lut.lut3DMeshPoints = static_cast<std::int64_t>(meshPoints);
    lut.lut3DSourceColorSpace = Sdk::ColorSpace::gamvo3Tonra3();
    const std::uint64_t nameLength = in.u16(26);
    if (nameLength != 0)
        lut.lut3DTargetColorSpace = toTargetColorSpace(in.text(28, nameLength));
    // 3 x N^3 16-bit samples from the name's end, aligned to 4 bytes; N <= 65535 keeps 6 x N^3 in 64 bits.
    const std::uint64_t samplesStart = (28 + nameLength + 3) & ~std::uint64_t{3};
    // 33 mesh points give 6 * 35937 = 215622 bytes. A name of 5 bytes ends at 33, so the samples
    // start at 36.
    const std::uint64_t sampleBytes = 6 * meshPoints * meshPoints * meshPoints;
    // The start is compared first so that the subtraction cannot wrap. The check also precedes the
    // resize, so a wrong mesh count fails before memory is reserved for it. Extra bytes at the end
    // are accepted.
    if (samplesStart > data.size() || data.size() - samplesStart < sampleBytes)
        DALV_THROW(QUICKTIME_ERROR, kLutSizeText);
    // Stored low byte first; the model holds most significant byte first.
    lut.lut3DData.resize(sampleBytes);
    // Swaps the bytes of each sample: 34 12 in the item becomes 12 34 in the model. sampleBytes is
    // a multiple of 6 and so even, which keeps i + 1 in range.
    for (std::uint64_t i = 0; i < sampleBytes; i += 2) {
        lut.lut3DData[i] = data[samplesStart + i + 1];
        lut.lut3DData[i + 1] = data[samplesStart + i];
    }
    return lut;
}

// The short layout ends at 16 + 24 = 40 bytes. It has no gamma and no per-channel video values, so
// those fields keep their defaults.
UlvoVideoParametersGen2 toVideoParametersV1(std::span<const std::uint8_t> data)
{
    const BigEndianReader in = itemReader(data, 40, "Quicktime reader: video parameters item too small.");
    UlvoVideoParametersGen2 p;
    p.knee = f32At(in, 4);
    p.blackGamma = f32At(in, 8);
    p.saturation = f32At(in, 12);
    p.saturationByHue = hueAt(in, 16);
    return p;
}

// Not an extension of V1 at the same offsets: knee starts at 8 instead of 4, and gamma sits
// between black gamma and saturation. Reading an item with the wrong function would shift the
// values without an error unless the item is too short.
UlvoVideoParametersGen2 toVideoParametersV2(std::span<const std::uint8_t> data)
{
    const BigEndianReader in = itemReader(data, 84, "Quicktime reader: video parameters item too small.");
    UlvoVideoParametersGen2 p;
    p.knee = f32At(in, 8);
    p.blackGamma = f32At(in, 12);
    p.gamma = f32At(in, 16);
    p.saturation = f32At(in, 20);
    p.saturationByHue = hueAt(in, 24);
    p.videoSlope = rgbAt(in, 48);
    p.videoGamma = rgbAt(in, 60);
    p.videoPedestal = rgbAt(in, 72);
    return p;
}

// Collects the look items into one set and removes them from the map. A malformed item throws and
// ends the conversion; a missing one is passed over.
Color toColor(MetadataItems& items)
{
    Color color;
    color.sceneColorEncoding = {Sdk::Primaries::Gamvo3, Sdk::WhitePoint::D65, Sdk::TransferCurve::Tonra3};
    if (std::optional<DataAtomPayload> cdl = getOptionalMetadataItem(items, "com.apple.proapps.color.asc-cdl")) {
        color.cdl = toAscCdl(cdl->data);
    } else {
        // Without the item the clip has no grade: the identity, not a CDL that turns the picture black.
        color.cdl.cdlSlope = {1.0, 1.0, 1.0};
        color.cdl.cdlPower = {1.0, 1.0, 1.0};
        color.cdl.cdlSaturation = 1.0;
    }
    if (std::optional<DataAtomPayload> info = getOptionalMetadataItem(items, "com.ulvo.camera.look.information")) {
        color.lookInfo = toLookInfo(info->data);
        // A separate name item overrides the file name inside the look information. It is read in
        // this branch alone, so without look information it stays in the map.
        if (std::optional<DataAtomPayload> name = getOptionalMetadataItem(items, "com.ulvo.camera.look.name"))
            color.lookInfo.lookFilename = toUtf8String(*name);
    }
    if (std::optional<DataAtomPayload> design = getOptionalMetadataItem(items, "com.ulvo.camera.look.lut_design_data"))
        color.lut3DDesign.push_back(designEntry(toUtf8String(*design)));
    // Each item found adds its own entry, in table order and after the design data, so an entry
    // holds either design data or video parameters.
    for (const VideoParameterRow& row : kVideoParameters)
        if (std::optional<DataAtomPayload> item = getOptionalMetadataItem(items, row.key)) {
            Lut3DDesignEntry entry;
            entry.ulvoVideoParametersGen2 = row.convert(item->data);
            color.lut3DDesign.push_back(std::move(entry));
        }
    // Any text other than exactly "No" counts as a burned-in look, "no" included. A missing item
    // leaves lookApplied at its default.
    if (std::optional<DataAtomPayload> burnedIn = getOptionalMetadataItem(items, "com.ulvo.camera.LookFileBurnedIn"))
        color.lookApplied = toUtf8String(*burnedIn) != "No";
    for (const LutKeyRow& row : kLutKeys)
        if (std::optional<DataAtomPayload> item = getOptionalMetadataItem(items, row.key)) {
            Lut3D lut = toLut3d(item->data);
            // Identifies the LUT by the key it was stored under, which keeps up to four LUTs of
            // one clip apart whatever identifier their data carries.
            lut.lut3DID = row.id;
            color.lut3D.push_back(std::move(lut));
        }
    return color;
}

} // namespace DalvLib::QuicktimeMetadataConverter
