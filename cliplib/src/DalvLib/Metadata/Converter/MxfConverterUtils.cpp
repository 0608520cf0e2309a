/*
 * Translates between what MXF metadata stores (16-byte labels, timestamps, rationals, UTF-16
 * texts, small codes) and the enums, numbers and texts of the model. Labels go through static
 * tables that pair a key's address with an enum value; fromUl serves the reading direction and
 * toUl the writing one. Several labels may read as the same value, so colour spaces and ULVORAW
 * codecs are written by way of finer tables that settle on one label. Hex texts are checked for
 * length first and then decoded digit by digit. Wrong lengths, bad hex digits and unknown codes
 * throw INVALID_VALUE. The functions share nothing but constant tables, so they can be called in
 * any order.
 */
#include "DalvLib/Metadata/Converter/MxfConverterUtils.h"

#include "DalvLib/Metadata/V3Converters.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/Rational.h"
#include "Metadata/Converter/MxfUlTables.h"

#include "ulvomxf/util.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace DalvLib::MxfConverterUtils {

using namespace Metadata;

namespace {

// The two labels that readers meet in older files but that no writer uses; only the label is filled in.
constexpr ulvomxf_key_t makePrivateKey(std::uint8_t b12, std::uint8_t b13, std::uint8_t b14, std::uint8_t b15)
{
    // The braces zero every member before the label goes in, so no part of the key is
    // indeterminate when it is evaluated at compile time.
    ulvomxf_key_t key{};
    // Both private labels share these twelve bytes; the caller supplies the last four.
    const std::uint8_t head[12] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0d, 0x0e, 0x17, 0x04, 0x01};
    for (int i = 0; i < 12; ++i)
        key.ul[i] = head[i];
    key.ul[12] = b12;
    key.ul[13] = b13;
    key.ul[14] = b14;
    key.ul[15] = b15;
    return key;
}

// The two keys differ only in byte 14, 0x03 here and 0x02 below. They sit at namespace scope
// because the tables store their addresses, which must stay valid for the whole run.
constexpr ulvomxf_key_t kPrivateGamvo3Primaries = makePrivateKey(0x03, 0x01, 0x03, 0x01);
constexpr ulvomxf_key_t kPrivateTonra3Transfer = makePrivateKey(0x03, 0x01, 0x02, 0x01);

// Hands on a pointer and a count, so the array has to outlive the call. The table functions pass
// function-local statics; a plain local array would be gone once they return.
template <typename E, std::size_t N>
UlEnumTable<E> view(const std::array<UlEnumEntry<E>, N>& table)
{
    return UlEnumTable<E>(table.data(), table.size());
}

// Accepts both letter cases and returns 0 to 15. The -1 for any other character lets hexByte tell
// a bad digit from a zero.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The byte of two hex digits at text[at], or -1 with the first bad character in bad.
int hexByte(std::string_view text, std::size_t at, char& bad)
{
    // Both characters are read without a bounds check, so callers compare the length of the text
    // before they start. On success bad keeps the value it had.
    const int high = hexDigit(text[at]);
    if (high < 0) {
        bad = text[at];
        return -1;
    }
    const int low = hexDigit(text[at + 1]);
    if (low < 0) {
        bad = text[at + 1];
        return -1;
    }
    // "3a" gives 3 * 16 + 10 = 58. The result is an int so that 0 to 255 stay distinct from the -1
    // for failure.
    return high * 16 + low;
}

// One row joins the stored code and the model value, so that both directions of the conversion
// read the same table and cannot drift apart.
struct FrameLayoutPair {
    std::uint8_t mxf;
    FrameLayout model;
};

// The codes are spelled out next to the enumerators, so reordering the enum does not change what
// is written to a file.
const std::array<FrameLayoutPair, 5>& frameLayoutTable()
{
    static const std::array<FrameLayoutPair, 5> table = {{
        {0, FrameLayout::FullFrame},
        {1, FrameLayout::SeparateFields},
        {2, FrameLayout::SingleField},
        {3, FrameLayout::MixedField},
        {4, FrameLayout::SegmentedFrame},
    }};
    return table;
}

struct LensSourcePair {
    LensScaleRawEncoderSource value;
    std::string_view text;
};

// The string views point at literals, which live as long as the program, so the table needs no
// storage of its own for the texts.
const std::array<LensSourcePair, 2>& lensSourceTable()
{
    static const std::array<LensSourcePair, 2> table = {{
        {LensScaleRawEncoderSource::DRUVO, "DRUVO"},
        {LensScaleRawEncoderSource::ENG, "ENG"},
    }};
    return table;
}

} // namespace

// Label tables ---------------------------------------------------------------------------------------

