#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

// One attached file as the drop area's table and the attachment validator exchange it.
struct DropAreaAttachment {
    QString path;      // absolute path of the file
    qint64 size = 0;   // bytes; 0 in records read from the table, set by the validator
    QVariant option;   // the display value of the row's Option cell
    QString message;   // the validation error; empty for an acceptable file
    bool checked = false;
};

Q_DECLARE_METATYPE(DropAreaAttachment)
