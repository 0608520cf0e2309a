#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

// The Remove column: a delete icon centred in the cell, grey behind it while the mouse is over it;
// a release over the icon asks for the row's removal.
class DeleteButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DeleteButtonDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The icon's square in a cell.
    static QRect iconRect(const QRect& cell);
    // The cell whose icon the mouse is over; invalid when none.
    QModelIndex hoverIndex() const { return mHoverIndex; }

signals:
    void deleteClicked(const QModelIndex& index);

private:
    void repaint(QAbstractItemModel* model, const QModelIndex& index);

    QPersistentModelIndex mHoverIndex;
};
