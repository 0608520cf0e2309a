/*
 * Turns one snapshot of selections, loaded LUTs and look sources into everything the colour panel
 * presents. The CDL choice and the four LUT slots each get fixed options followed by the look
 * sources, together with a selected id. An active look overrides the stored selections for the
 * parts it supplies, and the overridden CMT selection then helps decide whether the intensity is
 * enabled. Nothing is kept between calls.
 */
#include "Presentation/ColorPanel/ColorPanelStateBuilder.h"

#include "Presentation/ColorPanel/CmtRules.h"

#include <QCoreApplication>

namespace DalvQt::ColorPanel {

using DalvQt::Types::CS_Undefined;

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("ColorPanelSelection", source);
}

bool sourceFlag(const LookSourceInfo& source, LutSourceFlag flag)
{
    return flag == LutSourceFlag::HasLut3d ? source.hasLut3d : source.hasCustomDrt;
}

// A file alone is not enough: the target starts as CS_Undefined, so a freshly loaded LUT stays
// unusable until a target is set.
bool loadedWithTarget(const LutSlotInput& slot)
{
    return slot.loaded && slot.targetColorSpace != CS_Undefined;
}

LutSlotState slotState(SourceOptions options, const QString& selectedId)
{
    LutSlotState state;
    state.options = std::move(options);
    state.selectedId = selectedId;
    return state;
}

} // namespace

SourceOptions buildLutSlotOptions(
    const ColorPanelContext& context, bool withNone, bool withUlvoDefault, bool lutEnabled, LutSourceFlag flag)
{
    SourceOptions options;
    if (withUlvoDefault)
        options.append({QStringLiteral("ulvo-default"), text("Ulvo Default"), true});
    if (withNone)
        options.append({QStringLiteral("none"), text("None"), true});
    options.append({QStringLiteral("3d-lut"), text("3D LUT"), lutEnabled});
    // A source that lacks the needed part is listed disabled rather than left out, so its position
    // does not depend on its current look.
    for (const LookSourceInfo& source : context.sources)
        options.append({source.id, source.displayName, sourceFlag(source, flag)});
    return options;
}

ColorPanelState buildColorPanelState(const ColorPanelContext& context)
{
    SourceOptions cdlOptions;
    cdlOptions.append({QStringLiteral("color-panel"), text("Color Panel"), true});
    cdlOptions.append({QStringLiteral("file"), text("File"), context.cdlFileLoaded});
    for (const LookSourceInfo& source : context.sources)
        cdlOptions.append({source.id, source.displayName, source.hasDescriptor});

    // The slots show the active look wherever it supplies that part.
    QString ulvoCmt = context.ulvoCmtSelection;
    QString customCmt = context.customCmtSelection;
    QString drtSdr = context.drtSdrSelection;
    QString drtHdr = context.drtHdrSelection;
    // Only the local copies change, so the stored selections return once no look is active. With
    // activeSourceId "a", a 3D LUT and no custom DRT, both CMT slots select "a" while both DRT
    // slots keep their own selection.
    if (!context.activeSourceId.isEmpty()) {
        if (context.activeHasLut3d)
            ulvoCmt = customCmt = context.activeSourceId;
        if (context.activeHasCustomDrt)
            drtSdr = drtHdr = context.activeSourceId;
    }

    const bool ulvoLutEnabled = context.ulvoCmtLut.loaded
        && isCmtLutApplicable(context.processingColorSpace, context.ulvoCmtLut.targetColorSpace);
    // This slot needs no target check, unlike the other three.
    const bool customLutEnabled = context.customCmtLut.loaded;
    const bool sdrLutEnabled = loadedWithTarget(context.drtSdrLut);
    const bool hdrLutEnabled = loadedWithTarget(context.drtHdrLut);

    ColorPanelState state;
    state.cdl.options = cdlOptions;
    state.cdl.selectedId = context.cdlSelection;
    state.cdl.fileName = context.cdlFileName;
    state.cdl.cdl = identityCdl();

    state.ulvoCmt
        = slotState(buildLutSlotOptions(context, false, true, ulvoLutEnabled, LutSourceFlag::HasLut3d), ulvoCmt);
    // Only a LUT with a chosen target is judged; the hint for a missing target is not shown here.
    if (loadedWithTarget(context.ulvoCmtLut)) {
        // When this is skipped, the slot keeps SeverityNone and an empty message from its
        // defaults.
        const CmtRuleMessage rule = cmtRuleMessage(
            context.processingColorSpace, context.ulvoCmtLut.targetColorSpace, context.ulvoCmtLut.targetLabel);
        state.ulvoCmt.severity = rule.severity;
        state.ulvoCmt.message = rule.message;
    }
    state.customCmt
        = slotState(buildLutSlotOptions(context, true, false, customLutEnabled, LutSourceFlag::HasLut3d), customCmt);
    state.drtSdr
        = slotState(buildLutSlotOptions(context, true, false, sdrLutEnabled, LutSourceFlag::HasCustomDrt), drtSdr);
    state.drtHdr
        = slotState(buildLutSlotOptions(context, true, false, hdrLutEnabled, LutSourceFlag::HasCustomDrt), drtHdr);
    // Tests the selection after the override, so an active look with the id "clip" that holds a 3D
    // LUT also disables the intensity. It reads the working space, not the processing space, which
    // is undefined while no clip is open.
    state.ulvoCmtIntensityEnabled
        = ulvoCmt != QLatin1String("clip") && context.workingColorSpace == DalvQt::Types::Tonra_WideGamut_V4;
    return state;
}

} // namespace DalvQt::ColorPanel
