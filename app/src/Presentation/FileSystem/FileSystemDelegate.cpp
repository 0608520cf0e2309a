#include "Presentation/FileSystem/FileSystemDelegate.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace {
const char* const kFilledProperty = "dalvEditorFilled";
}

void FileSystemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem copy(option);
    if (copy.state & QStyle::State_HasFocus)
        copy.palette.setColor(QPalette::All, QPalette::Text, QColor(0, 159, 255));
    QStyledItemDelegate::paint(painter, copy, index);
}

QWidget* FileSystemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    return new QLineEdit(parent);
}

void FileSystemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line == nullptr) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    // The view calls this again on every change of the row (a clip state arriving): what the user typed
    // meanwhile stays.
    if (line->property(kFilledProperty).toBool())
        return;
    line->setProperty(kFilledProperty, true);
    const QString text = index.data(Qt::DisplayRole).toString();
    line->setText(text);
    QTimer::singleShot(0, line, [line, text] {
        const QFileInfo name(text);
        if (name.suffix().isEmpty())
            line->selectAll();
        else
            line->setSelection(0, static_cast<int>(name.completeBaseName().size()));
    });
}
