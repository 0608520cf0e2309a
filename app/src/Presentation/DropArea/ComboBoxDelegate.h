#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

// Option cells drawn as combo boxes and edited with one; disabled items show greyed and cannot be
// chosen. Every choice is written to the model at once.
class ComboBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ComboBoxDelegate(QObject* parent);

    void setItems(const QStringList& items);
    void setDisabledItems(const QStringList& items);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // The height of a default combo box; rows of the table are this plus twice the margin.
    static int defaultComboHeight();
    static constexpr int kMargin = 2;

private:
    QStringList mItems;
    QStringList mDisabledItems;
    int mMargin = kMargin;
};
