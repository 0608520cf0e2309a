/*
 * Pins down how looks become .cube files and zips: the names they get, the LUT contents, and what
 * is reported and preserved on failure. The naming tests call the name functions directly, while
 * the export tests write into a scratch folder and read the zip entries or cube text back. Outside
 * tools such as unzip and ociochecklut confirm the results where they are installed; a test skips
 * its remaining steps without them. Most expectations are exact strings, so a change to a
 * separator, an entry order or a message has to be made here as well.
 */
#include "Core/LookExport/CubeFileExporter.h"

#include "LookExportTestSupport.h"
#include "Output/OutputTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace CubeFileExporter;
using namespace LookExportTesting;
using DalvLib::Sdk::ColorSpace;
using DalvLib::Sdk::LookDescriptor;
using DalvLib::Sdk::Primaries;
using DalvLib::Sdk::TransferCurve;
using DalvLib::Sdk::WhitePoint;
using DalvQt::ErrorCode;

namespace {

const ColorSpace kS4 = ColorSpace::gamvo4Tonra4();
const ColorSpace kS3 = ColorSpace::gamvo3Tonra3();
// A source that is not one of the two log spaces. Its curve gets no token, so names made from it
// start with a bare underscore, and its zip name has nothing between ULVO and LUTs.
const ColorSpace kBt1886Source{Primaries::Rec709, WhitePoint::D65, TransferCurve::BT1886};

struct NameCase {
    QString name;
    QString expected;
};

std::vector<std::string> entryNames(const QString& zip)
{
    std::vector<std::string> names;
    for (const ZipEntry& entry : readZip(zip))
        names.push_back(entry.name);
    return names;
}

// The code is compared first and prints the message on a mismatch; the text is then compared
// whole, because it includes paths that must come through UTF-8 intact.
void expectResult(const DalvQt::Result& result, ErrorCode code, const QString& message)
{
    EXPECT_EQ(result.code(), code) << result.message();
    EXPECT_EQ(QString::fromUtf8(result.message()), message);
}

} // namespace

