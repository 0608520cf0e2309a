#include "Presentation/Widgets/ToolbarSeparator.h"

ToolbarSeparator::ToolbarSeparator(bool horizontal, QWidget* parent)
    : QFrame(parent)
{
    if (horizontal) {
        setFrameShape(QFrame::HLine);
        setFixedSize(20, 2);
        setContentsMargins(0, 10, 0, 10);
    } else {
        setFrameShape(QFrame::VLine);
        setFixedSize(2, 20);
        setContentsMargins(10, 0, 10, 0);
    }
    setLineWidth(1);
    setMidLineWidth(0);
}
