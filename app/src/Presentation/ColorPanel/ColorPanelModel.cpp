#include "Presentation/ColorPanel/ColorPanelModel.h"

#include <cmath>

using DalvQt::ColorPanel::CdlState;
using DalvQt::ColorPanel::LutSlotState;

namespace {

constexpr double kIntensityTolerance = 1e-6;

} // namespace

ColorPanelModel::ColorPanelModel(QObject* parent)
    : QObject(parent)
{
    DalvQt::ColorPanel::registerMetaTypes();
    mCdlState.cdl = DalvQt::ColorPanel::identityCdl();
}

void ColorPanelModel::setCdlState(const CdlState& state)
{
    if (DalvQt::ColorPanel::cdlStatesEqual(state, mCdlState))
        return;
    const bool cdlDiffers = !DalvQt::ColorPanel::cdlsEqual(state.cdl, mCdlState.cdl);
    mCdlState = state;
    emit cdlStateChanged(mCdlState);
    if (cdlDiffers)
        emit cdlChanged(mCdlState.cdl);
}

void ColorPanelModel::setCdl(const DalvLib::Sdk::Cdl& cdl)
{
    if (DalvQt::ColorPanel::cdlsEqual(cdl, mCdlState.cdl))
        return;
    mCdlState.cdl = cdl;
    emit cdlChanged(mCdlState.cdl);
}

bool ColorPanelModel::store(LutSlotState& slot, const LutSlotState& state)
{
    if (DalvQt::ColorPanel::lutSlotStatesEqual(slot, state))
        return false;
    slot = state;
    return true;
}

void ColorPanelModel::setUlvoCmtLutSlot(const LutSlotState& state)
{
    if (store(mUlvoCmtLutSlot, state))
        emit ulvoCmtLutSlotChanged(mUlvoCmtLutSlot);
}

void ColorPanelModel::setCustomCmtLutSlot(const LutSlotState& state)
{
    if (store(mCustomCmtLutSlot, state))
        emit customCmtLutSlotChanged(mCustomCmtLutSlot);
}

void ColorPanelModel::setDrtSdrLutSlot(const LutSlotState& state)
{
    if (store(mDrtSdrLutSlot, state))
        emit drtSdrLutSlotChanged(mDrtSdrLutSlot);
}

void ColorPanelModel::setDrtHdrLutSlot(const LutSlotState& state)
{
    if (store(mDrtHdrLutSlot, state))
        emit drtHdrLutSlotChanged(mDrtHdrLutSlot);
}

void ColorPanelModel::setUlvoCmtIntensity(double intensity)
{
    if (std::fabs(intensity - mUlvoCmtIntensity) <= kIntensityTolerance)
        return;
    mUlvoCmtIntensity = intensity;
    emit ulvoCmtIntensityChanged(mUlvoCmtIntensity);
}

void ColorPanelModel::setUlvoCmtIntensityEnabled(bool enabled)
{
    if (enabled == mUlvoCmtIntensityEnabled)
        return;
    mUlvoCmtIntensityEnabled = enabled;
    emit ulvoCmtIntensityEnabledChanged(mUlvoCmtIntensityEnabled);
}

void ColorPanelModel::setMode(DalvQt::Types::ColorPanelMode mode)
{
    if (mode == mMode)
        return;
    mMode = mode;
    emit modeChanged(mMode);
}
