/*
 * Collects the paths of two optional metadata zips and of the archive to write, and hands them
 * back from run() once the dialog is accepted. The read-only line edits are themselves the store
 * for the zip paths: browse() fills them unchecked, and onSaveAs() validates SDR, then HDR, then
 * asks for the output path. A failed check or an abandoned save prompt leaves the dialog open with
 * its entries intact, so accept() is reached only with mOutputPath already set.
 */
#include "Presentation/LookExport/CustomLutMetadataDialog.h"

#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/LookExport/ZipSavePath.h"
#include "Presentation/Style/Icons.h"
#include "Utils/FileDialogs.h"

#include <QColor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

CustomLutMetadataDialog::CustomLutMetadataDialog(QWidget* parent)
    : QDialog(parent), mSdrEdit(new QLineEdit(this)), mHdrEdit(new QLineEdit(this)), mErrorLabel(new QLabel(this))
{
    setWindowTitle(tr("Select Metadata Files"));
    setMinimumWidth(500);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(15);

    auto* hint = new QLabel(tr("Select optional ZIP files (max. 5 MB) for the Display Render Transforms."), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    // Both rows share this builder; the member pointer ties each row's button to its own browse
    // slot.
    const auto addRow = [this, layout](const QString& label, QLineEdit* field, void (CustomLutMetadataDialog::*browse)()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(new QLabel(label, this));
        auto* help = new QToolButton(this);
        help->setIcon(Icons::help());
        help->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(help, &QToolButton::clicked, this, &CustomLutMetadataDialog::onShowHelp);
        row->addWidget(help);
        row->addSpacing(15);
        // Read-only, so the text comes only from browse() and an empty field reliably means that
        // no file was chosen.
        field->setReadOnly(true);
        field->setPlaceholderText(tr("Optional"));
        row->addWidget(field, 1);
        row->addSpacing(5);
        auto* button = new QPushButton(tr("Browse..."), this);
        // Without auto-default, Enter stays with the default button Save As instead of opening a
        // file dialog.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, browse);
        row->addWidget(button);
        layout->addLayout(row);
    };
    addRow(tr("SDR Metadata (*.zip):"), mSdrEdit, &CustomLutMetadataDialog::onBrowseSdr);
    addRow(tr("HDR Metadata (*.zip):"), mHdrEdit, &CustomLutMetadataDialog::onBrowseHdr);

    mErrorLabel->setStyleSheet(QStringLiteral("color: ") + QColor(255, 0, 0).name() + QStringLiteral(";"));
    mErrorLabel->hide();
    layout->addWidget(mErrorLabel);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* saveAs = new QPushButton(tr("Save As..."), this);
    saveAs->setDefault(true);
    connect(saveAs, &QPushButton::clicked, this, &CustomLutMetadataDialog::onSaveAs);
    buttons->addWidget(saveAs);
    layout->addLayout(buttons);
}

std::optional<CustomLutMetadataDialog::Selection> CustomLutMetadataDialog::run()
{
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    // The edits outlive exec(), so their text can still be read here; empty strings stand for
    // skipped zips.
    return Selection{mSdrEdit->text(), mHdrEdit->text(), mOutputPath};
}

void CustomLutMetadataDialog::onBrowseSdr() { browse(mSdrEdit, tr("Select SDR AMF ZIP File")); }

void CustomLutMetadataDialog::onBrowseHdr() { browse(mHdrEdit, tr("Select HDR AMF ZIP File")); }

void CustomLutMetadataDialog::browse(QLineEdit* field, const QString& caption)
{
    const QString path = FileDialogs::getOpenFileName(this, caption, tr("ZIP Files (*.zip)"));
    // An empty path counts as no choice: the earlier file and a visible error both stay.
    if (path.isEmpty())
        return;
    field->setText(path);
    // The shown error may concern the file just replaced; the new one is not checked until Save
    // As.
    mErrorLabel->hide();
}

void CustomLutMetadataDialog::onSaveAs()
{
    // Empty fields skip the check because both zips are optional. With two bad files only the SDR
    // message appears, since the first failure returns.
    if (!mSdrEdit->text().isEmpty() && !validateZipFile(mSdrEdit->text(), QStringLiteral("SDR")))
        return;
    if (!mHdrEdit->text().isEmpty() && !validateZipFile(mHdrEdit->text(), QStringLiteral("HDR")))
        return;
    const QString path = askOutputPath();
    if (path.isEmpty())
        return;
    // Stored before accept(), because run() reads it as soon as exec() returns.
    mOutputPath = path;
    accept();
}

bool CustomLutMetadataDialog::validateZipFile(const QString& path, const QString& side)
{
    const QFileInfo info(path);
    // A folder named like a zip is no file to attach.
    if (!info.isFile()) {
        showError(tr("%1 file does not exist.").arg(side));
        return false;
    }
    // Only the part after the last dot counts: "look.v2.ZIP" passes, "look.zip.bak" does not.
    if (info.suffix().toLower() != QLatin1String("zip")) {
        showError(tr("%1 file must be a ZIP file.").arg(side));
        return false;
    }
    // The limit itself is allowed: 5242880 bytes pass, 5242881 are refused.
    if (info.size() > kMaxMetadataBytes) {
        showError(tr("%1 file exceeds maximum size of 5 MB.").arg(side));
        return false;
    }
    return true;
}

QString CustomLutMetadataDialog::askOutputPath()
{
    // Only a wrong suffix gets a message; every outcome other than Chosen returns an empty path,
    // which keeps the dialog open.
    const ZipSavePath::Choice choice = ZipSavePath::ask(this, tr("Save Look Export"));
    if (choice.outcome == ZipSavePath::Outcome::WrongSuffix)
        showError(tr("Only .zip files allowed."));
    return choice.outcome == ZipSavePath::Outcome::Chosen ? choice.path : QString();
}

void CustomLutMetadataDialog::showError(const QString& text)
{
    mErrorLabel->setText(text);
    mErrorLabel->show();
}

void CustomLutMetadataDialog::onShowHelp()
{
    auto* box = new CustomMessageBox(CustomMessageBox::Information, tr("Custom Color Management Metadata"),
                                     tr("Each ZIP file could contain multiple look metadata files:"), this);
    box->setListItems({{tr("ACES Metadata File (AMF)"),
                        tr("Academy Color Encoding System metadata for color pipeline configuration")},
                       {tr("Common LUT Format (CLF)"),
                        tr("Standardized format for Look-Up Tables and color transformations")}});
    box->addButton(tr("OK"), [box] { box->accept(); }, CustomMessageBox::Default);
    // The box is a child of this dialog and could be destroyed with it while exec() runs its event
    // loop. The guard then turns null and the delete does nothing.
    const QPointer<CustomMessageBox> guard(box);
    box->exec();
    delete guard.data();
}
