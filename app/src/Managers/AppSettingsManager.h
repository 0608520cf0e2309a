#pragma once

#include <QObject>

class QMainWindow;
class QMenu;

// The application settings: the "Settings" menu with its Preferences action, which runs the settings
// dialog and passes on its change notification. Lives on the GUI thread.
class AppSettingsManager : public QObject {
    Q_OBJECT
public:
    explicit AppSettingsManager(QObject* parent = nullptr);
    ~AppSettingsManager() override;

    // Adds the menu once; later calls do nothing.
    void init(QMainWindow* mainWindow);

signals:
    void appSettingsChanged();

private:
    void showPreferences();

    QMenu* mMenu = nullptr;
};
