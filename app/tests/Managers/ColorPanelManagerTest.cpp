/*
 * Checks how the color panel manager turns user actions into looks. A test usually opens a clip in
 * the rig, acts through a drop area, an edit, a source pick or a library selection, and then
 * compares three things that must agree: the selection ids, the panel model and the assembled look
 * descriptors. The SDK's input look and look files are filled in by the tests and have to be in
 * place before the clip or library look that needs them is opened. Descriptors are copied before
 * an action when the test has to show that they stayed the same or came back.
 */
#include "BoundaryTestSupport.h"
#include "ColorPanelTestSupport.h"
#include "LookTestSupport.h"
#include "TestHome.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Core/Look/CcmLookSource.h"
#include "Core/Look/LookModel.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "Core/Look/UlvoLookSource.h"
#include "DalvLib/Look/LookFiles.h"
#include "Presentation/ColorPanel/CdlTabWidget.h"
#include "Presentation/ColorPanel/CmtTabWidget.h"
#include "Presentation/ColorPanel/ColorPanelModel.h"
#include "Presentation/ColorPanel/ColorPanelTypes.h"
#include "Presentation/ColorPanel/ColorPanelView.h"
#include "Presentation/ColorPanel/DrtTabWidget.h"
#include "Presentation/DropArea/DropAreaWidget.h"
#include "Presentation/LookInfo/LookInfoController.h"
#include "Presentation/LookInfo/LookInfoDockWidget.h"
#include "Presentation/LookInfo/LookInfoTreeModel.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <variant>

namespace {

using namespace ColorPanelTesting;
using namespace DalvQt::Types;
using BoundaryTesting::MessageLog;
using DalvLib::Sdk::Cdl;
using DalvLib::Sdk::LookDescriptor;
using LookTesting::look;
using LookTesting::transformTo;
namespace LookUtils = DalvQt::LookDescriptorUtils;

// Tells a look that reaches its target through a color space operator from one whose LUT already
// ends there. The position of the operator does not matter.
bool hasTransform(const LookDescriptor& look)
{
    for (const auto& op : look.operators) {
        if (std::holds_alternative<DalvLib::Sdk::ColorSpaceTransform>(op))
            return true;
    }
    return false;
}

// Returns a copy, so the result stays valid when the look it came from is rebuilt. A look without
// a CDL gives nullopt, which callers must rule out before they dereference.
std::optional<Cdl> firstCdl(const LookDescriptor& look)
{
    for (const auto& op : look.operators) {
        if (const auto* cdl = std::get_if<Cdl>(&op))
            return *cdl;
    }
    return std::nullopt;
}

class ColorPanelManagerTest : public ::testing::Test {
protected:
    DropAreaWidget* cmtArea() const { return rig.panel->view()->cmtTab()->lutDropArea(); }

