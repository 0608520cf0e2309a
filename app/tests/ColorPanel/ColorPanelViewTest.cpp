/*
 * Exercises the colour panel through Qt widgets: the view on its own, the view inside its dock and
 * main window, and the presenter that carries model changes to the view. Edits travel outward as
 * signals, from a tab to the view, while state travels inward through the view's slots to the tab
 * that shows it. The tests emit, click or set values at one end and read signals or widget
 * contents at the other. Two fixtures share the application setup, and the second also builds the
 * window, which must be exposed before clicks and positions mean anything.
 */
#include "DialogSupport.h"
#include "QtPrinters.h"
#include "StyleSupport.h"
#include "TestHome.h"

#include "Presentation/ColorPanel/CdlTabWidget.h"
#include "Presentation/ColorPanel/CmtTabWidget.h"
#include "Presentation/ColorPanel/ColorManagementHelp.h"
#include "Presentation/ColorPanel/ColorPanelDockWidget.h"
#include "Presentation/ColorPanel/ColorPanelModel.h"
#include "Presentation/ColorPanel/ColorPanelPresenter.h"
#include "Presentation/ColorPanel/ColorPanelStateBuilder.h"
#include "Presentation/ColorPanel/ColorPanelView.h"
#include "Presentation/ColorPanel/ColorWheelWidget.h"
#include "Presentation/ColorPanel/CustomCmtTabWidget.h"
#include "Presentation/ColorPanel/DrtTabWidget.h"
#include "Presentation/ColorPanel/RgbWheelControl.h"
#include "Presentation/ColorPanel/SourceComboBox.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Widgets/HorizontalTextTabWidget.h"
#include "Utils/EnhancedDoubleSlider.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

#include <gtest/gtest.h>

using namespace DalvQt::ColorPanel;
using DalvQt::Types::ColorPanelMode;

namespace {

// Names the methods of one kind that the object's own class declares. Starting at methodOffset()
// skips those inherited from QWidget or QObject, and the list keeps declaration order, which the
// callers compare. Parameters are left out, so overloads would show up as repeated names.
QStringList methodNames(const QObject& object, QMetaMethod::MethodType type)
{
    QStringList names;
    const QMetaObject* meta = object.metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        if (meta->method(i).methodType() == type)
            names << QString::fromLatin1(meta->method(i).name());
    return names;
}

// Builds two entries: a fixed none and the given id, whose label is the id in capitals, so clip
// yields the label CLIP.
SourceOptions someOptions(const char* selectable)
{
    return {{QStringLiteral("none"), QStringLiteral("None"), true},
        {QString::fromLatin1(selectable), QString::fromLatin1(selectable).toUpper(), true}};
}

// Selects the same id it puts into the options, so a combo box filled from this state has a
// matching entry to show.
LutSlotState slotWith(const char* id)
{
    LutSlotState state;
    state.options = someOptions(id);
    state.selectedId = QString::fromLatin1(id);
    return state;
}

// The bullet rows of a message box.
int rowCount(QWidget* box)
{
    int rows = 0;
    // A row counts only when a label's whole text is the bullet character U+2022. This relies on
    // the box giving the bullet its own label, apart from the row's words.
    for (QLabel* label : box->findChildren<QLabel*>())
        rows += label->text() == QString(QChar(0x2022)) ? 1 : 0;
    return rows;
}

// Matches a label's complete text, line breaks included, so a fragment or a differently wrapped
// sentence is not found.
bool hasText(QWidget* box, const QString& text)
{
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->text() == text)
            return true;
    return false;
}

QString screenshotFolder()
{
    // TEST_TMPDIR wins when it is set, otherwise the system's temporary folder is used. The folder
    // is created here because QImage::save() does not create missing directories.
    const QString folder = qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

class ColorPanelViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureStyledApplication();
        // Tests close windows and dialogs as they go. With the default setting, closing the last
        // one would ask the application to quit and could end event loops that later waits depend
        // on.
        QApplication::setQuitOnLastWindowClosed(false);
    }
};

