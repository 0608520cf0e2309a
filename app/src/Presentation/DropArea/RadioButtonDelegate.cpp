/*
 * Turns a mouse release inside a cell into a single checked row by writing check states through
 * the model.
 */
#include "Presentation/DropArea/RadioButtonDelegate.h"

#include <QMouseEvent>

RadioButtonDelegate::RadioButtonDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

bool RadioButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (model == nullptr || event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (!option.rect.contains(mouse->position().toPoint()))
        return false;
    // The clicked row is cleared too and checked last, so clicking the row already checked leaves
    // it checked.
    for (int row = 0; row < model->rowCount(); ++row)
        model->setData(model->index(row, 0), Qt::Unchecked, Qt::CheckStateRole);
    model->setData(index, Qt::Checked, Qt::CheckStateRole);
    return true;
}
