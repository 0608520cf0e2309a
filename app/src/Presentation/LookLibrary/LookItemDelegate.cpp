#include "Presentation/LookLibrary/LookItemDelegate.h"

#include "BoundaryLayer/ISdkAdapter.h"
#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Presentation/LookLibrary/LookFiles.h"
#include "Presentation/Style/Icons.h"
#include "Utils/ColorSpaceText.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace LookDescriptorUtils = DalvQt::LookDescriptorUtils;
using DalvQt::Types::colorSpaceDisplayName;

namespace {

QString rowPath(const QModelIndex& index)
{
    return index.data(QFileSystemModel::FilePathRole).toString();
}

// Non-empty, not a folder, a look suffix; the file need not exist any more.
bool isLookRow(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return !info.isDir() && LookFiles::hasLookSuffix(info.suffix());
}

std::int64_t modificationTime(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1;
}

// Space above and below the information rows of a preview row.
constexpr int kInfoMargin = 8;

// The information rows' font: one point smaller than the view's.
QFont infoFont(QFont font)
{
    font.setPointSizeF(std::max(1.0, font.pointSizeF() - 1.0));
    return font;
}

QStyle* styleOf(const QStyleOptionViewItem& option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

} // namespace

LookItemDelegate::LookItemDelegate(DalvQt::ISdkAdapter* sdk, QObject* parent)
    : QStyledItemDelegate(parent)
    , mSdk(sdk)
{
}

bool LookItemDelegate::isBrokenLookFile(const QString& path) const
{
    const auto found = mBroken.constFind(path);
    if (found != mBroken.cend())
        return found.value();
    if (!mSdk) {
        qWarning() << "Broken look file:" << path << "- no SDK adapter available";
        mBroken.insert(path, true);
        return true;
    }
    if (!mSdk->loadLookFile(path)) {
        qWarning() << "Broken look file:" << path << "- unable to parse look metadata";
        mBroken.insert(path, true);
        return true;
    }
    mBroken.insert(path, false);
    return false;
}

LookItemDelegate::InfoRows LookItemDelegate::defaultLookInfoRows()
{
    const QString none = QStringLiteral("-");
    return {{QStringLiteral("Look"), none}, {QStringLiteral("CDL Parameter"), none},
        {QStringLiteral("Source Color Space"), none}, {QStringLiteral("Target Color Space"), none},
        {QStringLiteral("3D LUT"), none}};
}

LookItemDelegate::InfoRows LookItemDelegate::lookInfoRows(const QString& path) const
{
    const std::int64_t modified = modificationTime(path);
    const auto found = mInfo.constFind(path);
    if (found != mInfo.cend() && found->modified == modified)
        return found->rows;
    InfoRows rows = buildInfoRows(path);
    mInfo.insert(path, InfoEntry{modified, rows});
    return rows;
}

LookItemDelegate::InfoRows LookItemDelegate::buildInfoRows(const QString& path) const
{
    if (isBrokenLookFile(path))
        return defaultLookInfoRows();
    const auto look = mSdk->loadLookFile(path);
    if (!look)
        return defaultLookInfoRows();
    const LookDescriptorUtils::LookSummary summary = LookDescriptorUtils::summarize(*look);
    const QString lutName = summary.lut3dName && !summary.lut3dName->empty()
        ? QString::fromStdString(*summary.lut3dName)
        : QStringLiteral("None");
    InfoRows rows{{QStringLiteral("Look"), QFileInfo(path).completeBaseName()},
        {QStringLiteral("CDL Parameter"), summary.hasCdl ? QStringLiteral("Yes") : QStringLiteral("No")}};
    if (LookDescriptorUtils::lookType(*look) == DalvQt::Types::Qvk4c) {
        const auto [sdr, hdr] = LookDescriptorUtils::customDrtColorSpaces(*look);
        rows.append({QStringLiteral("CMT - LUT Name"), lutName});
        rows.append({QStringLiteral("SDR - Target Color Space"), colorSpaceDisplayName(sdr)});
        rows.append({QStringLiteral("HDR - Target Color Space"), colorSpaceDisplayName(hdr)});
    } else {
        rows.append({QStringLiteral("Source Color Space"), colorSpaceDisplayName(summary.source)});
        rows.append({QStringLiteral("Target Color Space"), colorSpaceDisplayName(summary.target)});
        rows.append({QStringLiteral("CMT - LUT Name"), lutName});
    }
    return rows;
}

void LookItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString path = rowPath(index);
    if (!isLookRow(path)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const bool broken = isBrokenLookFile(path);
    if (mPreviewMode)
        paintPreviewRow(painter, option, index, path, broken);
    else
        paintListRow(painter, option, index, broken);
}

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

    const QRect textRect(
        r.left() + iconSize + 16, r.top(), std::max(0, r.right() - (r.left() + iconSize + 16) + 1), r.height());
    painter->setPen(broken ? QColor(Qt::red) : option.palette.color(QPalette::Text));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

void LookItemDelegate::paintPreviewRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
    const QString& path, bool broken) const
{
    painter->save();
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    styleOf(option)->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, option.widget);

    const QRect& r = option.rect;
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
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height();
    const InfoRows rows = lookInfoRows(path);
    int labelWidth = 0;
    for (const auto& row : rows)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(row.first));
    painter->setFont(font);
    const int x = r.left() + 116;
    const int valueLeft = x + labelWidth + 10;
    const int valueRight = r.right() - 9;
    int top = r.top() + kInfoMargin;
    const int valueWidth = std::max(0, valueRight - valueLeft);
    for (const auto& row : rows) {
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(QRect(x, top, labelWidth, lineHeight + 2), Qt::AlignRight | Qt::AlignVCenter, row.first);
        painter->setPen(broken ? QColor(Qt::red) : option.palette.color(QPalette::Text));
        // A value wider than its room ends in an ellipsis rather than being cut off mid-word.
        painter->drawText(QRect(valueLeft, top, valueWidth, lineHeight + 2), Qt::AlignLeft | Qt::AlignVCenter,
            metrics.elidedText(row.second, Qt::ElideRight, valueWidth));
        top += lineHeight + 2;
    }
    painter->restore();
}

QSize LookItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString path = rowPath(index);
    if (!mPreviewMode || !isLookRow(path))
        return QStyledItemDelegate::sizeHint(option, index);
    // Every information row fits inside the look's own row, whatever the font.
    const int lineHeight = QFontMetrics(infoFont(option.font)).height();
    const int rows = static_cast<int>(lookInfoRows(path).size());
    return {option.rect.width(), std::max(kPreviewRowHeight, 2 * kInfoMargin + rows * (lineHeight + 2))};
}
