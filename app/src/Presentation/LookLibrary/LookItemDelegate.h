#pragma once

#include "Presentation/LookLibrary/LookFileReader.h"
#include "Utils/FileChangeTracker.h"
#include "Utils/FileStampReader.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

class QTreeView;

namespace DalvQt {
class ISdkAdapter;
}

// Paints the look-file rows of the look library panels: in list mode the look-file icon and the name,
// in preview mode the thumbnail (the row's decoration) and a few information rows; a file that does
// not parse as a look is painted broken, in red. A value wider than its room wraps onto more lines and
// the row grows to hold them. Folders get the standard painting. Painting touches no file: a painted
// row's file is read once by the delegate's look file reader, off the GUI thread, and the row is painted
// plain (no information) until it is in. When the delegate follows file changes, the file is read only
// once its size and time were taken, and again when they change (a file read while it was still being
// written). The adapter is not owned. GUI thread only.
class LookItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // (label, value) in display order.
    using InfoRows = LookFileReader::InfoRows;

    static constexpr int kThumbnailWidth = 100;
    static constexpr int kThumbnailHeight = 69;
    static constexpr int kPreviewRowHeight = 100;
    static constexpr int kCheckIntervalMs = 1000;
    static constexpr int kMaxFollowed = 256;

    explicit LookItemDelegate(DalvQt::ISdkAdapter* sdk, QObject* parent = nullptr);

    void setPreviewMode(bool enabled) { mPreviewMode = enabled; }
    bool previewMode() const { return mPreviewMode; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // From now on the files of painted rows are followed (see above); stat takes a file's size and time on
    // the tracker's thread.
    void followFileChanges(FileStampReader::StatFunction stat = &FileStampReader::statFile);
    FileChangeTracker* changeTracker() const { return mTracker; }
    // Reads the files of painted rows; the look-file proxy takes its tool tips from it.
    LookFileReader* lookFileReader() const { return mReader; }

    // The file as read last (see above): not broken and the default rows before its first reading is in.
    // A broken file is warned about once per reading.
    bool isBrokenLookFile(const QString& path) const;
    InfoRows lookInfoRows(const QString& path) const;
    static InfoRows defaultLookInfoRows();
    // The lines each information value of the look is painted on in a preview row of the given width
    // (the view's font given), in row order: wrapped at word boundaries, a word wider than its room anywhere.
    QList<QStringList> infoValueLines(const QString& path, const QFont& viewFont, int rowWidth) const;
    // Where those lines start, from the row's left edge, and how wide they may be. Beside the labels while that
    // leaves a value room for about a dozen characters; else each value goes on the lines under its label.
    struct ValueArea {
        int left = 0;
        int width = 0;
        bool underLabels = false;
    };
    ValueArea infoValueArea(const QString& path, const QFont& viewFont, int rowWidth) const;
    // Asks the tree to lay its rows out again when its column width changes in preview mode.
    void followWidthOf(QTreeView* tree);

signals:
    // A followed file changed: what was made from it (thumbnail, tool tip) is to be made again.
    void lookFileChanged(QString path);

private:
    struct RowState {
        bool broken = false;
        InfoRows rows;
    };

    struct PreviewLayout {
        int labelWidth = 0;
        ValueArea values;
        QList<QStringList> valueLines; // per information row
        int height = 0; // of the information rows with their margins
    };

    // Whether a row with a look suffix shows a look file: not when its path was read as a folder.
    bool isLookRow(const QString& path) const;
    // What a row paints: its file as read last; the file is read when it was not and its size and time
    // are in. Before the first reading, a plain row with the default information rows.
    RowState shownState(const QString& path, const QModelIndex& index) const;
    // Lays the rows out again on the next turn of the event loop, once for many files.
    void scheduleRelayout();
    static PreviewLayout previewLayout(const InfoRows& rows, const QFont& font, int rowWidth);
    void paintListRow(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, bool broken) const;
    void paintPreviewRow(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, const RowState& state) const;

    bool mPreviewMode = true;
    FileChangeTracker* mTracker = nullptr;
    LookFileReader* mReader;
    bool mRelayoutQueued = false;
};
