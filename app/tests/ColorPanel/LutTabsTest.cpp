/*
 * Drives the LUT tabs of the colour panel one widget at a time, without view, presenter or model.
 * States and options go in through the tabs' setters, and the results are read from their combo
 * boxes, message label, drop areas and slider; picks and slider moves come back out as signals
 * watched by spies. Slider edits are delayed and merged, so those tests have to run the event loop
 * before a signal can arrive. The drop-area tests first write real files through the fixture.
 */
#include "AttachmentTestSupport.h"
#include "DialogSupport.h"
#include "QtPrinters.h"
#include "StyleSupport.h"

#include "Presentation/ColorPanel/CmtTabWidget.h"
#include "Presentation/ColorPanel/CustomCmtTabWidget.h"
#include "Presentation/ColorPanel/DrtTabWidget.h"
#include "Presentation/ColorPanel/LutTabParts.h"
#include "Presentation/ColorPanel/SourceComboBox.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/DropArea/DropAreaLabel.h"
#include "Presentation/DropArea/DropAreaWidget.h"
#include "Presentation/DropArea/DropFileTableModel.h"
#include "Presentation/DropArea/DropTableView.h"
#include "Utils/EnhancedDoubleSlider.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardItemModel>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

using namespace DalvQt::ColorPanel;
using namespace DalvQt::Types;

namespace {

// What an area's option cell offers: its items, each marked " (off)" when disabled. Adds a file to
// open the cell's editor.
QStringList offeredTargets(DropAreaWidget* area, const QString& file)
{
    area->findChild<DropTableView*>()->addFile(file);
    QComboBox* editor = nullptr;
    // Leaves the last combo box found in editor. With none found the helper records a failure and
    // returns an empty list, so the caller's comparison fails as well instead of reading through a
    // null pointer.
    for (QComboBox* combo : area->findChildren<QComboBox*>())
        editor = combo;
    if (editor == nullptr) {
        ADD_FAILURE() << "no option editor";
        return {};
    }
    auto* items = qobject_cast<QStandardItemModel*>(editor->model());
    QStringList result;
    // Disabled entries are marked in the text, so one list comparison covers wording, order and
    // state; a disabled placeholder reads Target Color Space (off).
    for (int row = 0; row < editor->count(); ++row)
        result << editor->itemText(row) + (items->item(row)->isEnabled() ? QString() : QStringLiteral(" (off)"));
    // Taking the file out again lets a later call add it anew and see the options then in force.
    area->removeFile(file);
    return result;
}

class LutTabsTest : public ::testing::Test {
protected:
    void SetUp() override { ensureStyledApplication(); }

    // Must stay above files, whose initializer calls home.root(): members are constructed in
    // declaration order.
    TestHome home;
    AttachmentFiles files{home.root()};
};

// Moves the inner QSlider, which works in hundredths. Rounding matters: 0.29 * 100 is slightly
// below 29 in floating point, and a plain cast would give 28.
void slideTo(EnhancedDoubleSlider* slider, double value)
{
    slider->findChild<QSlider*>()->setValue(int(std::lround(value * 100)));
}

} // namespace

TEST_F(LutTabsTest, RuleMessageColours)
{
    CmtTabWidget tab(nullptr);
    // A child reports isVisible() only when its parents are shown too, so without this the visible
    // cases could not pass.
    tab.show();
    QLabel* message = tab.messageLabel();
    EXPECT_FALSE(message->isVisible());
    struct Case {
        int severity;
        QString text;
        const char* colour; // nullptr: hidden
    };
    // The visible cases come first, so the empty text has to hide a label that is showing.
    // Severity 0 must then keep it hidden although a text is given, and in both cases the label's
    // text ends up empty.
    const std::vector<Case> cases = {
        {2, QStringLiteral("warned"), "#ff7f00"},
        {1, QStringLiteral("hinted"), "#969696"},
        {3, QStringLiteral("failed"), "#ff0000"},
        {2, QString(), nullptr},
        {0, QStringLiteral("silent"), nullptr},
    };
    for (const Case& c : cases) {
        LutSlotState state;
        state.severity = c.severity;
        state.message = c.text;
        tab.setLutSlotState(state);
        if (c.colour == nullptr) {
            EXPECT_FALSE(message->isVisible()) << c.severity;
            EXPECT_TRUE(message->text().isEmpty());
            continue;
        }
        EXPECT_TRUE(message->isVisible()) << c.severity;
        EXPECT_EQ(message->text(), c.text);
        EXPECT_EQ(message->styleSheet(), QStringLiteral("color: %1; font-size: 10px;").arg(QLatin1String(c.colour)));
    }
}

