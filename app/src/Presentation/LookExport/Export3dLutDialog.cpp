/*
 * Lets the user pick a look source and what to export from it; the caller reads the choices
 * through the getters. The look's type decides the layout: Zorv looks show their own target
 * locked, Qvk4c looks show rows of LUT and metadata parts, and other looks show a first target
 * followed by SDR and HDR groups. mSelection is the record of chosen targets, and the target check
 * boxes are built from it and write back to it. A change of source refreshes the mesh sizes,
 * resets mSelection and then rebuilds the rows, in that order, because the rows read the new
 * selection.
 */
#include "Presentation/LookExport/Export3dLutDialog.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Core/Look/ILookSource.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "Core/LookExport/CubeFileExporter.h"
#include "DalvLib/Look/LookFiles.h"
#include "Presentation/LookExport/LookSourceLookup.h"
#include "Utils/ColorSpaceText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace DalvQt::Presentation {

namespace {

using Types::ColorSpace;

// The mesh sizes offered besides the LUT's own, each only up to the LUT's size.
constexpr std::array<unsigned, 3> kMeshPointSteps = {17, 33, 65};

// Tests a range of enumerators, so it depends on their order: a value inserted between these two
// bounds counts as HDR, and as a display code below if it lies in that range too.
bool isHdrTarget(ColorSpace value)
{
    return value >= Types::Video_P3_PQ_D65 && value <= Types::Video_REC2100_HLG_P3_limited;
}

bool isDisplayCode(ColorSpace value)
{
    return value >= Types::Video_REC709 && value <= Types::Video_REC2100_HLG_P3_limited;
}

// The display space in which the creative LUT of a look on the Tonra4 codes already ends: its cube holds
// that rendering, which converts on to other display spaces only. CS_Undefined for any other look.
ColorSpace displayLutEnd(const DalvLib::Sdk::LookDescriptor& look)
{
    if (LookDescriptorUtils::lookType(look) != Types::Qvk4)
        return Types::CS_Undefined;
    const ColorSpace end = LookDescriptorUtils::lut3dOutputColorSpace(look);
    return isDisplayCode(end) ? end : Types::CS_Undefined;
}

// The optional must hold a value; callers check first. Only the last suffix goes, so
// "look.v2.cube" gives "look.v2".
QString completeBaseName(const std::optional<std::string>& fileName)
{
    return QFileInfo(QString::fromStdString(*fileName)).completeBaseName();
}

// The base of proposed names: the creative LUT's file name, else the look's own.
QString lutOrLookBaseName(const DalvLib::Sdk::LookDescriptor& look, const std::optional<DalvLib::Sdk::Lut3d>& lut)
{
    if (lut && lut->lutFileName && !lut->lutFileName->empty())
        return completeBaseName(lut->lutFileName);
    if (look.fileName && !look.fileName->empty())
        return completeBaseName(look.fileName);
    // Empty lets the caller choose the fallback; defaultFileName() puts "MyLook" into a cube name.
    return QString();
}

QCheckBox* newCheckBox(const QString& text, QWidget* parent)
{
    return new QCheckBox(text, parent);
}

// A disabled box counts as unticked even when it is checked. addCustomRow() checks its LUT box
// whether or not it is enabled, so isChecked() alone would report a creative LUT the look does not
// have.
bool ticked(const QCheckBox* box)
{
    return box != nullptr && box->isEnabled() && box->isChecked();
}

} // namespace

