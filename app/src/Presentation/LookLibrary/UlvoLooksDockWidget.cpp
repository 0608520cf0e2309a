/*
 * Builds the dock and hands it, its content widget and the parent to
 * LookLibraryDocks::joinMainWindow.
 */
#include "Presentation/LookLibrary/UlvoLooksDockWidget.h"

#include "Presentation/LookLibrary/LookLibraryDocks.h"

UlvoLooksDockWidget::UlvoLooksDockWidget(const QString& title, QWidget* widget, QWidget* parent)
    : ToolbarDockWidget(title, parent)
{
    LookLibraryDocks::joinMainWindow(this, widget, parent);
}
