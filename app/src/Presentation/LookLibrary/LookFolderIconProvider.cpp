/*
 * Fetches two icons from the application style once, which requires an existing QApplication, and
 * answers icon and type queries from these and the file information alone.
 */
#include "Presentation/LookLibrary/LookFolderIconProvider.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyle>

LookFolderIconProvider::LookFolderIconProvider()
    : mFolder(QApplication::style()->standardIcon(QStyle::SP_DirIcon))
    , mFile(QApplication::style()->standardIcon(QStyle::SP_FileIcon))
{
}

QIcon LookFolderIconProvider::icon(IconType type) const
{
    // Every type other than File, drives included, gets the folder icon.
    return type == File ? mFile : mFolder;
}

QIcon LookFolderIconProvider::icon(const QFileInfo& info) const
{
    return info.isDir() ? mFolder : mFile;
}

QString LookFolderIconProvider::type(const QFileInfo& info) const
{
    if (info.isDir())
        return QStringLiteral("Folder");
    // "a.zorv" gives "ZORV File".
    return info.suffix().isEmpty() ? QStringLiteral("File") : info.suffix().toUpper() + QStringLiteral(" File");
}
