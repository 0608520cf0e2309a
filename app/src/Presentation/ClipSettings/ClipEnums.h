#pragma once

#include <QObject>

// The enumerations of the clip settings. NOVALUE, like an empty optional, marks a setting the clip does
// not offer. Registered with the meta-object system, so values print by name.
class ClipEnums {
    Q_GADGET

public:
    enum class Tonra { NOVALUE = 0, TONRA3 = 1, TONRA4 = 2 };
    Q_ENUM(Tonra)

    enum class Orientation { NOVALUE = 0, NORMAL = 1, VFLIP = 2, HFLIP = 3, ROTATE180 = 4 };
    Q_ENUM(Orientation)

    enum class Source { NOVALUE = 0, NATIVE = 1, CUSTOM = 2 };
    Q_ENUM(Source)

    enum class InputBinning { NOVALUE = 0, OFF = 1, TWO_X_TWO = 2, FOUR_X_FOUR = 3 };
    Q_ENUM(InputBinning)

    enum class ProxyMode { NOVALUE = 0, OFF = 1, ON = 2 };
    Q_ENUM(ProxyMode)

    enum class Debayer { NOVALUE = 0, VQD5HW = 1, VQD5SW = 2, VQD7HW = 3, VQD7SW = 4, PROXY4X4 = 5 };
    Q_ENUM(Debayer)

    enum class OutputResolution {
        NOVALUE = 0,
        RES_1920x1080 = 1,
        RES_1998x1080 = 2,
        RES_2048x858 = 3,
        RES_2048x1152 = 4,
        RES_3840x2160 = 5,
        RES_3996x2160 = 6,
        RES_4096x1716 = 7,
        AS_INPUT = 8,
        CUSTOM = 9,
    };
    Q_ENUM(OutputResolution)

    enum class FitAspect { NOVALUE = 0, CROP = 1, BOX = 2 };
    Q_ENUM(FitAspect)
};
