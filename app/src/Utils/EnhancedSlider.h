#pragma once

#include <QWidget>

class QSlider;
class QSpinBox;

// A horizontal slider and a spin box editing one integer. Slider moves snap to a grid of the step
// anchored at the lower bound; typed values are only clamped. valueChanged is emitted only for the
// user's changes, never by setValue. Undo and Redo in the spin box reach the application's actions.
// Call setRange, then setSingleStep, then setValue. GUI thread only.
class EnhancedSlider : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int maximumValue READ maximumValue)
    Q_PROPERTY(int minimumValue READ minimumValue)

public:
    explicit EnhancedSlider(QWidget* parent = nullptr);

    // Does not clamp the stored value; a slider the new range moves reports it like a user move.
    void setRange(int min, int max);
    // Slider page step 10 steps.
    void setSingleStep(int step);
    // Clamped to the range; emits nothing.
    void setValue(int value);
    int value() const { return mValue; }
    int minimumValue() const { return mMin; }
    int maximumValue() const { return mMax; }
    // The nearest grid point from the lower bound (halves up), limited to the range; unchanged for a step below 1.
    int snapToStep(int value) const;

signals:
    void valueChanged(int newVal);

private slots:
    void sliderValueChanged(int newValue);
    void spinValueChanged();

private:
    void sliderMoved(int position);

    QSlider* mSlider;
    QSpinBox* mSpinBox;
    int mMin = 0;
    int mMax = 0;
    int mValue = 0;
    int mStep = 1;
};
