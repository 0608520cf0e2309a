/*
 * Turns the left button's press, move and release into hover, drag, drag end and click steps. The
 * press only stores its position; later moves and the release are measured against it, so handle()
 * has to see the events in their order.
 */
#include "Presentation/Viewer/PointerDrag.h"

#include <QMouseEvent>

PointerDrag::Result PointerDrag::handle(const QEvent* event)
{
    Result result;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return result;
        }
        mPressed = true;
        mFrom = mouse->position();
        result.consumed = true;
        return result;
    }
    case QEvent::MouseMove: {
        const QPointF at = static_cast<const QMouseEvent*>(event)->position();
        result.consumed = true;
        if (!mPressed) {
            result = {Step::Hover, at, at, true};
        } else if ((at - mFrom).manhattanLength() > kClickDistance) {
            result = {Step::Drag, mFrom, at, true};
        }
        return result;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !mPressed) {
            return result;
        }
        mPressed = false;
        const QPointF at = mouse->position();
        // The distance is horizontal plus vertical: 2 right and 2 down give 4, a drag, while
        // exactly 3 is still a click. Only the end points count, so a drag that returns to its
        // start ends as Click.
        const bool drag = (at - mFrom).manhattanLength() > kClickDistance;
        return {drag ? Step::DragEnd : Step::Click, drag ? mFrom : at, at, true};
    }
    default:
        return result;
    }
}
