/*
 * Holds the item list and the size rules that flow layouts have in common, while subclasses decide
 * where the items go. Qt reaches the items through count(), itemAt() and takeAt(), and the
 * destructor empties the list by the same route.
 */
#include "Utils/AbstractFlowLayout.h"

#include <QWidget>

#include <algorithm>

AbstractFlowLayout::AbstractFlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), mHSpace(hSpacing), mVSpace(vSpacing)
{
    if (margin >= 0)
        setContentsMargins(margin, margin, margin, margin);
}

AbstractFlowLayout::AbstractFlowLayout(int margin, int hSpacing, int vSpacing)
    : AbstractFlowLayout(nullptr, margin, hSpacing, vSpacing)
{
}

AbstractFlowLayout::~AbstractFlowLayout()
{
    // takeAt gives up ownership of the item, so it is deleted here; the null returned for an empty
    // list ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void AbstractFlowLayout::addItem(QLayoutItem* item) { mItems.append(item); }

Qt::Orientations AbstractFlowLayout::expandingDirections() const { return {}; }

QSize AbstractFlowLayout::minimumSize() const
{
    // Width and height are maximised separately and may come from different items. Minimums of
    // 80x20 and 50x40 with margins of 9 give 98x58.
    int width = -1;
    int height = -1;
    for (const QLayoutItem* item : mItems) {
        width = std::max(width, item->minimumSize().width());
        height = std::max(height, item->minimumSize().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

// QList::value returns null for an index out of range, which Qt's layout code relies on to find
// the end.
QLayoutItem* AbstractFlowLayout::itemAt(int index) const { return mItems.value(index); }

QLayoutItem* AbstractFlowLayout::takeAt(int index)
{
    // QList::takeAt requires a valid index, so the range is checked first.
    if (index < 0 || index >= mItems.size())
        return nullptr;
    return mItems.takeAt(index);
}

int AbstractFlowLayout::count() const { return static_cast<int>(mItems.size()); }

bool AbstractFlowLayout::hasHeightForWidth() const { return true; }

QSize AbstractFlowLayout::sizeHint() const { return minimumSize(); }

int AbstractFlowLayout::parentSpacing(QStyle::PixelMetric metric) const
{
    QObject* owner = parent();
    if (owner == nullptr)
        return -1;
    // A layout's parent is either a widget or another layout, which is what makes the cast in the
    // last line valid.
    if (owner->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(owner);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    return static_cast<QLayout*>(owner)->spacing();
}
