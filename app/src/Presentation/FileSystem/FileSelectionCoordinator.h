#pragma once

#include <QObject>
#include <QString>

// The file and the folder last selected in any of the file browser's trees, shared by their selection
// models. GUI thread.
class FileSelectionCoordinator : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Store the path and tell the selection models, only when it differs from the stored one.
    void setLastSelectedClipPath(const QString& path);
    void setLastSelectedDirPath(const QString& path);
    QString lastSelectedClipPath() const { return mLastSelectedClipPath; }
    QString lastSelectedDirPath() const { return mLastSelectedDirPath; }

signals:
    void lastSelectedClipPathChanged(QString path);
    void lastSelectedDirPathChanged(QString path);

private:
    QString mLastSelectedClipPath;
    QString mLastSelectedDirPath;
};
