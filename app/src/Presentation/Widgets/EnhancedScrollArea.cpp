#include "Presentation/Widgets/EnhancedScrollArea.h"

#include <QEvent>
#include <QScrollBar>

namespace {

constexpr int kEmptySide = 50;

} // namespace

EnhancedScrollArea::EnhancedScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
}

QSize EnhancedScrollArea::sizeHint() const
{
    const int f = 2 * frameWidth();
    QSize size(f + kEmptySide, f + kEmptySide);
    if (const QWidget* content = widget()) {
        QSize s = widgetResizable() ? content->sizeHint() : content->size();
        const QSize minimum = content->minimumSizeHint();
        if (s.width() < minimum.width() || s.height() < minimum.height()) {
            s = minimum;
        }
        size = QSize(s.width() + f, s.height() + f);
    }
    // Both extents always count, so showing a scroll bar never crops the content.
    return QSize(size.width() + verticalScrollBar()->sizeHint().width(),
        size.height() + horizontalScrollBar()->sizeHint().height());
}

QSize EnhancedScrollArea::minimumSizeHint() const
{
    const QWidget* content = widget();
    if (!mMinimumFollowsContent || content == nullptr)
        return QScrollArea::minimumSizeHint();
    const int f = 2 * frameWidth();
    return content->minimumSizeHint().expandedTo(content->minimumSize()) + QSize(f, f);
}

void EnhancedScrollArea::setMinimumFollowsContent(bool follows)
{
    mMinimumFollowsContent = follows;
    updateGeometry();
}

bool EnhancedScrollArea::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && widget() != nullptr) {
        updateGeometry();
    }
    return QScrollArea::event(event);
}
