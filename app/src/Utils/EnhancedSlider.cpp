/*
 * Keeps a slider, a spin box and one stored integer in step. Changes from either widget pass
 * through a slot into setValue, which clamps and updates both with signals blocked; the slot then
 * emits valueChanged. Only slider input is snapped, and a step below 1 turns snapping off.
 */
#include "Utils/EnhancedSlider.h"

#include "Utils/SliderRow.h"

#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <cstdint>

EnhancedSlider::EnhancedSlider(QWidget* parent)
    : QWidget(parent), mSlider(new QSlider(Qt::Horizontal, this)), mSpinBox(new QSpinBox(this))
{
    layOutSliderRow(this, mSlider, mSpinBox);

    connect(mSlider, &QSlider::valueChanged, this, &EnhancedSlider::sliderValueChanged, Qt::DirectConnection);
    connect(mSpinBox, &QSpinBox::editingFinished, this, &EnhancedSlider::spinValueChanged, Qt::DirectConnection);
    connect(mSlider, &QSlider::sliderMoved, this, &EnhancedSlider::sliderMoved, Qt::DirectConnection);
}

void EnhancedSlider::setRange(int min, int max)
{
    if (min == mMin && max == mMax)
        return;
    // The bounds are stored first, because moving the slider's range can call sliderValueChanged
    // at once, which snaps and clamps with them.
    mMin = min;
    mMax = max;
    mSlider->setRange(min, max);
    mSpinBox->setRange(min, max);
}

void EnhancedSlider::setSingleStep(int step)
{
    mStep = step;
    mSlider->setSingleStep(step);
    mSlider->setPageStep(10 * step);
    mSpinBox->setSingleStep(step);
}

void EnhancedSlider::setValue(int value)
{
    if (value == mValue)
        return;
    const int clamped = value < mMin ? mMin : (value > mMax ? mMax : value);
    const bool sliderBlocked = mSlider->blockSignals(true);
    mSlider->setValue(clamped);
    mSlider->blockSignals(sliderBlocked);
    const bool spinBlocked = mSpinBox->blockSignals(true);
    mSpinBox->setValue(clamped);
    mSpinBox->blockSignals(spinBlocked);
    mValue = clamped;
}

// Adding half a step before the division rounds to the nearest grid point. With range 1 to 20 and
// step 5, 8 gives 9 / 5 = 1 and so 6, while 9 gives 10 / 5 = 2 and so 11; 20 reaches 21 and is
// limited to 20.
int EnhancedSlider::snapToStep(int value) const
{
    if (mStep < 1)
        return value;
    // 64-bit: value + step / 2 - lower bound may leave the int range.
    const std::int64_t k = (std::int64_t{value} + mStep / 2 - mMin) / mStep;
    const std::int64_t offset = k * mStep;
    if (offset < 0)
        return mMin;
    // Limited while still 64-bit, so the cast back to int cannot overflow.
    return static_cast<int>(std::min<std::int64_t>(std::int64_t{mMin} + offset, mMax));
}

void EnhancedSlider::sliderValueChanged(int newValue)
{
    if (newValue == mValue)
        return;
    if (mStep >= 1)
        newValue = snapToStep(newValue);
    setValue(newValue);
    emit valueChanged(mValue);
}

void EnhancedSlider::spinValueChanged()
{
    const int typed = mSpinBox->value();
    if (typed == mValue)
        return;
    // Not snapped: with range 0 to 100 and step 5, a typed 7 stays 7 and the slider moves to 7 as
    // well.
    setValue(typed);
    emit valueChanged(mValue);
}

void EnhancedSlider::sliderMoved(int position)
{
    if (mStep < 1)
        return;
    const int snapped = snapToStep(position);
    // Moves the handle onto the grid during the drag. Storing and reporting are left to
    // sliderValueChanged, which this call triggers.
    if (snapped != position)
        mSlider->setValue(snapped);
}
