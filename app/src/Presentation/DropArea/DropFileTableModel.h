#pragma once

#include "Presentation/DropArea/DropAreaAttachment.h"

#include <QStandardItemModel>
#include <QStringList>

// The rows of a file drop area: File, Size, Option, Message and Remove columns. Column 0 keeps the
// full path (Qt::UserRole) and the size in bytes (Qt::UserRole + 1). Only paths of existing files
// become rows. GUI thread only.
class DropFileTableModel : public QStandardItemModel {
    Q_OBJECT
public:
    enum Column { FileColumn = 0, SizeColumn, OptionColumn, MessageColumn, RemoveColumn, ColumnCount };
    static constexpr int kPathRole = Qt::UserRole;
    static constexpr int kSizeRole = Qt::UserRole + 1;

    explicit DropFileTableModel(QObject* parent);

    void addFile(const QString& path);
    // Appends a row for an existing file; the size is read from the file, not from the record.
    void addAttachment(const DropAreaAttachment& attachment);
    bool contains(const QString& path) const;
    void removeFile(const QString& path);
    void removeRowAt(int row);
    // With check boxes and rows but none checked: checks row 0.
    void ensureOneChecked();

    void setCheckable(bool checkable);
    void setUniqueFiles(bool unique);
    // Empty Option cells get the first item; cells with a text keep it.
    void setOptionItems(const QStringList& items);

    // The rows in order; size is always 0 here.
    QList<DropAreaAttachment> attachments() const;
    // A non-empty message dims the file's name and size and shows red (error) or orange.
    void setFileMessage(const QString& path, const QString& message, bool error);

    // "1.5 KB": one decimal, units B to TB.
    static QString formatSize(qint64 bytes);

private:
    int rowOf(const QString& path) const;
    bool isChecked(int row) const;

    bool mCheckable = false;
    QStringList mOptionItems;
    bool mUniqueFiles = true;
};
