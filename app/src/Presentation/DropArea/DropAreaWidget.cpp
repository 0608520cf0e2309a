/*
 * Joins a drop zone, the table of files and a fading warning line. Files from the zone or the
 * table pass through onFilesDropped(), which filters them by suffix, enforces the limit and hands
 * them to the table's model. The model's row signals then show or hide the table and are passed on
 * with the new row count. Row changes, data changes and finished drops all end in
 * dropModelChanged, so listeners must expect it several times for one drop.
 */
#include "Presentation/DropArea/DropAreaWidget.h"

#include "Presentation/DropArea/DropAreaLabel.h"
#include "Presentation/DropArea/DropFileTableModel.h"
#include "Presentation/DropArea/DropTableView.h"
#include "Presentation/Widgets/FadingLabel.h"

#include <QVBoxLayout>

namespace {

const QColor kErrorColour(255, 0, 0);
const QColor kWarningColour(255, 127, 0);

// The palette is taken by value, so the caller's stays unchanged. Setting all colour groups keeps
// the text colour the same in an inactive or disabled window.
QPalette withWindowText(QPalette palette, const QColor& colour)
{
    palette.setColor(QPalette::All, QPalette::WindowText, colour);
    return palette;
}

} // namespace

DropAreaWidget::DropAreaWidget(QWidget* parent)
    : QWidget(parent)
    , mDropLabel(new DropAreaLabel(this))
    , mTable(new DropTableView(this))
    , mWarningLabel(new FadingLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mDropLabel, 0);
    layout->addWidget(mTable, 1);
    layout->addWidget(mWarningLabel, 0);
    mTable->hide();

    mWarningLabel->setText(tr("Warning"));
    mWarningLabel->setPalette(withWindowText(mWarningLabel->palette(), kWarningColour));
    mWarningLabel->setContentsMargins(5, 5, 5, 5);
    mWarningLabel->setAlignment(Qt::AlignTop);
    mWarningLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    mWarningLabel->hide();

    DropFileTableModel* model = mTable->fileModel();
    // Listening to the model rather than to drops also covers rows that come through
    // addAttachment(). Each file is appended as its own row, so three files added to an empty
    // table emit rowsAdded with 1, 2 and 3.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this, model] {
        mTable->setVisible(model->rowCount() > 0);
        emit rowsAdded(model->rowCount());
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this, model] {
        mTable->setVisible(model->rowCount() > 0);
        emit rowsRemoved(model->rowCount());
    });
    connect(mDropLabel, &DropAreaLabel::filesDropped, this, &DropAreaWidget::onFilesDropped);
    connect(mTable, &DropTableView::filesDropped, this, &DropAreaWidget::onFilesDropped);
    // A drop that adds two files raises dropModelChanged at least three times: once for each row
    // and once for the drop.
    connect(this, &DropAreaWidget::filesDropped, this, &DropAreaWidget::dropModelChanged);
    connect(this, &DropAreaWidget::rowsAdded, this, &DropAreaWidget::dropModelChanged);
    connect(this, &DropAreaWidget::rowsRemoved, this, &DropAreaWidget::dropModelChanged);
    connect(model, &QAbstractItemModel::dataChanged, this, &DropAreaWidget::dropModelChanged);
}

void DropAreaWidget::setFileFilter(const QString& nameFilter)
{
    mNameFilter = nameFilter;
    mDropLabel->setFileFilter(nameFilter);
}

// Until this is called the limit is 0, so the first file of a drop already meets 0 + 0 >= 0 and is
// refused with a warning.
void DropAreaWidget::setMaxFiles(int count) { mMaxFiles = count; }

void DropAreaWidget::setSingleOptionSelection(bool single) { mTable->setSingleSelection(single); }

void DropAreaWidget::setOptionItems(const QStringList& items, const QStringList& disabledItems)
{
    mOptionItems = items;
    mTable->setOptionItems(items, disabledItems);
}

void DropAreaWidget::setOptionColumnWidth(int width) { mTable->setOptionColumnWidth(width); }

void DropAreaWidget::setSizeColumnHidden(bool hidden) { mTable->setSizeColumnHidden(hidden); }

void DropAreaWidget::setOptionColumnHidden(bool hidden) { mTable->setOptionColumnHidden(hidden); }

void DropAreaWidget::setMessageColumnHidden(bool hidden) { mTable->setMessageColumnHidden(hidden); }

void DropAreaWidget::setRemoveColumnHidden(bool hidden) { mTable->setRemoveColumnHidden(hidden); }

void DropAreaWidget::setRowsFitContents(bool fit)
{
    mTable->setRowsFitContents(fit);
}

void DropAreaWidget::setWarningText(const QString& text) { mWarningLabel->setText(text); }

void DropAreaWidget::setWarningVisible(bool visible, bool error)
{
    mWarningLabel->setPalette(withWindowText(palette(), error ? kErrorColour : kWarningColour));
    if (visible)
        mWarningLabel->showAndFade(kWarningStayMs, kWarningFadeMs);
    else
        mWarningLabel->hide();
}

void DropAreaWidget::setInfoDialog(CustomMessageBox* box) { mDropLabel->setInfoDialog(box); }

QList<DropAreaAttachment> DropAreaWidget::attachments() const { return mTable->attachments(); }

void DropAreaWidget::setFileMessage(const QString& path, const QString& message, bool error)
{
    mTable->fileModel()->setFileMessage(path, message, error);
}

// Neither the suffix filter nor the most files apply here, as both are checked only in
// onFilesDropped(). The model's own checks for existence and uniqueness still do.
void DropAreaWidget::addAttachment(const DropAreaAttachment& attachment)
{
    mTable->fileModel()->addAttachment(attachment);
}

void DropAreaWidget::removeFile(const QString& path) { mTable->fileModel()->removeFile(path); }

void DropAreaWidget::setUniqueFiles(bool unique) { mTable->fileModel()->setUniqueFiles(unique); }

// A file already in the table still takes a place toward the most files.
void DropAreaWidget::onFilesDropped(const QStringList& dropped)
{
    // Needed although the zone filters its own drops, because files picked in its dialog arrive
    // unfiltered.
    const QStringList files = mDropLabel->filterBySuffix(dropped);
    if (files.isEmpty())
        return;
    DropFileTableModel* model = mTable->fileModel();
    // Read once before the loop: rowCount() grows with each added file, and those are already
    // counted in passed.
    const int rows = model->rowCount();
    QStringList passed;
    // Clears the warning of an earlier drop, so that one shown afterwards belongs to this drop.
    setWarningVisible(false, false);
    for (const QString& file : files) {
        // This only warns. Whether the duplicate gets a row is decided in the model, which skips
        // it while unique files are on.
        if (model->contains(file))
            showWarning(tr("Files can only be attached once."));
        // With a limit of 5 and 3 rows, two files pass (0 + 3 and 1 + 3); the third meets 2 + 3 >=
        // 5 and ends the drop. Its warning replaces a duplicate warning, as both share one label.
        if (passed.size() + rows >= mMaxFiles) {
            showWarning(tr("Maximum number of files exceeded."));
            break;
        }
        model->addFile(file);
        passed.append(file);
    }
    // Emitted even when the table was already full and the list is empty. The list holds what was
    // handed to the model, including paths for which it added no row.
    emit filesDropped(passed);
}

void DropAreaWidget::showWarning(const QString& text)
{
    mWarningLabel->setText(text);
    setWarningVisible(true, false);
}
