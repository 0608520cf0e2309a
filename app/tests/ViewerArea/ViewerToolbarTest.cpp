/*
 * Checks the viewer tool bar from the outside: tests change a model, press actions or keys, or
 * feed clips and look settings to a presenter, then read the resulting widgets, model values and
 * signals. The fixture wires one model, one widget and one presenter together, and the fixture
 * tests share that trio. User input travels from the widget through the presenter to the model or
 * out as a signal, while model changes come back as action states and label text. Updates coming
 * from the look side must change the display without being reported as user choices. Two tests
 * build their own presenter to cover a null widget, a null model and a model destroyed early.
 */
#include "DialogSupport.h"
#include "QtPrinters.h"
#include "TestClip.h"
#include "TestHome.h"

#include "Presentation/Viewer/GpuDeviceView.h"
#include "Presentation/Viewer/MainViewerModel.h"
#include "Presentation/Viewer/ViewerToolbarEnums.h"
#include "Presentation/Viewer/ViewerToolbarPresenter.h"
#include "Presentation/Viewer/ViewerToolbarWidget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <memory>

#include <gtest/gtest.h>

using DalvQt::Types::ColorSpace;
using DalvQt::Types::LookType;
namespace Enums = ViewerToolbarEnums;

namespace {

QStringList rowTexts(const QComboBox& combo)
{
    QStringList texts;
    for (int row = 0; row < combo.count(); ++row) {
        texts << combo.itemText(row);
    }
    return texts;
}

// Gives false when the combo box does not use a QStandardItemModel. The row must exist, because
// the item pointer is dereferenced unchecked.
bool rowEnabled(const QComboBox& combo, int row)
{
    const auto* model = qobject_cast<const QStandardItemModel*>(combo.model());
    return model != nullptr && model->item(row)->isEnabled();
}

// Object names of a tool bar's entries: an action's own name, else its widget's, else its widget's class.
QStringList entryNames(const QToolBar& toolBar)
{
    QStringList names;
    // The list keeps the tool bar's display order, which the callers compare against. An action
    // with neither a name nor a widget is left out, so a separator shows up here because it has
    // been given a name.
    for (QAction* action : toolBar.actions()) {
        if (!action->objectName().isEmpty()) {
            names << action->objectName();
        } else if (QWidget* widget = toolBar.widgetForAction(action)) {
            names << (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                     : widget->objectName());
        }
    }
    return names;
}

// Describes a 1920 x 1080 clip whose name holds non-ASCII letters, so names passing through the
// code under test must survive as Unicode. The optional frame line fits the picture height: 804 +
// 2 * 138 = 1080.
ClipDescription clipDescription(bool frameLines)
{
    ClipDescription d;
    d.name = QStringLiteral("A001C002_Ünï.mxf");
    d.path = QStringLiteral("/clips/") + d.name;
    d.displaySize = d.storedSize = {1920, 1080};
    if (frameLines) {
        d.frameLines = {CropModel{QStringLiteral("2.39"), {1920, 804}, {0, 138}}};
    }
    return d;
}

TEST(ViewerToolbarEnumsTest, ConversionsBothWays)
{
    struct Case {
        Enums::ColorSpace key;
        ColorSpace target;
    };
    const Case cases[] = {{Enums::TONRA, DalvQt::Types::Tonra_WideGamut},
        {Enums::REC709_D65, DalvQt::Types::Video_REC709}, {Enums::REC2020_D65, DalvQt::Types::Video_REC2020},
        {Enums::P3_DCI, DalvQt::Types::Video_P3_DCI_DCI}, {Enums::P3_D60, DalvQt::Types::Video_P3_DCI_D60},
        {Enums::P3_D65, DalvQt::Types::Video_P3_DCI_D65}, {Enums::REC2100_PQ, DalvQt::Types::Video_REC2100_PQ},
        {Enums::REC2100_HLG, DalvQt::Types::Video_REC2100_HLG}};
    for (const Case& c : cases) {
        EXPECT_EQ(Enums::toTargetColorSpace(c.key), c.target) << c.key;
        EXPECT_EQ(Enums::toViewerToolbarColorSpace(c.target), c.key) << c.key;
    }
    // A number that matches none of the keys above must give CS_Undefined instead of some real
    // space.
    EXPECT_EQ(Enums::toTargetColorSpace(static_cast<Enums::ColorSpace>(8)), DalvQt::Types::CS_Undefined);
    // The way back is not one to one: the V3 and V4 gamuts share TONRA with the plain one, and
    // TONRA converts back to plain Tonra_WideGamut.
    EXPECT_EQ(Enums::toViewerToolbarColorSpace(DalvQt::Types::Tonra_WideGamut_V3), Enums::TONRA);
    EXPECT_EQ(Enums::toViewerToolbarColorSpace(DalvQt::Types::Tonra_WideGamut_V4), Enums::TONRA);
}

TEST(ViewerToolbarEnumsTest, SpacesWithoutAnEntryGiveTonraAndLog)
{
    for (const ColorSpace space :
        {DalvQt::Types::Video_P3_PQ_D65, DalvQt::Types::Video_P3_HLG_D65, DalvQt::Types::Video_REC2100_PQ_P3_limited,
            DalvQt::Types::SceneLinear_Aces, DalvQt::Types::CS_Undefined}) {
        // A fresh capture for each space keeps the message logged for one from satisfying the
        // check of the next.
        QtMessageCapture capture;
        // TONRA is also a valid answer, so the logged message is what tells this fallback from a
        // real match.
        EXPECT_EQ(Enums::toViewerToolbarColorSpace(space), Enums::TONRA) << space;
        EXPECT_TRUE(capture.messages().join('\n').contains(
            QStringLiteral("Colorspace cannot be converted to a colorspace selection option.")))
            << space;
    }
}

// Member order matters: members are destroyed in reverse, so the presenter goes first, then the
// widget, then the model, and the presenter does not outlive what it points to. The combo box and
// tool bar pointers are borrowed from the widget's children and must not be deleted here.
class ViewerToolbarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs an application object before the first widget is built.
        ensureApplication();
        widget = std::make_unique<ViewerToolbarWidget>();
        presenter = std::make_unique<ViewerToolbarPresenter>(widget.get(), &model);
        combo = widget->findChild<QComboBox*>(QStringLiteral("ColorSpaceComboBox"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use these
        // pointers without checking them again.
        ASSERT_NE(combo, nullptr);
        // The tool bars are told apart by position in the child list, first left and then right,
        // so creating them in another order in the widget would swap the two. Direct children are
        // enough and keep nested bars out.
        const QList<QToolBar*> bars = widget->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(bars.size(), 2);
        left = bars[0];
        right = bars[1];
    }

    // Searches below the presenter, which is the parent of the actions, not below the widget.
    // ASSERT macros cannot be used in a function that returns a value, so a missing action is
    // recorded as a failure and null is returned.
    QAction* action(const char* name) const
    {
        auto* found = presenter->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString zoomText() const { return widget->findChild<QLabel*>(QStringLiteral("ZoomLevelLabel"))->text(); }

    MainViewerModel model;
    std::unique_ptr<ViewerToolbarWidget> widget;
    std::unique_ptr<ViewerToolbarPresenter> presenter;
    QComboBox* combo = nullptr;
    QToolBar* left = nullptr;
    QToolBar* right = nullptr;
};

TEST_F(ViewerToolbarTest, ActionsTextsAndPlaces)
{
    // Where an action has a shortcut, its tool tip repeats the key in brackets, so the two columns
    // have to change together.
    struct Row {
        const char* name;
        const char* text;
        const char* toolTip;
        QKeySequence shortcut;
        bool checkable;
    };
    const Row rows[] = {
        {"ZoomInButton", "Zoom in", "Zoom in [+]", QKeySequence(Qt::Key_Plus), false},
        {"ZoomOutButton", "Zoom out", "Zoom out [-]", QKeySequence(Qt::Key_Minus), false},
        {"FitScreenButton", "Fit to screen", "Fit to screen [0]", QKeySequence(Qt::Key_0), true},
        {"FullSizeButton", "Full size", "Full size [1]", QKeySequence(Qt::Key_1), true},
        {"ShowInfoButton", "Show info overlay", "Show info overlay [.]", QKeySequence(Qt::Key_Period), true},
        {"ShowFramelinesButton", "Show framelines", "Show framelines [f]", QKeySequence(Qt::Key_F), true},
        {"SnapshotButton", "Snapshot", "Take snapshot [p]", QKeySequence(Qt::Key_P), false},
        {"ApplyLookButton", "Apply Look", "Apply Look", QKeySequence(), true},
    };
    for (const Row& row : rows) {
        QAction* a = action(row.name);
        // Stops before the null pointer is used below.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromUtf8(row.text));
        EXPECT_EQ(a->toolTip(), QString::fromUtf8(row.toolTip));
        EXPECT_EQ(a->shortcut(), row.shortcut) << row.name;
        EXPECT_EQ(a->isCheckable(), row.checkable) << row.name;
        EXPECT_FALSE(a->icon().isNull()) << row.name;
    }
    // A window-wide context lets these keys work while another widget of the same window has the
    // focus.
    EXPECT_EQ(action("ZoomInButton")->shortcutContext(), Qt::WindowShortcut);
    EXPECT_EQ(action("ZoomOutButton")->shortcutContext(), Qt::WindowShortcut);
    EXPECT_EQ(action("SnapshotButton")->shortcutContext(), Qt::WindowShortcut);
    // No look type has been set yet, so there is nothing to apply.
    EXPECT_FALSE(action("ApplyLookButton")->isEnabled());

    EXPECT_EQ(entryNames(*left),
        (QStringList{"ZoomInButton", "ZoomOutButton", "FitScreenButton", "FullSizeButton", "SeparatorViewerToolbar",
            "SnapshotButton"}));
    EXPECT_TRUE(action("SeparatorViewerToolbar")->isSeparator());
    // The two overlay actions exist but sit on no widget, so whoever wants them shown, or their
    // shortcuts active, has to add them somewhere.
    EXPECT_TRUE(action("ShowInfoButton")->associatedObjects().isEmpty());
    EXPECT_TRUE(action("ShowFramelinesButton")->associatedObjects().isEmpty());
    // Giving the focus to the whole widget hands it to the left bar, which the key test further
    // down depends on.
    EXPECT_EQ(widget->focusProxy(), left);
    EXPECT_EQ(left->focusPolicy(), Qt::StrongFocus);
}

TEST_F(ViewerToolbarTest, RightToolBarOrderWithBothDropdowns)
{
    QComboBox mode;
    mode.setObjectName(QStringLiteral("ViewerModeComboBox"));
    QComboBox looks;
    looks.setObjectName(QStringLiteral("LookSourceComboBox"));
    // Null dropdowns must add nothing, neither an entry nor a label; the exact list below would
    // show any leftover.
    widget->addViewerModeDropdown(nullptr);
    widget->addLookSourceDropdown(nullptr);
    widget->addViewerModeDropdown(&mode);
    widget->addLookSourceDropdown(&looks);
    // The dropdowns arrive after construction yet land at fixed places, the mode before the colour
    // space box and the look source after it. Labels have no object name and therefore appear
    // under their class name.
    EXPECT_EQ(entryNames(*right),
        (QStringList{"QLabel", "GpuDeviceView", "QLabel", "ViewerModeComboBox", "QLabel", "ColorSpaceComboBox",
            "LookSourceComboBox", "ApplyLookButton"}));
    EXPECT_EQ(widget->gpuDeviceView()->objectName(), QStringLiteral("GpuDeviceView"));
    for (QAction* entry : right->actions()) {
        if (auto* label = qobject_cast<QLabel*>(right->widgetForAction(entry))) {
            EXPECT_FALSE(label->pixmap().isNull());
        }
    }
    // Removed before the widget deletes them as its children.
    mode.setParent(nullptr);
    looks.setParent(nullptr);
}

TEST_F(ViewerToolbarTest, ColorSpaceRowsWithDisabledHeaders)
{
    EXPECT_EQ(rowTexts(*combo),
        (QStringList{"Tonra", "Video", "Rec.709-D65", "Rec.2020-D65", "P3-DCI", "P3-D60", "P3-D65", "Video HDR",
            "Rec.2100 / PQ", "Rec.2100 / HLG"}));
    for (int row = 0; row < combo->count(); ++row) {
        // Rows 1 and 7 are the headings "Video" and "Video HDR". They are disabled and carry no
        // data, so a heading can neither be picked nor be mistaken for a colour space key.
        const bool header = row == 1 || row == 7;
        EXPECT_EQ(rowEnabled(*combo, row), !header) << row;
        EXPECT_EQ(combo->itemData(row).isValid(), !header) << row;
    }
    // Headings shift the rows, so the row number is not the key; code must read the key from the
    // item data.
    EXPECT_EQ(combo->itemData(2).toInt(), Enums::REC709_D65);
    EXPECT_EQ(combo->itemData(9).toInt(), Enums::REC2100_HLG);
    EXPECT_EQ(combo->width(), 140);
}

struct ZoomCase {
    bool in;
    int from;
    int to;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ZoomCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ZoomCase& c, std::ostream* os)
{
    *os << (c.in ? "in from " : "out from ") << c.from;
}

// The fixture already derives from testing::Test, so just the parameter interface is added to it.
class ZoomStepTest : public ViewerToolbarTest, public ::testing::WithParamInterface<ZoomCase> { };

TEST_P(ZoomStepTest, StepsToTheNextLevelWithinTheLimits)
{
    model.setZoomLevel(GetParam().from);
    // Setting a level leaves fitting on, so the check at the end proves that the zoom step itself
    // switched it off.
    ASSERT_TRUE(model.fitToScreen());
    // Called directly: at the limits the actions are disabled.
    if (GetParam().in) {
        presenter->onZoomIn();
    } else {
        presenter->onZoomOut();
    }
    EXPECT_EQ(model.zoomLevel(), GetParam().to);
    // This holds even where the level stays put, as when zooming in at 900: asking for a step ends
    // fitting.
    EXPECT_FALSE(model.fitToScreen());
}

// Levels lie 10 apart up to 100 and 100 apart from there to 900, so 100 goes up to 200 but down to
// 90. A value between levels moves to the neighbouring level instead of adding a full step: 35
// gives 40 or 30, and 150 gives 200 or 100. Results stay within 10 to 900, which is why zooming
// out from 5 ends at 10.
INSTANTIATE_TEST_SUITE_P(Levels, ZoomStepTest,
    ::testing::Values(ZoomCase{true, 5, 10}, ZoomCase{true, 35, 40}, ZoomCase{true, 90, 100}, ZoomCase{true, 100, 200},
        ZoomCase{true, 150, 200}, ZoomCase{true, 900, 900}, ZoomCase{true, 850, 900}, ZoomCase{false, 35, 30},
        ZoomCase{false, 100, 90}, ZoomCase{false, 101, 100}, ZoomCase{false, 150, 100}, ZoomCase{false, 200, 100},
        ZoomCase{false, 10, 10}, ZoomCase{false, 5, 10}));

TEST_F(ViewerToolbarTest, ActionStatesFollowTheZoom)
{
    struct Case {
        int zoom;
        bool zoomIn;
        bool zoomOut;
        bool fullSizeChecked;
        bool fullSizeEnabled;
        const char* label;
    };
    // The limits 10 and 900 each disable the one direction that leads outside. Full size is
    // checked and disabled at exactly 100, where triggering it would change nothing.
    const Case cases[] = {{10, true, false, false, true, "10 %"}, {100, true, true, true, false, "100 %"},
        {900, false, true, false, true, "900 %"}, {33, true, true, false, true, "33 %"}};
    for (const Case& c : cases) {
        model.setZoomLevel(c.zoom);
        EXPECT_EQ(action("ZoomInButton")->isEnabled(), c.zoomIn) << c.zoom;
        EXPECT_EQ(action("ZoomOutButton")->isEnabled(), c.zoomOut) << c.zoom;
        EXPECT_EQ(action("FullSizeButton")->isChecked(), c.fullSizeChecked) << c.zoom;
        EXPECT_EQ(action("FullSizeButton")->isEnabled(), c.fullSizeEnabled) << c.zoom;
        EXPECT_EQ(zoomText(), QString::fromLatin1(c.label));
    }
    action("FullSizeButton")->setEnabled(true);
    model.setZoomLevel(40);
    // A disabled action ignores trigger(), so the level must be away from 100 for this to reach
    // the presenter.
    action("FullSizeButton")->trigger();
    EXPECT_EQ(model.zoomLevel(), 100);
    EXPECT_FALSE(model.fitToScreen());
    // Full size has ended fitting, which frees the fit action again; the trigger below needs it
    // enabled.
    EXPECT_TRUE(action("FitScreenButton")->isEnabled());
    EXPECT_FALSE(action("FitScreenButton")->isChecked());
    action("FitScreenButton")->trigger();
    EXPECT_TRUE(model.fitToScreen());
    EXPECT_TRUE(action("FitScreenButton")->isChecked());
    // While fitting, the action is checked and disabled, so a second click cannot uncheck it.
    EXPECT_FALSE(action("FitScreenButton")->isEnabled());
}

// Nothing changes in the model here, so no change signal can have filled in these states: the
// presenter has to read the model once while it is being built. Zoom out is disabled because the
// starting level 0 lies below the lower limit of 10.
TEST_F(ViewerToolbarTest, StartsInStepWithTheModelWithoutAClip)
{
    EXPECT_EQ(zoomText(), QStringLiteral("0 %"));
    EXPECT_FALSE(widget->isEnabled());
    EXPECT_TRUE(action("FitScreenButton")->isChecked());
    EXPECT_FALSE(action("FitScreenButton")->isEnabled());
    EXPECT_FALSE(action("ZoomOutButton")->isEnabled());
}

TEST_F(ViewerToolbarTest, ClipEnablesTheToolbarAndGovernsFramelinesAndColorSpace)
{
    const TestClip withLines(clipDescription(true), true);
    const TestClip withoutLines(clipDescription(false), false);
    // Frame lines are switched on before any clip arrives, so the first clip must leave the
    // setting alone and the second must take it back.
    model.setShowFramelines(true);
    presenter->setClipInfo(&withLines);
    EXPECT_TRUE(widget->isEnabled());
    EXPECT_TRUE(model.showFramelines());
    EXPECT_TRUE(action("ShowFramelinesButton")->isEnabled());
    EXPECT_TRUE(action("ShowFramelinesButton")->isChecked());
    EXPECT_TRUE(combo->isEnabled());

    presenter->setClipInfo(&withoutLines);
    // A clip without frame lines clears the model's setting as well as the button, so whatever
    // reads the model stops showing them too.
    EXPECT_FALSE(model.showFramelines());
    EXPECT_FALSE(action("ShowFramelinesButton")->isEnabled());
    EXPECT_FALSE(action("ShowFramelinesButton")->isChecked());
    EXPECT_FALSE(combo->isEnabled());

    // The binding runs both ways: the action writes to the model, and a change made in the model
    // comes back to the action.
    action("ShowInfoButton")->trigger();
    EXPECT_TRUE(model.showInfoOverlay());
    model.setShowInfoOverlay(false);
    EXPECT_FALSE(action("ShowInfoButton")->isChecked());

    // The model is still fitting at this point, so the level belongs to the clip and goes back to
    // 0 with it.
    model.setZoomLevel(50);
    presenter->setClipInfo(nullptr);
    EXPECT_FALSE(widget->isEnabled());
    EXPECT_EQ(model.zoomLevel(), 0) << "while fitting, losing the clip resets the zoom";
    // With fitting off the level is the user's own choice and outlives the clip.
    model.setFitToScreen(false);
    model.setZoomLevel(50);
    presenter->setClipInfo(&withLines);
    presenter->setClipInfo(nullptr);
    EXPECT_EQ(model.zoomLevel(), 50);
}

TEST_F(ViewerToolbarTest, ColorSpaceChoicesReachTheLookSide)
{
    QSignalSpy fromWidget(widget.get(), &ViewerToolbarWidget::colorSpaceChanged);
    QSignalSpy toLookSide(presenter.get(), &ViewerToolbarPresenter::viewerTargetColorSpaceChanged);
    // For this look type the box gains a "Custom" heading with an SDR and an HDR row, labelled
    // from the second and third arguments.
    presenter->setLookType(DalvQt::Types::Qvk4c, DalvQt::Types::Video_REC709, DalvQt::Types::Video_REC2100_PQ);
    const QStringList base = {"Tonra", "Video", "Rec.709-D65", "Rec.2020-D65", "P3-DCI", "P3-D60", "P3-D65",
        "Video HDR", "Rec.2100 / PQ", "Rec.2100 / HLG"};
    EXPECT_EQ(rowTexts(*combo), (base + QStringList{"Custom", "SDR - Rec.709-D65", "HDR - Rec.2100 / PQ"}));
    EXPECT_FALSE(rowEnabled(*combo, 10));
    // Adding the rows must stay silent, since the signal stands for a user's choice.
    EXPECT_TRUE(fromWidget.isEmpty());

    // Rec.709 can be picked from two rows, the custom one and the plain one. Both report the same
    // key, and the second signal argument tells them apart: true for the custom row, false for the
    // plain one.
    combo->setCurrentIndex(combo->findText(QStringLiteral("SDR - Rec.709-D65")));
    combo->setCurrentIndex(combo->findText(QStringLiteral("Rec.709-D65")));
    combo->setCurrentIndex(combo->findText(QStringLiteral("HDR - Rec.2100 / PQ")));
    ASSERT_EQ(fromWidget.size(), 3);
    EXPECT_EQ(fromWidget[0][0].value<Enums::ColorSpace>(), Enums::REC709_D65);
    EXPECT_TRUE(fromWidget[0][1].toBool());
    EXPECT_EQ(fromWidget[1][0].value<Enums::ColorSpace>(), Enums::REC709_D65);
    EXPECT_FALSE(fromWidget[1][1].toBool());
    // The presenter turns the widget's key into a target colour space and hands on the custom flag
    // unchanged, so REC709_D65 with true leaves as Video_REC709 with true.
    ASSERT_EQ(toLookSide.size(), 3);
    EXPECT_EQ(
        toLookSide[0][0].value<TargetColorSpaceModel>(), (TargetColorSpaceModel{DalvQt::Types::Video_REC709, true}));
    EXPECT_EQ(
        toLookSide[1][0].value<TargetColorSpaceModel>(), (TargetColorSpaceModel{DalvQt::Types::Video_REC709, false}));
    EXPECT_EQ(toLookSide[2][0].value<TargetColorSpaceModel>(),
        (TargetColorSpaceModel{DalvQt::Types::Video_REC2100_PQ, true}));

    presenter->setLookType(DalvQt::Types::Qvk4, DalvQt::Types::Video_REC709, DalvQt::Types::Video_REC2100_PQ);
    // The selected row, number 12, has just vanished. A combo box then moves its current index by
    // itself, and that move must not be reported as a choice.
    EXPECT_EQ(rowTexts(*combo), base);
    EXPECT_EQ(fromWidget.size(), 3) << "removing the selected custom row is no user choice";
}

TEST_F(ViewerToolbarTest, LookSideSelectionsEmitNothing)
{
    QSignalSpy fromWidget(widget.get(), &ViewerToolbarWidget::colorSpaceChanged);
    QSignalSpy toLookSide(presenter.get(), &ViewerToolbarPresenter::viewerTargetColorSpaceChanged);

    widget->selectColorSpace(Enums::REC2100_PQ, true);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Rec.2100 / PQ")) << "no custom rows: the plain one";

    // The custom flag cannot be shown yet, so the plain row is selected, but the request has to be
    // kept. Once the look type below brings the custom rows, the same request lands on "SDR -
    // Rec.709-D65".
    presenter->setViewerColorSpace({DalvQt::Types::Video_REC709, true});
    EXPECT_EQ(combo->currentText(), QStringLiteral("Rec.709-D65"));
    presenter->setLookType(DalvQt::Types::Qvk4c, DalvQt::Types::Video_REC709, DalvQt::Types::Video_REC2100_HLG);
    EXPECT_EQ(combo->currentText(), QStringLiteral("SDR - Rec.709-D65")) << "the remembered custom choice";
    presenter->setViewerColorSpace({DalvQt::Types::Video_REC2100_HLG, true});
    EXPECT_EQ(combo->currentText(), QStringLiteral("HDR - Rec.2100 / HLG"));
    presenter->setViewerColorSpace({DalvQt::Types::Video_P3_DCI_D65, false});
    EXPECT_EQ(combo->currentText(), QStringLiteral("P3-D65"));
    // A space without an entry converts to TONRA, hence the first row.
    presenter->setViewerColorSpace({DalvQt::Types::SceneLinear_Aces, false});
    EXPECT_EQ(combo->currentText(), QStringLiteral("Tonra"));
    presenter->setLookType(DalvQt::Types::Zorv, DalvQt::Types::CS_Undefined, DalvQt::Types::CS_Undefined);

    // Both spies have been listening since the start, so this covers the direct widget call, the
    // presenter's calls and the row changes alike.
    EXPECT_TRUE(fromWidget.isEmpty());
    EXPECT_TRUE(toLookSide.isEmpty());
}

// A refused clip leaves no viewing space: the combo box keeps the one chosen, not its first row.
TEST_F(ViewerToolbarTest, NoClipKeepsTheViewingSpaceShown)
{
    const TestClip clip(clipDescription(false));
    presenter->setClipInfo(&clip);
    presenter->setViewerColorSpace({DalvQt::Types::Video_P3_DCI_D65, false});
    ASSERT_EQ(combo->currentText(), QStringLiteral("P3-D65"));
    presenter->setClipInfo(nullptr);
    // CS_Undefined converts to TONRA, so passing it straight on would jump to the first row.
    presenter->setViewerColorSpace({DalvQt::Types::CS_Undefined, false});
    EXPECT_EQ(combo->currentText(), QStringLiteral("P3-D65"));
}

TEST_F(ViewerToolbarTest, ApplyLookFollowsTheLookType)
{
    QSignalSpy applied(presenter.get(), &ViewerToolbarPresenter::applyLookChanged);
    QAction* apply = action("ApplyLookButton");
    presenter->setLookType(DalvQt::Types::Qvk4, DalvQt::Types::CS_Undefined, DalvQt::Types::CS_Undefined);
    EXPECT_TRUE(apply->isEnabled());
    // Triggering checks the action and emits true, the one signal expected in this whole test.
    apply->trigger();
    ASSERT_EQ(applied.size(), 1);
    EXPECT_TRUE(applied[0][0].toBool());

    presenter->setLookApplied(false);
    EXPECT_FALSE(apply->isChecked());
    presenter->setLookApplied(true);
    EXPECT_TRUE(apply->isChecked());
    // These types cannot be applied as a look, so the action is unchecked as well as disabled. The
    // look is set as applied again in each round, so that the unchecking has something to undo.
    for (const LookType type : {DalvQt::Types::UlvoColorSpaceTransform, DalvQt::Types::Unknown}) {
        presenter->setLookApplied(true);
        presenter->setLookType(type, DalvQt::Types::CS_Undefined, DalvQt::Types::CS_Undefined);
        EXPECT_FALSE(apply->isEnabled()) << type;
        EXPECT_FALSE(apply->isChecked()) << type;
    }
    presenter->setExternalLook(true);
    // The count is still 1, so none of the setter calls since the trigger has emitted anything.
    EXPECT_EQ(applied.size(), 1);
}

TEST_F(ViewerToolbarTest, SnapshotAsksForTheFileAndPassesItOn)
{
    TestHome home;
    // A native file dialog is not made of Qt widgets and could not be steered from here.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    const TestClip clip(clipDescription(false));
    presenter->setClipInfo(&clip);
    QSignalSpy snapshots(presenter.get(), &ViewerToolbarPresenter::triggerSnapshot);
    const QString chosen = home.root() + QStringLiteral("/frame 1.tif");

    // onSnapshot() blocks until its dialog closes, so the dialog is handled by the second callback
    // while the first is still running.
    driveModal(
        [&] {
            presenter->onSnapshot();
            return 0;
        },
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save Snapshot"));
            EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("*.tif")});
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(), clip.clipName() + QStringLiteral(".tif"));
            dialog->selectFile(chosen);
            // accept() is protected in QFileDialog but public in QDialog, so it is called through
            // the base class.
            static_cast<QDialog*>(dialog)->accept();
        });
    ASSERT_EQ(snapshots.size(), 1);
    EXPECT_EQ(snapshots[0][0].toString(), chosen);

    // A name typed without a TIFF suffix gets ".tif"; one ending in .tif or .tiff, in any case, keeps it.
    const std::vector<std::pair<QString, QString>> typed{
        {QStringLiteral("snap1"), QStringLiteral("snap1.tif")},
        {QStringLiteral("snap2.TIF"), QStringLiteral("snap2.TIF")},
        {QStringLiteral("snap3.png"), QStringLiteral("snap3.png.tif")},
        {QStringLiteral("x.tiff"), QStringLiteral("x.tiff")},
        {QStringLiteral("X.TIF"), QStringLiteral("X.TIF")},
        {QStringLiteral("y.TIFF"), QStringLiteral("y.TIFF")},
        {QStringLiteral("a.b"), QStringLiteral("a.b.tif")},
        {QStringLiteral("c.tiffany"), QStringLiteral("c.tiffany.tif")},
    };
    // The suffix is appended, not swapped, so snap3.png becomes snap3.png.tif. The entry c.tiffany
    // shows that the whole suffix has to match, not just its first letters.
    for (const auto& [name, written] : typed) {
        // Cleared for each name, so that a count of 1 belongs to this round.
        snapshots.clear();
        driveModal(
            [&] {
                presenter->onSnapshot();
                return 0;
            },
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                ASSERT_NE(dialog, nullptr);
                dialog->selectFile(home.root() + QLatin1Char('/') + name);
                static_cast<QDialog*>(dialog)->accept();
            });
        ASSERT_EQ(snapshots.size(), 1) << name.toStdString();
        EXPECT_EQ(snapshots[0][0].toString(), home.root() + QLatin1Char('/') + written);
    }

    driveModal(
        [&] {
            presenter->onSnapshot();
            return 0;
        },
        [](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    // The one signal still held is from the last round of the loop above.
    EXPECT_EQ(snapshots.size(), 1) << "a cancelled dialog emits nothing";

    // The whole clip name is proposed, dots and all; a slash in it names no folder.
    for (const auto& [name, proposed] :
        std::vector<std::pair<QString, QString>>{{QStringLiteral("Scene 1.2"), QStringLiteral("Scene 1.2.tif")},
            {QStringLiteral("../A/B"), QStringLiteral(".._A_B.tif")}}) {
        ClipDescription d = clipDescription(false);
        d.name = name;
        const TestClip named(d);
        presenter->setClipInfo(&named);
        // Copied out inside the callback, because the dialog is closed by the time the checks run.
        QString shown;
        driveModal(
            [&] {
                presenter->onSnapshot();
                return 0;
            },
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                ASSERT_NE(dialog, nullptr);
                shown = dialog->selectedFiles().value(0);
                static_cast<QDialog*>(modal)->reject();
            });
        // Slashes turn into underscores and dots stay, so "../A/B" is proposed as ".._A_B.tif".
        EXPECT_EQ(QFileInfo(shown).fileName(), proposed) << name.toStdString();
        // Had the slashes survived, "../A/B" would have pointed to a different folder.
        EXPECT_EQ(QFileInfo(shown).absolutePath(), home.root()) << shown.toStdString();
    }
}

