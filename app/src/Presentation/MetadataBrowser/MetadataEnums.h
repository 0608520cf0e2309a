#pragma once

#include <QObject>

namespace DalvQt {

// How a metadata value is shown and the unit it is given in.
class MetadataEnums {
    Q_GADGET

public:
    enum Format : int {
        NO_FORMAT = 0,
        HIDE_ROW,
        ACTIVE_INACTIVE,
        YES_NO,
        ON_OFF,
        APPLIED_NOTAPPLIED,
        TERABYTE,
        RATIO_ASPECT,
        LIMIT_1,
        LIMIT_0001,
        LIMIT_TSTOP,
        TWO_DIM,
        THREE_CHANNELS,
        FLOAT_0,
        FLOAT_0_0001,
        FLOAT_1,
        FLOAT_1_0001,
        FLOAT_1_1000,
        FLOAT_2,
        FLOAT_2_0001,
        FLOAT_3,
        FOCUS_DIST_IMP,
        FOCUS_DIST_MET,
        PUPIL_OFFSET,
        FOCAL_LENGTH,
        UPPER_CASE,
        CAP_FIRST_LETTER,
        IMAGE_PROC,
        IRIS,
        SCANNING_METHOD,
        TIMESTAMP,
        TIMECODE,
        PTP,
        FRACTION,
    };
    Q_ENUM(Format)

    enum Unit : int {
        NO_UNIT = 0,
        MILLIMETER,
        MICROMETER,
        METER,
        INCH,
        MICROINCH,
        YARD,
        SEC,
        MILLISEC,
        FPS,
        EI,
        FRAMES,
        KHZ,
        BIT,
        KELVIN,
        DEGREE,
        DPT,
        PIXEL,
    };
    Q_ENUM(Unit)
};

} // namespace DalvQt
