#pragma once

#include <QDialog>

class GeneralAppSettingsWidget;
class PrivacyAppSettingsWidget;
class QTabWidget;

// The preferences: General (home folder, My Looks root), Privacy (crash-report consent) and Viewer
// (zebra levels). Every
// change is stored the moment it is made; OK and Cancel only close the dialog. GUI thread only.
class AppSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit AppSettingsDialog(QWidget* parent = nullptr);

signals:
    // A general setting was written.
    void appSettingsChanged();

private:
    QTabWidget* mTabs;
    GeneralAppSettingsWidget* mGeneral;
    PrivacyAppSettingsWidget* mPrivacy;
};
