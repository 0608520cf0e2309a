/*
 * Lays out the DRT tab as one box with the SDR and HDR source choices and two boxes with a LUT
 * drop area each. The two sides are built alike and stay independent, each with its own combo box,
 * signal and state setter; they differ in the target colour spaces their drop areas offer.
 */
#include "Presentation/ColorPanel/DrtTabWidget.h"

#include "Presentation/ColorPanel/LutTabParts.h"
#include "Presentation/ColorPanel/SourceComboBox.h"
#include "Presentation/DropArea/DropAreaWidget.h"
#include "Utils/TargetColorSpaces.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace DalvQt::ColorPanel;

namespace {

// The placeholder must come first: makeDrtLutDropArea disables the first item, so with any other
// order a real colour space could not be chosen. Two spaces give three items, of which the last
// two are selectable.
QStringList targetItems(const QList<DalvQt::Types::ColorSpace>& spaces)
{
    return QStringList{TargetColorSpaces::placeholderText()} + TargetColorSpaces::labels(spaces);
}

// A fixed-height, growing box holding one DRT drop area.
DropAreaWidget* addDropBox(const QString& title, QWidget* content, const QStringList& items)
{
    QVBoxLayout* layout = nullptr;
    QWidget* box = makeTitledBox(title, content, &layout);
    box->setFixedHeight(200);
    box->setMinimumWidth(300);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    DropAreaWidget* area = makeDrtLutDropArea(box, items);
    layout->addWidget(area, 1);
    return area;
}

} // namespace

DrtTabWidget::DrtTabWidget(QWidget* parent)
    : QWidget(parent)
    , mSdrSource(nullptr)
    , mHdrSource(nullptr)
    , mSdrDropArea(nullptr)
    , mHdrDropArea(nullptr)
{
    QWidget* content = makeFlowPage(this);

    // Used for the source box only; addDropBox keeps a layout pointer of its own.
    QVBoxLayout* layout = nullptr;
    QWidget* drtBox = makeTitledBox(tr("Display Render Transform"), content, &layout);
    drtBox->setFixedSize(320, 200);
    layout->addWidget(makeDescriptionLabel(
        tr("Add Display Render Transforms (DRT) here only for custom color management. You need to provide two "
           "LUTs, one SDR and one HDR DRT. We recommend the DRT source color space to be Tonra4."),
        drtBox));
    mSdrSource = new SourceComboBox(drtBox);
    addSourceRow(layout, tr("3D LUT (SDR):"), 80, mSdrSource);
    mHdrSource = new SourceComboBox(drtBox);
    addSourceRow(layout, tr("3D LUT (HDR):"), 80, mHdrSource);
    layout->addStretch();

    // Boxes join the page in the order they are made, so SDR comes before HDR.
    mSdrDropArea
        = addDropBox(tr("3D LUT Files DRT • SDR"), content, targetItems(TargetColorSpaces::sdrVideoColorSpaces()));
    mHdrDropArea
        = addDropBox(tr("3D LUT Files DRT • HDR"), content, targetItems(TargetColorSpaces::hdrVideoColorSpaces()));

    connect(mSdrSource, &SourceComboBox::picked, this, &DrtTabWidget::sdrSourcePicked);
    connect(mHdrSource, &SourceComboBox::picked, this, &DrtTabWidget::hdrSourcePicked);
}

// Options first, then the id that refers to them. Only the SDR combo box is touched; the drop area
// keeps its files and targets.
void DrtTabWidget::setSdrLutSlotState(LutSlotState state)
{
    mSdrSource->setOptions(state.options);
    mSdrSource->setCurrentId(state.selectedId);
}

void DrtTabWidget::setHdrLutSlotState(LutSlotState state)
{
    mHdrSource->setOptions(state.options);
    mHdrSource->setCurrentId(state.selectedId);
}
