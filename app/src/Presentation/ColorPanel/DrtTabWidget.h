#pragma once

#include "Presentation/ColorPanel/ColorPanelTypes.h"

#include <QWidget>

class DropAreaWidget;
class SourceComboBox;

// The "DRT" tab of Custom colour management: the SDR and HDR display-rendering sources, each with
// a drop area for 3D LUTs that offers only its two video colour spaces. GUI thread only.
class DrtTabWidget : public QWidget {
    Q_OBJECT
public:
    explicit DrtTabWidget(QWidget* parent);

    DropAreaWidget* sdrLutDropArea() const { return mSdrDropArea; }
    DropAreaWidget* hdrLutDropArea() const { return mHdrDropArea; }
    SourceComboBox* sdrSourceCombo() const { return mSdrSource; }
    SourceComboBox* hdrSourceCombo() const { return mHdrSource; }

signals:
    void sdrSourcePicked(QString id);
    void hdrSourcePicked(QString id);

public slots:
    // Severity and message are not shown here.
    void setSdrLutSlotState(DalvQt::ColorPanel::LutSlotState state);
    void setHdrLutSlotState(DalvQt::ColorPanel::LutSlotState state);

private:
    SourceComboBox* mSdrSource;
    SourceComboBox* mHdrSource;
    DropAreaWidget* mSdrDropArea;
    DropAreaWidget* mHdrDropArea;
};