UlEnumTable<Sdk::Primaries> colorPrimariesTable()
{
    using P = Sdk::Primaries;
    // Three P3 labels collapse to one value here; what sets them apart is the white point, which
    // whitePointTable reads from the same label. A label added here needs a row there too. Keep
    // the array size in step with the rows: extra rows do not compile, but too large a size leaves
    // entries without a label.
    static const std::array<UlEnumEntry<P>, 8> table = {{
        {&ulvomxf_key_ulvo_wide_gamut_3_and_d65_white, P::Gamvo3},
        {&kPrivateGamvo3Primaries, P::Gamvo3},
        {&ulvomxf_key_ulvo_wide_gamut_4_and_d65_white, P::Gamvo4},
        {&ulvomxf_key_itu_r_bt_709_color_primaries, P::Rec709},
        {&ulvomxf_key_itu_r_bt_2020_color_primaries, P::Rec2020},
        {&ulvomxf_key_p3d65_color_primaries, P::P3},
        {&ulvomxf_key_p3d60_color_primaries, P::P3},
        {&ulvomxf_key_p3dci_color_primaries, P::P3},
    }};
    return view(table);
}

// Keyed by the colour primaries labels, since each of them fixes a white point as well. The P3 DCI
// label, for example, reads as P3 in colorPrimariesTable and as DCI here.
UlEnumTable<Sdk::WhitePoint> whitePointTable()
{
    using W = Sdk::WhitePoint;
    static const std::array<UlEnumEntry<W>, 8> table = {{
        {&ulvomxf_key_ulvo_wide_gamut_3_and_d65_white, W::D65},
        {&kPrivateGamvo3Primaries, W::D65},
        {&ulvomxf_key_ulvo_wide_gamut_4_and_d65_white, W::D65},
        {&ulvomxf_key_itu_r_bt_709_color_primaries, W::D65},
        {&ulvomxf_key_itu_r_bt_2020_color_primaries, W::D65},
        {&ulvomxf_key_p3d65_color_primaries, W::D65},
        {&ulvomxf_key_p3d60_color_primaries, W::D60},
        {&ulvomxf_key_p3dci_color_primaries, W::DCI},
    }};
    return view(table);
}

// The Rec. 709 and Rec. 2020 labels both read as BT1886, so the curve alone does not tell which
// label to write. colorSpaceToUls decides that from the primaries.
UlEnumTable<Sdk::TransferCurve> transferCurveTable()
{
    using T = Sdk::TransferCurve;
    static const std::array<UlEnumEntry<T>, 8> table = {{
        {&ulvomxf_key_ulvo_tonra3, T::Tonra3},
        {&kPrivateTonra3Transfer, T::Tonra3},
        {&ulvomxf_key_ulvo_tonra4, T::Tonra4},
        {&ulvomxf_key_itu_r_bt_709_transfer_characteristic, T::BT1886},
        {&ulvomxf_key_itu_r_bt_2020_transfer_characteristic, T::BT1886},
        {&ulvomxf_key_hybrid_log_gamma_oetf_transfer_characteristic, T::HLG},
        {&ulvomxf_key_smpte_st_2084_transfer_characteristic, T::PQ},
        {&ulvomxf_key_gamma_2_6_transfer_characteristic, T::DCI},
    }};
    return view(table);
}

UlEnumTable<Mxf::CodingEquations> codingEquationsTable()
{
    static const std::array<UlEnumEntry<Mxf::CodingEquations>, 2> table = {{
        {&ulvomxf_key_itu_r_bt_709_coding_equations, Mxf::CodingEquations::ITU709},
        {&ulvomxf_key_itu_r_bt_2020_non_constant_luminance_coding_equations, Mxf::CodingEquations::ITU2020NCL},
    }};
    return view(table);
}

// Each value appears once, so a label that was read is also the one written back. A second label
// for an existing value would make the choice in colorimetricDataSetToUl ambiguous.
UlEnumTable<Sdk::ColorimetricDataSetIdentifier> colorimetricDataSetTable()
{
    using C = Sdk::ColorimetricDataSetIdentifier;
    static const std::array<UlEnumEntry<C>, 10> table = {{
        {&ulvomxf_key_colorimetric_data_set_k3revb, C::K3RevB},
        {&ulvomxf_key_colorimetric_data_set_k3revb_qvnd, C::K3RevB_QVND},
        {&ulvomxf_key_colorimetric_data_set_k3revc, C::K3RevC},
        {&ulvomxf_key_colorimetric_data_set_k3revc_qvnd, C::K3RevC_QVND},
        {&ulvomxf_key_colorimetric_data_set_k2x, C::K2X},
        {&ulvomxf_key_colorimetric_data_set_k2x_qvnd, C::K2X_QVND},
        {&ulvomxf_key_colorimetric_data_set_k3x, C::K3X},
        {&ulvomxf_key_colorimetric_data_set_k4, C::K4RevA},
        {&ulvomxf_key_colorimetric_data_set_k4_qvnd, C::K4RevA_QVND},
        {&ulvomxf_key_colorimetric_data_set_camera_specific, C::CameraSpecific},
    }};
    return view(table);
}