    // Constructed before the rig and destroyed after it, so the test files have their directory
    // for as long as the rig lives.
    TestHome home;
    PanelRig rig;
};

TEST_F(ColorPanelManagerTest, ADisplayLutOnATonra3ClipGoesIntoTheMakersLookAndATonraTargetFallsBack)
{
    const auto clip = ulvoClip(Tonra_WideGamut_V3);
    rig.openClip(clip.get());
    const QString cube = writeTintCube(home.root() + "/display.cube", 17);

    // The target says in which encoding the LUT's output is. A Rec.709 LUT already produces
    // display code, so the assembled look takes Rec.709 as its target and must not contain a
    // further transform.
    dropLut(cmtArea(), cube, QStringLiteral("Rec.709-D65"));
    EXPECT_EQ(rig.panel->ulvoCmtSelection(), QStringLiteral("3d-lut"));
    EXPECT_EQ(rig.activeId(), QStringLiteral("ulvo-assembly"));
    ASSERT_NE(rig.ulvoLook(), nullptr);
    const auto lut = LookUtils::findLut3d(*rig.ulvoLook());
    ASSERT_TRUE(lut.has_value());
    // The mesh size identifies the LUT: 17 is the size of the cube just written.
    EXPECT_EQ(lut->meshPoints, 17u);
    EXPECT_EQ(rig.ulvoLook()->targetColorSpace, DalvLib::Sdk::ColorSpace::rec709Bt1886());
    EXPECT_FALSE(hasTransform(*rig.ulvoLook()));
    EXPECT_EQ(rig.panel->model()->ulvoCmtLutSlot().selectedId, QStringLiteral("3d-lut"));

    // Only the target of the same file changes. On this Tonra3 clip a LUT ending in Tonra4 codes
    // is not used, so the selection falls back to the default and the LUT leaves the look, while
    // the assembled look stays the active source.
    setDropTarget(cmtArea(), cube, QStringLiteral("Tonra4/Gamvo4"));
    EXPECT_EQ(rig.panel->ulvoCmtSelection(), QStringLiteral("ulvo-default"));
    EXPECT_FALSE(LookUtils::findLut3d(*rig.ulvoLook()).has_value());
    EXPECT_EQ(rig.activeId(), QStringLiteral("ulvo-assembly"));
}

TEST_F(ColorPanelManagerTest, RemovingTheDroppedFileReturnsToTheMakersDefault)
{
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    rig.openClip(clip.get());
    // A copy, because the look is rebuilt by the drop and again by the removal.
    const LookDescriptor before = *rig.ulvoLook();
    const QString cube = writeTintCube(home.root() + "/cmt.cube", 9);

    dropLut(cmtArea(), cube, QStringLiteral("Tonra4/Gamvo4"));
    ASSERT_EQ(rig.panel->ulvoCmtSelection(), QStringLiteral("3d-lut"));
    EXPECT_EQ(LookUtils::findLut3d(*rig.ulvoLook())->meshPoints, 9u);

    cmtArea()->removeFile(cube);
    EXPECT_EQ(rig.panel->ulvoCmtSelection(), QStringLiteral("ulvo-default"));
    // Compares the whole look, so anything the drop left behind besides the LUT would show as
    // well.
    EXPECT_TRUE(LookTesting::same(*rig.ulvoLook(), before)) << LookTesting::dump(*rig.ulvoLook());
    EXPECT_EQ(rig.activeId(), QStringLiteral("ulvo-assembly"));
}

TEST_F(ColorPanelManagerTest, InCustomModeTheSecondDisplayRenderingDropCompletesAndActivatesTheCustomLook)
{
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    rig.openClip(clip.get());
    rig.panel->view()->setMode(Custom);
    ASSERT_EQ(rig.panel->mode(), Custom);
    QStringList activations;
    // Connected after the clip is open and the mode is set, so the list holds only activations
    // caused by the drops. A null source is recorded as an empty string.
    QObject::connect(rig.sources.coordinator(), &DalvQt::Look::LookSourceCoordinator::activeSourceChanged,
        [&](DalvQt::Look::ILookSource* source) { activations << (source ? source->id() : QString()); });

    DrtTabWidget* drt = rig.panel->view()->drtTab();
    dropLut(drt->sdrLutDropArea(), writeTintCube(home.root() + "/sdr.cube", 5), QStringLiteral("Rec.709-D65"));
    EXPECT_EQ(rig.panel->drtSdrSelection(), QStringLiteral("3d-lut"));
    // One LUT is not enough: the slot shows the dropped file, but the custom look stays
    // unavailable until both the SDR and the HDR rendering are present.
    EXPECT_FALSE(rig.sources.ccmLookSource()->isAvailable());
    EXPECT_FALSE(activations.contains(QStringLiteral("ccm-assembly")));

    dropLut(drt->hdrLutDropArea(), writeTintCube(home.root() + "/hdr.cube", 5), QStringLiteral("Rec.2100 / PQ"));
    EXPECT_EQ(rig.panel->drtHdrSelection(), QStringLiteral("3d-lut"));
    EXPECT_TRUE(rig.sources.ccmLookSource()->isAvailable());
    EXPECT_EQ(rig.activeId(), QStringLiteral("ccm-assembly"));
    // Exactly one activation: completing the pair must not announce the custom look repeatedly.
    EXPECT_EQ(activations.count(QStringLiteral("ccm-assembly")), 1);
    const auto drtLuts = LookUtils::findCustomDrt(*rig.sources.ccmLookSource()->descriptor());
    ASSERT_TRUE(drtLuts.has_value());
    // The two drops used different targets, so LUTs that ended up in each other's slot would be
    // noticed here.
    EXPECT_EQ(drtLuts->sdr.targetColorSpace, DalvLib::Sdk::ColorSpace::rec709Bt1886());
    EXPECT_EQ(drtLuts->hdr.targetColorSpace, DalvLib::Sdk::ColorSpace::rec2020Pq());
}

TEST_F(ColorPanelManagerTest, TheFileCdlSourceDoesNothingBeforeAnImportAndAppliesTheImportedValuesAfter)
{
    Cdl graded = LookTesting::cdl(1.25f);
    graded.saturation = 0.5f;
    QStringList reads;
    LookExportServices services;
    // Stands in for the file reader and logs each call. The lambda refers to graded and reads,
    // which are declared before the local rig and therefore outlive it.
    services.readCdl = [&](const QString& path, QString* reason) -> std::optional<Cdl> {
        reads << path;
        if (path.endsWith(QLatin1String("broken.cdl"))) {
            *reason = QStringLiteral("<Slope> must contain three numbers");
            return std::nullopt;
        }
        return graded;
    };
    // Services are handed over at construction, so this test needs a rig of its own instead of the
    // fixture's.
    PanelRig local(services);
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    local.openClip(clip.get());
    const LookDescriptor before = *local.ulvoLook();

    // Nothing has been imported yet, so there are no file values to switch to; the selection and
    // the look must stay as they are.
    local.panel->onCdlSourcePicked(QStringLiteral("file"));
    EXPECT_EQ(local.panel->cdlSelection(), QStringLiteral("color-panel"));
    EXPECT_TRUE(LookTesting::same(*local.ulvoLook(), before));

    const ModalLog refused = answerModals(
        [&] { local.panel->importCdl(home.root() + "/broken.cdl"); }, [](const QString&) { return QString(); });
    // One message box, made up of the bare file name and the reason that readCdl supplied. The
    // failed import must leave both selection and look alone.
    EXPECT_EQ(refused.boxes, 1);
    EXPECT_TRUE(refused.boxTexts.contains(
        QStringLiteral("\"broken.cdl\" could not be imported: <Slope> must contain three numbers")))
        << refused.boxTexts.join('|').toStdString();
    EXPECT_EQ(local.panel->cdlSelection(), QStringLiteral("color-panel"));
    EXPECT_TRUE(LookTesting::same(*local.ulvoLook(), before));

    // A successful import selects the file source by itself, without a further pick.
    local.panel->importCdl(home.root() + "/grade.cdl");
    EXPECT_EQ(local.panel->cdlSelection(), QStringLiteral("file"));
    EXPECT_EQ(local.panel->model()->cdlState().fileName, QStringLiteral("grade.cdl"));
    EXPECT_EQ(local.panel->model()->cdlState().selectedId, QStringLiteral("file"));
    ASSERT_TRUE(firstCdl(*local.ulvoLook()).has_value());
    EXPECT_TRUE(DalvQt::ColorPanel::cdlsEqual(*firstCdl(*local.ulvoLook()), graded));
    EXPECT_EQ(local.activeId(), QStringLiteral("ulvo-assembly"));

    // Back to the panel's values, then the imported file again.
    local.panel->onCdlEdited(LookTesting::identityCdl());
    local.panel->onCdlSourcePicked(QStringLiteral("file"));
    EXPECT_EQ(local.panel->cdlSelection(), QStringLiteral("file"));
    EXPECT_TRUE(DalvQt::ColorPanel::cdlsEqual(*firstCdl(*local.ulvoLook()), graded));
    // One read for broken.cdl and one for grade.cdl. Picking the file source again used the values
    // kept from the import; a third entry would mean the file had been read again.
    EXPECT_EQ(reads.size(), 2);
}

TEST_F(ColorPanelManagerTest, ACdlEditOverAnActiveCustomLibraryLookStartsFromItsLuts)
{
    const QString path = QStringLiteral("/looks/night.qvk4c");
    // The display rendering pair makes this a custom look, which is why selecting it switches the
    // panel to custom mode. The LUT is named so that it can be recognized later.
    rig.sdk.files[path] = look({LookTesting::identityCdl(), LookTesting::lut("night-cmt"), LookTesting::drt(Video_REC709, Video_REC2100_PQ)},
        Tonra_WideGamut_V4, Video_REC709);
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    rig.openClip(clip.get());
    rig.selectLibraryLook(QStringLiteral("ulvo-looks"), path);
    ASSERT_EQ(rig.activeId(), QStringLiteral("ulvo-looks"));
    EXPECT_EQ(rig.panel->mode(), Custom);
    EXPECT_EQ(rig.panel->cdlSelection(), QStringLiteral("ulvo-looks"));

    // A library look is not edited in place. The edit activates the custom assembly, whose LUT
    // slots now point to the library look, so only the CDL changes.
    rig.panel->onCdlEdited(LookTesting::cdl(1.5f));
    EXPECT_EQ(rig.activeId(), QStringLiteral("ccm-assembly"));
    EXPECT_EQ(rig.panel->drtSdrSelection(), QStringLiteral("ulvo-looks"));
    EXPECT_EQ(rig.panel->drtHdrSelection(), QStringLiteral("ulvo-looks"));
    EXPECT_EQ(rig.panel->customCmtSelection(), QStringLiteral("ulvo-looks"));
    EXPECT_EQ(rig.panel->model()->drtSdrLutSlot().selectedId, QStringLiteral("ulvo-looks"));
    EXPECT_EQ(rig.panel->mode(), Custom);
    const auto custom = rig.sources.ccmLookSource()->descriptor();
    ASSERT_NE(custom, nullptr);
    // The name shows that the LUT was taken over from the library look and not replaced by a
    // default.
    EXPECT_EQ(LookUtils::findLut3d(*custom)->lutFileName, std::optional<std::string>("night-cmt"));
    EXPECT_TRUE(LookUtils::findCustomDrt(*custom).has_value());
    EXPECT_TRUE(DalvQt::ColorPanel::cdlsEqual(*firstCdl(*custom), LookTesting::cdl(1.5f)));
}

TEST_F(ColorPanelManagerTest, ATonra3ClipSetsThePanelIntensityToOneAndClearsTheStoredIntensity)
{
    const auto tonra4 = ulvoClip(Tonra_WideGamut_V4);
    rig.openClip(tonra4.get());
    // The edited intensity must arrive in two places: the panel model and the LUT inside the
    // assembled look.
    rig.panel->onUlvoCmtIntensityEdited(0.4);
    EXPECT_DOUBLE_EQ(rig.panel->model()->ulvoCmtIntensity(), 0.4);
    ASSERT_TRUE(LookUtils::findLut3d(*rig.ulvoLook())->lutIntensity.has_value());
    EXPECT_FLOAT_EQ(*LookUtils::findLut3d(*rig.ulvoLook())->lutIntensity, 0.4f);

    const auto tonra3 = ulvoClip(Tonra_WideGamut_V3, "/clips/B001.mxf");
    rig.openClip(tonra3.get());
    // Opening the Tonra3 clip puts the panel back to full intensity.
    EXPECT_DOUBLE_EQ(rig.panel->model()->ulvoCmtIntensity(), 1.0);
    // Nothing is left to put into a Tonra4 look.
    rig.sources.ulvoLookSource()->setTonra(Tonra_WideGamut_V4);
    const auto lut = LookUtils::findLut3d(*rig.ulvoLook());
    ASSERT_TRUE(lut.has_value());
    // Switching the source back to Tonra4 would bring a merely hidden 0.4 to light again. An empty
    // intensity proves that the stored value was cleared.
    EXPECT_FALSE(lut->lutIntensity.has_value());
}

TEST_F(ColorPanelManagerTest, ALibraryLookWithAHalfIntensityLutShowsHalfInThePanel)
{
    const QString path = QStringLiteral("/looks/half.qvk4");
    // The 0.5 is stored with the LUT in the look file. The look ends in a transform instead of a
    // display rendering pair, so the panel is expected in Ulvo mode.
    rig.sdk.files[path] = look({LookTesting::identityCdl(), LookTesting::lut("half", 0.5f), transformTo(Video_REC709)},
        Tonra_WideGamut_V4, Video_REC709);
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    rig.openClip(clip.get());
    rig.selectLibraryLook(QStringLiteral("my-looks"), path);
    EXPECT_EQ(rig.activeId(), QStringLiteral("my-looks"));
    EXPECT_DOUBLE_EQ(rig.panel->model()->ulvoCmtIntensity(), 0.5);
    EXPECT_EQ(rig.panel->mode(), Ulvo);
}

// A dropped file is outside input: whatever it holds, the looks stay as they were and a warning says why.
struct BadLut {
    const char* name;
    // Receives the file already open for writing, so a case can write bytes or just set a size.
    std::function<void(QFile&)> write;
    // Only the beginning of the expected message; the path is checked separately.
    const char* warning;
};

TEST_F(ColorPanelManagerTest, UnusableDroppedFilesLeaveTheLooksUnchangedWithAWarning)
{
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    rig.openClip(clip.get());
    // This valid cube is not dropped itself; it supplies the bytes for the truncated case.
    const QString good = writeTintCube(home.root() + "/good.cube", 9);
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = goodFile.readAll();
    // Three ways to be unusable: 4096 zero bytes without any text, the first half of a valid cube
    // with the remaining rows missing, and a file stretched to 65 MiB by resizing, without writing
    // any content. The same message is expected for all three.
    const std::vector<BadLut> cases = {
        {"zeros", [](QFile& f) { f.write(QByteArray(4096, '\0')); }, "ColorPanelManager: failed to parse dropped LUT"},
        {"truncated", [&](QFile& f) { f.write(goodBytes.left(goodBytes.size() / 2)); },
            "ColorPanelManager: failed to parse dropped LUT"},
        {"65MiB", [](QFile& f) { f.resize(qint64(65) * 1024 * 1024); }, "ColorPanelManager: failed to parse dropped LUT"},
    };
    for (const BadLut& c : cases) {
        // Taken anew in each pass, so a change is blamed on the case that caused it.
        const LookDescriptor before = *rig.ulvoLook();
        const QString activeBefore = rig.activeId();
        const QString path = home.root() + "/" + c.name + ".cube";
        {
            // The inner block closes the file, and so flushes it, before the drop reads it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            c.write(file);
        }
        // Starts listening just before the drop, so the warnings belong to this case.
        MessageLog messages;
        dropLut(cmtArea(), path, QStringLiteral("Tonra4/Gamvo4"));
        EXPECT_TRUE(LookTesting::same(*rig.ulvoLook(), before)) << c.name;
        EXPECT_EQ(rig.activeId(), activeBefore) << c.name;
        const QStringList warnings = messages.warnings();
        ASSERT_FALSE(warnings.isEmpty()) << c.name;
        EXPECT_TRUE(warnings.last().startsWith(QLatin1String(c.warning))) << warnings.last().toStdString();
        EXPECT_TRUE(warnings.last().contains(path)) << warnings.last().toStdString();
        // Clears the drop area, so the next case does not start with this file still in it.
        cmtArea()->removeFile(path);
    }
}

TEST_F(ColorPanelManagerTest, CubesFromOurWriterAndFromOpenColorIoLoadWithTheirMeshSize)
{
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    rig.openClip(clip.get());

    // Our writer: a look's 3D LUT resampled to 11 points.
    LookDescriptor source = look({LookTesting::lut("ours")}, Tonra_WideGamut_V4, Tonra_WideGamut_V4);
    // The mesh size 11 is passed in here and has to come back from the loaded file, which ties the
    // writer and the reader together.
    const std::list<DalvLib::Look::CubeLut> cubes = DalvLib::Look::createCubeLuts(source, false, 11u);
    ASSERT_FALSE(cubes.empty());
    const QString ours = home.root() + "/ours.cube";
    {
        QFile file(ours);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(cubes.front().data.data()), qint64(cubes.front().data.size()));
    }
    dropLut(cmtArea(), ours, QStringLiteral("Tonra4/Gamvo4"));
    ASSERT_EQ(rig.panel->ulvoCmtSelection(), QStringLiteral("3d-lut"));
    EXPECT_EQ(LookUtils::findLut3d(*rig.ulvoLook())->meshPoints, 11u);
    // Back to the default first. Otherwise the selection checked after the second drop could still
    // be the one from the first.
    cmtArea()->removeFile(ours);
    ASSERT_EQ(rig.panel->ulvoCmtSelection(), QStringLiteral("ulvo-default"));