Export3dLutDialog::Export3dLutDialog(Look::LookSourceCoordinator* coordinator, QWidget* parent)
    : QDialog(parent)
    , mCoordinator(coordinator)
{
    setWindowTitle(tr("Export 3D LUT"));
    setMinimumWidth(500);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(15);

    auto* sourceRow = new QHBoxLayout();
    sourceRow->setSpacing(0);
    auto* sourceLabel = new QLabel(tr("Look Source:"), this);
    mLookSource = new QComboBox(this);
    mLookSource->setObjectName(QStringLiteral("lookSourceCombo"));
    sourceRow->addWidget(sourceLabel);
    sourceRow->addSpacing(15);
    sourceRow->addWidget(mLookSource);
    sourceRow->addStretch();
    layout->addLayout(sourceRow);

    auto* meshRow = new QHBoxLayout();
    meshRow->setSpacing(0);
    mMeshPointsLabel = new QLabel(tr("Number of Meshpoints:"), this);
    mMeshPoints = new QComboBox(this);
    mMeshPoints->setObjectName(QStringLiteral("meshPointsCombo"));
    meshRow->addWidget(mMeshPointsLabel);
    meshRow->addSpacing(15);
    meshRow->addWidget(mMeshPoints);
    meshRow->addStretch();
    layout->addLayout(meshRow);
    // Both labels take the width of the wider one, so the two combos start at the same x position.
    const int labelWidth = std::max(sourceLabel->sizeHint().width(), mMeshPointsLabel->sizeHint().width());
    sourceLabel->setMinimumWidth(labelWidth);
    mMeshPointsLabel->setMinimumWidth(labelWidth);

    // Home of the CDL box for looks other than Qvk4c. For those the box moves into the creative
    // LUT's row, and rebuildTargetList() brings it back; its cast relies on this layout being a
    // QHBoxLayout.
    mCdlRow = new QWidget(this);
    mCdlRow->setObjectName(QStringLiteral("cdlRow"));
    auto* cdlLayout = new QHBoxLayout(mCdlRow);
    cdlLayout->setContentsMargins(0, 0, 0, 0);
    cdlLayout->setSpacing(0);
    mIncludeCdl = newCheckBox(tr("Include CDL Parameter"), mCdlRow);
    cdlLayout->addWidget(mIncludeCdl);
    cdlLayout->addStretch();
    layout->addWidget(mCdlRow);

    auto* headerRow = new QHBoxLayout();
    mTargetTitle = new QLabel(tr("Target Color Spaces"), this);
    mTargetTitle->setObjectName(QStringLiteral("targetTitle"));
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    headerRow->addWidget(mTargetTitle);
    headerRow->addSpacing(10);
    headerRow->addWidget(line, 1);
    layout->addLayout(headerRow);
    auto* block = new QVBoxLayout();
    block->setContentsMargins(12, 0, 0, 0);
    block->setSpacing(10);
    mTargetList = new QVBoxLayout();
    mTargetList->setSpacing(4);
    block->addLayout(mTargetList);
    layout->addLayout(block);

    layout->addStretch();
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"), this);
    mExport = new QPushButton(tr("Export"), this);
    mExport->setObjectName(QStringLiteral("exportButton"));
    mExport->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(mExport);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(mExport, &QPushButton::clicked, this, &QDialog::accept);

    // Filled before the width is measured below, since the combo's size hint depends on its
    // entries.
    fillLookSources();
    // activated fires on user interaction only, so setting the index from code does not start a
    // rebuild.
    connect(mLookSource, &QComboBox::activated, this, &Export3dLutDialog::onLookSourceActivated);
    connect(mMeshPoints, &QComboBox::activated, mMeshPoints, &QComboBox::setCurrentIndex);
    const int comboWidth = mLookSource->sizeHint().width();
    mLookSource->setFixedWidth(comboWidth);
    mMeshPoints->setFixedWidth(comboWidth);

    // Same order as in onLookSourceActivated(): the list reads mSelection, so the selection has to
    // be reset first.
    refreshMeshPoints();
    resetTargetSelection();
    rebuildTargetList();
}

Export3dLutDialog::~Export3dLutDialog() = default;

bool Export3dLutDialog::isExportableSource(const Look::ILookSource& source)
{
    if (!source.isAvailable())
        return false;
    const auto look = source.descriptor();
    if (look == nullptr)
        return false;
    // A Qvk4c look qualifies without a creative LUT, because its display LUT and metadata rows can
    // still be exported.
    return LookDescriptorUtils::findLut3d(*look).has_value() || LookDescriptorUtils::lookType(*look) == Types::Qvk4c;
}

void Export3dLutDialog::fillLookSources()
{
    // Without a coordinator the combo stays empty, selectedLook() returns null and the dialog
    // shows no targets.
    if (mCoordinator == nullptr)
        return;
    fillLookSourceCombo(mLookSource, *mCoordinator, &Export3dLutDialog::isExportableSource);
    // Prefers the active source; if that one cannot be exported, the first exportable source in
    // the coordinator's order is taken.
    const Look::ILookSource* preselected = mCoordinator->activeSource();
    if (preselected == nullptr || !isExportableSource(*preselected)) {
        preselected = nullptr;
        for (const Look::ILookSource* source : mCoordinator->sources()) {
            if (source != nullptr && isExportableSource(*source)) {
                preselected = source;
                break;
            }
        }
    }
    if (preselected == nullptr)
        return;
    // Matched by id rather than by position, because the combo holds a filtered list whose indexes
    // differ from those in sources().
    const int index = mLookSource->findData(preselected->id());
    if (index >= 0) {
        const QSignalBlocker blocker(mLookSource);
        mLookSource->setCurrentIndex(index);
    }
}

