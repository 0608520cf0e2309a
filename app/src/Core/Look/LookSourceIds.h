#pragma once

#include "Core/Look/Types.h"

#include <QString>

// The ids of the look sources and which one to pick.
namespace DalvQt::Look {

// "clip" when the clip offers a look, else "ulvo-assembly".
QString defaultSourceIdFor(bool clipAvailable);
// "ulvo-assembly" and "ccm-assembly".
bool isAssemblyId(const QString& id);
// "ccm-assembly" in custom mode while that look is available, else "ulvo-assembly".
QString assemblyIdFor(DalvQt::Types::ColorPanelMode mode, bool ccmAvailable);
bool isCcmAssemblyId(const QString& id);

} // namespace DalvQt::Look
