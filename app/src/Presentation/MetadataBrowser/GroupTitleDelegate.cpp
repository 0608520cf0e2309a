#include "Presentation/MetadataBrowser/GroupTitleDelegate.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPen>
#include <QToolTip>
#include <QTreeView>

GroupTitleDelegate::GroupTitleDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

GroupTitleDelegate::~GroupTitleDelegate() = default;

void GroupTitleDelegate::setModel(const QAbstractItemModel* model)
{
    for (QMetaObject::Connection& connection : mConnections)
        disconnect(connection);
    clearSizeHintCache();
    if (model == nullptr)
        return;
    // Indexes of a reset model are gone; the cache would keep them (and grow) forever.
    const auto clear = [this] { clearSizeHintCache(); };
    mConnections[0] = connect(model, &QAbstractItemModel::modelReset, this, clear);
    mConnections[1] = connect(model, &QAbstractItemModel::layoutChanged, this, clear);
    mConnections[2] = connect(model, &QAbstractItemModel::rowsRemoved, this, clear);
    mConnections[3] = connect(model, &QAbstractItemModel::rowsInserted, this, clear);
    mConnections[4] = connect(model, &QAbstractItemModel::dataChanged, this, clear);
    mConnections[5] = connect(model, &QObject::destroyed, this, clear);
}

void GroupTitleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    QStyledItemDelegate::paint(painter, option, index);
    const auto* tree = qobject_cast<const QTreeView*>(option.widget);
    if (tree && index.model() && index.model()->hasChildren(index)) {
        const int advance = option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
        const QWidget* frame = tree->parentWidget() ? tree->parentWidget() : tree;
        const int y = (option.rect.top() + option.rect.bottom()) / 2;
        painter->setPen(QPen(QBrush(QColor(60, 60, 60)), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->drawLine(option.rect.left() + advance + 10, y, frame->frameGeometry().width(), y);
    }
    painter->restore();
}

QSize GroupTitleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QPersistentModelIndex key(index);
    const auto found = mSizeHints.constFind(key);
    if (found != mSizeHints.constEnd())
        return found.value();
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.model() && index.model()->hasChildren(index))
        size.rheight() += 10;
    mSizeHints.insert(key, size);
    return size;
}

bool GroupTitleDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!event || !index.isValid() || !index.model())
        return false;
    const QString toolTip = index.data(Qt::ToolTipRole).toString();
    const QString display = index.data(Qt::DisplayRole).toString();
    if (option.fontMetrics.horizontalAdvance(display) > option.rect.right() - option.rect.left() + 1)
        QToolTip::showText(event->globalPos(), display, view);
    else if (!toolTip.isEmpty())
        QToolTip::showText(event->globalPos(), toolTip, view);
    else
        QToolTip::hideText();
    return true;
}
