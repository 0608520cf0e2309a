#pragma once

#include "Presentation/AppSettings/AppSettingsDialog.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMainWindow;

// The application settings: the "Settings" menu with its "Preferences..." action, which runs a fresh
// settings dialog each time and passes on its change notification. Lives on the GUI thread.
class AppSettingsManager : public QObject {
    Q_OBJECT
public:
    explicit AppSettingsManager(QObject* parent = nullptr);
    ~AppSettingsManager() override;

    // Adds the menu once; later calls do nothing.
    void init(QMainWindow* mainWindow);

    QAction* preferencesAction() const { return mPreferences; }
    // The dialog shown now; null when none is open.
    AppSettingsDialog* dialog() const { return mDialog; }

signals:
    // A setting was written; may fire several times while the dialog is open.
    void appSettingsChanged();

private:
    // Runs the dialog modally; it is freed when it closes.
    void showPreferences();

    QAction* mPreferences = nullptr;
    QPointer<AppSettingsDialog> mDialog;
    bool mInitialised = false;
};
