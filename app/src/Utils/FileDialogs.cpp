#include "Utils/FileDialogs.h"

#include "Utils/AppSettings.h"

#include <QDir>
#include <QCheckBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLineEdit>

#include <algorithm>
#include <utility>

namespace FileDialogs {

namespace {

// The last folder while it exists; a deleted or unmounted one falls back like an empty one.
QString startDirectory()
{
    const QString last = AppSettings::lastUsedDirectory();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString home = AppSettings::homeDirectory();
    if (!home.isEmpty() && QFileInfo(home).isDir())
        return home;
    return QString();
}

// A save dialog whose result gets the first extension unless it ends with one of them. The dialog's
// question before replacing a file is asked for the file that will be written: a typed name that gets
// the extension is selected with it before the dialog accepts.
class SuffixSaveDialog : public QFileDialog {
public:
    SuffixSaveDialog(QWidget* parent, const QString& caption, QStringList extensions)
        : QFileDialog(parent, caption, QString(), QString())
        , mExtensions(std::move(extensions))
    {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        setDefaultSuffix(mExtensions.value(0).mid(1));
    }

    QString withSuffix(const QString& path) const
    {
        const bool hasOne = std::any_of(mExtensions.cbegin(), mExtensions.cend(),
            [&](const QString& extension) { return path.endsWith(extension, Qt::CaseInsensitive); });
        return hasOne ? path : path + mExtensions.value(0);
    }

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && !QFileInfo(files.first()).isDir()) {
            const QString written = withSuffix(files.first());
            if (written != files.first())
                selectFile(written);
        }
        QFileDialog::accept();
    }

private:
    const QStringList mExtensions;
};

// An open dialog for existing files whose Open button also takes the folders selected, where Qt's own
// would only enter them. Whether a path is a folder is asked of the dialog's model, which has read it.
class FilesOrFoldersDialog : public QFileDialog {
public:
    FilesOrFoldersDialog(QWidget* parent, const QString& caption, const QString& filter)
        : QFileDialog(parent, caption, QString(), filter)
    {
        setOption(QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(QFileDialog::ExistingFiles);
    }

    void accept() override
    {
        const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // ".." typed moves up, as in Qt's dialog.
        if (name != nullptr && name->text().trimmed() == QLatin1String("..")) {
            QFileDialog::accept();
            return;
        }
        const QStringList paths = selectedFiles();
        const auto* model = findChild<QFileSystemModel*>();
        const bool anyFolder = model != nullptr && std::any_of(paths.cbegin(), paths.cend(), [&](const QString& path) {
            const QModelIndex index = model->index(path);
            return index.isValid() && model->isDir(index);
        });
        if (!anyFolder) {
            QFileDialog::accept();
            return;
        }
        mChosen = paths;
        QDialog::accept();
    }

    // The folders and files accepted; Qt's own result when no folder was among them.
    QStringList chosen() const { return mChosen.isEmpty() ? selectedFiles() : mChosen; }

private:
    QStringList mChosen;
};

} // namespace

void rememberLastUsedDirectory(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (!folder.isEmpty())
        AppSettings::setLastUsedDirectory(folder);
}

void rememberFolderOfFile(const QString& filePath)
{
    if (filePath.isEmpty())
        return;
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!folder.isEmpty())
        AppSettings::setLastUsedDirectory(folder);
}

void rememberFolder(const QString& folderPath)
{
    if (folderPath.isEmpty())
        return;
    const QString folder = QFileInfo(folderPath).absoluteFilePath();
    if (!folder.isEmpty())
        AppSettings::setLastUsedDirectory(folder);
}

void applyLastUsedDirectory(QFileDialog& dialog)
{
    const QString folder = startDirectory();
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
}

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& filter)
{
    const QString path = QFileDialog::getOpenFileName(parent, caption, startDirectory(), filter);
    rememberLastUsedDirectory(path);
    return path;
}

QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& filter)
{
    const QStringList paths = QFileDialog::getOpenFileNames(parent, caption, startDirectory(), filter);
    if (!paths.isEmpty())
        rememberLastUsedDirectory(paths.first());
    return paths;
}

QStringList getOpenFilesOrFolders(QWidget* parent, const QString& caption, const QString& filter)
{
    FilesOrFoldersDialog dialog(parent, caption, filter);
    applyLastUsedDirectory(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList paths = dialog.chosen();
    // The folder the first one is in, for a folder too: the one the user was looking into.
    if (!paths.isEmpty())
        rememberFolderOfFile(paths.first());
    return paths;
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& filter, const QString& defaultFileName)
{
    const QString folder = startDirectory();
    QString start = folder;
    if (!defaultFileName.isEmpty())
        start = folder.isEmpty() ? defaultFileName : QDir(folder).filePath(defaultFileName);
    const QString path = QFileDialog::getSaveFileName(parent, caption, start, filter);
    rememberLastUsedDirectory(path);
    return path;
}

QString getExistingDirectory(QWidget* parent, const QString& caption, QFileDialog::Options options)
{
    const QString path = QFileDialog::getExistingDirectory(parent, caption, startDirectory(), options);
    rememberLastUsedDirectory(path);
    return path;
}

namespace {

// Starts in the folder used last; the chosen path with its suffix, remembered, or empty when cancelled.
QString runSaveDialog(SuffixSaveDialog& dialog, const QString& filter, const QString& defaultFileName)
{
    applyLastUsedDirectory(dialog);
    dialog.setNameFilter(filter);
    if (!defaultFileName.isEmpty())
        dialog.selectFile(defaultFileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString path = dialog.withSuffix(dialog.selectedFiles().first());
    rememberLastUsedDirectory(path);
    return path;
}

} // namespace

QString getSaveFileNameWithSuffix(QWidget* parent, const QString& caption, const QString& filter,
    const QString& extension, const QString& defaultFileName)
{
    return getSaveFileNameWithSuffix(parent, caption, filter, QStringList{extension}, defaultFileName);
}

QString getSaveFileNameWithSuffix(QWidget* parent, const QString& caption, const QString& filter,
    const QStringList& extensions, const QString& defaultFileName, const QString& optionText, bool* option)
{
    SuffixSaveDialog dialog(parent, caption, extensions);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* box = new QCheckBox(optionText, &dialog);
    box->setObjectName(QStringLiteral("SaveDialogOption"));
    box->setChecked(option != nullptr && *option);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
    } else if (dialog.layout() != nullptr) {
        dialog.layout()->addWidget(box);
    }
    const QString path = runSaveDialog(dialog, filter, defaultFileName);
    if (!path.isEmpty() && option != nullptr)
        *option = box->isChecked();
    return path;
}

QString getSaveFileNameWithSuffix(QWidget* parent, const QString& caption, const QString& filter,
    const QStringList& extensions, const QString& defaultFileName)
{
    SuffixSaveDialog dialog(parent, caption, extensions);
    return runSaveDialog(dialog, filter, defaultFileName);
}

} // namespace FileDialogs
