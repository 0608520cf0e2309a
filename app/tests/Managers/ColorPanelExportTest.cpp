/*
 * Checks how the colour panel takes a CDL, look or 3D LUT request through its choice dialog, file
 * dialog and export service, and which message box a failure brings. ExportFakes supplies the
 * services as lambdas that log into its own fields, and the fixture builds a panel on them. A test
 * sets the fakes' answers, fires a panel action while answerModals answers the dialogs, then
 * compares the logged calls, captions and files. The panel reads the fakes at call time, so
 * answers must be set before the action and the log cleared between actions that are checked
 * separately.
 */
#include "ColorPanelTestSupport.h"
#include "LookTestSupport.h"
#include "TestHome.h"

#include "Core/LookExport/CdlFileService.h"
#include "DalvLib/Look/CdlFiles.h"
#include "Presentation/ColorPanel/ColorPanelModel.h"
#include "Presentation/ColorPanel/ColorPanelTypes.h"
#include "Utils/AppPaths.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace ColorPanelTesting;
using namespace DalvQt::Types;
using DalvLib::Sdk::Cdl;
using DalvLib::Sdk::LookDescriptor;
using LookTesting::look;

DalvQt::Result success()
{
    return DalvQt::Result(DalvQt::ErrorCode::SUCCESS, "", "", 0, "");
}

DalvQt::Result failure()
{
    return DalvQt::Result(DalvQt::ErrorCode::IO_ERROR, "disk full", __FILE__, __LINE__, "");
}

// Recording stand-ins for the look-export services; each call is one line in calls.
struct ExportFakes {
    // Entries stay in call order across services, so a test can check both which services ran and
    // in what sequence.
    QStringList calls;
    // The CDL writer writes the document with the look library, so the file's elements can be checked.
    bool writeSucceeds = true;
    // An empty extension stands for a look that has no 3D LUT to export.
    QString extension = QStringLiteral(".qvk4");
    bool exportSucceeds = true;
    // No value means the user cancelled the dialog. A value whose look pointer is null is a
    // different case: the dialog was accepted, but there is nothing to export.
    std::optional<ExportLookChoice> lookChoice;
    std::optional<Export3dLutChoice> lutChoice;
    // These hold what the last exportLook call received. Clearing calls does not reset them.
    std::vector<std::uint8_t> sdrBytes;
    std::vector<std::uint8_t> hdrBytes;
    std::vector<DalvLib::Sdk::ColorSpace> targets;