// None has a label of its own, so a picture without a filter array is stored explicitly and is not
// treated as an unknown layout.
UlEnumTable<Sdk::ColorFilterArrayLayout> colorFilterArrayLayoutTable()
{
    using L = Sdk::ColorFilterArrayLayout;
    static const std::array<UlEnumEntry<L>, 5> table = {{
        {&ulvomxf_key_cfa_order_green_red_blue_green, L::GRBG},
        {&ulvomxf_key_cfa_order_green_blue_red_green, L::GBRG},
        {&ulvomxf_key_cfa_order_blue_green_green_red, L::BGGR},
        {&ulvomxf_key_cfa_order_red_green_green_blue, L::RGGB},
        {&ulvomxf_key_cfa_order_none, L::None},
    }};
    return view(table);
}

// Many labels to one codec for ULVORAW: four read as UlvorawUncompressed and three as UlvorawVrx.
// The exact coding is lost here and has to be read from the same label with
// ulvorawPictureEssenceCodingFromUl.
UlEnumTable<VideoCodec> videoCodecTable()
{
    using V = VideoCodec;
    static const std::array<UlEnumEntry<V>, 15> table = {{
        {&ulvomxf_key_prores_picture_coding_422_proxy, V::AppleProRes422Proxy},
        {&ulvomxf_key_prores_picture_coding_422_lt, V::AppleProRes422LT},
        {&ulvomxf_key_prores_picture_coding_422, V::AppleProRes422},
        {&ulvomxf_key_prores_picture_coding_422_hq, V::AppleProRes422HQ},
        {&ulvomxf_key_prores_picture_coding_4444, V::AppleProRes4444},
        {&ulvomxf_key_prores_picture_coding_4444_xq, V::AppleProRes4444XQ},
        {&ulvomxf_key_ulvoraw_picture_essence_coding, V::UlvorawUncompressed},
        {&ulvomxf_key_ulvoraw_essence_12_bit_coding, V::UlvorawUncompressed},
        {&ulvomxf_key_ulvoraw_essence_12_bit_reverse_coding, V::UlvorawUncompressed},
        {&ulvomxf_key_ulvoraw_essence_13_bit_coding, V::UlvorawUncompressed},
        {&ulvomxf_key_ulvoraw_essence_12_bit_reverse_high_density_coding, V::UlvorawVrx},
        {&ulvomxf_key_ulvoraw_essence_12_bit_high_density_coding, V::UlvorawVrx},
        {&ulvomxf_key_ulvoraw_essence_13_bit_high_density_coding, V::UlvorawVrx},
        {&ulvomxf_key_ulvocore_cbe_standard_profile, V::UlvocoreCbeStandardProfile},
        {&ulvomxf_key_ulvocore_vbe_standard_profile, V::UlvocoreVbeStandardProfile},
    }};
    return view(table);
}

// Holds the same seven ULVORAW labels as videoCodecTable, but with a value for each, which is what
// makes them writable again. A new ULVORAW label belongs in both tables.
UlEnumTable<Sdk::UlvorawPictureEssenceCoding> ulvorawPictureEssenceCodingTable()
{
    using C = Sdk::UlvorawPictureEssenceCoding;
    static const std::array<UlEnumEntry<C>, 7> table = {{
        {&ulvomxf_key_ulvoraw_picture_essence_coding, C::Uncompressed},
        {&ulvomxf_key_ulvoraw_essence_12_bit_coding, C::PictureCoding12bit},
        {&ulvomxf_key_ulvoraw_essence_12_bit_reverse_coding, C::PictureCoding12bitReverse},
        {&ulvomxf_key_ulvoraw_essence_13_bit_coding, C::PictureCoding13bit},
        {&ulvomxf_key_ulvoraw_essence_12_bit_high_density_coding, C::PictureCoding12bitVrx},
        {&ulvomxf_key_ulvoraw_essence_12_bit_reverse_high_density_coding, C::PictureCoding12bitReverseVrx},
        {&ulvomxf_key_ulvoraw_essence_13_bit_high_density_coding, C::PictureCoding13bitVrx},
    }};
    return view(table);
}

Sdk::Primaries colorPrimariesFromUl(const std::uint8_t* ul)
{
    return fromUl(colorPrimariesTable(), ul, "ColorPrimaries");
}

