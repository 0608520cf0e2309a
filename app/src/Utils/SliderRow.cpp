#include "Utils/SliderRow.h"

#include "Utils/NativeWidgetUndoBlocker.h"

#include <QAbstractSpinBox>
#include <QHBoxLayout>
#include <QSlider>

void layOutSliderRow(QWidget* row, QSlider* slider, QAbstractSpinBox* spinBox)
{
    row->setFocusPolicy(Qt::StrongFocus);
    slider->setFocusPolicy(Qt::ClickFocus);
    slider->setMinimumWidth(125);
    slider->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);

    auto* undoBlocker = new NativeWidgetUndoBlocker(row);
    spinBox->installEventFilter(undoBlocker);
    spinBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spinBox->setMinimumWidth(45);
    spinBox->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    row->setFocusProxy(spinBox);

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slider, 3);
    layout->addWidget(spinBox, 1);
}
