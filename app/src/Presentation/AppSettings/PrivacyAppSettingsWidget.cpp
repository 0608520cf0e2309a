/*
 * Shows the stored crash-report consent as a check box and hands each toggle to AppSettings.
 */
#include "Presentation/AppSettings/PrivacyAppSettingsWidget.h"

#include "Utils/AppSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

PrivacyAppSettingsWidget::PrivacyAppSettingsWidget(QWidget* parent)
    : QWidget(parent)
    , mCrashReportCheckBox(new QCheckBox(tr("Allow sending crash reports to improve software stability"), this))
{
    auto* title = new QLabel(tr("Crash Reporting"), this);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    mCrashReportCheckBox->setChecked(AppSettings::crashConsentAllowed());

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addSpacing(4);
    layout->addWidget(mCrashReportCheckBox);
    layout->addStretch();

    // Connected after setChecked, so showing the stored state does not count as a decision by the
    // user and writes nothing. The page keeps no copy of the consent.
    connect(mCrashReportCheckBox, &QCheckBox::toggled, this, [](bool checked) { AppSettings::setCrashConsent(checked); });
}
