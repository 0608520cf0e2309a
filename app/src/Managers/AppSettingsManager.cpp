/*
 * Adds the preferences action to the window's menu bar and runs a new modal dialog at each
 * trigger, relaying its change signal.
 */
#include "Managers/AppSettingsManager.h"

#include "Presentation/AppSettings/AppSettingsDialog.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <memory>

AppSettingsManager::AppSettingsManager(QObject* parent)
    : QObject(parent)
{
}

AppSettingsManager::~AppSettingsManager() = default;

void AppSettingsManager::init(QMainWindow* mainWindow)
{
    if (mInitialised || !mainWindow)
        return;
    QMenu* menu = mainWindow->menuBar()->addMenu(tr("Settings"));
    mPreferences = new QAction(tr("Preferences..."), this);
    menu->addAction(mPreferences);
    connect(mPreferences, &QAction::triggered, this, &AppSettingsManager::showPreferences);
    mInitialised = true;
}

void AppSettingsManager::showPreferences()
{
    const auto dialog = std::make_unique<AppSettingsDialog>();
    // exec() returns once the dialog has closed; leaving the function then deletes it, and the
    // QPointer becomes null by itself.
    mDialog = dialog.get();
    connect(dialog.get(), &AppSettingsDialog::appSettingsChanged, this, &AppSettingsManager::appSettingsChanged);
    dialog->exec();
}