// Looks the descriptor up by source id on each call instead of keeping it, so callers hold the
// returned pointer for as long as they use the look. Null when no source is selected.
std::shared_ptr<const DalvLib::Sdk::LookDescriptor> Export3dLutDialog::selectedLook() const
{
    if (mLookSource->currentIndex() < 0)
        return nullptr;
    return lookOfSource(mCoordinator, mLookSource->currentData().toString());
}

Types::LookType Export3dLutDialog::selectedLookType() const
{
    const auto look = selectedLook();
    return look != nullptr ? LookDescriptorUtils::lookType(*look) : Types::Unknown;
}

bool Export3dLutDialog::isCustomColorManagementLook() const
{
    return selectedLook() != nullptr && selectedLookType() == Types::Qvk4c;
}

// 0 when the combo is empty, which is so for Qvk4c looks, for no look and for a LUT that states no
// mesh size.
unsigned Export3dLutDialog::meshPoints() const
{
    return mMeshPoints->currentIndex() < 0 ? 0u : mMeshPoints->currentData().toUInt();
}

bool Export3dLutDialog::includeCdl() const
{
    return mIncludeCdl->isChecked();
}

// A plain isChecked() is enough here: buildCustomColorManagementRows() leaves a box without
// metadata unchecked as well as disabled. The pointer is null for looks that are not Qvk4c.
bool Export3dLutDialog::includeSdrMetadata() const
{
    return mSdrMetadata != nullptr && mSdrMetadata->isChecked();
}

bool Export3dLutDialog::includeHdrMetadata() const
{
    return mHdrMetadata != nullptr && mHdrMetadata->isChecked();
}

// Needs ticked() because this box is created checked even when the look has no creative LUT.
bool Export3dLutDialog::includeCmtLut() const
{
    return ticked(mCmtLut);
}

bool Export3dLutDialog::includeSdrLut() const
{
    return ticked(mSdrLut);
}

bool Export3dLutDialog::includeHdrLut() const
{
    return ticked(mHdrLut);
}

// Listed in the order in which targets were added, not in display order. A Qvk4c look still
// carries the default entry from resetTargetSelection(), although it shows no target boxes.
QList<Types::ColorSpace> Export3dLutDialog::selectedTargetColorSpaces() const
{
    return mSelection;
}

void Export3dLutDialog::onLookSourceActivated(int index)
{
    // The steps below find the look through the combo's current index, so it is set before they
    // run.
    mLookSource->setCurrentIndex(index);
    refreshMeshPoints();
    resetTargetSelection();
    rebuildTargetList();
}

void Export3dLutDialog::refreshMeshPoints()
{
    // Keeps the clearing and refilling from emitting index changes for half-built contents.
    const QSignalBlocker blocker(mMeshPoints);
    mMeshPoints->clear();
    const auto look = selectedLook();
    const bool custom = look != nullptr && LookDescriptorUtils::lookType(*look) == Types::Qvk4c;
    mMeshPointsLabel->setVisible(!custom);
    mMeshPoints->setVisible(!custom);
    // Leaves the hidden combo empty, so meshPoints() returns 0 for these looks.
    if (custom)
        return;
    std::optional<DalvLib::Sdk::Lut3d> lut;
    if (look != nullptr)
        lut = LookDescriptorUtils::findLut3d(*look);
    const unsigned own = lut ? lut->meshPoints : 0u;
    if (own == 0)
        return;
    // Steps above the LUT's own size are left out and the own size is added if it is no step: 33
    // offers 17 and 33, 48 offers 17, 33 and 48, and 9 offers only 9.
    QList<unsigned> offered;
    for (const unsigned step : kMeshPointSteps) {
        if (own >= step)
            offered << step;
    }
    if (!offered.contains(own))
        offered << own;
    for (const unsigned points : offered)
        mMeshPoints->addItem(QString::number(points), QVariant::fromValue(points));
    // Preselects the LUT's own size, which the lines above made sure is in the list.
    mMeshPoints->setCurrentIndex(mMeshPoints->findData(QVariant::fromValue(own)));
}

