#include "Presentation/Style/CustomStyle.h"

#include "Presentation/Style/Icons.h"
#include "Presentation/Style/StyleColors.h"
#include "Utils/UiHelpers.h"

#include <QComboBox>
#include <QMainWindow>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QTabBar>
#include <QTabWidget>

using namespace StyleColors;

namespace {

constexpr const char* kTabStyledProperty = "dalvSettingsTabStyled";

// Tab bar of a tab widget with horizontal text: %1 bar, %2 selected tab, %3 tab.
constexpr const char* kHorizontalTabBarSheet = R"(
QTabBar {
    background: %1;
}
QTabBar::tab:selected {
    background: %2;
}
QTabBar::tab {
    background: %3;
}
)";

// Any other tab widget: %1 bar and tabs, %2 pane and selected tab, %3 borders.
constexpr const char* kTabWidgetSheet = R"(
QTabWidget::pane {
    background: %2;
    border: 1px solid %3;
    top: -1px;
}
QTabBar {
    background: %1;
}
QTabBar::tab {
    background: %1;
    border: 1px solid %3;
    padding: 5px 12px;
}
QTabBar::tab:selected {
    background: %2;
}
)";

// The tab bar of docks stacked in the main window: %1 bar and back tabs, %2 front tab, %3 borders,
// %4 the accent that marks the front tab, %5 the back tabs' text, %6 the front tab's text.
constexpr const char* kDockTabBarSheet = R"(
QTabBar {
    background: %1;
}
QTabBar::tab {
    background: %1;
    color: %5;
    border: 1px solid %3;
    border-top: 2px solid %1;
    padding: 4px 12px;
}
QTabBar::tab:selected {
    background: %2;
    color: %6;
    border-top: 2px solid %4;
}
)";

QString tabSheet(const char* sheet)
{
    return QString::fromLatin1(sheet).arg(kButton.name(), kWindow.name(), kButton.name());
}

QColor darker(const QColor& colour)
{
    return colour.darker(kDarkerFactor);
}

QColor halfAlpha(QColor colour)
{
    colour.setAlphaF(0.5);
    return colour;
}

struct Metric {
    QStyle::PixelMetric metric;
    int value;
    bool scaled;
};

constexpr Metric kMetrics[] = {
    {QStyle::PM_ButtonMargin, 5, false},
    {QStyle::PM_ButtonShiftHorizontal, 0, false},
    {QStyle::PM_ButtonShiftVertical, 0, false},
    {QStyle::PM_DefaultFrameWidth, 1, false},
    {QStyle::PM_DockWidgetSeparatorExtent, 1, false},
    {QStyle::PM_TabBarTabHSpace, 10, false},
    {QStyle::PM_TabBarTabVSpace, 17, false},
    {QStyle::PM_TabBarBaseOverlap, 1, false},
    {QStyle::PM_TitleBarHeight, 30, false},
    {QStyle::PM_TabBarTabShiftHorizontal, 0, false},
    {QStyle::PM_TabBarTabShiftVertical, 0, false},
    {QStyle::PM_ToolBarFrameWidth, 1, false},
    {QStyle::PM_ToolBarItemSpacing, 5, false},
    {QStyle::PM_ToolBarIconSize, 12, true},
    {QStyle::PM_ListViewIconSize, 15, true},
    {QStyle::PM_SmallIconSize, 12, true},
    {QStyle::PM_LargeIconSize, 16, true},
    {QStyle::PM_TabBarIconSize, 12, true},
    {QStyle::PM_DockWidgetTitleMargin, 8, false},
    {QStyle::PM_ButtonIconSize, 12, true},
    {QStyle::PM_DockWidgetTitleBarButtonMargin, 5, false},
    {QStyle::PM_LayoutLeftMargin, 10, false},
    {QStyle::PM_LayoutTopMargin, 10, false},
    {QStyle::PM_LayoutRightMargin, 10, false},
    {QStyle::PM_LayoutBottomMargin, 10, false},
    {QStyle::PM_LayoutHorizontalSpacing, 5, false},
    {QStyle::PM_LayoutVerticalSpacing, 0, false},
    {QStyle::PM_TreeViewIndentation, 10, false},
    {QStyle::PM_HeaderDefaultSectionSizeHorizontal, 200, false},
    {QStyle::PM_HeaderDefaultSectionSizeVertical, 100, false},
    {QStyle::PM_TitleBarButtonIconSize, 12, true},
};

struct StandardIcon {
    QStyle::StandardPixmap pixmap;
    QIcon (*icon)();
};

const StandardIcon kStandardIcons[] = {
    {QStyle::SP_TitleBarCloseButton, [] { return Icons::close(); }},
    {QStyle::SP_TitleBarNormalButton, [] { return Icons::undock(); }},
    {QStyle::SP_MessageBoxInformation, [] { return Icons::information(); }},
    {QStyle::SP_MessageBoxWarning, [] { return Icons::warning(); }},
    {QStyle::SP_MessageBoxCritical, [] { return Icons::critical(); }},
    {QStyle::SP_MessageBoxQuestion, [] { return Icons::question(); }},
    {QStyle::SP_ToolBarHorizontalExtensionButton, [] { return Icons::toolBarExtensionHorizontal(); }},
    {QStyle::SP_ToolBarVerticalExtensionButton, [] { return Icons::toolBarExtensionVertical(); }},
};

} // namespace

