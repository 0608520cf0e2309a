/*
 * Translates colour spaces between the application and the library, and reads and edits the
 * operator list of a look. Both translations go through one table, so a pair added there works in
 * both directions. The look functions share a few predicates that open the nested operator
 * variants, and they treat list order as processing order, which is why a CDL is put in front and
 * a new transform at the end. No state is kept between calls; a look passed by non-const reference
 * is changed in place.
 */
#include "BoundaryLayer/LookDescriptorUtils.h"

#include "DalvLib/Look/LookFiles.h"
#include "DalvLib/MetadataUtils.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <iterator>
#include <variant>

namespace DalvQt {

namespace {

using DalvLib::Sdk::Cdl;
using DalvLib::Sdk::ColorSpace;
using DalvLib::Sdk::ColorSpaceTransform;
using DalvLib::Sdk::CustomDrtLuts;
using DalvLib::Sdk::LookDescriptor;
using DalvLib::Sdk::LookOperator;
using DalvLib::Sdk::Lut3d;

const char* const kUnityCube = ":/luts/unity_33.cube";

struct ColorSpaceRow {
    Types::ColorSpace app;
    ColorSpace library;
};

// Both directions walk these rows in this order.
const auto& colorSpaceRows()
{
    // Built on the first call, which the language guards against concurrent callers. An
    // application value without a row, such as Tonra_WideGamut, translates to the
    // default-constructed colour space.
    static const ColorSpaceRow rows[] = {
        {Types::Video_REC709, ColorSpace::rec709Bt1886()},
        {Types::Video_REC2020, ColorSpace::rec2020Bt1886()},
        {Types::Video_REC2100_HLG, ColorSpace::rec2020Hlg()},
        {Types::Video_REC2100_PQ, ColorSpace::rec2020Pq()},
        {Types::Video_P3_DCI_D60, ColorSpace::p3D60Dci()},
        {Types::Video_P3_DCI_D65, ColorSpace::p3D65Dci()},
        {Types::Video_P3_DCI_DCI, ColorSpace::p3DciDci()},
        {Types::Video_P3_PQ_D65, ColorSpace::p3D65Pq()},
        {Types::Tonra_WideGamut_V3, ColorSpace::gamvo3Tonra3()},
        {Types::Tonra_WideGamut_V4, ColorSpace::gamvo4Tonra4()},
        {Types::SceneLinear_WideGamut_V3, ColorSpace::gamvo3Linear()},
        {Types::SceneLinear_WideGamut_V4, ColorSpace::gamvo4Linear()},
        {Types::SceneLinear_Aces, ColorSpace::acesAp0Linear()},
    };
    return rows;
}

struct RowKind {
    DalvLib::CodecFamily family;
    int rowKind;
};

// The two Ulvocore families share kind 2; a family not listed here gets kOtherRowKind.
constexpr RowKind kRowKinds[] = {
    {DalvLib::CodecFamily::UlvorawUncompressed, 0},
    {DalvLib::CodecFamily::UlvorawVrx, 1},
    {DalvLib::CodecFamily::ProRes, 3},
    {DalvLib::CodecFamily::UlvocoreCbe, 2},
    {DalvLib::CodecFamily::UlvocoreVbe, 2},
};
constexpr int kOtherRowKind = 4;

bool isCdl(const LookOperator& op)
{
    return std::holds_alternative<Cdl>(op);
}
bool isLut3d(const LookOperator& op)
{
    return std::holds_alternative<Lut3d>(op);
}
bool isColorSpaceTransform(const LookOperator& op)
{
    return std::holds_alternative<ColorSpaceTransform>(op);
}

// Opens two levels of variant: the operator may hold a ColorSpaceTransform, and that in turn may
// hold custom DRT LUTs. The pointer leads into the operator, so it is valid only while the
// operator exists and keeps holding this alternative.
const CustomDrtLuts* customDrtOf(const LookOperator& op)
{
    const auto* transform = std::get_if<ColorSpaceTransform>(&op);
    return transform != nullptr ? std::get_if<CustomDrtLuts>(transform) : nullptr;
}

// Null for a custom DRT, so an edit through this pointer cannot touch one.
ColorSpace* targetTransformOf(LookOperator& op)
{
    auto* transform = std::get_if<ColorSpaceTransform>(&op);
    return transform != nullptr ? std::get_if<ColorSpace>(transform) : nullptr;
}

bool isCustomDrt(const LookOperator& op)
{
    return customDrtOf(op) != nullptr;
}

bool isTargetTransform(const LookOperator& op)
{
    const auto* transform = std::get_if<ColorSpaceTransform>(&op);
    return transform != nullptr && std::holds_alternative<ColorSpace>(*transform);
}

template <typename Predicate> bool any(const LookDescriptor& look, Predicate predicate)
{
    return std::any_of(look.operators.begin(), look.operators.end(), predicate);
}

// Leaves the picture unchanged: in the usual CDL order of slope, offset, power and saturation, an
// input of 0.4 gives (0.4 x 1 + 0) to the power of 1, which is 0.4.
Cdl identityCdl()
{
    return Cdl{{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1.0f};
}

} // namespace

Types::ColorSpace toDalvQtColorSpace(const ColorSpace& colorSpace)
{
    for (const ColorSpaceRow& row : colorSpaceRows()) {
        if (row.library == colorSpace)
            return row.app;
    }
    return Types::CS_Undefined;
}

ColorSpace toLibraryColorSpace(Types::ColorSpace colorSpace)
{
    for (const ColorSpaceRow& row : colorSpaceRows()) {
        if (row.app == colorSpace)
            return row.library;
    }
    return ColorSpace{};
}

// The family arrives as a plain int, so the enum values are cast for the comparison and a number
// outside the enum also ends at 4.
int clipRowKind(int codecFamily)
{
    for (const RowKind& row : kRowKinds) {
        if (static_cast<int>(row.family) == codecFamily)
            return row.rowKind;
    }
    return kOtherRowKind;
}

namespace LookDescriptorUtils {

// The kind of operator decides, whatever its place in the list: custom DRT first, then 3D LUT,
// then colour-space transform, then CDL. A Tonra4 look of CDL, LUT and transform is therefore
// Qvk4, and the same list on a Tonra3 source is Zorv.
Types::LookType lookType(const LookDescriptor& look)
{
    if (look.operators.empty())
        return Types::Unknown;
    if (any(look, isCustomDrt))
        return Types::Qvk4c;
    const bool tonra4Source = toDalvQtColorSpace(look.sourceColorSpace) == Types::Tonra_WideGamut_V4;
    if (any(look, isLut3d))
        return tonra4Source ? Types::Qvk4 : Types::Zorv;
    if (any(look, isColorSpaceTransform))
        return Types::UlvoColorSpaceTransform;
    // A CDL alone is a look on any camera encoding (a clip's own grade often is just that).
    if (any(look, isCdl))
        return tonra4Source ? Types::Qvk4 : Types::Zorv;
    return Types::Unknown;
}

std::pair<Types::ColorSpace, Types::ColorSpace> customDrtColorSpaces(const LookDescriptor& look)
{
    const std::optional<CustomDrtLuts> drt = findCustomDrt(look);
    if (!drt)
        return {Types::CS_Undefined, Types::CS_Undefined};
    return {toDalvQtColorSpace(drt->sdr.targetColorSpace), toDalvQtColorSpace(drt->hdr.targetColorSpace)};
}

// Hands back a copy. Changes to it do not reach the look, so code that edits the LUT, such as
// keepLut3dDisplayEnd, has to walk the operators itself.
std::optional<Lut3d> findLut3d(const LookDescriptor& look)
{
    for (const LookOperator& op : look.operators) {
        if (const auto* lut = std::get_if<Lut3d>(&op))
            return *lut;
    }
    return std::nullopt;
}

std::optional<CustomDrtLuts> findCustomDrt(const LookDescriptor& look)
{
    for (const LookOperator& op : look.operators) {
        if (const CustomDrtLuts* drt = customDrtOf(op))
            return *drt;
    }
    return std::nullopt;
}

LookSummary summarize(const LookDescriptor& look)
{
    LookSummary summary;
    summary.source = toDalvQtColorSpace(look.sourceColorSpace);
    summary.target = toDalvQtColorSpace(look.targetColorSpace);
    for (const LookOperator& op : look.operators) {
        if (isCdl(op))
            summary.hasCdl = true;
        else if (const auto* lut = std::get_if<Lut3d>(&op))
            summary.lut3dName = lut->lutFileName.value_or(std::string());
    }
    return summary;
}

// With source Tonra4 and the operators transform to REC709, LUT, transform to P3 D65, the running
// space is REC709 at the LUT and is the answer, since a transform follows. Without that last
// transform the answer is the look's target.
Types::ColorSpace lut3dOutputColorSpace(const LookDescriptor& look)
{
    ColorSpace running = look.sourceColorSpace;
    for (auto op = look.operators.begin(); op != look.operators.end(); ++op) {
        // This test has to come before the one for plain transforms: a custom DRT is a
        // ColorSpaceTransform too, and taking a ColorSpace out of it would throw
        // std::bad_variant_access. Its SDR end becomes the running space.
        if (const CustomDrtLuts* drt = customDrtOf(*op)) {
            running = drt->sdr.targetColorSpace;
        } else if (const auto* transform = std::get_if<ColorSpaceTransform>(&*op)) {
            running = std::get<ColorSpace>(*transform);
        } else if (const auto* lut = std::get_if<Lut3d>(&*op)) {
            if (lut->targetColorSpace)
                return toDalvQtColorSpace(*lut->targetColorSpace);
            const bool transformFollows = std::any_of(std::next(op), look.operators.end(), isColorSpaceTransform);
            return toDalvQtColorSpace(transformFollows ? running : look.targetColorSpace);
        }
    }
    return Types::CS_Undefined;
}

void keepLut3dDisplayEnd(LookDescriptor& look)
{
    const Types::ColorSpace end = lut3dOutputColorSpace(look);
    // Relies on the numeric order of Types::ColorSpace: a value counts as a display space only
    // when it lies between these two bounds, so reordering the enum changes which LUTs are edited.
    if (end < Types::Video_REC709 || end > Types::Video_REC2100_HLG_P3_limited)
        return;
    for (LookOperator& op : look.operators) {
        if (auto* lut = std::get_if<Lut3d>(&op)) {
            lut->targetColorSpace = toLibraryColorSpace(end);
            return;
        }
    }
}

bool isLogEncoding(Types::ColorSpace colorSpace)
{
    return colorSpace == Types::Tonra_WideGamut || colorSpace == Types::Tonra_WideGamut_V3
        || colorSpace == Types::Tonra_WideGamut_V4;
}

void removeCustomDrt(LookDescriptor& look)
{
    look.operators.remove_if(isCustomDrt);
}

void removeLut3d(LookDescriptor& look)
{
    look.operators.remove_if(isLut3d);
}

void removeColorSpaceTransforms(LookDescriptor& look)
{
    look.operators.remove_if(isTargetTransform);
}

// Only the first target transform is changed; later ones keep their space. A custom DRT is not a
// target transform, so a look holding just that gets a new transform behind it.
void setTargetColorSpace(LookDescriptor& look, const ColorSpace& colorSpace)
{
    look.targetColorSpace = colorSpace;
    for (LookOperator& op : look.operators) {
        if (ColorSpace* target = targetTransformOf(op)) {
            *target = colorSpace;
            return;
        }
    }
    look.operators.emplace_back(ColorSpaceTransform(colorSpace));
}

void ensureCdl(LookDescriptor& look)
{
    if (!any(look, isCdl))
        look.operators.emplace_front(identityCdl());
}

LookDescriptor makeColorSpaceLook(Types::ColorSpace source, Types::ColorSpace target)
{
    LookDescriptor look;
    look.sourceColorSpace = toLibraryColorSpace(source);
    look.targetColorSpace = toLibraryColorSpace(target);
    look.operators.emplace_back(ColorSpaceTransform(look.targetColorSpace));
    return look;
}

LookDescriptor extendDefaultLookDescriptor(const LookDescriptor& base, Types::ColorSpace tonra)
{
    LookDescriptor look = base;
    look.sourceColorSpace = toLibraryColorSpace(tonra);

    const auto firstCdl = std::find_if(look.operators.begin(), look.operators.end(), isCdl);
    // Copied by value because the removal below destroys the list node that firstCdl points to.
    const Cdl kept = firstCdl != look.operators.end() ? std::get<Cdl>(*firstCdl) : identityCdl();
    look.operators.remove_if(isCdl);
    look.operators.emplace_front(kept);

    // Only a Tonra4 look without a 3D LUT goes on to the cube. The LUTs inside a custom DRT do not
    // count as a 3D LUT here.
    if (tonra != Types::Tonra_WideGamut_V4 || any(look, isLut3d))
        return look;

    QFile file(QString::fromLatin1(kUnityCube));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "extendDefaultLookDescriptor: failed to open resource" << kUnityCube;
        return look;
    }
    const QByteArray text = file.readAll();
    const ColorSpace tonra4 = toLibraryColorSpace(Types::Tonra_WideGamut_V4);
    const LookDescriptor cube
        = DalvLib::Look::parseCubeLook(text.constData(), static_cast<std::size_t>(text.size()), tonra4, tonra4);
    // The list starts with the CDL placed above, so the position after the first element exists
    // and the order becomes CDL, cube, remaining operators.
    if (const std::optional<Lut3d> lut = findLut3d(cube))
        look.operators.emplace(std::next(look.operators.begin()), *lut);
    return look;
}

} // namespace LookDescriptorUtils

} // namespace DalvQt
