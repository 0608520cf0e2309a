#include "Presentation/ColorPanel/ColorPanelPresenter.h"

#include "Presentation/ColorPanel/CdlTabWidget.h"
#include "Presentation/ColorPanel/ColorPanelModel.h"
#include "Presentation/ColorPanel/ColorPanelView.h"

ColorPanelPresenter::ColorPanelPresenter(ColorPanelView* view, ColorPanelModel* model, QObject* parent)
    : QObject(parent)
    , mView(view)
    , mModel(model)
{
    if (mView != nullptr)
        connect(mView, &QObject::destroyed, this, &ColorPanelPresenter::onViewDestroyed);
    if (mModel == nullptr)
        return;
    connect(mModel, &QObject::destroyed, this, &ColorPanelPresenter::onModelDestroyed);
    if (mView == nullptr)
        return;
    connect(mModel, &ColorPanelModel::cdlStateChanged, this, &ColorPanelPresenter::onCdlStateChanged);
    connect(mModel, &ColorPanelModel::cdlChanged, this, &ColorPanelPresenter::onCdlChanged);
    connect(mModel, &ColorPanelModel::ulvoCmtLutSlotChanged, this, &ColorPanelPresenter::onUlvoCmtLutSlotChanged);
    connect(mModel, &ColorPanelModel::customCmtLutSlotChanged, this, &ColorPanelPresenter::onCustomCmtLutSlotChanged);
    connect(mModel, &ColorPanelModel::drtSdrLutSlotChanged, this, &ColorPanelPresenter::onDrtSdrLutSlotChanged);
    connect(mModel, &ColorPanelModel::drtHdrLutSlotChanged, this, &ColorPanelPresenter::onDrtHdrLutSlotChanged);
    connect(mModel, &ColorPanelModel::ulvoCmtIntensityChanged, this, &ColorPanelPresenter::onUlvoCmtIntensityChanged);
    connect(mModel, &ColorPanelModel::ulvoCmtIntensityEnabledChanged, this,
        &ColorPanelPresenter::onUlvoCmtIntensityEnabledChanged);

    mView->setCdlState(mModel->cdlState());
    mView->setUlvoCmtLutSlotState(mModel->ulvoCmtLutSlot());
    mView->setCustomCmtLutSlotState(mModel->customCmtLutSlot());
    mView->setDrtSdrLutSlotState(mModel->drtSdrLutSlot());
    mView->setDrtHdrLutSlotState(mModel->drtHdrLutSlot());
    mView->setUlvoCmtIntensity(mModel->ulvoCmtIntensity());
    mView->setUlvoCmtIntensityEnabled(mModel->ulvoCmtIntensityEnabled());
}

void ColorPanelPresenter::onViewDestroyed(QObject* deadObj)
{
    if (deadObj == mView)
        mView = nullptr;
}

void ColorPanelPresenter::onModelDestroyed(QObject* deadObj)
{
    if (deadObj == mModel)
        mModel = nullptr;
}

void ColorPanelPresenter::onCdlStateChanged(DalvQt::ColorPanel::CdlState state)
{
    if (mView != nullptr)
        mView->setCdlState(state);
}

void ColorPanelPresenter::onCdlChanged(DalvLib::Sdk::Cdl cdl)
{
    if (mView != nullptr)
        mView->cdlTab()->setCdl(cdl);
}

void ColorPanelPresenter::onUlvoCmtLutSlotChanged(DalvQt::ColorPanel::LutSlotState state)
{
    if (mView != nullptr)
        mView->setUlvoCmtLutSlotState(state);
}

void ColorPanelPresenter::onCustomCmtLutSlotChanged(DalvQt::ColorPanel::LutSlotState state)
{
    if (mView != nullptr)
        mView->setCustomCmtLutSlotState(state);
}

void ColorPanelPresenter::onDrtSdrLutSlotChanged(DalvQt::ColorPanel::LutSlotState state)
{
    if (mView != nullptr)
        mView->setDrtSdrLutSlotState(state);
}

void ColorPanelPresenter::onDrtHdrLutSlotChanged(DalvQt::ColorPanel::LutSlotState state)
{
    if (mView != nullptr)
        mView->setDrtHdrLutSlotState(state);
}

void ColorPanelPresenter::onUlvoCmtIntensityChanged(double intensity)
{
    if (mView != nullptr)
        mView->setUlvoCmtIntensity(intensity);
}

void ColorPanelPresenter::onUlvoCmtIntensityEnabledChanged(bool enabled)
{
    if (mView != nullptr)
        mView->setUlvoCmtIntensityEnabled(enabled);
}
