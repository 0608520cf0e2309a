/*
 * Tests how the look items of a clip, meaning CDL, look information, 3D LUTs and LUT design data,
 * are turned into a Color. The helpers at the top assemble binary items byte by byte, and the
 * tests pass them either to one converter or, inside a MetadataItems map, to toColor, which takes
 * the items it reads out of the map. Many tests damage a valid item at a known offset to pin down
 * the size checks and their messages.
 */
#include "DalvLib/Metadata/Converter/QuicktimeMetadataConverter.h"

#include "QuicktimeItems.h"

#include <gtest/gtest.h>

#include <bit>

using namespace DalvLib;
using namespace DalvLib::Testing;
using namespace DalvLib::Metadata;
using namespace DalvLib::QuicktimeMetadataConverter;
using namespace DalvLib::QuicktimeMetadataConverterUtils;

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

void put32(Bytes& b, std::uint32_t v)
{
    const Bytes four = be32Bytes(v);
    b.insert(b.end(), four.begin(), four.end());
}

// Stores the bit pattern of the float, not a rounded number, high byte first.
void putFloat(Bytes& b, float v)
{
    put32(b, std::bit_cast<std::uint32_t>(v));
}

// The first argument counts bytes, not floats: 4 for the CDL and the first video parameter form, 8
// for the longer form.
Bytes floats(std::uint32_t leadingZeros, std::initializer_list<float> values)
{
    Bytes b(leadingZeros, 0);
    for (float v : values)
        putFloat(b, v);
    return b;
}

