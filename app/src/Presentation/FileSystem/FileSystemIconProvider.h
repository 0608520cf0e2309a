#pragma once

#include <QAbstractFileIconProvider>
#include <QIcon>

// Folder and file icons and type names for the file browser's models, from the entry kind and suffix
// alone: no file is read to learn its MIME type (the default provider does so for every unknown suffix,
// on the GUI thread, which stalls it for seconds on a folder of frame files). Clip rows get their icons
// from the proxy model. GUI thread.
class FileSystemIconProvider : public QAbstractFileIconProvider {
public:
    FileSystemIconProvider();

    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

    // The one instance the file browser's models share; it lives until the program ends.
    static FileSystemIconProvider* shared();

private:
    mutable QIcon mFolder;
    mutable QIcon mFile;
};
