#pragma once

#include <QObject>

// The enumerations of the look, colour-panel, viewer and export code. Registered with the meta-object
// system, so values print by name and travel in QVariants and queued signals.
namespace DalvQt::Types {
Q_NAMESPACE

// Viewer and target colour spaces, stored as int. 0 to 2 are the camera's log encodings.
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

// The class of a look (LookDescriptorUtils::lookType).
enum LookType : int {
    // A 3D-LUT or CDL-only look whose source is not Tonra4.
    Zorv = 0,
    // A 3D-LUT or CDL-only look on a Tonra4 source.
    Qvk4 = 1,
    // A look with its own SDR and HDR display-rendering LUTs.
    Qvk4c = 2,
    // Only a colour-space transform.
    UlvoColorSpaceTransform = 3,
    Unknown = 4,
};
Q_ENUM_NS(LookType)

// The colour panel's colour management: the maker's, or custom LUTs.
enum ColorPanelMode : int {
    Ulvo = 0,
    Custom = 1,
};
Q_ENUM_NS(ColorPanelMode)

} // namespace DalvQt::Types