TEST(CubeFileExporter, WorkedNameExamples)
{
    // With the separator and the 38 characters of CDL_ULVO_Tonra4_2.4_Rec709_D65_33.cube, 250
    // letters would make a name of 289 characters, over the 255 limit.
    const QString longBase(250, QLatin1Char('b'));
    // A token is made of source, target, optional version and mesh size, in that order, and a base
    // name and CDL mark go in front. In the colour-management entries the role leads instead, and
    // a LUT name replaces the whole token: "CMT MyLook.cube" against "CMT
    // ULVO_Tonra4_D65_33.cube". A zip with no base name falls back to unity and the mesh size.
    const std::vector<NameCase> cases{
        {colorSpaceToken(kS4, ColorSpace::rec709Bt1886(), 33, {}), QStringLiteral("ULVO_Tonra4_2.4_Rec709_D65_33.cube")},
        {colorSpaceToken(kS4, ColorSpace::rec709Bt1886(), 33, QStringLiteral("V2")),
            QStringLiteral("ULVO_Tonra4_2.4_Rec709_D65_V2_33.cube")},
        {colorSpaceToken(kS4, ColorSpace::acesAp0Linear(), 33, {}), QStringLiteral("ULVO_Tonra4_ACES_33.cube")},
        {colorSpaceToken(kBt1886Source, ColorSpace::p3DciDci(), 33, {}), QStringLiteral("_2.6_P3_DCI_33.cube")},
        {cubeFileName(kS4, ColorSpace::rec709Bt1886(), 33, true, QStringLiteral("MyLook"), {}),
            QStringLiteral("MyLook_CDL_ULVO_Tonra4_2.4_Rec709_D65_33.cube")},
        {zipEntryName(kS4, ColorSpace::rec2020Pq(), 33, true, {}),
            QStringLiteral("CDL_ULVO_Tonra4_St2084_1K_Rec2100_D65_DW100_33.cube")},
        {zipFileName(kS4, QStringLiteral("MyLook"), 33), QStringLiteral("MyLook_ULVO_Tonra4_LUTs.zip")},
        {zipFileName(kS3, {}, 33), QStringLiteral("unity_33_ULVO_Tonra3_LUTs.zip")},
        {zipFileName(kBt1886Source, QStringLiteral("MyLook"), 33), QStringLiteral("MyLook_ULVO_LUTs.zip")},
        {ccmCubeEntryName(CMT, kS4, kS4, 33, true, QStringLiteral("MyLook")), QStringLiteral("CDL_CMT MyLook.cube")},
        {ccmCubeEntryName(HDR, kS4, ColorSpace::rec2020Pq(), 33, false, QStringLiteral("MyDrt")),
            QStringLiteral("HDR MyDrt.cube")},
        {ccmCubeEntryName(CMT, kS4, kS4, 33, false, {}), QStringLiteral("CMT ULVO_Tonra4_D65_33.cube")},
        {ccmMetadataEntryName(SDR, kS4, ColorSpace::rec709Bt1886(), 33, QStringLiteral("MyDrt")),
            QStringLiteral("SDR MyDrt.zip")},
        {cubeFileName(kS4, ColorSpace::rec709Bt1886(), 33, true, longBase, {}),
            QStringLiteral("CDL_ULVO_Tonra4_2.4_Rec709_D65_33.cube")},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(c.name, c.expected);
}

TEST(CubeFileExporter, TargetBodies)
{
    // Each body is the middle part of a token. The Tonra4 target is reduced to its white point,
    // D65, while the Tonra3 target names both curve and gamut. The PQ and HLG targets also carry
    // their peak level and a DW100 suffix.
    const std::vector<std::pair<ColorSpace, QString>> bodies{
        {ColorSpace::gamvo4Tonra4(), QStringLiteral("D65")},
        {ColorSpace::gamvo3Tonra3(), QStringLiteral("Tonra3_Gamvo3")},
        {ColorSpace::rec709Bt1886(), QStringLiteral("2.4_Rec709_D65")},
        {ColorSpace::rec2020Bt1886(), QStringLiteral("2.4_Rec2020_D65")},
        {ColorSpace::p3DciDci(), QStringLiteral("2.6_P3_DCI")},
        {ColorSpace::p3D60Dci(), QStringLiteral("2.6_P3_D60")},
        {ColorSpace::p3D65Dci(), QStringLiteral("2.6_P3_D65")},
        {ColorSpace::p3D65Pq(), QStringLiteral("St2084_1K_P3_D65_DW100")},
        {ColorSpace::rec2020Pq(), QStringLiteral("St2084_1K_Rec2100_D65_DW100")},
        {ColorSpace::rec2020Hlg(), QStringLiteral("HLG_1K_Rec2100_D65_DW100")},
        {ColorSpace::acesAp0Linear(), QStringLiteral("ACES")},
        {ColorSpace::gamvo3Linear(), QStringLiteral("Gamvo3_Linear")},
        {ColorSpace::gamvo4Linear(), QStringLiteral("Gamvo4_Linear")},
    };
    // Source and mesh size stay fixed, so a mismatch can only come from the target's body.
    for (const auto& [target, body] : bodies)
        EXPECT_EQ(colorSpaceToken(kS3, target, 65, {}), QStringLiteral("ULVO_Tonra3_") + body + QStringLiteral("_65.cube"));
}

// A base that does not fit is dropped, not cut, and its separator goes with it. The zip name then
// starts at ULVO and does not take the unity prefix that an absent base gets.
TEST(CubeFileExporter, AnOverLongBaseNameGoesWhole)
{
    const QString base(300, QLatin1Char('x'));
    EXPECT_EQ(cubeFileName(kS4, ColorSpace::rec709Bt1886(), 33, true, base, {}),
        QStringLiteral("CDL_ULVO_Tonra4_2.4_Rec709_D65_33.cube"));
    EXPECT_EQ(cubeFileName(kS3, ColorSpace::rec709Bt1886(), 33, false, base, {}),
        QStringLiteral("ULVO_Tonra3_2.4_Rec709_D65_33.cube"));
    EXPECT_EQ(zipFileName(kS3, base, 33), QStringLiteral("ULVO_Tonra3_LUTs.zip"));
}

TEST(CubeFileExporter, NonAsciiNamesStayWithin255Bytes)
{
    // The phrase has 27 characters, so eight copies give 216 and are cut to 200. Seven copies of ü
    // remain at two bytes each, making 207 bytes. With the 55 characters that the first name below
    // adds, the result is 255 characters but 262 bytes, so counting characters instead of bytes
    // would let it through.
    const QString base = QString::fromUtf8("Farbstimmung für die Nacht ").repeated(8).left(200);
    ASSERT_EQ(base.size(), 200);
    // This character takes three bytes in UTF-8, so the 200 of them need 600.
    const QString wide(200, QChar(0x5149));
    for (const QString& name : {cubeFileName(kS4, ColorSpace::rec2020Pq(), 65, true, base, QStringLiteral("V2")),
             cubeFileName(kS4, ColorSpace::rec2020Pq(), 65, true, wide, {}),
             ccmCubeEntryName(CMT, kS4, kS4, 33, true, wide), ccmMetadataEntryName(SDR, kS4, kS4, 33, wide),
             zipFileName(kS4, wide, 33)}) {
        EXPECT_LE(name.toUtf8().size(), 255) << name.toStdString();
        // A lone surrogate would not survive the trip through UTF-8, so names must stay valid
        // Unicode after any shortening.
        EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
    }
    // However the name is brought under the limit, the suffix has to remain, or the unpacked file
    // would lose its type.
    EXPECT_TRUE(ccmCubeEntryName(CMT, kS4, kS4, 33, true, wide).endsWith(QStringLiteral(".cube")));
    EXPECT_TRUE(ccmMetadataEntryName(SDR, kS4, kS4, 33, wide).endsWith(QStringLiteral(".zip")));
}

TEST(CubeFileExporter, HostileNamesGiveFlatNames)
{
    for (const QString& hostile : {QStringLiteral("../../x"), QStringLiteral("a\\b"), QStringLiteral("/abs"),
             QStringLiteral(".."), QStringLiteral("..\\..\\evil")}) {
        // The same text is used as base name and as version, since both end up in the file name.
        for (const QString& name : {cubeFileName(kS4, kS4, 33, false, hostile, hostile),
                 zipEntryName(kS4, kS4, 33, false, hostile), zipFileName(kS4, hostile, 33),
                 ccmCubeEntryName(SDR, kS4, kS4, 33, false, hostile), ccmMetadataEntryName(HDR, kS4, kS4, 33, hostile)}) {
            EXPECT_FALSE(name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) << name.toStdString();
            // A leading dot would make a hidden file on Unix or leave a parent-folder name.
            EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
        }
    }
}

TEST(CubeFileExporter, LutBaseName)
{
    LookDescriptor look;
    // With neither a LUT name nor a look file the result is null, which differs from an empty
    // string under isNull().
    EXPECT_TRUE(lutBaseName(std::nullopt, look).isNull());
    look.fileName = "/looks/Night.v2.qvk4";
    // The folder and only the last suffix are removed, so the inner dot of Night.v2 stays.
    EXPECT_EQ(lutBaseName(std::nullopt, look), QStringLiteral("Night.v2"));
    // A LUT name takes precedence over the look's file name, and an empty one does not fall back
    // to it. QString treats null and empty as equal, so the last check accepts either.
    EXPECT_EQ(lutBaseName(std::string("creative.cube"), look), QStringLiteral("creative"));
    EXPECT_EQ(lutBaseName(std::string(), look), QString());
}

TEST(CubeFileExporter, AnIdentityLookGivesAnIdentityCube)
{
    ScratchFolder folder;
    // One target writes a plain cube, whatever the path's suffix.
    const QString path = folder.file("identity.zip");
    // Source and target are the same space, so the cube should be the identity. The look has 17
    // points and the export asks for 33, which brings resampling into the check.
    const DalvQt::Result result = exportTargetColorSpaces(identityTonra4Look(17), {kS4}, 33, false, path);
    ASSERT_TRUE(result.isSuccess()) << result.message();
    const QByteArray text = fileBytes(path);
    EXPECT_TRUE(text.contains("LUT_3D_SIZE 33")) << text.left(300).toStdString();
    if (!hasTool("ociochecklut"))
        GTEST_SKIP() << "ociochecklut is not installed";
    // At 33 points, 0.2 lies at 0.2 * 32 = 6.4, between two mesh points, so interpolation is
    // covered as well as the corners.
    for (const auto& rgb : std::vector<std::array<double, 3>>{{0, 0, 0}, {1, 1, 1}, {0.2, 0.5, 0.8}, {0.37, 0.01, 0.93}}) {
        const std::vector<double> out = checkLut(path, rgb[0], rgb[1], rgb[2]);
        ASSERT_EQ(out.size(), 3u);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[c], rgb[c], 1e-4);
    }
}