// Adds a shown main window with the panel docked in it. The window is the Qt parent and so owns
// the view and dock; the raw pointers here are just handles that dangle once TearDown() resets the
// window.
class ColorPanelDockTest : public ColorPanelViewTest {
protected:
    void SetUp() override
    {
        ColorPanelViewTest::SetUp();
        window = std::make_unique<DalvMainWindow>();
        view = new ColorPanelView(window.get());
        view->setObjectName(QStringLiteral("ColorPanel"));
        // No addDockWidget() call follows, so placing the dock is left to the classes under test;
        // DocksAtTheBottomWithItsToolBar checks where it lands.
        dock = new ColorPanelDockWidget(QStringLiteral("Color"), view, window.get());
        dock->setObjectName(QStringLiteral("ColorPanelDock"));
        window->resize(1600, 900);
        window->show();
        // Visibility, click and position checks need a window that is really on screen and laid
        // out. A fatal failure in SetUp() makes GoogleTest skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }

    // Finds a tool button by its exact tooltip and returns null when nothing matches, which the
    // tests use to check that a button exists.
    QToolButton* button(const char* toolTip) const
    {
        for (QToolButton* b : dock->findChildren<QToolButton*>())
            if (b->toolTip() == QLatin1String(toolTip))
                return b;
        return nullptr;
    }

    TestHome home;
    std::unique_ptr<DalvMainWindow> window;
    ColorPanelView* view = nullptr;
    ColorPanelDockWidget* dock = nullptr;
};

} // namespace

TEST_F(ColorPanelViewTest, SignalsAndSlotsInTheirOrder)
{
    ColorPanelView view(nullptr);
    // List equality checks order as well as content, so adding, renaming or moving a signal or
    // slot in the class fails here until the list is updated too.
    EXPECT_EQ(methodNames(view, QMetaMethod::Signal),
        (QStringList{"cdlSourcePicked", "cdlEdited", "importCdlRequested", "exportCdlRequested", "lookInfoRequested",
            "exportLookRequested", "export3dLutRequested", "ulvoCmtSourcePicked", "ulvoCmtIntensityEdited",
            "customCmtSourcePicked", "drtSdrSourcePicked", "drtHdrSourcePicked", "modeChanged"}));
    EXPECT_EQ(methodNames(view, QMetaMethod::Slot),
        (QStringList{"setCdlState", "setUlvoCmtLutSlotState", "setCustomCmtLutSlotState", "setDrtSdrLutSlotState",
            "setDrtHdrLutSlotState", "setUlvoCmtIntensity", "setUlvoCmtIntensityEnabled"}));
    ColorPanelPresenter presenter(nullptr, nullptr, nullptr);
    EXPECT_EQ(methodNames(presenter, QMetaMethod::Slot),
        (QStringList{"onViewDestroyed", "onModelDestroyed", "onCdlStateChanged", "onCdlChanged",
            "onUlvoCmtLutSlotChanged", "onCustomCmtLutSlotChanged", "onDrtSdrLutSlotChanged", "onDrtHdrLutSlotChanged",
            "onUlvoCmtIntensityChanged", "onUlvoCmtIntensityEnabledChanged"}));
}

