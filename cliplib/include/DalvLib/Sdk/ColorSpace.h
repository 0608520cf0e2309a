#pragma once

#include "DalvLib/Sdk/JsonEnums.h"

#include <cstddef>
#include <string>

namespace DalvLib::Sdk {

// A colour space as the image SDK knows one; all zero is the unset colour space.
struct ColorSpace {
    Primaries colorPrimaries = Primaries::None;
    WhitePoint whitePoint = WhitePoint::None;
    TransferCurve transferCurve = TransferCurve::None;

    static ColorSpace acesAp0Linear();
    static ColorSpace gamvo3Linear();
    static ColorSpace gamvo4Linear();
    static ColorSpace gamvo3Tonra3();
    static ColorSpace gamvo4Tonra4();
    static ColorSpace rec709Bt1886();
    static ColorSpace rec2020Bt1886();
    static ColorSpace rec2020Pq();
    static ColorSpace rec2020Hlg();
    static ColorSpace p3DciDci();
    static ColorSpace p3D65Dci();
    static ColorSpace p3D60Dci();
    static ColorSpace p3D65Pq();

    friend bool operator==(const ColorSpace&, const ColorSpace&) = default;
};

// Three bytes: primaries, then white point, then transfer curve.
static_assert(sizeof(ColorSpace) == 3);

struct ColorSpaceList {
    const ColorSpace* data;
    std::size_t size;
};

// The thirteen supported colour spaces, in a fixed order; built once, read-only, any thread.
ColorSpaceList supportedColorSpaces();
bool isSupported(ColorSpace colorSpace);
// True for HLG and PQ; INVALID_ARGUMENT "Colorspace <text> is not supported." for an unsupported one.
bool isHdr(ColorSpace colorSpace);

} // namespace DalvLib::Sdk