TEST(CubeFileExporter, TargetZipHoldsOneCubePerTargetInOrder)
{
    ScratchFolder folder;
    LookDescriptor look = identityTonra4Look(9);
    // Each of the three characters in "../" becomes an underscore. With the separator before the
    // version that makes four, as in D65____V2.
    look.videoRenderingVersion = "../V2";
    const QString path = folder.file("targets.zip");
    const DalvQt::Result result = exportTargetColorSpaces(look,
        {ColorSpace::rec709Bt1886(), ColorSpace::rec2020Pq(), kS4, ColorSpace::rec709Bt1886()}, 17, true, path);
    ASSERT_TRUE(result.isSuccess()) << result.message();
    // The repeated target gets a numbered name of its own; the version passed the sanitiser.
    EXPECT_EQ(entryNames(path), (std::vector<std::string>{"CDL_ULVO_Tonra4_2.4_Rec709_D65____V2_17.cube",
                                    "CDL_ULVO_Tonra4_St2084_1K_Rec2100_D65_DW100____V2_17.cube",
                                    "CDL_ULVO_Tonra4_D65____V2_17.cube", "CDL_ULVO_Tonra4_2.4_Rec709_D65____V2_17_2.cube"}));
    if (hasTool("unzip")) {
        EXPECT_EQ(runCommand("unzip -tq " + shellQuoted(path.toStdString())).exitCode, 0);
    }
    if (hasTool("zipinfo")) {
        // Each cube unpacks as a file the application writes, not one everyone may change.
        const auto modes = zipinfoModes(path);
        ASSERT_EQ(modes.size(), 4u);
        // The expected mode comes from a file created under the current umask, so the check does
        // not depend on the machine's settings.
        for (const auto& [name, mode] : modes)
            EXPECT_EQ(mode, createdFileModeText()) << name;
    }
    const QString out = folder.file("out");
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(extractZip(path, out));
    // Listing the parent after unpacking shows that no entry escaped from the out folder.
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"out", "targets.zip"}));
    if (!hasTool("ociochecklut"))
        GTEST_SKIP() << "ociochecklut is not installed";
    for (const std::string& name : folderEntries(out)) {
        const std::vector<double> rgb = checkLut(out + QLatin1Char('/') + QString::fromStdString(name), 0.4, 0.5, 0.6);
        ASSERT_EQ(rgb.size(), 3u) << name;
        // The targets here are display or log encoded, so results must lie within 0..1; a
        // scene-linear target would not fit this check.
        for (const double v : rgb) {
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
        }
    }
}

