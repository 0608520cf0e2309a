/*
 * Checks how look descriptors are mapped, classified, searched and edited, using small operator
 * lists built in memory. The builders cdl, lut, drt and target make single operators, and look
 * puts them in a descriptor with default source and target spaces. A test then calls the function
 * under test and compares the resulting order through kinds, reaching into single operators with
 * at where the kind alone is not enough. Edits work in place, so tests that try several on one
 * look start each from a fresh copy. The last test also swaps the process-wide Qt message handler
 * and has to put it back.
 */
#include "BoundaryLayer/LookDescriptorUtils.h"

#include <QFile>

#include <gtest/gtest.h>

#include <iterator>
#include <variant>
#include <vector>

namespace {

using namespace DalvQt;
using namespace DalvQt::LookDescriptorUtils;
using DalvLib::Sdk::Cdl;
using DalvLib::Sdk::ColorSpace;
using DalvLib::Sdk::ColorSpaceTransform;
using DalvLib::Sdk::CustomDrtLuts;
using DalvLib::Sdk::LookDescriptor;
using DalvLib::Sdk::LookOperator;
using DalvLib::Sdk::Lut1d;
using DalvLib::Sdk::Lut3d;
using DalvLib::Sdk::Matrix;
using Prim = DalvLib::Sdk::Primaries;
using Wp = DalvLib::Sdk::WhitePoint;
using Tc = DalvLib::Sdk::TransferCurve;

// The slope serves as a tag that tells one CDL from another after an edit. The other values are
// fixed away from neutral, so even cdl(1) differs from kIdentity.
Cdl cdl(float slope)
{
    return Cdl{{slope, slope, slope}, {0.1f, 0.2f, 0.3f}, {1.1f, 1.2f, 1.3f}, 0.9f};
}

Lut3d lut(std::optional<std::string> name)
{
    Lut3d table;
    table.meshPoints = 2;
    table.scalingFactor = 65535;
    // Two mesh points per axis give 2 x 2 x 2 = 8 nodes, and three channels each make 24 values.
    table.data.assign(24, 0);
    table.lutFileName = std::move(name);
    return table;
}

// Gives a ColorSpaceTransform like target does, but one holding a pair of LUTs instead of a
// ColorSpace. Both report index 4 in kinds, so a test that must tell them apart has to look inside
// the transform.
LookOperator drt(ColorSpace sdr, ColorSpace hdr)
{
    CustomDrtLuts luts;
    luts.sdr = {lut("sdr"), sdr};
    luts.hdr = {lut("hdr"), hdr};
    return ColorSpaceTransform(luts);
}

LookOperator target(ColorSpace colorSpace)
{
    return ColorSpaceTransform(colorSpace);
}

// The target space is only written to the descriptor's field; no transform operator is added for
// it. A test that wants one puts target() in the list, and the two may disagree.
LookDescriptor look(std::vector<LookOperator> operators, ColorSpace source = ColorSpace::gamvo4Tonra4(),
    ColorSpace targetSpace = ColorSpace::rec709Bt1886())
{
    LookDescriptor descriptor;
    descriptor.operators.assign(operators.begin(), operators.end());
    descriptor.sourceColorSpace = source;
    descriptor.targetColorSpace = targetSpace;
    return descriptor;
}

// Operator kinds in list order: 0 CDL, 1 matrix, 2 1D LUT, 3 3D LUT, 4 colour-space transform.
std::vector<std::size_t> kinds(const LookDescriptor& descriptor)
{
    std::vector<std::size_t> out;
    for (const LookOperator& op : descriptor.operators)
        out.push_back(op.index());
    return out;
}

// Steps with std::next, so the operator container need not offer indexing. The index must be below
// the operator count, and the returned reference lives only as long as the descriptor.
const LookOperator& at(const LookDescriptor& descriptor, std::size_t index)
{
    return *std::next(descriptor.operators.begin(), static_cast<std::ptrdiff_t>(index));
}

// Exact float comparison is enough here, because the expected values are carried over unchanged
// and not recomputed.
bool sameCdl(const Cdl& a, const Cdl& b)
{
    return a.slope == b.slope && a.offset == b.offset && a.power == b.power && a.saturation == b.saturation;
}

// Slope 1, offset 0, power 1 and saturation 1 leave a colour as it is. Tests compare against this
// when a CDL had to be made up.
const Cdl kIdentity{{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1};

// ---- colour-space maps ----

struct ColorSpaceCase {
    Types::ColorSpace app;
    ColorSpace library;
};

// The three P3 rows with the DCI curve differ only in white point, so a mapping that ignored it
// would fail on the way back. SCOPED_TRACE adds the application value to a failure, since the rows
// have no names.
TEST(ColorSpaceMaps, TheThirteenCounterpartsGoThereAndBack)
{
    const std::vector<ColorSpaceCase> cases{
        {Types::Tonra_WideGamut_V3, {Prim::Gamvo3, Wp::D65, Tc::Tonra3}},
        {Types::Tonra_WideGamut_V4, {Prim::Gamvo4, Wp::D65, Tc::Tonra4}},
        {Types::Video_REC709, {Prim::Rec709, Wp::D65, Tc::BT1886}},
        {Types::Video_REC2020, {Prim::Rec2020, Wp::D65, Tc::BT1886}},
        {Types::Video_P3_DCI_DCI, {Prim::P3, Wp::DCI, Tc::DCI}},
        {Types::Video_P3_DCI_D60, {Prim::P3, Wp::D60, Tc::DCI}},
        {Types::Video_P3_DCI_D65, {Prim::P3, Wp::D65, Tc::DCI}},
        {Types::Video_P3_PQ_D65, {Prim::P3, Wp::D65, Tc::PQ}},
        {Types::Video_REC2100_PQ, {Prim::Rec2020, Wp::D65, Tc::PQ}},
        {Types::Video_REC2100_HLG, {Prim::Rec2020, Wp::D65, Tc::HLG}},
        {Types::SceneLinear_Aces, {Prim::AP0, Wp::D60, Tc::Linear}},
        {Types::SceneLinear_WideGamut_V3, {Prim::Gamvo3, Wp::D65, Tc::Linear}},
        {Types::SceneLinear_WideGamut_V4, {Prim::Gamvo4, Wp::D65, Tc::Linear}},
    };
    for (const ColorSpaceCase& c : cases) {
        SCOPED_TRACE(int(c.app));
        EXPECT_EQ(toLibraryColorSpace(c.app), c.library);
        EXPECT_EQ(toDalvQtColorSpace(c.library), c.app);
        EXPECT_TRUE(DalvLib::Sdk::isSupported(c.library));
    }
}

TEST(ColorSpaceMaps, ValuesWithoutCounterpartGiveTheEmptyColourSpace)
{
    // The first five values lie within the 0 to 17 range that the next test walks but have no
    // library counterpart; the last three lie outside it.
    for (const int value : {0, 9, 12, 13, 17, -1, 18, 1000}) {
        const auto app = static_cast<Types::ColorSpace>(value);
        EXPECT_EQ(toLibraryColorSpace(app), ColorSpace{}) << value;
        EXPECT_EQ(toDalvQtColorSpace(toLibraryColorSpace(app)), Types::CS_Undefined) << value;
    }
    EXPECT_EQ(toDalvQtColorSpace(ColorSpace{}), Types::CS_Undefined);
    // Each part of these two spaces occurs in the table above, but not in this combination. The
    // reverse mapping must therefore match primaries, white point and curve together.
    EXPECT_EQ(toDalvQtColorSpace({Prim::Rec709, Wp::D65, Tc::PQ}), Types::CS_Undefined);
    EXPECT_EQ(toDalvQtColorSpace({Prim::Gamvo4, Wp::D60, Tc::Tonra4}), Types::CS_Undefined);
}

TEST(ColorSpaceMaps, EveryApplicationValueThereAndBack)
{
    for (int value = 0; value <= 17; ++value) {
        const auto app = static_cast<Types::ColorSpace>(value);
        // These five exceptions out of 18 values leave the 13 pairs of the first test. A newly
        // mapped value has to be taken out here and in the list of the test above.
        const bool none = value == 0 || value == 9 || value == 12 || value == 13 || value == 17;
        EXPECT_EQ(toDalvQtColorSpace(toLibraryColorSpace(app)), none ? Types::CS_Undefined : app) << value;
    }
}

TEST(ColorSpaceMaps, RowKindsOfCodecFamilies)
{
    // Kind 4 is also the answer for numbers outside the known families, such as 255 and -3, so
    // unexpected input still yields a row kind. Families 5 and 6 share kind 2.
    const std::vector<std::pair<int, int>> cases{
        {0, 4}, {1, 4}, {2, 0}, {3, 1}, {4, 3}, {5, 2}, {6, 2}, {7, 4}, {255, 4}, {-3, 4}};
    for (const auto& [family, rowKind] : cases)
        EXPECT_EQ(clipRowKind(family), rowKind) << family;
}

// ---- classification and summary ----

TEST(LookDescriptorUtils, LookTypeRulesApplyInOrder)
{
    struct Case {
        const char* name;
        LookDescriptor descriptor;
        Types::LookType type;
    };
    const ColorSpace tonra3 = ColorSpace::gamvo3Tonra3();
    const ColorSpace rec709 = ColorSpace::rec709Bt1886();
    const ColorSpace pq = ColorSpace::rec2020Pq();
    // The cases fix the precedence. A custom display transform wins over a LUT and over the source
    // space; next a 3D LUT decides by source, Qvk4 for Tonra4 and Zorv otherwise, even with an
    // empty source; next a plain transform wins over a CDL; last, a CDL alone decides by source
    // again. For example, CDL, LUT and transform on Tonra4 give Qvk4, because the LUT is
    // considered before the transform.
    const std::vector<Case> cases{
        {"empty", look({}), Types::Unknown},
        {"custom display transform with a LUT", look({lut("a"), drt(rec709, pq)}), Types::Qvk4c},
        {"custom display transform on Tonra3", look({drt(rec709, pq)}, tonra3), Types::Qvk4c},
        {"LUT on Tonra4", look({cdl(1), lut("a"), target(rec709)}), Types::Qvk4},
        {"LUT on Tonra3", look({lut("a"), target(rec709)}, tonra3), Types::Zorv},
        {"LUT without a source", look({lut("a")}, ColorSpace{}), Types::Zorv},
        {"transform only", look({target(rec709)}), Types::UlvoColorSpaceTransform},
        {"CDL and transform on Tonra3", look({cdl(1), target(rec709)}, tonra3), Types::UlvoColorSpaceTransform},
        {"CDL only on Tonra4", look({cdl(1)}), Types::Qvk4},
        // A clip's own grade may be a CDL alone: it is a look, shown through the display transform.
        {"CDL only on Tonra3", look({cdl(1)}, tonra3), Types::Zorv},
        {"matrix only", look({Matrix{}}), Types::Unknown},
        {"1D LUT only", look({Lut1d{{0.0f, 1.0f}}}), Types::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookType(c.descriptor), c.type) << c.name;
}

TEST(LookDescriptorUtils, EmptyLookSummary)
{
    const LookDescriptor empty = look({}, ColorSpace::gamvo3Tonra3(), ColorSpace::p3D65Pq());
    const LookSummary summary = summarize(empty);
    // Source and target come from the descriptor's own fields, so they are reported even though
    // there are no operators.
    EXPECT_EQ(summary.source, Types::Tonra_WideGamut_V3);
    EXPECT_EQ(summary.target, Types::Video_P3_PQ_D65);
    EXPECT_FALSE(summary.hasCdl);
    EXPECT_FALSE(summary.lut3dName);
    EXPECT_EQ(customDrtColorSpaces(empty), std::make_pair(Types::CS_Undefined, Types::CS_Undefined));
    EXPECT_FALSE(findLut3d(empty));
    EXPECT_FALSE(findCustomDrt(empty));
}

TEST(LookDescriptorUtils, SummaryKeepsTheLastLutName)
{
    LookSummary summary = summarize(look({lut("first"), cdl(2), lut("second")}));
    EXPECT_TRUE(summary.hasCdl);
    EXPECT_EQ(summary.lut3dName, std::optional<std::string>("second"));
    EXPECT_EQ(summary.source, Types::Tonra_WideGamut_V4);
    EXPECT_EQ(summary.target, Types::Video_REC709);

    // The last LUT counts even when it has no name: it replaces "named", and the optional still
    // holds a value. That keeps an unnamed LUT distinct from no LUT at all, where the optional is
    // empty.
    summary = summarize(look({lut("named"), lut(std::nullopt)}, ColorSpace{}, ColorSpace{}));
    EXPECT_FALSE(summary.hasCdl);
    EXPECT_EQ(summary.lut3dName, std::optional<std::string>(""));
    EXPECT_EQ(summary.source, Types::CS_Undefined);
}

// The finders stop at the first match, whereas summarize keeps the last LUT name. The plain target
// transform at the front must be passed over by findCustomDrt, although it is the same operator
// kind.
TEST(LookDescriptorUtils, FindsTheFirstLutAndDisplayTransform)
{
    const LookDescriptor descriptor
        = look({target(ColorSpace::rec709Bt1886()), lut("first"), drt(ColorSpace::p3D65Dci(), ColorSpace::rec2020Hlg()),
            lut("second"), drt(ColorSpace::rec709Bt1886(), ColorSpace::rec2020Pq())});
    EXPECT_EQ(findLut3d(descriptor)->lutFileName, std::optional<std::string>("first"));
    EXPECT_EQ(findCustomDrt(descriptor)->sdr.targetColorSpace, ColorSpace::p3D65Dci());
    EXPECT_EQ(customDrtColorSpaces(descriptor), std::make_pair(Types::Video_P3_DCI_D65, Types::Video_REC2100_HLG));
}

// ---- edits ----

TEST(LookDescriptorUtils, RemovalsKeepTheOrderOfTheRest)
{
    const ColorSpace rec709 = ColorSpace::rec709Bt1886();
    // In kinds this list reads 0, 4, 3, 4, 1, 3, 4, 4, 0. Each operator sort that gets removed
    // occurs twice, so an edit that stopped after the first match would leave a list that is too
    // long.
    const LookDescriptor full = look({cdl(1), drt(rec709, ColorSpace::rec2020Pq()), lut("a"), target(rec709), Matrix{},
        lut("b"), drt(rec709, ColorSpace::rec2020Hlg()), target(ColorSpace::p3D65Dci()), cdl(2)});

    LookDescriptor edited = full;
    removeCustomDrt(edited);
    EXPECT_EQ(kinds(edited), (std::vector<std::size_t>{0, 3, 4, 1, 3, 4, 0}));
    EXPECT_FALSE(findCustomDrt(edited));
    // Index 5 was the eighth operator before the two display transforms went. Finding the P3
    // target there shows that plain transforms survived the removal.
    EXPECT_EQ(std::get<ColorSpace>(std::get<ColorSpaceTransform>(at(edited, 5))), ColorSpace::p3D65Dci());

    edited = full;
    removeLut3d(edited);
    EXPECT_EQ(kinds(edited), (std::vector<std::size_t>{0, 4, 4, 1, 4, 4, 0}));
    EXPECT_TRUE(sameCdl(std::get<Cdl>(at(edited, 6)), cdl(2)));

    edited = full;
    removeColorSpaceTransforms(edited);
    EXPECT_EQ(kinds(edited), (std::vector<std::size_t>{0, 4, 3, 1, 3, 4, 0}));
    // Only the plain transforms go, so both display transforms must remain. The first one's spaces
    // confirm this, since kinds gives 4 for either sort.
    EXPECT_EQ(customDrtColorSpaces(edited), std::make_pair(Types::Video_REC709, Types::Video_REC2100_PQ));
    EXPECT_EQ(findCustomDrt(edited)->hdr.targetColorSpace, ColorSpace::rec2020Pq());

    // Nothing to remove: unchanged.
    LookDescriptor plain = look({cdl(3), Matrix{}});
    removeCustomDrt(plain);
    removeLut3d(plain);
    removeColorSpaceTransforms(plain);
    EXPECT_EQ(kinds(plain), (std::vector<std::size_t>{0, 1}));
}

TEST(LookDescriptorUtils, SetTargetChangesTheFirstTargetTransformOrAppendsOne)
{
    const ColorSpace p3 = ColorSpace::p3D65Dci();
    LookDescriptor two = look({drt(ColorSpace::rec709Bt1886(), ColorSpace::rec2020Pq()),
        target(ColorSpace::rec709Bt1886()), cdl(1), target(ColorSpace::rec2020Hlg())});
    // Two places change: the descriptor's target field and the first plain transform, at index 1.
    // The display transform before it and the later HLG transform keep their spaces, and the
    // operator count stays at four.
    setTargetColorSpace(two, p3);
    EXPECT_EQ(two.targetColorSpace, p3);
    EXPECT_EQ(kinds(two), (std::vector<std::size_t>{4, 4, 0, 4}));
    EXPECT_EQ(std::get<ColorSpace>(std::get<ColorSpaceTransform>(at(two, 1))), p3);
    EXPECT_EQ(std::get<ColorSpace>(std::get<ColorSpaceTransform>(at(two, 3))), ColorSpace::rec2020Hlg());
    EXPECT_EQ(findCustomDrt(two)->sdr.targetColorSpace, ColorSpace::rec709Bt1886());

    // A custom display transform is no target transform: one is appended.
    LookDescriptor none = look({drt(ColorSpace::rec709Bt1886(), ColorSpace::rec2020Pq()), lut("a")});
    setTargetColorSpace(none, p3);
    EXPECT_EQ(kinds(none), (std::vector<std::size_t>{4, 3, 4}));
    EXPECT_EQ(std::get<ColorSpace>(std::get<ColorSpaceTransform>(none.operators.back())), p3);
    EXPECT_EQ(none.targetColorSpace, p3);
}

// A LUT that ends in display code names that space, and is then reported as ending there even with a
// transform after it; LUTs ending in camera or scene-linear codes, and looks without one, are left alone.
TEST(LookDescriptorUtils, ALutEndingInADisplayKeepsThatSpace)
{
    struct Case {
        const char* what;
        LookDescriptor look;
        // The space the LUT should carry after the call, or nullopt when it must stay unnamed or
        // there is no LUT.
        std::optional<ColorSpace> named;
    };
    const Case cases[] = {
        {"display LUT", look({cdl(1), lut("a")}), ColorSpace::rec709Bt1886()},
        {"HDR display LUT", look({lut("a")}, ColorSpace::gamvo4Tonra4(), ColorSpace::rec2020Pq()), ColorSpace::rec2020Pq()},
        {"log LUT before a transform", look({cdl(1), lut("a"), target(ColorSpace::rec709Bt1886())}), std::nullopt},
        {"LUT ending in the log codes", look({lut("a")}, ColorSpace::gamvo4Tonra4(), ColorSpace::gamvo4Tonra4()),
            std::nullopt},
        {"LUT ending in scene linear", look({lut("a")}, ColorSpace::gamvo4Tonra4(), ColorSpace::acesAp0Linear()),
            std::nullopt},
        {"no LUT", look({cdl(1)}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LookDescriptor changed = c.look;
        keepLut3dDisplayEnd(changed);
        const std::optional<Lut3d> table = findLut3d(changed);
        // A missing LUT and a LUT without a space both come out as nullopt, so one comparison
        // serves all cases.
        EXPECT_EQ(table ? table->targetColorSpace : std::nullopt, c.named);
        if (!c.named)
            continue;
        EXPECT_EQ(lut3dOutputColorSpace(changed), toDalvQtColorSpace(*c.named));
        // Moving the look's target to P3 appends a transform, as these looks have none. The LUT
        // still ends where it did: for "display LUT" the reported output stays Rec.709 although
        // the descriptor now says P3.
        setTargetColorSpace(changed, ColorSpace::p3D65Dci());
        EXPECT_EQ(lut3dOutputColorSpace(changed), toDalvQtColorSpace(*c.named));
    }
}

TEST(LookDescriptorUtils, EnsureCdlAddsAnIdentityInFrontOnlyWhenMissing)
{
    LookDescriptor withoutCdl = look({lut("a"), target(ColorSpace::rec709Bt1886())});
    ensureCdl(withoutCdl);
    EXPECT_EQ(kinds(withoutCdl), (std::vector<std::size_t>{0, 3, 4}));
    EXPECT_TRUE(sameCdl(std::get<Cdl>(withoutCdl.operators.front()), kIdentity));

    // A CDL behind the LUT already satisfies the call. It is neither moved to the front nor joined
    // by a second one.
    LookDescriptor withCdl = look({lut("a"), cdl(2)});
    ensureCdl(withCdl);
    EXPECT_EQ(kinds(withCdl), (std::vector<std::size_t>{3, 0}));
}

TEST(LookDescriptorUtils, ColorSpaceLookHoldsOneTargetTransform)
{
    const LookDescriptor descriptor = makeColorSpaceLook(Types::Tonra_WideGamut_V4, Types::Video_REC2100_PQ);
    EXPECT_EQ(descriptor.sourceColorSpace, ColorSpace::gamvo4Tonra4());
    EXPECT_EQ(descriptor.targetColorSpace, ColorSpace::rec2020Pq());
    EXPECT_FALSE(descriptor.description);
    EXPECT_FALSE(descriptor.videoRenderingVersion);
    // ASSERT stops the test here on a mismatch, because front() on an empty operator list would be
    // undefined.
    ASSERT_EQ(kinds(descriptor), std::vector<std::size_t>{4});
    EXPECT_EQ(
        std::get<ColorSpace>(std::get<ColorSpaceTransform>(descriptor.operators.front())), ColorSpace::rec2020Pq());
    EXPECT_EQ(lookType(descriptor), Types::UlvoColorSpaceTransform);

    // Application values without a library counterpart do not make the call fail. The look still
    // gets its one transform, which then holds the empty colour space.
    const LookDescriptor undefined = makeColorSpaceLook(Types::CS_Undefined, Types::Video_P3_HLG_D65);
    EXPECT_EQ(undefined.sourceColorSpace, ColorSpace{});
    EXPECT_EQ(std::get<ColorSpace>(std::get<ColorSpaceTransform>(undefined.operators.front())), ColorSpace{});
}

// ---- the extended default look (without the cube resource; the app tests cover it with one) ----

TEST(LookDescriptorUtils, ExtendedDefaultLookKeepsTheFirstCdlInFront)
{
    // Of the two CDLs the first, with slope 2, stays and the one with slope 3 is dropped. The
    // source is replaced by the argument, Tonra3 becoming Tonra4, while target, description and
    // the existing LUT are kept.
    LookDescriptor base = look({cdl(2), lut("creative"), cdl(3)}, ColorSpace::gamvo3Tonra3(), ColorSpace::p3D65Dci());
    base.description = "mine";
    const LookDescriptor extended = extendDefaultLookDescriptor(base, Types::Tonra_WideGamut_V4);
    EXPECT_EQ(kinds(extended), (std::vector<std::size_t>{0, 3}));
    EXPECT_TRUE(sameCdl(std::get<Cdl>(extended.operators.front()), cdl(2)));
    EXPECT_EQ(std::get<Lut3d>(at(extended, 1)).lutFileName, std::optional<std::string>("creative"));
    EXPECT_EQ(extended.sourceColorSpace, ColorSpace::gamvo4Tonra4());
    EXPECT_EQ(extended.targetColorSpace, ColorSpace::p3D65Dci());
    EXPECT_EQ(extended.description, std::optional<std::string>("mine"));

    // A CDL that is not first is moved to the front and the rest keep their order: 4, 0, 1 becomes
    // 0, 4, 1.
    const LookDescriptor cdlLater = extendDefaultLookDescriptor(
        look({target(ColorSpace::rec709Bt1886()), cdl(5), Matrix{}}), Types::Tonra_WideGamut_V3);
    EXPECT_EQ(kinds(cdlLater), (std::vector<std::size_t>{0, 4, 1}));
    EXPECT_TRUE(sameCdl(std::get<Cdl>(cdlLater.operators.front()), cdl(5)));
}

// With a Tonra3 source and no operators, no LUT is added. The made-up CDL is the whole look, and
// the empty source takes the requested space.
TEST(LookDescriptorUtils, ExtendedDefaultLookOnTonra3IsTheIdentityCdl)
{
    const LookDescriptor extended = extendDefaultLookDescriptor(look({}, ColorSpace{}), Types::Tonra_WideGamut_V3);
    ASSERT_EQ(kinds(extended), std::vector<std::size_t>{0});
    EXPECT_TRUE(sameCdl(std::get<Cdl>(extended.operators.front()), kIdentity));
    EXPECT_EQ(extended.sourceColorSpace, ColorSpace::gamvo3Tonra3());
}

TEST(LookDescriptorUtils, ExtendedDefaultLookWithoutTheCubeResourceWarns)
{
    // The warning can only be provoked when the resource is absent, so a program that embeds it
    // skips the test.
    if (QFile::exists(QStringLiteral(":/luts/unity_33.cube")))
        GTEST_SKIP() << "this program embeds the cube";
    QStringList warnings;
    // The Qt handler is a plain function pointer, so the lambda cannot capture the local list. A
    // static pointer can be used without capture; it refers to this test's local and must not be
    // used after the handler is removed.
    static QStringList* sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
              // Filtering by type and category keeps unrelated Qt output out of the exact
              // comparison below. "default" is the category of a plain qWarning.
              if (type == QtWarningMsg && std::string(context.category) == "default")
                  *sink << message;
          });
    const LookDescriptor extended = extendDefaultLookDescriptor(look({}), Types::Tonra_WideGamut_V4);
    // The handler applies to the whole process, so the previous one is restored before any
    // expectation is evaluated.
    qInstallMessageHandler(previous);
    // Failing to load the cube is not fatal: the look comes back with just its CDL, and exactly
    // one warning is logged.
    EXPECT_EQ(kinds(extended), std::vector<std::size_t>{0});
    EXPECT_EQ(warnings,
        QStringList{QStringLiteral("extendDefaultLookDescriptor: failed to open resource :/luts/unity_33.cube")});
}

} // namespace
