/*
 * Breaks items into rows by their preferred widths and shares out each row's free width. Measuring
 * and placing run through the same doLayout, so the height reported for a width agrees with what
 * setGeometry then places. doLayout settles the spacings first, since row breaking depends on
 * them, then fills the rows, then walks them from top to bottom.
 */
#include "Utils/CenteringFlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace {

// For widgets only ExpandFlag counts: Expanding and MinimumExpanding grow, Preferred and Ignored
// do not. Nested layouts and spacers answer through expandingDirections.
bool growsHorizontally(const QLayoutItem* item)
{
    if (const QWidget* widget = item->widget())
        return (widget->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) != 0;
    return item->expandingDirections().testFlag(Qt::Horizontal);
}

} // namespace

void CenteringFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

int CenteringFlowLayout::heightForWidth(int width) const { return doLayout(QRect(0, 0, width, 0), true); }

void CenteringFlowLayout::setMaxRowWidth(int width)
{
    if (width == mMaxRowWidth)
        return;
    mMaxRowWidth = width;
    invalidate();
}

int CenteringFlowLayout::horizontalSpacing() const
{
    return smartSpacing(mHSpace, QStyle::PM_LayoutHorizontalSpacing);
}

int CenteringFlowLayout::verticalSpacing() const { return smartSpacing(mVSpace, QStyle::PM_LayoutVerticalSpacing); }

// The first non-negative value wins: the requested one, then the layout's own. A negative result
// from parentSpacing is passed on for doLayout to resolve.
int CenteringFlowLayout::smartSpacing(int requested, QStyle::PixelMetric metric) const
{
    if (requested >= 0)
        return requested;
    if (spacing() >= 0)
        return spacing();
    return parentSpacing(metric);
}

int CenteringFlowLayout::doLayout(const QRect& rect, bool testOnly) const
{
    const QMargins margins = contentsMargins();
    if (mItems.isEmpty())
        return margins.top() + margins.bottom();
    const int x0 = rect.x() + margins.left();
    // QRect::right() is x + width - 1, hence the + 1: width 100 with side margins of 10 leaves 80.
    const int usableWidth = (rect.right() - margins.right()) - x0 + 1;
    const int y0 = rect.y() + margins.top();

    int hs = horizontalSpacing();
    int vs = verticalSpacing();
    // Spacing still undecided is asked of the first widget's style. The style may also answer with
    // a negative number, so 0 is the floor.
    if (hs < 0 || vs < 0) {
        const auto withWidget = std::find_if(mItems.cbegin(), mItems.cend(),
                                             [](const QLayoutItem* item) { return item->widget() != nullptr; });
        if (withWidget != mItems.cend()) {
            const QStyle* style = (*withWidget)->widget()->style();
            if (hs < 0)
                hs = style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
            if (vs < 0)
                vs = style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Vertical);
        }
        hs = std::max(hs, 0);
        vs = std::max(vs, 0);
    }

    QList<QList<QLayoutItem*>> rows(1);
    int rowWidth = 0;
    for (QLayoutItem* item : mItems) {
        const int w = item->sizeHint().width();
        // The first item of a row is accepted whatever its width, so an oversized item gets a row
        // instead of leaving an empty one. With 100 usable and spacing 10, widths 40 and 40 take
        // 90; a third of 30 would need 130 and wraps.
        if (!rows.last().isEmpty() && rowWidth + hs + w > usableWidth) {
            rows.append(QList<QLayoutItem*>());
            rowWidth = 0;
        }
        rows.last().append(item);
        rowWidth += w;
        if (rows.last().size() > 1)
            rowWidth += hs;
    }

    const bool limited = mMaxRowWidth >= 1;
    const int spreadWidth = limited ? std::min(usableWidth, mMaxRowWidth) : usableWidth;
    const bool centring = limited || rows.size() > 1;

    int y = y0;
    int rowHeight = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QList<QLayoutItem*>& row = rows[r];
        const auto n = static_cast<int>(row.size());
        rowHeight = 0;
        int sum = 0;
        int growing = 0;
        for (const QLayoutItem* item : row) {
            const QSize hint = item->sizeHint();
            rowHeight = std::max(rowHeight, hint.height());
            sum += hint.width();
            growing += growsHorizontally(item) ? 1 : 0;
        }
        // Rows are broken at the usable width, not at the maximum row width, so a row can exceed
        // spreadWidth; its free space is then 0.
        const int free = std::max(spreadWidth - sum - hs * (n - 1), 0);
        const int extra = growing > 0 ? free / growing : 0;
        // Gaps also go before the first and after the last item, hence n + 1. Three items of 60
        // with spacing 10 in 300 leave 100 free, so the gap is 25 and the items start at 25, 120
        // and 215.
        const int gap = centring && growing == 0 ? free / (n + 1) : 0;
        int x = x0 + gap;
        for (QLayoutItem* item : row) {
            const QSize hint = item->sizeHint();
            const int width = hint.width() + (growsHorizontally(item) ? extra : 0);
            if (!testOnly)
                item->setGeometry(QRect(x, y, width, hint.height()));
            x += width + hs + gap;
        }
        // y stays at the top of the last row, whose height the return value adds without a
        // trailing spacing.
        if (r + 1 < rows.size())
            y += rowHeight + vs;
    }
    return y + rowHeight + margins.bottom() - rect.y();
}
