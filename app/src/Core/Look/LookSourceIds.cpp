#include "Core/Look/LookSourceIds.h"

namespace DalvQt::Look {

namespace {
const QString kClip = QStringLiteral("clip");
const QString kUlvoAssembly = QStringLiteral("ulvo-assembly");
const QString kCcmAssembly = QStringLiteral("ccm-assembly");
} // namespace

QString defaultSourceIdFor(bool clipAvailable)
{
    return clipAvailable ? kClip : kUlvoAssembly;
}

bool isAssemblyId(const QString& id)
{
    return id == kUlvoAssembly || id == kCcmAssembly;
}

QString assemblyIdFor(DalvQt::Types::ColorPanelMode mode, bool ccmAvailable)
{
    return mode == Types::Custom && ccmAvailable ? kCcmAssembly : kUlvoAssembly;
}

bool isCcmAssemblyId(const QString& id)
{
    return id == kCcmAssembly;
}

} // namespace DalvQt::Look
