#pragma once

#include <QStyledItemDelegate>

// Makes column 0's check boxes act as radio buttons: a click into a cell checks that row and
// unchecks all others; nothing unchecks the last checked row.
class RadioButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RadioButtonDelegate(QObject* parent);

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};
