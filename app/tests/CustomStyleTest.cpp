/*
 * Checks the application's widget style by asking it what Qt widgets would ask: palettes, metrics,
 * hints, sizes, icons and the polish step. The fixture hands the tests the style installed in
 * QApplication, so they share that one object and must not change it. Some tests compare its
 * answers with fixed values or with the base style, while others polish real widgets and look at
 * the properties, sheets and attributes left on them.
 */
#include "StyleSupport.h"

#include "Presentation/Style/CustomStyle.h"
#include "Presentation/Style/Icons.h"
#include "Presentation/Widgets/HorizontalTextTabWidget.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class CustomStyleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application has to exist before its style can be fetched. A failed cast ends in a
        // fatal assertion, which keeps the test body from running with a null pointer.
        ensureStyledApplication();
        style = qobject_cast<CustomStyle*>(QApplication::style());
        ASSERT_NE(style, nullptr);
    }

    // Borrowed: QApplication owns its style, so the fixture must not delete it.
    CustomStyle* style = nullptr;
};

TEST_F(CustomStyleTest, IsAProxyOverFusion)
{
    EXPECT_EQ(style->objectName(), QStringLiteral("CustomStyle"));
    ASSERT_NE(style->baseStyle(), nullptr);
    EXPECT_EQ(style->baseStyle()->name(), QStringLiteral("fusion"));
}

// One palette role with the colour expected in three groups. Opaque colours have six digits;
// others carry the alpha in the last two, so "#ffffff80" is white at 128 of 255.
struct RoleCase {
    QPalette::ColorRole role;
    const char* active;
    const char* disabled;
    const char* inactive;
};

TEST_F(CustomStyleTest, StandardPaletteHasTheDarkColoursInEveryGroup)
{
    // The groups are listed even where they agree, because QPalette keeps a brush per group.
    // WindowText, for example, is white when active, half transparent when disabled and grey when
    // inactive.
    const RoleCase cases[] = {
        {QPalette::Window, "#212121", "#212121", "#212121"},
        {QPalette::WindowText, "#ffffff", "#ffffff80", "#aaaaaa"},
        {QPalette::Base, "#212121", "#21212180", "#212121"},
        {QPalette::AlternateBase, "#323232", "#323232", "#323232"},
        {QPalette::Text, "#ffffff", "#ffffff80", "#ffffff"},
        {QPalette::BrightText, "#ffffff", "#ffffff80", "#aaaaaa"},
        {QPalette::Button, "#323232", "#32323280", "#323232"},
        {QPalette::ButtonText, "#ffffff", "#ffffff80", "#aaaaaa"},
        {QPalette::ToolTipBase, "#5050507f", "#5050507f", "#5050507f"},
        {QPalette::ToolTipText, "#dedede", "#dedede", "#dedede"},
        {QPalette::PlaceholderText, "#dedede", "#dedede", "#dedede"},
        {QPalette::Light, "#969696", "#969696", "#969696"},
        {QPalette::Midlight, "#3c3c3c", "#3c3c3c", "#3c3c3c"},
        {QPalette::Mid, "#212121", "#21212180", "#212121"},
        {QPalette::Dark, "#141414", "#141414", "#141414"},
        {QPalette::Shadow, "#000000", "#000000", "#000000"},
        {QPalette::Highlight, "#3c3c3c7f", "#3c3c3c7f", "#3c3c3c7f"},
        {QPalette::HighlightedText, "#009fff", "#009fff", "#009fff"},
        {QPalette::Link, "#009fff", "#009fff", "#009fff"},
        {QPalette::LinkVisited, "#007fcc", "#007fcc", "#007fcc"},
    };
    const QPalette palette = style->standardPalette();
    for (const RoleCase& c : cases) {
        SCOPED_TRACE(c.role);
        EXPECT_EQ(colourName(palette.color(QPalette::Active, c.role)), c.active);
        EXPECT_EQ(colourName(palette.color(QPalette::Disabled, c.role)), c.disabled);
        EXPECT_EQ(colourName(palette.color(QPalette::Inactive, c.role)), c.inactive);
        // color() returns a brush's colour whatever its pattern, so the checks above would miss a
        // brush that doesn't fill solidly.
        EXPECT_EQ(palette.brush(QPalette::Active, c.role).style(), Qt::SolidPattern);
    }
}

TEST_F(CustomStyleTest, LabelsTakeTheApplicationPalette)
{
    // No palette is set on the label, so its colours come from the application. The calls name the
    // group, so the label needs neither showing nor disabling.
    QLabel label("text");
    EXPECT_EQ(colourName(label.palette().color(QPalette::Disabled, QPalette::WindowText)), "#ffffff80");
    EXPECT_EQ(colourName(label.palette().color(QPalette::Inactive, QPalette::WindowText)), "#aaaaaa");
}