// Sets the default target for the current look. It has to match the first entry of
// offeredTargetColorSpaces(), otherwise the selection would hold a target that no check box shows.
void Export3dLutDialog::resetTargetSelection()
{
    mSelection.clear();
    const auto look = selectedLook();
    if (look == nullptr)
        return;
    if (LookDescriptorUtils::lookType(*look) == Types::Zorv) {
        // A target without an application value leaves the selection empty; defaultFileName() then
        // takes the target straight from the look.
        const ColorSpace own = toDalvQtColorSpace(look->targetColorSpace);
        if (own != Types::CS_Undefined)
            mSelection << own;
        return;
    }
    const ColorSpace displayEnd = displayLutEnd(*look);
    mSelection << (displayEnd != Types::CS_Undefined ? displayEnd : Types::Tonra_WideGamut_V4);
}

// The first entry is the look's fixed target and the rest follow in the SDK's order.
// rebuildTargetList() depends on this, as it sets the first entry apart from the groups. Empty for
// no look, for Qvk4c, and for a Zorv look whose target has no application value.
QList<Types::ColorSpace> Export3dLutDialog::offeredTargetColorSpaces(const DalvLib::Sdk::LookDescriptor* look)
{
    if (look == nullptr)
        return {};
    const Types::LookType type = LookDescriptorUtils::lookType(*look);
    if (type == Types::Qvk4c)
        return {};
    if (type == Types::Zorv) {
        // A target without an application value cannot be offered; the caller then uses the look's own.
        const ColorSpace own = toDalvQtColorSpace(look->targetColorSpace);
        return own == Types::CS_Undefined ? QList<ColorSpace>{} : QList<ColorSpace>{own};
    }
    const ColorSpace displayEnd = displayLutEnd(*look);
    const bool fromDisplay = displayEnd != Types::CS_Undefined;
    QList<ColorSpace> offered{fromDisplay ? displayEnd : Types::Tonra_WideGamut_V4};
    std::list<DalvLib::Sdk::ColorSpace> supported;
    try {
        supported = DalvLib::Look::supportedBurnedInTargetColorSpaces(*look);
    } catch (...) {
        // A look the SDK cannot read offers its fixed first target only.
    }
    for (const DalvLib::Sdk::ColorSpace& space : supported) {
        const ColorSpace value = toDalvQtColorSpace(space);
        // Skips spaces without an application value and duplicates, including the fixed first
        // target. When the LUT already ends in a display space, targets outside the display range
        // are dropped too, as that rendering converts only to other display spaces.
        if (value != Types::CS_Undefined && !offered.contains(value) && (!fromDisplay || isDisplayCode(value)))
            offered << value;
    }
    return offered;
}

void Export3dLutDialog::rebuildTargetList()
{
    // The CDL box may sit in the creative LUT's row, which the clearing below deletes.
    if (mCdlHost != nullptr)
        mCdlHost->removeWidget(mIncludeCdl);
    // From here the box has one home again, the CDL row. The index check avoids a second insertion
    // when it never left, and position 0 puts it ahead of the stretch.
    mCdlHost = nullptr;
    auto* cdlLayout = static_cast<QHBoxLayout*>(mCdlRow->layout());
    if (cdlLayout->indexOf(mIncludeCdl) < 0)
        cdlLayout->insertWidget(0, mIncludeCdl);

    // The old widgets are only scheduled for deletion, so every pointer to them is reset right
    // after. Null also carries meaning: no mCmtLut means no Qvk4c look, and a null group means
    // none is shown.
    clearLayout(mTargetList);
    mSdrGroup = nullptr;
    mHdrGroup = nullptr;
    mSdrGroupValues.clear();
    mHdrGroupValues.clear();
    mCmtLut = nullptr;
    mSdrLut = nullptr;
    mHdrLut = nullptr;
    mSdrMetadata = nullptr;
    mHdrMetadata = nullptr;

    const auto look = selectedLook();
    const Types::LookType type = look != nullptr ? LookDescriptorUtils::lookType(*look) : Types::Unknown;
    const bool custom = type == Types::Qvk4c;
    mTargetTitle->setText(custom ? tr("Custom Color Management LUT's") : tr("Target Color Spaces"));
    // Hidden for Qvk4c because the CDL box then sits beside the creative LUT.
    mCdlRow->setVisible(!custom);
    if (custom) {
        buildCustomColorManagementRows();
        updateExportEnabled();
        return;
    }

    const QList<ColorSpace> offered = offeredTargetColorSpaces(look.get());
    // The single target is shown checked but disabled, since a Zorv look can be exported to its
    // own target only.
    if (type == Types::Zorv) {
        for (const ColorSpace value : offered)
            addTargetCheckBox(mTargetList, value, true);
    } else if (!offered.isEmpty()) {
        // The first target stands alone on top: Tonra4, or the display space the LUT ends in.
        addTargetCheckBox(mTargetList, offered.first(), false);
        // The split keeps the offered order within each group; whatever isHdrTarget() does not
        // claim goes to SDR.
        QList<ColorSpace> sdr;
        QList<ColorSpace> hdr;
        for (const ColorSpace value : offered.mid(1))
            (isHdrTarget(value) ? hdr : sdr) << value;
        // The values are stored only if the group exists, so the box and its list are always set
        // or empty together.
        mSdrGroup = addTargetGroup(tr("SDR Video Color Spaces"), sdr, false);
        if (mSdrGroup != nullptr)
            mSdrGroupValues = sdr;
        mHdrGroup = addTargetGroup(tr("HDR Video Color Spaces"), hdr, false);
        if (mHdrGroup != nullptr)
            mHdrGroupValues = hdr;
    }
    updateExportEnabled();
}

