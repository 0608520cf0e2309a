#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

// The home folder and the My Looks root, each a line edit with a Browse button. A finished edit
// or a picked folder is stored at once, unchecked, and announced.
class GeneralAppSettingsWidget : public QWidget {
    Q_OBJECT
public:
    explicit GeneralAppSettingsWidget(QWidget* parent = nullptr);

signals:
    void generalSettingsChanged();

public slots:
    void selectHomeDirectory();
    void selectMyLooksRoot();

private:
    void storeHomeDirectory(const QString& directory);
    void storeMyLooksRoot(const QString& directory);

    QLineEdit* mHomeDirectoryEdit;
    QPushButton* mHomeDirectoryBrowse;
    QLineEdit* mMyLooksRootEdit;
    QPushButton* mMyLooksRootBrowse;
};