// Every target the export dialog offers has a name of its own, so a zip of all of them loses none.
TEST(CubeFileExporter, EveryOfferedTargetKeepsItsOwnEntry)
{
    ScratchFolder folder;
    const std::vector<ColorSpace> targets{kS4, ColorSpace::acesAp0Linear(), ColorSpace::gamvo3Linear(),
        ColorSpace::gamvo4Linear(), kS3, ColorSpace::rec709Bt1886(), ColorSpace::rec2020Bt1886(),
        ColorSpace::p3DciDci(), ColorSpace::p3D60Dci(), ColorSpace::p3D65Dci(), ColorSpace::p3D65Pq(),
        ColorSpace::rec2020Pq(), ColorSpace::rec2020Hlg()};
    const QString path = folder.file("all.zip");
    const DalvQt::Result result = exportTargetColorSpaces(identityTonra4Look(5), targets, 5, true, path);
    ASSERT_TRUE(result.isSuccess()) << result.message();
    // Entries follow the order of the targets above, so the two lists have to be changed together.
    const std::vector<std::string> expected{"CDL_ULVO_Tonra4_D65_5.cube", "CDL_ULVO_Tonra4_ACES_5.cube",
        "CDL_ULVO_Tonra4_Gamvo3_Linear_5.cube", "CDL_ULVO_Tonra4_Gamvo4_Linear_5.cube",
        "CDL_ULVO_Tonra4_Tonra3_Gamvo3_5.cube", "CDL_ULVO_Tonra4_2.4_Rec709_D65_5.cube",
        "CDL_ULVO_Tonra4_2.4_Rec2020_D65_5.cube", "CDL_ULVO_Tonra4_2.6_P3_DCI_5.cube",
        "CDL_ULVO_Tonra4_2.6_P3_D60_5.cube", "CDL_ULVO_Tonra4_2.6_P3_D65_5.cube",
        "CDL_ULVO_Tonra4_St2084_1K_P3_D65_DW100_5.cube", "CDL_ULVO_Tonra4_St2084_1K_Rec2100_D65_DW100_5.cube",
        "CDL_ULVO_Tonra4_HLG_1K_Rec2100_D65_DW100_5.cube"};
    EXPECT_EQ(entryNames(path), expected);
    EXPECT_EQ(cubeFileName(kS4, ColorSpace::gamvo4Linear(), 33, false, QStringLiteral("MyLook"), {}),
        QStringLiteral("MyLook_ULVO_Tonra4_Gamvo4_Linear_33.cube"));
    if (!hasTool("unzip"))
        GTEST_SKIP() << "unzip is not installed";
    const CommandResult listing = runCommand("unzip -l " + shellQuoted(path.toStdString()));
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    // unzip ends its listing with a total, here "13 files", which catches an extra entry that the
    // name search below would miss.
    EXPECT_NE(listing.output.find(std::to_string(expected.size()) + " files"), std::string::npos) << listing.output;
    for (const std::string& name : expected)
        EXPECT_NE(listing.output.find(name), std::string::npos) << name;
    if (!hasTool("ociochecklut"))
        GTEST_SKIP() << "ociochecklut is not installed";
    const QString out = folder.file("out");
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(extractZip(path, out));
    // Three numbers back mean that the cube loads and evaluates. The values are not compared,
    // since the linear targets may exceed 1.
    for (const std::string& name : expected)
        EXPECT_EQ(checkLut(out + QLatin1Char('/') + QString::fromStdString(name), 0.4, 0.5, 0.6).size(), 3u) << name;
}

