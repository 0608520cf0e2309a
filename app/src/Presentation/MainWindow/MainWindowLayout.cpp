/*
 * Arranges docks found by object name: default tabs, corner ownership and one panel height, plus
 * the re-docking of floating panels. A lookup that finds nothing skips its step, so the functions
 * also work on a window holding only some of the docks.
 */
#include "Presentation/MainWindow/MainWindowLayout.h"

#include <QDockWidget>
#include <QMainWindow>

namespace DalvQt::MainWindow {

namespace {

constexpr int kColorPanelHeight = 280;

QDockWidget* dockNamed(QMainWindow& window, const char* name)
{
    return window.findChild<QDockWidget*>(QLatin1String(name));
}

// Tabifies second onto first when both exist.
void tabifyPair(QMainWindow& window, const char* first, const char* second, bool raiseFirst)
{
    QDockWidget* a = dockNamed(window, first);
    QDockWidget* b = dockNamed(window, second);
    if (a == nullptr || b == nullptr) {
        return;
    }
    // The second dock joins the first one's place as a tab; raising the first keeps it in front.
    window.tabifyDockWidget(a, b);
    if (raiseFirst) {
        a->raise();
    }
}

} // namespace

void applyDefaultDockSizes(QMainWindow& window)
{
    // Both right corners go to the right area, which then spans the full height beside the top and
    // bottom docks.
    window.setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    window.setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    if (QDockWidget* colorPanel = dockNamed(window, "ColorPanelDock")) {
        window.resizeDocks({colorPanel}, {kColorPanelHeight}, Qt::Vertical);
    }
}

int dockAllFloatingPanels(QObject& root)
{
    int docked = 0;
    for (QDockWidget* dock : root.findChildren<QDockWidget*>()) {
        // Hidden floating docks stay as they are and are not counted: with three floating docks,
        // one of them hidden, the result is 2.
        if (dock->isFloating() && !dock->isHidden()) {
            dock->setFloating(false);
            ++docked;
        }
    }
    return docked;
}

void applyDefaultTabification(QMainWindow& window)
{
    tabifyPair(window, "ImageProcessingDock", "MetadataDock", true);
    // A recovery brings its panel up in front of Processing, with the height the panel needs.
    tabifyPair(window, "ImageProcessingDock", "RecoveryProgressDock", true);
    tabifyPair(window, "UlvoLooksDock", "MyLooksDock", true);
    tabifyPair(window, "ColorPanelDock", "BatchLookExportDock", true);
}

} // namespace DalvQt::MainWindow
