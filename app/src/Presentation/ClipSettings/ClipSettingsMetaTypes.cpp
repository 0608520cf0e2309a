/*
 * Tells Qt's meta-type system about the value types that clip settings pass around in QVariants,
 * which has to happen before one of them is looked up by name.
 */
#include "Presentation/ClipSettings/ClipSettingsMetaTypes.h"

#include "Presentation/ClipSettings/ClipEnums.h"
#include "Presentation/ClipSettings/CropModel.h"

#include <QList>
#include <QMetaType>

#include <optional>

namespace ClipSettingsMetaTypes {

void registerAll()
{
    // The optionals are registered under the same spelling that the property declarations of
    // ClipSettingsModel use, so a look-up by that name succeeds.
    qRegisterMetaType<std::optional<int>>("std::optional<int>");
    qRegisterMetaType<std::optional<float>>("std::optional<float>");
    qRegisterMetaType<std::optional<bool>>("std::optional<bool>");
    qRegisterMetaType<CropModel>();
    qRegisterMetaType<QList<CropModel>>();
    qRegisterMetaType<QList<ClipEnums::Tonra>>();
    qRegisterMetaType<QList<ClipEnums::Orientation>>();
    qRegisterMetaType<QList<ClipEnums::Source>>();
    qRegisterMetaType<QList<ClipEnums::InputBinning>>();
    qRegisterMetaType<QList<ClipEnums::ProxyMode>>();
    qRegisterMetaType<QList<ClipEnums::Debayer>>();
    qRegisterMetaType<QList<ClipEnums::OutputResolution>>();
    qRegisterMetaType<QList<ClipEnums::FitAspect>>();
    qRegisterMetaType<QList<std::pair<float, QString>>>();
}

} // namespace ClipSettingsMetaTypes
