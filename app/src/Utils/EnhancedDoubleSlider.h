#pragma once

#include <QWidget>

class QDoubleSpinBox;
class QSlider;

// A horizontal slider (hundredths: scale 100) and a spin box editing one floating-point number, with
// a point as decimal separator. Slider moves snap to a grid of the step anchored at the lower bound;
// typed values are only clamped. Values closer than a relative 1e-5 (after adding 1) count as equal,
// so setValue and the editors ignore such changes; the spin box also changes nothing when it finishes
// editing with the value it showed (the stored value rounded to its decimals). valueChanged is
// emitted only for the user's changes, never by setValue. Undo and Redo in the spin box reach the
// application's actions. Call setRange, then setSingleStep, then setValue. GUI thread only.
class EnhancedDoubleSlider : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(double maximumValue READ maximumValue)
    Q_PROPERTY(double minimumValue READ minimumValue)

public:
    explicit EnhancedDoubleSlider(QWidget* parent = nullptr);

    // Does not clamp the stored value; a slider the new range moves reports it like a user move.
    void setRange(double min, double max);
    // Slider page step 10 steps.
    void setSingleStep(double step);
    // Clamped to the range; emits nothing.
    void setValue(double value);
    double value() const { return mValue; }
    double minimumValue() const { return mMin; }
    double maximumValue() const { return mMax; }
    // The nearest grid point from the lower bound, limited to the range; unchanged for a step not above 0.
    double snapToStep(double value) const;

signals:
    void valueChanged(double newVal);

private slots:
    void sliderValueChanged(int newValue);
    void spinValueChanged();

private:
    void sliderMoved(int position);

    QSlider* mSlider;
    QDoubleSpinBox* mSpinBox;
    double mMin = 0.0;
    double mMax = 0.0;
    double mValue = 0.0;
    const double mScale = 100.0;
    double mStep = 1.0;
};
