#pragma once

#include <QAbstractFileIconProvider>
#include <QIcon>

// Icons and type names of the look library folders without the MIME database: the file-system model
// asks for them on the GUI thread for every file it reports, which stalled the panels when a large
// folder arrived. Folders get the style's folder icon, files the style's file icon. Made on the GUI
// thread; afterwards read-only and safe to call from the model's gatherer thread.
class LookFolderIconProvider : public QAbstractFileIconProvider {
public:
    LookFolderIconProvider();

    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

private:
    QIcon mFolder;
    QIcon mFile;
};
