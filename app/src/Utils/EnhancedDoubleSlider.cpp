/*
 * Keeps a slider, a spin box and one stored number in step. User edits arrive in the slots, which
 * convert slider positions from hundredths, snap them to the step and hand the number to setValue.
 * setValue updates both widgets with their signals blocked, and the slot then emits valueChanged
 * itself. The stored number keeps its full precision, while the widgets show it rounded.
 */
#include "Utils/EnhancedDoubleSlider.h"

#include "Utils/SliderRow.h"

#include <QDoubleSpinBox>
#include <QLocale>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The nearest integer, halves away from zero; limited to the int range (NaN gives 0).
int nint(double x)
{
    if (std::isnan(x))
        return 0;
    // The limits are tested before the cast, because converting a double outside the int range is
    // undefined behaviour.
    const double rounded = std::round(x);
    if (rounded <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(rounded);
}

// Equal within a relative 1e-5 after adding 1, in single precision, so values near 0 compare sensibly.
bool fuzzyEqual(double a, double b)
{
    // Without the added 1, nothing but 0 itself would equal 0. With it, 0 and 0.000001 are equal
    // (0.1 against 1), while 0 and 0.01 differ (1000 against 1).
    const float x = static_cast<float>(a + 1.0);
    const float y = static_cast<float>(b + 1.0);
    return std::fabs(x - y) * 100000.0f <= std::min(std::fabs(x), std::fabs(y));
}

// The same rule in double precision with 1e-12, for the handle while dragging.
bool fuzzyEqualFine(double a, double b)
{
    const double x = a + 1.0;
    const double y = b + 1.0;
    return std::fabs(x - y) * 1e12 <= std::min(std::fabs(x), std::fabs(y));
}

} // namespace

EnhancedDoubleSlider::EnhancedDoubleSlider(QWidget* parent)
    : QWidget(parent), mSlider(new QSlider(Qt::Horizontal, this)), mSpinBox(new QDoubleSpinBox(this))
{
    mSpinBox->setLocale(QLocale::c());
    layOutSliderRow(this, mSlider, mSpinBox);

    connect(mSlider, &QSlider::valueChanged, this, &EnhancedDoubleSlider::sliderValueChanged, Qt::DirectConnection);
    connect(mSpinBox, &QDoubleSpinBox::editingFinished, this, &EnhancedDoubleSlider::spinValueChanged,
            Qt::DirectConnection);
    connect(mSlider, &QSlider::sliderMoved, this, &EnhancedDoubleSlider::sliderMoved, Qt::DirectConnection);
}

void EnhancedDoubleSlider::setRange(double min, double max)
{
    if (min == mMin && max == mMax)
        return;
    // Stored before the slider is touched: if the new range moves it, sliderValueChanged runs at
    // once and clamps to these bounds. A range of 0.5 to 2 becomes 50 to 200 on the slider.
    mMin = min;
    mMax = max;
    mSlider->setRange(nint(mScale * min), nint(mScale * max));
    mSpinBox->setRange(min, max);
}

void EnhancedDoubleSlider::setSingleStep(double step)
{
    mStep = step;
    mSlider->setSingleStep(nint(mScale * step));
    // Rounded after multiplying, so a step of 0.125 gives a page of 125, although the single step
    // rounds 12.5 up to 13.
    mSlider->setPageStep(nint(step * 10 * mScale));
    mSpinBox->setSingleStep(step);
}

void EnhancedDoubleSlider::setValue(double value)
{
    if (fuzzyEqual(value, mValue))
        return;
    const double clamped = value < mMin ? mMin : (value > mMax ? mMax : value);
    // Blocked so that the slider does not call back into sliderValueChanged with its rounded
    // position. The earlier blocking state is put back, so a caller's own block survives.
    const bool sliderBlocked = mSlider->blockSignals(true);
    mSlider->setValue(nint(clamped * mScale));
    mSlider->blockSignals(sliderBlocked);
    const bool spinBlocked = mSpinBox->blockSignals(true);
    mSpinBox->setValue(clamped);
    mSpinBox->blockSignals(spinBlocked);
    mValue = clamped;
}

double EnhancedDoubleSlider::snapToStep(double value) const
{
    // Written as a negation so that a NaN step also leaves the value unchanged.
    if (!(mStep > 0.0))
        return value;
    // With range 0 to 1 and step 0.6, 0.7 gives 0.6, while 1 rounds to two steps, 1.2, and is
    // limited to 1.
    const double snapped = mMin + std::round((value - mMin) / mStep) * mStep;
    if (snapped < mMin)
        return mMin;
    if (snapped > mMax)
        return mMax;
    return snapped;
}

void EnhancedDoubleSlider::sliderValueChanged(int newValue)
{
    double x = newValue / mScale;
    if (mStep > 0.0)
        x = snapToStep(x);
    if (fuzzyEqual(x, mValue))
        return;
    setValue(x);
    emit valueChanged(mValue);
}

void EnhancedDoubleSlider::spinValueChanged()
{
    // editingFinished also comes when focus is lost. With two decimals a stored 1.004 shows as
    // 1.00, and merely leaving the field must not replace it.
    const double typed = mSpinBox->value();
    // Leaving the field unedited changes nothing, even when it shows the value rounded.
    if (typed == mSpinBox->valueFromText(mSpinBox->textFromValue(mValue)) || fuzzyEqual(typed, mValue))
        return;
    setValue(typed);
    emit valueChanged(mValue);
}

void EnhancedDoubleSlider::sliderMoved(int position)
{
    double x = position / mScale;
    if (mStep > 0.0)
        x = snapToStep(x);
    // Signals stay on here: the slider's own valueChanged leads to sliderValueChanged, which
    // stores and reports the number.
    if (!fuzzyEqualFine(x, mValue))
        mSlider->setValue(nint(mScale * x));
}
