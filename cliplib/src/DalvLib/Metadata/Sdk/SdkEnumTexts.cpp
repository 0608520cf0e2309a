/*
 * Translates enums to the Image SDK's texts and back, with one small table per enum that serves
 * both directions by linear search. Two policies sit on top of the tables. The lenient one logs a
 * warning on a miss and falls back to the library's own conversion, while the strict one throws
 * INVALID_VALUE. The public overloads merely pair an enum with its table and policy. A ColorSpace
 * is built from three lenient conversions joined by slashes.
 */
#include "DalvLib/Sdk/SdkEnumTexts.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"

#include <UlvoImageSdk/Names.h>

#include <array>

namespace DalvLib::Sdk {

namespace {

namespace Structural = UlvoImageSdk::Metadata::Structural;
namespace RawDecoder = UlvoImageSdk::Transform::UlvoRawDecoder;

// A row points at the SDK's process-lifetime text or at a literal; nothing is copied.
template <typename E>
struct SdkTextRow {
    E value;
    std::string_view text;
};

// N has to equal the number of rows. Too many rows do not compile, but too few do: the remaining
// rows would then hold a zero enum value and an empty text, which the searches could match.
template <typename E, std::size_t N>
using SdkTextTable = std::array<SdkTextRow<E>, N>;

// Each table is built on first use under the runtime's guard for local statics, then only read.
const SdkTextTable<UlvorawPictureEssenceCoding, 6>& essenceCodings()
{
    namespace C = Structural::PictureEssenceCoding;
    using E = UlvorawPictureEssenceCoding;
    // The SDK's name functions supply the first three texts and literals the rest. Both kinds
    // outlive the table, which the string views depend on.
    static const SdkTextTable<E, 6> table = {{
        {E::PictureCoding12bit, C::ulvoraw_uncompressed_12bit()},
        {E::PictureCoding12bitReverse, C::ulvoraw_uncompressed_12bit_reverse()},
        {E::PictureCoding13bit, C::ulvoraw_uncompressed_13bit()},
        {E::PictureCoding12bitVrx, "ulvoraw_compressed_12bit_vrx"},
        {E::PictureCoding12bitReverseVrx, "ulvoraw_compressed_12bit_reverse_vrx"},
        {E::PictureCoding13bitVrx, "ulvoraw_compressed_13bit_vrx"},
    }};
    return table;
}

const SdkTextTable<Primaries, 7>& primaries()
{
    namespace C = Structural::ColorPrimaries;
    static const SdkTextTable<Primaries, 7> table = {{
        {Primaries::Gamvo3, C::gamvo3()},
        {Primaries::Gamvo4, C::gamvo4()},
        {Primaries::Rec709, C::rec709()},
        {Primaries::Rec2020, C::rec2020()},
        {Primaries::P3, C::p3()},
        {Primaries::AP0, C::ap0()},
        {Primaries::None, ""},
    }};
    return table;
}

const SdkTextTable<TransferCurve, 8>& transferCurves()
{
    namespace C = Structural::TransferCurve;
    static const SdkTextTable<TransferCurve, 8> table = {{
        {TransferCurve::BT1886, C::bt1886()},
        {TransferCurve::DCI, C::dci()},
        {TransferCurve::HLG, C::hlg()},
        {TransferCurve::Linear, C::linear()},
        {TransferCurve::Tonra3, C::tonra3()},
        {TransferCurve::Tonra4, C::tonra4()},
        {TransferCurve::PQ, C::pq()},
        {TransferCurve::None, ""},
    }};
    return table;
}

// The alias C is local to each table function, so dci() here is the white point's name and dci()
// in transferCurves() the curve's. Searches stay within one table, so the two cannot be mixed up.
const SdkTextTable<WhitePoint, 4>& whitePoints()
{
    namespace C = Structural::WhitePoint;
    static const SdkTextTable<WhitePoint, 4> table = {{
        {WhitePoint::D60, C::d60()},
        {WhitePoint::D65, C::d65()},
        {WhitePoint::DCI, C::dci()},
        {WhitePoint::None, ""},
    }};
    return table;
}

const SdkTextTable<ColorimetricDataSetIdentifier, 10>& colorimetricDataSets()
{
    namespace C = Structural::ColorimetricDataSet;
    using E = ColorimetricDataSetIdentifier;
    static const SdkTextTable<E, 10> table = {{
        {E::K2X, C::k2_x()},
        {E::K2X_QVND, C::k2_x_qvnd()},
        {E::K3RevB, C::k3_rev_b()},
        {E::K3RevB_QVND, C::k3_rev_b_qvnd()},
        {E::K3RevC, C::k3_rev_c()},
        {E::K3RevC_QVND, C::k3_rev_c_qvnd()},
        {E::K3X, C::k3_x()},
        {E::K4RevA, C::k4_rev_a()},
        {E::K4RevA_QVND, C::k4_rev_a_qvnd()},
        {E::CameraSpecific, C::camera_specific()},
    }};
    return table;
}

const SdkTextTable<NoiseReductionMode, 3>& noiseReductionModes()
{
    namespace C = Structural::NoiseReductionMode;
    // UVNR2 takes its text from a literal, the other two from the SDK's name functions.
    static const SdkTextTable<NoiseReductionMode, 3> table = {{
        {NoiseReductionMode::Off, C::off()},
        {NoiseReductionMode::UVNR1, C::uvnr1()},
        {NoiseReductionMode::UVNR2, "UVNR-2"},
    }};
    return table;
}

const SdkTextTable<ColorFilterArrayLayout, 5>& cfaLayouts()
{
    namespace C = Structural::ColorFilterArrayLayout;
    using E = ColorFilterArrayLayout;
    static const SdkTextTable<E, 5> table = {{
        {E::BGGR, C::bggr()},
        {E::GBRG, C::gbrg()},
        {E::GRBG, C::grbg()},
        {E::None, C::none()},
        {E::RGGB, C::rggb()},
    }};
    return table;
}

// These names come from the raw decoder transform's namespace, not from the structural metadata
// used by most tables above. inputBinnings() does the same.
const SdkTextTable<DebayerMode, 5>& debayerModes()
{
    namespace C = RawDecoder::DebayerMode;
    static const SdkTextTable<DebayerMode, 5> table = {{
        {DebayerMode::VQD5HW, C::vqd5_hw()},
        {DebayerMode::VQD5SW, C::vqd5_sw()},
        {DebayerMode::VQD7HW, C::vqd7_hw()},
        {DebayerMode::VQD7SW, C::vqd7_sw()},
        {DebayerMode::Proxy4x4, C::proxy4x4()},
    }};
    return table;
}

const SdkTextTable<InputBinning, 3>& inputBinnings()
{
    namespace C = RawDecoder::InputBinning;
    static const SdkTextTable<InputBinning, 3> table = {{
        {InputBinning::Off, C::off()},
        {InputBinning::Bin2x2, C::bin2x2()},
        {InputBinning::Bin4x4, C::bin4x4()},
    }};
    return table;
}

const SdkTextTable<BitPackingType, 2>& bitPackingTypes()
{
    namespace C = Structural::BitPackingType;
    static const SdkTextTable<BitPackingType, 2> table = {{
        {BitPackingType::Packed, C::packed()},
        {BitPackingType::UnpackedLsb16bit, C::unpacked_LSB_16bit()},
    }};
    return table;
}

const SdkTextTable<FitAspectMode, 3>& fitAspectModes()
{
    // All three texts are literals here; no SDK name function is involved.
    static const SdkTextTable<FitAspectMode, 3> table = {{
        {FitAspectMode::None, "none"},
        {FitAspectMode::Boxed, "boxed"},
        {FitAspectMode::Cropped, "cropped"},
    }};
    return table;
}

const SdkTextTable<UlvoCoreProxyMode, 4>& proxyModes()
{
    namespace C = Structural::ProxyMode;
    static const SdkTextTable<UlvoCoreProxyMode, 4> table = {{
        {UlvoCoreProxyMode::None, C::none()},
        {UlvoCoreProxyMode::QuarterBase, C::quarterBase()},
        {UlvoCoreProxyMode::HalfBase, C::halfBase()},
        {UlvoCoreProxyMode::FullBase, C::fullBase()},
    }};
    return table;
}

// The pointer leads into a static table, so it stays valid after the call. Null means the value
// has no row, and what happens then is up to the calling policy.
template <typename E, std::size_t N>
const SdkTextRow<E>* findValue(const SdkTextTable<E, N>& table, E value)
{
    for (const auto& row : table)
        if (row.value == value)
            return &row;
    return nullptr;
}

// The comparison is exact, including case and surrounding spaces. If two rows had the same text,
// the first would win.
template <typename E, std::size_t N>
const SdkTextRow<E>* findText(const SdkTextTable<E, N>& table, std::string_view text)
{
    for (const auto& row : table)
        if (row.text == text)
            return &row;
    return nullptr;
}

// A miss does not fail here: the caller gets the library's own name for the value, which need not
// be a text the SDK knows. The warning is the only sign of it.
template <typename E, std::size_t N>
std::string lenientToString(const SdkTextTable<E, N>& table, E value)
{
    if (const SdkTextRow<E>* row = findValue(table, value))
        return std::string(row->text);
    // The cast makes the value print as a number even if the enum's underlying type is a character
    // type.
    DALV_LOG(Warning, "No Image SDK string value found for enum value with index "
                          << static_cast<unsigned>(value) << " in toString() conversion.");
    return DalvLib::ToString(value);
}

// The SDK text is tried first and the library's own name second, so either spelling can be
// accepted. A text unknown to both is handled by the library's conversion.
template <typename E, std::size_t N>
E lenientFromString(const SdkTextTable<E, N>& table, std::string_view text)
{
    if (const SdkTextRow<E>* row = findText(table, text))
        return row->value;
    DALV_LOG(Warning, "No Image SDK string value found for " << text << " in fromString() conversion.");
    // The qualifier matters: an unqualified call would find this namespace's fromString, whose
    // specialisations lead straight back here.
    return DalvLib::fromString<E>(text);
}

// operation is the public function's name and only serves the message, for example
// "toDebayerMode() fails for invalid value: abc". There is no return after the throw, so
// DALV_THROW must leave the function.
template <typename E, std::size_t N>
E strictFromString(const SdkTextTable<E, N>& table, std::string_view text, const char* operation)
{
    if (const SdkTextRow<E>* row = findText(table, text))
        return row->value;
    DALV_THROW(INVALID_VALUE, operation << "() fails for invalid value: " << text);
}

// The message names the enum but not the offending number.
template <typename E, std::size_t N>
std::string strictToString(const SdkTextTable<E, N>& table, E value, const char* enumName)
{
    if (const SdkTextRow<E>* row = findValue(table, value))
        return std::string(row->text);
    DALV_THROW(INVALID_VALUE, "toString() fails for invalid " << enumName << " value.");
}

} // namespace

// The overload chosen by the argument type also decides the policy. These seven are lenient, so a
// value without a row still yields a text.
std::string toString(UlvorawPictureEssenceCoding value) { return lenientToString(essenceCodings(), value); }
std::string toString(Primaries value) { return lenientToString(primaries(), value); }
std::string toString(TransferCurve value) { return lenientToString(transferCurves(), value); }
std::string toString(WhitePoint value) { return lenientToString(whitePoints(), value); }
std::string toString(ColorimetricDataSetIdentifier value) { return lenientToString(colorimetricDataSets(), value); }
std::string toString(NoiseReductionMode value) { return lenientToString(noiseReductionModes(), value); }
std::string toString(ColorFilterArrayLayout value) { return lenientToString(cfaLayouts(), value); }

// The specialisations mirror the lenient toString overloads above, each using the same table for
// the way back.
template <> UlvorawPictureEssenceCoding fromString<UlvorawPictureEssenceCoding>(std::string_view text)
{
    return lenientFromString(essenceCodings(), text);
}
template <> Primaries fromString<Primaries>(std::string_view text) { return lenientFromString(primaries(), text); }
template <> TransferCurve fromString<TransferCurve>(std::string_view text)
{
    return lenientFromString(transferCurves(), text);
}
template <> WhitePoint fromString<WhitePoint>(std::string_view text) { return lenientFromString(whitePoints(), text); }
template <> ColorimetricDataSetIdentifier fromString<ColorimetricDataSetIdentifier>(std::string_view text)
{
    return lenientFromString(colorimetricDataSets(), text);
}
template <> NoiseReductionMode fromString<NoiseReductionMode>(std::string_view text)
{
    return lenientFromString(noiseReductionModes(), text);
}
template <> ColorFilterArrayLayout fromString<ColorFilterArrayLayout>(std::string_view text)
{
    return lenientFromString(cfaLayouts(), text);
}

// The strict conversions have names of their own instead of being fromString specialisations, so a
// call shows that an unknown text throws. readEnumConstraint lets such an error pass through.
DebayerMode toDebayerMode(std::string_view text) { return strictFromString(debayerModes(), text, "toDebayerMode"); }
InputBinning toInputBinning(std::string_view text) { return strictFromString(inputBinnings(), text, "toInputBinning"); }
BitPackingType toBitPackingType(std::string_view text)
{
    return strictFromString(bitPackingTypes(), text, "toBitPackingType");
}
FitAspectMode toFitAspectMode(std::string_view text)
{
    return strictFromString(fitAspectModes(), text, "toFitAspectMode");
}
UlvoCoreProxyMode toUlvoCoreProxyMode(std::string_view text)
{
    return strictFromString(proxyModes(), text, "toUlvoCoreProxyMode");
}

// The strict counterparts throw for a value outside the table. The JSON writers call some of them
// for each choice entry, so one such entry stops the whole document.
std::string toString(DebayerMode value) { return strictToString(debayerModes(), value, "DebayerMode"); }
std::string toString(InputBinning value) { return strictToString(inputBinnings(), value, "InputBinning"); }
std::string toString(BitPackingType value) { return strictToString(bitPackingTypes(), value, "BitPackingType"); }
std::string toString(FitAspectMode value) { return strictToString(fitAspectModes(), value, "FitAspectMode"); }
std::string toString(UlvoCoreProxyMode value) { return strictToString(proxyModes(), value, "UlvoCoreProxyMode"); }

// Each part is converted leniently by itself, so one of them may be a library name while the
// others are SDK texts. The two slashes are written in every case.
std::string toString(ColorSpace colorSpace)
{
    std::string text = toString(colorSpace.colorPrimaries);
    text += '/';
    text += toString(colorSpace.whitePoint);
    text += '/';
    text += toString(colorSpace.transferCurve);
    return text;
}

template <> ColorSpace fromString<ColorSpace>(std::string_view text)
{
    // For "A/BC/D", p1 is 1 and p2 is 4. The parts are then substr(0, 1) = "A", substr(2, 2) =
    // "BC" and substr(5) = "D".
    const std::size_t p1 = text.find('/');
    // Without a first slash the second search is skipped, since npos + 1 would wrap to 0 and start
    // again at the beginning.
    const std::size_t p2 = p1 == std::string_view::npos ? std::string_view::npos : text.find('/', p1 + 1);
    // Rejects fewer than two slashes and a text that ends right after the second. An empty first
    // or middle part is not caught here: "A//D" goes on to the lookups with an empty white point.
    if (p2 == std::string_view::npos || p2 + 1 == text.size())
        DALV_THROW(INVALID_VALUE, "Invalid ColorSpace string '"
                                      << text
                                      << "'. ColorSpace string must be in format "
                                         "'colorPrimaries/whitePoint/transferCurve'.");
    ColorSpace colorSpace;
    colorSpace.colorPrimaries = fromString<Primaries>(text.substr(0, p1));
    colorSpace.whitePoint = fromString<WhitePoint>(text.substr(p1 + 1, p2 - p1 - 1));
    // Takes everything after the second slash, so in "A/B/C/D" the curve is looked up as "C/D" and
    // not split further. The check above guarantees at least one character.
    colorSpace.transferCurve = fromString<TransferCurve>(text.substr(p2 + 1));
    return colorSpace;
}

} // namespace DalvLib::Sdk
