#pragma once

#include "Presentation/ColorPanel/ColorPanelTypes.h"

#include <QWidget>

class DropAreaWidget;
class SourceComboBox;

// The "CMT" page in Custom colour management: the CMT source and a drop area for 3D LUTs whose
// target is fixed to Tonra4/Gamvo4. GUI thread only.
class CustomCmtTabWidget : public QWidget {
    Q_OBJECT
public:
    explicit CustomCmtTabWidget(QWidget* parent);

    DropAreaWidget* lutDropArea() const { return mDropArea; }
    SourceComboBox* sourceCombo() const { return mSource; }

signals:
    void sourcePicked(QString id);

public slots:
    // Severity and message are not shown here.
    void setLutSlotState(DalvQt::ColorPanel::LutSlotState state);

private:
    SourceComboBox* mSource;
    DropAreaWidget* mDropArea;
};
