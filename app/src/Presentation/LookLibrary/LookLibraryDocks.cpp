#include "Presentation/LookLibrary/LookLibraryDocks.h"

#include "Presentation/Dock/ToolbarDockWidget.h"
#include "Presentation/MainWindow/DalvMainWindow.h"

namespace LookLibraryDocks {

void joinMainWindow(ToolbarDockWidget* dock, QWidget* panel, QWidget* parent)
{
    dock->setFeatures(
        QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    if (auto* mainWindow = qobject_cast<QMainWindow*>(parent))
        mainWindow->addDockWidget(Qt::RightDockWidgetArea, dock);
    if (auto* dalvWindow = qobject_cast<DalvMainWindow*>(parent))
        dalvWindow->addWindowMenuAction(dock->toggleViewAction());
    dock->setWidget(panel);
}

} // namespace LookLibraryDocks
