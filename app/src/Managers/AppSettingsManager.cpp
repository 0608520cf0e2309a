#include "Managers/AppSettingsManager.h"

#include "Presentation/AppSettings/AppSettingsDialog.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

AppSettingsManager::AppSettingsManager(QObject* parent) : QObject(parent) {}

AppSettingsManager::~AppSettingsManager() = default;

void AppSettingsManager::init(QMainWindow* mainWindow)
{
    if (mMenu || !mainWindow) {
        return;
    }
    mMenu = mainWindow->menuBar()->addMenu(tr("Settings"));
    QAction* preferences = mMenu->addAction(tr("Preferences..."));
    connect(preferences, &QAction::triggered, this, &AppSettingsManager::showPreferences);
}

void AppSettingsManager::showPreferences()
{
    AppSettingsDialog dialog;
    connect(&dialog, &AppSettingsDialog::appSettingsChanged, this, &AppSettingsManager::appSettingsChanged);
    dialog.exec();
}
