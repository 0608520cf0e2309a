/*
 * Builds the tabbed settings window and passes the change signals of its General and Viewer pages
 * on as one appSettingsChanged. The Privacy page is not connected to that signal. The pages load
 * and store their own values, so the dialog has nothing to collect on accept or to undo on reject.
 */
#include "Presentation/AppSettings/AppSettingsDialog.h"

#include "Presentation/AppSettings/GeneralAppSettingsWidget.h"
#include "Presentation/AppSettings/PrivacyAppSettingsWidget.h"
#include "Presentation/AppSettings/ViewerAppSettingsWidget.h"

#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

AppSettingsDialog::AppSettingsDialog(QWidget* parent)
    : QDialog(parent)
    , mTabs(new QTabWidget(this))
    , mGeneral(new GeneralAppSettingsWidget(mTabs))
    , mPrivacy(new PrivacyAppSettingsWidget(mTabs))
{
    setWindowTitle(tr("Settings"));
    setMinimumSize(500, 170);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mTabs);
    layout->addSpacing(12);
    layout->addWidget(buttons);

    mTabs->addTab(mGeneral, tr("General"));
    connect(mGeneral, &GeneralAppSettingsWidget::generalSettingsChanged, this, &AppSettingsDialog::appSettingsChanged);
    mTabs->addTab(mPrivacy, tr("Privacy"));
    // Needs no member: the tab widget owns the page, and it is used just for the connection below.
    auto* viewer = new ViewerAppSettingsWidget(mTabs);
    mTabs->addTab(viewer, tr("Viewer"));
    connect(viewer, &ViewerAppSettingsWidget::viewerSettingsChanged, this, &AppSettingsDialog::appSettingsChanged);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}