    const QString bake = QStandardPaths::findExecutable(QStringLiteral("ociobakelut"));
    // Skipping ends the test here, after the cube from our own writer has already been checked.
    // The test is then reported as skipped.
    if (bake.isEmpty())
        GTEST_SKIP() << "ociobakelut (opencolorio-tools) is not installed";
    const QString baked = home.root() + "/baked.cube";
    QProcess process;
    // Size 21 differs from the 11 points above, so the final check cannot be met by the earlier
    // cube.
    process.start(bake, {"--slope", "1.1", "1.0", "0.9", "--sat", "0.8", "--format", "iridas_cube", "--cubesize", "21",
                            baked});
    // False on a timeout and also when the program could not be started, so the exit code is
    // looked at only after a finished run.
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    dropLut(cmtArea(), baked, QStringLiteral("Tonra4/Gamvo4"));
    EXPECT_EQ(rig.panel->ulvoCmtSelection(), QStringLiteral("3d-lut"));
    EXPECT_EQ(LookUtils::findLut3d(*rig.ulvoLook())->meshPoints, 21u);
}

// The values of the rows labelled key, anywhere in the tree.
QStringList valuesOf(const QAbstractItemModel& model, const QString& key, const QModelIndex& parent = {})
{
    // Labels are in column 0 and values in column 1. A row's own value comes before those of its
    // children, and the search also goes below a matching row, so repeated labels give several
    // entries.
    QStringList out;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == key)
            out << model.index(row, 1, parent).data().toString();
        out += valuesOf(model, key, index);
    }
    return out;
}