TEST_F(LutTabsTest, SlotStatesFillTheSourceCombos)
{
    LutSlotState state;
    state.options = {{QStringLiteral("none"), QStringLiteral("None"), true},
        {QStringLiteral("3d-lut"), QStringLiteral("3D LUT"), false},
        {QStringLiteral("clip"), QStringLiteral("Clip"), true}};
    state.selectedId = QStringLiteral("clip");
    state.severity = 2;
    state.message = QStringLiteral("ignored");

    CustomCmtTabWidget custom(nullptr);
    custom.setLutSlotState(state);
    EXPECT_EQ(custom.sourceCombo()->count(), 3);
    EXPECT_EQ(custom.sourceCombo()->currentId(), QStringLiteral("clip"));

    DrtTabWidget drt(nullptr);
    drt.setSdrLutSlotState(state);
    // The same state object is reused with another id. The SDR combo must still read clip
    // afterwards, so the two slots do not share a selection.
    state.selectedId = QStringLiteral("none");
    drt.setHdrLutSlotState(state);
    EXPECT_EQ(drt.sdrSourceCombo()->currentId(), QStringLiteral("clip"));
    EXPECT_EQ(drt.hdrSourceCombo()->currentId(), QStringLiteral("none"));

    QSignalSpy sdr(&drt, &DrtTabWidget::sdrSourcePicked);
    QSignalSpy hdr(&drt, &DrtTabWidget::hdrSourcePicked);
    QSignalSpy customPicked(&custom, &CustomCmtTabWidget::sourcePicked);
    // QComboBox emits activated for a user's choice and not for setCurrentIndex(), so the signal
    // is emitted by hand. Indexes 0, 2 and 1 translate to none, clip and 3d-lut.
    emit drt.sdrSourceCombo()->activated(0);
    emit drt.hdrSourceCombo()->activated(2);
    emit custom.sourceCombo()->activated(1);
    ASSERT_EQ(sdr.count(), 1);
    ASSERT_EQ(hdr.count(), 1);
    ASSERT_EQ(customPicked.count(), 1);
    EXPECT_EQ(sdr.at(0).at(0).toString(), QStringLiteral("none"));
    EXPECT_EQ(hdr.at(0).at(0).toString(), QStringLiteral("clip"));
    EXPECT_EQ(customPicked.at(0).at(0).toString(), QStringLiteral("3d-lut"));
}

TEST_F(LutTabsTest, CmtTargetOptionsFollowTheProcessingSpace)
{
    CmtTabWidget tab(nullptr);
    const QString lut = files.write(QStringLiteral("look.cube"));
    const QStringList all = {"Target Color Space (off)", "Tonra4/Gamvo4", "Rec.709-D65", "Rec.2020-D65", "P3-DCI",
        "P3-D60", "P3-D65", "Rec.2100 / PQ", "Rec.2100 / HLG"};
    // Each check adds the file anew: nine entries at first, eight when the V3 space drops
    // Tonra4/Gamvo4, that one alone for V4, and all nine again for CS_Undefined.
    EXPECT_EQ(offeredTargets(tab.lutDropArea(), lut), all);
    tab.setTargetColorSpaceOptions(Tonra_WideGamut_V3);
    QStringList withoutTonra4 = all;
    withoutTonra4.removeAll(QStringLiteral("Tonra4/Gamvo4"));
    EXPECT_EQ(offeredTargets(tab.lutDropArea(), lut), withoutTonra4);
    tab.setTargetColorSpaceOptions(Tonra_WideGamut_V4);
    EXPECT_EQ(offeredTargets(tab.lutDropArea(), lut), QStringList{"Tonra4/Gamvo4"});
    tab.setTargetColorSpaceOptions(CS_Undefined);
    EXPECT_EQ(offeredTargets(tab.lutDropArea(), lut), all);
}

TEST_F(LutTabsTest, DropAreaSettings)
{
    CmtTabWidget cmt(nullptr);
    CustomCmtTabWidget custom(nullptr);
    DrtTabWidget drt(nullptr);
    const QString lut = files.write(QStringLiteral("look.cube"));
    EXPECT_EQ(offeredTargets(drt.sdrLutDropArea(), lut),
        (QStringList{"Target Color Space (off)", "Rec.709-D65", "Rec.2020-D65"}));
    EXPECT_EQ(offeredTargets(drt.hdrLutDropArea(), lut),
        (QStringList{"Target Color Space (off)", "Rec.2100 / PQ", "Rec.2100 / HLG"}));

    struct Area {
        const char* name;
        DropAreaWidget* area;
        bool optionShown;
    };
    const std::vector<Area> areas = {
        {"cmt", cmt.lutDropArea(), true},
        {"custom", custom.lutDropArea(), false},
        {"sdr", drt.sdrLutDropArea(), true},
        {"hdr", drt.hdrLutDropArea(), true},
    };
    QStringList cubes;
    for (int i = 0; i < 25; ++i)
        cubes << files.write(QStringLiteral("lut%1.cube").arg(i));
    const QString text = files.write(QStringLiteral("notes.txt"));
    for (const Area& a : areas) {
        auto* zone = a.area->findChild<DropAreaLabel*>();
        auto* table = a.area->findChild<DropTableView*>();
        EXPECT_EQ(zone->acceptedSuffixes(), QStringList{"cube"}) << a.name;
        EXPECT_TRUE(table->isColumnHidden(DropFileTableModel::SizeColumn)) << a.name;
        EXPECT_EQ(table->isColumnHidden(DropFileTableModel::OptionColumn), !a.optionShown) << a.name;
        EXPECT_TRUE(table->isColumnHidden(DropFileTableModel::MessageColumn)) << a.name;
        EXPECT_FALSE(table->isColumnHidden(DropFileTableModel::RemoveColumn)) << a.name;
        if (a.optionShown) {
            // Checked for shown columns only, because Qt reports a width of 0 for a hidden one.
            EXPECT_EQ(table->columnWidth(DropFileTableModel::OptionColumn), 130) << a.name;
        }
        EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection) << a.name;
        // Emitting the label's signal skips its own drag handling, so the area itself has to
        // filter. Of the 26 files the text file is refused and 20 of the 25 cubes are kept, which
        // is the limit per area.
        emit zone->filesDropped(QStringList{text} + cubes);
        const QList<DropAreaAttachment> rows = a.area->attachments();
        EXPECT_EQ(rows.size(), 20) << a.name;
        for (const DropAreaAttachment& row : rows)
            EXPECT_TRUE(row.path.endsWith(QLatin1String(".cube"))) << a.name;
    }
}

