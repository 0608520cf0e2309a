#pragma once

#include <QSize>
#include <QString>

// What the viewer shows about its clip: the clip's or the frame file's name and the display window size,
// (-1, -1) without a clip.
struct ViewerInfo {
    QString text;
    QSize imageSize{-1, -1};

    friend bool operator==(const ViewerInfo&, const ViewerInfo&) = default;
};