TEST_F(ColorPanelManagerTest, TheLookInfoButtonShowsTheLookThatGoesToTheRenderChain)
{
    LookInfoDockWidget* info = rig.panel->lookInfoController()->dock();
    // The dock exists from the start and is merely hidden, before any clip is open.
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isHidden());
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    rig.openClip(clip.get());
    dropLut(cmtArea(), writeTintCube(home.root() + "/info.cube", 13), QStringLiteral("Tonra4/Gamvo4"));

    // Sends the view's signal directly, in place of a click on the button.
    emit rig.panel->view()->lookInfoRequested();
    EXPECT_FALSE(info->isHidden());
    // Comparing the whole list also rules out a second LUT: the only mesh size in the tree must be
    // the 13 of the dropped cube.
    EXPECT_EQ(valuesOf(*info->model(), QStringLiteral("Mesh Points")), QStringList{QStringLiteral("13")});
    EXPECT_EQ(valuesOf(*info->model(), QStringLiteral("Source Color Space")).size(), 1);

    // The dock is already open and must follow the edit without being requested again.
    rig.panel->onCdlEdited(LookTesting::cdl(1.5f));
    EXPECT_EQ(valuesOf(*info->model(), QStringLiteral("Slope (R | G | B)")), QStringList{QStringLiteral("1.5  1.5  1.5")});
}

