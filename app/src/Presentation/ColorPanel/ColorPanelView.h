#pragma once

#include "Core/Look/Types.h"
#include "Presentation/ColorPanel/ColorPanelTypes.h"

#include <QWidget>

class CdlTabWidget;
class CmtTabWidget;
class CustomCmtTabWidget;
class DrtTabWidget;
class HorizontalTextTabWidget;
class QStackedWidget;

// The colour panel: the "CDL", "CMT" and "DRT" tabs on the left side. Ulvo mode shows the CMT tab's
// page and hides "DRT"; Custom mode shows the custom CMT page and "DRT". Holds no state beyond the
// page shown: states are pushed in, user actions leave as signals. GUI thread only.
class ColorPanelView : public QWidget {
    Q_OBJECT
public:
    using Mode = DalvQt::Types::ColorPanelMode;

    explicit ColorPanelView(QWidget* parent);

    CdlTabWidget* cdlTab() const { return mCdlTab; }
    CmtTabWidget* cmtTab() const { return mCmtTab; }
    CustomCmtTabWidget* customCmtTab() const { return mCustomCmtTab; }
    DrtTabWidget* drtTab() const { return mDrtTab; }
    HorizontalTextTabWidget* tabWidget() const { return mTabs; }
    QStackedWidget* cmtStack() const { return mCmtStack; }

    // Emits modeChanged, also when the mode was already set.
    void setMode(DalvQt::Types::ColorPanelMode mode);

signals:
    void cdlSourcePicked(QString id);
    void cdlEdited(DalvLib::Sdk::Cdl cdl);
    void importCdlRequested();
    void exportCdlRequested();
    void lookInfoRequested();
    void exportLookRequested();
    void export3dLutRequested();
    void ulvoCmtSourcePicked(QString id);
    void ulvoCmtIntensityEdited(double intensity);
    void customCmtSourcePicked(QString id);
    void drtSdrSourcePicked(QString id);
    void drtHdrSourcePicked(QString id);
    void modeChanged(DalvQt::Types::ColorPanelMode mode);

public slots:
    void setCdlState(DalvQt::ColorPanel::CdlState state);
    void setUlvoCmtLutSlotState(DalvQt::ColorPanel::LutSlotState state);
    void setCustomCmtLutSlotState(DalvQt::ColorPanel::LutSlotState state);
    void setDrtSdrLutSlotState(DalvQt::ColorPanel::LutSlotState state);
    void setDrtHdrLutSlotState(DalvQt::ColorPanel::LutSlotState state);
    void setUlvoCmtIntensity(double intensity);
    void setUlvoCmtIntensityEnabled(bool enabled);

private:
    HorizontalTextTabWidget* mTabs;
    CdlTabWidget* mCdlTab;
    QStackedWidget* mCmtStack;
    CmtTabWidget* mCmtTab;
    CustomCmtTabWidget* mCustomCmtTab;
    DrtTabWidget* mDrtTab;
    int mDrtIndex = -1;
};