CustomStyle::CustomStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    setObjectName(QStringLiteral("CustomStyle"));
}

QPalette CustomStyle::secondaryTextPalette()
{
    QPalette palette;
    palette.setColor(QPalette::All, QPalette::WindowText, kSecondary);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, kSecondary7f);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, darker(palette.color(QPalette::WindowText)));
    return palette;
}

QPalette CustomStyle::errorTextPalette()
{
    QPalette palette;
    palette.setColor(QPalette::All, QPalette::WindowText, kError);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, darker(palette.color(QPalette::WindowText)));
    return palette;
}

QPalette CustomStyle::textInputPalette()
{
    QPalette palette;
    palette.setColor(QPalette::All, QPalette::Base, kIdle);
    palette.setColor(QPalette::Disabled, QPalette::Base, kIdle80);
    const QColor text = palette.color(QPalette::Text);
    palette.setColor(QPalette::All, QPalette::Text, text);
    palette.setColor(QPalette::Inactive, QPalette::Text, darker(text));
    return palette;
}

void CustomStyle::polish(QWidget* widget)
{
    if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
        // The tab widget with horizontal text styles only its bar, on every polish; any other tab
        // widget is styled once, the mark stopping the repolish its own style sheet causes.
        if (tabs->inherits("HorizontalTextTabWidget")) {
            tabs->tabBar()->setStyleSheet(tabSheet(kHorizontalTabBarSheet));
        } else if (!tabs->property(kTabStyledProperty).toBool()) {
            tabs->setProperty(kTabStyledProperty, true);
            tabs->setStyleSheet(tabSheet(kTabWidgetSheet));
        }
    }
    // Stacked docks: the front tab must read as the shown one, not the back tabs.
    if (auto* bar = qobject_cast<QTabBar*>(widget);
        bar != nullptr && qobject_cast<QMainWindow*>(bar->parentWidget()) != nullptr
        && !bar->property(kTabStyledProperty).toBool()) {
        bar->setProperty(kTabStyledProperty, true);
        bar->setStyleSheet(QString::fromLatin1(kDockTabBarSheet)
                               .arg(kDark.name(), kWindow.name(), kButton.name(), kBlue.name(), kSecondary.name(),
                                   kWhite.name()));
    }
    if (qobject_cast<QPushButton*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr) {
        widget->setAttribute(Qt::WA_Hover, true);
    }
}

void CustomStyle::unpolish(QWidget* widget)
{
    if (qobject_cast<QPushButton*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr) {
        widget->setAttribute(Qt::WA_Hover, false);
    }
}

QPalette CustomStyle::standardPalette() const
{
    struct Role {
        QPalette::ColorRole role;
        QColor colour;
    };
    const Role roles[] = {
        {QPalette::Window, kWindow},
        {QPalette::WindowText, kWhite},
        {QPalette::Base, kWindow},
        {QPalette::AlternateBase, kButton},
        {QPalette::Text, kWhite},
        {QPalette::BrightText, kWhite},
        {QPalette::Button, kButton},
        {QPalette::ButtonText, kWhite},
        {QPalette::ToolTipBase, kHover7f},
        {QPalette::ToolTipText, kTipText},
        {QPalette::PlaceholderText, kTipText},
        {QPalette::Light, kSecondary},
        {QPalette::Midlight, kIdle},
        {QPalette::Mid, kWindow},
        {QPalette::Dark, kDark},
        {QPalette::Shadow, kBlack},
        {QPalette::Highlight, kIdle7f},
        {QPalette::HighlightedText, kBlue},
        {QPalette::Link, kBlue},
        {QPalette::LinkVisited, kDefault},
    };
    QPalette palette;
    for (const Role& role : roles) {
        palette.setBrush(QPalette::All, role.role, QBrush(role.colour));
    }
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Base, QPalette::Mid, QPalette::Text,
             QPalette::Button, QPalette::ButtonText, QPalette::BrightText}) {
        palette.setColor(QPalette::Disabled, role, halfAlpha(palette.color(role)));
    }
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::BrightText}) {
        palette.setColor(QPalette::Inactive, role, darker(palette.color(QPalette::Active, role)));
    }
    return palette;
}

int CustomStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    for (const Metric& entry : kMetrics) {
        if (entry.metric == metric) {
            return entry.scaled ? scaledFontSize(entry.value) : entry.value;
        }
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize CustomStyle::sizeFromContents(
    ContentsType type, const QStyleOption* option, const QSize& contentsSize, const QWidget* widget) const
{
    if (type == CT_MenuItem) {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item != nullptr && item->menuItemType == QStyleOptionMenuItem::Separator) {
            return {contentsSize.width(), 11};
        }
    }
    return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
}

int CustomStyle::styleHint(
    StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_EtchDisabledText:
    case SH_DitherDisabledText:
        return 0;
    case SH_ItemView_PaintAlternatingRowColorsForEmptyArea:
        return 1;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QIcon CustomStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option, const QWidget* widget) const
{
    for (const StandardIcon& entry : kStandardIcons) {
        if (entry.pixmap == standardIcon) {
            return entry.icon();
        }
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}