// A scene-linear target keeps the highlights: Tonra4 code 1.0 is hundreds of times grey, not 1.0.
TEST(CubeFileExporter, SceneLinearTargetsKeepValuesAboveOne)
{
    if (!hasTool("ociochecklut"))
        GTEST_SKIP() << "ociochecklut is not installed";
    ScratchFolder folder;
    for (const ColorSpace& target : {ColorSpace::gamvo4Linear(), ColorSpace::acesAp0Linear()}) {
        // The number of the primaries gives each target its own path, so the second cube does not
        // overwrite the first.
        const QString path = folder.file(QStringLiteral("linear_%1.cube").arg(int(target.colorPrimaries)));
        const DalvQt::Result result = exportCube(identityTonra4Look(33), target, 33, false, path);
        ASSERT_TRUE(result.isSuccess()) << result.message();
        const std::vector<double> white = checkLut(path, 1.0, 1.0, 1.0);
        ASSERT_EQ(white.size(), 3u);
        for (const double v : white)
            EXPECT_GT(v, 100.0);
        // Mid-grey, Tonra4 code 0.380, stays near 0.18; above it the values keep rising.
        const std::vector<double> grey = checkLut(path, 0.380, 0.380, 0.380);
        const std::vector<double> bright = checkLut(path, 0.7, 0.7, 0.7);
        ASSERT_EQ(grey.size(), 3u);
        ASSERT_EQ(bright.size(), 3u);
        for (int c = 0; c < 3; ++c) {
            // The tolerance of 0.01 covers the rounded code value and interpolation across a steep
            // curve. A cube clipped at 1.0 would still pass here, which is why the brighter point
            // must exceed 1.5.
            EXPECT_NEAR(grey[c], 0.18, 0.01);
            EXPECT_GT(bright[c], 1.5);
        }
    }
}