// Expects the colour primaries label, the same bytes that colorPrimariesFromUl takes.
Sdk::WhitePoint whitePointFromUl(const std::uint8_t* ul)
{
    return fromUl(whitePointTable(), ul, "WhitePoint");
}

Sdk::TransferCurve transferCurveFromUl(const std::uint8_t* ul)
{
    return fromUl(transferCurveTable(), ul, "TransferCurve");
}

// Returns the primaries label first and the transfer label second, as copies of the keys. The
// white point has no label of its own in the result: it only selects among the primaries labels,
// as with P3, where D60, D65 and DCI lead to three different ones.
std::pair<ulvomxf_key_t, ulvomxf_key_t> colorSpaceToUls(Sdk::Primaries primaries, Sdk::WhitePoint whitePoint,
                                                        Sdk::TransferCurve transferCurve)
{
    using P = Sdk::Primaries;
    using W = Sdk::WhitePoint;
    using T = Sdk::TransferCurve;
    // The rows list whole combinations because the parts are not independent: BT1886 is written
    // with the 709 transfer label under Rec709 and with the 2020 label under Rec2020. Neither
    // private key appears, so they are read but not written.
    struct Combination {
        P primaries;
        W whitePoint;
        T transferCurve;
        const ulvomxf_key_t* primariesKey;
        const ulvomxf_key_t* transferKey;
    };
    static const std::array<Combination, 10> table = {{
        {P::Rec709, W::D65, T::BT1886, &ulvomxf_key_itu_r_bt_709_color_primaries,
         &ulvomxf_key_itu_r_bt_709_transfer_characteristic},
        {P::P3, W::D60, T::DCI, &ulvomxf_key_p3d60_color_primaries, &ulvomxf_key_gamma_2_6_transfer_characteristic},
        {P::P3, W::D65, T::DCI, &ulvomxf_key_p3d65_color_primaries, &ulvomxf_key_gamma_2_6_transfer_characteristic},
        {P::P3, W::D65, T::PQ, &ulvomxf_key_p3d65_color_primaries, &ulvomxf_key_smpte_st_2084_transfer_characteristic},
        {P::P3, W::DCI, T::DCI, &ulvomxf_key_p3dci_color_primaries, &ulvomxf_key_gamma_2_6_transfer_characteristic},
        {P::Rec2020, W::D65, T::BT1886, &ulvomxf_key_itu_r_bt_2020_color_primaries,
         &ulvomxf_key_itu_r_bt_2020_transfer_characteristic},
        {P::Rec2020, W::D65, T::HLG, &ulvomxf_key_itu_r_bt_2020_color_primaries,
         &ulvomxf_key_hybrid_log_gamma_oetf_transfer_characteristic},
        {P::Rec2020, W::D65, T::PQ, &ulvomxf_key_itu_r_bt_2020_color_primaries,
         &ulvomxf_key_smpte_st_2084_transfer_characteristic},
        {P::Gamvo3, W::D65, T::Tonra3, &ulvomxf_key_ulvo_wide_gamut_3_and_d65_white, &ulvomxf_key_ulvo_tonra3},
        {P::Gamvo4, W::D65, T::Tonra4, &ulvomxf_key_ulvo_wide_gamut_4_and_d65_white, &ulvomxf_key_ulvo_tonra4},
    }};
    // All three parts must match, and no two rows share the same three, so the order of the rows
    // does not matter.
    for (const Combination& c : table)
        if (c.primaries == primaries && c.whitePoint == whitePoint && c.transferCurve == transferCurve)
            return {*c.primariesKey, *c.transferKey};
    // Reached for sets that are valid one by one but have no row together, such as P3 with D60 and
    // PQ.
    DALV_THROW(INVALID_VALUE, "Unhandled colorspace combination");
}

Mxf::CodingEquations codingEquationsFromUl(const std::uint8_t* ul)
{
    return fromUl(codingEquationsTable(), ul, "CodingEquations");
}

const ulvomxf_key_t& codingEquationsToUl(Mxf::CodingEquations value)
{
    return toUl(codingEquationsTable(), value, "CodingEquations");
}

Sdk::ColorimetricDataSetIdentifier colorimetricDataSetFromUl(const std::uint8_t* ul)
{
    return fromUl(colorimetricDataSetTable(), ul, "ColorimetricDataSet");
}

const ulvomxf_key_t& colorimetricDataSetToUl(Sdk::ColorimetricDataSetIdentifier value)
{
    return toUl(colorimetricDataSetTable(), value, "ColorimetricDataSet");
}

Sdk::ColorFilterArrayLayout colorFilterArrayLayoutFromUl(const std::uint8_t* ul)
{
    return fromUl(colorFilterArrayLayoutTable(), ul, "ColorFilterArrayLayout");
}

