#pragma once

#include "Core/Look/Types.h"
#include "Presentation/ColorPanel/ColorPanelTypes.h"

#include <QObject>

// The colour panel's presentable state. The colour panel manager writes it; every setter stores and
// emits synchronously, and only on a real change (CDLs within 1e-4 and intensities within 1e-6 are
// the same). GUI thread only.
class ColorPanelModel : public QObject {
    Q_OBJECT
public:
    explicit ColorPanelModel(QObject* parent = nullptr);

    const DalvQt::ColorPanel::CdlState& cdlState() const { return mCdlState; }
    const DalvLib::Sdk::Cdl& cdl() const { return mCdlState.cdl; }
    const DalvQt::ColorPanel::LutSlotState& ulvoCmtLutSlot() const { return mUlvoCmtLutSlot; }
    const DalvQt::ColorPanel::LutSlotState& customCmtLutSlot() const { return mCustomCmtLutSlot; }
    const DalvQt::ColorPanel::LutSlotState& drtSdrLutSlot() const { return mDrtSdrLutSlot; }
    const DalvQt::ColorPanel::LutSlotState& drtHdrLutSlot() const { return mDrtHdrLutSlot; }
    double ulvoCmtIntensity() const { return mUlvoCmtIntensity; }
    bool ulvoCmtIntensityEnabled() const { return mUlvoCmtIntensityEnabled; }
    DalvQt::Types::ColorPanelMode mode() const { return mMode; }

    // Emits cdlStateChanged, then cdlChanged when the CDL itself differed.
    void setCdlState(const DalvQt::ColorPanel::CdlState& state);
    // Emits cdlChanged only.
    void setCdl(const DalvLib::Sdk::Cdl& cdl);
    void setUlvoCmtLutSlot(const DalvQt::ColorPanel::LutSlotState& state);
    void setCustomCmtLutSlot(const DalvQt::ColorPanel::LutSlotState& state);
    void setDrtSdrLutSlot(const DalvQt::ColorPanel::LutSlotState& state);
    void setDrtHdrLutSlot(const DalvQt::ColorPanel::LutSlotState& state);
    void setUlvoCmtIntensity(double intensity);
    void setUlvoCmtIntensityEnabled(bool enabled);
    void setMode(DalvQt::Types::ColorPanelMode mode);

signals:
    void cdlStateChanged(DalvQt::ColorPanel::CdlState state);
    void cdlChanged(DalvLib::Sdk::Cdl cdl);
    void ulvoCmtLutSlotChanged(DalvQt::ColorPanel::LutSlotState state);
    void customCmtLutSlotChanged(DalvQt::ColorPanel::LutSlotState state);
    void drtSdrLutSlotChanged(DalvQt::ColorPanel::LutSlotState state);
    void drtHdrLutSlotChanged(DalvQt::ColorPanel::LutSlotState state);
    void ulvoCmtIntensityChanged(double intensity);
    void ulvoCmtIntensityEnabledChanged(bool enabled);
    void modeChanged(DalvQt::Types::ColorPanelMode mode);

private:
    // Stores state into slot and returns true when it differed.
    static bool store(DalvQt::ColorPanel::LutSlotState& slot, const DalvQt::ColorPanel::LutSlotState& state);

    DalvQt::ColorPanel::CdlState mCdlState;
    DalvQt::ColorPanel::LutSlotState mUlvoCmtLutSlot;
    DalvQt::ColorPanel::LutSlotState mCustomCmtLutSlot;
    DalvQt::ColorPanel::LutSlotState mDrtSdrLutSlot;
    DalvQt::ColorPanel::LutSlotState mDrtHdrLutSlot;
    double mUlvoCmtIntensity = 1.0;
    bool mUlvoCmtIntensityEnabled = true;
    DalvQt::Types::ColorPanelMode mMode = DalvQt::Types::Ulvo;
};
