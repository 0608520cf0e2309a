#pragma once

#include "Core/Look/Types.h"
#include "Presentation/ColorPanel/ColorPanelTypes.h"

#include <QWidget>

class DropAreaWidget;
class EnhancedDoubleSlider;
class QLabel;
class QTimer;
class SourceComboBox;

// The "CMT" page in Ulvo colour management: the CMT source, a drop area for 3D LUTs with their
// target colour space, the rule message and the look intensity. Intensity edits leave at most every
// 33 ms with the latest value; values set by the program never leave as edits. GUI thread only.
class CmtTabWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEmitIntervalMs = 33;

    explicit CmtTabWidget(QWidget* parent);

    DropAreaWidget* lutDropArea() const { return mDropArea; }
    SourceComboBox* sourceCombo() const { return mSource; }
    QLabel* messageLabel() const { return mMessage; }
    EnhancedDoubleSlider* intensitySlider() const { return mIntensity; }

signals:
    void sourcePicked(QString id);
    void intensityEdited(double intensity);

public slots:
    void setLutSlotState(DalvQt::ColorPanel::LutSlotState state);
    void setTargetColorSpaceOptions(DalvQt::Types::ColorSpace processingColorSpace);
    // Drops an edit still waiting to leave.
    void setIntensity(double intensity);
    // Disabling also drops a waiting edit.
    void setIntensityEnabled(bool enabled);

private:
    void onIntensityChanged(double value);
    void onIntensityTimeout();

    SourceComboBox* mSource;
    DropAreaWidget* mDropArea;
    QLabel* mMessage;
    EnhancedDoubleSlider* mIntensity;
    QTimer* mIntensityTimer;
    double mPendingIntensity = 1.0;
    bool mIntensityPending = false;
};
