#include "Core/LookExport/CdlFileService.h"
#include "Core/LookExport/CubeFileExporter.h"
#include "Core/LookExport/LookFileExporter.h"
#include "Managers/LookExportServices.h"

#include "LookExportTestSupport.h"
#include "Output/OutputTestSupport.h"

#include "DalvLib/Look/LookFiles.h"

#include <gtest/gtest.h>

using namespace LookExportTesting;
using namespace LookFileExporter;
using DalvLib::Sdk::ColorSpace;
using DalvLib::Sdk::LookDescriptor;
using DalvQt::ErrorCode;

namespace {

LookDescriptor readLook(const QString& path)
{
    const QByteArray bytes = fileBytes(path);
    return DalvLib::Look::parseUlvoLook(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size());
}

DalvLib::Sdk::CustomDrtLuts pairOf(const LookDescriptor& look)
{
    for (const DalvLib::Sdk::LookOperator& op : look.operators) {
        if (const auto* cst = std::get_if<DalvLib::Sdk::ColorSpaceTransform>(&op)) {
            if (const auto* pair = std::get_if<DalvLib::Sdk::CustomDrtLuts>(cst))
                return *pair;
        }
    }
    ADD_FAILURE() << "no display-rendering pair";
    return {};
}

const std::vector<std::uint8_t> kSdrZip{'P', 'K', 's', 'd', 'r'};
const std::vector<std::uint8_t> kHdrZip{'P', 'K', 'h', 'd', 'r', '!'};

} // namespace

