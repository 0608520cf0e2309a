#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QWidget;

// Qt's file dialogs started in the folder the user last worked in, remembering the folder of each
// choice in the settings file (General/lastUsedDirectory). The start folder is the last folder, or the
// home folder setting when the last one is empty or no longer exists. A cancelled dialog returns an
// empty result and changes nothing. GUI thread only; every dialog is modal.
namespace FileDialogs {

// Stores the path's folder (the path itself when it is an existing folder); an empty path changes nothing.
void rememberLastUsedDirectory(const QString& path);
// Stores the folder of a file's path without asking the file system (the file may be on a share that
// stalls); an empty path changes nothing.
void rememberFolderOfFile(const QString& filePath);
// Stores a path found to be a folder, without asking the file system again; an empty path changes nothing.
void rememberFolder(const QString& folderPath);
// Sets the start folder as the dialog's directory when there is one.
void applyLastUsedDirectory(QFileDialog& dialog);

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& filter);
// Remembers the folder of the first path.
QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& filter);
// Proposes the default name in the start folder (an absolute default name stays as it is).
// Files, folders or both: Qt's own dialog, in which Open on a selected folder chooses it (a double click still
// opens it). Remembers the folder the first path is in.
QStringList getOpenFilesOrFolders(QWidget* parent, const QString& caption, const QString& filter);
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                        const QString& defaultFileName);
QString getExistingDirectory(QWidget* parent, const QString& caption,
                             QFileDialog::Options options = QFileDialog::ShowDirsOnly);
// A save dialog whose result always ends with the extension (given with its dot, ".cube"), compared
// without regard to case: a chosen "grade.txt" comes back as "grade.txt.cube". Before an existing file
// is replaced the dialog asks, for the name that will be written.
QString getSaveFileNameWithSuffix(QWidget* parent, const QString& caption, const QString& filter,
                                  const QString& extension, const QString& defaultFileName);
// The same for a format with several extensions (".tif", ".tiff"): a result that ends with any of them
// stays as it is, any other gets the first.
QString getSaveFileNameWithSuffix(QWidget* parent, const QString& caption, const QString& filter,
                                  const QStringList& extensions, const QString& defaultFileName);
// The same with a check box below the file list (optionText, starting as *option); *option is its state when
// the dialog was accepted. Qt's own dialog, which can hold it.
QString getSaveFileNameWithSuffix(QWidget* parent, const QString& caption, const QString& filter,
                                  const QStringList& extensions, const QString& defaultFileName,
                                  const QString& optionText, bool* option);

} // namespace FileDialogs