TEST_F(CustomStyleTest, PanelPalettesSetOnlyTheirRoles)
{
    const QPalette secondary = CustomStyle::secondaryTextPalette();
    EXPECT_EQ(colourName(secondary.color(QPalette::Active, QPalette::WindowText)), "#969696");
    EXPECT_EQ(colourName(secondary.color(QPalette::Disabled, QPalette::WindowText)), "#9696967f");
    EXPECT_EQ(colourName(secondary.color(QPalette::Inactive, QPalette::WindowText)), "#646464");

    const QPalette error = CustomStyle::errorTextPalette();
    EXPECT_EQ(colourName(error.color(QPalette::Active, QPalette::WindowText)), "#de0000");
    EXPECT_EQ(colourName(error.color(QPalette::Disabled, QPalette::WindowText)), "#de0000");
    EXPECT_EQ(colourName(error.color(QPalette::Inactive, QPalette::WindowText)), "#940000");

    // Disabling an input fades its background to alpha 128 but leaves the text white and opaque;
    // in the standard palette the disabled text fades too.
    const QPalette input = CustomStyle::textInputPalette();
    EXPECT_EQ(colourName(input.color(QPalette::Active, QPalette::Base)), "#3c3c3c");
    EXPECT_EQ(colourName(input.color(QPalette::Disabled, QPalette::Base)), "#3c3c3c80");
    EXPECT_EQ(colourName(input.color(QPalette::Disabled, QPalette::Text)), "#ffffff");
    EXPECT_EQ(colourName(input.color(QPalette::Inactive, QPalette::Text)), "#aaaaaa");
    EXPECT_EQ(colourName(input.color(QPalette::Active, QPalette::Window)), "#212121");
}