TEST_F(ViewerToolbarTest, ZoomKeysWorkWhileTheToolBarHasTheFocus)
{
    const TestClip clip(clipDescription(false));
    presenter->setClipInfo(&clip);
    model.setFitToScreen(false);
    model.setZoomLevel(100);
    widget->show();
    widget->activateWindow();
    // Without an active window there is no focus widget and shortcuts do not fire.
    ASSERT_TRUE(QTest::qWaitForWindowActive(widget.get()));
    widget->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), left);
    // One step up leads from 100 to 200; the two steps down that follow pass through 100 and end
    // at 90.
    QTest::keyClick(left, Qt::Key_Plus);
    EXPECT_EQ(model.zoomLevel(), 200);
    QTest::keyClick(left, Qt::Key_Minus);
    QTest::keyClick(left, Qt::Key_Minus);
    EXPECT_EQ(model.zoomLevel(), 90);
}

// The keys the tool tips name, and their usual companions, zoom wherever the focus is in the window;
// a tree keeps + and - for itself.
TEST_F(ViewerToolbarTest, ZoomKeysWorkAnywhereInTheWindowButInATree)
{
    const TestClip clip(clipDescription(false));
    presenter->setClipInfo(&clip);
    model.setFitToScreen(false);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    widget->setParent(&window);
    // The fixture owns the tool bar: it leaves the window before the window goes.
    const std::unique_ptr<QObject, void (*)(QObject*)> unparent(
        widget.get(), [](QObject* w) { w->setParent(nullptr); });
    layout->addWidget(widget.get());
    auto* button = new QPushButton(QStringLiteral("elsewhere"), &window);
    layout->addWidget(button);
    QStandardItemModel items;
    items.appendRow(new QStandardItem(QStringLiteral("folder")));
    // The child gives the folder something to expand, which the tree part below relies on.
    items.item(0)->appendRow(new QStandardItem(QStringLiteral("clip")));
    auto* tree = new QTreeView(&window);
    tree->setModel(&items);
    layout->addWidget(tree);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), button);

    // Holds one key press and the level it must lead to: from 100, one step up is 200 and one step
    // down is 90.
    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int zoom; // after the press, from 100
    };
    for (const Press& p : {Press{Qt::Key_Plus, Qt::NoModifier, 200}, Press{Qt::Key_Equal, Qt::NoModifier, 200},
             Press{Qt::Key_Plus, Qt::KeypadModifier, 200}, Press{Qt::Key_Plus, Qt::ControlModifier, 200},
             Press{Qt::Key_Minus, Qt::NoModifier, 90}, Press{Qt::Key_Minus, Qt::KeypadModifier, 90},
             Press{Qt::Key_Minus, Qt::ControlModifier, 90}}) {
        // Reset before every press, so that the steps do not add up.
        model.setZoomLevel(100);
        QTest::keyClick(button, p.key, p.modifiers);
        EXPECT_EQ(model.zoomLevel(), p.zoom) << QKeySequence(p.key | p.modifiers).toString().toStdString();
    }

    tree->setFocus();
    // The tree expands and collapses its current item, so one has to be set.
    tree->setCurrentIndex(items.index(0, 0));
    model.setZoomLevel(100);
    QTest::keyClick(tree, Qt::Key_Plus);
    // Had a zoom shortcut taken the key, the folder would still be closed.
    EXPECT_TRUE(tree->isExpanded(items.index(0, 0)));
    QTest::keyClick(tree, Qt::Key_Minus);
    EXPECT_FALSE(tree->isExpanded(items.index(0, 0)));
    EXPECT_EQ(model.zoomLevel(), 100);
}

