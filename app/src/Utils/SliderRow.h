#pragma once

class QAbstractSpinBox;
class QSlider;
class QWidget;

// Lays out a slider widget's row: the slider and the spin box side by side in three and one parts
// without margins. The slider takes clicks only; the spin box, without buttons, takes the row's focus
// and passes Undo and Redo on to the application's actions. GUI thread only.
void layOutSliderRow(QWidget* row, QSlider* slider, QAbstractSpinBox* spinBox);
