#pragma once

#include "Presentation/ColorPanel/ColorPanelTypes.h"

#include <QWidget>

class EnhancedDoubleSlider;
class QLabel;
class QTimer;
class QToolButton;
class RgbWheelControl;
class SourceComboBox;

// The colour panel's "CDL" tab: the CDL source choice, wheels for offset, power and slope and a
// saturation slider. User edits leave as cdlEdited at most every 33 ms with the latest values;
// values set by the program never leave as edits. GUI thread only.
class CdlTabWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEmitIntervalMs = 33;

    explicit CdlTabWidget(QWidget* parent);

    SourceComboBox* sourceCombo() const { return mSource; }
    RgbWheelControl* slopeControl() const { return mSlope; }
    RgbWheelControl* offsetControl() const { return mOffset; }
    RgbWheelControl* powerControl() const { return mPower; }
    EnhancedDoubleSlider* saturationSlider() const { return mSaturation; }

signals:
    void sourcePicked(QString id);
    void cdlEdited(DalvLib::Sdk::Cdl cdl);

public slots:
    void setCdlState(DalvQt::ColorPanel::CdlState state);
    // Also drops an edit still waiting to leave.
    void setCdl(DalvLib::Sdk::Cdl cdl);

private:
    QWidget* makeSaturationBox();
    void scheduleEmit();
    void emitCdl();

    SourceComboBox* mSource;
    QLabel* mFileName;
    RgbWheelControl* mOffset;
    RgbWheelControl* mPower;
    RgbWheelControl* mSlope;
    EnhancedDoubleSlider* mSaturation;
    QToolButton* mSaturationReset;
    QTimer* mEmitTimer;
};