    // The lambdas capture this and read the fields when called, so the object must outlive the
    // panel and stay at its address. In return, a test can change an answer after the panel has
    // been built.
    LookExportServices services()
    {
        LookExportServices s;
        // The CDL reader parses the file with the look library.
        s.readCdl = [this](const QString& path, QString*) -> std::optional<Cdl> {
            // Logged before the file is opened, so a failed read still counts as a call.
            calls << QStringLiteral("readCdl(%1)").arg(path);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return std::nullopt;
            // The size is passed along with the bytes, so the parser does not have to look for an
            // end marker.
            const QByteArray text = file.readAll();
            try {
                return DalvLib::Look::readCdl(text.constData(), static_cast<std::size_t>(text.size()));
            } catch (const std::exception&) {
                // A parse error becomes the same empty result as a file that cannot be opened. The
                // error text parameter is left unset here, so tests of the wording need the real
                // reader.
                return std::nullopt;
            }
        };
        s.writeCdl = [this](const Cdl& cdl, const QString& writer, const QString& inputDescription,
                         const QString& description, const QString& path) {
            // The path goes last, which lets a test match the end of the entry without knowing the
            // descriptions before it.
            calls << QStringLiteral("writeCdl(%1|%2|%3|%4)").arg(writer, inputDescription, description, path);
            const std::vector<std::uint8_t> xml = DalvLib::Look::writeCdl(
                cdl, writer.toStdString(), inputDescription.toStdString(), description.toStdString(), "");
            QFile file(path);
            // Truncating lets a test export to one path several times and read back just the
            // latest document.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            file.write(reinterpret_cast<const char*>(xml.data()), qint64(xml.size()));
            // The result is chosen by the test and comes after the write, so a simulated failure
            // still leaves a file on disk.
            return writeSucceeds;
        };
        // This query is not logged, so the expected call lists hold dialogs, reads, writes and
        // exports alone.
        s.lookFileExtension = [this](const LookDescriptor&) { return extension; };
        s.exportLook = [this](const LookDescriptor&, std::vector<std::uint8_t> sdr, std::vector<std::uint8_t> hdr,
                           const QString& path) {
            calls << QStringLiteral("exportLook(%1)").arg(path);
            sdrBytes = std::move(sdr);
            hdrBytes = std::move(hdr);
            return exportSucceeds ? success() : failure();
        };
        s.exportCustomColorManagement = [this](const LookDescriptor&, bool includeCdl, const QString& path,
                                            bool includeSdr, bool includeHdr, const CubeFileExporter::CcmLutSelection& luts) {
            // Booleans are logged as 1 or 0. The last three have no separator: cmt and hdr without
            // sdr gives 101.
            calls << QStringLiteral("exportCustomColorManagement(%1|%2|%3|%4|%5%6%7)")
                         .arg(includeCdl)
                         .arg(path)
                         .arg(includeSdr)
                         .arg(includeHdr)
                         .arg(luts.cmt)
                         .arg(luts.sdr)
                         .arg(luts.hdr);
            return exportSucceeds ? success() : failure();
        };
        s.exportTargetColorSpaces = [this](const LookDescriptor&, const std::vector<DalvLib::Sdk::ColorSpace>& t,
                                        unsigned meshPoints, bool includeCdl, const QString& path) {
            // The entry holds just the number of targets; the list itself is kept in targets so
            // that its order can be compared.
            calls << QStringLiteral("exportTargetColorSpaces(%1|%2|%3|%4)")
                         .arg(t.size())
                         .arg(meshPoints)
                         .arg(includeCdl)
                         .arg(path);
            targets = t;
            return exportSucceeds ? success() : failure();
        };
        s.runExportLookDialog = [this](DalvQt::Look::LookSourceCoordinator* coordinator, QWidget* parent) {
            // Logs 1 only when both the coordinator and the parent widget were passed, so the
            // expected entry also proves that the panel supplied them.
            calls << QStringLiteral("exportLookDialog(%1)").arg(coordinator != nullptr && parent != nullptr);
            return lookChoice;
        };
        s.runExport3dLutDialog = [this](DalvQt::Look::LookSourceCoordinator* coordinator, QWidget* parent) {
            calls << QStringLiteral("export3dLutDialog(%1)").arg(coordinator != nullptr && parent != nullptr);
            return lutChoice;
        };
        return s;
    }
};

// A file that cannot be opened reads as empty text, which makes a check for expected content fail.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Gives each test a fresh home folder, fakes and panel. Members are built in declaration order and
// destroyed in reverse, so fakes must stay declared before rig: the panel's services point into it
// from construction until the panel is gone.
class ColorPanelExportTest : public ::testing::Test {
protected:
    ColorPanelExportTest() : rig(fakes.services()) {}

    // The save dialog gets this name (in the test's home) whatever it asks.
    ModalLog run(void (ColorPanelManager::*action)(), const QString& name)
    {
        // An empty name is passed on as an empty path, which is how a cancelled file dialog
        // answers. Otherwise "grade" becomes the full path of grade in the test's home.
        return answerModals([&] { (rig.panel.get()->*action)(); },
            [&](const QString&) { return name.isEmpty() ? QString() : home.root() + "/" + name; });
    }

    TestHome home;
    ExportFakes fakes;
    PanelRig rig;
};