TEST_F(CustomStyleTest, MetricsAreAnsweredByName)
{
    const std::pair<QStyle::PixelMetric, int> cases[] = {
        {QStyle::PM_ButtonMargin, 5},
        {QStyle::PM_ButtonShiftHorizontal, 0},
        {QStyle::PM_DefaultFrameWidth, 1},
        {QStyle::PM_DockWidgetSeparatorExtent, 1},
        {QStyle::PM_TabBarTabHSpace, 10},
        {QStyle::PM_TabBarTabVSpace, 17},
        {QStyle::PM_TitleBarHeight, 30},
        {QStyle::PM_ToolBarItemSpacing, 5},
        {QStyle::PM_ToolBarIconSize, 12},
        {QStyle::PM_ListViewIconSize, 15},
        {QStyle::PM_LargeIconSize, 16},
        {QStyle::PM_DockWidgetTitleMargin, 8},
        {QStyle::PM_LayoutLeftMargin, 10},
        {QStyle::PM_LayoutBottomMargin, 10},
        {QStyle::PM_LayoutHorizontalSpacing, 5},
        {QStyle::PM_LayoutVerticalSpacing, 0},
        {QStyle::PM_TreeViewIndentation, 10},
        {QStyle::PM_HeaderDefaultSectionSizeHorizontal, 200},
        {QStyle::PM_HeaderDefaultSectionSizeVertical, 100},
        {QStyle::PM_TitleBarButtonIconSize, 12},
    };
    for (const auto& [metric, value] : cases) {
        EXPECT_EQ(style->pixelMetric(metric), value) << metric;
    }
    // This metric is left to the base style. Comparing both answers avoids a fixed number, which
    // could change with the screen's DPI.
    EXPECT_EQ(
        style->pixelMetric(QStyle::PM_ScrollBarExtent), style->baseStyle()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

TEST_F(CustomStyleTest, HintsAnsweredHereAndByTheBase)
{
    EXPECT_EQ(style->styleHint(QStyle::SH_EtchDisabledText), 0);
    EXPECT_EQ(style->styleHint(QStyle::SH_DitherDisabledText), 0);
    EXPECT_EQ(style->styleHint(QStyle::SH_ItemView_PaintAlternatingRowColorsForEmptyArea), 1);
    EXPECT_EQ(style->styleHint(QStyle::SH_Menu_SubMenuPopupDelay),
        style->baseStyle()->styleHint(QStyle::SH_Menu_SubMenuPopupDelay));
}

TEST_F(CustomStyleTest, MenuSeparatorIsElevenPixelsHigh)
{
    QStyleOptionMenuItem separator;
    separator.menuItemType = QStyleOptionMenuItem::Separator;
    // Only the height is replaced: the width of 120 passes through, and the offered height of 40
    // becomes 11.
    EXPECT_EQ(style->sizeFromContents(QStyle::CT_MenuItem, &separator, QSize(120, 40)), QSize(120, 11));
    QStyleOptionMenuItem item;
    item.menuItemType = QStyleOptionMenuItem::Normal;
    // Guards against the separator's height being given to ordinary items as well, since both use
    // CT_MenuItem.
    EXPECT_NE(style->sizeFromContents(QStyle::CT_MenuItem, &item, QSize(120, 40)).height(), 11);
}

TEST_F(CustomStyleTest, TabWidgetIsStyledOnceAndMarked)
{
    QTabWidget tabs;
    tabs.addTab(new QWidget, "one");
    // Runs the polish that Qt would otherwise do on first show, so no window has to appear.
    tabs.ensurePolished();
    EXPECT_TRUE(tabs.property("dalvSettingsTabStyled").toBool());
    const QString sheet = tabs.styleSheet();
    EXPECT_TRUE(sheet.contains("QTabWidget::pane")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("padding: 5px 12px;"));
    EXPECT_TRUE(sheet.contains("background: #212121;"));
    EXPECT_TRUE(sheet.contains("border: 1px solid #323232;"));
    // The sheet is cleared but the marker property stays, so another polish must leave it empty.
    // Setting a sheet can itself make Qt polish a widget again, and the marker stops the style
    // from bringing its own sheet back.
    tabs.setStyleSheet(QString());
    style->polish(&tabs);
    EXPECT_TRUE(tabs.styleSheet().isEmpty());
}

TEST_F(CustomStyleTest, TabWidgetMarkedBySomeoneElseGetsNoSheet)
{
    QTabWidget tabs;
    // With the marker set before the first polish, other code keeps its own look: polish finds it
    // and adds nothing.
    tabs.setProperty("dalvSettingsTabStyled", true);
    tabs.setStyleSheet(QString());
    style->polish(&tabs);
    EXPECT_TRUE(tabs.styleSheet().isEmpty());
}

TEST_F(CustomStyleTest, HorizontalTextTabsStyleTheirBarOnEveryPolish)
{
    // This class takes another branch: the sheet goes on the tab bar, and the widget itself gets
    // neither sheet nor marker.
    HorizontalTextTabWidget tabs(nullptr);
    style->polish(&tabs);
    EXPECT_FALSE(tabs.property("dalvSettingsTabStyled").toBool());
    EXPECT_TRUE(tabs.styleSheet().isEmpty());
    EXPECT_TRUE(tabs.tabBar()->styleSheet().contains("QTabBar::tab:selected"));
    // With no marker to hold it back, the next polish has to restore the cleared sheet.
    tabs.tabBar()->setStyleSheet(QString());
    style->polish(&tabs);
    EXPECT_TRUE(tabs.tabBar()->styleSheet().contains("background: #323232;"));
}

TEST_F(CustomStyleTest, OnlyButtonsAndCombosGetHover)
{
    QPushButton button;
    QComboBox combo;
    style->polish(&button);
    style->polish(&combo);
    EXPECT_TRUE(button.testAttribute(Qt::WA_Hover));
    EXPECT_TRUE(combo.testAttribute(Qt::WA_Hover));
    // unpolish has to take the attribute back, or hover would stay on after a switch to another
    // style.
    style->unpolish(&button);
    style->unpolish(&combo);
    EXPECT_FALSE(button.testAttribute(Qt::WA_Hover));
    EXPECT_FALSE(combo.testAttribute(Qt::WA_Hover));

    QLineEdit edit;
    QSpinBox spin;
    QSlider slider;
    QScrollBar scroll;
    QToolButton tool;
    for (QWidget* widget : std::initializer_list<QWidget*>{&edit, &spin, &slider, &scroll, &tool}) {
        // Cleared first, so that a set attribute afterwards can only come from the polish call and
        // not from the widget's constructor.
        widget->setAttribute(Qt::WA_Hover, false);
        style->polish(widget);
        EXPECT_FALSE(widget->testAttribute(Qt::WA_Hover)) << widget->metaObject()->className();
    }
}

TEST_F(CustomStyleTest, StandardIconsComeFromTheIconSetBuiltOnce)
{
    const QIcon critical = style->standardIcon(QStyle::SP_MessageBoxCritical);
    // The count must be 1 even if earlier tests in this process have used icons, since the table
    // is built once and kept.
    EXPECT_EQ(Icons::tableBuildCount(), 1);
    const QIcon again = style->standardIcon(QStyle::SP_MessageBoxCritical);
    // Equal cache keys mean that both icons share the same data; two icons built separately would
    // differ even if they looked alike.
    EXPECT_EQ(critical.cacheKey(), again.cacheKey());
    EXPECT_EQ(Icons::tableBuildCount(), 1);
    EXPECT_EQ(style->standardIcon(QStyle::SP_TitleBarCloseButton).cacheKey(), Icons::close().cacheKey());
    EXPECT_EQ(style->standardIcon(QStyle::SP_TitleBarNormalButton).cacheKey(), Icons::undock().cacheKey());
    EXPECT_EQ(style->standardIcon(QStyle::SP_MessageBoxWarning).cacheKey(), Icons::warning().cacheKey());
    EXPECT_EQ(style->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton).cacheKey(),
        Icons::toolBarExtensionVertical().cacheKey());
    EXPECT_FALSE(style->standardIcon(QStyle::SP_DirIcon).isNull());
}

} // namespace

