/*
 * Defines the named colour spaces as triples of primaries, white point and transfer curve, and
 * holds the list of supported ones. The list is built from the named functions and isSupported
 * searches it, so a space missing from the list counts as unsupported even when all three of its
 * fields are known. isHdr runs that check first and only then classifies the curve.
 */
#include "DalvLib/Sdk/ColorSpace.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Sdk/SdkEnumTexts.h"

#include <array>

namespace DalvLib::Sdk {

namespace {

constexpr ColorSpace make(Primaries p, WhitePoint w, TransferCurve t)
{
    return ColorSpace{p, w, t};
}

// The SDK text form; the numbers where a field has no text at all.
std::string describe(ColorSpace cs)
{
    try {
        // toString throws an ErrorValue for a field without a text. The fallback joins the three
        // numbers, for example 99/1/2, so the error message in isHdr can still be built.
        return toString(cs);
    } catch (const ErrorValue&) {
        return std::to_string(static_cast<unsigned>(cs.colorPrimaries)) + "/" +
               std::to_string(static_cast<unsigned>(cs.whitePoint)) + "/" +
               std::to_string(static_cast<unsigned>(cs.transferCurve));
    }
}

} // namespace

ColorSpace ColorSpace::acesAp0Linear() { return make(Primaries::AP0, WhitePoint::D60, TransferCurve::Linear); }
ColorSpace ColorSpace::gamvo3Linear() { return make(Primaries::Gamvo3, WhitePoint::D65, TransferCurve::Linear); }
ColorSpace ColorSpace::gamvo4Linear() { return make(Primaries::Gamvo4, WhitePoint::D65, TransferCurve::Linear); }
ColorSpace ColorSpace::gamvo3Tonra3() { return make(Primaries::Gamvo3, WhitePoint::D65, TransferCurve::Tonra3); }
ColorSpace ColorSpace::gamvo4Tonra4() { return make(Primaries::Gamvo4, WhitePoint::D65, TransferCurve::Tonra4); }
ColorSpace ColorSpace::rec709Bt1886() { return make(Primaries::Rec709, WhitePoint::D65, TransferCurve::BT1886); }
ColorSpace ColorSpace::rec2020Bt1886() { return make(Primaries::Rec2020, WhitePoint::D65, TransferCurve::BT1886); }
ColorSpace ColorSpace::rec2020Pq() { return make(Primaries::Rec2020, WhitePoint::D65, TransferCurve::PQ); }
ColorSpace ColorSpace::rec2020Hlg() { return make(Primaries::Rec2020, WhitePoint::D65, TransferCurve::HLG); }
ColorSpace ColorSpace::p3DciDci() { return make(Primaries::P3, WhitePoint::DCI, TransferCurve::DCI); }
ColorSpace ColorSpace::p3D65Dci() { return make(Primaries::P3, WhitePoint::D65, TransferCurve::DCI); }
ColorSpace ColorSpace::p3D60Dci() { return make(Primaries::P3, WhitePoint::D60, TransferCurve::DCI); }
ColorSpace ColorSpace::p3D65Pq() { return make(Primaries::P3, WhitePoint::D65, TransferCurve::PQ); }

ColorSpaceList supportedColorSpaces()
{
    // The array is static because the result only points into it. The 13 must match the entries: a
    // larger size would add value-initialised spaces, which isSupported would then accept.
    static const std::array<ColorSpace, 13> list = {
        ColorSpace::acesAp0Linear(), ColorSpace::gamvo3Linear(),  ColorSpace::gamvo4Linear(),
        ColorSpace::gamvo3Tonra3(),  ColorSpace::gamvo4Tonra4(),  ColorSpace::rec709Bt1886(),
        ColorSpace::rec2020Bt1886(), ColorSpace::rec2020Pq(),     ColorSpace::rec2020Hlg(),
        ColorSpace::p3DciDci(),      ColorSpace::p3D65Dci(),      ColorSpace::p3D60Dci(),
        ColorSpace::p3D65Pq(),
    };
    return {list.data(), list.size()};
}

bool isSupported(ColorSpace colorSpace)
{
    const ColorSpaceList list = supportedColorSpaces();
    for (std::size_t i = 0; i < list.size; ++i)
        if (list.data[i] == colorSpace)
            return true;
    return false;
}

bool isHdr(ColorSpace colorSpace)
{
    // P3 primaries with D60 and PQ throw here, because only the D65 form of that pair is listed.
    if (!isSupported(colorSpace))
        DALV_THROW(INVALID_ARGUMENT, "Colorspace " << describe(colorSpace) << " is not supported.");
    // Clearing bit 4 maps the curve numbers 3 and 7 both to 3, and no others: 7 & ~4 is 3, while 5
    // gives 1 and 6 gives 2. The test depends on the numbering of TransferCurve.
    return (static_cast<unsigned>(colorSpace.transferCurve) & ~4u) == 3u;
}

} // namespace DalvLib::Sdk
