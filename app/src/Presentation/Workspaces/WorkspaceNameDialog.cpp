/*
 * Builds the name dialog and ties its OK button and error label to the text in the field. An edit,
 * a new list of names and a preset text each lead to validate(), which judges the same trimmed
 * text that name() hands to the caller. What the user sees accepted is therefore what the caller
 * gets.
 */
#include "Presentation/Workspaces/WorkspaceNameDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace DalvQt::Workspaces {

namespace {
constexpr int kMinimumWidth = 300;
constexpr int kMargin = 16;
} // namespace

WorkspaceNameDialog::WorkspaceNameDialog(const QString& title, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    setMinimumWidth(kMinimumWidth);

    mNameEdit = new QLineEdit(this);
    mNameEdit->setObjectName(QStringLiteral("WorkspaceNameEdit"));
    mErrorLabel = new QLabel(tr("A workspace with this name already exists"), this);
    mErrorLabel->setObjectName(QStringLiteral("WorkspaceNameErrorLabel"));
    mErrorLabel->setStyleSheet(QStringLiteral("color: red;"));
    mErrorLabel->hide();
    mButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* form = new QFormLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    form->addRow(tr("Name:"), mNameEdit);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kMargin);
    layout->addLayout(form);
    layout->addWidget(mErrorLabel);
    layout->addWidget(mButtons);

    connect(mButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(mButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(mNameEdit, &QLineEdit::textChanged, this, [this] { validate(); });
    // The field is still empty and has emitted no textChanged, so this call is what disables OK
    // before the first edit.
    validate();
}

void WorkspaceNameDialog::setExistingNames(QStringList names)
{
    mExistingNames = std::move(names);
    validate();
}

void WorkspaceNameDialog::setName(const QString& name)
{
    mNameEdit->setText(name);
    mNameEdit->selectAll();
    validate();
}

QString WorkspaceNameDialog::name() const { return mNameEdit->text().trimmed(); }

void WorkspaceNameDialog::validate()
{
    const QString trimmed = name();
    // With "Edit" stored, " Edit " is taken but "edit" is not. Empty text does not count as taken,
    // so it disables OK without showing the error.
    const bool taken = !trimmed.isEmpty() && mExistingNames.contains(trimmed, Qt::CaseSensitive);
    mButtons->button(QDialogButtonBox::Ok)->setEnabled(!trimmed.isEmpty() && !taken);
    // isVisibleTo(this) tells whether the label is hidden in its own right; isVisible() would be
    // false until the dialog itself is shown. Resizing just when the state flips keeps the dialog
    // from changing size at each keystroke.
    if (mErrorLabel->isVisibleTo(this) != taken) {
        mErrorLabel->setVisible(taken);
        adjustSize();
    }
}

} // namespace DalvQt::Workspaces
