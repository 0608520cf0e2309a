/*
 * Keeps one tree's selection in step with the other trees sharing the coordinator. A selection
 * made here is recorded as this model's last clip or folder and then passed on, and the
 * coordinator's signal comes back to this model as well. A slot that finds its own record equal to
 * the coordinator's path leaves the selection alone; otherwise another tree has taken over, and
 * the selection here is cleared.
 */
#include "Presentation/FileSystem/FileSelectionModel.h"

#include "Presentation/FileSystem/FileSelectionCoordinator.h"
#include "Presentation/FileSystem/TreePathFinder.h"

#include <QAbstractProxyModel>
#include <QFileSystemModel>
#include <QSignalBlocker>

FileSelectionModel::FileSelectionModel(QAbstractItemModel* model, FileSelectionCoordinator* coordinator, QObject* parent)
    : QItemSelectionModel(model, parent)
    , mCoordinator(coordinator)
{
    connect(this, &QItemSelectionModel::selectionChanged, this, &FileSelectionModel::onSelectionChanged);
    connect(mCoordinator, &FileSelectionCoordinator::lastSelectedClipPathChanged, this,
        &FileSelectionModel::onCoordinatorClipChanged, Qt::DirectConnection);
    connect(mCoordinator, &FileSelectionCoordinator::lastSelectedDirPathChanged, this,
        &FileSelectionModel::onCoordinatorDirChanged, Qt::DirectConnection);
}

const QFileSystemModel* FileSelectionModel::fileSystemModel() const
{
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model()))
        return qobject_cast<const QFileSystemModel*>(proxy->sourceModel());
    return qobject_cast<const QFileSystemModel*>(model());
}

QModelIndex FileSelectionModel::rowOf(const QString& path) const
{
    const QFileSystemModel* files = fileSystemModel();
    if (files == nullptr || path.isEmpty())
        return {};
    // Among the rows listed: QFileSystemModel::index(path) would add a row for a file made again since.
    const QModelIndex source = TreePathFinder::listedRow(*files, path);
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model()))
        return proxy->mapFromSource(source);
    return source;
}

// Adds the row to the selection instead of replacing it, so a clip and a folder can stay selected
// together. onSelectionChanged() calls this itself and must not take the added row for a new
// choice.
void FileSelectionModel::reselect(const QModelIndex& row)
{
    if (!row.isValid())
        return;
    const QSignalBlocker blocker(this);
    mUpdating = true;
    select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    mUpdating = false;
}

void FileSelectionModel::onSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    // A change that only deselects leaves the recorded paths as they are.
    if (mUpdating || selected.indexes().isEmpty())
        return;
    const QModelIndex first = selected.indexes().first();
    const QFileSystemModel* files = fileSystemModel();
    if (files == nullptr)
        return;
    QModelIndex source = first;
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model()))
        source = proxy->mapToSource(first);
    if (!source.isValid())
        return;
    const QString path = files->filePath(source);
    if (files->isDir(source)) {
        // Recorded first: the connection is direct, so onCoordinatorDirChanged() runs inside the
        // setter below and would clear this very selection.
        mLastFolderPath = path;
        mCoordinator->setLastSelectedDirPath(path);
        // Selecting a folder may have deselected the clip; it is selected again while it is still
        // the last clip of all trees.
        if (!mLastClipPath.isEmpty() && mLastClipPath == mCoordinator->lastSelectedClipPath())
            reselect(rowOf(mLastClipPath));
        return;
    }
    mLastClipPath = path;
    mCoordinator->setLastSelectedClipPath(path);
}

void FileSelectionModel::onCoordinatorClipChanged(QString)
{
    if (mLastClipPath == mCoordinator->lastSelectedClipPath())
        return;
    mLastClipPath.clear();
    // This drops a selected folder too. The selectionChanged it causes has nothing newly selected,
    // so onSelectionChanged() ignores it.
    clearSelection();
}

void FileSelectionModel::onCoordinatorDirChanged(QString)
{
    if (mLastFolderPath == mCoordinator->lastSelectedDirPath())
        return;
    clearSelection();
    mLastFolderPath.clear();
    // Only the folder choice moved to another tree; a clip recorded here is still this tree's, so
    // it is put back after the clearing.
    if (!mLastClipPath.isEmpty())
        reselect(rowOf(mLastClipPath));
}