TEST_F(ColorPanelViewTest, StartsInUlvoModeAndSwitches)
{
    ColorPanelView view(nullptr);
    view.show();
    HorizontalTextTabWidget* tabs = view.tabWidget();
    EXPECT_EQ(tabs->tabPosition(), QTabWidget::West);
    EXPECT_TRUE(tabs->documentMode());
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("CDL"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("CMT"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("DRT"));
    EXPECT_EQ(tabs->widget(0), view.cdlTab());
    EXPECT_EQ(tabs->widget(1), view.cmtStack());
    EXPECT_EQ(tabs->widget(2), view.drtTab());
    EXPECT_GE(view.minimumHeight(), 250);
    EXPECT_EQ(view.cmtStack()->currentWidget(), view.cmtTab());
    // Hiding a tab does not remove it: index 2 still refers to DRT, and the count stays 3 while it
    // is hidden.
    EXPECT_FALSE(tabs->isTabVisible(2));

    QSignalSpy modes(&view, &ColorPanelView::modeChanged);
    view.setMode(DalvQt::Types::Custom);
    EXPECT_EQ(view.cmtStack()->currentWidget(), view.customCmtTab());
    EXPECT_TRUE(tabs->isTabVisible(2));
    // Asking again for the current mode still emits. The three calls give the modes Custom,
    // Custom, Ulvo, so entry 1 is the repeat and entry 2 the return to Ulvo.
    view.setMode(DalvQt::Types::Custom);
    view.setMode(DalvQt::Types::Ulvo);
    EXPECT_EQ(view.cmtStack()->currentWidget(), view.cmtTab());
    EXPECT_FALSE(tabs->isTabVisible(2));
    ASSERT_EQ(modes.count(), 3);
    EXPECT_EQ(modes.at(1).at(0).value<ColorPanelMode>(), DalvQt::Types::Custom);
    EXPECT_EQ(modes.at(2).at(0).value<ColorPanelMode>(), DalvQt::Types::Ulvo);
}

TEST_F(ColorPanelViewTest, TabSignalsLeaveAsViewSignals)
{
    ColorPanelView view(nullptr);
    // Every handler appends to this one list, so the final comparison covers both the payload and
    // the order. The connections are direct, so each entry is already there when its emit returns.
    QStringList seen;
    QObject::connect(&view, &ColorPanelView::cdlSourcePicked, [&](const QString& id) { seen << "cdl " + id; });
    QObject::connect(&view, &ColorPanelView::ulvoCmtSourcePicked, [&](const QString& id) { seen << "cmt " + id; });
    QObject::connect(&view, &ColorPanelView::customCmtSourcePicked, [&](const QString& id) { seen << "custom " + id; });
    QObject::connect(&view, &ColorPanelView::drtSdrSourcePicked, [&](const QString& id) { seen << "sdr " + id; });
    QObject::connect(&view, &ColorPanelView::drtHdrSourcePicked, [&](const QString& id) { seen << "hdr " + id; });
    QObject::connect(&view, &ColorPanelView::ulvoCmtIntensityEdited,
        [&](double v) { seen << QStringLiteral("intensity %1").arg(v); });
    QObject::connect(&view, &ColorPanelView::cdlEdited,
        [&](const DalvLib::Sdk::Cdl& cdl) { seen << QStringLiteral("cdl sat %1").arg(cdl.saturation); });
    // Emitting the tabs' own signals leaves their widgets and any throttling out, so just the
    // forwarding from tab to view is tested.
    emit view.cdlTab()->sourcePicked(QStringLiteral("file"));
    emit view.cmtTab()->sourcePicked(QStringLiteral("clip"));
    emit view.customCmtTab()->sourcePicked(QStringLiteral("none"));
    emit view.drtTab()->sdrSourcePicked(QStringLiteral("3d-lut"));
    emit view.drtTab()->hdrSourcePicked(QStringLiteral("my-looks"));
    emit view.cmtTab()->intensityEdited(0.25);
    DalvLib::Sdk::Cdl cdl = identityCdl();
    cdl.saturation = 0.5f;
    emit view.cdlTab()->cdlEdited(cdl);
    EXPECT_EQ(seen,
        (QStringList{
            "cdl file", "cmt clip", "custom none", "sdr 3d-lut", "hdr my-looks", "intensity 0.25", "cdl sat 0.5"}));
}

TEST_F(ColorPanelViewTest, SlotsReachTheirTabs)
{
    ColorPanelView view(nullptr);
    // The five source combos receive five different ids, so a slot wired to the wrong tab shows up
    // as a wrong id instead of passing by chance.
    view.setUlvoCmtLutSlotState(slotWith("clip"));
    view.setCustomCmtLutSlotState(slotWith("my-looks"));
    view.setDrtSdrLutSlotState(slotWith("3d-lut"));
    view.setDrtHdrLutSlotState(slotWith("ulvo-looks"));
    view.setUlvoCmtIntensity(0.3);
    view.setUlvoCmtIntensityEnabled(false);
    CdlState state;
    state.options = someOptions("file");
    state.selectedId = QStringLiteral("file");
    state.cdl = identityCdl();
    state.cdl.saturation = 1.5f;
    view.setCdlState(state);
    EXPECT_EQ(view.cmtTab()->sourceCombo()->currentId(), QStringLiteral("clip"));
    EXPECT_EQ(view.customCmtTab()->sourceCombo()->currentId(), QStringLiteral("my-looks"));
    EXPECT_EQ(view.drtTab()->sdrSourceCombo()->currentId(), QStringLiteral("3d-lut"));
    EXPECT_EQ(view.drtTab()->hdrSourceCombo()->currentId(), QStringLiteral("ulvo-looks"));
    EXPECT_NEAR(view.cmtTab()->intensitySlider()->value(), 0.3, 1e-9);
    EXPECT_FALSE(view.cmtTab()->intensitySlider()->isEnabled());
    EXPECT_EQ(view.cdlTab()->sourceCombo()->currentId(), QStringLiteral("file"));
    EXPECT_NEAR(view.cdlTab()->saturationSlider()->value(), 1.5, 1e-6);
}

TEST_F(ColorPanelDockTest, DocksAtTheBottomWithItsToolBar)
{
    EXPECT_EQ(window->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    EXPECT_EQ(dock->widget(), view);
    EXPECT_EQ(dock->features(),
        QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    EXPECT_EQ(dock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    bool listed = false;
    // The toggle action lists the objects it was added to. Finding a QMenu among them shows that a
    // menu offers the action, so a closed dock can be brought back.
    for (QObject* object : dock->toggleViewAction()->associatedObjects())
        listed = listed || qobject_cast<QMenu*>(object) != nullptr;
    EXPECT_TRUE(listed);

    QComboBox* box = dock->modeBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->toolTip(), QStringLiteral("Color Mode"));
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QStringLiteral("ULVO"));
    EXPECT_EQ(box->itemData(0).toInt(), 0);
    EXPECT_EQ(box->itemText(1), QStringLiteral("Custom"));
    EXPECT_EQ(box->itemData(1).toInt(), 1);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_TRUE(box->isVisible());
    EXPECT_NE(button("Help"), nullptr);
}

TEST_F(ColorPanelDockTest, ActionButtonsEmitWithoutAClip)
{
    using Signal = void (ColorPanelView::*)();
    // Listed in the left-to-right order expected on screen. Each row pairs a tooltip with the view
    // signal its click must emit, and the loop checks both together.
    const std::vector<std::pair<const char*, Signal>> buttons = {
        {"Look Info", &ColorPanelView::lookInfoRequested},
        {"Export 3D LUT Files", &ColorPanelView::export3dLutRequested},
        {"Export Look", &ColorPanelView::exportLookRequested},
        {"Import CDL", &ColorPanelView::importCdlRequested},
        {"Export CDL", &ColorPanelView::exportCdlRequested},
    };
    // Starts below any valid position, so a first button at x 0 still passes the greater-than
    // check.
    int previousX = -1;
    for (const auto& [toolTip, signal] : buttons) {
        QToolButton* b = button(toolTip);
        ASSERT_NE(b, nullptr) << toolTip;
        EXPECT_TRUE(b->isEnabled()) << toolTip;
        EXPECT_EQ(b->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        EXPECT_EQ(b->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        EXPECT_FALSE(b->icon().isNull()) << toolTip;
        const int x = b->mapTo(dock, QPoint(0, 0)).x();
        EXPECT_GT(x, previousX) << toolTip;
        previousX = x;
        // A fresh spy per button counts just that click, and mouseClick() delivers its events
        // before returning, so no wait is needed.
        QSignalSpy spy(view, signal);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(spy.count(), 1) << toolTip;
    }
    EXPECT_GT(dock->modeBox()->mapTo(dock, QPoint(0, 0)).x(), previousX);
    EXPECT_GT(button("Help")->mapTo(dock, QPoint(0, 0)).x(), dock->modeBox()->mapTo(dock, QPoint(0, 0)).x());
}

TEST_F(ColorPanelDockTest, ModeBoxAndSetModeFollowEachOther)
{
    QSignalSpy modes(view, &ColorPanelView::modeChanged);
    dock->modeBox()->setCurrentIndex(1);
    // One change of the box gives exactly one signal, even though the view's mode and the box each
    // follow the other.
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes.at(0).at(0).value<ColorPanelMode>(), DalvQt::Types::Custom);
    EXPECT_TRUE(view->tabWidget()->isTabVisible(2));

    view->setMode(DalvQt::Types::Ulvo);
    // The count goes from 1 to 2, not 3. Moving the box back to index 0 must not call setMode() a
    // second time; since even a repeated mode emits, such an echo would show here.
    EXPECT_EQ(modes.count(), 2);
    EXPECT_EQ(dock->modeBox()->currentIndex(), 0);
    EXPECT_FALSE(view->tabWidget()->isTabVisible(2));
    // A value with no entry in the box leaves the selection where it was, at index 0, rather than
    // clearing it to -1.
    view->setMode(ColorPanelMode(7));
    EXPECT_EQ(dock->modeBox()->currentIndex(), 0);
}

TEST_F(ColorPanelDockTest, HelpExplainsTheCurrentMode)
{
    struct Case {
        int modeIndex;
        const char* title;
        int rows;
        QSize size; // empty: as the box lays itself out
    };
    const std::vector<Case> cases = {
        {0, "Ulvo Color Management", 4, QSize()},
        {1, "Custom Color Management", 7, QSize(600, 500)},
    };
    for (const Case& c : cases) {
        dock->modeBox()->setCurrentIndex(c.modeIndex);
        // The expectations inside the second callable count for nothing if it never runs, so this
        // flag proves that a box really appeared.
        bool seen = false;
        // The first callable opens the box, the second inspects it while it is up and then clicks
        // Ok to close it. Without that click the modal box would stay open.
        driveModal(
            [&] {
                QTest::mouseClick(button("Help"), Qt::LeftButton);
                return 0;
            },
            [&](QWidget* modal) {
                seen = true;
                EXPECT_NE(qobject_cast<CustomMessageBox*>(modal), nullptr);
                EXPECT_TRUE(hasText(modal, QString::fromLatin1(c.title)));
                EXPECT_EQ(rowCount(modal), c.rows) << c.title;
                // A default QSize is -1 by -1 and counts as empty, which skips the check.
                // Otherwise expandedTo() takes the larger value per side: 600x500 against a
                // minimum of 620x480 gives 620x500.
                if (!c.size.isEmpty()) {
                    EXPECT_EQ(modal->size(), c.size.expandedTo(modal->minimumSize()));
                }
                grabWidget(*modal).save(screenshotFolder() + QStringLiteral("/color-help-%1.png").arg(c.rows));
                EXPECT_EQ(modal->parentWidget(), dock);
                for (QPushButton* b : modal->findChildren<QPushButton*>())
                    if (b->text() == QLatin1String("Ok"))
                        b->click();
            });
        EXPECT_TRUE(seen) << c.title;
        // The box was parented to the dock, so one that was merely hidden would still be found
        // here. None may remain, or they would pile up with each click on Help.
        EXPECT_EQ(dock->findChildren<CustomMessageBox*>(Qt::FindDirectChildrenOnly).size(), 0) << c.title;
    }
}

TEST_F(ColorPanelViewTest, HelpTexts)
{
    QWidget parent;
    // The box has both a Qt parent and a unique_ptr. This works because the pointers are declared
    // after the parent and go first; a QObject being destroyed removes itself from its parent, so
    // it is not deleted twice.
    std::unique_ptr<CustomMessageBox> ulvo(makeUlvoColorManagementHelp(&parent));
    EXPECT_TRUE(hasText(ulvo.get(),
        QStringLiteral("CMTs must have Tonra4/Gamvo4 as their source and target color "
                       "space.")));
    EXPECT_TRUE(hasText(ulvo.get(),
        QStringLiteral("Norda Vireo always records a Tonra4/Gamvo4 image; none of these "
                       "transforms are baked\ninto the recording.")));
    std::unique_ptr<CustomMessageBox> custom(makeCustomColorManagementHelp(&parent));
    EXPECT_TRUE(hasText(custom.get(),
        QStringLiteral("Norda Vireo always records a Tonra4/Gamvo4 image; none of these "
                       "transforms are baked\ninto the recordings.")));
    EXPECT_TRUE(hasText(custom.get(),
        QStringLiteral("The CMT target color space must be the source color space for "
                       "the custom DRTs.")));
    EXPECT_EQ(custom->size(), QSize(600, 500).expandedTo(custom->minimumSize()));
    // Shown, every wrapped row has the lines it needs.
    for (CustomMessageBox* box : {ulvo.get(), custom.get()}) {
        box->show();
        // Lets the layout run after show(); before that, label widths and heights are not final
        // and the height check would be meaningless.
        QApplication::processEvents();
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            if (label->isVisible() && label->wordWrap() && !label->text().isEmpty()) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().left(40).toStdString();
            }
        }
        box->hide();
    }
}

TEST_F(ColorPanelViewTest, PresenterPushesTheModelAndFollowsIt)
{
    // The model is filled before any presenter exists, so whatever the view shows right after
    // construction came from the presenter's initial push and not from change signals.
    ColorPanelModel model;
    CdlState cdlState;
    cdlState.options = someOptions("file");
    cdlState.selectedId = QStringLiteral("file");
    cdlState.cdl = identityCdl();
    cdlState.cdl.slope = {1.2f, 1.0f, 1.0f};
    model.setCdlState(cdlState);
    model.setUlvoCmtLutSlot(slotWith("clip"));
    model.setCustomCmtLutSlot(slotWith("my-looks"));
    model.setDrtSdrLutSlot(slotWith("3d-lut"));
    model.setDrtHdrLutSlot(slotWith("ulvo-looks"));
    model.setUlvoCmtIntensity(0.4);
    model.setUlvoCmtIntensityEnabled(false);

    auto view = std::make_unique<ColorPanelView>(nullptr);
    // Set up before the presenter, so the initial push is watched too: showing a state must not
    // come back as a user edit.
    QSignalSpy edited(view.get(), &ColorPanelView::cdlEdited);
    ColorPanelPresenter presenter(view.get(), &model, nullptr);
    EXPECT_EQ(view->cdlTab()->sourceCombo()->currentId(), QStringLiteral("file"));
    EXPECT_EQ(view->cdlTab()->slopeControl()->values(), (std::array<float, 3>{1.2f, 1.0f, 1.0f}));
    EXPECT_EQ(view->cmtTab()->sourceCombo()->currentId(), QStringLiteral("clip"));
    EXPECT_EQ(view->customCmtTab()->sourceCombo()->currentId(), QStringLiteral("my-looks"));
    EXPECT_EQ(view->drtTab()->sdrSourceCombo()->currentId(), QStringLiteral("3d-lut"));
    EXPECT_EQ(view->drtTab()->hdrSourceCombo()->currentId(), QStringLiteral("ulvo-looks"));
    EXPECT_NEAR(view->cmtTab()->intensitySlider()->value(), 0.4, 1e-9);
    EXPECT_FALSE(view->cmtTab()->intensitySlider()->isEnabled());

    // The mode is the manager's to set.
    model.setMode(DalvQt::Types::Custom);
    EXPECT_FALSE(view->tabWidget()->isTabVisible(2));

    DalvLib::Sdk::Cdl cdl = identityCdl();
    cdl.offset = {0.1f, 0.0f, -0.1f};
    model.setCdl(cdl);
    EXPECT_EQ(view->cdlTab()->offsetControl()->values(), (std::array<float, 3>{0.1f, 0.0f, -0.1f}));
    model.setUlvoCmtIntensityEnabled(true);
    model.setUlvoCmtIntensity(0.9);
    EXPECT_TRUE(view->cmtTab()->intensitySlider()->isEnabled());
    EXPECT_NEAR(view->cmtTab()->intensitySlider()->value(), 0.9, 1e-9);
    model.setDrtHdrLutSlot(slotWith("clip"));
    EXPECT_EQ(view->drtTab()->hdrSourceCombo()->currentId(), QStringLiteral("clip"));
    // Several of the tab's emit intervals without an edit.
    QTest::qWait(CdlTabWidget::kEmitIntervalMs * 4);
    // Edits leave the tab after a delay, so an unwanted one might not be there yet if the count
    // were read without the wait.
    EXPECT_EQ(edited.count(), 0);

    // Once the view is gone, changes are dropped.
    view.reset();
    // The presenter and its model outlive the view here. There are no expectations below; the test
    // passes if none of these changes touches the deleted view.
    model.setCdl(identityCdl());
    model.setCdlState(CdlState{});
    model.setUlvoCmtLutSlot(LutSlotState{});
    model.setUlvoCmtIntensity(0.1);
    model.setUlvoCmtIntensityEnabled(false);
    // Called directly, so the slot's own handling of a missing view is reached even if the model
    // connection is already gone.
    presenter.onCdlChanged(identityCdl());
}

TEST_F(ColorPanelViewTest, PresenterWithoutModelPushesNothing)
{
    ColorPanelView view(nullptr);
    view.setUlvoCmtIntensity(0.2);
    {
        ColorPanelPresenter presenter(&view, nullptr, nullptr);
        EXPECT_NEAR(view.cmtTab()->intensitySlider()->value(), 0.2, 1e-9);
        presenter.onUlvoCmtIntensityChanged(0.7);
        EXPECT_NEAR(view.cmtTab()->intensitySlider()->value(), 0.7, 1e-9);
    }
    auto model = std::make_unique<ColorPanelModel>();
    ColorPanelPresenter presenter(&view, model.get(), nullptr);
    // The default model's intensity is 1.0, and it replaces the 0.7 left by the first presenter,
    // so construction pushed it.
    EXPECT_NEAR(view.cmtTab()->intensitySlider()->value(), 1.0, 1e-9);
    // Here the model goes first while the presenter lives on; the view must stay usable and keep
    // what is set on it.
    model.reset();
    view.setUlvoCmtIntensity(0.5);
    EXPECT_NEAR(view.cmtTab()->intensitySlider()->value(), 0.5, 1e-9);
}

TEST_F(ColorPanelDockTest, ScreenshotsOfBothModes)
{
    ColorPanelModel model;
    ColorPanelPresenter presenter(view, &model, nullptr);
    ColorPanelContext context;
    context.sources = {{QStringLiteral("clip"), QStringLiteral("Clip"), true, true, false}};
    const ColorPanelState state = buildColorPanelState(context);
    model.setCdlState(state.cdl);
    model.setUlvoCmtLutSlot(state.ulvoCmt);
    model.setCustomCmtLutSlot(state.customCmt);
    model.setDrtSdrLutSlot(state.drtSdr);
    model.setDrtHdrLutSlot(state.drtHdr);
    window->resizeDocks({dock}, {420}, Qt::Vertical);
    // Events are processed before the grab so that the new dock height of 420 and the fresh state
    // are laid out and painted.
    QApplication::processEvents();

    const QImage ulvo = grabWidget(*dock);
    ASSERT_FALSE(ulvo.isNull());
    EXPECT_TRUE(ulvo.save(screenshotFolder() + QStringLiteral("/color-panel-ulvo.png")));
    // The offset wheel's ring is drawn: blue at its right.
    ColorWheelWidget* wheel = view->cdlTab()->offsetControl()->findChild<ColorWheelWidget*>();
    ASSERT_TRUE(wheel->isVisible());
    // The point is in the wheel's own coordinates and must be mapped, since the image was taken of
    // the whole dock. On failure the actual pixel is printed.
    const QPoint ring = wheel->mapTo(dock, QPoint(100, 59));
    EXPECT_GT(ulvo.pixelColor(ring).blue(), 200) << pixelName(ulvo, ring.x(), ring.y()).toStdString();
    EXPECT_LT(ulvo.pixelColor(ring).red(), 60);

    // The mode has to change before tab 2 can be picked further down, because DRT is hidden in
    // Ulvo mode. Index 1 then shows the custom page of the stack.
    dock->modeBox()->setCurrentIndex(1);
    view->tabWidget()->setCurrentIndex(1);
    QApplication::processEvents();
    const QImage custom = grabWidget(*dock);
    EXPECT_TRUE(custom.save(screenshotFolder() + QStringLiteral("/color-panel-custom.png")));
    EXPECT_TRUE(view->customCmtTab()->isVisible());
    EXPECT_FALSE(view->cmtTab()->isVisible());
    EXPECT_NE(custom, ulvo);
    view->tabWidget()->setCurrentIndex(2);
    QApplication::processEvents();
    EXPECT_TRUE(view->drtTab()->isVisible());
    EXPECT_TRUE(grabWidget(*dock).save(screenshotFolder() + QStringLiteral("/color-panel-custom-drt.png")));
}
