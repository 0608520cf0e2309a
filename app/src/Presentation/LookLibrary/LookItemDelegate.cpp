/*
 * Paints and sizes the look rows of a library view and leaves other rows to the base delegate.
 * Both paths call shownState, which asks for the file to be read and returns what is known at that
 * moment, with default rows until then. When the reader has learnt something or the tracker
 * reports a change, a queued sizeHintChanged makes the view lay out and ask again. Painting a
 * preview row and computing its height share previewLayout, so the text drawn fits the height
 * reserved.
 */
#include "Presentation/LookLibrary/LookItemDelegate.h"

#include "BoundaryLayer/ISdkAdapter.h"
#include "Presentation/LookLibrary/LookFiles.h"
#include "Presentation/Style/Icons.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <utility>

namespace {

// Asked by role, so it also works on the index of a proxy that passes the role on to the
// file-system model.
QString rowPath(const QModelIndex& index)
{
    return index.data(QFileSystemModel::FilePathRole).toString();
}

// Space above and below the information rows of a preview row.
constexpr int kInfoMargin = 8;
// Values under their labels start this far right of the labels.
constexpr int kValueIndent = 12;

// The information rows' font: one point smaller than the view's.
QFont infoFont(QFont font)
{
    // The floor is there because setPointSizeF accepts positive sizes only.
    font.setPointSizeF(std::max(1.0, font.pointSizeF() - 1.0));
    return font;
}

QStyle* styleOf(const QStyleOptionViewItem& option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

// The text cut into lines no wider than the width: at word boundaries, a word wider than the width
// anywhere. The lines together are the whole text; an empty text is one empty line.
QStringList wrappedLines(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(textOption);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A very narrow column can leave a width of zero or less, so lines are given at least one
        // pixel.
        line.setLineWidth(std::max(1, width));
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

// The width the view paints the row at. Views ask for size hints without a width: a tree's row is its
// column less the row's indentation.
int paintedRowWidth(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (option.rect.width() > 0)
        return option.rect.width();
    const auto* tree = qobject_cast<const QTreeView*>(option.widget);
    if (!tree)
        return 0;
    // A tree that decorates its root level indents even the top rows by one step.
    int level = tree->rootIsDecorated() ? 1 : 0;
    // Counts the folders between the row and the view's root. With a decorated root, an
    // indentation of 20 and a row one folder deep, level is 2 and a 300 px column leaves 260 px.
    for (QModelIndex parent = index.parent(); parent.isValid() && parent != tree->rootIndex(); parent = parent.parent())
        ++level;
    return tree->columnWidth(index.column()) - level * tree->indentation();
}

} // namespace

// The load function calls the adapter on the reader's thread through a plain pointer, so the
// adapter must outlive the readings. Without an adapter the function is empty and the reader
// reports look files as broken.
LookItemDelegate::LookItemDelegate(DalvQt::ISdkAdapter* sdk, QObject* parent)
    : QStyledItemDelegate(parent)
    , mReader(new LookFileReader(sdk ? LookFileReader::LoadFunction([sdk](const QString& path) {
        return sdk->loadLookFile(path);
    })
                                     : LookFileReader::LoadFunction(),
          this))
{
    // A row painted before its file was read is laid out and painted again with what was read.
    connect(mReader, &LookFileReader::learnt, this, &LookItemDelegate::scheduleRelayout);
}

void LookItemDelegate::followFileChanges(FileStampReader::StatFunction stat)
{
    // The first call decides; later ones keep the existing tracker and ignore their stat function.
    if (mTracker)
        return;
    mTracker = new FileChangeTracker(kCheckIntervalMs, kMaxFollowed, std::move(stat), this);
    // A row painted before its file's size and time were in is read now.
    connect(mTracker, &FileChangeTracker::readyToRead, mReader, &LookFileReader::read);
    // A changed file keeps its rows shown until it is read again, once its new size and time are in.
    connect(mTracker, &FileChangeTracker::changed, this, [this](const QString& path) {
        // Forgetting comes before the relayout: while the entry still counted as current, the
        // read() that the repaint triggers would do nothing.
        mReader->forget(path);
        scheduleRelayout();
        emit lookFileChanged(path);
    });
    connect(mTracker, &FileChangeTracker::dropped, mReader, &LookFileReader::drop);
}

// A folder named like a look file passes as a look row until its first reading reports a folder;
// after that the base delegate draws it.
bool LookItemDelegate::isLookRow(const QString& path) const
{
    if (path.isEmpty() || !LookFiles::hasLookSuffix(QFileInfo(path).suffix()))
        return false;
    const LookFileReader::Facts* facts = mReader->facts(path);
    return !facts || facts->kind != LookFileReader::Kind::Folder;
}

// Despite being const, this starts work: it has the file followed and read. Repeated calls are
// cheap because read() ignores files that are current or being read.
LookItemDelegate::RowState LookItemDelegate::shownState(const QString& path, const QModelIndex& index) const
{
    if (mTracker) {
        mTracker->follow(path, index);
        // If the file is not readable yet, readyToRead starts the reading later.
        if (mTracker->isReadable(path))
            mReader->read(path);
    } else {
        mReader->read(path);
    }
    const LookFileReader::Facts* facts = mReader->facts(path);
    if (!facts)
        return {false, defaultLookInfoRows()};
    return {facts->kind == LookFileReader::Kind::Broken, facts->rows};
}

// Merges requests: ten files learnt before the event loop runs the timer cause one relayout.
void LookItemDelegate::scheduleRelayout()
{
    if (mRelayoutQueued)
        return;
    mRelayoutQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal, so a request made while it is handled queues another
        // relayout.
        mRelayoutQueued = false;
        emit sizeHintChanged(QModelIndex());
    });
}

