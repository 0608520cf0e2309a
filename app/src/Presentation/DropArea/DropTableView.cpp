/*
 * Takes files dropped on the table and shows them as model rows with a combo box, a message and a
 * delete button. A drop does not create rows here: dropEvent filters the URLs through DropUrls and
 * emits filesDropped, and rows appear when addFile is called. The delegates handle clicks inside
 * cells and write through the model. In the mode set by setRowsFitContents, the size hints and
 * updateGeometries work together so that the surrounding layout follows the sum of the row
 * heights.
 */
#include "Presentation/DropArea/DropTableView.h"

#include "Presentation/DropArea/ComboBoxDelegate.h"
#include "Presentation/DropArea/DeleteButtonDelegate.h"
#include "Presentation/DropArea/DropFileTableModel.h"
#include "Presentation/DropArea/DropUrls.h"
#include "Presentation/DropArea/RadioButtonDelegate.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>

// Model and delegates get the view as parent and are deleted with it; setting an item delegate
// does not pass ownership. The radio delegate is created here but installed by setSingleSelection.
DropTableView::DropTableView(QWidget* parent)
    : QTableView(parent)
    , mModel(new DropFileTableModel(this))
    , mRadioDelegate(new RadioButtonDelegate(this))
    , mComboDelegate(new ComboBoxDelegate(this))
    , mDeleteDelegate(new DeleteButtonDelegate(this))
{
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Without tracking, moves arrive only while a button is held, and viewportEvent could not
    // notice the mouse leaving a Remove cell.
    setMouseTracking(true);
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                    QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setContentsMargins(5, 5, 5, 5);
    QPalette colours = palette();
    colours.setColor(QPalette::All, QPalette::Base, QColor(40, 40, 40));
    setPalette(colours);
    setAutoFillBackground(true);

    // The header's sections come from the model's columns, so the model must be set before the
    // resize modes per column below.
    setModel(mModel);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setShowGrid(false);
    setItemDelegateForColumn(DropFileTableModel::OptionColumn, mComboDelegate);
    setItemDelegateForColumn(DropFileTableModel::RemoveColumn, mDeleteDelegate);
    setProperty("checkboxAsRadio", false);

    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(ComboBoxDelegate::defaultComboHeight() + ComboBoxDelegate::kMargin);
    QHeaderView* columns = horizontalHeader();
    columns->setSectionResizeMode(DropFileTableModel::FileColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(DropFileTableModel::SizeColumn, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(DropFileTableModel::OptionColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(DropFileTableModel::MessageColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(DropFileTableModel::RemoveColumn, QHeaderView::ResizeToContents);

    // Wrapped texts change their rows' height with the column widths.
    connect(columns, &QHeaderView::sectionResized, this, [this] {
        if (mRowsFitContents)
            resizeRowsToContents();
    });

    // Removes the row directly in the model; no signal of this view reports it.
    connect(mDeleteDelegate, &DeleteButtonDelegate::deleteClicked, mModel,
            [this](const QModelIndex& index) { mModel->removeRowAt(index.row()); });
}

// Delegate and check boxes must change together: the boxes without the radio delegate could be
// ticked independently. A null delegate gives column 0 back to the view's default one.
void DropTableView::setSingleSelection(bool single)
{
    if (mModel == nullptr)
        return;
    setSelectionMode(single ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    setItemDelegateForColumn(DropFileTableModel::FileColumn, single ? mRadioDelegate : nullptr);
    setProperty("checkboxAsRadio", single);
    mModel->setCheckable(single);
}

// The model needs the items to fill empty cells, the combo delegate to offer them in its editor,
// so both get the same list.
void DropTableView::setOptionItems(const QStringList& items, const QStringList& disabledItems)
{
    if (mModel == nullptr)
        return;
    mOptionItems = items;
    mModel->setOptionItems(items);
    mComboDelegate->setItems(items);
    mComboDelegate->setDisabledItems(disabledItems);
}

void DropTableView::setOptionColumnWidth(int width)
{
    // The constructor lets this column stretch, and a stretched section ignores a width set by
    // hand. The remaining stretched columns share the space that is left.
    horizontalHeader()->setSectionResizeMode(DropFileTableModel::OptionColumn, QHeaderView::Fixed);
    setColumnWidth(DropFileTableModel::OptionColumn, width);
}

void DropTableView::setSizeColumnHidden(bool hidden) { setColumnHidden(DropFileTableModel::SizeColumn, hidden); }

void DropTableView::setOptionColumnHidden(bool hidden) { setColumnHidden(DropFileTableModel::OptionColumn, hidden); }

void DropTableView::setMessageColumnHidden(bool hidden) { setColumnHidden(DropFileTableModel::MessageColumn, hidden); }

void DropTableView::setRemoveColumnHidden(bool hidden) { setColumnHidden(DropFileTableModel::RemoveColumn, hidden); }

void DropTableView::setRowsFitContents(bool fit)
{
    // Set before the calls below, because they can trigger updateGeometries and the size hints,
    // which read this flag.
    mRowsFitContents = fit;
    setWordWrap(fit);
    // A line of text with its margins; the Option editor, where shown, asks for its own height.
    verticalHeader()->setMinimumSectionSize(
        fit ? fontMetrics().height() + 4 * ComboBoxDelegate::kMargin : verticalHeader()->defaultSectionSize());
    verticalHeader()->setSectionResizeMode(fit ? QHeaderView::ResizeToContents : QHeaderView::Fixed);
    // Every row is shown whole, and a scroll bar would narrow the rows and make them taller again.
    setVerticalScrollBarPolicy(fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // The size hints depend on the flag, so the layout has to ask for them again.
    updateGeometry();
}

// Called whenever the rows or columns change size: the layout learns the new height of all rows.
void DropTableView::updateGeometries()
{
    QTableView::updateGeometries();
    // The last announced height breaks a loop: updateGeometry can make the layout resize the
    // table, which leads back here. With a frame of 1 and two rows of 30 the height is 62; a third
    // row makes it 92, which is announced once, and the next call finds it unchanged.
    if (mRowsFitContents && minimumSizeHint().height() != mFittedHeight) {
        mFittedHeight = minimumSizeHint().height();
        updateGeometry();
    }
}

// Adds the row heights to the frame's top and bottom edge: frame 1 and rows of 30, 30 and 45 give
// 107. The base hint stays the lower limit, so an empty table does not collapse to its frame.
QSize DropTableView::minimumSizeHint() const
{
    QSize size = QTableView::minimumSizeHint();
    if (mRowsFitContents) {
        int height = 2 * frameWidth();
        for (int row = 0; row < model()->rowCount(); ++row)
            height += rowHeight(row);
        size.setHeight(std::max(size.height(), height));
    }
    return size;
}

QSize DropTableView::sizeHint() const
{
    QSize size = QTableView::sizeHint();
    // Preferred and minimum height are equal in this mode, so the layout has no reason to squeeze
    // rows out of view.
    if (mRowsFitContents)
        size.setHeight(minimumSizeHint().height());
    return size;
}

QList<DropAreaAttachment> DropTableView::attachments() const
{
    return mModel != nullptr ? mModel->attachments() : QList<DropAreaAttachment>();
}

void DropTableView::addFile(const QString& path)
{
    if (mModel == nullptr)
        return;
    mModel->addFile(path);
    // The last row is used whether or not the path became a row. If the model left it out, this
    // asks again for the editor of the previous last row, and an empty table opens none.
    const int rows = mModel->rowCount();
    if (rows > 0)
        openPersistentEditor(mModel->index(rows - 1, DropFileTableModel::OptionColumn));
}

// The base class would ask whether the model can decode the data; here the presence of URLs alone
// decides. Local and web URLs are told apart only at the drop.
void DropTableView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void DropTableView::dragMoveEvent(QDragMoveEvent* event)
{
    // URL drags bypass the base class, which would test the cell under the mouse against the
    // model's own formats.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QTableView::dragMoveEvent(event);
}

// The base class is not called, so Qt never passes the data to the model. A drop of web links
// alone emits nothing, yet it is accepted.
void DropTableView::dropEvent(QDropEvent* event)
{
    const QStringList files = DropUrls::localFiles(event->mimeData()->urls());
    if (!files.isEmpty())
        emit filesDropped(files);
    event->acceptProposedAction();
}

// The delete delegate only sees events of Remove cells, so a mouse that moves on into another
// column or out of the table would leave its backdrop behind; it gets the leave from here.
bool DropTableView::viewportEvent(QEvent* event)
{
    const QModelIndex hovered = mDeleteDelegate->hoverIndex();
    if (hovered.isValid()) {
        // The mouse position is in viewport coordinates, as indexAt expects. Moving from the
        // Remove cell of row 2 to its Message cell gives another index and counts as leaving.
        const bool left = event->type() == QEvent::Leave ||
                          (event->type() == QEvent::MouseMove &&
                           indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()) != hovered);
        if (left) {
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = visualRect(hovered);
            QEvent leave(QEvent::Leave);
            // Sent before the base class handles the real event, so the old cell is cleared before
            // another cell can react.
            mDeleteDelegate->editorEvent(&leave, model(), option, hovered);
        }
    }
    return QTableView::viewportEvent(event);
}
