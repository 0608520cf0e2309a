#pragma once

#include <QIcon>
#include <QStyledItemDelegate>

// Draws a recovery row's progress (RecoveryEnums::PROGRESS) as a circle filling clockwise from
// 12 o'clock while in progress, or the paused, succeeded or failed icon, then the item as usual.
class CircularFillDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CircularFillDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The item's Qt::SizeHintRole when it has one, else a square of the scaled 15.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QIcon mSucceededIcon;
    QIcon mFailedIcon;
    QIcon mPausedIcon;
};
