#pragma once

#include "Presentation/ColorPanel/WheelMapping.h"

#include <QWidget>

#include <array>

class ColorWheelWidget;
class EnhancedDoubleSlider;
class QDoubleSpinBox;
class QToolButton;

// One colour wheel with Red, Green and Blue spin boxes and a Master slider: the wheel sets the
// colour balance, Master the level, the spin boxes show the three values (3 decimals) and take typed
// ones. Fixed 220 x 170. GUI thread only.
class RgbWheelControl : public QWidget {
    Q_OBJECT
public:
    // mode 1 turns the wheel's direction round.
    RgbWheelControl(const QString& title, int mode, QWidget* parent, double lowest, double neutral, double highest);

    // Shows the values as near as the wheel can; emits valueChanged when any shown value changed.
    void setValues(double r, double g, double b);
    // Red, green, blue as shown.
    std::array<float, 3> values() const;

signals:
    void valueChanged(double r, double g, double b);

private:
    void applyWheel(QPointF offset);
    void applyInverse();
    // A channel field finished editing: the inverse mapping, when its value was edited.
    void onChannelEdited();
    void reset();
    std::array<double, 3> shown() const;

    const double mNeutral;
    const DalvQt::ColorPanel::WheelScale mScale;
    std::array<QDoubleSpinBox*, 3> mChannels{};
    ColorWheelWidget* mWheel;
    EnhancedDoubleSlider* mMaster;
    QToolButton* mReset;
    // The channel values as the control last set them.
    std::array<double, 3> mLastShown;
};