TEST(CubeFileExporter, CustomColorManagementZipEntries)
{
    struct Case {
        bool creativeLut;
        bool sdrMetadata;
        bool hdrMetadata;
        std::vector<std::string> names;
    };
    // Cubes come first, in the order CMT, HDR, SDR, followed by the metadata with SDR ahead of
    // HDR. The CDL mark goes on the creative cube alone, because the flag concerns that LUT.
    const std::vector<Case> cases{
        {true, true, true,
            {"CDL_CMT .._.._up.cube", "HDR a_b.cube", "SDR abs.cube", "SDR abs.zip", "HDR a_b.zip"}},
        {true, false, true, {"CDL_CMT .._.._up.cube", "HDR a_b.cube", "SDR abs.cube", "HDR a_b.zip"}},
        // Without a LUT name of its own the creative cube is named after the look.
        {false, true, false, {"HDR a_b.cube", "SDR abs.cube", "SDR abs.zip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.size());
        ScratchFolder folder;
        LookDescriptor look = ccmLook(c.creativeLut);
        look.fileName = "../../x.qvk4c";
        for (DalvLib::Sdk::LookOperator& op : look.operators) {
            // Backslashes become underscores, giving .._.._up. The dots may stay because the role
            // prefix stands before them in the entry name.
            if (auto* lut = std::get_if<DalvLib::Sdk::Lut3d>(&op))
                lut->lutFileName = "..\\..\\up.cube";
            if (auto* cst = std::get_if<DalvLib::Sdk::ColorSpaceTransform>(&op)) {
                auto& pair = std::get<DalvLib::Sdk::CustomDrtLuts>(*cst);
                // A forward slash counts as a folder separator here, so /abs.cube is reduced to
                // abs, whereas the backslash in the HDR name turns into an underscore.
                pair.sdr.lut3d.lutFileName = "/abs.cube";
                pair.sdr.lut3d.designData = {'s', 'd', 'r'};
                pair.hdr.lut3d.lutFileName = "a\\b.cube";
                pair.hdr.lut3d.designData = {'h', 'd', 'r'};
            }
        }
        const QString path = folder.file("ccm.zip");
        const DalvQt::Result result = exportCustomColorManagement(look, true, path, c.sdrMetadata, c.hdrMetadata);
        ASSERT_TRUE(result.isSuccess()) << result.message();
        const std::vector<ZipEntry> entries = readZip(path);
        std::vector<std::string> names;
        for (const ZipEntry& entry : entries) {
            names.push_back(entry.name);
            if (entry.name.ends_with(".zip")) {
                // The metadata bytes must come out exactly as set above, and the first letter of
                // the entry name tells which display LUT they belong to.
                EXPECT_EQ(entry.data, entry.name.front() == 'S' ? "sdr" : "hdr");
            } else {
                EXPECT_NE(entry.data.find("LUT_3D_SIZE"), std::string::npos);
            }
        }
        EXPECT_EQ(names, c.names);
        // Each cube keeps its own mesh size; the creative one is not resampled.
        const std::vector<std::pair<std::string, std::string>> sizes{
            {"HDR a_b.cube", "LUT_3D_SIZE 5\n"}, {"SDR abs.cube", "LUT_3D_SIZE 9\n"},
            {"CDL_CMT .._.._up.cube", "LUT_3D_SIZE 17\n"}};
        for (const ZipEntry& entry : entries) {
            for (const auto& [name, size] : sizes) {
                if (entry.name == name) {
                    // The newline in the searched text matters: without it, size 5 would also
                    // match a size such as 51.
                    EXPECT_NE(entry.data.find(size), std::string::npos) << name;
                }
            }
        }
        if (hasTool("unzip")) {
            EXPECT_EQ(runCommand("unzip -tq " + shellQuoted(path.toStdString())).exitCode, 0);
        }
        // Only the first case has all five entries, so unpacking is tried once, on the fullest
        // archive.
        if (c.names.size() == 5) {
            // The target lies two folders below the scratch folder, so an entry climbing with ../
            // or ../../ would land in one of the folders listed below.
            const QString out = folder.file("deep/out");
            ASSERT_TRUE(QDir().mkpath(out));
            ASSERT_TRUE(extractZip(path, out));
            EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"ccm.zip", "deep"}));
            EXPECT_EQ(folderEntries(folder.file("deep")), std::vector<std::string>{"out"});
            EXPECT_EQ(folderEntries(out).size(), 5u);
        }
    }
}

