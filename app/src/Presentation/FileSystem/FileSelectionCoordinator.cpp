/*
 * Stores each path before announcing it, because FileSelectionModel's slots read it back through
 * the getters to compare it with their own.
 */
#include "Presentation/FileSystem/FileSelectionCoordinator.h"

void FileSelectionCoordinator::setLastSelectedClipPath(const QString& path)
{
    if (path == mLastSelectedClipPath)
        return;
    mLastSelectedClipPath = path;
    emit lastSelectedClipPathChanged(path);
}

void FileSelectionCoordinator::setLastSelectedDirPath(const QString& path)
{
    if (path == mLastSelectedDirPath)
        return;
    mLastSelectedDirPath = path;
    emit lastSelectedDirPathChanged(path);
}