void Export3dLutDialog::clearLayout(QLayout* layout)
{
    // takeAt() hands over ownership of the item and returns null once the layout is empty, which
    // ends the loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later: the clearing may run inside a signal of one of these widgets.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* child = item->layout()) {
            // Nested rows are emptied first; the delete below then removes the child layout
            // itself, or for a widget only its layout item.
            clearLayout(child);
        }
        delete item;
    }
}

QCheckBox* Export3dLutDialog::addTargetCheckBox(QVBoxLayout* into, ColorSpace value, bool zorv)
{
    auto* box = newCheckBox(Types::colorSpaceDisplayName(value), this);
    // Set before toggled is connected, so showing the stored state does not feed back into
    // onTargetToggled().
    box->setChecked(mSelection.contains(value));
    box->setEnabled(!zorv);
    into->addWidget(box);
    connect(box, &QCheckBox::toggled, this, [this, value](bool checked) { onTargetToggled(value, checked); });
    return box;
}

QCheckBox* Export3dLutDialog::addTargetGroup(const QString& title, const QList<ColorSpace>& values, bool zorv)
{
    // An empty group gets no heading; the null result tells the caller to keep its value list
    // empty as well.
    if (values.isEmpty())
        return nullptr;
    auto* group = newCheckBox(title, this);
    // The third state shows that only some members are selected.
    group->setTristate(true);
    group->setCheckState(groupState(values));
    mTargetList->addWidget(group);
    auto* members = new QVBoxLayout();
    members->setContentsMargins(12, 0, 0, 0);
    members->setSpacing(4);
    mTargetList->addLayout(members);
    for (const ColorSpace value : values)
        addTargetCheckBox(members, value, zorv);
    // Uses clicked, not toggled, because updateGroupCheckStates() changes the state from code and
    // must not be taken for a user's click. The values are captured by copy, since
    // rebuildTargetList() clears the member lists while this handler runs.
    connect(group, &QCheckBox::clicked, this, [this, values] { onGroupClicked(values); });
    return group;
}

// Derived from mSelection, not from the boxes: of three values, none selected gives Unchecked, two
// give PartiallyChecked and three give Checked. An empty list gives Unchecked.
Qt::CheckState Export3dLutDialog::groupState(const QList<ColorSpace>& values) const
{
    const auto selected
        = std::count_if(values.begin(), values.end(), [&](ColorSpace v) { return mSelection.contains(v); });
    if (selected == 0)
        return Qt::Unchecked;
    return selected == values.size() ? Qt::Checked : Qt::PartiallyChecked;
}