// Layout: total size at 0, modified flag at 6, name length at 8, name at 10, note length at 74,
// note at 76. With "Warm" and "for dusk" the item has 76 + 8 = 84 bytes.
Bytes lookInformation(const std::string& name, const std::string& note, bool modified = true)
{
    Bytes b(4, 0);
    put16(b, 0);
    put16(b, modified ? 1 : 0);
    put16(b, static_cast<std::uint16_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    // Pads the name to its 64-byte field so that the note length lands at 74. A longer name would
    // be cut here while its length field kept the full count.
    b.resize(74);
    put16(b, static_cast<std::uint16_t>(note.size()));
    b.insert(b.end(), note.begin(), note.end());
    // The total is known only now, so it replaces the four zero bytes reserved at the start.
    const Bytes size = be32Bytes(static_cast<std::uint32_t>(b.size()));
    for (std::size_t i = 0; i < 4; ++i)
        b[i] = size[i];
    return b;
}

// A LUT item with N mesh points, the target name and samples 0, 1, 2, ... stored low byte first.
Bytes lutItem(std::uint16_t n, const std::string& target, std::size_t extra = 0, std::int64_t shortBy = 0)
{
    // Header offsets: id at 4, scaling factor at 12, gain at 16, offset at 20, mesh points at 24,
    // name length at 26, name from 28. The tests below patch bytes 24 to 27 directly.
    Bytes b(4, 0);
    for (char c : std::string("lutx"))
        b.push_back(static_cast<std::uint8_t>(c));
    put32(b, 0);
    put32(b, 4095);
    putFloat(b, 1.5f);
    putFloat(b, -0.25f);
    put16(b, n);
    put16(b, static_cast<std::uint16_t>(target.size()));
    b.insert(b.end(), target.begin(), target.end());
    // Samples start at a multiple of four. "abc" ends at 31, so one filler byte brings them to 32;
    // the filler isn't counted in the name length.
    while (b.size() % 4 != 0)
        b.push_back(0xee);
    // Three channels for each of n * n * n points: n = 17 gives 14739 samples, or 29478 bytes.
    const std::size_t samples = 3u * n * n * n;
    for (std::size_t i = 0; i < samples; ++i) {
        b.push_back(static_cast<std::uint8_t>(i));
        b.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    // Adds bytes after the samples or cuts some off the end. The sum is made in signed arithmetic
    // because shortBy is signed.
    b.resize(static_cast<std::size_t>(static_cast<std::int64_t>(b.size() + extra) - shortBy), 0x5a);
    return b;
}

TEST(QuicktimeLookConversion, AscCdl)
{
    // After four leading bytes come saturation, then slope, offset and power as r, g, b. The
    // expectations use float literals, since 0.9f widened to double isn't the double 0.9.
    const Cdl cdl = toAscCdl(floats(4, {0.9f, 1.1f, 1.0f, 0.5f, 0.01f, -0.02f, 0.0f, 1.2f, 1.0f, 0.8f}));
    EXPECT_EQ(cdl.cdlSaturation, 0.9f);
    EXPECT_EQ(cdl.cdlSlope.r, 1.1f);
    EXPECT_EQ(cdl.cdlSlope.b, 0.5f);
    EXPECT_EQ(cdl.cdlOffset.g, -0.02f);
    EXPECT_EQ(cdl.cdlPower.r, 1.2f);
    EXPECT_EQ(cdl.cdlPower.b, 0.8f);
    EXPECT_FALSE(cdl.lut3DID);
}

TEST(QuicktimeLookConversion, LookInformationAndName)
{
    MetadataItems items = {{"com.ulvo.camera.look.information", bytesItem(lookInformation("Warm", "for dusk"))}};
    Color color = toColor(items);
    EXPECT_EQ(color.lookInfo.lookFilename, "Warm");
    EXPECT_EQ(color.lookInfo.lookNote, "for dusk");
    EXPECT_TRUE(color.lookInfo.lookModified);
    EXPECT_FALSE(color.lookInfo.lookIntensity);

    items = {{"com.ulvo.camera.look.information", bytesItem(lookInformation("Warm", "for dusk"))},
        {"com.ulvo.camera.look.name", textItem("Warm v2")}};
    color = toColor(items);
    // The separate name item wins over the name inside the look information, while the note still
    // comes from the latter.
    EXPECT_EQ(color.lookInfo.lookFilename, "Warm v2");
    EXPECT_EQ(color.lookInfo.lookNote, "for dusk");

    // The name alone is not read.
    items = {{"com.ulvo.camera.look.name", textItem("Warm v2")}};
    color = toColor(items);
    EXPECT_FALSE(color.lookInfo.lookFilename);
    // An unread item stays in the map.
    EXPECT_EQ(items.size(), 1u);

    // Zero lengths give unset strings, not empty ones.
    const LookInfo bare = toLookInfo(lookInformation("", "", false));
    EXPECT_FALSE(bare.lookFilename);
    EXPECT_FALSE(bare.lookNote);
    EXPECT_FALSE(bare.lookModified);
}

TEST(QuicktimeLookConversion, LookInformationSizes)
{
    const std::string text = "Quicktime reader: size of look info does not match buffer size.";
    // Each item breaks one rule: a stated total of 78 for 77 bytes, a note length of 3 for 2
    // bytes, a name length over 64, and a total that is right but below the 76 fixed bytes. The
    // empty item has no total at all.
    Bytes wrongTotal = lookInformation("a", "b");
    wrongTotal[3] += 1;
    Bytes longNote = lookInformation("a", "bc");
    longNote[75] = 3;
    Bytes longName = lookInformation("a", "");
    longName[9] = 65;
    Bytes shortItem(40, 0);
    shortItem[3] = 40;
    for (const Bytes& item : {wrongTotal, longNote, longName, shortItem, Bytes{}})
        EXPECT_QT_ERROR(toLookInfo(item), QUICKTIME_ERROR, text);
    // A name that fills the whole field has no terminator, so its end comes from the length alone.
    Bytes fullName = lookInformation(std::string(64, 'n'), "");
    EXPECT_EQ(toLookInfo(fullName).lookFilename, std::string(64, 'n'));
}

TEST(QuicktimeLookConversion, BurnedIn)
{
    // Only the exact text "No" means not applied; "no" and an empty text count as applied.
    for (auto [text, applied] :
        {std::pair{"No", false}, std::pair{"Yes", true}, std::pair{"no", true}, std::pair{"", true}}) {
        MetadataItems items = {{"com.ulvo.camera.LookFileBurnedIn", textItem(text)}};
        EXPECT_EQ(toColor(items).lookApplied, applied) << text;
    }
    // A missing item, unlike an empty one, means not applied. The scene color encoding is expected
    // even though no item supplied it.
    MetadataItems none;
    const Color color = toColor(none);
    EXPECT_FALSE(color.lookApplied);
    EXPECT_EQ(color.sceneColorEncoding.sceneColorEncodingPrimaries, Sdk::Primaries::Gamvo3);
    EXPECT_EQ(color.sceneColorEncoding.sceneColorEncodingWhitePoint, Sdk::WhitePoint::D65);
    EXPECT_EQ(color.sceneColorEncoding.sceneColorEncodingTransferCurve, Sdk::TransferCurve::Tonra3);
    EXPECT_FALSE(color.tbcc);
    EXPECT_FALSE(color.videoRenderingVersion);
}

// A clip without the ASC CDL item has no grade: the identity CDL, as the ASC defines it.
TEST(QuicktimeLookConversion, NoCdlItemGivesTheIdentity)
{
    MetadataItems none;
    const Cdl cdl = toColor(none).cdl;
    for (const RgbValues& v : {cdl.cdlSlope, cdl.cdlPower}) {
        EXPECT_EQ(v.r, 1.0);
        EXPECT_EQ(v.g, 1.0);
        EXPECT_EQ(v.b, 1.0);
    }
    EXPECT_EQ(cdl.cdlOffset.r, 0.0);
    EXPECT_EQ(cdl.cdlOffset.g, 0.0);
    EXPECT_EQ(cdl.cdlOffset.b, 0.0);
    EXPECT_EQ(cdl.cdlSaturation, 1.0);
}

TEST(QuicktimeLookConversion, LutSamplesMostSignificantByteFirst)
{
    const Lut3D lut = toLut3d(lutItem(2, "com.apple.proapps.colorspace.rec1886"));
    EXPECT_EQ(lut.lut3DID, "lutx");
    EXPECT_EQ(lut.lut3DMeshPoints, 2);
    EXPECT_EQ(lut.lut3DScalingFactor, 4095);
    EXPECT_EQ(lut.lut3DNormalization.gain, 1.5);
    EXPECT_EQ(lut.lut3DNormalization.offset, -0.25);
    // The item has no field for a source color space, yet this one is expected on the result.
    EXPECT_EQ(lut.lut3DSourceColorSpace, Sdk::ColorSpace::gamvo3Tonra3());
    EXPECT_EQ(lut.lut3DTargetColorSpace, Sdk::ColorSpace::rec709Bt1886());
    // 2 points give 24 samples of two bytes. All are below 256, so each high byte is 0 and must
    // come first, although the item stores it second.
    ASSERT_EQ(lut.lut3DData.size(), 48u);
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(lut.lut3DData[2 * i], 0) << i;
        EXPECT_EQ(lut.lut3DData[2 * i + 1], i) << i;
    }
    const Lut3D big = toLut3d(lutItem(40, ""));
    // 40 points reach samples that use both bytes. Sample 0x1234 is stored as 34 12 and must come
    // out as 12 34.
    EXPECT_EQ(big.lut3DData[2 * 0x1234], 0x12);
    EXPECT_EQ(big.lut3DData[2 * 0x1234 + 1], 0x34);
}

TEST(QuicktimeLookConversion, LutSizes)
{
    // The leading blank belongs to the name. It makes 44 bytes, already a multiple of four, so no
    // filler follows.
    const std::string target = " com.apple.proapps.colorspace.rec2100.d65.pq";
    // 17 points need 29478 sample bytes after the aligned name.
    const Bytes exact = lutItem(17, target);
    EXPECT_EQ(exact.size(), 28 + 44 + 29478u);
    EXPECT_EQ(toLut3d(exact).lut3DTargetColorSpace, Sdk::ColorSpace::rec2020Pq());
    // Extra bytes after the samples are ignored; one byte too few, below, is an error.
    EXPECT_EQ(toLut3d(lutItem(17, target, 9)).lut3DData.size(), 29478u);
    const std::string mismatch = "Quicktime reader error: size of the 3D LUT does not match the mesh point count.";
    EXPECT_QT_ERROR(toLut3d(lutItem(17, target, 0, 1)), QUICKTIME_ERROR, mismatch);
    // The largest mesh a 16-bit count allows, over a few bytes.
    Bytes huge = lutItem(0, "");
    // Raises the mesh count to 65535. That asks for 6 * 65535^3, about 1.7 * 10^15 bytes, which
    // overflows 32 bits, while the item has only its 28-byte header.
    huge[24] = 0xff;
    huge[25] = 0xff;
    EXPECT_QT_ERROR(toLut3d(huge), QUICKTIME_ERROR, mismatch);
    // A name that reaches past the item, and a header cut short.
    Bytes longName = lutItem(0, "abc");
    // A name length of 200 would end at 228 in an item of 32 bytes.
    longName[27] = 200;
    EXPECT_QT_ERROR(
        toLut3d(longName), QUICKTIME_ERROR, "Quicktime reader error: 3D LUT item too small for its header.");
    // One byte less than the fixed header.
    EXPECT_QT_ERROR(
        toLut3d(Bytes(27, 0)), QUICKTIME_ERROR, "Quicktime reader error: 3D LUT item too small for its header.");
    // No name: the samples start at 28 and the target stays unset.
    const Lut3D unnamed = toLut3d(lutItem(1, ""));
    EXPECT_EQ(unnamed.lut3DTargetColorSpace, Sdk::ColorSpace{});
    EXPECT_EQ(unnamed.lut3DData, (Bytes{0, 0, 0, 1, 0, 2}));
    // Zero mesh points are valid and give no samples.
    EXPECT_TRUE(toLut3d(lutItem(0, "")).lut3DData.empty());
}

TEST(QuicktimeLookConversion, TargetColorSpaces)
{
    EXPECT_EQ(toTargetColorSpace("com.apple.proapps.colorspace.dci.p3.gamma26"), Sdk::ColorSpace::p3DciDci());
    EXPECT_EQ(toTargetColorSpace("com.apple.proapps.colorspace.dci.d65.gamma26"), Sdk::ColorSpace::p3D65Dci());
    EXPECT_EQ(toTargetColorSpace("com.apple.proapps.colorspace.dci.d60.gamma26"), Sdk::ColorSpace::p3D60Dci());
    // The HLG name also starts with a blank.
    EXPECT_EQ(toTargetColorSpace(" com.apple.proapps.colorspace.rec2100.d65.hlg"), Sdk::ColorSpace::rec2020Hlg());
    EXPECT_EQ(toTargetColorSpace("com.apple.proapps.colorspace.rec2020.d65.gamma24"), Sdk::ColorSpace::rec2020Bt1886());
    // The PQ name without its leading blank is not in the table.
    EXPECT_QT_ERROR(toLut3d(lutItem(1, "com.apple.proapps.colorspace.rec2100.d65.pq")), QUICKTIME_ERROR,
        "Quicktime reader: unexpected target color space com.apple.proapps.colorspace.rec2100.d65.pq");
}

TEST(QuicktimeLookConversion, FourLutKeysInOrder)
{
    // The items are alike and are listed in another order than the result, so only the ids tell
    // the entries apart.
    MetadataItems items = {{"com.ulvo.camera.look.lut3d_with_cdl.master", bytesItem(lutItem(1, ""))},
        {"com.ulvo.camera.look.lut3d", bytesItem(lutItem(1, ""))},
        {"com.ulvo.camera.look.lut3d.master", bytesItem(lutItem(1, ""))},
        {"com.ulvo.camera.look.lut3d_with_cdl", bytesItem(lutItem(1, ""))}};
    const Color color = toColor(items);
    ASSERT_EQ(color.lut3D.size(), 4u);
    // The id depends on the entry and replaces the "lutx" stored in the item.
    EXPECT_EQ(color.lut3D[0].lut3DID, "ulvomxf_llk_3d_lut_rec709");
    EXPECT_EQ(color.lut3D[1].lut3DID, "ulvomxf_llk_3d_lut_with_cdl_rec709");
    EXPECT_EQ(color.lut3D[2].lut3DID, "ulvomxf_llk_3d_lut_master");
    EXPECT_EQ(color.lut3D[3].lut3DID, "ulvomxf_llk_3d_lut_with_cdl_master");
    EXPECT_TRUE(items.empty());
}

TEST(QuicktimeLookConversion, FourDesignEntries)
{
    // The first 64 characters of the design text are the key and the rest is the value, with no
    // separator between them.
    const std::string key(64, 'k');
    // Short form of 40 bytes: knee at 4, saturation at 12, then six hue values with magenta last.
    const Bytes v1 = floats(4, {0.1f, 0.2f, 0.3f, 1, 2, 3, 4, 5, 6});
    // Long form of 84 bytes: gamma sits before saturation, and slope, gamma and pedestal triples
    // follow the hue values.
    const Bytes v2 = floats(8, {0.1f, 0.2f, 2.4f, 0.3f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    MetadataItems items = {{"com.ulvo.camera.look.lut_design_data", textItem(key + "value")},
        {"com.ulvo.camera.look.video_param", bytesItem(v1)},
        {"com.ulvo.camera.look.video_param_with_target_colorspace", bytesItem(v2)},
        {"com.ulvo.camera.look.video_param_v2", bytesItem(v2)}};
    const Color color = toColor(items);
    ASSERT_EQ(color.lut3DDesign.size(), 4u);
    ASSERT_TRUE(color.lut3DDesign[0].custom3dLutDesignData);
    EXPECT_FALSE(color.lut3DDesign[0].ulvoVideoParametersGen2);
    const Custom3dLutDesignData& design = *color.lut3DDesign[0].custom3dLutDesignData;
    EXPECT_EQ(design.lut3DDesignKey, key);
    EXPECT_EQ(design.lut3DDesignValue, (Bytes{'v', 'a', 'l', 'u', 'e'}));
    EXPECT_EQ(design.lut3DID, "");
    EXPECT_FALSE(design.lut3DFilename);
    // An entry holds either design data or video parameters, so the other member must be empty.
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_FALSE(color.lut3DDesign[i].custom3dLutDesignData);
        ASSERT_TRUE(color.lut3DDesign[i].ulvoVideoParametersGen2);
        EXPECT_FALSE(color.lut3DDesign[i].ulvoVideoParametersGen2->lut3DID);
    }
    const UlvoVideoParametersGen2& p1 = *color.lut3DDesign[1].ulvoVideoParametersGen2;
    EXPECT_EQ(p1.knee, 0.1f);
    EXPECT_EQ(p1.saturation, 0.3f);
    EXPECT_EQ(p1.saturationByHue.magenta, 6.0);
    // The short form carries no gamma or slope, so these stay at 0.0.
    EXPECT_EQ(p1.gamma, 0.0);
    EXPECT_EQ(p1.videoSlope.r, 0.0);
    const UlvoVideoParametersGen2& p2 = *color.lut3DDesign[3].ulvoVideoParametersGen2;
    EXPECT_EQ(p2.gamma, 2.4f);
    EXPECT_EQ(p2.saturationByHue.red, 1.0);
    EXPECT_EQ(p2.videoSlope.r, 7.0);
    EXPECT_EQ(p2.videoGamma.g, 11.0);
    EXPECT_EQ(p2.videoPedestal.b, 15.0);
}

// Every binary item is refused when it is shorter than its fixed fields.
TEST(QuicktimeLookConversion, ShortItemsFail)
{
    struct Row {
        const char* key;
        DataAtomPayload item;
        const char* message;
    };
    // Most rows are one byte below the minimum: 44 for the CDL, 40 and 84 for the two video
    // parameter forms, 64 for the design key. The 40-byte row would do for the short form but not
    // for the form its key selects. The 64-byte design item is long enough and fails on its type
    // instead.
    const Row rows[] = {
        {"com.apple.proapps.color.asc-cdl", bytesItem(Bytes(43, 0)), "Quicktime reader: ASC CDL item too small."},
        {"com.ulvo.camera.look.video_param", bytesItem(Bytes(39, 0)),
            "Quicktime reader: video parameters item too small."},
        {"com.ulvo.camera.look.video_param_v2", bytesItem(Bytes(83, 0)),
            "Quicktime reader: video parameters item too small."},
        {"com.ulvo.camera.look.video_param_with_target_colorspace", bytesItem(Bytes(40, 0)),
            "Quicktime reader: video parameters item too small."},
        {"com.ulvo.camera.look.lut_design_data", textItem(std::string(63, 'k')),
            "Quicktime reader: LUT design data of 63 bytes is shorter than its 64-byte key."},
        {"com.ulvo.camera.look.lut_design_data", bytesItem(Bytes(64, 'k')),
            "DataAtomPayload error: could not convert to utf8"},
        {"com.ulvo.camera.look.lut3d.master", bytesItem(Bytes(10, 0)),
            "Quicktime reader error: 3D LUT item too small for its header."},
    };
    for (const Row& row : rows) {
        // A fresh map for each row, so that nothing left from one failure can affect the next.
        MetadataItems items = {{row.key, row.item}};
        EXPECT_QT_ERROR(toColor(items), QUICKTIME_ERROR, row.message);
    }
}

} // namespace
