#include "Presentation/Dialogs/ErrorDialog.h"

#include "ui_ErrorDialog.h"

#include "Presentation/Style/Icons.h"
#include "Utils/AppPaths.h"
#include "Utils/UiHelpers.h"

#include <QFontDatabase>

namespace {

QFont dialogFont(const char* style)
{
    return QFontDatabase::font(QStringLiteral("Roboto"), QLatin1String(style), scaledFontSize(12));
}

} // namespace

ErrorDialog::ErrorDialog(QWidget* parent, const QString& header, const QString& text, const QString& enumeration,
    const QString& advice)
    : QDialog(parent)
    , mUi(std::make_unique<Ui::ErrorDialogDesign>())
{
    mUi->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(tr(AppPaths::kDisplayName));

    mUi->Header->setFont(dialogFont("Bold"));
    mUi->Enumeration->setFont(dialogFont("Bold"));
    mUi->Text->setFont(dialogFont("Regular"));
    mUi->Advise->setFont(dialogFont("Regular"));

    mUi->Icon->setPixmap(Icons::warning().pixmap(mUi->Icon->size(), QIcon::Normal, QIcon::Off));

    mUi->Header->setText(header);
    mUi->Text->setText(text);
    mUi->Enumeration->setText(enumeration);
    mUi->Advise->setText(advice);
}

ErrorDialog::~ErrorDialog() = default;
