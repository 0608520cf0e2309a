#pragma once

#include "Core/Look/Types.h"
#include "Presentation/ColorPanel/ColorPanelTypes.h"

#include <QList>
#include <QString>

// The colour panel's whole presentable state, computed in one pure step from a snapshot that the
// colour panel manager gathers. Reentrant; reads only its argument.
namespace DalvQt::ColorPanel {

// One look source as the panel lists it.
struct LookSourceInfo {
    QString id;
    QString displayName;
    // The source currently offers a look.
    bool hasDescriptor = false;
    // That look holds a 3D LUT operator.
    bool hasLut3d = false;
    // That look holds a custom SDR and HDR display-rendering pair.
    bool hasCustomDrt = false;
};

// One LUT drop slot of the panel.
struct LutSlotInput {
    // A LUT file is chosen in the slot's drop area.
    bool loaded = false;
    DalvQt::Types::ColorSpace targetColorSpace = DalvQt::Types::CS_Undefined;
    QString targetLabel;
};

struct ColorPanelContext {
    QList<LookSourceInfo> sources;
    QString cdlSelection = QStringLiteral("color-panel");
    QString ulvoCmtSelection = QStringLiteral("ulvo-default");
    QString customCmtSelection = QStringLiteral("none");
    QString drtSdrSelection = QStringLiteral("none");
    QString drtHdrSelection = QStringLiteral("none");
    // Empty when no look source is active.
    QString activeSourceId;
    bool activeHasLut3d = false;
    bool activeHasCustomDrt = false;
    bool cdlFileLoaded = false;
    QString cdlFileName;
    // The clip's Tonra encoding; Tonra4 when the assembled look is absent.
    DalvQt::Types::ColorSpace workingColorSpace = DalvQt::Types::Tonra_WideGamut_V4;
    // The working space while a clip is open, else CS_Undefined.
    DalvQt::Types::ColorSpace processingColorSpace = DalvQt::Types::CS_Undefined;
    LutSlotInput ulvoCmtLut;
    LutSlotInput customCmtLut;
    LutSlotInput drtSdrLut;
    LutSlotInput drtHdrLut;
};

struct ColorPanelState {
    CdlState cdl;
    LutSlotState ulvoCmt;
    LutSlotState customCmt;
    LutSlotState drtSdr;
    LutSlotState drtHdr;
    bool ulvoCmtIntensityEnabled = true;
};

// Which look-source flag enables a source's option in a LUT slot.
enum class LutSourceFlag { HasLut3d, HasCustomDrt };

// "ulvo-default" (withUlvoDefault), "none" (withNone), "3d-lut" (enabled by lutEnabled), then every source.
SourceOptions buildLutSlotOptions(
    const ColorPanelContext& context, bool withNone, bool withUlvoDefault, bool lutEnabled, LutSourceFlag flag);
// The CDL state's CDL is the identity; the manager puts the current one in its place.
ColorPanelState buildColorPanelState(const ColorPanelContext& context);

} // namespace DalvQt::ColorPanel
