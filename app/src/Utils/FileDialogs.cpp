#include "Utils/FileDialogs.h"

#include "Utils/AppSettings.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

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

QString getSaveFileNameWithSuffix(QWidget* parent, const QString& caption, const QString& filter,
    const QString& extension, const QString& defaultFileName)
{
    return getSaveFileNameWithSuffix(parent, caption, filter, QStringList{extension}, defaultFileName);
}

QString getSaveFileNameWithSuffix(QWidget* parent, const QString& caption, const QString& filter,
    const QStringList& extensions, const QString& defaultFileName)
{
    const QString first = extensions.value(0);
    QFileDialog dialog(parent, caption, QString(), QString());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    applyLastUsedDirectory(dialog);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(first.mid(1));
    if (!defaultFileName.isEmpty())
        dialog.selectFile(defaultFileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    QString path = dialog.selectedFiles().first();
    const bool hasOne = std::any_of(extensions.cbegin(), extensions.cend(),
        [&](const QString& extension) { return path.endsWith(extension, Qt::CaseInsensitive); });
    if (!hasOne)
        path += first;
    rememberLastUsedDirectory(path);
    return path;
}

} // namespace FileDialogs
