#include "Utils/FlowLayout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), mHSpace(hSpacing), mVSpace(vSpacing)
{
    if (margin >= 0)
        setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing) : FlowLayout(nullptr, margin, hSpacing, vSpacing) {}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { mItems.append(item); }

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

QSize FlowLayout::minimumSize() const
{
    int width = -1;
    int height = -1;
    for (const QLayoutItem* item : mItems) {
        width = std::max(width, item->minimumSize().width());
        height = std::max(height, item->minimumSize().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    place(rect);
}

QLayoutItem* FlowLayout::itemAt(int index) const { return mItems.value(index); }

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= mItems.size())
        return nullptr;
    return mItems.takeAt(index);
}

int FlowLayout::count() const { return static_cast<int>(mItems.size()); }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return heightFor(QRect(0, 0, width, 0)); }

QSize FlowLayout::sizeHint() const { return minimumSize(); }

int FlowLayout::horizontalSpacing() const
{
    return mHSpace >= 0 ? mHSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return mVSpace >= 0 ? mVSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int FlowLayout::smartSpacing(QStyle::PixelMetric metric) const
{
    QObject* owner = parent();
    if (owner == nullptr)
        return -1;
    if (owner->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(owner);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    return static_cast<QLayout*>(owner)->spacing();
}

int FlowLayout::heightFor(const QRect& rect) const
{
    const QMargins margins = contentsMargins();
    const QRect area = rect.adjusted(margins.left(), margins.top(), -margins.right(), -margins.bottom());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (const QLayoutItem* item : mItems) {
        int hs = horizontalSpacing();
        int vs = verticalSpacing();
        // An item without a widget has no style to ask: it gets no gap.
        const QWidget* widget = item->widget();
        if (hs == -1)
            hs = widget ? widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                         Qt::Horizontal)
                        : 0;
        if (vs == -1)
            vs = widget ? widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                         Qt::Vertical)
                        : 0;
        const QSize hint = item->sizeHint();
        if (x + hint.width() > area.right() && rowHeight > 0) {
            x = area.x();
            y += rowHeight + vs;
            rowHeight = 0;
        }
        x += hint.width() + hs;
        rowHeight = std::max(rowHeight, hint.height());
    }
    return y + rowHeight - rect.y() + margins.bottom();
}

void FlowLayout::place(const QRect& rect)
{
    const int s = spacing();
    QList<QList<QLayoutItem*>> rows(1);
    int x = rect.x();
    for (QLayoutItem* item : mItems) {
        const int w = item->sizeHint().width();
        if (!rows.last().isEmpty() && x + w > rect.right()) {
            rows.append(QList<QLayoutItem*>());
            x = rect.x();
        }
        rows.last().append(item);
        x += w + s;
    }
    int y = rect.y();
    for (const QList<QLayoutItem*>& row : rows) {
        if (row.isEmpty())
            continue;
        int rowHeight = 0;
        for (const QLayoutItem* item : row)
            rowHeight = std::max(rowHeight, item->sizeHint().height());
        const auto n = static_cast<int>(row.size());
        const int itemWidth = (rect.width() - s * (n - 1)) / n;
        int itemX = rect.x();
        for (QLayoutItem* item : row) {
            item->setGeometry(QRect(itemX, y, itemWidth, rowHeight));
            itemX += itemWidth + s;
        }
        y += rowHeight + s;
    }
}