// With either partner missing the presenter creates no actions, and its methods must still be
// callable and do nothing. The model here is known to the widgetless presenter, so its level of 0
// shows that the calls left it alone.
TEST(ViewerToolbarPresenterTest, BuildsNothingWithoutWidgetOrModel)
{
    ensureApplication();
    ViewerToolbarWidget widget;
    MainViewerModel model;
    ViewerToolbarPresenter noModel(&widget, nullptr);
    ViewerToolbarPresenter noWidget(nullptr, &model);
    EXPECT_TRUE(noModel.findChildren<QAction*>().isEmpty());
    EXPECT_TRUE(noWidget.findChildren<QAction*>().isEmpty());
    noModel.onZoomIn();
    noWidget.setLookType(DalvQt::Types::Qvk4c, DalvQt::Types::Video_REC709, DalvQt::Types::Video_REC2100_PQ);
    noWidget.setClipInfo(nullptr);
    EXPECT_EQ(model.zoomLevel(), 0);
    // The widget brings empty tool bars; filling them is the presenter's work.
    EXPECT_TRUE(widget.findChildren<QToolBar*>()[0]->actions().isEmpty());
}

TEST(ViewerToolbarPresenterTest, LosingTheModelDisablesTheWidget)
{
    ensureApplication();
    ViewerToolbarWidget widget;
    // Held by pointer so that it can be destroyed while the presenter is still alive.
    auto model = std::make_unique<MainViewerModel>();
    ViewerToolbarPresenter presenter(&widget, model.get());
    const TestClip clip(clipDescription(false));
    presenter.setClipInfo(&clip);
    EXPECT_TRUE(widget.isEnabled());
    model.reset();
    // The clip is still set at this point, so a clip alone does not keep the widget enabled; a
    // living model is needed too.
    EXPECT_FALSE(widget.isEnabled());
    // These calls come after the model is gone and must return without touching it, so the
    // presenter has to notice the destruction and not keep a stale pointer.
    presenter.onZoomIn();
    presenter.onFullSize();
    presenter.setClipInfo(nullptr);
}

} // namespace
