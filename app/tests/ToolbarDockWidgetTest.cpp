#include "StyleSupport.h"

#include "Presentation/Dock/CustomTitleBarWidget.h"
#include "Presentation/Dock/ToolbarDockWidget.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

#include <gtest/gtest.h>

namespace {

// A main window that announces a restored configuration, as the application's main window does.
class RestoringMainWindow : public QMainWindow {
    Q_OBJECT
signals:
    void configurationRestored();
};

CustomTitleBarWidget* titleBarOf(const QDockWidget* dock)
{
    return qobject_cast<CustomTitleBarWidget*>(dock->titleBarWidget());
}

QString titleOf(const QDockWidget* dock)
{
    const auto* label = titleBarOf(dock)->findChild<QLabel*>();
    return label != nullptr ? label->text() : QStringLiteral("<no label>");
}

QToolButton* buttonOf(const QDockWidget* dock, const char* toolTip)
{
    for (QToolButton* button : titleBarOf(dock)->findChildren<QToolButton*>()) {
        if (button->toolTip() == QLatin1String(toolTip)) {
            return button;
        }
    }
    return nullptr;
}

QToolButton* menuButtonOf(const QDockWidget* dock)
{
    for (QToolButton* button : titleBarOf(dock)->findChildren<QToolButton*>()) {
        if (button->menu() != nullptr) {
            return button;
        }
    }
    return nullptr;
}

QHBoxLayout* titleRowOf(const QDockWidget* dock)
{
    return qobject_cast<QHBoxLayout*>(titleBarOf(dock)->layout()->itemAt(0)->layout());
}

class ToolbarDockWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureStyledApplication();
        mWindow = std::make_unique<RestoringMainWindow>();
        window = mWindow.get();
        window->setCentralWidget(new QLabel(QStringLiteral("viewer")));
        window->setGeometry(100, 100, 1000, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    ToolbarDockWidget* addDock(const QString& title, Qt::DockWidgetArea area = Qt::LeftDockWidgetArea)
    {
        auto* dock = new ToolbarDockWidget(title, window);
        dock->setObjectName(title);
        dock->setWidget(new QLabel(title));
        window->addDockWidget(area, dock);
        return dock;
    }

    std::unique_ptr<RestoringMainWindow> mWindow;
    RestoringMainWindow* window = nullptr;
};

TEST_F(ToolbarDockWidgetTest, TitleHidesWhileTabifiedWithADockedPartner)
{
    ToolbarDockWidget* metadata = addDock(QStringLiteral("Metadata"));
    ToolbarDockWidget* looks = addDock(QStringLiteral("Looks"));
    QApplication::processEvents();
    EXPECT_EQ(titleOf(metadata), QStringLiteral("Metadata"));
    EXPECT_FALSE(metadata->isTabified());

    window->tabifyDockWidget(metadata, looks);
    QApplication::processEvents();
    EXPECT_TRUE(metadata->isTabified());
    EXPECT_TRUE(looks->isTabified());
    EXPECT_EQ(titleOf(metadata), QString());
    EXPECT_EQ(titleOf(looks), QString());

    // A floating partner does not count.
    looks->setFloating(true);
    QApplication::processEvents();
    EXPECT_FALSE(metadata->isTabified());
    EXPECT_EQ(titleOf(metadata), QStringLiteral("Metadata"));
    EXPECT_EQ(titleOf(looks), QStringLiteral("Looks"));

    looks->setFloating(false);
    QApplication::processEvents();
    EXPECT_EQ(titleOf(metadata), QString());
    EXPECT_EQ(titleOf(looks), QString());

    // Out of the tab group again.
    window->addDockWidget(Qt::RightDockWidgetArea, looks);
    QApplication::processEvents();
    EXPECT_EQ(titleOf(metadata), QStringLiteral("Metadata"));
    EXPECT_EQ(titleOf(looks), QStringLiteral("Looks"));
}

TEST_F(ToolbarDockWidgetTest, ADockWithAnotherParentNeverHidesItsTitle)
{
    ToolbarDockWidget* metadata = addDock(QStringLiteral("Metadata"));
    auto* orphan = new ToolbarDockWidget(QStringLiteral("Orphan"), nullptr);
    orphan->setWidget(new QLabel(QStringLiteral("orphan")));
    window->addDockWidget(Qt::LeftDockWidgetArea, orphan);
    window->tabifyDockWidget(metadata, orphan);
    QApplication::processEvents();
    EXPECT_FALSE(orphan->isTabified());
    EXPECT_EQ(titleOf(orphan), QStringLiteral("Orphan"));
    EXPECT_EQ(titleOf(metadata), QString());

    // Its buttons still work, and floating it moves nothing.
    orphan->setFloating(true);
    orphan->move(QPoint(105, 105));
    orphan->onDockWidgetStateChanged(true);
    EXPECT_EQ(orphan->pos(), QPoint(105, 105));
    QTest::mouseClick(buttonOf(orphan, "Undock"), Qt::LeftButton);
    EXPECT_FALSE(orphan->isFloating());
}

TEST_F(ToolbarDockWidgetTest, DestroyingTheMainWindowWithTabifiedDocksIsSafe)
{
    ToolbarDockWidget* metadata = addDock(QStringLiteral("Metadata"));
    ToolbarDockWidget* looks = addDock(QStringLiteral("Looks"));
    window->tabifyDockWidget(metadata, looks);
    QApplication::processEvents();
    // The window hides its docks after its layout is gone; the refresh must not reach for it.
    mWindow.reset();
    window = nullptr;
    SUCCEED();
}

TEST_F(ToolbarDockWidgetTest, ButtonsFollowTheFeatures)
{
    ToolbarDockWidget* dock = addDock(QStringLiteral("Colour"));
    QApplication::processEvents();
    QToolButton* undock = buttonOf(dock, "Undock");
    QToolButton* close = buttonOf(dock, "Close");
    ASSERT_NE(undock, nullptr);
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(undock->isVisible());
    EXPECT_TRUE(close->isVisible());

    struct Case {
        QDockWidget::DockWidgetFeatures features;
        bool undock;
        bool close;
    };
    for (const Case& c : {Case{QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable, false, true},
             Case{QDockWidget::DockWidgetFloatable | QDockWidget::DockWidgetMovable, true, false},
             Case{QDockWidget::NoDockWidgetFeatures, false, false},
             Case{QDockWidget::DockWidgetFloatable | QDockWidget::DockWidgetClosable, true, true}}) {
        dock->setFeatures(c.features);
        QApplication::processEvents();
        EXPECT_EQ(dock->isFloatable(), c.undock);
        EXPECT_EQ(dock->isClosable(), c.close);
        EXPECT_EQ(undock->isVisible(), c.undock) << int(c.features);
        EXPECT_EQ(close->isVisible(), c.close) << int(c.features);
    }
}

TEST_F(ToolbarDockWidgetTest, ConfigurationRestoredRefreshesTheTitleBar)
{
    ToolbarDockWidget* dock = addDock(QStringLiteral("Files"));
    auto* orphan = new ToolbarDockWidget(QStringLiteral("Orphan"), nullptr);
    window->addDockWidget(Qt::RightDockWidgetArea, orphan);
    QApplication::processEvents();
    for (ToolbarDockWidget* d : {dock, orphan}) {
        titleBarOf(d)->updateControls(false, true, false);
    }
    emit window->configurationRestored();
    EXPECT_EQ(titleOf(dock), QStringLiteral("Files"));
    EXPECT_TRUE(buttonOf(dock, "Undock")->isVisible());
    EXPECT_TRUE(buttonOf(dock, "Close")->isVisible());
    EXPECT_EQ(titleOf(orphan), QString());
}

TEST_F(ToolbarDockWidgetTest, UndockingMovesTheFloatingDockAwayFromTheWindowEdges)
{
    ToolbarDockWidget* dock = addDock(QStringLiteral("Recovery"));
    QApplication::processEvents();
    QPoint floatedAt;
    bool seen = false;
    // Qt places the floating window before it reports the change; the nudge follows.
    QObject::connect(dock, &QDockWidget::topLevelChanged, dock, [&](bool topLevel) {
        seen = topLevel;
        floatedAt = dock->pos();
    });
    QTest::mouseClick(buttonOf(dock, "Undock"), Qt::LeftButton);
    ASSERT_TRUE(dock->isFloating());
    ASSERT_TRUE(seen);
    EXPECT_EQ(floatedAt, dock->pos());
    // Docked at the window's left and top edges, the floating dock sits 20 pixels inside both.
    EXPECT_EQ(dock->geometry().left() - window->geometry().left(), 20);
    QTest::mouseClick(buttonOf(dock, "Undock"), Qt::LeftButton);
    EXPECT_FALSE(dock->isFloating());
}

struct NudgeCase {
    const char* name;
    QRect dock; // relative to the window's client area at (100, 100), 1000 x 800
    QPoint offset;
};

class ToolbarDockNudge : public ToolbarDockWidgetTest, public ::testing::WithParamInterface<NudgeCase> {};

TEST_P(ToolbarDockNudge, MovesByTwentyAlongEachAxisNearAnEdge)
{
    const NudgeCase& c = GetParam();
    ToolbarDockWidget* dock = addDock(QStringLiteral("Looks"));
    dock->setFloating(true);
    const QRect placed = c.dock.translated(window->geometry().topLeft());
    dock->setGeometry(placed);
    QApplication::processEvents();
    ASSERT_EQ(dock->geometry(), placed);
    dock->onDockWidgetStateChanged(true);
    EXPECT_EQ(dock->geometry().topLeft(), placed.topLeft() + c.offset);
}

// The window's inclusive right edge is at 999 and its bottom at 799, relative to its left and top.
INSTANTIATE_TEST_SUITE_P(Table, ToolbarDockNudge,
    ::testing::Values(NudgeCase{"LeftNearRightFar", QRect(10, 300, 490, 200), QPoint(20, 0)},
        NudgeCase{"RightNearLeftFar", QRect(500, 300, 490, 200), QPoint(-20, 0)},
        NudgeCase{"BothFar", QRect(100, 300, 800, 200), QPoint(0, 0)},
        NudgeCase{"LeftAt99", QRect(99, 300, 300, 200), QPoint(20, 0)},
        NudgeCase{"RightAt99", QRect(600, 300, 301, 200), QPoint(-20, 0)},
        NudgeCase{"EqualNearDistancesGoInwardFromTheLeft", QRect(50, 300, 900, 200), QPoint(20, 0)},
        NudgeCase{"LeftNearButRightNearer", QRect(60, 300, 890, 200), QPoint(-20, 0)},
        NudgeCase{"TopNearBottomFar", QRect(300, 10, 200, 290), QPoint(0, 20)},
        NudgeCase{"BottomNearTopFar", QRect(300, 500, 200, 290), QPoint(0, -20)},
        NudgeCase{"TopAt100BottomFar", QRect(300, 100, 200, 200), QPoint(0, 0)},
        NudgeCase{"Corner", QRect(5, 5, 300, 300), QPoint(20, 20)}),
    [](const ::testing::TestParamInfo<NudgeCase>& info) { return std::string(info.param.name); });

TEST_F(ToolbarDockWidgetTest, CloseDocksAFloatingPanelBeforeHidingIt)
{
    ToolbarDockWidget* dock = addDock(QStringLiteral("Batch"));
    QAction* toggle = dock->toggleViewAction();
    dock->setFloating(true);
    QApplication::processEvents();
    ASSERT_TRUE(toggle->isChecked());
    QTest::mouseClick(buttonOf(dock, "Close"), Qt::LeftButton);
    EXPECT_FALSE(dock->isVisible());
    EXPECT_FALSE(dock->isFloating());
    EXPECT_FALSE(toggle->isChecked());
    toggle->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(dock->isVisible());
    EXPECT_FALSE(dock->isFloating());
}

TEST_F(ToolbarDockWidgetTest, TitleBarIsWindowColouredDockedAndDarkFloating)
{
    ToolbarDockWidget* dock = addDock(QStringLiteral("Log"));
    QApplication::processEvents();
    CustomTitleBarWidget* bar = titleBarOf(dock);
    const QPalette& colours = bar->palette();
    const QPoint probe(bar->width() / 2, 1);
    EXPECT_EQ(pixelName(grabWidget(*bar), probe.x(), probe.y()), colourName(colours.color(QPalette::Window)));
    dock->setFloating(true);
    QApplication::processEvents();
    EXPECT_EQ(pixelName(grabWidget(*bar), probe.x(), probe.y()), colourName(colours.color(QPalette::Dark)));
    dock->setFloating(false);
    QApplication::processEvents();
    EXPECT_EQ(pixelName(grabWidget(*bar), probe.x(), probe.y()), colourName(colours.color(QPalette::Window)));
}

TEST_F(ToolbarDockWidgetTest, ToolBarsAreTakenInAndHandedBack)
{
    ToolbarDockWidget* dock = addDock(QStringLiteral("Processing"));
    QHBoxLayout* row = titleRowOf(dock);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->stretch(0), 0);
    auto* first = new QToolBar;
    first->setOrientation(Qt::Vertical);
    first->setMovable(true);
    first->addAction(QStringLiteral("Reset"));
    dock->setToolBar(first);
    QApplication::processEvents();
    EXPECT_TRUE(titleBarOf(dock)->isAncestorOf(first));
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->orientation(), Qt::Horizontal);
    EXPECT_FALSE(first->isMovable());
    EXPECT_EQ(row->stretch(0), 1);
    EXPECT_EQ(row->itemAt(1)->alignment(), Qt::AlignCenter);

    dock->setToolBar(first);
    EXPECT_TRUE(titleBarOf(dock)->isAncestorOf(first));

    auto* second = new QToolBar;
    dock->setToolBar(second);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(titleBarOf(dock)->isAncestorOf(second));
    delete first;

    dock->setToolBar(nullptr);
    EXPECT_EQ(second->parent(), nullptr);
    EXPECT_EQ(row->stretch(0), 1);
    EXPECT_EQ(row->itemAt(1)->alignment(), Qt::AlignCenter);
    delete second;
}