TEST(LookFileExporter, KindAndSuffix)
{
    struct Case {
        const char* what;
        LookDescriptor look;
        QString suffix;
    };
    // A LUT on Tonra4 codes followed by the transform to Rec.709, and one that ends in Rec.709 code.
    LookDescriptor tonra4ToRec709 = identityTonra4Look(5);
    tonra4ToRec709.targetColorSpace = ColorSpace::rec709Bt1886();
    LookDescriptor tonra4DisplayLut = tonra4ToRec709;
    tonra4ToRec709.operators.emplace_back(DalvLib::Sdk::ColorSpaceTransform(ColorSpace::rec709Bt1886()));
    LookDescriptor tonra3ToRec709 = tonra4DisplayLut;
    tonra3ToRec709.sourceColorSpace = ColorSpace::gamvo3Tonra3();
    LookDescriptor named = tonra3ToRec709;
    named.fileName = "/looks/Night.ZORV";
    // A Tonra3 look changed from a Tonra4 file, and a Tonra4 look named as Zorv.
    LookDescriptor tonra3NamedQvk4 = tonra3ToRec709;
    tonra3NamedQvk4.fileName = "/looks/v1.2/T3mod.qvk4";
    // A Tonra3 look that ends in its own log encoding, as a changed clip look may.
    LookDescriptor tonra3ToTonra3 = tonra3ToRec709;
    tonra3ToTonra3.targetColorSpace = ColorSpace::gamvo3Tonra3();
    LookDescriptor tonra4NamedZorv = tonra4ToRec709;
    LookDescriptor tonra4DisplayNamedZorv = tonra4DisplayLut;
    tonra4DisplayNamedZorv.fileName = "/looks/Night.zorv";
    tonra4NamedZorv.fileName = "Night.ZORV";
    LookDescriptor noLut = tonra4ToRec709;
    noLut.operators.clear();
    const std::vector<Case> cases{
        {"Tonra4 look written with its source as target", tonra4ToRec709, QStringLiteral(".qvk4")},
        {"Tonra3 look keeps its display target", tonra3ToRec709, QStringLiteral(".zorv")},
        {"own file name of the same kind, in capitals", named, QStringLiteral(".zorv")},
        {"a Tonra3 look named as Qvk4 is written as Zorv", tonra3NamedQvk4, QStringLiteral(".zorv")},
        {"a Tonra4 look named as Zorv is written as Qvk4", tonra4NamedZorv, QStringLiteral(".qvk4")},
        {"a Tonra3 look with a log target is written as Zorv", tonra3ToTonra3, QStringLiteral(".zorv")},
        {"a Tonra4 LUT ending in display code", tonra4DisplayLut, QStringLiteral(".qvk4")},
        {"the same named as Zorv", tonra4DisplayNamedZorv, QStringLiteral(".qvk4")},
        {"custom colour management", ccmLook(true), QStringLiteral(".qvk4c")},
        {"nothing to write", noLut, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileExtension(c.look), c.suffix) << c.what;
    EXPECT_EQ(prepareDescriptor(tonra4ToRec709).targetColorSpace, ColorSpace::gamvo4Tonra4());
    // Written with its source as target, a LUT that ends in display code would be rendered twice.
    EXPECT_EQ(prepareDescriptor(tonra4DisplayLut).targetColorSpace, ColorSpace::rec709Bt1886());
    EXPECT_EQ(prepareDescriptor(tonra4DisplayNamedZorv).fileName, std::optional<std::string>("/looks/Night.qvk4"));
    EXPECT_EQ(prepareDescriptor(tonra3ToRec709).targetColorSpace, ColorSpace::rec709Bt1886());
    EXPECT_EQ(prepareDescriptor(ccmLook(true)).targetColorSpace, ColorSpace::rec709Bt1886());
    EXPECT_EQ(prepareDescriptor(tonra3NamedQvk4).fileName, std::optional<std::string>("/looks/v1.2/T3mod.zorv"));
    EXPECT_EQ(prepareDescriptor(named).fileName, std::optional<std::string>("/looks/Night.ZORV"));
    EXPECT_EQ(prepareDescriptor(tonra3ToTonra3).targetColorSpace, ColorSpace::rec709Bt1886());
}

// The bytes are of the kind the suffix names: a changed Tonra3 look named after a Qvk4 file, or ending in
// its log encoding, is written as a Zorv file and reads back with its Tonra3 source and a display target.
TEST(LookFileExporter, ATonra3LookIsWrittenAsZorvWhateverItsNameAndTarget)
{
    ScratchFolder folder;
    LookDescriptor look = identityTonra4Look(5);
    look.sourceColorSpace = ColorSpace::gamvo3Tonra3();
    look.targetColorSpace = ColorSpace::rec709Bt1886();
    look.fileName = "Rec709Contrast.qvk4";
    LookDescriptor logTarget = look;
    logTarget.fileName.reset();
    logTarget.targetColorSpace = ColorSpace::gamvo3Tonra3();
    for (const LookDescriptor& tonra3 : {look, logTarget}) {
        ASSERT_EQ(fileExtension(tonra3), QStringLiteral(".zorv"));
        const QString path = folder.file("T3mod.zorv");
        ASSERT_TRUE(exportLook(tonra3, {}, {}, path).isSuccess());
        const QByteArray bytes = fileBytes(path);
        EXPECT_EQ(
            DalvLib::Look::detectLookFileType(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size()),
            DalvLib::Look::LookFileFormat::Zorv);
        const LookDescriptor back = readLook(path);
        EXPECT_EQ(back.sourceColorSpace, ColorSpace::gamvo3Tonra3());
        EXPECT_EQ(back.targetColorSpace, ColorSpace::rec709Bt1886());
    }
}

TEST(LookFileExporter, WritesALookThatReadsBack)
{
    ScratchFolder folder;
    LookDescriptor look = identityTonra4Look(5);
    look.targetColorSpace = ColorSpace::rec709Bt1886();
    const QString path = folder.file("night.qvk4");
    writeFileBytes(path, QByteArray(100000, 'x'));
    const DalvQt::Result result = exportLook(look, kSdrZip, kHdrZip, path);
    ASSERT_TRUE(result.isSuccess()) << result.message();
    const QByteArray bytes = fileBytes(path);
    EXPECT_EQ(DalvLib::Look::detectLookFileType(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size()),
        DalvLib::Look::LookFileFormat::Qvk4);
    const LookDescriptor back = readLook(path);
    // Its LUT ends in Rec.709 code, which stays its target.
    EXPECT_EQ(back.targetColorSpace, ColorSpace::rec709Bt1886());
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"night.qvk4"});
}

