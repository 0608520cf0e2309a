/*
 * Drives Export3dLutDialog over made-up look sources and checks what it offers, what it reports as
 * chosen and which file name it proposes. The kind of look decides the layout: an ordinary look
 * lists target colour spaces in groups, a Zorv look shows its own target alone, and a custom
 * colour-management look has rows for its LUTs and metadata instead. Tests fill a Sources object,
 * build the dialog over its coordinator, operate boxes and lists by click or signal, and read the
 * accessors. Some go on to LookExportServiceFactory and CubeFileExporter, to show that the choice
 * arrives intact and can be written.
 */
#include "DialogSupport.h"
#include "ExportDialogTestSupport.h"
#include "QtPrinters.h"
#include "TestHome.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Core/LookExport/CubeFileExporter.h"
#include "Managers/LookExportServiceFactory.h"
#include "Presentation/LookExport/Export3dLutDialog.h"
#include "Utils/ColorSpaceText.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace {

using namespace ExportDialogTesting;
using DalvQt::Presentation::Export3dLutDialog;
using namespace DalvQt::Types;

// The tests find check boxes by these texts, so they must match the dialog's labels exactly, long
// dash included.
const QString kCmt = QStringLiteral("CMT — 3D LUT");
const QString kSdrLut = QStringLiteral("SDR DRT — 3D LUT");
const QString kHdrLut = QStringLiteral("HDR DRT — 3D LUT");
const QString kSdrMetadata = QStringLiteral("SDR DRT — Metadata");
const QString kHdrMetadata = QStringLiteral("HDR DRT — Metadata");
const QString kCdl = QStringLiteral("Include CDL Parameter");
const QString kSdrGroup = QStringLiteral("SDR Video Color Spaces");
const QString kHdrGroup = QStringLiteral("HDR Video Color Spaces");

// An ordinary look: its LUT runs on the Tonra4 codes and ends in them, as a .qvk4 file's does.
const LookSpec kLogLut{.target = Tonra_WideGamut_V4};

// Searches the whole widget tree by object name and gives null for an unknown one, so the names
// passed in must be those the dialog sets.
QComboBox* combo(QWidget* dialog, const char* name)
{
    return dialog->findChild<QComboBox*>(QString::fromLatin1(name));
}

// Rows are read from top to bottom, so comparing the list also checks their order.
QStringList itemTexts(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// A combo box has no query for a single row's enabled state; it is a flag of the item in its
// model. A model of another class counts as disabled, and the row must exist, since item() gives
// null outside the list.
bool itemEnabled(QComboBox* box, int row)
{
    const auto* model = qobject_cast<QStandardItemModel*>(box->model());
    return model != nullptr && model->item(row)->isEnabled();
}

// isVisibleTo() asks whether a label would show if the dialog did, so this also works for a dialog
// that was never shown. Labels hidden by the current kind of look are left out.
QStringList labelTexts(QWidget* dialog)
{
    settle();
    QStringList out;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->isVisibleTo(dialog))
            out << label->text();
    }
    return out;
}

// Holds the look sources that a dialog is opened over. Dialogs keep to the test body as locals, so
// they are gone before the coordinator they were given a pointer to.
class Export3dLutDialogTest : public ::testing::Test {
protected:
    // Widgets cannot be made without a QApplication. The members below are built before this runs,
    // the dialogs after it.
    void SetUp() override { ensureApplication(); }

    // The dialog over the sources, shown (offscreen) so its layout places the rows.
    std::unique_ptr<Export3dLutDialog> open()
    {
        auto dialog = std::make_unique<Export3dLutDialog>(&sources.coordinator, nullptr);
        dialog->show();
        settle();
        return dialog;
    }

    // Emitting activated() stands in for a user's pick. The signal does not move the list's
    // current row by itself, so the dialog has to act on the index it carries.
    void activate(Export3dLutDialog& dialog, int index)
    {
        emit combo(&dialog, "lookSourceCombo")->activated(index);
        settle();
    }

    // Declaration order matters: home is built before the sources and destroyed after them.
    TestHome home;
    Sources sources;
};