TEST_F(ColorPanelManagerTest, AManagerWithoutLookSourcesOrViewDoesNothing)
{
    // Declared before the manager that keeps using it, so it is destroyed after it.
    LookManager lookManager(&rig.sdk);
    ColorPanelManager bare(&lookManager, LookSources{});
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    // Covers entry points for clips, edits, source picks and exports with empty look sources. The
    // macro reports exceptions only; a null pointer used on the way would end the test program
    // instead.
    EXPECT_NO_THROW({
        bare.onActiveClipInfoChanged(clip.get());
        bare.onTonraChanged(Tonra_WideGamut_V4);
        bare.onCdlEdited(LookTesting::cdl(1.2f));
        bare.onCdlSourcePicked(QStringLiteral("clip"));
        bare.onUlvoCmtSourcePicked(QStringLiteral("3d-lut"));
        bare.onDrtSdrSourcePicked(QStringLiteral("3d-lut"));
        bare.onUlvoCmtIntensityEdited(0.3);
        bare.onLibraryLookDeselected();
        bare.onExportLookRequested();
        bare.onExport3dLutRequested();
        bare.onExportCdlRequested();
    });
    EXPECT_EQ(bare.view(), nullptr);
}

} // namespace

namespace {

// A Tonra3 clip of the maker's whose own look is a CDL with slope 1.3, ending in the clip's encoding, as
// the SDK reports a clip that records a grade.
void openClipWithOwnCdl(PanelRig& rig, const IClipInfo* clip)
{
    // Set before the clip is announced, so that whatever reads the input look on the clip change
    // finds this clip's grade.
    rig.sdk.input = look({LookTesting::cdl(1.3f)}, clip->tonraEncoding(), clip->tonraEncoding());
    // The clip goes to both managers before the encoding changes, and the look sources learn of
    // the new encoding before the panel and the look manager do.
    rig.lookManager.onActiveClipInfoChanged(clip);
    rig.panel->onActiveClipInfoChanged(clip);
    rig.sources.onTonraChanged(clip->tonraEncoding());
    rig.panel->onTonraChanged(clip->tonraEncoding());
    rig.lookManager.onTonraChanged(clip->tonraEncoding());
}

} // namespace