// Each refusal is fixed by code and full text: bad looks and empty requests are INVALID_FORMAT,
// unusable destinations are IO_ERROR.
TEST(CubeFileExporter, RefusalsAndTheirTexts)
{
    ScratchFolder folder;
    LookDescriptor noLut = identityTonra4Look(5);
    noLut.operators.clear();
    std::vector<std::uint8_t> cube;
    expectResult(createCube(noLut, kS4, 33, false, cube), ErrorCode::INVALID_FORMAT,
        QStringLiteral("Look has no CMT 3D LUT to export as a .cube."));
    expectResult(exportTargetColorSpaces(identityTonra4Look(5), {}, 33, false, folder.file("a.cube")),
        ErrorCode::INVALID_FORMAT, QStringLiteral("No target colour space to export."));
    expectResult(exportCustomColorManagement(identityTonra4Look(5), false, folder.file("a.zip"), true, true),
        ErrorCode::INVALID_FORMAT, QStringLiteral("Look is not a Custom Color Management (qvk4c) look."));
    const QString missing = folder.file("no/such/folder/a.cube");
    expectResult(exportCube(identityTonra4Look(5), kS4, 5, false, missing), ErrorCode::IO_ERROR,
        QStringLiteral("Could not open destination file for writing: ") + missing);
    // Two targets are needed to reach the zip path, since a single one writes a plain cube. A bare
    // file name without a folder is refused there.
    expectResult(exportTargetColorSpaces(identityTonra4Look(5), {kS4, kS4}, 5, false, QStringLiteral("bare.zip")),
        ErrorCode::IO_ERROR, QStringLiteral("File path is invalid: bare.zip"));
    // Missing folders are not created for a single cube.
    EXPECT_TRUE(folderEntries(folder.path()).empty());
}