TEST_F(Export3dLutDialogTest, SourcesWithoutA3dLutAreListedDisabledAndNotPreselected)
{
    // Of the four sources, "clip" has no mesh points and "off" is added with false; both stay in
    // the list but cannot be picked. "custom" has no mesh points either, yet its customDrt keeps
    // it exportable.
    sources.add("clip", makeLook({.meshPoints = 0}), true, "Clip Look");
    sources.add("off", makeLook({}), false, "Look Library");
    sources.add("lut", makeLook({}), true, "My Looks");
    sources.add("custom", makeLook({.meshPoints = 0, .customDrt = true}), true, "Custom");
    // The active source is row 0, which cannot be exported, so the dialog falls back to the first
    // enabled row, 2.
    sources.activate("clip");

    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export 3D LUT"));
    QComboBox* looks = combo(dialog.get(), "lookSourceCombo");
    EXPECT_EQ(itemTexts(looks), (QStringList{"Clip Look", "Look Library", "My Looks", "Custom"}));
    EXPECT_FALSE(itemEnabled(looks, 0));
    EXPECT_FALSE(itemEnabled(looks, 1));
    EXPECT_TRUE(itemEnabled(looks, 2));
    EXPECT_TRUE(itemEnabled(looks, 3));
    EXPECT_EQ(looks->currentIndex(), 2);
    // Compares pointers: the dialog hands out the source's own descriptor, not a copy.
    EXPECT_EQ(dialog->selectedLook(), sources.coordinator.sources()[2]->descriptor());

    // An exportable active source is preselected.
    sources.activate("custom");
    // The unnamed dialog lives until the end of the full expression, long enough for its list to
    // be read.
    EXPECT_EQ(combo(open().get(), "lookSourceCombo")->currentIndex(), 3);
}

TEST_F(Export3dLutDialogTest, WithoutCoordinatorOnlyTheTitleShows)
{
    // A null coordinator is allowed and leaves the dialog without looks, so the accessors must
    // give empty answers and not reach for a selection.
    Export3dLutDialog dialog(nullptr, nullptr);
    EXPECT_EQ(combo(&dialog, "lookSourceCombo")->count(), 0);
    EXPECT_EQ(combo(&dialog, "meshPointsCombo")->count(), 0);
    EXPECT_EQ(dialog.meshPoints(), 0u);
    EXPECT_EQ(dialog.selectedLook(), nullptr);
    EXPECT_TRUE(dialog.selectedTargetColorSpaces().isEmpty());
    // The CDL box belongs to the dialog and not to a look, which is why it is the one box left.
    EXPECT_EQ(texts(visibleCheckBoxes(&dialog)), QStringList{kCdl});
    EXPECT_TRUE(labelTexts(&dialog).contains(QStringLiteral("Target Color Spaces")));
    // Without a look the name is the bare fallback, with no colour space or mesh size added.
    EXPECT_EQ(dialog.defaultFileName(), QStringLiteral("MyLook.cube"));
}

TEST_F(Export3dLutDialogTest, MeshPointsOfferTheStandardSizesUpToTheLutsOwn)
{
    // The standard sizes are 17, 33, 65 and 129. Those up to the LUT's own size are offered, and
    // an own size that is not among them is added: 25 gives 17 and 25, while 16 lies below the
    // smallest and stands alone.
    struct Case {
        unsigned own;
        QStringList offered;
    };
    const std::vector<Case> cases = {
        {33, {"17", "33"}},
        {65, {"17", "33", "65"}},
        {129, {"17", "33", "65", "129"}},
        {16, {"16"}},
        {25, {"17", "25"}},
        {17, {"17"}},
    };
    for (const Case& c : cases) {
        // Fresh sources for each case keep the list at one look, which is then the one selected.
        Sources own;
        own.add("lut", makeLook({.meshPoints = c.own, .lutData = false}));
        Export3dLutDialog dialog(&own.coordinator, nullptr);
        QComboBox* mesh = combo(&dialog, "meshPointsCombo");
        EXPECT_EQ(itemTexts(mesh), c.offered) << c.own;
        // The LUT's own size is the default, which is the last row, not the first.
        EXPECT_EQ(mesh->currentText(), QString::number(c.own)) << c.own;
        EXPECT_EQ(dialog.meshPoints(), c.own);
        // Each row carries its size as data besides the text; the first row is checked here.
        EXPECT_EQ(mesh->itemData(0).toUInt(), c.offered.first().toUInt());
    }

    // Another size is picked; a custom colour-management look hides the list.
    sources.add("lut", makeLook({.meshPoints = 65, .lutData = false}));
    sources.add("custom", makeLook({.customDrt = true}));
    auto dialog = open();
    QComboBox* mesh = combo(dialog.get(), "meshPointsCombo");
    // With an own size of 65 the rows are 17, 33 and 65, so row 1 is 33.
    emit mesh->activated(1);
    EXPECT_EQ(dialog->meshPoints(), 33u);
    activate(*dialog, 1);
    EXPECT_FALSE(mesh->isVisible());
    EXPECT_FALSE(labelTexts(dialog.get()).contains(QStringLiteral("Number of Meshpoints:")));
    // The list is emptied as well as hidden, so no size of the previous look stays behind in it.
    EXPECT_EQ(mesh->count(), 0);
    activate(*dialog, 0);
    EXPECT_TRUE(mesh->isVisible());
    // Coming back fills the list anew and selects the own size, 65; the 33 picked earlier is not
    // remembered.
    EXPECT_EQ(dialog->meshPoints(), 65u);
}

