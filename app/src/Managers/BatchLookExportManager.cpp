/*
 * Builds the batch export panel on the first init call: the view is made under the main window,
 * the dock takes the view, and the presenter takes the dock.
 */
#include "Managers/BatchLookExportManager.h"

#include "Presentation/LookExport/BatchLookExportDockWidget.h"
#include "Presentation/LookExport/BatchLookExportPresenter.h"
#include "Presentation/LookExport/BatchLookExportView.h"

#include <QMainWindow>

BatchLookExportManager::BatchLookExportManager(QObject* parent) : QObject(parent) {}

BatchLookExportManager::~BatchLookExportManager() = default;

void BatchLookExportManager::init(QMainWindow* mainWindow)
{
    if (mInitialised)
        return;
    // Set before the widgets exist, so a call arriving while they are built also returns early.
    mInitialised = true;
    auto* view = new BatchLookExportView(mainWindow);
    view->setObjectName(QStringLiteral("BatchLookExportPanel"));
    view->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mDock = new BatchLookExportDockWidget(QStringLiteral("Batch Export Look"), view, mainWindow);
    // QMainWindow::saveState identifies docks by object name, so changing it orphans a stored
    // layout.
    mDock->setObjectName(QStringLiteral("BatchLookExportDock"));
    mPresenter = new BatchLookExportPresenter(mDock, this);
}

BatchLookExportPresenter* BatchLookExportManager::presenter() const { return mPresenter; }

BatchLookExportDockWidget* BatchLookExportManager::dock() const { return mDock; }