TEST_F(LutTabsTest, LutHelpBox)
{
    QWidget parent;
    CustomMessageBox* box = makeLutHelpDialog(&parent);
    // The factory hands back a box that is not yet shown and belongs to the parent, which deletes
    // it when the test ends.
    EXPECT_EQ(box->parent(), &parent);
    EXPECT_FALSE(box->isVisible());
    QStringList texts;
    for (QLabel* label : box->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    for (const char* expected : {"3D LUT Files",
             "3D LUTs should match the following requirements:", "Meshpoints: 33 or 65", "Supported LUT format .cube",
             "Maximum LUT file name 32 characters with file name extension will automatically be "
             "shortened from the end."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    // exec() blocks until the second callable clicks Ok, and its result comes back through
    // driveModal().
    const int result = driveModal([box] { return box->exec(); },
        [](QWidget* modal) {
            for (QPushButton* button : modal->findChildren<QPushButton*>())
                if (button->text() == QLatin1String("Ok"))
                    button->click();
        });
    EXPECT_EQ(result, QDialog::Accepted);
}

TEST_F(LutTabsTest, DescriptionLabel)
{
    QWidget parent;
    QLabel* label = makeDescriptionLabel(QStringLiteral("About"), &parent);
    EXPECT_EQ(label->parent(), &parent);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->alignment(), Qt::AlignTop | Qt::AlignJustify);
    EXPECT_EQ(label->styleSheet(), QStringLiteral("color: #969696; font-size: 10px;"));
}

TEST_F(LutTabsTest, IntensityEditsLeaveThrottled)
{
    CmtTabWidget tab(nullptr);
    QSignalSpy spy(&tab, &CmtTabWidget::intensityEdited);
    // Ten quick moves from 0.95 down to 0.5. Nothing is emitted while they happen; one signal
    // follows with the last value, 1.0 - 10 * 0.05 = 0.5.
    for (int i = 1; i <= 10; ++i)
        slideTo(tab.intensitySlider(), 1.0 - i * 0.05);
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(spy.wait(10000));
    // Several intervals without another edit.
    QTest::qWait(CmtTabWidget::kEmitIntervalMs * 4);
    // wait() returns on the first signal, so a second, late one is given time to arrive before
    // this count.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_NEAR(spy.at(0).at(0).toDouble(), 0.5, 1e-9);
}

TEST_F(LutTabsTest, SetIntensityAndDisablingDropAWaitingEdit)
{
    CmtTabWidget tab(nullptr);
    QSignalSpy spy(&tab, &CmtTabWidget::intensityEdited);
    slideTo(tab.intensitySlider(), 0.4);
    // Setting the value from code discards the edit to 0.4 that is still waiting, and does not
    // itself emit. Otherwise the old value would go out after the new one was set.
    tab.setIntensity(0.8);
    EXPECT_NEAR(tab.intensitySlider()->value(), 0.8, 1e-9);
    QTest::qWait(100);
    EXPECT_EQ(spy.count(), 0);

    slideTo(tab.intensitySlider(), 0.3);
    // Disabling the slider drops the waiting 0.3 as well, so no edit leaves a control that is
    // switched off.
    tab.setIntensityEnabled(false);
    EXPECT_FALSE(tab.intensitySlider()->isEnabled());
    QTest::qWait(100);
    EXPECT_EQ(spy.count(), 0);

    tab.setIntensityEnabled(true);
    // Edits flow again once enabled. Entry 0 is 0.6, since neither 0.4 nor 0.3 was sent.
    slideTo(tab.intensitySlider(), 0.6);
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_NEAR(spy.at(0).at(0).toDouble(), 0.6, 1e-9);
}
