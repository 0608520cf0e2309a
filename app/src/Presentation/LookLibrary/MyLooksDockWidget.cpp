#include "Presentation/LookLibrary/MyLooksDockWidget.h"

#include "Presentation/LookLibrary/LookLibraryDocks.h"

MyLooksDockWidget::MyLooksDockWidget(const QString& title, QWidget* widget, QWidget* parent)
    : ToolbarDockWidget(title, parent)
{
    LookLibraryDocks::joinMainWindow(this, widget, parent);
}