void Export3dLutDialog::onTargetToggled(ColorSpace value, bool checked)
{
    // Ignores a toggle for a target the current look does not offer, so mSelection cannot pick up
    // a value from another look.
    const auto look = selectedLook();
    if (look == nullptr || LookDescriptorUtils::lookType(*look) == Types::Zorv
        || !offeredTargetColorSpaces(look.get()).contains(value))
        return;
    if (checked) {
        // Keeps mSelection free of duplicates; its size decides between a cube and a zip name.
        if (!mSelection.contains(value))
            mSelection << value;
    } else {
        mSelection.removeAll(value);
    }
    // Only the group headings are updated. The toggled box already shows its new state, so no
    // rebuild is needed.
    updateGroupCheckStates();
}

// Clears the group if every member was selected and otherwise adds the missing ones. With one of
// three selected, the first click selects all three and the next click none. Targets outside the
// group keep their state.
void Export3dLutDialog::onGroupClicked(const QList<ColorSpace>& values)
{
    if (selectedLookType() == Types::Zorv)
        return;
    const bool allSelected = !values.isEmpty() && !mSelection.isEmpty()
        && std::all_of(values.begin(), values.end(), [&](ColorSpace v) { return mSelection.contains(v); });
    for (const ColorSpace value : values) {
        if (allSelected)
            mSelection.removeAll(value);
        else if (!mSelection.contains(value))
            mSelection << value;
    }
    // Qt has already moved the tristate box to its next state on its own; rebuilding from
    // mSelection replaces that with the true state and refreshes the member boxes. The clicked box
    // survives its own signal because clearLayout() defers the deletion.
    rebuildTargetList();
}

// Safe to call from a toggle handler: setCheckState() does not emit clicked, so onGroupClicked()
// is not entered. Groups that are not shown are null and skipped.
void Export3dLutDialog::updateGroupCheckStates()
{
    if (mSdrGroup != nullptr)
        mSdrGroup->setCheckState(groupState(mSdrGroupValues));
    if (mHdrGroup != nullptr)
        mHdrGroup->setCheckState(groupState(mHdrGroupValues));
}

// Adds one LUT box with its partner beside it, either the CDL box or a metadata box, and the
// target line below. The partner is created by the caller and keeps its own enabled state, so it
// can be used even when the LUT cannot.
QCheckBox* Export3dLutDialog::addCustomRow(
    const QString& lutText, QCheckBox* partner, bool lutEnabled, ColorSpace target)
{
    auto* lut = newCheckBox(lutText, this);
    lut->setChecked(true);
    lut->setEnabled(lutEnabled);
    auto* row = new QHBoxLayout();
    mTargetList->addLayout(row);
    row->addWidget(lut);
    row->addSpacing(60);
    row->addWidget(partner);
    row->addStretch();
    // Remembers the row holding the shared CDL box, so rebuildTargetList() can take the box out
    // before the row's widgets are deleted.
    if (partner == mIncludeCdl)
        mCdlHost = row;

    auto* targetRow = new QHBoxLayout();
    targetRow->setContentsMargins(12, 0, 0, 0);
    mTargetList->addLayout(targetRow);
    auto* targetLabel = new QLabel(tr("Target Color Space: ") + Types::colorSpaceDisplayName(target), this);
    targetLabel->setEnabled(lutEnabled);
    targetRow->addWidget(targetLabel);
    mTargetList->addSpacing(12);
    connect(lut, &QCheckBox::toggled, this, &Export3dLutDialog::updateExportEnabled);
    return lut;
}