// Answers from what is already known and starts no reading; an unread file is not reported as
// broken.
bool LookItemDelegate::isBrokenLookFile(const QString& path) const
{
    const LookFileReader::Facts* facts = mReader->facts(path);
    return facts && facts->kind == LookFileReader::Kind::Broken;
}

LookItemDelegate::InfoRows LookItemDelegate::defaultLookInfoRows()
{
    return LookFileReader::defaultInfoRows();
}

LookItemDelegate::InfoRows LookItemDelegate::lookInfoRows(const QString& path) const
{
    const LookFileReader::Facts* facts = mReader->facts(path);
    return facts ? facts->rows : defaultLookInfoRows();
}

void LookItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString path = rowPath(index);
    if (!isLookRow(path)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const RowState state = shownState(path, index);
    if (mPreviewMode)
        paintPreviewRow(painter, option, index, state);
    else
        paintListRow(painter, option, index, state.broken);
}

// Draws the style's item panel first, which shows selection and hover, then the icon and name by
// hand so that a broken look can appear in red.
void LookItemDelegate::paintListRow(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, bool broken) const
{
    painter->save();
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QStyle* style = styleOf(option);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, option.widget);

    const QRect& r = option.rect;
    const int iconSize = style->pixelMetric(QStyle::PM_SmallIconSize, &option, option.widget);
    const QIcon icon = broken ? Icons::lookBroken(Qt::red) : Icons::lookFile(QColor());
    const QRect iconRect(r.left() + 8, r.top() + (r.height() - iconSize) / 2, iconSize, iconSize);
    icon.paint(painter, iconRect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);

    // QRect::right() is left + width - 1, hence the + 1. With a 16 px icon in a 200 px row at 0,
    // the text starts at 32 and is 199 - 32 + 1 = 168 px wide.
    const QRect textRect(
        r.left() + iconSize + 16, r.top(), std::max(0, r.right() - (r.left() + iconSize + 16) + 1), r.height());
    painter->setPen(broken ? QColor(Qt::red) : option.palette.color(QPalette::Text));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

