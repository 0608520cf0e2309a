#pragma once

#include <QPointF>

class QEvent;

// The left button on the viewer told apart as the measuring tools read it: a move without the button is a
// hover, a press that moves less than kClickDistance before its release is a click, more is the drag of a
// rectangle from the press to the pointer (told on every move and at the release). GUI thread.
class PointerDrag {
public:
    static constexpr double kClickDistance = 3.0;

    enum class Step { None, Hover, Drag, DragEnd, Click };
    struct Result {
        Step step = Step::None;
        QPointF from;
        QPointF to;
        bool consumed = false; // the event was the tool's
    };

    Result handle(const QEvent* event);
    void reset() { mPressed = false; }
    bool pressed() const { return mPressed; }

private:
    bool mPressed = false;
    QPointF mFrom;
};