// The suffix is added to the whole chosen name unless that already ends in .cdl in upper or lower
// case.
TEST_F(ColorPanelExportTest, CdlExportAppendsTheSuffixOnlyWhenMissingInAnyCase)
{
    struct Case {
        const char* chosen;
        const char* written;
    };
    // The third case shows that another suffix is kept, not replaced: grade.txt becomes
    // grade.txt.cdl.
    const std::vector<Case> cases = {{"grade", "grade.cdl"}, {"GRADE.CDL", "GRADE.CDL"}, {"grade.txt", "grade.txt.cdl"}};
    for (const Case& c : cases) {
        // Without this the single-call check below would also count the calls of earlier cases.
        fakes.calls.clear();
        const ModalLog log = run(&ColorPanelManager::onExportCdlRequested, c.chosen);
        EXPECT_EQ(log.captions, QStringList{"Export CDL"}) << c.chosen;
        EXPECT_EQ(log.filters, QStringList{"ASC CDL files (*.cdl)"}) << c.chosen;
        // One dialog was opened and it proposed an empty name, which differs from an empty list,
        // where no dialog would have opened.
        EXPECT_EQ(log.proposedNames, QStringList{QString()}) << c.chosen;
        ASSERT_EQ(fakes.calls.size(), 1) << c.chosen;
        EXPECT_TRUE(fakes.calls.first().endsWith("|" + home.root() + "/" + c.written + ")"))
            << fakes.calls.first().toStdString();
        EXPECT_TRUE(QFile::exists(home.root() + "/" + c.written)) << c.chosen;
    }
    // A cancelled save dialog must end before the writer is reached.
    fakes.calls.clear();
    run(&ColorPanelManager::onExportCdlRequested, QString());
    EXPECT_TRUE(fakes.calls.isEmpty());
}

