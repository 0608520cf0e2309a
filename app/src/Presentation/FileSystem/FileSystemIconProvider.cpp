#include "Presentation/FileSystem/FileSystemIconProvider.h"

#include <QFileInfo>

FileSystemIconProvider::FileSystemIconProvider() = default;

QIcon FileSystemIconProvider::icon(IconType type) const
{
    return QAbstractFileIconProvider::icon(type);
}

QIcon FileSystemIconProvider::icon(const QFileInfo& info) const
{
    if (info.isDir()) {
        if (mFolder.isNull())
            mFolder = QAbstractFileIconProvider::icon(QAbstractFileIconProvider::Folder);
        return mFolder;
    }
    if (mFile.isNull())
        mFile = QAbstractFileIconProvider::icon(QAbstractFileIconProvider::File);
    return mFile;
}

QString FileSystemIconProvider::type(const QFileInfo& info) const
{
    if (info.isDir())
        return QStringLiteral("Folder");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
}

FileSystemIconProvider* FileSystemIconProvider::shared()
{
    static FileSystemIconProvider* const instance = new FileSystemIconProvider();
    return instance;
}
