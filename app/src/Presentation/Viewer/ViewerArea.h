#pragma once

#include <QMetaType>
#include <QRect>
#include <QSize>

// A rectangle chosen on the viewer: in the shown image's pixels, and the same place in clip pixels of a clip of
// clipSize (invalid when clip pixels are image pixels). Empty: none (the whole picture).
struct ViewerArea {
    QRect imageArea;
    QRect clipArea;
    QSize clipSize;

    bool isEmpty() const { return imageArea.isEmpty(); }
    friend bool operator==(const ViewerArea&, const ViewerArea&) = default;
};

Q_DECLARE_METATYPE(ViewerArea)
