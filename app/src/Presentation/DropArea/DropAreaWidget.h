#pragma once

#include "Presentation/DropArea/DropAreaAttachment.h"

#include <QStringList>
#include <QWidget>

class CustomMessageBox;
class DropAreaLabel;
class DropTableView;
class FadingLabel;

// A drop zone for files with the table of attached files below it and a warning line that fades
// out. Files dropped on the zone or the table, or picked in its dialog, are added up to the most
// files; refused ones raise "Files can only be attached once." or "Maximum number of files
// exceeded.". Paths are only listed, never opened. GUI thread only.
class DropAreaWidget : public QWidget {
    Q_OBJECT
public:
    // How long a warning stays at full opacity, then how long it fades.
    static constexpr int kWarningStayMs = 3000;
    static constexpr int kWarningFadeMs = 1000;

    explicit DropAreaWidget(QWidget* parent);

    void setFileFilter(const QString& nameFilter);
    // The most rows the table may hold after a drop; 0 refuses every drop.
    void setMaxFiles(int count);
    void setSingleOptionSelection(bool single);
    void setOptionItems(const QStringList& items, const QStringList& disabledItems);
    void setOptionColumnWidth(int width);
    void setSizeColumnHidden(bool hidden);
    void setOptionColumnHidden(bool hidden);
    void setMessageColumnHidden(bool hidden);
    void setRemoveColumnHidden(bool hidden);
    // Rows grow to show their whole texts, and the area asks for the height of all of them.
    void setRowsFitContents(bool fit);
    void setWarningText(const QString& text);
    // Shown: red (error) or orange, stays and fades; hidden at once otherwise.
    void setWarningVisible(bool visible, bool error);
    void setInfoDialog(CustomMessageBox* box);

    QList<DropAreaAttachment> attachments() const;
    void setFileMessage(const QString& path, const QString& message, bool error);
    void addAttachment(const DropAreaAttachment& attachment);
    void removeFile(const QString& path);
    void setUniqueFiles(bool unique);

signals:
    void rowsAdded(int rowCount);
    void rowsRemoved(int rowCount);
    // The paths of one drop that were passed to the table.
    void filesDropped(const QStringList& files);
    void dropModelChanged();

private:
    void onFilesDropped(const QStringList& files);
    void showWarning(const QString& text);

    DropAreaLabel* mDropLabel;
    DropTableView* mTable;
    QString mNameFilter;
    int mMaxFiles = 0;
    QStringList mOptionItems;
    FadingLabel* mWarningLabel;
};
