#pragma once

#include "Presentation/ColorPanel/ColorPanelTypes.h"

#include <QObject>

class ColorPanelModel;
class ColorPanelView;

// Hands every change of the colour panel model to the view; one way, direct connections. Pushes the
// model's state once at construction. Forgets a view or model that is destroyed and then forwards
// nothing. GUI thread only.
class ColorPanelPresenter : public QObject {
    Q_OBJECT
public:
    ColorPanelPresenter(ColorPanelView* view, ColorPanelModel* model, QObject* parent);

public slots:
    void onViewDestroyed(QObject* deadObj);
    void onModelDestroyed(QObject* deadObj);
    void onCdlStateChanged(DalvQt::ColorPanel::CdlState state);
    void onCdlChanged(DalvLib::Sdk::Cdl cdl);
    void onUlvoCmtLutSlotChanged(DalvQt::ColorPanel::LutSlotState state);
    void onCustomCmtLutSlotChanged(DalvQt::ColorPanel::LutSlotState state);
    void onDrtSdrLutSlotChanged(DalvQt::ColorPanel::LutSlotState state);
    void onDrtHdrLutSlotChanged(DalvQt::ColorPanel::LutSlotState state);
    void onUlvoCmtIntensityChanged(double intensity);
    void onUlvoCmtIntensityEnabledChanged(bool enabled);

private:
    ColorPanelView* mView;
    ColorPanelModel* mModel;
};
