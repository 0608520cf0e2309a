/*
 * Builds a modal form with a combo of look sources and two read-only fields for metadata zip
 * paths. The constructor creates the widgets first, then fills the combo, then sets the state of
 * the metadata block, because the last two steps work on widgets that must already exist. The
 * chosen look is not cached: each query takes the id stored in the current combo item and resolves
 * it through the coordinator again. Picking another source runs the same state update as
 * construction, so the metadata block follows the kind of the selected look.
 */
#include "Presentation/LookExport/ExportLookDialog.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Core/Look/ILookSource.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/LookExport/LookSourceLookup.h"
#include "Presentation/Style/Icons.h"
#include "Utils/FileDialogs.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace DalvQt::Presentation {

namespace {

const QString kOptional = QStringLiteral("Optional");
// Shown only as a placeholder, so the field's text stays empty and the path getter still tells a
// newly picked file from one the look already carries.
const QString kAttached = QStringLiteral("Already attached — browse to replace");

// Wraps the member call because fillLookSourceCombo takes a plain function pointer on a source
// reference.
bool isAvailable(const Look::ILookSource& source)
{
    return source.isAvailable();
}

} // namespace

ExportLookDialog::ExportLookDialog(Look::LookSourceCoordinator* coordinator, QWidget* parent)
    : QDialog(parent)
    , mCoordinator(coordinator)
{
    setWindowTitle(tr("Export Look"));
    setMinimumWidth(500);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(15);

    auto* sourceRow = new QHBoxLayout();
    sourceRow->addWidget(new QLabel(tr("Look Source:"), this));
    sourceRow->addSpacing(15);
    mLookSource = new QComboBox(this);
    mLookSource->setObjectName(QStringLiteral("lookSourceCombo"));
    sourceRow->addWidget(mLookSource, 1);
    layout->addLayout(sourceRow);

    auto* headerRow = new QHBoxLayout();
    auto* header = new QLabel(tr("DRT Metadata"), this);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    headerRow->addWidget(header);
    headerRow->addSpacing(10);
    headerRow->addWidget(line, 1);
    layout->addLayout(headerRow);

    auto* block = new QVBoxLayout();
    block->setContentsMargins(12, 0, 0, 0);
    block->setSpacing(15);
    auto* hint = new QLabel(tr("Select optional ZIP files (max. 5 MB) for the Display Render Transforms."), this);
    hint->setWordWrap(true);
    block->addWidget(hint);
    // Must be set before the rows are added: addMetadataRow appends its widgets to this list, and
    // a later assignment would drop them from the joint enabling.
    mMetadataWidgets = {header, line, hint};
    mSdrMetadata = addMetadataRow(block, tr("SDR Metadata (*.zip):"), tr("Select SDR AMF ZIP File"));
    mSdrMetadata->setObjectName(QStringLiteral("sdrMetadataEdit"));
    mHdrMetadata = addMetadataRow(block, tr("HDR Metadata (*.zip):"), tr("Select HDR AMF ZIP File"));
    mHdrMetadata->setObjectName(QStringLiteral("hdrMetadataEdit"));
    layout->addLayout(block);

    layout->addStretch();
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"), this);
    auto* exportButton = new QPushButton(tr("Export"), this);
    exportButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(exportButton);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(exportButton, &QPushButton::clicked, this, &QDialog::accept);

    // The activated signal comes only from a choice by the user, not from setCurrentIndex, which
    // is why the constructor updates the metadata fields itself after filling the combo.
    connect(mLookSource, &QComboBox::activated, this, &ExportLookDialog::onLookSourceActivated);
    fillLookSources();
    updateMetadataFields();
}

ExportLookDialog::~ExportLookDialog() = default;