TEST(CubeFileExporter, LibraryErrorsAreConverted)
{
    // The image SDK resamples to 2..129 points only.
    const DalvQt::Result result = exportCube(identityTonra4Look(5), kS4, 1000, false, QStringLiteral("/nonexistent/a.cube"));
    EXPECT_EQ(result.code(), ErrorCode::DALVLIB_UNEXPECTED_ERROR) << result.message();
    EXPECT_NE(std::string(result.message()).find("Error resampling 3D LUT to 1000 mesh points: "), std::string::npos)
        << result.message();
    EXPECT_STREQ(result.hint(), "Throw an DalvQt DALVLIB_UNEXPECTED_ERROR");
    // runGuarded turns exceptions into results. One derived from std::exception keeps its text,
    // while a thrown int has none and gets the generic message.
    const DalvQt::Result other = runGuarded([]() -> DalvQt::Result { throw std::runtime_error("boom"); });
    EXPECT_EQ(other.code(), ErrorCode::DALVLIB_UNEXPECTED_EXCEPTION);
    EXPECT_STREQ(other.message(), "std::exception 'boom'");
    EXPECT_STREQ(other.hint(), "Throw an DALVLIB_UNEXPECTED_EXCEPTION");
    const DalvQt::Result unknown = runGuarded([]() -> DalvQt::Result { throw 7; });
    EXPECT_STREQ(unknown.message(), "Unknown exception.");
}

// Nothing existing is lost: a failed write or a failed cube keeps the earlier file byte for byte.
TEST(CubeFileExporter, FailuresKeepTheEarlierFile)
{
    ScratchFolder folder;
    const QByteArray earlier("earlier file\n");
    const QString cubePath = folder.file("look.cube");
    const QString zipPath = folder.file("looks.zip");
    writeFileBytes(cubePath, earlier);
    writeFileBytes(zipPath, earlier);
    {
        // A 33-point cube has 33 * 33 * 33 = 35937 rows, far beyond this limit, so the write
        // breaks off partway. The limit covers only this block, which leaves the later failures to
        // their own causes.
        const DalvLib::Testing::FileSizeLimit limit(2048);
        expectResult(exportCube(identityTonra4Look(17), kS4, 33, false, cubePath), ErrorCode::IO_ERROR,
            QStringLiteral("Failed to write .cube file: ") + cubePath);
        const DalvQt::Result zipped
            = exportTargetColorSpaces(identityTonra4Look(17), {kS4, ColorSpace::rec709Bt1886()}, 33, false, zipPath);
        EXPECT_EQ(zipped.code(), ErrorCode::IO_ERROR);
        // libzip writes the archive when it is closed, so the failure appears at zip_close. The
        // rest of the message is the library's text and is not fixed here.
        EXPECT_TRUE(QString::fromUtf8(zipped.message()).startsWith(QStringLiteral("zip_close failed: ")))
            << zipped.message();
    }
    LookDescriptor noLut = identityTonra4Look(5);
    noLut.operators.clear();
    // Here the failure comes before any writing, as the look has no LUT to make a cube from.
    EXPECT_FALSE(exportTargetColorSpaces(noLut, {kS4, kS4}, 5, false, zipPath).isSuccess());
    LookDescriptor ccm = ccmLook(true);
    for (DalvLib::Sdk::LookOperator& op : ccm.operators) {
        // The mesh size no longer matches the table the fixture holds, so the creative cube cannot
        // be made and the whole export has to fail.
        if (auto* lut = std::get_if<DalvLib::Sdk::Lut3d>(&op))
            lut->meshPoints = 1000;
    }
    EXPECT_FALSE(exportCustomColorManagement(ccm, false, zipPath, true, true).isSuccess());
    EXPECT_EQ(fileBytes(cubePath), earlier);
    EXPECT_EQ(fileBytes(zipPath), earlier);
    // No temporary or half-written file may remain after any of the four failures.
    EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"look.cube", "looks.zip"}));
}