// Two independent things are followed through one panel: the input description depends on the
// picked CDL source, the encoding in the description on the open clip.
TEST_F(ColorPanelExportTest, TheCdlFileNamesItsSourceAndTheTonraEncoding)
{
    const QString path = home.root() + "/out.cdl";
    // No clip: the panel's own values, for Tonra data of any kind.
    rig.panel->exportCdl(path);
    QString xml = readText(path);
    EXPECT_FALSE(xml.contains("InputDescription")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<Description>ASC CDL Parameters to be applied to Tonra data</Description>"))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains(applicationTitle())) << xml.toStdString();

    const auto clip = ulvoClip(Tonra_WideGamut_V3, "/clips/A001_C002.mxf");
    rig.openClip(clip.get());
    // With the panel's own values as source there is still no input description, although a clip
    // is open. The clip does narrow the text from Tonra to Tonra3.
    rig.panel->onCdlSourcePicked(QStringLiteral("color-panel"));
    rig.panel->exportCdl(path);
    xml = readText(path);
    EXPECT_FALSE(xml.contains("InputDescription")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<Description>ASC CDL Parameters to be applied to Tonra3 data</Description>"))
        << xml.toStdString();

    // Now the values come from the clip, so the file names it by the last part of its path,
    // without the folder.
    rig.panel->onCdlSourcePicked(QStringLiteral("clip"));
    EXPECT_EQ(rig.panel->cdlDescription(), QStringLiteral("Corresponding to Clip A001_C002.mxf"));
    rig.panel->exportCdl(path);
    xml = readText(path);
    EXPECT_TRUE(xml.contains("<InputDescription>Corresponding to Clip A001_C002.mxf</InputDescription>"))
        << xml.toStdString();

    // Opening another clip must change the encoding of the next export, here from Tonra3 to
    // Tonra4.
    const auto tonra4 = ulvoClip(Tonra_WideGamut_V4, "/clips/B.mxf");
    rig.openClip(tonra4.get());
    rig.panel->exportCdl(path);
    EXPECT_TRUE(readText(path).contains("to be applied to Tonra4 data"));

    // Two libraries get different selected looks, so the description can only name Warm.qvk4 if it
    // follows the library picked as CDL source.
    rig.selectLibraryLook(QStringLiteral("ulvo-looks"), QStringLiteral("/looks/none.qvk4"));
    rig.panel->onLibraryLookSelected(QStringLiteral("my-looks"), QStringLiteral("/looks/Warm.qvk4"));
    rig.panel->onCdlSourcePicked(QStringLiteral("my-looks"));
    EXPECT_EQ(rig.panel->cdlDescription(), QStringLiteral("Corresponding to Look File Warm.qvk4"));
}

TEST_F(ColorPanelExportTest, AnExportedCdlImportsBackThroughTheOpenDialog)
{
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    rig.openClip(clip.get());
    Cdl graded = LookTesting::cdl(1.25f);
    rig.panel->onCdlEdited(graded);
    rig.panel->exportCdl(home.root() + "/round.cdl");
    // Resets the panel to identity, so the graded values found at the end must have come from the
    // file and not from the earlier edit.
    rig.panel->onCdlEdited(LookTesting::identityCdl());
    // Drops the write entry, leaving the import's read as the one expected call.
    fakes.calls.clear();

    const ModalLog log = answerModals([&] { rig.panel->onImportCdlRequested(); },
        [&](const QString&) { return home.root() + "/round.cdl"; });
    EXPECT_EQ(log.captions, QStringList{"Import CDL"});
    EXPECT_EQ(log.filters, QStringList{"ASC CDL files (*.cdl *.cc)"});
    EXPECT_EQ(fakes.calls, QStringList{"readCdl(" + home.root() + "/round.cdl)"});
    // A successful import also switches the CDL source to the file and remembers its name without
    // the folder.
    EXPECT_EQ(rig.panel->cdlSelection(), QStringLiteral("file"));
    EXPECT_EQ(rig.panel->model()->cdlState().fileName, QStringLiteral("round.cdl"));
    EXPECT_EQ(rig.panel->cdlDescription(), QStringLiteral("Corresponding to CDL File round.cdl"));
    EXPECT_TRUE(DalvQt::ColorPanel::cdlsEqual(rig.panel->model()->cdl(), graded));
}

// A malformed file read by the real reader: nothing changes, and a box says why.
TEST_F(ColorPanelExportTest, AMalformedCdlFileChangesNothingAndTheUserIsToldWhy)
{
    // Only the reader is set, and it is the real one, because the fake gives no reason for a
    // failure. The fixture's panel is already bound to the fakes, so a second one is needed.
    LookExportServices services;
    services.readCdl = &CdlFileService::readCdl;
    PanelRig local(services);
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    local.openClip(clip.get());
    const Cdl graded = LookTesting::cdl(1.25f);
    // A grade other than identity makes it visible if a failed import resets the values.
    local.panel->onCdlEdited(graded);
    const QString path = home.root() + "/two-numbers.cdl";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The slope has two numbers where three are required; offset and power are complete, so the
    // slope is what the message must name.
    file.write("<ColorDecisionList><ColorDecision><ColorCorrection id=\"a\"><SOPNode><Slope>1.2 1.1</Slope>"
               "<Offset>0 0 0</Offset><Power>1 1 1</Power></SOPNode></ColorCorrection></ColorDecision>"
               "</ColorDecisionList>");
    // Closing flushes the text to disk before the panel opens the same path.
    file.close();

    const ModalLog log
        = answerModals([&] { local.panel->onImportCdlRequested(); }, [&](const QString&) { return path; });
    EXPECT_EQ(log.captions, QStringList{"Import CDL"});
    EXPECT_EQ(log.boxes, 1);
    // The box joins the file name without its folder to the reason given by the reader. The list
    // lookup matches a whole entry, so the wording must be exact.
    EXPECT_TRUE(log.boxTexts.contains(
        QStringLiteral("\"two-numbers.cdl\" could not be imported: <Slope> must contain three numbers")))
        << log.boxTexts.join('|').toStdString();
    EXPECT_EQ(local.panel->cdlSelection(), QStringLiteral("color-panel"));
    EXPECT_TRUE(local.panel->model()->cdlState().fileName.isEmpty());
    EXPECT_TRUE(DalvQt::ColorPanel::cdlsEqual(local.panel->model()->cdl(), graded));
}

// A .cc file with the ASC's own spelling of the saturation node: the saturation reaches the panel with
// the SOP values.
TEST_F(ColorPanelExportTest, AnImportedCorrectionBringsItsSaturation)
{
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    rig.openClip(clip.get());
    const QString path = home.root() + "/grade.cc";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<ColorCorrection id=\"grade\"><SOPNode><Slope>1.2 1 0.9</Slope><Offset>0 0.01 0</Offset>"
               "<Power>1 1 1.1</Power></SOPNode><SATNode><Saturation>1.1</Saturation></SATNode></ColorCorrection>");
    file.close();
    // Imports by path, without the open dialog.
    rig.panel->importCdl(path);
    const Cdl cdl = rig.panel->model()->cdl();
    // Checking the first slope and the third power value, which differ from their neighbours, also
    // catches a mixed-up channel order.
    EXPECT_FLOAT_EQ(cdl.slope[0], 1.2f);
    EXPECT_FLOAT_EQ(cdl.power[2], 1.1f);
    EXPECT_FLOAT_EQ(cdl.saturation, 1.1f);
}

// Follows three exports through one panel: a custom look with one readable zip, the same look
// marked as plain, and a custom look with an oversized zip.
TEST_F(ColorPanelExportTest, LookExportProposesTheLooksKindAndReadsTheMetadataZipsOfACustomLook)
{
    const QString sdr = home.root() + "/sdr.zip";
    {
        // The inner block closes the file, so its six bytes are on disk before the export reads
        // them.
        QFile file(sdr);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PK-sdr");
    }
    ExportLookChoice choice;
    choice.look = std::make_shared<const LookDescriptor>(
        look({LookTesting::lut("a"), LookTesting::drt(Video_REC709, Video_REC2100_PQ)}, Tonra_WideGamut_V4, Video_REC709));
    choice.customColorManagementLook = true;
    choice.sdrMetadataPath = sdr;
    // This file does not exist. The export is expected to go on without a box and pass empty HDR
    // bytes.
    choice.hdrMetadataPath = home.root() + "/missing.zip";
    fakes.lookChoice = choice;
    // The extension sets the dialog's filter, the proposed name and the added suffix: night is
    // written as night.qvk4c.
    fakes.extension = QStringLiteral(".qvk4c");

    const ModalLog log = run(&ColorPanelManager::onExportLookRequested, "night");
    EXPECT_EQ(log.captions, QStringList{"Export Look"});
    EXPECT_EQ(log.filters, QStringList{"Ulvo Look (*.qvk4c)"});
    EXPECT_EQ(log.proposedNames, QStringList{"MyLook.qvk4c"});
    EXPECT_EQ(log.boxes, 0);
    EXPECT_EQ(fakes.calls, (QStringList{"exportLookDialog(1)", "exportLook(" + home.root() + "/night.qvk4c)"}));
    EXPECT_EQ(fakes.sdrBytes, (std::vector<std::uint8_t>{'P', 'K', '-', 's', 'd', 'r'}));
    EXPECT_TRUE(fakes.hdrBytes.empty());

    // A plain look sends no metadata.
    choice.customColorManagementLook = false;
    // The fakes hold a copy of the choice, so each change has to be assigned again. The SDR path
    // is still set here, so the empty bytes must result from the cleared flag.
    fakes.lookChoice = choice;
    run(&ColorPanelManager::onExportLookRequested, "plain");
    EXPECT_TRUE(fakes.sdrBytes.empty());

    // A huge file named as metadata is refused before it is read; nothing is exported.
    const QString huge = home.root() + "/huge.zip";
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over the limit is the smallest size that must be refused. Resizing sets the
        // length without the test having to write the content.
        ASSERT_TRUE(file.resize(qint64(ColorPanelManager::kMaxMetadataZipBytes) + 1));
    }
    choice.customColorManagementLook = true;
    choice.hdrMetadataPath = huge;
    fakes.lookChoice = choice;
    fakes.calls.clear();
    const ModalLog refused = run(&ColorPanelManager::onExportLookRequested, "huge");
    EXPECT_EQ(refused.boxes, 1);
    // Just the choice dialog was logged, so the refusal came before the export service was called.
    EXPECT_EQ(fakes.calls, QStringList{"exportLookDialog(1)"});
}

