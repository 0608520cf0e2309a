/*
 * Edits two folder settings, which take the same path: the stored value fills the line edit, then
 * a finished edit or a picked folder goes to the matching store method, which writes it and emits
 * generalSettingsChanged. Listeners are told after the write, so they can read the new value from
 * AppSettings.
 */
#include "Presentation/AppSettings/GeneralAppSettingsWidget.h"

#include "Utils/AppSettings.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The returned layout has no parent yet; addLayout in the constructor takes ownership of it. The
// edit and the button already belong to the page.
QHBoxLayout* folderRow(QLineEdit* edit, QPushButton* browse)
{
    browse->setProperty("isSecondary", true);
    auto* row = new QHBoxLayout;
    row->addWidget(edit);
    row->addSpacing(6);
    row->addWidget(browse);
    return row;
}

// Returns an empty string when the user cancels. A symbolic link is returned as picked, not as the
// folder it points to.
QString pickFolder(QWidget* parent, const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, title, start,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

} // namespace

GeneralAppSettingsWidget::GeneralAppSettingsWidget(QWidget* parent)
    : QWidget(parent)
    , mHomeDirectoryEdit(new QLineEdit(AppSettings::homeDirectory(), this))
    , mHomeDirectoryBrowse(new QPushButton(tr("Browse"), this))
    , mMyLooksRootEdit(new QLineEdit(AppSettings::myLooksRoot(), this))
    , mMyLooksRootBrowse(new QPushButton(tr("Browse"), this))
{
    mMyLooksRootEdit->setObjectName(QStringLiteral("myLooksRootLineEdit"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Home Directory"), this));
    layout->addSpacing(4);
    layout->addLayout(folderRow(mHomeDirectoryEdit, mHomeDirectoryBrowse));
    layout->addSpacing(16);
    layout->addWidget(new QLabel(tr("My Looks Root"), this));
    layout->addSpacing(4);
    layout->addLayout(folderRow(mMyLooksRootEdit, mMyLooksRootBrowse));
    layout->addStretch();

    connect(mHomeDirectoryBrowse, &QPushButton::clicked, this, &GeneralAppSettingsWidget::selectHomeDirectory);
    connect(mMyLooksRootBrowse, &QPushButton::clicked, this, &GeneralAppSettingsWidget::selectMyLooksRoot);
    // editingFinished comes on Enter or on loss of focus, not with each key, so half-typed paths
    // are not stored while typing. The direct connection stores the text before the signal
    // returns.
    connect(
        mHomeDirectoryEdit, &QLineEdit::editingFinished, mHomeDirectoryEdit,
        [this] { storeHomeDirectory(mHomeDirectoryEdit->text()); }, Qt::DirectConnection);
    connect(
        mMyLooksRootEdit, &QLineEdit::editingFinished, mMyLooksRootEdit,
        [this] { storeMyLooksRoot(mMyLooksRootEdit->text()); }, Qt::DirectConnection);
}

void GeneralAppSettingsWidget::selectHomeDirectory()
{
    const QString folder = pickFolder(this, tr("Select Home Directory"), mHomeDirectoryEdit->text());
    // A cancelled pick leaves both the field and the stored folder as they were.
    if (folder.isEmpty())
        return;
    mHomeDirectoryEdit->setText(folder);
    // setText does not emit editingFinished, so the picked folder has to be stored explicitly.
    storeHomeDirectory(folder);
}

void GeneralAppSettingsWidget::selectMyLooksRoot()
{
    const QString folder = pickFolder(this, tr("Select My Looks Root"), mMyLooksRootEdit->text());
    if (folder.isEmpty())
        return;
    mMyLooksRootEdit->setText(folder);
    storeMyLooksRoot(folder);
}

void GeneralAppSettingsWidget::storeHomeDirectory(const QString& directory)
{
    AppSettings::setHomeDirectory(directory);
    emit generalSettingsChanged();
}

void GeneralAppSettingsWidget::storeMyLooksRoot(const QString& directory)
{
    // The text is passed on as it stands, so an emptied field stores an empty string.
    AppSettings::setMyLooksRoot(directory);
    emit generalSettingsChanged();
}
