/*
 * Fills a combo box with labels that carry ids and reports a choice by its id. It listens to
 * activated, which Qt emits for the user's choices and not for setCurrentIndex, and blocks its own
 * signals while code refills or selects.
 */
#include "Presentation/ColorPanel/SourceComboBox.h"

#include <QSignalBlocker>
#include <QStandardItemModel>

SourceComboBox::SourceComboBox(QWidget* parent)
    : QComboBox(parent)
{
    connect(this, &QComboBox::activated, this, &SourceComboBox::onActivated);
}

void SourceComboBox::setOptions(const DalvQt::ColorPanel::SourceOptions& options)
{
    // Read before clear(), which drops the current item and its id with it.
    const QString kept = currentId();
    const QSignalBlocker blocker(this);
    clear();
    for (const DalvQt::ColorPanel::SourceOption& option : options) {
        addItem(option.label, option.id);
        setItemEnabled(count() - 1, option.enabled);
    }
    if (kept.isEmpty())
        return;
    const int index = findData(kept, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        setCurrentIndex(index);
}

void SourceComboBox::setCurrentId(const QString& id)
{
    const int index = findData(id, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return;
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
}

void SourceComboBox::setItemEnabled(int index, bool enabled)
{
    if (index < 0)
        return;
    // Items can be disabled through QStandardItemModel, a combo box's default model; with another
    // model the call does nothing.
    auto* items = qobject_cast<QStandardItemModel*>(model());
    if (items == nullptr)
        return;
    if (QStandardItem* item = items->item(index))
        item->setEnabled(enabled);
}

QString SourceComboBox::currentId() const
{
    return currentData(Qt::UserRole).toString();
}

void SourceComboBox::onActivated(int index)
{
    if (index < 0 || index >= count())
        return;
    emit picked(itemData(index, Qt::UserRole).toString());
}
