/*
 * Lays out the custom CMT page as two boxes, one with a description and the source choice, the
 * other with a LUT drop area. A picked source leaves as a signal, and the slot state comes back in
 * to fill the combo box.
 */
#include "Presentation/ColorPanel/CustomCmtTabWidget.h"

#include "Presentation/ColorPanel/LutTabParts.h"
#include "Presentation/ColorPanel/SourceComboBox.h"
#include "Presentation/DropArea/DropAreaWidget.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace DalvQt::ColorPanel;

CustomCmtTabWidget::CustomCmtTabWidget(QWidget* parent)
    : QWidget(parent)
    , mSource(nullptr)
    , mDropArea(nullptr)
{
    QWidget* content = makeFlowPage(this);

    // One pointer serves both boxes: each makeTitledBox call overwrites it, so everything for the
    // first box must be added before the second is made.
    QVBoxLayout* layout = nullptr;
    QWidget* cmtBox = makeTitledBox(tr("Creative Modification Transform"), content, &layout);
    cmtBox->setFixedSize(320, 185);
    layout->addWidget(makeDescriptionLabel(
        tr("In Custom Color Management, the Creative Modification Transform (CMT) is the first of two 3D LUTs that "
           "transform the image. The CMT source color space must be Tonra4/Gamvo4, and the target color space is "
           "fixed to Tonra4/Gamvo4 for this slot.\n\nMatching Display Render Transforms (DRT) for SDR and HDR target "
           "color spaces must also be loaded."),
        cmtBox));
    mSource = new SourceComboBox(cmtBox);
    addSourceRow(layout, tr("3D LUT:"), 40, mSource);
    layout->addStretch();

    QWidget* lutBox = makeTitledBox(tr("3D LUT Files"), content, &layout);
    lutBox->setFixedHeight(185);
    lutBox->setMinimumWidth(300);
    lutBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    mDropArea = new DropAreaWidget(lutBox);
    // Empty option lists hide the option column, so no target can be chosen per file here.
    configureLutDropArea(mDropArea, {}, {}, this);
    layout->addWidget(mDropArea, 1);

    connect(mSource, &SourceComboBox::picked, this, &CustomCmtTabWidget::sourcePicked);
}

void CustomCmtTabWidget::setLutSlotState(LutSlotState state)
{
    // The options go in before the id, because the id names an entry of the new list.
    mSource->setOptions(state.options);
    mSource->setCurrentId(state.selectedId);
}
