#pragma once

#include "Core/Look/Types.h"

#include <QDebug>
#include <QMetaType>

// The display colour space the picture is rendered for, and whether it is one of the current look's
// own custom display-rendering outputs. A value; travels in queued signals.
struct TargetColorSpaceModel {
    DalvQt::Types::ColorSpace colorSpace = DalvQt::Types::CS_Undefined;
    bool isCustom = false;

    friend bool operator==(const TargetColorSpaceModel&, const TargetColorSpaceModel&) = default;
};

QDebug operator<<(QDebug debug, const TargetColorSpaceModel& model);

Q_DECLARE_METATYPE(TargetColorSpaceModel)