// The clip's own grade is a look: shown, applicable, edited in the panel; the next clip starts afresh.
TEST_F(ColorPanelManagerTest, AClipsOwnCdlOnTonra3IsALookThePanelEditsAndTheNextClipClears)
{
    const auto clip = ulvoClip(Tonra_WideGamut_V3);
    openClipWithOwnCdl(rig, clip.get());
    // The clip's own look becomes active without any pick, and the panel takes over its slope of
    // 1.3.
    EXPECT_EQ(rig.activeId(), QStringLiteral("clip"));
    EXPECT_EQ(rig.panel->cdlSelection(), QStringLiteral("clip"));
    EXPECT_FLOAT_EQ(rig.panel->model()->cdl().slope[0], 1.3f);
    const LookModel* model = rig.lookManager.lookModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->lookDescriptor(), nullptr);
    EXPECT_EQ(model->lookType(), Zorv);
    // Shown through the display transform, so the grade is seen.
    EXPECT_EQ(DalvQt::toDalvQtColorSpace(model->lookDescriptor()->targetColorSpace), Video_REC709);
    // The clip's look ends in the clip's own encoding, so reaching Rec.709 takes an added
    // transform.
    EXPECT_TRUE(hasTransform(*model->lookDescriptor()));

    // The first value typed is kept and reaches the look that is rendered.
    rig.panel->onCdlEdited(LookTesting::cdl(1.5f));
    // An edit does not alter the clip's look. It moves on to the assembled look, which carries the
    // new slope of 1.5.
    EXPECT_EQ(rig.activeId(), QStringLiteral("ulvo-assembly"));
    EXPECT_FLOAT_EQ(rig.panel->model()->cdl().slope[0], 1.5f);
    // Fetched again, since the edit may have replaced the model obtained before it.
    model = rig.lookManager.lookModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->lookDescriptor(), nullptr);
    ASSERT_TRUE(firstCdl(*model->lookDescriptor()).has_value());
    EXPECT_FLOAT_EQ(firstCdl(*model->lookDescriptor())->slope[0], 1.5f);
    EXPECT_EQ(DalvQt::toDalvQtColorSpace(model->lookDescriptor()->targetColorSpace), Video_REC709);

    // A clip without a look of its own: nothing of the previous clip stays in the panel.
    const auto second = ulvoClip(Tonra_WideGamut_V4, "/clips/B001.mxf");
    rig.openClip(second.get());
    EXPECT_NE(rig.panel->cdlSelection(), QStringLiteral("clip"));
    // Slope 1.0 is the neutral value; 1.3 or 1.5 here would be left over from the first clip.
    EXPECT_FLOAT_EQ(rig.panel->model()->cdl().slope[0], 1.0f);
    EXPECT_NE(rig.panel->model()->cdlState().selectedId, QStringLiteral("clip"));
}