TEST(LookFileExporter, AttachesMetadataZipsToTheDisplayRenderingPair)
{
    ScratchFolder folder;
    const QString path = folder.file("ccm.qvk4c");
    ASSERT_TRUE(exportLook(ccmLook(true), kSdrZip, kHdrZip, path).isSuccess());
    const DalvLib::Sdk::CustomDrtLuts pair = pairOf(readLook(path));
    EXPECT_EQ(pair.sdr.lut3d.designKey, std::optional<std::string>(kAmfZipMetadataTypeId));
    EXPECT_EQ(pair.sdr.lut3d.designData, kSdrZip);
    EXPECT_EQ(pair.hdr.lut3d.designKey, std::optional<std::string>(kAmfZipMetadataTypeId));
    EXPECT_EQ(pair.hdr.lut3d.designData, kHdrZip);

    // Empty zips keep what the look already held.
    const LookDescriptor attached = attachMetadataZips(ccmLook(true), kSdrZip, {});
    const LookDescriptor again = attachMetadataZips(attached, {}, {});
    EXPECT_EQ(pairOf(again).sdr.lut3d.designData, kSdrZip);
    EXPECT_TRUE(pairOf(again).hdr.lut3d.designData.empty());
    EXPECT_FALSE(pairOf(again).hdr.lut3d.designKey.has_value());
    // A look without a pair ignores them.
    const LookDescriptor plain = attachMetadataZips(identityTonra4Look(5), kSdrZip, kHdrZip);
    EXPECT_EQ(plain.operators.size(), 1u);
    EXPECT_TRUE(std::get<DalvLib::Sdk::Lut3d>(plain.operators.front()).designData.empty());
}

TEST(LookFileExporter, FailuresAndTheirTexts)
{
    ScratchFolder folder;
    LookDescriptor noLut = identityTonra4Look(5);
    noLut.operators.clear();
    const DalvQt::Result empty = writeLookFile(noLut, folder.file("a.qvk4"));
    EXPECT_EQ(empty.code(), ErrorCode::INVALID_FORMAT);
    EXPECT_STREQ(empty.message(), "Descriptor did not serialise to a valid Ulvo Look file.");
    const QString missing = folder.file("no/such/a.qvk4");
    const DalvQt::Result open = writeLookFile(identityTonra4Look(5), missing);
    EXPECT_EQ(open.code(), ErrorCode::IO_ERROR);
    EXPECT_EQ(QString::fromUtf8(open.message()), QStringLiteral("Could not open destination file for writing: ") + missing);
    EXPECT_TRUE(folderEntries(folder.path()).empty());

    // A failed write keeps the earlier file whole and leaves nothing beside it.
    const QString path = folder.file("a.qvk4");
    writeFileBytes(path, "earlier look");
    {
        const DalvLib::Testing::FileSizeLimit limit(64);
        const DalvQt::Result failed = writeLookFile(identityTonra4Look(17), path);
        EXPECT_EQ(failed.code(), ErrorCode::IO_ERROR);
        EXPECT_EQ(QString::fromUtf8(failed.message()), QStringLiteral("Failed to write Ulvo Look file: ") + path);
    }
    EXPECT_EQ(fileBytes(path), "earlier look");
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"a.qvk4"});
}

// The colour panel's record of export services takes these functions as they are.
TEST(LookFileExporter, ServicesFitTheColourPanelRecord)
{
    LookExportServices services;
    services.readCdl = &CdlFileService::readCdl;
    services.writeCdl = &CdlFileService::writeCdl;
    services.lookFileExtension = &LookFileExporter::fileExtension;
    services.exportLook = &LookFileExporter::exportLook;
    services.exportCustomColorManagement = &CubeFileExporter::exportCustomColorManagement;
    services.exportTargetColorSpaces = &CubeFileExporter::exportTargetColorSpaces;
    ScratchFolder folder;
    EXPECT_EQ(services.lookFileExtension(ccmLook(false)), QStringLiteral(".qvk4c"));
    EXPECT_TRUE(services.exportLook(ccmLook(false), kSdrZip, {}, folder.file("a.qvk4c")).isSuccess());
    EXPECT_TRUE(services.exportCustomColorManagement(ccmLook(false), false, folder.file("b.zip"), true, true, {}).isSuccess());
    EXPECT_TRUE(services
                    .exportTargetColorSpaces(identityTonra4Look(5), {ColorSpace::gamvo4Tonra4()}, 5, false,
                        folder.file("c.cube"))
                    .isSuccess());
    EXPECT_TRUE(services.writeCdl(sampleCdl(), QStringLiteral("w"), {}, {}, folder.file("d.cdl")));
    EXPECT_TRUE(services.readCdl(folder.file("d.cdl"), nullptr).has_value());
}