// Requires a selected look, as the descriptor is dereferenced unchecked. rebuildTargetList()
// ensures this, since the type is Qvk4c only when a look exists.
void Export3dLutDialog::buildCustomColorManagementRows()
{
    const auto look = selectedLook();
    const std::optional<DalvLib::Sdk::CustomDrtLuts> drt = LookDescriptorUtils::findCustomDrt(*look);
    const bool hasLut = LookDescriptorUtils::findLut3d(*look).has_value();
    // Metadata counts as present only when the LUT's design data is not empty; that decides
    // whether the box is enabled and initially checked.
    const bool sdrMetadata = drt && !drt->sdr.lut3d.designData.empty();
    const bool hdrMetadata = drt && !drt->hdr.lut3d.designData.empty();

    // Created before the rows because addCustomRow() takes them as partners.
    mSdrMetadata = newCheckBox(tr("SDR DRT — Metadata"), this);
    mSdrMetadata->setEnabled(sdrMetadata);
    mSdrMetadata->setChecked(sdrMetadata);
    mHdrMetadata = newCheckBox(tr("HDR DRT — Metadata"), this);
    mHdrMetadata->setEnabled(hdrMetadata);
    mHdrMetadata->setChecked(hdrMetadata);
    // Connected after the initial states are set, so the button is not evaluated while the LUT
    // boxes are still null; rebuildTargetList() does it once at the end.
    connect(mSdrMetadata, &QCheckBox::toggled, this, &Export3dLutDialog::updateExportEnabled);
    connect(mHdrMetadata, &QCheckBox::toggled, this, &Export3dLutDialog::updateExportEnabled);

    // Enabled only with a creative LUT, whose target in this mode is fixed to Tonra_WideGamut_V4.
    mCmtLut = addCustomRow(tr("CMT — 3D LUT"), mIncludeCdl, hasLut, Types::Tonra_WideGamut_V4);
    mSdrLut = addCustomRow(tr("SDR DRT — 3D LUT"), mSdrMetadata, true,
        drt ? toDalvQtColorSpace(drt->sdr.targetColorSpace) : Types::CS_Undefined);
    mHdrLut = addCustomRow(tr("HDR DRT — 3D LUT"), mHdrMetadata, true,
        drt ? toDalvQtColorSpace(drt->hdr.targetColorSpace) : Types::CS_Undefined);
    // One common width lines the partner boxes up in a column.
    const int width = std::max({mCmtLut->sizeHint().width(), mSdrLut->sizeHint().width(), mHdrLut->sizeHint().width()});
    for (QCheckBox* box : {mCmtLut, mSdrLut, mHdrLut})
        box->setMinimumWidth(width);
}

void Export3dLutDialog::updateExportEnabled()
{
    // A custom colour-management export with every part unticked would write nothing.
    const bool custom = mCmtLut != nullptr;
    // The CDL box does not count, as it is only an option of the creative LUT. For other looks the
    // button stays enabled even with no target ticked, and defaultFileName() then falls back to a
    // default target.
    mExport->setEnabled(!custom || ticked(mCmtLut) || ticked(mSdrLut) || ticked(mHdrLut) || ticked(mSdrMetadata)
        || ticked(mHdrMetadata));
}

// Proposes a name that fits the current choices: a zip for Qvk4c looks or for two or more targets,
// otherwise a single cube. It depends on mSelection, the mesh size and the CDL box, so it should
// be called after the user has finished choosing.
QString Export3dLutDialog::defaultFileName() const
{
    const auto look = selectedLook();
    if (look == nullptr)
        return QStringLiteral("MyLook.cube");
    const std::optional<DalvLib::Sdk::Lut3d> lut = LookDescriptorUtils::findLut3d(*look);
    const QString baseName = lutOrLookBaseName(*look, lut);
    const Types::LookType type = LookDescriptorUtils::lookType(*look);
    if (type == Types::Qvk4c) {
        // Takes the size from the creative LUT, else from the SDR display LUT, and stays 0 if the
        // look has neither. The mesh combo is no source here, as it is empty for Qvk4c.
        unsigned points = 0;
        if (lut) {
            points = lut->meshPoints;
        } else if (const auto drt = LookDescriptorUtils::findCustomDrt(*look)) {
            points = drt->sdr.lut3d.meshPoints;
        }
        return CubeFileExporter::zipFileName(look->sourceColorSpace, baseName, points);
    }
    if (mSelection.size() >= 2)
        return CubeFileExporter::zipFileName(look->sourceColorSpace, baseName, meshPoints());
    // One ticked target names itself. With none, a Zorv look or one ending in a display space uses
    // the look's own target, and any other look uses Tonra_WideGamut_V4. This also covers a Zorv
    // target that has no application value and so never reached mSelection.
    DalvLib::Sdk::ColorSpace target;
    if (mSelection.size() == 1)
        target = toLibraryColorSpace(mSelection.first());
    else if (type == Types::Zorv || displayLutEnd(*look) != Types::CS_Undefined)
        target = look->targetColorSpace;
    else
        target = toLibraryColorSpace(Types::Tonra_WideGamut_V4);
    const QString version
        = look->videoRenderingVersion ? QString::fromStdString(*look->videoRenderingVersion) : QString();
    return CubeFileExporter::cubeFileName(look->sourceColorSpace, target, meshPoints(), includeCdl(),
        baseName.isEmpty() ? QStringLiteral("MyLook") : baseName, version);
}

} // namespace DalvQt::Presentation
