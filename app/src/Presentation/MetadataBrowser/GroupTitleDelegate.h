#pragma once

#include <QHash>
#include <QPersistentModelIndex>
#include <QSize>
#include <QStyledItemDelegate>

// Draws rows with children as titles followed by a rule, gives them extra height, and shows the full
// text of a cut row or the row's tool tip on hover. GUI thread only.
class GroupTitleDelegate : public QStyledItemDelegate {
public:
    explicit GroupTitleDelegate(QObject* parent);
    ~GroupTitleDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // The cached sizes belong to one model: they are dropped now and whenever that model resets,
    // changes its layout, rows or data. Null only clears.
    void setModel(const QAbstractItemModel* model);
    void clearSizeHintCache() { mSizeHints.clear(); }
    qsizetype cachedSizeHintCount() const { return mSizeHints.size(); }

private:
    mutable QHash<QPersistentModelIndex, QSize> mSizeHints;
    QMetaObject::Connection mConnections[6];
};