TEST_F(ToolbarDockWidgetTest, CenterTitleWithoutToolBar)
{
    ToolbarDockWidget* dock = addDock(QStringLiteral("Metadata"));
    QHBoxLayout* row = titleRowOf(dock);
    EXPECT_EQ(row->itemAt(1)->alignment(), Qt::AlignLeft);
    dock->centerTitle();
    EXPECT_EQ(row->stretch(0), 1);
    EXPECT_EQ(row->itemAt(1)->alignment(), Qt::AlignCenter);
}

TEST_F(ToolbarDockWidgetTest, TheMenuButtonShowsTheMenuEntries)
{
    ToolbarDockWidget* dock = addDock(QStringLiteral("My Looks"));
    QApplication::processEvents();
    QToolButton* menuButton = menuButtonOf(dock);
    ASSERT_NE(menuButton, nullptr);
    EXPECT_FALSE(menuButton->isVisible());
    EXPECT_TRUE(menuButton->property("noMenuIndicator").toBool());
    EXPECT_EQ(menuButton->popupMode(), QToolButton::InstantPopup);
    dock->setMenuButtonVisible(true);
    EXPECT_TRUE(menuButton->isVisible());

    auto* last = new QAction(QStringLiteral("Refresh"));
    auto* first = new QAction(QStringLiteral("Open Folder"));
    dock->addMenuAction(last);
    dock->addMenuSeparator();
    dock->insertMenuAction(last, first);
    QMenu* menu = menuButton->menu();
    EXPECT_EQ(last->parent(), menu);
    EXPECT_EQ(first->parent(), menu);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0], first);
    EXPECT_EQ(actions[1], last);
    EXPECT_TRUE(actions[2]->isSeparator());
}

} // namespace

#include "ToolbarDockWidgetTest.moc"
