#pragma once

#include "Core/Look/Types.h"
#include "Presentation/ColorPanel/ColorPanelTypes.h"

#include <QString>
#include <QStringList>

// Which target colour space a CMT 3D LUT must have for the clip's working colour space. Pure; any
// thread.
namespace DalvQt::ColorPanel {

struct CmtRuleMessage {
    int severity = 0;
    QString message;
};

struct CmtTargetOptions {
    QStringList items;
    // Listed but not selectable.
    QStringList disabledItems;
};

// A working space of CS_Undefined (no clip) takes any defined target.
bool isCmtLutApplicable(DalvQt::Types::ColorSpace working, DalvQt::Types::ColorSpace lutTarget);
// Severity 0 with an empty message exactly when the LUT applies; an undefined target gives the
// hint (severity 1) to choose one. lutTargetLabel replaces %1.
CmtRuleMessage cmtRuleMessage(
    DalvQt::Types::ColorSpace working, DalvQt::Types::ColorSpace lutTarget, const QString& lutTargetLabel);
// allItems is the placeholder followed by every target label; tonra4Label the Tonra4 target's.
CmtTargetOptions cmtTargetOptions(DalvQt::Types::ColorSpace processing, const QStringList& allItems,
    const QString& placeholder, const QString& tonra4Label);

} // namespace DalvQt::ColorPanel
