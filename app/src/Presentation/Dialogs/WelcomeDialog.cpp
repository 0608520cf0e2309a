#include "Presentation/Dialogs/WelcomeDialog.h"

#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Utils/AppPaths.h"
#include "Utils/AppSettings.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QSaveFile>
#include <QUrl>

namespace {
constexpr int kMinimumWidth = 600;
constexpr const char* kAddendumResource = ":/pdfs/ULVO_Beta_Privacy_Addendum.pdf";
} // namespace

WelcomeDialog::WelcomeDialog(QWidget* parent)
    : mBox(new CustomMessageBox(CustomMessageBox::Information, tr("Welcome to the new %1").arg(applicationTitle()),
                                QString(), parent))
{
    mBox->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    mBox->setListItems({{tr("Support of ULVO Look Library"), QString()},
                        {tr("Color Panel for Look file creation and extraction"), QString()},
                        {tr("Dual Screen Mode and Workspaces"), QString()}});
    mBox->setIcon(QIcon(QPixmap(QStringLiteral(":/icons/DALV_App_Icon.png"))));
    mBox->setInformativeText(
        tr("To help improve the stability of this application, we would like to collect anonymous crash reports "
           "when errors occur. Further information see: ") +
        QStringLiteral("<a href=\"%1\" style=\"color:#3daee9; text-decoration:none;\">%2</a>")
            .arg(QLatin1String(kPrivacyLink), tr("Privacy Policy")));
    mBox->setFooterCheckBox(tr("I agree to send anonymous crash reports"), AppSettings::crashConsentAllowed());
    CustomMessageBox* box = mBox;
    mBox->addButton(
        tr("Close"),
        [box] {
            AppSettings::setCrashConsent(box->isFooterCheckBoxChecked());
            box->accept();
        },
        CustomMessageBox::Default);
    mBox->setMinimumWidth(kMinimumWidth);
    connect(mBox, &CustomMessageBox::footerLinkClicked, this, &WelcomeDialog::openPrivacyAddendum);
}

int WelcomeDialog::exec() { return mBox->exec(); }

QString WelcomeDialog::addendumPath()
{
    return AppPaths::appDataDirectory() + QLatin1Char('/') + QLatin1String(kAddendumFileName);
}

void WelcomeDialog::openPrivacyAddendum(const QString& link)
{
    if (link != QLatin1String(kPrivacyLink)) {
        return;
    }
    const QString path = addendumPath();
    bool written = false;
    QFile resource{QString::fromLatin1(kAddendumResource)};
    if (!resource.open(QIODevice::ReadOnly)) {
        qDebug("Could not open embedded PDF.");
    } else {
        // The data folder is the user's own; the copy replaces an earlier one in one rename.
        QDir().mkpath(AppPaths::appDataDirectory());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(resource.readAll()) != resource.size() || !file.commit()) {
            qDebug("Could not create temporary PDF file.");
        } else {
            written = true;
            if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
                return;
            }
            qDebug("Could not open temporary PDF file. Maybe there is no pdf viewer installed.");
        }
    }
    const QString nativePath = QDir::toNativeSeparators(path);
    CustomMessageBox::critical(nullptr, tr("The Privacy Addendum could not be opened automatically."),
                               written ? tr("Please try opening it manually. The file is located at %1.").arg(nativePath)
                                       : tr("Please try opening it manually. It could not be written to %1.")
                                             .arg(nativePath));
}
