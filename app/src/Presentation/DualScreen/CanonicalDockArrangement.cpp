/*
 * Places docks in a main window according to fixed tables of object names. arrangeCanonicalColumns
 * first builds the columns, then adds the dock below, the tabs and the leftovers, and finally
 * equalizes the widths; each step relies on docks placed by the one before. It picks docks from
 * the list it is given, while columnDocks and tabifyLogWithBatchExport search the window itself.
 */
#include "Presentation/DualScreen/CanonicalDockArrangement.h"

#include <QDockWidget>
#include <QMainWindow>

#include <utility>

namespace DalvQt::DualScreen {

namespace {

constexpr const char* kPanelDocks[] = {"FileSystemDock", "ImageProcessingDock", "MetadataDock", "ColorPanelDock",
                                       "UlvoLooksDock",  "BatchLookExportDock", "MyLooksDock",  "LookInfoDock"};
constexpr const char* kOptionalDocks[] = {"LogWidget", "ScopesDock"};
// The panel docks missing here are tab guests or, for LookInfoDock, sit below a column.
constexpr const char* kColumnHeads[] = {"FileSystemDock", "ImageProcessingDock", "MetadataDock", "ColorPanelDock",
                                        "UlvoLooksDock"};
// (host, guest): the guest is tabbed onto the host, or becomes a column of its own without it.
constexpr std::pair<const char*, const char*> kTabPairs[] = {{"ColorPanelDock", "BatchLookExportDock"},
                                                             {"UlvoLooksDock", "MyLooksDock"}};
constexpr const char* kLookInfo = "LookInfoDock";
constexpr const char* kLog = "LogWidget";
constexpr const char* kBatchExport = "BatchLookExportDock";
constexpr const char* kColorPanel = "ColorPanelDock";

QDockWidget* findDock(QMainWindow& window, const char* name)
{
    return window.findChild<QDockWidget*>(QLatin1String(name));
}

// Looks only in the given list, so a dock that exists in the window but was not passed counts as
// missing. Null entries are skipped.
QDockWidget* findIn(const QList<QDockWidget*>& docks, const char* name)
{
    for (QDockWidget* dock : docks) {
        if (dock != nullptr && dock->objectName() == QLatin1String(name)) {
            return dock;
        }
    }
    return nullptr;
}

QStringList names(const auto& table)
{
    QStringList result;
    for (const char* name : table) {
        result << QLatin1String(name);
    }
    return result;
}

} // namespace

QStringList panelDockNames() { return names(kPanelDocks); }

QStringList optionalDockNames() { return names(kOptionalDocks); }

bool tabifyLogWithBatchExport(QMainWindow& window)
{
    QDockWidget* log = findDock(window, kLog);
    QDockWidget* batch = findDock(window, kBatchExport);
    if (log == nullptr || batch == nullptr) {
        return false;
    }
    window.tabifyDockWidget(batch, log);
    QDockWidget* colorPanel = findDock(window, kColorPanel);
    // The log is never left in front. If the batch dock already shares its tabs with the colour
    // panel, that panel is raised, otherwise the batch dock.
    if (colorPanel != nullptr && window.tabifiedDockWidgets(batch).contains(colorPanel)) {
        colorPanel->raise();
    } else {
        batch->raise();
    }
    return true;
}

void arrangeCanonicalColumns(QMainWindow& window, const QList<QDockWidget*>& docks)
{
    QList<QDockWidget*> columns;
    for (const char* head : kColumnHeads) {
        if (QDockWidget* dock = findIn(docks, head)) {
            columns << dock;
        }
    }
    QList<std::pair<QDockWidget*, QDockWidget*>> tabPairs;
    // A guest without its host goes to the right end: without ColorPanelDock, BatchLookExportDock
    // comes after UlvoLooksDock.
    for (const auto& [hostName, guestName] : kTabPairs) {
        QDockWidget* guest = findIn(docks, guestName);
        if (guest == nullptr) {
            continue;
        }
        if (QDockWidget* host = findIn(docks, hostName)) {
            tabPairs.append(std::make_pair(host, guest));
        } else {
            columns << guest;
        }
    }
    QList<QDockWidget*> placed;
    if (!columns.isEmpty()) {
        // A split needs a first dock that is already placed, so one dock opens the area and each
        // further one goes to the right of its predecessor.
        window.addDockWidget(Qt::LeftDockWidgetArea, columns.first());
        for (qsizetype i = 1; i < columns.size(); ++i) {
            window.splitDockWidget(columns[i - 1], columns[i], Qt::Horizontal);
        }
        placed << columns;
    }
    QDockWidget* colorPanel = findIn(docks, kColorPanel);
    QDockWidget* lookInfo = findIn(docks, kLookInfo);
    if (colorPanel != nullptr && lookInfo != nullptr) {
        // Must come before the tabs: splitting a dock that is already tabbed would make the second
        // dock another tab instead of putting it below.
        window.splitDockWidget(colorPanel, lookInfo, Qt::Vertical);
        placed << lookInfo;
    }
    for (const auto& [host, guest] : tabPairs) {
        window.tabifyDockWidget(host, guest);
        // Keeps the host as the front tab.
        host->raise();
        placed << guest;
    }
    // Runs after the tab pairs because it checks whether the batch dock is tabbed with the colour
    // panel.
    if (tabifyLogWithBatchExport(window)) {
        if (QDockWidget* log = findIn(docks, kLog)) {
            placed << log;
        }
    }
    // Catches docks without a place in the tables and those whose partner is missing, such as
    // LookInfoDock without the colour panel.
    for (QDockWidget* dock : docks) {
        if (dock != nullptr && !placed.contains(dock)) {
            window.addDockWidget(Qt::BottomDockWidgetArea, dock);
        }
    }
    equalizeColumns(window);
}

// Repeats the column rule of arrangeCanonicalColumns on the window's docks: the heads present,
// then guests without a host. Tabbed guests and LookInfoDock share a column and must not be
// counted.
QList<QDockWidget*> columnDocks(QMainWindow& window)
{
    QList<QDockWidget*> result;
    for (const char* head : kColumnHeads) {
        if (QDockWidget* dock = findDock(window, head)) {
            result << dock;
        }
    }
    for (const auto& [hostName, guestName] : kTabPairs) {
        QDockWidget* guest = findDock(window, guestName);
        if (guest != nullptr && findDock(window, hostName) == nullptr) {
            result << guest;
        }
    }
    return result;
}

void equalizeColumns(QMainWindow& window)
{
    const QList<QDockWidget*> columns = columnDocks(window);
    const int width = window.width();
    if (columns.size() < 2 || width <= 0) {
        return;
    }
    // Integer division: 1000 pixels for three columns ask for 333 each, and Qt distributes the
    // remaining pixel.
    const int each = width / int(columns.size());
    window.resizeDocks(columns, QList<int>(columns.size(), each), Qt::Horizontal);
}

} // namespace DalvQt::DualScreen