const ulvomxf_key_t& colorFilterArrayLayoutToUl(Sdk::ColorFilterArrayLayout value)
{
    return toUl(colorFilterArrayLayoutTable(), value, "ColorFilterArrayLayout");
}

VideoCodec videoCodecFromUl(const std::uint8_t* ul)
{
    return fromUl(videoCodecTable(), ul, "VideoCodec");
}

Sdk::UlvorawPictureEssenceCoding ulvorawPictureEssenceCodingFromUl(const std::uint8_t* ul)
{
    return fromUl(ulvorawPictureEssenceCodingTable(), ul, "ULVORAWPictureEssenceCoding");
}

// ULVORAW codecs need the second argument, because several labels stand for each of them; for the
// other codecs it is ignored.
const ulvomxf_key_t& videoCodecToUl(VideoCodec codec, std::optional<Sdk::UlvorawPictureEssenceCoding> coding)
{
    if (codec == VideoCodec::UlvorawVrx || codec == VideoCodec::UlvorawUncompressed) {
        // Without the coding there is no way to choose, for UlvorawUncompressed, among its four
        // labels, so this throws NOT_FOUND instead of picking one.
        if (!coding)
            DALV_THROW(NOT_FOUND, "For ULVORAW ULVORAWPictureEssenceCoding must be set");
        return toUl(ulvorawPictureEssenceCodingTable(), *coding, "ULVORAWPictureEssenceCoding");
    }
    // Only codecs with a single row in videoCodecTable get this far, so the lookup by value has
    // one possible answer.
    return toUl(videoCodecTable(), codec, "VideoCodec");
}

// Labels and byte texts --------------------------------------------------------------------------------

std::string ulToString(const std::uint8_t ul[16])
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // 32 hex digits and 3 dots make 35 characters.
    out.reserve(35);
    for (std::size_t i = 0; i < 16; ++i) {
        // A dot goes before bytes 4, 8 and 12, giving four groups of eight digits without a dot at
        // either end. ulFromString reads this form back.
        if (i == 4 || i == 8 || i == 12)
            out.push_back('.');
        out.push_back(kDigits[ul[i] >> 4]);
        out.push_back(kDigits[ul[i] & 0xF]);
    }
    return out;
}

std::string ulToString(const std::vector<std::uint8_t>& ul)
{
    // A vector carries its own length, so it can be checked here; the pointer overload has to rely
    // on its caller for 16 bytes.
    if (ul.size() != 16)
        DALV_THROW(INVALID_VALUE, "Error converting Universal Label to string: unexpected size of Universal Label vector ("
                                      << ul.size() << " instead of 16).");
    return MetadataConverterUtils::bytesToHexString(ul.data(), ul.size());
}

// Shared by labels and UMIDs. byteCount must be a positive multiple of 4: the loops work in whole
// groups, and 0 would wrap the length computed below.
std::vector<std::uint8_t> hexGroupsToBytes(std::string_view text, unsigned byteCount)
{
    // Two digits a byte plus one separator between groups: 16 bytes need 4 + 32 - 1 = 35
    // characters, 32 bytes need 8 + 64 - 1 = 71. This check is what lets hexByte index the text
    // freely.
    const std::size_t expected = byteCount / 4 + 2 * std::size_t{byteCount} - 1;
    if (text.size() != expected)
        DALV_THROW(INVALID_VALUE, "Error converting Universal Label from string \"" << text
                                      << "\": unexpected size of Universal Label string (" << text.size()
                                      << " instead of " << expected << ").");
    std::vector<std::uint8_t> out;
    out.reserve(byteCount);
    // Position in the text, moving by nine characters a group: eight digits and a separator. After
    // the last group it ends one past the text, where nothing is read any more.
    std::size_t at = 0;
    for (unsigned group = 0; group < byteCount / 4; ++group) {
        for (int i = 0; i < 4; ++i) {
            char bad = 0;
            const int byte = hexByte(text, at, bad);
            if (byte < 0)
                DALV_THROW(INVALID_VALUE,
                           "Error converting Universal Label from string: invalid character " << bad << " in " << text);
            out.push_back(static_cast<std::uint8_t>(byte));
            at += 2;
        }
        ++at; // the separator, whatever it is
    }
    return out;
}

void ulFromString(std::string_view text, std::uint8_t out[16])
{
    // The whole text is decoded before the copy, so out is untouched when the text is rejected.
    const std::vector<std::uint8_t> bytes = hexGroupsToBytes(text, 16);
    std::memcpy(out, bytes.data(), 16);
}

std::vector<std::uint8_t> ulFromString(std::string_view text)
{
    return hexGroupsToBytes(text, 16);
}

