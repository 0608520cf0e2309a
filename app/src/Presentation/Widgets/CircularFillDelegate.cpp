#include "Presentation/Widgets/CircularFillDelegate.h"

#include "Presentation/Recovery/RecoveryEnums.h"
#include "Presentation/Style/Icons.h"
#include "Utils/UiHelpers.h"

#include <QPainter>

#include <algorithm>

namespace {

const QColor kTrack(255, 255, 255, 25);
const QColor kFill(0, 159, 255);
constexpr int kTwelveOClock = 90 * 16; // sixteenths of a degree

} // namespace

CircularFillDelegate::CircularFillDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , mSucceededIcon(Icons::succeeded())
    , mFailedIcon(Icons::critical())
    , mPausedIcon(Icons::paused())
{
}

void CircularFillDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect& cell = option.rect;
    const int side = std::min(cell.width(), cell.height()) - 2;
    const QRect square(cell.x() + 4, cell.y(), side, side);
    const int progress = index.data(RecoveryEnums::PROGRESS).toInt();
    const int state = index.data(RecoveryEnums::PROGRESS_STATE).toInt();
    switch (state) {
    case RecoveryEnums::INPROGRESS: {
        painter->setPen(Qt::NoPen);
        painter->setBrush(kTrack);
        painter->drawEllipse(square);
        painter->setBrush(kFill);
        const int span = static_cast<int>(progress * 360.0 / 100.0 * 16.0);
        painter->drawPie(square, kTwelveOClock, -span); // negative: clockwise
        break;
    }
    case RecoveryEnums::PAUSED:
        mPausedIcon.paint(painter, square, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        break;
    case RecoveryEnums::SUCCEEDED:
        mSucceededIcon.paint(painter, square, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        break;
    case RecoveryEnums::FAILED:
        mFailedIcon.paint(painter, square, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        break;
    case RecoveryEnums::PARTIAL:
        Icons::warning().paint(painter, square, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        break;
    default:
        break;
    }
    painter->restore();
    QStyledItemDelegate::paint(painter, option, index);
}

QSize CircularFillDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // As Qt's own delegates: an item that gives its size is drawn at that size.
    const QVariant given = index.data(Qt::SizeHintRole);
    if (given.isValid())
        return given.toSize();
    const int side = scaledFontSize(15);
    return QSize(side, side);
}