TEST_F(ColorPanelExportTest, ThreeDLutExportPicksCubeOrZipAndTheTargets)
{
    Export3dLutChoice choice;
    choice.look = std::make_shared<const LookDescriptor>(
        look({LookTesting::lut("a"), LookTesting::transformTo(Video_REC2020)}, Tonra_WideGamut_V4, Video_REC2020));
    choice.meshPoints = 33;
    choice.includeCdl = true;
    choice.defaultFileName = QStringLiteral("Look_Rec709");

    // The call field holds just the start of the logged entry, since the path after it differs in
    // each run.
    struct Case {
        const char* name;
        QList<ColorSpace> targets;
        bool custom;
        const char* filter;
        const char* suffix;
        const char* call;
    };
    // One target gives a cube file, several give a zip, and a custom look gives a zip even with
    // one target. With no target the look's own output is used, so the logged count is 1, not 0.
    // In 1|33|1 the numbers are targets, mesh points and the CDL flag.
    const std::vector<Case> cases = {
        {"one", {Video_REC709}, false, "Adobe Cube LUT (*.cube)", ".cube", "exportTargetColorSpaces(1|33|1|"},
        {"two", {Video_REC709, Video_REC2100_PQ}, false, "ZIP Archive (*.zip)", ".zip", "exportTargetColorSpaces(2|33|1|"},
        {"custom", {Video_REC709}, true, "ZIP Archive (*.zip)", ".zip", "exportCustomColorManagement(1|"},
        {"none", {}, false, "Adobe Cube LUT (*.cube)", ".cube", "exportTargetColorSpaces(1|33|1|"},
    };
    for (const Case& c : cases) {
        choice.targetColorSpaces = c.targets;
        choice.customColorManagementLook = c.custom;
        fakes.lutChoice = choice;
        fakes.calls.clear();
        // The custom export does not fill this list, so old targets would otherwise remain in it.
        fakes.targets.clear();
        const ModalLog log = run(&ColorPanelManager::onExport3dLutRequested, c.name);
        EXPECT_EQ(log.captions, QStringList{"Export 3D LUT"}) << c.name;
        EXPECT_EQ(log.filters, QStringList{c.filter}) << c.name;
        EXPECT_EQ(log.proposedNames, QStringList{"Look_Rec709"}) << c.name;
        // The dialog and one export. The assertion stops the test before the second entry is read
        // from a shorter list.
        ASSERT_EQ(fakes.calls.size(), 2) << c.name;
        EXPECT_TRUE(fakes.calls[1].startsWith(c.call)) << fakes.calls[1].toStdString();
        EXPECT_TRUE(fakes.calls[1].contains(home.root() + "/" + c.name + c.suffix)) << fakes.calls[1].toStdString();
    }
    // The last case had no target: the look's own.
    EXPECT_EQ(fakes.targets, (std::vector<DalvLib::Sdk::ColorSpace>{DalvLib::Sdk::ColorSpace::rec2020Bt1886()}));

    // The HDR target comes first on purpose: the service must get the targets in the order chosen,
    // not sorted.
    choice.targetColorSpaces = {Video_REC2100_PQ, Video_REC709};
    choice.customColorManagementLook = false;
    fakes.lutChoice = choice;
    run(&ColorPanelManager::onExport3dLutRequested, "order");
    EXPECT_EQ(fakes.targets,
        (std::vector<DalvLib::Sdk::ColorSpace>{DalvLib::Sdk::ColorSpace::rec2020Pq(), DalvLib::Sdk::ColorSpace::rec709Bt1886()}));
}

