/*
 * Keeps the attached files as rows of standard items, with the full path and the byte size stored
 * as extra roles on the file item. That path is the key: lookups, removals and messages find their
 * row through rowOf(). Rows enter through addAttachment() and leave through removeFile() or
 * removeRowAt(), which both finish with ensureOneChecked() so that a checkable table with rows
 * left keeps a checked one. attachments() rebuilds the records from the items.
 */
#include "Presentation/DropArea/DropFileTableModel.h"

#include <QBrush>
#include <QColor>
#include <QFileInfo>

namespace {

const QColor kErrorColour(255, 0, 0);
const QColor kWarningColour(255, 127, 0);
const QColor kDimmedColour(222, 222, 222, 127);

// The caller owns the new item until appendRow() hands it to the model.
QStandardItem* readOnlyItem(const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

DropFileTableModel::DropFileTableModel(QObject* parent)
    : QStandardItemModel(0, ColumnCount, parent)
{
    setHorizontalHeaderLabels({tr("File"), tr("Size"), tr("Option"), tr("Message"), tr("Remove")});
}

void DropFileTableModel::addFile(const QString& path)
{
    DropAreaAttachment attachment;
    attachment.path = path;
    addAttachment(attachment);
}

// Of the record only the path and the message are used. The size is read from disk, the option
// starts as the first option item and the check mark depends on the rows already present.
void DropFileTableModel::addAttachment(const DropAreaAttachment& attachment)
{
    if (mUniqueFiles && contains(attachment.path))
        return;
    const QFileInfo info(attachment.path);
    // A path that does not exist adds no row and gives no notice; a caller can tell by contains().
    if (!info.exists())
        return;

    auto* file = readOnlyItem(info.fileName());
    // The cell shows only the file name, so the full path is what tells apart files of the same
    // name in different folders.
    file->setData(attachment.path, kPathRole);
    file->setData(QVariant::fromValue<qint64>(info.size()), kSizeRole);
    file->setToolTip(attachment.path);
    if (mCheckable) {
        // The first row starts checked and later ones unchecked while a checked row exists. The
        // new row is not in the model yet, so it does not count itself.
        bool anyChecked = false;
        for (int row = 0; row < rowCount() && !anyChecked; ++row)
            anyChecked = isChecked(row);
        file->setFlags(file->flags() | Qt::ItemIsUserCheckable);
        file->setCheckState(anyChecked ? Qt::Unchecked : Qt::Checked);
    }

    auto* size = readOnlyItem(formatSize(info.size()));

    auto* option = new QStandardItem(mOptionItems.isEmpty() ? QString() : mOptionItems.first());
    option->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);

    auto* message = readOnlyItem(attachment.message);
    message->setToolTip(attachment.message);
    message->setForeground(QBrush(kErrorColour));

    auto* remove = readOnlyItem(QString());

    // The items must stand in the order of the header labels, as other methods fetch them by
    // column.
    appendRow({file, size, option, message, remove});
}

bool DropFileTableModel::contains(const QString& path) const { return rowOf(path) >= 0; }

void DropFileTableModel::removeFile(const QString& path)
{
    if (path.isEmpty())
        return;
    // Only the first row with this path is removed; when unique files are off, further rows with
    // it stay.
    const int row = rowOf(path);
    if (row < 0)
        return;
    removeRow(row);
    ensureOneChecked();
}

void DropFileTableModel::removeRowAt(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    removeRow(row);
    ensureOneChecked();
}

// If the checked row was removed, the first remaining row takes over: with A unchecked and B
// checked, removing B checks A.
void DropFileTableModel::ensureOneChecked()
{
    if (!mCheckable || rowCount() == 0)
        return;
    for (int row = 0; row < rowCount(); ++row) {
        if (isChecked(row))
            return;
    }
    item(0, FileColumn)->setCheckState(Qt::Checked);
}

// Affects rows added from now on, since the check box is set up in addAttachment().
void DropFileTableModel::setCheckable(bool checkable) { mCheckable = checkable; }

void DropFileTableModel::setUniqueFiles(bool unique) { mUniqueFiles = unique; }

void DropFileTableModel::setOptionItems(const QStringList& items)
{
    mOptionItems = items;
    if (items.isEmpty())
        return;
    // Only empty options are filled. A row that has a text keeps it, even if the new list no
    // longer contains it.
    for (int row = 0; row < rowCount(); ++row) {
        QStandardItem* option = item(row, OptionColumn);
        if (option->text().isEmpty())
            option->setText(items.first());
    }
}

QList<DropAreaAttachment> DropFileTableModel::attachments() const
{
    QList<DropAreaAttachment> result;
    for (int row = 0; row < rowCount(); ++row) {
        DropAreaAttachment attachment;
        attachment.path = item(row, FileColumn)->data(kPathRole).toString();
        // A row without a path cannot be addressed by the other methods, so it is left out of the
        // result.
        if (attachment.path.isEmpty())
            continue;
        attachment.option = item(row, OptionColumn)->data(Qt::DisplayRole);
        attachment.message = item(row, MessageColumn)->text();
        attachment.checked = isChecked(row);
        result.append(attachment);
    }
    return result;
}

void DropFileTableModel::setFileMessage(const QString& path, const QString& message, bool error)
{
    if (path.isEmpty())
        return;
    const int row = rowOf(path);
    if (row < 0)
        return;
    QStandardItem* messageItem = item(row, MessageColumn);
    messageItem->setText(message);
    if (message.isEmpty())
        return;
    messageItem->setToolTip(message);
    // Any message dims the name and the size; the error flag only chooses between red and orange
    // for the message itself.
    item(row, FileColumn)->setForeground(QBrush(kDimmedColour));
    item(row, SizeColumn)->setForeground(QBrush(kDimmedColour));
    messageItem->setForeground(QBrush(error ? kErrorColour : kWarningColour));
}

QString DropFileTableModel::formatSize(qint64 bytes)
{
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    constexpr int kLastUnit = 4;
    double value = double(bytes);
    int unit = 0;
    // 1023 gives "1023.0 B" and 1536 gives "1.5 KB". For 1048576 the first division leaves 1024,
    // so the loop divides once more and gives "1.0 MB".
    if (bytes > 1023) {
        value /= 1024.0;
        ++unit;
        // The unit check keeps the index inside kUnits, so sizes beyond the last unit grow in
        // number: 2048 TB is shown as "2048.0 TB".
        while (value >= 1024.0 && unit < kLastUnit) {
            value /= 1024.0;
            ++unit;
        }
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(kUnits[unit]));
}

int DropFileTableModel::rowOf(const QString& path) const
{
    for (int row = 0; row < rowCount(); ++row) {
        // The comparison is exact and case-sensitive, so two spellings of one file's path count as
        // different files.
        if (item(row, FileColumn)->data(kPathRole).toString() == path)
            return row;
    }
    return -1;
}

bool DropFileTableModel::isChecked(int row) const
{
    const QStandardItem* file = item(row, FileColumn);
    // An item that never got a check state yields an invalid variant, which converts to 0 and so
    // counts as unchecked.
    return file->data(Qt::CheckStateRole).toInt() == Qt::Checked;
}
