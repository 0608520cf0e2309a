/*
 * Converts look descriptors and 3D LUTs to SDK metadata elements and back. Writing goes from
 * toMetaElement through OperatorWriter, which makes one element per operator, and the LUT and
 * colour-space helpers. Reading goes from fromMetaElement through readOperator, which picks the
 * operator type by the element's tag. Both directions must use the same tags and property names.
 * Missing optional parts stay unset, while missing required parts, short arrays and unknown
 * operators throw, so a look is never returned half read.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Metadata/Sdk/ElementParts.h"
#include "DalvLib/Sdk/MetaElementConversion.h"

#include <UlvoImageSdk/Names.h>

#include <cstring>

namespace DalvLib::Sdk {

using namespace ElementParts;
namespace Types = UlvoImageSdk::Types;
namespace LE = UlvoImageSdk::Look::Elements;
namespace LP = UlvoImageSdk::Look::Properties;

namespace {

// Goes into the error messages as the thing that is invalid.
constexpr const char* kLook = "look descriptor";

// The count is in floats, not bytes.
Types::FloatArray toFloatArray(const float* values, std::size_t count) { return Types::FloatArray(values, count); }

// At least count values of a required float array; nothing past the array is read.
template <std::size_t N>
std::array<float, N> readFloats(const Element& e, const char* name)
{
    // Surplus values are ignored: with N = 9, an array of 12 yields its first nine. With N = 3, an
    // array of 2 throws before anything is copied.
    const Types::FloatArray values = required<Types::FloatArray>(e, name);
    if (values.size() < N) {
        DALV_THROW(INVALID_FORMAT, "Invalid " << kLook << ": '" << name << "' of '" << e.tag() << "' holds "
                                              << values.size() << " values, " << N << " needed.");
    }
    std::array<float, N> out{};
    std::memcpy(out.data(), values.data(), N * sizeof(float));
    return out;
}

// Optional fields are left out when unset, so that readLut3d finds them missing and leaves them
// unset again. The mesh size, scaling factor and data are always written because reading requires
// them.
ElementPtr lut3dElement(const char* tag, const Lut3d& lut)
{
    ElementPtr e = newElement(tag);
    put(*e, LP::meshPoints(), lut.meshPoints);
    put(*e, LP::scalingFactor(), lut.scalingFactor);
    put(*e, LP::data(), toUInt16Array(lut.data));
    if (lut.designKey) {
        putText(*e, LP::designKey(), *lut.designKey);
    }
    // designData is a plain byte vector, not an optional, so being empty is what marks it as
    // absent.
    if (!lut.designData.empty()) {
        put(*e, LP::designData(), toBlob(lut.designData));
    }
    if (lut.lutFileName) {
        putText(*e, LP::lutFileName(), *lut.lutFileName);
    }
    if (lut.lutIntensity) {
        put(*e, LP::lutIntensity(), *lut.lutIntensity);
    }
    if (lut.targetColorSpace) {
        append(*e, colorSpaceElement(LE::targetColorSpace(), *lut.targetColorSpace));
    }
    return e;
}

Lut3d readLut3d(const Element& e)
{
    Lut3d lut;
    lut.meshPoints = required<std::uint32_t>(e, LP::meshPoints());
    lut.scalingFactor = required<std::uint32_t>(e, LP::scalingFactor());
    lut.data = fromUInt16Array(required<Types::UInt16Array>(e, LP::data()));
    optionalInto(e, LP::designKey(), lut.designKey);
    // Read through a separate blob, since the field is a byte vector and optionalInto needs a
    // std::optional of the property's own type.
    Types::Blob design;
    if (optional(e, LP::designData(), design)) {
        lut.designData = fromBlob(design);
    }
    optionalInto(e, LP::lutFileName(), lut.lutFileName);
    optionalInto(e, LP::lutIntensity(), lut.lutIntensity);
    // The colour space may be absent, but once its element is there, all three of its properties
    // are required.
    if (const Element* end = findSubElement(e, LE::targetColorSpace())) {
        lut.targetColorSpace = readColorSpace(*end);
    }
    return lut;
}

ElementPtr drtLutElement(const char* tag, const DrtLut& drt)
{
    ElementPtr e = newElement(tag);
    append(*e, lut3dElement(LE::lut3d(), drt.lut3d));
    append(*e, colorSpaceElement(LE::targetColorSpace(), drt.targetColorSpace));
    return e;
}

// Both parts are required, unlike the target colour space inside a Lut3d, which may be missing.
DrtLut readDrtLut(const Element& e)
{
    DrtLut drt;
    drt.lut3d = readLut3d(requireSubElement(e, LE::lut3d(), kLook));
    drt.targetColorSpace = readColorSpace(requireSubElement(e, LE::targetColorSpace(), kLook));
    return drt;
}

// Visitor for std::visit with one overload per operator type. A new alternative in LookOperator
// needs an overload here and a matching tag test in readOperator.
struct OperatorWriter {
    ElementPtr operator()(const Cdl& cdl) const
    {
        ElementPtr e = newElement(LE::cdl());
        // Saturation goes into a satNode and the other three settings into a sopNode, the same
        // nesting that readOperator expects.
        ElementPtr sat = newElement(LE::satNode());
        put(*sat, LP::cdlSaturation(), cdl.saturation);
        append(*e, std::move(sat));
        ElementPtr sop = newElement(LE::sopNode());
        put(*sop, LP::cdlSlope(), toFloatArray(cdl.slope.data(), 3));
        put(*sop, LP::cdlOffset(), toFloatArray(cdl.offset.data(), 3));
        put(*sop, LP::cdlPower(), toFloatArray(cdl.power.data(), 3));
        append(*e, std::move(sop));
        return e;
    }
    ElementPtr operator()(const Matrix& matrix) const
    {
        ElementPtr e = newElement(LE::matrix());
        put(*e, LP::data(), toFloatArray(matrix.data.data(), matrix.data.size()));
        return e;
    }
    ElementPtr operator()(const Lut1d& lut) const
    {
        ElementPtr e = newElement(LE::lut1d());
        put(*e, LP::data(), toFloatArray(lut.data.data(), lut.data.size()));
        return e;
    }
    ElementPtr operator()(const Lut3d& lut) const { return lut3dElement(LE::lut3d(), lut); }
    ElementPtr operator()(const ColorSpaceTransform& transform) const
    {
        ElementPtr e = newElement(LE::colorSpaceTransform());
        // ColorSpaceTransform is itself a variant: either a plain colour space or a pair of SDR
        // and HDR LUTs. The element's child shows which, so reading needs no extra marker.
        if (const ColorSpace* colorSpace = std::get_if<ColorSpace>(&transform)) {
            append(*e, colorSpaceElement(LE::ulvoColorSpace(), *colorSpace));
        } else {
            const CustomDrtLuts& luts = std::get<CustomDrtLuts>(transform);
            ElementPtr pair = newElement(LE::customDrtLuts());
            append(*pair, drtLutElement(LE::sdrLut3d(), luts.sdr));
            append(*pair, drtLutElement(LE::hdrLut3d(), luts.hdr));
            append(*e, std::move(pair));
        }
        return e;
    }
};

// Tells operators apart by comparing the characters of the tag. The tags are tested in turn, and
// each branch returns or throws.
LookOperator readOperator(const Element& e)
{
    const char* tag = e.tag();
    if (std::strcmp(tag, LE::cdl()) == 0) {
        Cdl cdl;
        cdl.saturation = required<float>(requireSubElement(e, LE::satNode(), kLook), LP::cdlSaturation());
        const Element& sop = requireSubElement(e, LE::sopNode(), kLook);
        cdl.slope = readFloats<3>(sop, LP::cdlSlope());
        cdl.offset = readFloats<3>(sop, LP::cdlOffset());
        cdl.power = readFloats<3>(sop, LP::cdlPower());
        return cdl;
    }
    if (std::strcmp(tag, LE::matrix()) == 0) {
        // Nine values are needed; more are accepted and the rest dropped.
        return Matrix{readFloats<9>(e, LP::data())};
    }
    if (std::strcmp(tag, LE::lut1d()) == 0) {
        // A 1D LUT has no fixed length, so the array is taken whole instead of through readFloats.
        const Types::FloatArray values = required<Types::FloatArray>(e, LP::data());
        return Lut1d{std::vector<float>(values.data(), values.data() + values.size())};
    }
    if (std::strcmp(tag, LE::lut3d()) == 0) {
        return readLut3d(e);
    }
    if (std::strcmp(tag, LE::colorSpaceTransform()) == 0) {
        // The LUT pair is looked for first, so it wins if the element holds both children.
        if (const Element* pair = findSubElement(e, LE::customDrtLuts())) {
            CustomDrtLuts luts;
            luts.sdr = readDrtLut(requireSubElement(*pair, LE::sdrLut3d(), kLook));
            luts.hdr = readDrtLut(requireSubElement(*pair, LE::hdrLut3d(), kLook));
            return ColorSpaceTransform(std::move(luts));
        }
        if (const Element* colorSpace = findSubElement(e, LE::ulvoColorSpace())) {
            return ColorSpaceTransform(readColorSpace(*colorSpace));
        }
        // An empty pair would render with an all-zero LUT.
        DALV_THROW(INVALID_FORMAT, "Invalid " << kLook << ": '" << tag << "' has neither '" << LE::customDrtLuts()
                                              << "' nor '" << LE::ulvoColorSpace() << "'.");
    }
    // An all-zero CDL in its place would render every pixel black.
    DALV_THROW(INVALID_FORMAT, "Invalid " << kLook << ": unknown operator '" << tag << "'.");
}

} // namespace

MetaElementPtr toMetaElement(const Lut3d& lut) { return lut3dElement(LE::lut3d(), lut); }

// The element's own tag is not checked; what matters is that it has the LUT's required properties.
template <>
Lut3d fromMetaElement<Lut3d>(const Element& e)
{
    return readLut3d(e);
}

MetaElementPtr toMetaElement(const LookDescriptor& look)
{
    ElementPtr e = newElement(LE::lookDescriptor());
    if (look.description) {
        putText(*e, LP::description(), *look.description);
    }
    // The list is created inside e, so the operators are appended directly to their final parent.
    // Reading a look back needs at least one operator in it.
    Element* list = e->createSubElement(LE::operatorList());
    if (!list) {
        DALV_THROW(UNKNOWN_ERROR, "Cannot make the metadata element '" << LE::operatorList() << "'.");
    }
    for (const LookOperator& op : look.operators) {
        // Appended in the order of look.operators, which the reader restores by going through the
        // list by index.
        append(*list, std::visit(OperatorWriter{}, op));
    }
    append(*e, colorSpaceElement(LE::sourceColorSpace(), look.sourceColorSpace));
    append(*e, colorSpaceElement(LE::targetColorSpace(), look.targetColorSpace));
    if (look.videoRenderingVersion) {
        putText(*e, LP::videoRenderingVersion(), *look.videoRenderingVersion);
    }
    return e;
}

template <>
LookDescriptor fromMetaElement<LookDescriptor>(const Element& e)
{
    LookDescriptor look;
    optionalInto(e, LP::description(), look.description);
    const Element* list = findSubElement(e, LE::operatorList());
    const Element* source = findSubElement(e, LE::sourceColorSpace());
    const Element* target = findSubElement(e, LE::targetColorSpace());
    // All three parts are checked before any operator is read, so a look with a missing part fails
    // early. If several are missing, the operator list is the one reported.
    if (!list || list->subElementCount() == 0) {
        DALV_THROW(INVALID_FORMAT, "Invalid look descriptor: operator list is missing or empty.");
    }
    if (!source || !target) {
        DALV_THROW(INVALID_FORMAT, "Invalid look descriptor: source or target color space is missing.");
    }
    for (std::size_t i = 0; i < list->subElementCount(); ++i) {
        const Element* op = list->subElementAt(i);
        // Throws instead of skipping, because leaving out one operator would change what the look
        // does.
        if (!op) {
            DALV_THROW(INVALID_FORMAT, "Invalid look descriptor: operator " << i << " is missing.");
        }
        look.operators.push_back(readOperator(*op));
    }
    look.sourceColorSpace = readColorSpace(*source);
    look.targetColorSpace = readColorSpace(*target);
    // Optional like the description: a look without a version leaves the field unset.
    optionalInto(e, LP::videoRenderingVersion(), look.videoRenderingVersion);
    return look;
}

} // namespace DalvLib::Sdk
