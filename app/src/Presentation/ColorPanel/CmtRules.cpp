#include "Presentation/ColorPanel/CmtRules.h"

#include <QCoreApplication>

namespace DalvQt::ColorPanel {

using namespace DalvQt::Types;

namespace {

// Tonra log encodings are 0 to 2; display and scene-linear spaces follow.
bool isTonraSpace(ColorSpace space)
{
    return space < Video_REC709;
}

QString text(const char* source)
{
    return QCoreApplication::translate("ColorPanelCmtRules", source);
}

} // namespace

bool isCmtLutApplicable(ColorSpace working, ColorSpace lutTarget)
{
    if (lutTarget == CS_Undefined)
        return false;
    if (working == Tonra_WideGamut_V3)
        return !isTonraSpace(lutTarget);
    if (working == CS_Undefined)
        return true;
    if (working == Tonra_WideGamut_V4)
        return lutTarget == Tonra_WideGamut_V4;
    return false;
}

CmtRuleMessage cmtRuleMessage(ColorSpace working, ColorSpace lutTarget, const QString& lutTargetLabel)
{
    if (lutTarget == CS_Undefined)
        return {SeverityHint, text("Choose the LUT's target color space to apply it.")};
    if (working == Tonra_WideGamut_V3) {
        if (isTonraSpace(lutTarget))
            return {SeverityWarning,
                text("This LUT targets %1, but a Tonra3 clip needs a display (non-Tonra) target. The "
                     "look falls back to Ulvo Default.")
                    .arg(lutTargetLabel)};
        return {};
    }
    if (working == CS_Undefined)
        return {};
    if (working == Tonra_WideGamut_V4) {
        if (lutTarget == Tonra_WideGamut_V4)
            return {};
        return {SeverityWarning,
            text("This LUT targets %1, but a Tonra4 clip needs a CMT with Tonra4/Gamvo4 as target. "
                 "The look falls back to Ulvo Default.")
                .arg(lutTargetLabel)};
    }
    return {SeverityWarning,
        text("This LUT's target color space can't be applied to the active clip's working space. "
             "The look falls back to Ulvo Default.")};
}

CmtTargetOptions cmtTargetOptions(
    ColorSpace processing, const QStringList& allItems, const QString& placeholder, const QString& tonra4Label)
{
    if (processing == Tonra_WideGamut_V4)
        return {{tonra4Label}, {}};
    CmtTargetOptions options{allItems, {placeholder}};
    if (processing == Tonra_WideGamut_V3)
        options.items.removeAll(tonra4Label);
    return options;
}

} // namespace DalvQt::ColorPanel