void LookItemDelegate::paintPreviewRow(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, const RowState& state) const
{
    const bool broken = state.broken;
    painter->save();
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    styleOf(option)->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, option.widget);

    const QRect& r = option.rect;
    // Centres a 69 px high box: bottom minus top is the height less one, so a row 89 px high gives
    // (88 - 68) / 2 = 10 px above it.
    const QRect box(r.left() + 8, r.top() + (r.bottom() - r.top() - 68) / 2, kThumbnailWidth, kThumbnailHeight);
    if (broken) {
        Icons::lookBroken(Qt::red).paint(painter, box, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    } else {
        const QVariant decoration = index.data(Qt::DecorationRole);
        if (decoration.canConvert<QPixmap>()) {
            const QPixmap pixmap = decoration.value<QPixmap>();
            if (!pixmap.isNull())
                painter->drawPixmap(
                    box.topLeft(), pixmap.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }

    const QFont font = infoFont(option.font);
    const int lineHeight = QFontMetrics(font).height();
    const InfoRows& rows = state.rows;
    // Computed from the painted width. sizeHint estimates the same width through paintedRowWidth,
    // and if the two differed, lines could wrap differently and overrun the row.
    const PreviewLayout layout = previewLayout(rows, font, r.width());
    painter->setFont(font);
    const int x = r.left() + 116;
    const int valueLeft = r.left() + layout.values.left;
    const int valueWidth = std::max(1, layout.values.width);
    int top = r.top() + kInfoMargin;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        // A label above its values takes a line of its own and moves top down. A label beside them
        // shares the first value line, so top moves with the values alone.
        if (layout.values.underLabels) {
            painter->drawText(QRect(x, top, std::max(1, r.right() - 9 - x), lineHeight + 2),
                Qt::AlignLeft | Qt::AlignVCenter, rows[i].first);
            top += lineHeight + 2;
        } else {
            painter->drawText(
                QRect(x, top, layout.labelWidth, lineHeight + 2), Qt::AlignRight | Qt::AlignVCenter, rows[i].first);
        }
        painter->setPen(broken ? QColor(Qt::red) : option.palette.color(QPalette::Text));
        // wrappedLines gives at least one line even for an empty value, so the next label never
        // lands on this one.
        for (const QString& line : layout.valueLines[i]) {
            painter->drawText(QRect(valueLeft, top, valueWidth, lineHeight + 2),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, line);
            top += lineHeight + 2;
        }
    }
    painter->restore();
}

// Places the values beside the widest label if at least twelve average characters fit there,
// otherwise below the labels. With 130 px labels and 6 px characters, a 400 px row leaves 400 -
// 136 - 130 = 134 px, enough for the 72 needed, and values start at 256. A 300 px row leaves 34,
// so they go under the labels at 128 with a width of 162.
LookItemDelegate::PreviewLayout LookItemDelegate::previewLayout(const InfoRows& rows, const QFont& font, int rowWidth)
{
    const QFontMetrics metrics(font);
    PreviewLayout layout;
    for (const auto& row : rows)
        layout.labelWidth = std::max(layout.labelWidth, metrics.horizontalAdvance(row.first));
    // Beside the labels: from x + label width + 10 to the row's right edge less 9 px. Under them, indented.
    const int beside = rowWidth - 136 - layout.labelWidth;
    if (beside >= 12 * metrics.averageCharWidth()) {
        layout.values = {126 + layout.labelWidth, std::max(0, beside), false};
    } else {
        layout.values = {116 + kValueIndent, std::max(0, rowWidth - 126 - kValueIndent), true};
    }
    int lines = 0;
    for (const auto& row : rows) {
        layout.valueLines.append(wrappedLines(row.second, font, layout.values.width));
        lines += static_cast<int>(layout.valueLines.last().size()) + (layout.values.underLabels ? 1 : 0);
    }
    // Uses the same line step as paintPreviewRow, font height plus 2. Five single-line rows beside
    // their labels in a 14 px high font need 16 + 5 * 16 = 96 px.
    layout.height = 2 * kInfoMargin + lines * (metrics.height() + 2);
    return layout;
}

// Takes the view's own font and makes it smaller itself, as painting does. An unread file gives
// the lines of the default rows.
QList<QStringList> LookItemDelegate::infoValueLines(const QString& path, const QFont& viewFont, int rowWidth) const
{
    return previewLayout(lookInfoRows(path), infoFont(viewFont), rowWidth).valueLines;
}

LookItemDelegate::ValueArea LookItemDelegate::infoValueArea(
    const QString& path, const QFont& viewFont, int rowWidth) const
{
    return previewLayout(lookInfoRows(path), infoFont(viewFont), rowWidth).values;
}

void LookItemDelegate::followWidthOf(QTreeView* tree)
{
    // A preview row's height depends on its width: a new column width lays the rows out again.
    connect(tree->header(), &QHeaderView::sectionResized, this, [this](int, int oldSize, int newSize) {
        // List rows do not wrap, so their height does not depend on the width and no relayout is
        // needed.
        if (mPreviewMode && oldSize != newSize)
            emit sizeHintChanged(QModelIndex());
    });
}

QSize LookItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString path = rowPath(index);
    if (!mPreviewMode || !isLookRow(path))
        return QStyledItemDelegate::sizeHint(option, index);
    // Every information row, wrapped at the width the row is painted at, fits inside the look's own row.
    const PreviewLayout layout
        = previewLayout(shownState(path, index).rows, infoFont(option.font), paintedRowWidth(option, index));
    // The row never gets lower than kPreviewRowHeight; long or wrapped values make it higher.
    return {option.rect.width(), std::max(kPreviewRowHeight, layout.height)};
}