// Takes eight groups of eight digits, 71 characters, and writes out only once all of them have
// been decoded. The caller provides room for 32 bytes.
void umidFromString(std::string_view text, std::uint8_t out[32])
{
    const std::vector<std::uint8_t> bytes = hexGroupsToBytes(text, 32);
    std::memcpy(out, bytes.data(), 32);
}

std::vector<std::uint8_t> umidFromString(std::string_view text)
{
    return hexGroupsToBytes(text, 32);
}

// Puts a space between bytes and not between groups, so its texts do not fit ulFromString;
// dataFromString is the reverse. Zero bytes give an empty text.
std::string dataToString(const std::uint8_t* bytes, std::size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out.push_back(' ');
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xF]);
    }
    return out;
}

void dataFromString(std::string_view text, std::uint8_t* out, std::size_t count)
{
    // n bytes take 3 * n - 1 characters, so "0a 1b 2c" with 8 characters is 3 bytes. Zero is
    // handled apart because 3 * 0 - 1 would wrap around in an unsigned type.
    if (count == 0 ? !text.empty() : text.size() != 3 * count - 1)
        DALV_THROW(INVALID_VALUE,
                   "Error converting data string to data - data array size and string size do not match");
    // Byte i starts at character 3 * i, and the character after its two digits is skipped
    // unchecked. Bytes go straight to out, so those before a bad digit are already written when
    // this throws.
    for (std::size_t i = 0; i < count; ++i) {
        char bad = 0;
        const int byte = hexByte(text, 3 * i, bad);
        if (byte < 0)
            DALV_THROW(INVALID_VALUE, "Error converting data from string: invalid character " << bad << " in " << text);
        out[i] = static_cast<std::uint8_t>(byte);
    }
}

// Texts and numbers --------------------------------------------------------------------------------------