// Each option of the dialog must land in its own argument of the custom export.
TEST_F(ColorPanelExportTest, TheCustomZipGetsTheChosenLutsAndMetadata)
{
    Export3dLutChoice choice;
    choice.look = std::make_shared<const LookDescriptor>(
        look({LookTesting::lut("a"), LookTesting::drt(Video_REC709, Video_REC2100_PQ)}, Tonra_WideGamut_V4, Video_REC709));
    choice.customColorManagementLook = true;
    choice.includeSdrMetadata = true;
    choice.customLuts = {true, false, true};
    fakes.lutChoice = choice;
    run(&ColorPanelManager::onExport3dLutRequested, "ccm");
    ASSERT_EQ(fakes.calls.size(), 2);
    // Read from the left: no CDL, the path with the added .zip, SDR metadata yes, HDR metadata no,
    // then the three LUT flags 101 from true, false, true.
    EXPECT_EQ(fakes.calls[1], "exportCustomColorManagement(0|" + home.root() + "/ccm.zip|1|0|101)");
}

// One row of the failure table: arrange prepares fresh fakes, action is the panel request to fire,
// and title and text are what the box must show.
struct Failure {
    const char* name;
    std::function<void(ExportFakes&)> arrange;
    void (ColorPanelManager::*action)();
    const char* title;
    const char* text;
};

