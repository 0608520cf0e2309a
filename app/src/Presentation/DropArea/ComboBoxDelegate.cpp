/*
 * Draws option cells as combo boxes and edits them with a real QComboBox. The view drives the
 * sequence: createEditor fills the list, setEditorData selects the cell's text, and each index
 * change emits commitData, upon which the view calls setModelData. The display text is what passes
 * between cell and editor, in both directions.
 */
#include "Presentation/DropArea/ComboBoxDelegate.h"

#include "Utils/UiHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>

ComboBoxDelegate::ComboBoxDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void ComboBoxDelegate::setItems(const QStringList& items) { mItems = items; }

void ComboBoxDelegate::setDisabledItems(const QStringList& items) { mDisabledItems = items; }

int ComboBoxDelegate::defaultComboHeight()
{
    // A new combo box is measured on each call, so the height follows the current application
    // style and font.
    const QComboBox probe;
    return probe.sizeHint().height();
}

void ComboBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The enabled state is forced on, so the drawn combo looks usable whatever state the view
    // passes.
    QStyleOptionComboBox combo;
    combo.rect = option.rect.adjusted(0, mMargin, 0, -mMargin);
    combo.state = option.state | QStyle::State_Enabled;
    combo.palette = option.palette;
    combo.currentText = index.data(Qt::DisplayRole).toString();
    QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
    style->drawComplexControl(QStyle::CC_ComboBox, &combo, painter, option.widget);
    style->drawControl(QStyle::CE_ComboBoxLabel, &combo, painter, option.widget);
}

QSize ComboBoxDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Adds back the margin that paint() cuts off above and below: a combo 24 pixels high with a
    // margin of 2 needs a 28 pixel row.
    return {QStyledItemDelegate::sizeHint(option, index).width(), defaultComboHeight() + 2 * mMargin};
}

QWidget* ComboBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* combo = new QComboBox(parent);
    combo->addItems(mItems);
    for (int row = 0; row < combo->count(); ++row) {
        if (mDisabledItems.contains(combo->itemText(row)))
            setComboItemEnabled(combo, row, false);
    }
    combo->setFocusPolicy(Qt::StrongFocus);
    combo->setFrame(false);
    // Connected only after addItems(), whose automatic selection of the first entry would
    // otherwise be committed over the cell's value. The cast is needed because this method is
    // const and the signal is not.
    connect(combo, &QComboBox::currentIndexChanged, this,
            [this, combo] { emit const_cast<ComboBoxDelegate*>(this)->commitData(combo); });
    return combo;
}

void ComboBoxDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (combo == nullptr)
        return;
    // A text that is not in the list leaves the editor's selection as it is.
    const int row = combo->findText(index.data(Qt::DisplayRole).toString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row >= 0)
        combo->setCurrentIndex(row);
}

void ComboBoxDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        model->setData(index, combo->currentText(), Qt::DisplayRole);
}