TEST_F(Export3dLutDialogTest, AnOrdinaryLookOffersTonra4AloneAndTheVideoGroups)
{
    sources.add("lut", makeLook(kLogLut));
    auto dialog = open();
    // The static function gives the targets for a look without the dialog's state, so the boxes
    // can be compared with it.
    const QList<ColorSpace> offered = Export3dLutDialog::offeredTargetColorSpaces(dialog->selectedLook().get());
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_EQ(offered.first(), Tonra_WideGamut_V4);
    // The look's own target stands on top and must not turn up again inside a group.
    EXPECT_EQ(offered.count(Tonra_WideGamut_V4), 1);

    QStringList expected{kCdl, "Tonra4 / Gamvo4"};
    QStringList sdr;
    QStringList hdr;
    for (const ColorSpace value : offered.mid(1)) {
        // Relies on the HDR values lying side by side in the enum between these two. A value
        // outside that range is counted as SDR, so a new HDR space must go inside it.
        const bool isHdr = value >= Video_P3_PQ_D65 && value <= Video_REC2100_HLG_P3_limited;
        (isHdr ? hdr : sdr) << colorSpaceDisplayName(value);
    }
    ASSERT_FALSE(sdr.isEmpty());
    ASSERT_FALSE(hdr.isEmpty());
    expected << kSdrGroup << sdr << kHdrGroup << hdr;
    const QList<QCheckBox*> boxes = visibleCheckBoxes(dialog.get());
    // Two comparisons do different work: this one shows that the boxes follow the offered list,
    // the literal one below fixes what that list contains.
    EXPECT_EQ(texts(boxes), expected);
    // The SDK's order within each group.
    EXPECT_EQ(texts(boxes),
        (QStringList{kCdl, "Tonra4 / Gamvo4", kSdrGroup, "ACES", "Gamvo3 Linear", "Gamvo4 Linear", "Tonra3 / Gamvo3",
            "Rec.709", "Rec.2020", "P3 DCI", "P3 D65", "P3 D60", kHdrGroup, "Rec.2100 PQ (HDR)", "Rec.2100 HLG (HDR)",
            "P3 PQ (HDR)"}));
    EXPECT_EQ(dialog->selectedTargetColorSpaces(), QList<ColorSpace>{Tonra_WideGamut_V4});
    EXPECT_TRUE(checkBox(dialog.get(), "Tonra4 / Gamvo4")->isChecked());
    // Tristate is needed so that a group can show that just some of its members are ticked.
    EXPECT_TRUE(checkBox(dialog.get(), kSdrGroup)->isTristate());
    EXPECT_EQ(checkBox(dialog.get(), kSdrGroup)->checkState(), Qt::Unchecked);
    EXPECT_EQ(checkBox(dialog.get(), kHdrGroup)->checkState(), Qt::Unchecked);
    for (QCheckBox* box : boxes)
        EXPECT_TRUE(box->isEnabled()) << box->text().toStdString();
    // Members are indented below their group.
    EXPECT_GT(checkBox(dialog.get(), sdr.first())->mapTo(dialog.get(), QPoint()).x(),
        checkBox(dialog.get(), kSdrGroup)->mapTo(dialog.get(), QPoint()).x());
}