TEST_F(ColorPanelExportTest, EveryFailureIsReportedInACriticalBox)
{
    const auto lutLook = std::make_shared<const LookDescriptor>(look({LookTesting::lut("a")}, Tonra_WideGamut_V4, Video_REC709));
    // Rows that set an empty choice cover an accepted dialog without a look, which must be
    // reported, unlike a cancelled one, which ends silently.
    const std::vector<Failure> failures = {
        {"look without look", [](ExportFakes& f) { f.lookChoice = ExportLookChoice{}; },
            &ColorPanelManager::onExportLookRequested, "Export Look", "The selected look cannot be exported."},
        {"look without 3D LUT",
            [&](ExportFakes& f) {
                f.lookChoice = ExportLookChoice{lutLook, false, {}, {}};
                // An empty extension must give its own message, separate from that of a failed
                // write.
                f.extension.clear();
            },
            &ColorPanelManager::onExportLookRequested, "Export Look",
            "The selected look has no 3D LUT and cannot be exported as an Ulvo look file."},
        {"look write",
            [&](ExportFakes& f) {
                f.lookChoice = ExportLookChoice{lutLook, false, {}, {}};
                f.exportSucceeds = false;
            },
            &ColorPanelManager::onExportLookRequested, "Export Look", "Failed to write the look file."},
        {"CDL write", [](ExportFakes& f) { f.writeSucceeds = false; }, &ColorPanelManager::onExportCdlRequested,
            "Export CDL", "Failed to write the CDL file."},
        {"3D LUT without look", [](ExportFakes& f) { f.lutChoice = Export3dLutChoice{}; },
            &ColorPanelManager::onExport3dLutRequested, "Export 3D LUT", "The selected look cannot be exported."},
        {"3D LUT write",
            [&](ExportFakes& f) {
                Export3dLutChoice choice;
                choice.look = lutLook;
                f.lutChoice = choice;
                f.exportSucceeds = false;
            },
            &ColorPanelManager::onExport3dLutRequested, "Export 3D LUT", "Failed to write the 3D LUT file."},
    };
    for (const Failure& f : failures) {
        // Assigning in place clears the settings of the previous row but keeps the address, so the
        // panel's services go on working with the new values.
        fakes = ExportFakes{};
        f.arrange(fakes);
        const ModalLog log = run(f.action, "out");
        // Exactly one box is allowed, so a failure must not be reported twice on its way up.
        EXPECT_EQ(log.boxes, 1) << f.name;
        EXPECT_TRUE(log.boxTexts.contains(f.title)) << f.name << ": " << log.boxTexts.join('|').toStdString();
        // The title and the text are separate entries matched as a whole, so the text must be the
        // panel's own sentence with nothing such as "disk full" added to it.
        EXPECT_TRUE(log.boxTexts.contains(f.text)) << f.name << ": " << log.boxTexts.join('|').toStdString();
    }
}

TEST_F(ColorPanelExportTest, CancelledDialogsAndMissingServicesEndSilently)
{
    // Both dialogs cancelled.
    const ModalLog cancelled = answerModals(
        [&] {
            // The choices are still unset, so both choice dialogs answer as cancelled.
            rig.panel->onExportLookRequested();
            rig.panel->onExport3dLutRequested();
        },
        [](const QString&) { return QString(); });
    EXPECT_EQ(cancelled.boxes, 0);
    // No file dialog may follow a cancelled choice dialog.
    EXPECT_EQ(cancelled.captions.size(), 0);
    EXPECT_EQ(fakes.calls, (QStringList{"exportLookDialog(1)", "export3dLutDialog(1)"}));

    // No services at all: nothing opens.
    PanelRig bare;
    // Each action has to check that its service is set before it calls it, since calling an empty
    // std::function throws. The import by path is included because it skips the open dialog.
    const ModalLog nothing = answerModals(
        [&] {
            bare.panel->onExportLookRequested();
            bare.panel->onExport3dLutRequested();
            bare.panel->onExportCdlRequested();
            bare.panel->onImportCdlRequested();
            bare.panel->importCdl(home.root() + "/a.cdl");
        },
        [](const QString&) { return QStringLiteral("x"); });
    // A single sum covers both file dialogs and message boxes; it is zero only if neither
    // appeared.
    EXPECT_EQ(nothing.captions.size() + nothing.boxes, 0);
}

} // namespace
