#pragma once

#include "Presentation/DropArea/DropAreaAttachment.h"

#include <QStringList>
#include <QTableView>

class ComboBoxDelegate;
class DeleteButtonDelegate;
class DropFileTableModel;
class RadioButtonDelegate;

// The table under a file drop area over its own DropFileTableModel. Files dropped on it are only
// announced (filesDropped); the drop area decides what to add. GUI thread only.
class DropTableView : public QTableView {
    Q_OBJECT
public:
    explicit DropTableView(QWidget* parent);

    DropFileTableModel* fileModel() const { return mModel; }

    // Radio buttons in column 0 with exactly one row checked, or plain extended selection.
    void setSingleSelection(bool single);
    void setOptionItems(const QStringList& items, const QStringList& disabledItems);
    void setOptionColumnWidth(int width);
    void setSizeColumnHidden(bool hidden);
    void setOptionColumnHidden(bool hidden);
    void setMessageColumnHidden(bool hidden);
    void setRemoveColumnHidden(bool hidden);
    // Rows as high as their wrapped texts and the table as high as all its rows, so that no row
    // and no message is cut; otherwise rows of one line and a scrolling table.
    void setRowsFitContents(bool fit);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

    QList<DropAreaAttachment> attachments() const;
    // Adds the row through the model and opens the Option editor of the last row.
    void addFile(const QString& path);

signals:
    void filesDropped(const QStringList& files);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void updateGeometries() override;

private:
    DropFileTableModel* mModel;
    RadioButtonDelegate* mRadioDelegate;
    ComboBoxDelegate* mComboDelegate;
    DeleteButtonDelegate* mDeleteDelegate;
    QStringList mOptionItems;
    bool mRowsFitContents = false;
    int mFittedHeight = 0;
};
