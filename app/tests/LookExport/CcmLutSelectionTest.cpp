/*
 * Checks that a custom colour-management export writes just the cubes the caller selects, while
 * display metadata follows flags of its own. Each case exports the same named look to a zip in a
 * fresh scratch folder and compares the entry names in archive order. A selection with nothing in
 * it must fail and leave the file already at the path untouched.
 */
#include "Core/LookExport/CubeFileExporter.h"

#include "LookExportTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace CubeFileExporter;
using namespace LookExportTesting;
using DalvLib::Sdk::LookDescriptor;

namespace {

// The look of the custom colour-management zip with named LUTs and metadata on both display LUTs.
LookDescriptor namedCcmLook()
{
    LookDescriptor look = ccmLook(true);
    for (DalvLib::Sdk::LookOperator& op : look.operators) {
        if (auto* lut = std::get_if<DalvLib::Sdk::Lut3d>(&op))
            lut->lutFileName = "Creative.cube";
        if (auto* cst = std::get_if<DalvLib::Sdk::ColorSpaceTransform>(&op)) {
            // std::get throws std::bad_variant_access when the transform holds anything but custom
            // display LUTs, so a changed fixture fails here rather than exporting default names.
            auto& pair = std::get<DalvLib::Sdk::CustomDrtLuts>(*cst);
            pair.sdr.lut3d.lutFileName = "Sdr.cube";
            pair.sdr.lut3d.designData = {'s'};
            pair.hdr.lut3d.lutFileName = "Hdr.cube";
            pair.hdr.lut3d.designData = {'h'};
        }
    }
    return look;
}

std::vector<std::string> entryNames(const QString& zip)
{
    std::vector<std::string> names;
    for (const ZipEntry& entry : readZip(zip))
        names.push_back(entry.name);
    return names;
}

} // namespace

TEST(CcmLutSelection, ALutLeftOutIsNotWrittenAndItsMetadataStandsAlone)
{
    struct Case {
        CcmLutSelection luts;
        bool sdrMetadata;
        std::vector<std::string> names;
    };
    // The flags run creative, SDR, HDR: {true, false, true} gives the CMT and HDR cubes without
    // the SDR one. Vector equality also fixes the order, cubes ahead of metadata.
    const std::vector<Case> cases{
        {{true, false, true}, false, {"CMT Creative.cube", "HDR Hdr.cube"}},
        {{false, true, false}, false, {"SDR Sdr.cube"}},
        // Metadata of a display LUT whose cube is left out is still written when asked for.
        {{false, false, true}, true, {"HDR Hdr.cube", "SDR Sdr.zip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.size());
        ScratchFolder folder;
        const QString path = folder.file("ccm.zip");
        const DalvQt::Result result
            = exportCustomColorManagement(namedCcmLook(), false, path, c.sdrMetadata, false, c.luts);
        ASSERT_TRUE(result.isSuccess()) << result.message();
        EXPECT_EQ(entryNames(path), c.names);
    }
}

TEST(CcmLutSelection, NothingSelectedIsRefusedAndKeepsTheEarlierFile)
{
    ScratchFolder folder;
    const QString path = folder.file("ccm.zip");
    // Known bytes make a truncated or replaced file show up after the refusal.
    writeFileBytes(path, "earlier");
    const DalvQt::Result result
        = exportCustomColorManagement(namedCcmLook(), true, path, false, false, {false, false, false});
    EXPECT_EQ(result.code(), DalvQt::ErrorCode::INVALID_FORMAT);
    EXPECT_EQ(QString::fromUtf8(result.message()), QStringLiteral("Nothing selected to export."));
    EXPECT_EQ(fileBytes(path), QByteArray("earlier"));
}
