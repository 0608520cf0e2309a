#include "Core/Look/TargetColorSpaceModel.h"

QDebug operator<<(QDebug debug, const TargetColorSpaceModel& model)
{
    const QDebugStateSaver saver(debug);
    debug.nospace() << "TargetColorSpaceModel(" << model.colorSpace << ", "
                    << (model.isCustom ? "custom" : "not custom") << ')';
    return debug;
}
