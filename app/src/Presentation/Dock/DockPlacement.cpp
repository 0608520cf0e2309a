#include "Presentation/Dock/DockPlacement.h"

#include "Presentation/MainWindow/DalvMainWindow.h"

#include <QDockWidget>
#include <QMainWindow>

namespace DockPlacement {

void place(QDockWidget* dock, QWidget* parent, Qt::DockWidgetAreas allowed, Qt::DockWidgetArea start)
{
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dock->setAllowedAreas(allowed);
    if (auto* mainWindow = qobject_cast<QMainWindow*>(parent))
        mainWindow->addDockWidget(start, dock);
    if (auto* dalvWindow = qobject_cast<DalvMainWindow*>(parent))
        dalvWindow->addWindowMenuAction(dock->toggleViewAction());
}

} // namespace DockPlacement
