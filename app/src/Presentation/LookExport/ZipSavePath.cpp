/*
 * Asks for a zip path in a save dialog, checks the suffix, then asks before an existing file is
 * replaced. The folder is remembered only after both checks have passed, and nothing is written
 * here.
 */
#include "Presentation/LookExport/ZipSavePath.h"

#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Utils/FileDialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace ZipSavePath {

namespace {

QString text(const char* source) { return QCoreApplication::translate("ZipSavePath", source); }

} // namespace

Choice ask(QWidget* parent, const QString& caption)
{
    QFileDialog dialog(parent, caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    FileDialogs::applyLastUsedDirectory(dialog);
    dialog.setNameFilter(QStringLiteral("ZIP Archive (*.zip)"));
    // Qt adds this only to a name without a suffix: "look" becomes "look.zip", while "look.txt"
    // stays and ends as WrongSuffix below.
    dialog.setDefaultSuffix(QStringLiteral("zip"));
    // The application's own question below replaces Qt's.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString path = dialog.selectedFiles().first();
    if (QFileInfo(path).suffix().toLower() != QLatin1String("zip"))
        return {Outcome::WrongSuffix, QString()};
    // A refusal returns the default Choice, which is Cancelled with an empty path.
    if (!confirmReplace(parent, path))
        return {};
    FileDialogs::rememberLastUsedDirectory(path);
    return {Outcome::Chosen, path};
}

bool confirmReplace(QWidget* parent, const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is gone, so the second test
    // makes such a link count as occupied.
    if (!info.exists() && !info.isSymLink())
        return true;
    CustomMessageBox box(CustomMessageBox::Question, text("Replace Archive?"),
                         text("\"%1\" already exists.").arg(info.fileName()), parent);
    box.setInformativeText(text("Do you want to replace it?"));
    // Stays false unless the Replace button runs its handler, so closing the box in another way
    // keeps the file.
    bool replace = false;
    box.addButton(text("Cancel"), [&box] { box.reject(); }, CustomMessageBox::Plain);
    box.addButton(
        text("Replace"),
        [&box, &replace] {
            replace = true;
            box.accept();
        },
        CustomMessageBox::Danger);
    box.exec();
    return replace;
}

} // namespace ZipSavePath
