#pragma once

#include <QItemSelectionModel>
#include <QString>

class FileSelectionCoordinator;
class QFileSystemModel;

// The selection of one file browser tree, kept in step with the others through the coordinator: the
// tree holding the current clip keeps its row highlighted, and only the folder selected last is
// highlighted in any tree. Its own re-selections are made with signals blocked. GUI thread.
class FileSelectionModel : public QItemSelectionModel {
    Q_OBJECT

public:
    FileSelectionModel(QAbstractItemModel* model, FileSelectionCoordinator* coordinator, QObject* parent = nullptr);

    QString lastClipPath() const { return mLastClipPath; }
    QString lastFolderPath() const { return mLastFolderPath; }

public slots:
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onCoordinatorClipChanged(QString path);
    void onCoordinatorDirChanged(QString path);

private:
    const QFileSystemModel* fileSystemModel() const;
    // The path's row in this tree (invalid when the tree does not show it).
    QModelIndex rowOf(const QString& path) const;
    void reselect(const QModelIndex& row);

    FileSelectionCoordinator* mCoordinator;
    bool mUpdating = false;
    QString mLastClipPath;
    QString mLastFolderPath;
};