// Adds one row of label, help button, path field and browse button, and registers all four in
// mMetadataWidgets so that they are enabled with the rest of the block. The returned field belongs
// to the dialog.
QLineEdit* ExportLookDialog::addMetadataRow(QLayout* block, const QString& label, const QString& caption)
{
    auto* row = new QHBoxLayout();
    auto* text = new QLabel(label, this);
    auto* help = new QToolButton(this);
    help->setIcon(Icons::help());
    help->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* field = new QLineEdit(this);
    // Read-only, so its text is either empty or a path that came from the file picker.
    field->setReadOnly(true);
    field->setPlaceholderText(kOptional);
    auto* browse = new QPushButton(tr("Browse..."), this);
    row->addWidget(text);
    row->addWidget(help);
    row->addSpacing(15);
    row->addWidget(field, 1);
    row->addSpacing(5);
    row->addWidget(browse);
    block->addItem(row);
    mMetadataWidgets << text << help << field << browse;

    connect(help, &QToolButton::clicked, this, &ExportLookDialog::showDesignMetadataHelp);
    // The field and the caption are captured by value, since both are locals or parameters that
    // are gone when the button is clicked.
    connect(browse, &QPushButton::clicked, this, [this, field, caption] {
        const QString path = FileDialogs::getOpenFileName(this, caption, tr("ZIP Files (*.zip)"));
        // An empty result leaves the earlier choice in place.
        if (!path.isEmpty())
            field->setText(path);
    });
    return field;
}

void ExportLookDialog::fillLookSources()
{
    // The combo then stays empty, selectedLook gives null and the metadata block is disabled.
    if (mCoordinator == nullptr)
        return;
    fillLookSourceCombo(mLookSource, *mCoordinator, &isAvailable);
    if (const Look::ILookSource* active = mCoordinator->activeSource()) {
        const int index = mLookSource->findData(active->id());
        // findData gives -1 when the active source is not listed; the combo then keeps the item Qt
        // selected when the first one was added.
        if (index >= 0) {
            // Keeps the preselection silent; the constructor refreshes the dependent fields right
            // after this method.
            const QSignalBlocker blocker(mLookSource);
            mLookSource->setCurrentIndex(index);
        }
    }
}

std::shared_ptr<const DalvLib::Sdk::LookDescriptor> ExportLookDialog::selectedLook() const
{
    // An empty combo has index -1 and thus no id to look up.
    if (mLookSource->currentIndex() < 0)
        return nullptr;
    return lookOfSource(mCoordinator, mLookSource->currentData().toString());
}

// Without a look the answer is false, so a caller needs no null check of its own.
bool ExportLookDialog::isCustomColorManagementLook() const
{
    const auto look = selectedLook();
    return look != nullptr && LookDescriptorUtils::lookType(*look) == Types::Qvk4c;
}

QString ExportLookDialog::sdrMetadataPath() const
{
    return mSdrMetadata->text();
}

QString ExportLookDialog::hdrMetadataPath() const
{
    return mHdrMetadata->text();
}

void ExportLookDialog::onLookSourceActivated(int index)
{
    // After a click the combo already stands at this index and the call changes nothing; it
    // matters when the slot is called directly, because the update below reads the current item.
    mLookSource->setCurrentIndex(index);
    updateMetadataFields();
}

// Enables the block for a custom colour-management look and picks each placeholder from the look's
// own design data. A look with SDR design data but none for HDR shows kAttached in the first field
// and kOptional in the second. Texts are not touched, and a placeholder is visible only while its
// field is empty.
void ExportLookDialog::updateMetadataFields()
{
    const bool custom = isCustomColorManagementLook();
    for (QWidget* widget : mMetadataWidgets)
        widget->setEnabled(custom);

    std::optional<DalvLib::Sdk::CustomDrtLuts> drt;
    if (const auto look = selectedLook())
        drt = LookDescriptorUtils::findCustomDrt(*look);
    // The optional is tested first, as reading through it is valid only when the look has a custom
    // DRT.
    mSdrMetadata->setPlaceholderText(drt && !drt->sdr.lut3d.designData.empty() ? kAttached : kOptional);
    mHdrMetadata->setPlaceholderText(drt && !drt->hdr.lut3d.designData.empty() ? kAttached : kOptional);
}

void ExportLookDialog::showDesignMetadataHelp()
{
    CustomMessageBox box(CustomMessageBox::Information, tr("Custom Color Management Metadata"),
        tr("Each ZIP file could contain multiple look metadata files:"), this);
    box.setListItems({
        {tr("ACES Metadata File (AMF)"), tr("Academy Color Encoding System metadata for color pipeline configuration")},
        {tr("Common LUT Format (CLF)"), tr("Standardized format for Look-Up Tables and color transformations")},
    });
    // The lambda may hold the local box by reference because exec below blocks until the box is
    // closed.
    box.addButton(
        tr("OK"), [&box] { box.accept(); }, CustomMessageBox::Default);
    box.exec();
}

} // namespace DalvQt::Presentation
