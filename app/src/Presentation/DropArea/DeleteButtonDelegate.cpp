/*
 * Draws a centred delete icon in each cell and turns mouse events on it into hover feedback and
 * deleteClicked. Painting and hit testing both use iconRect(), so the square that is drawn is the
 * one that reacts. The hovered cell is kept in mHoverIndex, a persistent index that follows its
 * row when others are inserted or removed.
 */
#include "Presentation/DropArea/DeleteButtonDelegate.h"

#include "Presentation/Style/Icons.h"
#include "Utils/UiHelpers.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

int iconSide() { return scaledFontSize(12); }

} // namespace

DeleteButtonDelegate::DeleteButtonDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QRect DeleteButtonDelegate::iconRect(const QRect& cell)
{
    // Integer division centres the square: with a side of 12, a cell from x = 100 that is 40 wide
    // puts the icon at 100 + 14 = 114.
    const int side = iconSide();
    return {cell.left() + (cell.width() - side) / 2, cell.top() + (cell.height() - side) / 2, side, side};
}

void DeleteButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect icon = iconRect(option.rect);
    painter->save();
    if (mHoverIndex == index)
        painter->fillRect(icon, QColor(150, 150, 150, 127));
    painter->drawPixmap(icon.topLeft(), Icons::deleteRow().pixmap(icon.size(), QIcon::Normal, QIcon::Off));
    painter->restore();
}

QSize DeleteButtonDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The 8 extra pixels leave 4 on each side of the centred icon.
    return {iconSide() + 8, option.rect.height()};
}

bool DeleteButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    const QRect icon = iconRect(option.rect);
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        if (icon.contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            emit deleteClicked(index);
            // Returning true marks the release as handled, so the base class does not see it.
            return true;
        }
        break;
    case QEvent::MouseMove: {
        const bool inside = icon.contains(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (inside && mHoverIndex != index) {
            // The old index is copied first because the cell that loses the hover needs a repaint
            // too. mHoverIndex must change before either repaint, since paint() compares against
            // it.
            const QModelIndex previous = mHoverIndex;
            mHoverIndex = index;
            if (previous.isValid())
                repaint(model, previous);
            repaint(model, index);
        } else if (!inside && mHoverIndex == index) {
            const QModelIndex previous = mHoverIndex;
            mHoverIndex = QPersistentModelIndex();
            repaint(model, previous);
        }
        break;
    }
    case QEvent::Leave:
        if (mHoverIndex == index) {
            const QModelIndex previous = mHoverIndex;
            mHoverIndex = QPersistentModelIndex();
            repaint(model, previous);
        }
        break;
    default:
        break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// A dataChanged of the cell makes the views repaint it.
void DeleteButtonDelegate::repaint(QAbstractItemModel* model, const QModelIndex& index)
{
    // Other listeners of dataChanged are notified as well, although no data has changed.
    if (model != nullptr)
        emit model->dataChanged(index, index);
}