TEST_F(Export3dLutDialogTest, UntickingTonra4LeavesNothingSelectedButTheNameStillNamesIt)
{
    sources.add("lut", makeLook(kLogLut));
    auto dialog = open();
    const QString before = dialog->defaultFileName();
    checkBox(dialog.get(), "Tonra4 / Gamvo4")->click();
    EXPECT_TRUE(dialog->selectedTargetColorSpaces().isEmpty());
    // With nothing ticked the name falls back on the look's first target, so it is the same as
    // before the click.
    EXPECT_EQ(dialog->defaultFileName(), before);
    // The name starts with that of the LUT and ends in the mesh size, here 33.
    EXPECT_EQ(before, QStringLiteral("Creative_ULVO_Tonra4_D65_33.cube"));
}

TEST_F(Export3dLutDialogTest, GroupBoxesAreTristateAndClickSelectsTheMissingOrClearsAll)
{
    sources.add("lut", makeLook(kLogLut));
    auto dialog = open();
    const QList<ColorSpace> offered = Export3dLutDialog::offeredTargetColorSpaces(dialog->selectedLook().get());
    QList<ColorSpace> sdr;
    // Splits off the SDR members by the same enum range as above; mid(1) skips the look's own
    // target, which belongs to neither group.
    for (const ColorSpace value : offered.mid(1)) {
        if (value < Video_P3_PQ_D65 || value > Video_REC2100_HLG_P3_limited)
            sdr << value;
    }
    // With a single member, ticking it would fill the group, and the partly checked state could
    // not be tested.
    ASSERT_GE(sdr.size(), 2);

    // One member ticked by hand: the group shows partly checked, in the order of ticking.
    checkBox(dialog.get(), colorSpaceDisplayName(sdr[1]))->click();
    EXPECT_EQ(checkBox(dialog.get(), kSdrGroup)->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(dialog->selectedTargetColorSpaces(), (QList<ColorSpace>{Tonra_WideGamut_V4, sdr[1]}));

    // A click on a partly checked group adds the missing members behind those already chosen. With
    // members A, B, C and B ticked, the selection becomes own target, B, A, C.
    checkBox(dialog.get(), kSdrGroup)->click();
    QList<ColorSpace> all{Tonra_WideGamut_V4, sdr[1]};
    for (const ColorSpace value : sdr) {
        if (value != sdr[1])
            all << value;
    }
    EXPECT_EQ(dialog->selectedTargetColorSpaces(), all);
    EXPECT_EQ(checkBox(dialog.get(), kSdrGroup)->checkState(), Qt::Checked);
    for (const ColorSpace value : sdr)
        EXPECT_TRUE(checkBox(dialog.get(), colorSpaceDisplayName(value))->isChecked()) << int(value);
    EXPECT_EQ(checkBox(dialog.get(), kHdrGroup)->checkState(), Qt::Unchecked);
    // Several targets go into one archive, so the name ends in LUTs.zip and leaves out the single
    // target and the mesh size.
    EXPECT_EQ(dialog->defaultFileName(), QStringLiteral("Creative_ULVO_Tonra4_LUTs.zip"));

    // From fully checked the click clears the group's members alone; the look's own target is
    // outside the group and stays selected.
    checkBox(dialog.get(), kSdrGroup)->click();
    EXPECT_EQ(dialog->selectedTargetColorSpaces(), QList<ColorSpace>{Tonra_WideGamut_V4});
    EXPECT_EQ(checkBox(dialog.get(), kSdrGroup)->checkState(), Qt::Unchecked);

    // Unticking the last ticked member brings the group back to unchecked without a rebuild.
    QCheckBox* member = checkBox(dialog.get(), colorSpaceDisplayName(sdr[0]));
    member->click();
    EXPECT_EQ(checkBox(dialog.get(), kSdrGroup)->checkState(), Qt::PartiallyChecked);
    member->click();
    EXPECT_EQ(checkBox(dialog.get(), kSdrGroup)->checkState(), Qt::Unchecked);
    // Finding the same pointer shows that the box was kept. A rebuild would have deleted the
    // widget whose clicks are still being handled.
    EXPECT_EQ(checkBox(dialog.get(), colorSpaceDisplayName(sdr[0])), member);
}

TEST_F(Export3dLutDialogTest, AZorvLookShowsItsOwnTargetCheckedAndDisabled)
{
    // The source Tonra_WideGamut_V3 is what sets this look apart from the ordinary ones: its LUT
    // is exported for its own target and no other.
    sources.add("zorv", makeLook({.source = Tonra_WideGamut_V3, .target = Video_REC709}));
    auto dialog = open();
    const QList<QCheckBox*> boxes = visibleCheckBoxes(dialog.get());
    ASSERT_EQ(texts(boxes), (QStringList{kCdl, "Rec.709"}));
    EXPECT_TRUE(boxes[1]->isChecked());
    // Disabled while checked, so the selection of such a look cannot be emptied.
    EXPECT_FALSE(boxes[1]->isEnabled());
    EXPECT_EQ(dialog->selectedTargetColorSpaces(), QList<ColorSpace>{Video_REC709});
    EXPECT_EQ(dialog->defaultFileName(), QStringLiteral("Creative_ULVO_Tonra3_2.4_Rec709_D65_33.cube"));
}

// The first target stands alone on top and is the one selected; every target offered can be written,
// and the dialog's defaults export a cube. A LUT on the Tonra4 codes that already ends in display code
// is written from that display space, which converts to display spaces only.
TEST_F(Export3dLutDialogTest, EveryOfferedTargetIsWrittenAndTheFirstIsSelected)
{
    // The expected boxes run from top to bottom: index 0 is the CDL box and index 1 the first
    // target, which the loop below relies on.
    struct Case {
        const char* name;
        LookSpec spec;
        QStringList boxes;
        ColorSpace first;
        QString fileName;
    };
    // Cut up by position in the cases: 0 is the SDR group, 1 to 5 its display members, 6 the HDR
    // group and 7 to 9 its members. So mid(0, 6) is the whole SDR part, mid(6) the whole HDR part,
    // and mid(1) drops the leading group title.
    const QStringList displayTargets{kSdrGroup, "Rec.709", "Rec.2020", "P3 DCI", "P3 D65", "P3 D60", kHdrGroup,
        "Rec.2100 PQ (HDR)", "Rec.2100 HLG (HDR)", "P3 PQ (HDR)"};
    // Whichever target stands on top is missing from its group: Rec.709 from the SDR list in the
    // second case, Rec.2100 PQ from the HDR list in the third.
    const std::vector<Case> cases = {
        {"LUT on the log codes", kLogLut,
            QStringList{kCdl, "Tonra4 / Gamvo4", kSdrGroup, "ACES", "Gamvo3 Linear", "Gamvo4 Linear", "Tonra3 / Gamvo3"}
                + displayTargets.mid(1),
            Tonra_WideGamut_V4, "Creative_ULVO_Tonra4_D65_33.cube"},
        {"Tonra4 LUT ending in Rec.709 code", {.target = Video_REC709},
            QStringList{kCdl, "Rec.709", kSdrGroup, "Rec.2020", "P3 DCI", "P3 D65", "P3 D60"} + displayTargets.mid(6),
            Video_REC709, "Creative_ULVO_Tonra4_2.4_Rec709_D65_33.cube"},
        {"Tonra4 LUT ending in Rec.2100 PQ code", {.target = Video_REC2100_PQ},
            QStringList{kCdl, "Rec.2100 PQ (HDR)"} + displayTargets.mid(0, 6)
                + QStringList{kHdrGroup, "Rec.2100 HLG (HDR)", "P3 PQ (HDR)"},
            Video_REC2100_PQ, "Creative_ULVO_Tonra4_St2084_1K_Rec2100_D65_DW100_33.cube"},
        {"Zorv", {.source = Tonra_WideGamut_V3, .target = Video_REC709}, QStringList{kCdl, "Rec.709"}, Video_REC709,
            "Creative_ULVO_Tonra3_2.4_Rec709_D65_33.cube"},
    };
    for (const Case& c : cases) {
        Sources own;
        own.add("look", makeLook(c.spec));
        Export3dLutDialog dialog(&own.coordinator, nullptr);
        dialog.show();
        const QList<QCheckBox*> boxes = visibleCheckBoxes(&dialog);
        EXPECT_EQ(texts(boxes), c.boxes) << c.name;
        // Fatal because boxes[1] is read next and again at the end of the loop.
        ASSERT_GE(boxes.size(), 2) << c.name;
        EXPECT_TRUE(boxes[1]->isChecked()) << c.name;
        EXPECT_EQ(dialog.selectedTargetColorSpaces(), QList<ColorSpace>{c.first}) << c.name;
        EXPECT_EQ(dialog.defaultFileName(), c.fileName) << c.name;

        const auto look = dialog.selectedLook();
        ASSERT_NE(look, nullptr) << c.name;
        // Every offered target is converted in memory, not just the selected one, so a target the
        // exporter cannot handle may not be offered.
        for (const ColorSpace target : Export3dLutDialog::offeredTargetColorSpaces(look.get())) {
            std::vector<std::uint8_t> cube;
            const DalvQt::Result made = CubeFileExporter::createCube(
                *look, DalvQt::toLibraryColorSpace(target), dialog.meshPoints(), dialog.includeCdl(), cube);
            EXPECT_TRUE(made.isSuccess())
                << c.name << ", " << colorSpaceDisplayName(target).toStdString() << ": " << made.message();
        }

        // What the colour panel does with the defaults.
        const Export3dLutChoice choice = LookExportServiceFactory::choiceOf(dialog);
        std::vector<DalvLib::Sdk::ColorSpace> targets;
        for (const ColorSpace target : choice.targetColorSpaces)
            targets.push_back(DalvQt::toLibraryColorSpace(target));
        // The case name becomes the file name, so it must not contain a path separator.
        const QString path = home.root() + "/" + QString::fromLatin1(c.name) + ".cube";
        const DalvQt::Result written = CubeFileExporter::exportTargetColorSpaces(
            *choice.look, targets, choice.meshPoints, choice.includeCdl, path);
        EXPECT_TRUE(written.isSuccess()) << c.name << ": " << written.message();
        QFile file(path);
        // Reading is tried only if the file opens. The header line has to carry the mesh size of
        // 33 that the dialog chose by default.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll().contains("LUT_3D_SIZE 33")) << c.name;

        // Unticked, the first target is still the one named: the colour panel then exports the look's own.
        boxes[1]->click();
        // For the Zorv look the box is disabled and click() does nothing, so there the name stays
        // for that simpler reason.
        EXPECT_EQ(dialog.defaultFileName(), c.fileName) << c.name;
    }
}

TEST_F(Export3dLutDialogTest, ACustomLookShowsItsLutRowsAndOnlyAttachedMetadata)
{
    // SDR metadata is attached and HDR metadata is not, which gives one row of each kind.
    sources.add(
        "custom", makeLook({.customDrt = true, .sdr = Video_REC709, .hdr = Video_REC2100_PQ, .sdrMetadata = {7}}));
    auto dialog = open();
    EXPECT_TRUE(dialog->isCustomColorManagementLook());
    EXPECT_EQ(texts(visibleCheckBoxes(dialog.get())).mid(0, 2), (QStringList{kCmt, kCdl}));
    // Three LUT boxes, two metadata boxes and the CDL box make six, so no target colour space box
    // is left over.
    EXPECT_EQ(texts(visibleCheckBoxes(dialog.get())).size(), 6);
    for (const QString& text : {kCmt, kSdrLut, kHdrLut, kSdrMetadata}) {
        ASSERT_NE(checkBox(dialog.get(), text), nullptr) << text.toStdString();
        EXPECT_TRUE(checkBox(dialog.get(), text)->isChecked()) << text.toStdString();
        EXPECT_TRUE(checkBox(dialog.get(), text)->isEnabled()) << text.toStdString();
    }
    // Without attached metadata the box is still shown, but it is neither ticked nor open to
    // ticking.
    QCheckBox* hdrMetadata = checkBox(dialog.get(), kHdrMetadata);
    EXPECT_FALSE(hdrMetadata->isChecked());
    EXPECT_FALSE(hdrMetadata->isEnabled());
    EXPECT_TRUE(dialog->includeSdrMetadata());
    EXPECT_FALSE(dialog->includeHdrMetadata());
    const QStringList labels = labelTexts(dialog.get());
    EXPECT_TRUE(labels.contains(QStringLiteral("Custom Color Management LUT's")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Target Color Space: Tonra4 / Gamvo4")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Target Color Space: Rec.709")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Target Color Space: Rec.2100 PQ (HDR)")));
    // The CDL box has moved beside the creative LUT, so its usual row is hidden to leave no gap.
    EXPECT_FALSE(dialog->findChild<QWidget*>(QStringLiteral("cdlRow"))->isVisible());
    // The three LUT boxes are equally wide, so their partners line up.
    EXPECT_EQ(checkBox(dialog.get(), kCdl)->mapTo(dialog.get(), QPoint()).x(),
        checkBox(dialog.get(), kSdrMetadata)->mapTo(dialog.get(), QPoint()).x());
    // A custom look yields several files, so an archive name is proposed although no target was
    // picked.
    EXPECT_EQ(dialog->defaultFileName(), QStringLiteral("Creative_ULVO_Tonra4_LUTs.zip"));
}

TEST_F(Export3dLutDialogTest, ACustomLookWithoutCreativeLutGreysItsRowAndNamesTheZipByMeshSize)
{
    // No mesh points means that there is no creative LUT, while the SDR and HDR LUTs of the custom
    // look can still be exported.
    sources.add("custom", makeLook({.meshPoints = 0, .customDrt = true}));
    auto dialog = open();
    EXPECT_FALSE(checkBox(dialog.get(), kCmt)->isEnabled());
    EXPECT_FALSE(dialog->includeCmtLut());
    EXPECT_TRUE(dialog->includeSdrLut());
    // With no creative LUT to take a name from, the name starts with unity_5 instead.
    EXPECT_EQ(dialog->defaultFileName(), QStringLiteral("unity_5_ULVO_Tonra4_LUTs.zip"));
}

TEST_F(Export3dLutDialogTest, UntickedLutBoxesAreLeftOutOfTheChoiceAndAllUntickedCannotExport)
{
    sources.add("custom", makeLook({.customDrt = true, .sdrMetadata = {7}}));
    auto dialog = open();
    checkBox(dialog.get(), kSdrLut)->click();
    Export3dLutChoice choice = LookExportServiceFactory::choiceOf(*dialog);
    EXPECT_TRUE(choice.customColorManagementLook);
    // The unticked box must reach the choice as false and leave the other flags alone.
    EXPECT_FALSE(choice.customLuts.sdr);
    EXPECT_TRUE(choice.customLuts.cmt);
    EXPECT_TRUE(choice.customLuts.hdr);
    EXPECT_TRUE(choice.includeSdrMetadata);

    auto* exportButton = dialog->findChild<QPushButton*>(QStringLiteral("exportButton"));
    // The button is checked before each click. After the CMT and HDR boxes are cleared, the SDR
    // metadata alone still keeps the export possible; the button goes grey only once the last box
    // is cleared.
    for (const QString& text : {kCmt, kHdrLut, kSdrMetadata}) {
        EXPECT_TRUE(exportButton->isEnabled()) << text.toStdString();
        checkBox(dialog.get(), text)->click();
    }
    EXPECT_FALSE(exportButton->isEnabled());
    // One ticked box is enough to allow the export again.
    checkBox(dialog.get(), kHdrLut)->click();
    EXPECT_TRUE(exportButton->isEnabled());
}

TEST_F(Export3dLutDialogTest, LeavingACustomLookPutsTheCdlBoxBackInItsRowUnchanged)
{
    sources.add("custom", makeLook({.customDrt = true}));
    sources.add("lut", makeLook(kLogLut));
    auto dialog = open();
    // The same pointer is used across both switches, which works only because the dialog moves
    // this box between rows and does not make a new one.
    QCheckBox* cdl = checkBox(dialog.get(), kCdl);
    ASSERT_NE(cdl, nullptr);
    cdl->click();
    activate(*dialog, 1);
    auto* row = dialog->findChild<QWidget*>(QStringLiteral("cdlRow"));
    EXPECT_TRUE(row->isVisible());
    // Moving back means a new parent as well as a place in the layout. Position 0 puts the box
    // ahead of anything else in the row.
    EXPECT_EQ(cdl->parentWidget(), row);
    EXPECT_EQ(row->layout()->indexOf(cdl), 0);
    EXPECT_TRUE(cdl->isChecked());
    EXPECT_TRUE(cdl->isVisible());
    EXPECT_TRUE(dialog->includeCdl());
    // The tick made under the custom look carries over and adds CDL to the name of the ordinary
    // one.
    EXPECT_EQ(dialog->defaultFileName(), QStringLiteral("Creative_CDL_ULVO_Tonra4_D65_33.cube"));
    EXPECT_FALSE(labelTexts(dialog.get()).contains(QStringLiteral("Custom Color Management LUT's")));
    // And back again: the box joins the creative LUT's row.
    activate(*dialog, 0);
    EXPECT_EQ(texts(visibleCheckBoxes(dialog.get())).mid(0, 2), (QStringList{kCmt, kCdl}));
    EXPECT_TRUE(cdl->isChecked());
}

TEST_F(Export3dLutDialogTest, ChangingTheSourceResetsMeshPointsAndSelection)
{
    sources.add("a", makeLook(kLogLut));
    sources.add("b", makeLook({.target = Tonra_WideGamut_V4, .meshPoints = 17}));
    auto dialog = open();
    // Look "a" offers 17 and 33, so row 0 picks 17, which is not its default.
    emit combo(dialog.get(), "meshPointsCombo")->activated(0);
    checkBox(dialog.get(), "Tonra4 / Gamvo4")->click();
    activate(*dialog, 1);
    // Look "b" has 17 of its own, so this alone would not tell a reset from a size kept; the
    // return to "a" below does.
    EXPECT_EQ(dialog->meshPoints(), 17u);
    // The own target was unticked under "a", so finding it selected shows that the selection
    // starts afresh with each look.
    EXPECT_EQ(dialog->selectedTargetColorSpaces(), QList<ColorSpace>{Tonra_WideGamut_V4});
    activate(*dialog, 0);
    // Back on "a" the size is its own 33, not the 17 picked before.
    EXPECT_EQ(dialog->meshPoints(), 33u);
}

TEST_F(Export3dLutDialogTest, TheProposedNameFollowsTheLookAndTheChoice)
{
    struct Case {
        const char* name;
        LookSpec spec;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"LUT name", kLogLut, "Creative_ULVO_Tonra4_D65_33.cube"},
        {"look file name",
            {.target = Tonra_WideGamut_V4,
                .lutFileName = std::string(),
                .fileName = std::string("/looks/Warm.grade.qvk4")},
            "Warm.grade_ULVO_Tonra4_D65_33.cube"},
        {"no name", {.target = Tonra_WideGamut_V4, .lutFileName = std::nullopt}, "MyLook_ULVO_Tonra4_D65_33.cube"},
        {"version", {.target = Tonra_WideGamut_V4, .version = std::string("V2")},
            "Creative_ULVO_Tonra4_D65_V2_33.cube"},
        {"Zorv own target", {.source = Tonra_WideGamut_V3, .target = Video_P3_DCI_DCI},
            "Creative_ULVO_Tonra3_2.6_P3_DCI_33.cube"},
        {"Tonra4 LUT ending in P3 DCI code", {.target = Video_P3_DCI_DCI}, "Creative_ULVO_Tonra4_2.6_P3_DCI_33.cube"},
        // Names from looks and clips never leave the chosen folder.
        {"separators",
            {.target = Tonra_WideGamut_V4,
                .lutFileName = std::string("..\\up\\a.cube"),
                .version = std::string("../V")},
            "___up_a_ULVO_Tonra4_D65____V_33.cube"},
        {"leading dot", {.target = Tonra_WideGamut_V4, .lutFileName = std::string(".hidden.cube")},
            "_hidden_ULVO_Tonra4_D65_33.cube"},
    };
    for (const Case& c : cases) {
        Sources own;
        own.add("look", makeLook(c.spec));
        // The dialog is never shown here, so the proposed name may not depend on layout or
        // visibility.
        Export3dLutDialog dialog(&own.coordinator, nullptr);
        EXPECT_EQ(dialog.defaultFileName(), c.expected) << c.name;
    }
}

TEST_F(Export3dLutDialogTest, RunningTheDialogGivesTheChoiceOnlyWhenExported)
{
    sources.add("custom", makeLook({.customDrt = true}));
    // Runs the dialog modally once and ends it with Export or Cancel, giving back the outcome as a
    // number.
    const auto run = [&](bool accept) {
        return driveModal(
            [&] {
                const auto choice = LookExportServiceFactory::runExport3dLutDialog(&sources.coordinator, nullptr);
                // 0 means no choice came back, 1 a choice without the SDR LUT and 2 a choice with
                // it.
                return choice ? (choice->customLuts.sdr ? 2 : 1) : 0;
            },
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<Export3dLutDialog*>(modal);
                ASSERT_NE(dialog, nullptr);
                // The box starts ticked, so clearing it makes the result differ from the defaults:
                // 2 would mean that the click never reached the choice.
                checkBox(dialog, kSdrLut)->click();
                // The button is found by its text, so the two labels must match those of the
                // dialog; if none matches, nothing is clicked.
                for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
                    if (b->text() == (accept ? QStringLiteral("Export") : QStringLiteral("Cancel")))
                        b->click();
                }
            });
    };
    EXPECT_EQ(run(true), 1);
    // Cancelling gives an empty optional even though a box was changed beforehand.
    EXPECT_EQ(run(false), 0);
}

} // namespace