std::string utf16ToString(const ulvomxf_utf16_string_t& text)
{
    // Zero-filled, and its full size is given to the library as the limit for the converted text.
    char buffer[256] = {};
    const ulvomxf_status_t status = ulvomxf_utf16_to_cstr_ascii(&text, buffer, sizeof buffer);
    if (status != 0)
        DALV_THROW(INVALID_VALUE, "Error converting utf16 string: ulvomxf_utf16_to_cstr_ascii() fails with: " << status);
    // strnlen ends at the first NUL or at the end of the buffer, so the read stays in bounds even
    // if no terminator was written.
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

ulvomxf_utf16_string_t stringToUtf16(const std::string& text)
{
    // The text is passed as a C string without a length, so anything after an embedded NUL is not
    // converted.
    ulvomxf_utf16_string_t out{};
    const ulvomxf_status_t status = ulvomxf_cstr_ascii_to_utf16(text.c_str(), &out);
    if (status != 0)
        DALV_THROW(INVALID_VALUE, "Error converting utf16 string: ulvomxf_cstr_ascii_to_utf16() fails with: " << status);
    return out;
}

namespace {

// A zero denominator is caught before a Rational is built. Every such value becomes "0/0",
// whatever its numerator: 5/0 reads back as 0/0.
std::string rationalText(std::int32_t numerator, std::uint32_t denominator)
{
    if (denominator == 0)
        return "0/0";
    return Rational(numerator, denominator).toString();
}

} // namespace

std::string mxfRationalToString(ulvomxf_rational_t value)
{
    // The text is built from a signed numerator, so numerators up to 2147483647 keep their value.
    return rationalText(static_cast<std::int32_t>(value.numerator), value.denominator);
}

std::string mxfRationalToString(ulvomxf_signed_rational_t value)
{
    return rationalText(value.numerator, static_cast<std::uint32_t>(value.denominator));
}

ulvomxf_rational_t mxfRationalFromString(const std::string& text)
{
    // The counterpart of rationalText: this text is taken out before the general parser sees it,
    // so that an unset rational survives the round trip.
    if (text == "0/0")
        return {0, 0};
    const Rational r = MetadataUtils::rationalFromString(text);
    return {static_cast<std::uint32_t>(r.numerator()), r.denominator()};
}

ulvomxf_signed_rational_t mxfSignedRationalFromString(const std::string& text)
{
    // Goes through the unsigned form and back. A negative numerator survives because the casts
    // keep its bits: -1 becomes 4294967295 and then -1 again.
    const ulvomxf_rational_t r = mxfRationalFromString(text);
    return {static_cast<std::int32_t>(r.numerator), static_cast<std::int32_t>(r.denominator)};
}

FrameLayout frameLayoutFromMxf(std::uint8_t value)
{
    for (const FrameLayoutPair& pair : frameLayoutTable())
        if (pair.mxf == value)
            return pair.model;
    // The braces widen the byte to unsigned, since a stream would print a uint8_t as a character
    // and not as a number.
    DALV_THROW(INVALID_VALUE, "Error converting frame layout: invalid value for frame layout: " << unsigned{value});
}

// Searches the same table by its other column, so a layout added there can be both read and
// written.
std::uint8_t frameLayoutToMxf(FrameLayout value)
{
    for (const FrameLayoutPair& pair : frameLayoutTable())
        if (pair.model == value)
            return pair.mxf;
    DALV_THROW(INVALID_VALUE, "Error converting frame layout: invalid value for frame layout");
}

// Times ------------------------------------------------------------------------------------------------------

std::tm timestampToTm(const std::uint8_t* bytes, std::size_t size)
{
    if (size != 8)
        DALV_THROW(INVALID_VALUE, "Error converting an ulvomxf time stamp, the time stamp has the wrong size ("
                                      << size << " instead of 8).");
    // Starts from zeros, and the weekday and day of the year stay that way, so callers should use
    // only the date and time fields. The field values are not checked against the calendar.
    std::tm time{};
    // The year is stored high byte first, while tm counts from 1900: 0x07 0xE8 is 2024 and gives
    // 124.
    time.tm_year = ((bytes[0] << 8) | bytes[1]) - 1900;
    // Months run from 1 to 12 in the timestamp and from 0 to 11 in tm; tmToTimestamp adds the 1
    // back.
    time.tm_mon = bytes[2] - 1;
    time.tm_mday = bytes[3];
    time.tm_hour = bytes[4];
    time.tm_min = bytes[5];
    time.tm_sec = bytes[6];
    // The eighth byte has no place in tm and is dropped here.
    return time;
}

std::vector<std::uint8_t> tmToTimestamp(const std::tm& time)
{
    const int year = time.tm_year + 1900;
    // The casts keep the low eight bits, which splits the year in two: 2024 is 0x07E8 and gives
    // 0x07 and 0xE8. The last byte is always 0, so a fraction held in a timestamp does not survive
    // a round trip through tm.
    return {static_cast<std::uint8_t>(year >> 8),
            static_cast<std::uint8_t>(year),
            static_cast<std::uint8_t>(time.tm_mon + 1),
            static_cast<std::uint8_t>(time.tm_mday),
            static_cast<std::uint8_t>(time.tm_hour),
            static_cast<std::uint8_t>(time.tm_min),
            static_cast<std::uint8_t>(time.tm_sec),
            0};
}

std::string timeToString(const std::tm& time)
{
    std::ostringstream out;
    // The classic locale keeps the digits and separators the same whatever global locale the host
    // program has set.
    out.imbue(std::locale::classic());
    // The fraction is fixed text because tm has no unit below a second. A result looks like
    // 2024-03-05T07:08:09.000Z.
    out << std::put_time(&time, "%FT%T.000Z");
    std::string text = out.str();
    if (!out || text.empty())
        DALV_THROW(INVALID_VALUE, "Error converting time to string");
    // An ordinary result has 24 characters, so neither this cut nor the one at a NUL changes it.
    if (text.size() > 63)
        text.resize(63);
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

std::string timestampToString(const std::uint8_t* bytes, std::size_t size)
{
    return timeToString(timestampToTm(bytes, size));
}

std::vector<std::uint8_t> timeFromString(const std::string& text)
{
    // Reads the form that timeToString writes. The ".000Z" is matched literally, so a text with
    // another fraction fails, while anything after the Z is not looked at.
    std::tm time{};
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> std::get_time(&time, "%Y-%m-%dT%T.000Z");
    // Reaching the end of the text is not an error in itself, so the end-of-file state is left out
    // of the test.
    if (in.fail() || in.bad())
        DALV_THROW(INVALID_VALUE, "Error converting time from string.");
    return tmToTimestamp(time);
}

void timestampFromString(std::uint8_t out[8], const std::string& text)
{
    // Parsing comes first, so out keeps its old bytes when the text is rejected.
    const std::vector<std::uint8_t> bytes = timeFromString(text);
    if (bytes.size() != 8)
        DALV_THROW(MXF_ERROR, "Too many timestamp fields");
    std::memcpy(out, bytes.data(), 8);
}

// Versions ------------------------------------------------------------------------------------------------

void versionToString(std::string& out, const ulvomxf_product_version_t& version)
{
    out.clear();
    // Five numbers in the order that versionFromString expects, which has to change along with
    // this one.
    out += std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch) +
           "." + std::to_string(version.build) + "." + std::to_string(version.release);
}

void versionFromString(const std::string& text, ulvomxf_product_version_t& version)
{
    std::istringstream in(text);
    // Pointers to the fields, in text order, let one loop fill them all.
    std::uint16_t* const parts[] = {&version.major, &version.minor, &version.patch, &version.build, &version.release};
    std::string part;
    for (std::uint16_t* target : parts) {
        // A short text ends the loop early and the fields it does not reach keep their values:
        // "1.2" sets major and minor only. Start from a cleared struct if the rest should be 0.
        if (!std::getline(in, part, '.'))
            return;
        *target = static_cast<std::uint16_t>(std::strtoll(part.c_str(), nullptr, 10));
    }
    // A sixth number is an error, but by now the five fields have been overwritten, so version
    // must not be relied on after the exception.
    if (std::getline(in, part, '.'))
        DALV_THROW(MXF_ERROR, "Version string has to many numbers");
}

// Value maps ---------------------------------------------------------------------------------------------

FrameLineRectangleUsageType frameLineRectangleUsageFromMxf(std::uint32_t value)
{
    // Only 0 to 2 are let through to the cast, which relies on the enumerators having these same
    // numbers. Renumbering the enum would change the file format without a compile error.
    if (value > 2)
        DALV_THROW(INVALID_VALUE, "Unexpected frameline rect usage value " << value);
    return static_cast<FrameLineRectangleUsageType>(value);
}

std::uint32_t frameLineRectangleUsageToMxf(FrameLineRectangleUsageType value)
{
    const auto number = static_cast<std::uint32_t>(value);
    if (number > 2)
        DALV_THROW(INVALID_VALUE, "Unexpected frameline rect usage value");
    return number;
}

// Code 0 stands for no type at all, hence the optional; unlike the usage codes, the numbers are
// mapped one by one and do not depend on the enum's own values.
std::optional<The3DLutDrtType> drtTypeFromMxf(std::int32_t value)
{
    switch (value) {
    case 0: return std::nullopt;
    case 1: return The3DLutDrtType::ULVO;
    case 2: return The3DLutDrtType::Custom;
    default: DALV_THROW(INVALID_VALUE, "Unexpected drt type value " << value);
    }
}

std::int32_t drtTypeToMxf(std::optional<The3DLutDrtType> value)
{
    // An absent type is stored as 0, which drtTypeFromMxf turns back into an empty optional.
    if (!value)
        return 0;
    switch (*value) {
    case The3DLutDrtType::ULVO: return 1;
    case The3DLutDrtType::Custom: return 2;
    }
    // With no default in the switch, a compiler can warn about an enumerator that lacks a case; a
    // value outside the enum ends up here.
    DALV_THROW(INVALID_VALUE, "Unexpected drt type value.");
}

Sdk::NoiseReductionMode noiseReductionModeFromMxf(std::uint32_t value)
{
    // The cast below takes the stored number as the enum value, so a new mode means raising this
    // limit and the one in noiseReductionModeToMxf together.
    if (value > 2)
        DALV_THROW(INVALID_VALUE, "Unexpected noise reduction mode value " << value);
    return static_cast<Sdk::NoiseReductionMode>(value);
}

std::uint32_t noiseReductionModeToMxf(Sdk::NoiseReductionMode value)
{
    const auto number = static_cast<std::uint32_t>(value);
    if (number > 2)
        DALV_THROW(INVALID_VALUE, "Unexpected noise reduction mode value.");
    return number;
}

LensScaleRawEncoderSource lensScaleRawEncoderSourceFromString(std::string_view text)
{
    // The comparison is exact, including case: "ENG" matches and "eng" throws.
    for (const LensSourcePair& pair : lensSourceTable())
        if (pair.text == text)
            return pair.value;
    DALV_THROW(INVALID_VALUE, "Error converting lens scale raw encoder source: invalid value for lens scale raw "
                              "encoder source: "
                                  << text);
}

std::string lensScaleRawEncoderSourceToString(LensScaleRawEncoderSource value)
{
    for (const LensSourcePair& pair : lensSourceTable())
        if (pair.value == value)
            return std::string(pair.text);
    // Reached only for a value without a row in lensSourceTable, so an enumerator added to the
    // type needs a row there before it can be written.
    DALV_THROW(INVALID_VALUE, "Error converting lens scale raw encoder source: invalid value for lens scale raw "
                              "encoder source.");
}

// Converting a double beyond the range of float is undefined in C++, so such values are turned
// into infinity first: 1e39 gives positive infinity. A NaN fails both comparisons and passes
// through the cast as NaN.
float toFloat(double value)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax)
        return std::numeric_limits<float>::infinity();
    if (value < -kMax)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// Rounds to six decimals to drop the digits that widening a float brings in: 0.1f widens to about
// 0.1000000015, is scaled to 100000.0015, rounds to 100000 and comes back as 0.1. Magnitudes under
// half a millionth become zero.
double toRoundedDouble(float value)
{
    return std::round(static_cast<double>(value) * 1000000.0) / 1000000.0;
}

} // namespace DalvLib::MxfConverterUtils