// Tabbing into and out of every field of the CDL tab edits nothing: the panel's CDL and the look that
// goes to the render chain stay exactly as graded, although the Master fields show rounded means.
TEST_F(ColorPanelManagerTest, TabbingThroughEveryFieldOfTheCdlTabLeavesTheGradeAsItWas)
{
    const auto clip = ulvoClip(Tonra_WideGamut_V4);
    rig.openClip(clip.get());
    Cdl graded;
    // The channels differ, so a Master written back could not go unnoticed. The mean slope is 3.2
    // / 3 = 1.0666..., which no rounded field can hold exactly.
    graded.slope = {1.2f, 0.9f, 1.1f};
    graded.offset = {0.01f, -0.02f, 0.03f};
    graded.power = {1.1f, 1.0f, 0.95f};
    graded.saturation = 1.15f;
    rig.panel->onCdlEdited(graded);
    const LookModel* model = rig.lookManager.lookModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->lookDescriptor(), nullptr);
    // Copied before any key is pressed, because the look may be rebuilt later.
    const std::optional<Cdl> rendered = firstCdl(*model->lookDescriptor());
    ASSERT_TRUE(rendered.has_value());
    const Cdl shown = rig.panel->model()->cdl();

    CdlTabWidget* tab = rig.panel->view()->cdlTab();
    const QList<QDoubleSpinBox*> fields = tab->findChildren<QDoubleSpinBox*>();
    // Nine channels, three Masters and the saturation.
    ASSERT_EQ(fields.size(), 13);
    rig.window.resize(1400, 900);
    rig.window.show();
    rig.window.activateWindow();
    // Keyboard focus is only given to widgets in an active window, so the steps below depend on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    // The Tab reason gives the first field the same kind of focus that the following fields get
    // from the key.
    fields.first()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return fields.first()->hasFocus(); }));

    QSet<QWidget*> visited;
    for (int step = 0; step < 200 && QApplication::focusWidget() != nullptr; ++step) {
        QWidget* focus = QApplication::focusWidget();
        // The first field has the focus at step 0, so meeting it counts as a full round only from
        // step 1 on. Leaving the tab also ends the loop, and 200 steps are the limit if neither
        // happens.
        if (!tab->isAncestorOf(focus) || (step > 0 && focus == fields.first()))
            break;
        // Other widgets that take focus are recorded too. The check below only asks that the 13
        // number fields are among them.
        visited.insert(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    for (QDoubleSpinBox* field : fields)
        EXPECT_TRUE(visited.contains(field)) << "a field was not reached by Tab";
    // An edit would leave the tab within 33 ms; wait until none is pending.
    auto* emitTimer = tab->findChild<QTimer*>();
    ASSERT_NE(emitTimer, nullptr);
    ASSERT_TRUE(BoundaryTesting::processEventsUntil([&] { return !emitTimer->isActive(); }));

    const Cdl after = rig.panel->model()->cdl();
    // Compared exactly, without a tolerance: a value that had merely passed through a rounded
    // field would already be an edit.
    EXPECT_EQ(after.slope, shown.slope);
    EXPECT_EQ(after.offset, shown.offset);
    EXPECT_EQ(after.power, shown.power);
    EXPECT_EQ(after.saturation, shown.saturation);
    // Asks for the current model again, so a look rebuilt in the meantime would be the one
    // compared.
    model = rig.lookManager.lookModel();
    ASSERT_NE(model, nullptr);
    const std::optional<Cdl> renderedAfter = firstCdl(*model->lookDescriptor());
    ASSERT_TRUE(renderedAfter.has_value());
    EXPECT_EQ(renderedAfter->slope, rendered->slope);
    EXPECT_EQ(renderedAfter->offset, rendered->offset);
    EXPECT_EQ(renderedAfter->power, rendered->power);
    EXPECT_EQ(renderedAfter->saturation, rendered->saturation);
    // Ties the look copied at the start to the values entered. Without this, two equal but wrong
    // looks would pass the comparisons above.
    EXPECT_EQ(rendered->slope, graded.slope);
    EXPECT_EQ(rig.panel->cdlSelection(), QStringLiteral("color-panel"));
}
