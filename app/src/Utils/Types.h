#pragma once

#include <QObject>

namespace DalvQt::Types {
Q_NAMESPACE

// Viewer and target colour spaces, stored as int.
enum ColorSpace : int {
    Tonra_WideGamut = 0,
    Tonra_WideGamut_V3 = 1,
    Tonra_WideGamut_V4 = 2,
    Video_REC709 = 3,
    Video_REC2020 = 4,
    Video_P3_DCI_DCI = 5,
    Video_P3_DCI_D60 = 6,
    Video_P3_DCI_D65 = 7,
    Video_P3_PQ_D65 = 8,
    Video_P3_HLG_D65 = 9,
    Video_REC2100_PQ = 10,
    Video_REC2100_HLG = 11,
    Video_REC2100_PQ_P3_limited = 12,
    Video_REC2100_HLG_P3_limited = 13,
    SceneLinear_Aces = 14,
    SceneLinear_WideGamut_V3 = 15,
    SceneLinear_WideGamut_V4 = 16,
    CS_Undefined = 17,
};
Q_ENUM_NS(ColorSpace)

} // namespace DalvQt::Types
