#pragma once

#include <QStyledItemDelegate>

// Draws the file browser's rows (the row with keyboard focus in blue) and edits their names in a line
// edit that starts with the name before its suffix selected. GUI thread.
class FileSystemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
};
