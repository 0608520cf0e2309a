#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <cstdint>

class QTreeView;

namespace DalvQt {
class ISdkAdapter;
}

// Paints the look-file rows of the look library panels: in list mode the look-file icon and the name,
// in preview mode the thumbnail (the row's decoration) and a few information rows; a file that does
// not parse as a look is painted broken, in red. A value wider than its room wraps onto more lines and
// the row grows to hold them. Folders get the standard painting. The adapter is not
// owned. GUI thread only.
class LookItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // (label, value) in display order.
    using InfoRows = QList<QPair<QString, QString>>;

    static constexpr int kThumbnailWidth = 100;
    static constexpr int kThumbnailHeight = 69;
    static constexpr int kPreviewRowHeight = 100;

    explicit LookItemDelegate(DalvQt::ISdkAdapter* sdk, QObject* parent = nullptr);

    void setPreviewMode(bool enabled) { mPreviewMode = enabled; }
    bool previewMode() const { return mPreviewMode; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Decided once per path for the delegate's lifetime; a broken file is warned about once.
    bool isBrokenLookFile(const QString& path) const;
    // Built again only when the file's modification time changes.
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

private:
    struct InfoEntry {
        std::int64_t modified = -1;
        InfoRows rows;
    };

    struct PreviewLayout {
        int labelWidth = 0;
        ValueArea values;
        QList<QStringList> valueLines; // per information row
        int height = 0; // of the information rows with their margins
    };

    InfoRows buildInfoRows(const QString& path) const;
    static PreviewLayout previewLayout(const InfoRows& rows, const QFont& font, int rowWidth);
    void paintListRow(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, bool broken) const;
    void paintPreviewRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
        const QString& path, bool broken) const;

    DalvQt::ISdkAdapter* mSdk;
    bool mPreviewMode = true;
    mutable QHash<QString, bool> mBroken;
    mutable QHash<QString, InfoEntry> mInfo;
};
