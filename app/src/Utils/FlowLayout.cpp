/*
 * Arranges items left to right in rows, starting a new row when the next item's size hint no
 * longer fits. heightForWidth only measures and moves nothing, while setGeometry hands the
 * rectangle to place, which groups the items into rows first and then stretches each row's items
 * to equal widths.
 */
#include "Utils/FlowLayout.h"

#include <QWidget>

#include <algorithm>

void FlowLayout::setGeometry(const QRect& rect)
{
    // The base class stores the rectangle that geometry() returns; place only positions the items.
    QLayout::setGeometry(rect);
    place(rect);
}

int FlowLayout::heightForWidth(int width) const { return heightFor(QRect(0, 0, width, 0)); }

int FlowLayout::horizontalSpacing() const
{
    // Zero is a valid gap; only a negative value defers to the parent.
    return mHSpace >= 0 ? mHSpace : parentSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return mVSpace >= 0 ? mVSpace : parentSpacing(QStyle::PM_LayoutVerticalSpacing);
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
        // Still -1 here means neither the layout nor its parent gave a gap, so the item's own
        // style decides.
        if (hs == -1)
            hs = widget ? widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                         Qt::Horizontal)
                        : 0;
        if (vs == -1)
            vs = widget ? widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                         Qt::Vertical)
                        : 0;
        const QSize hint = item->sizeHint();
        // An item wider than the area stays in a row that has no height yet, so no blank row
        // precedes it. Without margins, at width 100 (right() is 99) with hints of 40 and gaps of
        // 10, the second item ends at 90 and stays; the third would end at 140 and wraps.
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
    // Starts with one empty row so last() is valid; with no items it stays empty and is skipped
    // below, before the division by the row's count.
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
        // Three items in 320 pixels with a gap of 10 get (320 - 20) / 3 = 100 each, at offsets 0,
        // 110 and 220. A lone item takes the full width; a division remainder stays free at the
        // right.
        const int itemWidth = (rect.width() - s * (n - 1)) / n;
        int itemX = rect.x();
        for (QLayoutItem* item : row) {
            item->setGeometry(QRect(itemX, y, itemWidth, rowHeight));
            itemX += itemWidth + s;
        }
        y += rowHeight + s;
    }
}
