#pragma once

#include <QMetaType>
#include <QPoint>
#include <QSize>

// The crop and output geometry of the active clip; (-1, -1) sizes when the clip has none.
struct ClipGeometries {
    QSize cropSize{-1, -1};
    QPoint cropOffset{0, 0};
    QSize outputSize{-1, -1};

    friend bool operator==(const ClipGeometries&, const ClipGeometries&) = default;
};

Q_DECLARE_METATYPE(ClipGeometries)
